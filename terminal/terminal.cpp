#include "terminal/terminal.h"

#include <atomic>
#include <cerrno>

#include "platform/signals.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

// Read and written by the signal handlers below, so lock-free.
std::atomic<bool> prompt_on{false};    // between terminal_echo_off and terminal_echo_restore
std::atomic<bool> echo_is_off{false};  // the terminal is set to its settings without echo
static_assert(std::atomic<bool>::is_always_lock_free);

void restore_termios() {
  if (echo_is_off) {
    int ignored = terminal_device_echo_show();
    (void)ignored;
    echo_is_off = false;
  }
}

// Puts the terminal back as it was, then lets the signal end the program as
// it would have without us.
void restore_and_reraise(int signal_number) {
  restore_termios();
  signal_actions_pass_on(signal_number);
}

void hide_again(int);

// Ctrl-Z, or a read or a setting of the terminal from the background: the
// echo comes back while the program is stopped, so that the shell and
// whatever runs meanwhile are not mute. Returns once continued.
void restore_and_stop(int signal_number) {
  int saved_errno = errno;
  restore_termios();
  signal_actions_stop(signal_number);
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
    echo_is_off = true;
    int ignored = terminal_device_echo_hide();
    (void)ignored;
  }
  errno = saved_errno;
}

}  // namespace

int terminal_is_tty(int fd) {
  return terminal_device_is_terminal(fd);
}

int terminal_echo_off_fd(int fd) {
  if (!terminal_device_echo_save(fd)) return 0;
  static bool exit_hook = false;
  if (!exit_hook) {
    static_cast<void>(process_at_exit(restore_termios));
    exit_hook = true;
  }
  // Every signal that ends or stops the program; SIGCONT apart, to hide the
  // typing again. A signal ignored now stays ignored.
  for (int number = 1; number < signal_actions_limit(); ++number) {
    SignalDefault action = signal_default(number);
    SignalHandler handler = action == SignalDefault::end    ? restore_and_reraise
                            : action == SignalDefault::stop ? restore_and_stop
                                                            : nullptr;
    // 0 for a signal that stays ignored, or cannot be caught.
    if (handler) static_cast<void>(signal_actions_catch(number, handler));
  }
  if (int continued = signal_actions_continue_signal(); continued != 0)
    static_cast<void>(signal_actions_catch(continued, hide_again));

  prompt_on = true;
  echo_is_off = true;
  if (!terminal_device_echo_hide()) {
    terminal_echo_restore();
    return 0;
  }
  return 1;
}

void terminal_echo_restore() {
  // The prompt is over before the echo comes back, so that a SIGCONT
  // meanwhile does not hide it again.
  prompt_on = false;
  restore_termios();
  signal_actions_restore_all();
}
