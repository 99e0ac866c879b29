#include "platform/signal_defaults.h"

#include <csignal>

SignalDefault signal_default(int signal_number) {
  switch (signal_number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH: return SignalDefault::other;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return SignalDefault::stop;
    default: break;
  }
  // Between the classic signals and the real-time ones lie the numbers the
  // C library keeps for itself.
  if (signal_number < 1 || signal_number >= NSIG) return SignalDefault::other;
  if (signal_number > SIGSYS && signal_number < SIGRTMIN) return SignalDefault::other;
  return SignalDefault::end;
}
