/*
 * Decides, for the build being compiled, whether a test's need can be met. BUILD_NEEDS streams a
 * non-null answer into GTEST_SKIP, while nullptr lets the test body go on. The preprocessor keeps
 * one of two bodies: the Windows one has a reason for every need, the other refuses only the
 * address-space limit, and only under AddressSanitizer.
 */
#include "tests/harness/build_needs.h"

// Each reason is a string literal, so the pointer stays valid for the whole run and the caller
// frees nothing.
const char* build_lacks(BuildNeed need) {
#if defined(_WIN32)
  // With no default label, a compiler that warns about unhandled enumerators can point out a need
  // added without its case.
  switch (need) {
    case BuildNeed::terminal:
      return "the Windows build: needs a pseudo-terminal, which Windows has not";
    case BuildNeed::symlinks:
      return "the Windows build: needs symbolic links, which wine does not make";
    case BuildNeed::other_users:
      return "the Windows build: needs a child run as another user, which Windows cannot start";
    case BuildNeed::limits:
      return "the Windows build: needs a resource limit (setrlimit), which Windows has not";
    case BuildNeed::address_limit:
      return "the Windows build: needs an address-space limit (setrlimit), which Windows has not";
    case BuildNeed::posix_signals:
      return "the Windows build: needs POSIX signals, which Windows has not";
    case BuildNeed::full_device: return "the Windows build: needs /dev/full, which Windows has not";
    case BuildNeed::system_gb18030:
      return "the Windows build: needs the system's converter (iconv: GB18030, UTF-16 and the "
             "rest), which it has not";
    case BuildNeed::special_files:
      return "the Windows build: needs FIFOs, Unix sockets or /proc, which Windows has not";
    case BuildNeed::file_modes:
      return "the Windows build: needs permission bits (0600), which Windows has not";
    case BuildNeed::fork:
      return "the Windows build: needs the test's own code run in a child process (fork), which "
             "Windows cannot start";
    case BuildNeed::posix_shell:
      return "the Windows build: needs a POSIX shell (/bin/sh), which Windows has not";
    case BuildNeed::preloading:
      return "the Windows build: needs a library preloaded (LD_PRELOAD), which Windows has not";
    case BuildNeed::folder_watch:
      return "the Windows build: needs inotify to catch a file as it is made, which Windows has "
             "not";
    case BuildNeed::control_names:
      return "the Windows build: needs file names that hold control bytes, which Windows refuses";
    case BuildNeed::locales:
      return "the Windows build: needs the C library's locales (LOCPATH), which Windows has not";
    case BuildNeed::link_limit:
      return "the Windows build: needs a file given all the hard links its file system allows, "
             "which wine makes one by one through its server, far too slowly for ext4's 65,000";
    case BuildNeed::python:
      return "the Windows build: needs the system's Python (openpyxl, odfpy) as a child, a Linux "
             "program, which wine starts without waiting for it or giving its exit status";
  }
  // Reached only by a value with no case above, so on Windows such a need skips its test instead
  // of running it.
  return "the Windows build: lacks it";
#else
  // GCC announces the sanitizer by a macro, Clang through __has_feature, which is tested in a
  // nested #if because a preprocessor lacking it could not parse the call.
  bool address_sanitizer = false;
#if defined(__SANITIZE_ADDRESS__)
  address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  address_sanitizer = true;
#endif
#endif
  // BuildNeed::limits still passes here under the sanitizer, as file-size and CPU limits leave
  // address space alone.
  if (need == BuildNeed::address_limit && address_sanitizer)
    return "the address sanitizer's build: its shadow memory needs more address space than the "
           "limit leaves";
  return nullptr;
#endif
}
