#include "platform/temporary_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/signal_defaults.h"

namespace {

// The temporary file made last, for the signal handler: its path, valid
// while noted is 1. The path is written with every signal blocked.
char noted_path[PATH_MAX];
volatile sig_atomic_t noted = 0;

// The action each signal had before temporary_file_remove_at_signal.
struct sigaction earlier_actions[NSIG];

void note(const std::string& path) {
  if (path.size() >= sizeof noted_path) return;  // no system call takes it either
  std::memcpy(noted_path, path.c_str(), path.size() + 1);
  noted = 1;
}

// Removes the noted file, then lets the signal take its course: with the
// earlier action back in place, the signal raised here arrives once the
// handler returns.
void remove_then_end(int signal_number) {
  int saved = errno;
  temporary_file_remove_noted();
  sigaction(signal_number, &earlier_actions[signal_number], nullptr);
  raise(signal_number);
  errno = saved;
}

}  // namespace

int temporary_file_create(std::string* path, int* fd) {
  // Noted for the signal handler as it is made, with no signal between.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  // mkostemp opens with O_CREAT | O_EXCL, which never follows a link.
  *fd = mkostemp(path->data(), O_CLOEXEC);
  int code = errno;
  if (*fd >= 0) note(*path);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = code;
  return *fd >= 0;
}

void temporary_file_forget() {
  noted = 0;
}

void temporary_file_remove_noted() {
  if (noted) unlink(noted_path);
  noted = 0;
}

void temporary_file_remove_at_signal() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction earlier;
    // The numbers the C library keeps for itself are refused here.
    if (signal_default(signal_number) != SignalDefault::end ||
        sigaction(signal_number, nullptr, &earlier) != 0)
      continue;
    if (!(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler == SIG_IGN) continue;
    earlier_actions[signal_number] = earlier;
    struct sigaction action {};
    action.sa_handler = remove_then_end;
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}
