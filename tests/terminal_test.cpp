// The program on a pseudo-terminal: clearing the screen, and the password
// read with the echo off and the echo restored however the read ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "session.h"

#include <term.h>  // last: it defines many short macros

namespace {

// Generous: the machine may be loaded, and hashing a password takes a while.
constexpr int kTimeoutSeconds = 60;

const std::string kPrompt = gbk("   请输入您的密码:");
const std::string kUnlocked = gbk("登陆成功\r\n");
const std::string kMenuEnd = gbk("0-退出系统\r\n\r\n") + std::string(52, '*') + "\r\n";
// On a terminal every line feed goes out as CR LF.
const std::string kFarewellOnTerminal = gbk("程序结束，按任意键退出!\r\n");
const std::string kAnsiClear = "\033[H\033[2J\033[3J";

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The clear sequence terminfo gives for a terminal type, "" without an entry
// or without a clear capability.
std::string terminfo_clear(const char* term) {
  int error = 0;
  if (setupterm(term, STDERR_FILENO, &error) != 0) return "";
  char clear_name[] = "clear";
  char e3_name[] = "E3";
  auto usable = [](const char* s) { return s && s != reinterpret_cast<const char*>(-1); };
  const char* clear = tigetstr(clear_name);
  const char* e3 = tigetstr(e3_name);
  std::string sequence = usable(clear) ? std::string(clear) + (usable(e3) ? e3 : "") : "";
  del_curterm(cur_term);
  return sequence;
}

// The termios a new pseudo-terminal starts with, as forkpty makes them.
termios default_termios() {
  int master = -1;
  int slave = -1;
  termios settings{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return settings;
  }
  tcgetattr(slave, &settings);
  close(slave);
  close(master);
  return settings;
}

struct OnTerminal : ::testing::Test {
  std::string folder = session_folder_make();
  pid_t pid = -1;
  int master = -1;
  int slave = -1;  // held open so that the terminal's settings outlive the child
  std::string output;
  bool gave_up = false;  // a wait failed: the rest of the script cannot follow

  void TearDown() override {
    stop();
    session_folder_remove(folder);
  }

  // Ends a child still running and forgets its terminal, for the next start.
  void stop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
    slave = master = -1;
    output.clear();
    gave_up = false;
  }

  // Starts build/bookcat in the folder on a new pseudo-terminal, in the C
  // locale, with TERM as given (nullptr leaves it unset).
  void start(const char* term) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signal_number, SIG_DFL);
      unsetenv("LC_CTYPE");
      unsetenv("LANG");
      setenv("LC_ALL", "C", 1);
      if (term)
        setenv("TERM", term, 1);
      else
        unsetenv("TERM");
      execl(BOOKCAT_BINARY, "bookcat", static_cast<char*>(nullptr));
      _exit(127);
    }
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0) << std::strerror(errno);
  }

  // Reads what the program shows within `milliseconds`: the count of bytes
  // read, 0 when none came, -1 when the terminal's other side is gone.
  ssize_t read_some(int milliseconds) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, milliseconds) <= 0) return 0;
    char chunk[4096];
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return 0;
    if (n <= 0) return -1;
    output.append(chunk, static_cast<std::size_t>(n));
    return n;
  }

  // Waits until `text` has been shown at or after `from`; returns where it
  // starts.
  std::size_t wait_for(const std::string& text, std::size_t from = 0) {
    if (gave_up) return std::string::npos;
    double deadline = now_seconds() + kTimeoutSeconds;
    for (;;) {
      std::size_t at = output.find(text, from);
      if (at != std::string::npos) return at;
      if (now_seconds() > deadline || read_some(200) < 0) break;
    }
    ADD_FAILURE() << "never shown: " << ::testing::PrintToString(text)
                  << "\nshown: " << ::testing::PrintToString(output);
    gave_up = true;
    return std::string::npos;
  }

  void type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Waits for the child to end, collecting what it shows; its exit status,
  // 128 + the signal that ended it, or -1 when it did not end in time.
  int wait_exit() {
    if (gave_up) return -1;
    double deadline = now_seconds() + kTimeoutSeconds;
    for (;;) {
      int status = 0;
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        pid = -1;
        while (read_some(0) > 0) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (now_seconds() > deadline) {
        ADD_FAILURE() << "the program did not end; shown: " << ::testing::PrintToString(output);
        return -1;
      }
      read_some(100);
    }
  }

  bool echo_is_on() {
    termios settings{};
    EXPECT_EQ(tcgetattr(slave, &settings), 0) << std::strerror(errno);
    return (settings.c_lflag & ECHO) != 0;
  }

  void expect_settings_as_at_start() {
    termios start = default_termios();
    termios settings{};
    ASSERT_EQ(tcgetattr(slave, &settings), 0) << std::strerror(errno);
    EXPECT_EQ(settings.c_lflag, start.c_lflag);
    EXPECT_EQ(settings.c_iflag, start.c_iflag);
    EXPECT_EQ(settings.c_oflag, start.c_oflag);
  }
};

}  // namespace

