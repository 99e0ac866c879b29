#include "console/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"

namespace {

struct termios saved_termios;
struct termios quiet_termios;
volatile sig_atomic_t prompt_on = 0;    // between terminal_echo_off and terminal_echo_restore
volatile sig_atomic_t echo_is_off = 0;  // the terminal is set to quiet_termios
volatile sig_atomic_t echo_fd = STDIN_FILENO;  // the terminal whose echo is off
struct sigaction saved_actions[NSIG];          // by signal number, while the prompt is on
bool caught[NSIG];                             // the signals whose action the prompt changed

void restore_termios() {
  if (echo_is_off) {
    // From the background (stopped with Ctrl-Z, then bg) tcsetattr would
    // stop the program with SIGTTOU instead; blocked, it goes through.
    sigset_t ttou;
    sigset_t mask;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &mask);
    tcsetattr(echo_fd, TCSANOW, &saved_termios);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    echo_is_off = 0;
  }
}

// Puts the terminal back as it was, then lets the signal end the program as
// it would have without us.
void restore_and_reraise(int signal_number) {
  restore_termios();
  // What the signal did before the prompt: the default, or a handler of the
  // program's own (such as the one that removes a temporary file first),
  // which gets the signal raised here once this one returns.
  sigaction(signal_number, &saved_actions[signal_number], nullptr);
  std::raise(signal_number);
}

void hide_again(int);

// Ctrl-Z, or a read or a setting of the terminal from the background: the
// echo comes back while the program is stopped, so that the shell and
// whatever runs meanwhile are not mute. Returns once continued.
void restore_and_stop(int signal_number) {
  int saved_errno = errno;
  restore_termios();
  struct sigaction ours;
  sigaction(signal_number, nullptr, &ours);
  std::signal(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  std::raise(signal_number);
  sigaction(signal_number, &ours, nullptr);
  // The system drops a stop signal for a process group with no parent in
  // its session, so the program may not have stopped at all: the prompt
  // goes on, hidden. (Continued after a stop, SIGCONT has hidden it already.)
  hide_again(0);
  errno = saved_errno;
}

// Continued while the password is still being read: hides it again.
void hide_again(int) {
  int saved_errno = errno;
  if (prompt_on && !echo_is_off) {
    echo_is_off = 1;
    tcsetattr(echo_fd, TCSANOW, &quiet_termios);
  }
  errno = saved_errno;
}

// Catches the signal for the prompt, keeping what it did before. A signal
// that is ignored (as the program was started, or by its own choice) stays
// ignored.
void catch_for_prompt(int signal_number, void (*handler)(int)) {
  if (sigaction(signal_number, nullptr, &saved_actions[signal_number]) != 0) return;
  if (saved_actions[signal_number].sa_handler == SIG_IGN) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  caught[signal_number] = sigaction(signal_number, &action, nullptr) == 0;
}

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
  if (!terminal_is_tty(STDOUT_FILENO)) return "";
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return "";
  int status = 0;
  // The clear string alone, without the E3 that would also erase the
  // scroll-back (as `clear -x` does): a listing longer than the window, and
  // what was on the terminal before, can still be scrolled back to.
  if (setupterm(nullptr, STDOUT_FILENO, &status) == 0) {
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

int terminal_is_tty(int fd) {
  return isatty(fd) ? 1 : 0;
}

const std::string& terminal_clear_sequence() {
  static const std::string sequence = find_clear_sequence();
  return sequence;
}

int terminal_echo_off() {
  return terminal_echo_off_fd(STDIN_FILENO);
}

int terminal_echo_off_fd(int fd) {
  if (!terminal_is_tty(fd) || tcgetattr(fd, &saved_termios) != 0) return 0;
  echo_fd = fd;
  static bool exit_hook = false;
  if (!exit_hook) {
    std::atexit(restore_termios);
    exit_hook = true;
  }
  quiet_termios = saved_termios;
  quiet_termios.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
  // Every signal that ends or stops the program; SIGCONT apart, to hide the
  // typing again.
  for (int number = 1; number < NSIG; ++number) {
    SignalDefault action = signal_default(number);
    if (action == SignalDefault::end) catch_for_prompt(number, restore_and_reraise);
    if (action == SignalDefault::stop) catch_for_prompt(number, restore_and_stop);
  }
  catch_for_prompt(SIGCONT, hide_again);

  prompt_on = 1;
  echo_is_off = 1;
  if (tcsetattr(fd, TCSANOW, &quiet_termios) != 0) {
    terminal_echo_restore();
    return 0;
  }
  return 1;
}

void terminal_echo_restore() {
  // The prompt is over before the echo comes back, so that a SIGCONT
  // meanwhile does not hide it again.
  prompt_on = 0;
  restore_termios();
  for (int number = 1; number < NSIG; ++number) {
    if (!caught[number]) continue;
    sigaction(number, &saved_actions[number], nullptr);
    caught[number] = false;
  }
}
