#include "platform/signal_actions.h"

#include <atomic>
#include <windows.h>

// A console program on Windows is ended by the console's control events
// (Ctrl-C, Ctrl-Break, its window closed, the user logging off, the system
// shutting down), not by signals. They stand in for signals here, each
// numbered one above its event, so that number 0 stays no signal. The
// system calls the routines set by SetConsoleCtrlHandler, the last set
// first, on a thread of its own; a routine that returns FALSE hands the
// event on to the one set before it, and the last of them ends the program.
// Any part of the program that must act first (a temporary file removed)
// sets a routine of its own that returns FALSE, and all of them run.

namespace {

constexpr int kLimit = CTRL_SHUTDOWN_EVENT + 2;

// By number: the handler while caught, and whether it handed the event on.
std::atomic<SignalHandler> handlers[kLimit];
std::atomic<bool> passed_on[kLimit];
static_assert(std::atomic<SignalHandler>::is_always_lock_free);
std::atomic<bool> routine_set{false};

BOOL WINAPI on_control_event(DWORD event) {
  if (event >= static_cast<DWORD>(kLimit - 1)) return FALSE;
  const int number = static_cast<int>(event) + 1;
  SignalHandler handler = handlers[number];
  if (!handler) return FALSE;
  passed_on[number] = false;
  handler(number);
  // Handed on: the routines set before this one, then the system's default,
  // which ends the program (with STATUS_CONTROL_C_EXIT).
  return passed_on[number] ? FALSE : TRUE;
}

}  // namespace

int signal_actions_limit() {
  return kLimit;
}

int signal_actions_continue_signal() {
  return 0;
}

int signal_actions_catch(int signal_number, SignalHandler handler) {
  // An event the console was told to ignore (Ctrl-C, when the program was
  // started so) never reaches any routine, so it stays ignored.
  if (signal_number < 1 || signal_number >= kLimit) return 0;
  if (!routine_set) {
    if (!SetConsoleCtrlHandler(on_control_event, TRUE)) return 0;
    routine_set = true;
  }
  handlers[signal_number] = handler;
  return 1;
}

void signal_actions_restore_all() {
  for (int number = 1; number < kLimit; ++number) handlers[number] = nullptr;
}

void signal_actions_pass_on(int signal_number) {
  if (signal_number < 1 || signal_number >= kLimit) return;
  handlers[signal_number] = nullptr;
  passed_on[signal_number] = true;
}

void signal_actions_stop(int) {
  // No event stops a console program.
}

void signal_actions_ignore_file_size_limit() {
  // Windows has no file-size limit that sends a signal: a write past what
  // the disk holds fails with its error.
}
