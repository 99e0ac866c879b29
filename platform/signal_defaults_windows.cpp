#include "platform/signal_defaults.h"

#include <windows.h>

// Windows has no signals to end a console program but the console's control
// events, numbered here one above their own numbers (platform/signal_actions.h).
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
