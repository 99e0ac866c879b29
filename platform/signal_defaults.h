// What each signal does to the program when nothing catches it, as the
// system's signal table (signal(7)) gives it: the one answer to "which
// signals end or stop the program", for every part that must act first
// (give the echo back, remove a temporary file).
#pragma once

enum class SignalDefault {
  other,  // cannot be caught (SIGKILL, SIGSTOP), is ignored or continues by
          // default (SIGCHLD, SIGURG, SIGWINCH, SIGCONT), or is no signal
          // this program can be sent (the C library's own numbers)
  end,    // ends the program, with or without a core dump
  stop,   // stops it (SIGTSTP, SIGTTIN, SIGTTOU)
};

// For any number from 1 below signal_actions_limit() (platform/signal_actions.h);
// the real-time signals, SIGRTMIN to SIGRTMAX, all end the program. On
// Windows the numbers are the console's control events, one above their own
// (CTRL_C_EVENT is 1), and each of them ends the program.
SignalDefault signal_default(int signal_number);
