#include "platform/signal_actions.h"

#include <csignal>
#include <cstring>

namespace {

struct sigaction saved_actions[NSIG];  // by signal number, while caught
bool caught[NSIG];                     // the signals whose action was changed

}  // namespace

int signal_actions_limit() {
  return NSIG;
}

int signal_actions_continue_signal() {
  return SIGCONT;
}

int signal_actions_catch(int signal_number, SignalHandler handler) {
  if (signal_number < 1 || signal_number >= NSIG) return 0;
  if (sigaction(signal_number, nullptr, &saved_actions[signal_number]) != 0) return 0;
  if (saved_actions[signal_number].sa_handler == SIG_IGN) return 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  caught[signal_number] = sigaction(signal_number, &action, nullptr) == 0;
  return caught[signal_number] ? 1 : 0;
}

void signal_actions_restore_all() {
  for (int number = 1; number < NSIG; ++number) {
    if (!caught[number]) continue;
    sigaction(number, &saved_actions[number], nullptr);
    caught[number] = false;
  }
}

void signal_actions_pass_on(int signal_number) {
  // The earlier action may be a handler of the program's own (such as the
  // one that removes a temporary file first), which gets the signal raised
  // here once this handler returns.
  sigaction(signal_number, &saved_actions[signal_number], nullptr);
  raise(signal_number);
}

void signal_actions_stop(int signal_number) {
  struct sigaction ours;
  sigaction(signal_number, nullptr, &ours);
  struct sigaction stop_action;
  std::memset(&stop_action, 0, sizeof stop_action);
  stop_action.sa_handler = SIG_DFL;
  sigemptyset(&stop_action.sa_mask);
  sigaction(signal_number, &stop_action, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);
  sigaction(signal_number, &ours, nullptr);
}

void signal_actions_ignore_file_size_limit() {
  std::signal(SIGXFSZ, SIG_IGN);
}
