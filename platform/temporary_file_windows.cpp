// rand_s, the system's random numbers, is declared when asked for.
#define _CRT_RAND_S
#include "platform/temporary_file.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <windows.h>

#include "platform/windows_system.h"

namespace {

// The temporary file made last, for temporary_file_remove_noted, which a
// console's control handler calls from a thread of its own: guarded by the
// lock, held from before the file is made until it is noted.
std::mutex noted_lock;
std::wstring noted_path;
bool noted = false;

constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 6;
// As mkstemp, tries at new names before giving up on a folder full of them.
constexpr int kTries = 100;

int fill_random(std::string* path) {
  if (path->size() < kRandomLength ||
      path->compare(path->size() - kRandomLength, kRandomLength, "XXXXXX") != 0) {
    errno = EINVAL;
    return 0;
  }
  for (std::size_t at = path->size() - kRandomLength; at < path->size(); ++at) {
    unsigned int random = 0;
    if (rand_s(&random) != 0) {
      errno = EIO;
      return 0;
    }
    (*path)[at] = kCharacters[random % (sizeof kCharacters - 1)];
  }
  return 1;
}

}  // namespace

int temporary_file_create(std::string* path, int* fd) {
  *fd = -1;
  const std::string pattern = *path;
  std::lock_guard<std::mutex> guard(noted_lock);
  for (int tries = 0; tries < kTries; ++tries) {
    *path = pattern;
    std::wstring wide;
    if (!fill_random(path) || !windows_path_wide(path->c_str(), &wide)) return 0;
    // Never over a name taken (CREATE_NEW), a link included; shared for
    // removing, as on POSIX, where a name goes while its file is open.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      errno = windows_errno_of(code);
      return 0;
    }
    if (!windows_descriptor_from(handle, fd)) {
      (void)DeleteFileW(wide.c_str());
      return 0;
    }
    noted_path = wide;
    noted = true;
    return 1;
  }
  errno = EEXIST;
  return 0;
}

void temporary_file_forget() {
  std::lock_guard<std::mutex> guard(noted_lock);
  noted = false;
}

void temporary_file_remove_noted() {
  std::lock_guard<std::mutex> guard(noted_lock);
  // Opened sharing deletion, the file loses its name now, or when the
  // program's last handle of it closes as it ends.
  if (noted) (void)DeleteFileW(noted_path.c_str());
  noted = false;
}

void temporary_file_remove_at_signal() {
  // Windows' Ctrl-C, Ctrl-Break, closed window, log-off and shut-down come
  // to the console's control routines, on a thread of their own: this one
  // removes the file, then hands the event on (FALSE) to those set before
  // it and at last to the system, which ends the program, as the POSIX
  // handler hands the signal on (platform/signal_actions.h). A program
  // ended otherwise leaves its temporary file unlocked, and the next one
  // removes it (store/atomic_file.h).
  static bool set = false;
  if (set) return;
  set = SetConsoleCtrlHandler(
            [](DWORD) -> BOOL {
              temporary_file_remove_noted();
              return FALSE;
            },
            TRUE) != 0;
}
