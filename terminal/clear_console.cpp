// Clearing the Windows console: a call, as cls makes it, rather than an
// escape sequence. The console takes the sequences only where it is asked to
// (ENABLE_VIRTUAL_TERMINAL_PROCESSING, from Windows 10 on) and shows them as
// characters everywhere else; the call clears every console the same way,
// the scroll-back with it, as cls does.
#include "platform/process.h"
#include "platform/console.h"
#include "terminal/terminal.h"

const std::string& terminal_clear_sequence() {
  static const std::string none;
  return none;
}

int terminal_clears_by_call() {
  return terminal_is_tty(kStandardOutput);
}

int terminal_clear_console() {
  return terminal_device_clear(kStandardOutput);
}
