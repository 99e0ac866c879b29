#include "platform/signals.h"

#include <csignal>
#include <cstring>

namespace {

// For a while (signal_actions_catch), by signal number.
struct sigaction saved_actions[NSIG];  // what each did before, while caught
bool caught[NSIG];                     // the signals whose action was changed

// For the whole run (signal_actions_catch_ending), by signal number.
struct sigaction before_run[NSIG];  // what each did before
bool caught_for_run[NSIG];          // the signals caught so

// Catches the signal with `handler`, every other signal blocked meanwhile
// when `block_all`, none otherwise.
int install(int signal_number, SignalHandler handler, bool block_all) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  if (block_all)
    sigfillset(&action.sa_mask);
  else
    sigemptyset(&action.sa_mask);
  return sigaction(signal_number, &action, nullptr) == 0;
}

static_assert(sizeof(sigset_t) <= sizeof(SignalsHeld::mask), "the mask fits in SignalsHeld");

bool ignored(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

}  // namespace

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

void signal_actions_hold(int signal_number, SignalsHeld* before) {
  sigset_t held;
  sigset_t earlier;
  if (signal_number == 0) {
    sigfillset(&held);
  } else {
    sigemptyset(&held);
    sigaddset(&held, signal_number);
  }
  sigprocmask(SIG_BLOCK, &held, &earlier);
  std::memcpy(before->mask, &earlier, sizeof earlier);
}

void signal_actions_release(const SignalsHeld& before) {
  sigset_t earlier;
  std::memcpy(&earlier, before.mask, sizeof earlier);
  sigprocmask(SIG_SETMASK, &earlier, nullptr);
}

int signal_actions_limit() {
  return NSIG;
}

int signal_actions_continue_signal() {
  return SIGCONT;
}

void signal_actions_catch_ending(SignalHandler handler) {
  // A second call would keep the first one's handler as what came before.
  static bool done = false;
  if (done) return;
  done = true;
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction earlier;
    // The numbers the C library keeps for itself are refused here.
    if (signal_default(number) != SignalDefault::end || sigaction(number, nullptr, &earlier) != 0)
      continue;
    if (ignored(earlier)) continue;
    before_run[number] = earlier;
    caught_for_run[number] = install(number, handler, true);
  }
}

int signal_actions_catch(int signal_number, SignalHandler handler) {
  if (signal_number < 1 || signal_number >= NSIG) return 0;
  if (sigaction(signal_number, nullptr, &saved_actions[signal_number]) != 0) return 0;
  if (ignored(saved_actions[signal_number])) return 0;
  caught[signal_number] = install(signal_number, handler, false);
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
  if (signal_number < 1 || signal_number >= NSIG) return;
  // A handler caught for a while hands the signal on to what was there
  // before it, which may be the handler for the whole run; that one, raised
  // again here once this handler returns, hands it on to what was there
  // before the program caught it.
  if (caught[signal_number]) {
    sigaction(signal_number, &saved_actions[signal_number], nullptr);
    caught[signal_number] = false;
  } else if (caught_for_run[signal_number]) {
    sigaction(signal_number, &before_run[signal_number], nullptr);
    caught_for_run[signal_number] = false;
  }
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
