// The harness on POSIX: the child forked with its descriptors on pipes or
// a pseudo-terminal, its limits, user and signals set before it runs the
// program; polled, killed by SIGKILL and reaped with wait4.
#include "tests/harness/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/harness/child_process_system.h"

namespace {

int status_from_wait(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void limit_set(int resource, long value) {
  if (value < 0) return;
  rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  setrlimit(resource, &limit);
}

// In the child: puts `source` on standard descriptor `fd`, open across the
// program's start.
void slot_put(int source, int fd) {
  if (source != fd)
    dup2(source, fd);
  else
    fcntl(fd, F_SETFD, 0);
}

// In the child: opens what a slot that is no pipe and no terminal names and
// puts it on `fd`; 0 when it cannot.
int slot_open(const ChildOptions& options, int fd) {
  ChildSlot slot = options.slots[fd];
  close(fd);
  if (slot == ChildSlot::closed) return 1;
  int other = -1;
  if (slot == ChildSlot::read_only) other = open("/dev/null", O_RDONLY);
  if (slot == ChildSlot::null) other = open("/dev/null", O_RDWR);
  if (slot == ChildSlot::full) other = open("/dev/full", O_WRONLY);
  if (slot == ChildSlot::file)
    other = fd == STDIN_FILENO
                ? open(options.files[fd].c_str(), O_RDONLY)
                : open(options.files[fd].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (other < 0) return 0;
  if (other != fd) {
    dup2(other, fd);
    close(other);
  }
  return 1;
}

// In the child, up to the program or the body: never returns.
[[noreturn]] void child_become(const ChildOptions& options, int in[2], int out[2], int err[2],
                               int slave) {
  for (int fd = 0; fd < 3; ++fd) {
    ChildSlot slot = options.slots[fd];
    if (slot == ChildSlot::pipe) slot_put(fd == 0 ? in[0] : fd == 1 ? out[1] : err[1], fd);
    if (slot == ChildSlot::merged) slot_put(out[1], fd);
    if (slot == ChildSlot::terminal) slot_put(slave, fd);
  }
  if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
  for (int fd = 0; fd < 3; ++fd) {
    ChildSlot slot = options.slots[fd];
    if (slot == ChildSlot::inherit || slot == ChildSlot::pipe || slot == ChildSlot::merged ||
        slot == ChildSlot::terminal)
      continue;
    if (!slot_open(options, fd)) _exit(124);
  }
  if (slave > STDERR_FILENO) close(slave);
  limit_set(RLIMIT_FSIZE, options.file_size_limit);
  // The program is opened while the folders on its way can still be passed:
  // a checkout under a folder of mode 0700 is closed to the unprivileged
  // user, the program itself is not.
  int program = options.body ? -1 : open(options.program.c_str(), O_RDONLY | O_CLOEXEC);
  if (program < 0 && !options.body) _exit(127);
  if (options.unprivileged && !child_become_unprivileged()) _exit(125);
  limit_set(RLIMIT_CPU, options.cpu_time_limit);
  if (options.no_core) limit_set(RLIMIT_CORE, 0);
  if (options.signals_default) {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
      signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  } else {
    signal(SIGPIPE, SIG_DFL);
  }
  for (int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
  for (const std::string& entry : options.environment) {
    std::size_t equals = entry.find('=');
    if (equals == std::string::npos)
      unsetenv(entry.c_str());
    else
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  if (options.body) _exit(options.body());
  std::vector<char*> argv;
  argv.push_back(
      const_cast<char*>(options.name.empty() ? options.program.c_str() : options.name.c_str()));
  for (const std::string& argument : options.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  fexecve(program, argv.data(), environ);
  _exit(127);
}

// In the child on a terminal started as a job: forks the program into a
// process group of its own in the terminal's foreground, tells the test its
// pid and waits for it through its stops, ending with its status.
void job_split(int slave, int pid_pipe[2]) {
  close(pid_pipe[0]);
  pid_t program = fork();
  if (program == 0) {
    close(pid_pipe[1]);
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(slave, getpid());
    signal(SIGTTOU, SIG_DFL);
    return;
  }
  setpgid(program, program);
  ssize_t ignored = write(pid_pipe[1], &program, sizeof program);
  (void)ignored;
  close(pid_pipe[1]);
  int status = 0;
  while (waitpid(program, &status, WUNTRACED) == program && WIFSTOPPED(status)) {
  }
  _exit(status_from_wait(status));
}

}  // namespace

int child_pump_once(ChildProcess* child, int milliseconds, std::size_t* moved, bool wake_at_end) {
  *moved = 0;
  bool on_terminal = child->input >= 0 && child->input == child->output;
  bool writing = child->input >= 0 && !child->pending.empty();
  pollfd fds[4] = {{child->output, POLLIN, 0},
                   {child->errors, POLLIN, 0},
                   {on_terminal ? -1 : child->input, POLLOUT, 0},
                   {wake_at_end ? child->ended : -1, POLLIN, 0}};
  if (writing) {
    if (on_terminal)
      fds[0].events |= POLLOUT;
    else
      fds[2].fd = child->input;
  } else {
    fds[2].fd = -1;
  }
  if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) return 0;
  int ready = poll(fds, 4, milliseconds);
  if (ready < 0 && errno == EINTR) return 1;
  if (ready <= 0) return ready == 0 ? 1 : 0;
  short written_events = on_terminal ? fds[0].revents : fds[2].revents;
  if (writing && (written_events & (POLLOUT | POLLERR | POLLHUP))) {
    ChildInput& front = child->pending.front();
    ssize_t n = write(child->input, front.bytes.data() + child->pending_sent,
                      front.bytes.size() - child->pending_sent);
    if (n > 0) {
      *moved += static_cast<std::size_t>(n);
      child->pending_sent += static_cast<std::size_t>(n);
      if (child->pending_sent == front.bytes.size()) {
        child->pending_sent = 0;
        if (--front.times == 0) child->pending.pop_front();
      }
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      child->pending.clear();  // it reads no more (EPIPE): the rest is dropped
      child->pending_sent = 0;
      if (!on_terminal) child_handle_close(&child->input);
    }
  }
  if (!on_terminal && child->input >= 0 && child->pending.empty() && child->input_closing)
    child_handle_close(&child->input);
  struct Reading {
    int* fd;
    short revents;
    std::string* into;
  };
  Reading readings[2] = {{&child->output, fds[0].revents, &child->output_seen},
                         {&child->errors, fds[1].revents, &child->errors_seen}};
  for (Reading& r : readings) {
    if (*r.fd < 0 || !(r.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char chunk[65536];
    ssize_t n = read(*r.fd, chunk, sizeof chunk);
    if (n > 0) {
      r.into->append(chunk, static_cast<std::size_t>(n));
      *moved += static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // The end, or EIO once the terminal's other side is gone.
      if (on_terminal && r.fd == &child->output) child->input = -1;
      child_handle_close(r.fd);
    }
  }
  bool more =
      child->output >= 0 || child->errors >= 0 || (child->input >= 0 && !child->pending.empty());
  return more ? 1 : 0;
}

void child_handle_close(int* handle) {
  if (*handle >= 0) close(*handle);
  *handle = -1;
}

int child_reap_ended(ChildProcess* child) {
  if (child->pid < 0) return 1;
  int status = 0;
  rusage usage{};
  pid_t done = wait4(child->pid, &status, WNOHANG, &usage);
  if (done == 0 || (done < 0 && errno == EINTR)) return 0;
  child->status = done == child->pid ? status_from_wait(status) : -1;
  child->peak_kib = usage.ru_maxrss;
  child->pid = -1;
  child->job = -1;
  return 1;
}

void child_kill(ChildProcess* child) {
  if (child->pid <= 0) return;
  if (child->job > 0 && child->job != child->pid) kill(child->job, SIGKILL);
  kill(child->pid, SIGKILL);
  int status = 0;
  rusage usage{};
  if (wait4(child->pid, &status, 0, &usage) == child->pid) {
    child->status = status_from_wait(status);
    child->peak_kib = usage.ru_maxrss;
  }
  child->pid = -1;
  child->job = -1;
}

void child_await_end(ChildProcess* child, int milliseconds) {
  // Without a pidfd to wake it, it looks again every millisecond.
  std::size_t moved = 0;
  int wait_ms = std::min(child->ended >= 0 ? 1000 : 1, milliseconds);
  if (!child_pump_once(child, wait_ms, &moved, true)) {
    pollfd end{child->ended, POLLIN, 0};
    poll(&end, 1, wait_ms);
  }
}

// What it wrote is in the pipes or on the terminal by the time it has been
// reaped: each round takes only what is ready.
int child_drain_milliseconds() {
  return 0;
}

unsigned child_unprivileged_uid() {
  return geteuid() == 0 ? 65534u : static_cast<unsigned>(geteuid());
}

int child_become_unprivileged() {
  if (geteuid() != 0) return 1;
  gid_t group = static_cast<gid_t>(child_unprivileged_uid());
  uid_t user = static_cast<uid_t>(child_unprivileged_uid());
  return setgroups(0, nullptr) == 0 && setresgid(group, group, group) == 0 &&
         setresuid(user, user, user) == 0;
}

int child_start(const ChildOptions& options, ChildProcess* child) {
  *child = ChildProcess{};
  child->deadline_seconds = options.deadline_seconds;
  child->report = options.report;
  // A child that stops reading makes writes fail with EPIPE, not end us.
  signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, pid_pipe[2] = {-1, -1};
  int master = -1, slave = -1;
  bool ok = true;
  if (options.slots[0] == ChildSlot::pipe) ok = ok && pipe2(in, O_CLOEXEC) == 0;
  if (options.slots[1] == ChildSlot::pipe || options.slots[2] == ChildSlot::merged)
    ok = ok && pipe2(out, O_CLOEXEC) == 0;
  if (options.slots[2] == ChildSlot::pipe) ok = ok && pipe2(err, O_CLOEXEC) == 0;
  if (options.terminal != ChildTerminal::none) {
    termios plain{};
    cfmakeraw(&plain);
    plain.c_lflag |= ICANON;  // answers arrive a line at a time, as typed
    plain.c_iflag |= ICRNL;
    plain.c_cc[VMIN] = 1;
    ok = ok && openpty(&master, &slave, nullptr,
                       options.terminal == ChildTerminal::plain ? &plain : nullptr, nullptr) == 0;
    if (ok) {
      fcntl(master, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    if (options.job) ok = ok && pipe2(pid_pipe, O_CLOEXEC) == 0;
  }
  pid_t pid = ok ? fork() : -1;
  if (pid == 0) {
    if (master >= 0) close(master);
    if (slave >= 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      if (options.job) job_split(slave, pid_pipe);
    } else if (options.new_session) {
      setsid();
    }
    child_become(options, in, out, err, slave);
  }
  int saved = errno;
  for (int fd : {in[0], out[1], err[1], pid_pipe[1]})
    if (fd >= 0) close(fd);
  if (pid < 0) {
    for (int fd : {in[1], out[0], err[0], pid_pipe[0], master, slave})
      if (fd >= 0) close(fd);
    child_report(child, "cannot start " + options.program + ": " + std::strerror(saved));
    return 0;
  }
  child->pid = pid;
  child->job = pid;
  child->ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  child->input = in[1];
  child->output = out[0];
  child->errors = err[0];
  if (master >= 0) {
    child->input = child->output = master;
    child->terminal = slave;
  }
  if (child->input >= 0) fcntl(child->input, F_SETFL, fcntl(child->input, F_GETFL) | O_NONBLOCK);
  if (pid_pipe[0] >= 0) {
    pid_t job = -1;
    if (read(pid_pipe[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job)) child->job = job;
    close(pid_pipe[0]);
  }
  return 1;
}

int child_signal(const ChildProcess* child, int signal_number) {
  pid_t target = child->job > 0 ? child->job : child->pid;
  return target > 0 && kill(target, signal_number) == 0;
}

std::string child_path_native(const std::string& path) {
  return path;
}
