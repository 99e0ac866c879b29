#include "companion_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "session.h"

namespace {

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Reads what is there on fd into *into; false at its end.
bool read_into(int fd, std::string* into) {
  char chunk[65536];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  into->append(chunk, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

CompanionChild companion_start(const char* program, const std::vector<std::string>& arguments,
                               const std::string& folder, const CompanionOptions& options) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {-1, -1, -1, -1, "", ""};
  }
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd = 0; fd < 3; ++fd) {
      StandardSlot slot = options.slots[fd];
      if (slot == StandardSlot::pipe) continue;
      close(fd);
      if (slot == StandardSlot::closed) continue;
      int other =
          slot == StandardSlot::full ? open("/dev/full", O_WRONLY) : open("/dev/null", O_RDONLY);
      if (other < 0) _exit(124);
      if (other != fd) {
        dup2(other, fd);
        close(other);
      }
    }
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (options.file_size_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                   static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Opened before the switch, as a checkout under a folder of mode 0700 is
    // closed to the unprivileged user.
    int binary = open(program, O_RDONLY | O_CLOEXEC);
    if (binary < 0) _exit(127);
    if (options.unprivileged && !session_become_unprivileged()) _exit(125);
    signal(SIGPIPE, options.broken_pipe_ignored ? SIG_IGN : SIG_DFL);
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
    unsetenv("TERM");
    unsetenv("LANGUAGE");
    unsetenv("LOCPATH");
    setenv("LC_ALL", options.locale.c_str(), 1);
    for (const std::string& setting : options.environment) {
      std::size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    fexecve(binary, argv.data(), environ);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, in[1], out[0], err[0], "", ""};
}

bool companion_wait_for(CompanionChild* child, const std::string& text, int seconds) {
  double deadline = now_seconds() + seconds;
  while (child->errors_seen.find(text) == std::string::npos) {
    if (now_seconds() > deadline) return false;
    pollfd fds[2] = {{child->errors, POLLIN, 0}, {child->output, POLLIN, 0}};
    if (poll(fds, 2, 100) <= 0) continue;
    bool open = true;
    if (fds[0].revents) open = read_into(child->errors, &child->errors_seen);
    if (fds[1].revents) read_into(child->output, &child->output_seen);
    if (!open) return child->errors_seen.find(text) != std::string::npos;
  }
  return true;
}

CompanionResult companion_finish(CompanionChild* child, const std::string& input) {
  signal(SIGPIPE, SIG_IGN);
  CompanionResult result{std::move(child->output_seen), std::move(child->errors_seen), -1};
  std::size_t written = 0;
  int in_fd = child->input;
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int out_fd = child->output;
  int err_fd = child->errors;
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    if (out_fd >= 0 && fds[0].revents && !read_into(out_fd, &result.output)) {
      close(out_fd);
      out_fd = -1;
    }
    if (err_fd >= 0 && fds[1].revents && !read_into(err_fd, &result.errors)) {
      close(err_fd);
      err_fd = -1;
    }
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  waitpid(child->pid, &status, 0);
  child->pid = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

CompanionResult companion_run(const char* program, const std::vector<std::string>& arguments,
                              const std::string& folder, const std::string& input,
                              const CompanionOptions& options) {
  CompanionChild child = companion_start(program, arguments, folder, options);
  if (child.pid < 0) return {"", "", -1};
  return companion_finish(&child, input);
}
