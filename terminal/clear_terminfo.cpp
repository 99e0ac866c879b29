// Clearing a terminal of a POSIX system: the string its terminfo entry gives.
#include <cstring>
#include <term.h>

#include "platform/process.h"
#include "terminal/terminal.h"

namespace {

std::string* padded_target = nullptr;  // where append_padded writes, while it runs

int append_to_target(int c) {
  padded_target->push_back(static_cast<char>(c));
  return c;
}

// Appends a terminfo string as the terminal must get it: tputs turns its
// padding, such as "$<50>", into pad characters or into nothing, as the
// terminal's entry says, instead of letting it reach the screen.
void append_padded(std::string* out, const char* terminfo_string) {
  padded_target = out;
  tputs(terminfo_string, 1, append_to_target);
  padded_target = nullptr;
}

std::string find_clear_sequence() {
  if (!terminal_is_tty(kStandardOutput)) return "";
  const char* term = process_environment("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return "";
  int status = 0;
  // The clear string alone, without the E3 that would also erase the
  // scroll-back (as `clear -x` does): a listing longer than the window, and
  // what was on the terminal before, can still be scrolled back to.
  if (setupterm(nullptr, kStandardOutput, &status) == 0) {
    char clear_name[] = "clear";
    const char* clear = tigetstr(clear_name);
    if (clear && clear != reinterpret_cast<const char*>(-1)) {
      std::string sequence;
      append_padded(&sequence, clear);
      return sequence;
    }
  }
  return "\033[H\033[2J";
}

}  // namespace

const std::string& terminal_clear_sequence() {
  static const std::string sequence = find_clear_sequence();
  return sequence;
}

int terminal_clears_by_call() {
  return 0;
}

int terminal_clear_console() {
  return 0;
}
