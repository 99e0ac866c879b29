#include "platform/signals.h"

#include <atomic>
#include <windows.h>

// A console program on Windows is ended by the console's control events
// (Ctrl-C, Ctrl-Break, its window closed, the user logging off, the system
// shutting down), not by signals. They stand in for signals here, each
// numbered one above its event, so that number 0 stays no signal. The
// system calls the routines set by SetConsoleCtrlHandler, the last set
// first, on a thread of its own; a routine that returns FALSE hands the
// event on to the one set before it, and the last of them ends the program.
// The program sets one routine, which runs the handler caught for a while
// and then, when that one hands the event on, the handler for the whole run,
// as a POSIX signal handed on comes to the handler beneath.

namespace {

constexpr int kLimit = CTRL_SHUTDOWN_EVENT + 2;

// By number: the handler while caught, the handler for the whole run, and
// whether the one running handed the event on.
std::atomic<SignalHandler> handlers[kLimit];
std::atomic<SignalHandler> run_handlers[kLimit];
std::atomic<bool> passed_on[kLimit];
static_assert(std::atomic<SignalHandler>::is_always_lock_free);
std::atomic<bool> routine_set{false};

// Runs `handler` on the event; 1 when it handed the event on.
bool handed_on(int number, SignalHandler handler) {
  passed_on[number] = false;
  handler(number);
  return passed_on[number];
}

BOOL WINAPI on_control_event(DWORD event) {
  if (event >= static_cast<DWORD>(kLimit - 1)) return FALSE;
  const int number = static_cast<int>(event) + 1;
  SignalHandler handler = handlers[number];
  if (handler && !handed_on(number, handler)) return TRUE;
  SignalHandler run_handler = run_handlers[number];
  if (run_handler && !handed_on(number, run_handler)) return TRUE;
  // Handed on: the routines set before this one, then the system's default,
  // which ends the program (with STATUS_CONTROL_C_EXIT).
  return FALSE;
}

int routine_in_place() {
  if (!routine_set) {
    if (!SetConsoleCtrlHandler(on_control_event, TRUE)) return 0;
    routine_set = true;
  }
  return 1;
}

}  // namespace

// Windows has no signals to end a console program but the console's control
// events, numbered here one above their own numbers.
SignalDefault signal_default(int signal_number) {
  switch (signal_number - 1) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return SignalDefault::end;
    default: return SignalDefault::other;
  }
}

void signal_actions_hold(int, SignalsHeld*) {
  // Nothing to hold: no event interrupts a thread of the program.
}

void signal_actions_release(const SignalsHeld&) {
}

int signal_actions_limit() {
  return kLimit;
}

int signal_actions_continue_signal() {
  return 0;
}

void signal_actions_catch_ending(SignalHandler handler) {
  if (!routine_in_place()) return;
  for (int number = 1; number < kLimit; ++number)
    if (signal_default(number) == SignalDefault::end) run_handlers[number] = handler;
}

int signal_actions_catch(int signal_number, SignalHandler handler) {
  // An event the console was told to ignore (Ctrl-C, when the program was
  // started so) never reaches any routine, so it stays ignored.
  if (signal_number < 1 || signal_number >= kLimit) return 0;
  if (!routine_in_place()) return 0;
  handlers[signal_number] = handler;
  return 1;
}

void signal_actions_restore_all() {
  for (int number = 1; number < kLimit; ++number) handlers[number] = nullptr;
}

void signal_actions_pass_on(int signal_number) {
  if (signal_number < 1 || signal_number >= kLimit) return;
  // From the handler caught for a while, the one for the whole run comes
  // next; from that one, the system.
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
