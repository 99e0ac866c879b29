// What a test may need that not every build of the program can give it: a
// pseudo-terminal, symbolic links, FIFOs and sockets, permission bits,
// another user, resource limits (an address-space limit too), POSIX signals, a POSIX shell, a
// preloaded library, inotify, /dev/full, GB18030 from the system's converter, the C library's
// locales, control bytes in file names, the system's Python, a file filled up with hard links. A
// test that needs one says so first, with BUILD_NEEDS(what), and on a build without it is skipped,
// every skip saying why in the same words.
#pragma once

enum class BuildNeed {
  terminal,        // a pseudo-terminal (the harness's ChildTerminal)
  symlinks,        // symbolic links made and followed
  other_users,     // a child run as another user (ChildOptions::unprivileged)
  limits,          // RLIMIT_FSIZE, RLIMIT_CPU (ChildOptions::*_limit)
  address_limit,   // RLIMIT_AS low enough for memory to run out (prlimit --as)
  posix_signals,   // signals sent to a child, or a child ended by one
  full_device,     // /dev/full (ChildSlot::full)
  system_gb18030,  // GB18030 (and the other encodings) through the system's iconv
  special_files,   // FIFOs and Unix sockets made in a folder, /proc
  file_modes,      // permission bits as 0600
  posix_shell,     // /bin/sh and its tools, as a script's steps around a program
  fork,            // the test's own code run in a child process (fork)
  preloading,      // a library preloaded into a program (LD_PRELOAD)
  folder_watch,    // inotify, to catch the moment a file is made
  locales,         // the C library's locales (zh_CN.GBK, made by localedef, through LOCPATH)
  control_names,   // file names that hold control bytes (ESC, BEL)
  link_limit,      // a file given all the hard links its file system allows
  python,          // the system's Python run as a child (openpyxl, odfpy: tests/sheet_files.py)
};

// Why this build cannot give `need`, as a whole sentence; nullptr when it can.
const char* build_lacks(BuildNeed need);

// In a test's body: skips the test when the build lacks BuildNeed::what.
#define BUILD_NEEDS(what)                                                                        \
  do {                                                                                           \
    if (const char* build_lacking = build_lacks(BuildNeed::what)) GTEST_SKIP() << build_lacking; \
  } while (0)
