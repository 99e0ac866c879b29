// Signals: what each does to the program when nothing catches it, and the
// one way the program catches them, either for a while (the password
// prompt's echo given back) or for the whole run (the temporary file being
// written removed), the earlier action kept and put back afterwards or
// handed the signal on; and the one signal every program ignores from its
// start. Signal numbers are the system's. Windows has no signals that end a
// console program: there the console's control events (Ctrl-C, Ctrl-Break,
// the window closed, log-off, shut-down) stand in for them, numbered one
// above their own, caught through the one SetConsoleCtrlHandler routine on
// the thread the system runs them on, and handed on to the routines set
// before and at last to the system, which ends the program. Nothing there
// stops or continues a program, and no signal comes with a file-size limit.
// Its POSIX side is signals_posix.cpp, its Windows side signals_windows.cpp.
//
// The actions kept, and which signals are caught, are global state, one set
// for the process, because a signal's action belongs to the process and a
// handler can reach nothing else.
#pragma once

// ---- What each signal does by default --------------------------------------
// As the system's signal table (signal(7)) gives it: the one answer to
// "which signals end or stop the program", for every part that must act
// first (give the echo back, remove a temporary file).

enum class SignalDefault {
  other,  // cannot be caught (SIGKILL, SIGSTOP), is ignored or continues by
          // default (SIGCHLD, SIGURG, SIGWINCH, SIGCONT), or is no signal
          // this program can be sent (the C library's own numbers)
  end,    // ends the program, with or without a core dump
  stop,   // stops it (SIGTSTP, SIGTTIN, SIGTTOU)
};

// For any number from 1 below signal_actions_limit(); the real-time
// signals, SIGRTMIN to SIGRTMAX, all end the program. On Windows the numbers
// are the console's control events, one above their own (CTRL_C_EVENT is
// 1), and each of them ends the program.
SignalDefault signal_default(int signal_number);

// ---- Signals held back for a moment ------------------------------------------

// What was held back before signal_actions_hold, for signal_actions_release:
// the system's signal mask, kept as its bytes (nothing on Windows).
struct SignalsHeld {
  alignas(16) unsigned char mask[128];
};

// Holds back `signal_number`, or every signal when it is 0, until
// signal_actions_release; *before keeps what was held back already. A
// signal sent meanwhile arrives once released. Safe in a signal handler.
// On Windows nothing is held: the console's control events run on a thread
// of their own, and what they share is guarded there.
void signal_actions_hold(int signal_number, SignalsHeld* before);

// Holds back again only what was held back before signal_actions_hold.
void signal_actions_release(const SignalsHeld& before);

// ---- Catching signals --------------------------------------------------------

// A handler of the program's own, given the signal's number.
using SignalHandler = void (*)(int signal_number);

// One past the highest signal number: signals are 1 to this less one.
[[nodiscard]] int signal_actions_limit();

// The signal that continues a stopped program (SIGCONT), or 0 where the
// system has none.
[[nodiscard]] int signal_actions_continue_signal();

// For the whole run: catches every signal that can be caught and whose
// default ends the program, except those ignored now, with `handler`, every
// other signal held back while it runs. It lies beneath the handlers
// signal_actions_catch installs for a while: a signal they hand on comes to
// it. It ends with signal_actions_pass_on, which hands the signal on to what
// it did before this call (the default, or a sanitizer's handler). Call once,
// early.
void signal_actions_catch_ending(SignalHandler handler);

// For a while: catches the signal with `handler` (no other signal blocked
// meanwhile), keeping what it did before for signal_actions_restore_all and
// signal_actions_pass_on. A signal that is ignored (as the program was
// started, or by its own choice) stays ignored. 1 when the handler is
// installed; 0 when the signal is ignored or cannot be caught.
[[nodiscard]] int signal_actions_catch(int signal_number, SignalHandler handler);

// Puts back what each signal caught by signal_actions_catch did before.
void signal_actions_restore_all();

// From a handler: puts back what the signal did before it was caught and
// raises it again, so that once the handler returns the signal does what it
// would have done without it (the default, the program's earlier handler, or
// the handler of signal_actions_catch_ending, which then hands it on in turn).
void signal_actions_pass_on(int signal_number);

// From a handler of a stop signal (SIGTSTP, SIGTTIN, SIGTTOU): stops the
// program as the signal's default would, and returns once it is continued,
// the handler in place again. Returns at once when the system drops the
// stop, as it does for a process group with no parent in its session.
void signal_actions_stop(int signal_number);

// Ignores the signal a write past the file-size limit sends (SIGXFSZ), so
// that the write fails with EFBIG and the program reports it instead of
// ending without a word. Each program calls it at its start.
void signal_actions_ignore_file_size_limit();