TEST_F(OnTerminal, ClearScreenWritesTheTerminalsOwnSequence) {
  struct Case {
    const char* term;
    std::string sequence;
  } cases[] = {
      {"xterm", terminfo_clear("xterm")},
      {"xterm-256color", terminfo_clear("xterm-256color")},
      {"bookcat-no-such-terminal", kAnsiClear},
      {nullptr, kAnsiClear},
      {"dumb", ""},
  };
  session_set_password(folder, "abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "TERM unset");
    if (c.term && c.term[0] == 'x' && c.sequence.empty()) {
      ADD_FAILURE() << "no terminfo entry for " << c.term;
      continue;
    }
    stop();
    start(c.term);
    wait_for(kPrompt);
    // The screen is cleared before the banner, after a wrong password and
    // at the farewell.
    EXPECT_EQ(output.substr(0, c.sequence.size() + 3), c.sequence + "\r\n\t");
    type("nope\n");
    std::size_t second = wait_for(kPrompt, output.find(kPrompt) + 1);
    type("abc\n");
    wait_for(kMenuEnd, second);
    type("0\n");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_NE(output.find(c.sequence + "\r\n\t\t    bookcat", 1), std::string::npos);
    EXPECT_NE(output.find(c.sequence + kFarewellOnTerminal), std::string::npos);
    if (c.sequence.empty()) {
      EXPECT_EQ(output.find('\033'), std::string::npos);
    }
  }
}

TEST_F(OnTerminal, NothingClearsWhenTheOutputIsNotATerminal) {
  session_set_password(folder, "abc");
  SessionOptions options;
  options.environment = {"TERM=xterm"};
  SessionResult result = session_run(folder, "ab\nabc\n2\n0\n", options);
  EXPECT_EQ(result.output.find('\033'), std::string::npos);
  EXPECT_EQ(result.status, 0);
}

TEST_F(OnTerminal, PasswordIsNotEchoedAndTheEchoComesBackAfterTheLogin) {
  session_set_password(folder, "qzxw");
  start("dumb");
  std::size_t first = wait_for(kPrompt);
  EXPECT_FALSE(echo_is_on());
  type("nope\n");
  std::size_t second = wait_for(kPrompt, first + 1);
  EXPECT_FALSE(echo_is_on());
  type("qzxw\n");
  std::size_t menu = wait_for(kMenuEnd, second);
  EXPECT_TRUE(echo_is_on());
  // The hidden Enter is shown as a line feed after each answer.
  EXPECT_EQ(output.compare(first, kPrompt.size() + 2, kPrompt + "\r\n"), 0);
  EXPECT_EQ(output.compare(second, kPrompt.size() + 2 + kUnlocked.size(),
                           kPrompt + "\r\n" + kUnlocked),
            0);
  // A later answer is echoed as it is typed.
  type("2\n");
  wait_for(kMenuEnd, menu + 1);
  EXPECT_NE(output.find(kMenuEnd + "2\r\n" + gbk("你选择了信息浏览")), std::string::npos);
  type("0\n");
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_EQ(output.find("qzxw"), std::string::npos);
  EXPECT_EQ(output.find("nope"), std::string::npos);
  expect_settings_as_at_start();
}

TEST_F(OnTerminal, NewPasswordIsNotEchoedEitherTime) {
  const std::string ask = gbk("   请输入新密码:");
  const std::string again = gbk("   请再次输入新密码:");
  start("dumb");
  wait_for(ask);
  EXPECT_FALSE(echo_is_on());
  type("pw77\n");
  wait_for(ask + "\r\n" + again);
  EXPECT_FALSE(echo_is_on());
  type("pw77\n");
  wait_for(again + "\r\n" + gbk("密码已设置"));
  wait_for(kPrompt);
  type("pw77\n");
  wait_for(kPrompt + "\r\n" + kUnlocked);
  wait_for(kMenuEnd);
  EXPECT_TRUE(echo_is_on());
  type("0\n");
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_EQ(output.find("pw77"), std::string::npos);
  expect_settings_as_at_start();
}

TEST_F(OnTerminal, SignalDuringThePasswordRestoresTheEcho) {
  session_set_password(folder, "abc");
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    stop();
    start("dumb");
    wait_for(kPrompt);
    EXPECT_FALSE(echo_is_on());
    ASSERT_EQ(kill(pid, signal_number), 0);
    EXPECT_EQ(wait_exit(), 128 + signal_number);
    expect_settings_as_at_start();
  }
}
