// The program on a pseudo-terminal: clearing the screen, and the password
// read with the echo off and the echo restored however the read ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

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
const std::string kAnsiClear = "\033[H\033[2J";
// What erases the scroll-back too: ANSI's, and xterm's E3.
const std::string kEraseScrollBack = "\033[3J";

// A string capability terminfo gives for a terminal type ("clear", "E3"),
// "" without an entry or without the capability.
std::string terminfo_string(const char* term, const char* capability) {
  int error = 0;
  if (setupterm(term, STDERR_FILENO, &error) != 0) return "";
  std::string name = capability;
  const char* value = tigetstr(name.data());
  std::string sequence = value && value != reinterpret_cast<const char*>(-1) ? value : "";
  del_curterm(cur_term);
  return sequence;
}

std::string terminfo_clear(const char* term) {
  return terminfo_string(term, "clear");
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

// The two programs that read a password on the terminal.
enum class Program { console, import };

const std::string kImportPrompt = "Password: ";
const std::string kImportCsv = "登录号,书名,作者名,分类号,出版单位,出版时间,价格\n7,书,,1,,,\n";

struct OnTerminal : TestFolder {
  Program program = Program::console;  // what start and start_job run
  bool replacing = false;              // the import given --replace
  std::vector<int> ignored_signals;    // ignored in the program from its start
  // The program on its terminal; the terminal's own side is held open, so
  // that its settings outlive the program.
  ChildProcess child;
  std::string& output = child.output_seen;  // all it has shown

  void TearDown() override {
    stop();
    TestFolder::TearDown();
  }

  // Ends a child still running and forgets its terminal, for the next start.
  void stop() {
    child_end(&child);
    child = ChildProcess{};
  }

  // Starts build/bookcat in the folder on a new pseudo-terminal, in the C
  // locale, with TERM as given (nullptr leaves it unset), or bookcat-import
  // reading folder/books.csv on standard input and the password from the
  // terminal. Every signal is as a program started afresh has it, none
  // blocked, but for those the test has ignored.
  void start(const char* term, bool as_job = false) {
    RunOptions run;
    run.locale = "C";
    if (term) run.environment = {std::string("TERM=") + term};
    run.deadline_seconds = kTimeoutSeconds;
    const bool import = program == Program::import;
    ChildOptions options =
        run_child_options(import ? BOOKCAT_IMPORT_BINARY : BOOKCAT_BINARY, folder, run);
    options.name = import ? "bookcat-import" : "bookcat";
    options.terminal = ChildTerminal::usual;
    for (ChildSlot& slot : options.slots) slot = ChildSlot::terminal;
    if (import) {
      options.arguments =
          replacing ? std::vector<std::string>{"--replace", "-"} : std::vector<std::string>{"-"};
      options.slots[0] = ChildSlot::file;
      options.files[0] = "books.csv";
    }
    options.job = as_job;
    options.signals_default = true;
    options.ignored_signals = ignored_signals;
    options.no_core = true;  // a SIGQUIT or a SIGSEGV leaves no core file
    ASSERT_TRUE(child_start(options, &child));
  }

  // As start, but the program runs as a job of the terminal, the way a shell
  // runs it: in a process group of its own in the foreground, below a parent
  // that waits for it and ends with its status. Ctrl-Z can stop such a job
  // (the system ignores it for a group with no parent in the session). Its
  // pid is child.job.
  void start_job(const char* term) { start(term, true); }

  // The folder as each program needs it to ask for the password "abc".
  void prepare(Program which) {
    program = which;
    replacing = false;
    session_set_password(folder, "abc");
    if (which == Program::import) {
      file_write(folder + "/text.txt", "");
      file_write(folder + "/books.csv", kImportCsv);
    }
  }

  const std::string& prompt() const { return program == Program::import ? kImportPrompt : kPrompt; }

  // The state of a process once it has taken every signal sent to it: 'S'
  // when it waits again, in a read (a handler that has returned has done all
  // it does), 'T' stopped, 'Z' ended, 'X' gone; 0 while it still runs or
  // has signals pending.
  char settled_state(pid_t process) {
    std::string path = "/proc/" + std::to_string(process);
    std::string stat = file_read(path + "/stat");
    std::size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 >= stat.size()) return 'X';
    char state = stat[end + 2];
    if (state == 'R' || state == 'D') return 0;
    std::string status = file_read(path + "/status");
    for (const char* pending : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
      std::size_t at = status.find(pending);
      if (at == std::string::npos) return 'X';
      at += std::strlen(pending);
      if (status.find_first_not_of('0', at) < status.find('\n', at)) return 0;
    }
    return state;
  }

  // Waits until the process has taken its signals; its state then.
  char wait_settled(pid_t process) {
    char state = 0;
    if (!wait_until([&] { return (state = settled_state(process)) != 0; })) return 0;
    return state;
  }

  // Whether the signal ends a program that catches nothing, as this system
  // has it: the harness's own child, asleep with every signal as a program
  // started afresh has it, is sent the signal and watched.
  bool signal_ends_a_plain_program(int signal_number) {
    ChildOptions options;
    options.program = BOOKCAT_HARNESS_CHILD;
    options.arguments = {"sleep", "60"};
    options.signals_default = true;
    options.no_core = true;
    options.deadline_seconds = kTimeoutSeconds;
    options.report = session_report_failure;
    ChildProcess plain;
    if (!child_start(options, &plain)) return false;
    // Ended shows at once (an ended process may still list signals as
    // pending); anything else once the signal is taken.
    auto state_now = [&]() -> char {
      std::string stat = file_read("/proc/" + std::to_string(plain.pid) + "/stat");
      std::size_t end = stat.rfind(')');
      if (end == std::string::npos || end + 2 >= stat.size()) return 'X';
      return stat[end + 2] == 'Z' ? 'Z' : settled_state(plain.pid);
    };
    char state = 0;
    if (child_wait_for(&plain, "started") != std::string::npos &&
        child_signal(&plain, signal_number))
      child_wait_until(&plain, [&] { return (state = state_now()) != 0; });
    child_end(&plain);
    return state == 'Z' || state == 'X';
  }

  // Whether the job is stopped, from its state in /proc.
  bool job_is_stopped() {
    std::string stat = file_read("/proc/" + std::to_string(child.job) + "/stat");
    std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
  }

  // Waits, reading what is shown, until `done` holds; false if it never does.
  template <typename Done>
  bool wait_until(Done done) {
    return child_wait_until(&child, done);
  }

  // Waits until `text` has been shown at or after `from`; returns where it
  // starts. The rest of the script cannot follow when it never comes.
  std::size_t wait_for(const std::string& text, std::size_t from = 0) {
    if (child.gave_up) return std::string::npos;
    std::size_t at = child_wait_for(&child, text, from);
    if (at == std::string::npos && !child.gave_up) {
      ADD_FAILURE() << "never shown: " << ::testing::PrintToString(text)
                    << "\nshown: " << ::testing::PrintToString(output);
      child.gave_up = true;
    }
    return at;
  }

  void type(const std::string& bytes) { child_send(&child, bytes); }

  // Waits for the child to end, collecting what it shows; its exit status,
  // 128 + the signal that ended it, or -1 when it did not end in time.
  int wait_exit() {
    if (!child_wait_exit(&child)) return -1;
    return child.status;
  }

  bool echo_is_on() {
    termios settings{};
    EXPECT_EQ(tcgetattr(child.terminal, &settings), 0) << std::strerror(errno);
    return (settings.c_lflag & ECHO) != 0;
  }

  void expect_settings_as_at_start() {
    termios start = default_termios();
    termios settings{};
    ASSERT_EQ(tcgetattr(child.terminal, &settings), 0) << std::strerror(errno);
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
    // The scroll-back stays: no E3, though xterm's entry has one.
    EXPECT_EQ(output.find(kEraseScrollBack), std::string::npos);
  }
  EXPECT_EQ(terminfo_string("xterm", "E3"), kEraseScrollBack);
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
  EXPECT_EQ(
      output.compare(second, kPrompt.size() + 2 + kUnlocked.size(), kPrompt + "\r\n" + kUnlocked),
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

namespace {

// Every signal the programs can be sent and catch: every number up to
// SIGRTMAX but SIGKILL and SIGSTOP, which no program can catch, and those
// between the classic and the real-time signals, which the C library keeps
// for itself.
std::vector<int> signals_to_send() {
  std::vector<int> numbers;
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number)
    if (signal_number != SIGKILL && signal_number != SIGSTOP &&
        (signal_number <= SIGSYS || signal_number >= SIGRTMIN))
      numbers.push_back(signal_number);
  return numbers;
}

std::string signal_name(int signal_number) {
  return std::to_string(signal_number) + " " + strsignal(signal_number);
}

}  // namespace

// Each signal sent while the program reads the password does what it does
// to a program that catches nothing, and leaves the terminal as it was: one
// that ends such a program ends this one by that signal, with the echo
// back; any other leaves the prompt waiting, the typing hidden (a stop is
// dropped for a program that leads its session, see below). SIGXFSZ is not
// sent here: both programs ignore it, so that a file-size limit is reported
// as an error (SignalsIgnoredWhenThePromptBeginsStayIgnored).
TEST_F(OnTerminal, SignalDuringThePasswordRestoresTheEcho) {
  std::vector<int> ending;
  std::vector<int> other;
  for (int signal_number : signals_to_send()) {
    if (signal_number == SIGXFSZ) continue;
    (signal_ends_a_plain_program(signal_number) ? ending : other).push_back(signal_number);
  }
  // The plain program's answers are the test's: they must be this system's.
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGPIPE, SIGRTMIN, SIGRTMAX})
    EXPECT_NE(std::find(ending.begin(), ending.end(), signal_number), ending.end())
        << signal_name(signal_number);
  for (int signal_number : {SIGCHLD, SIGCONT, SIGWINCH, SIGTSTP})
    EXPECT_NE(std::find(other.begin(), other.end(), signal_number), other.end())
        << signal_name(signal_number);
  // The import twice: holding the books it read until the password is
  // right, and replacing the catalogue, whose new text.txt it begins with
  // the first book read, as a temporary file, before the password.
  struct Run {
    Program which;
    bool replacing;
  };
  for (Run run :
       {Run{Program::console, false}, Run{Program::import, false}, Run{Program::import, true}}) {
    const Program which = run.which;
    prepare(which);
    replacing = run.replacing;
    for (int signal_number : signals_to_send()) {
      if (signal_number == SIGXFSZ) continue;
      const bool ends = std::find(ending.begin(), ending.end(), signal_number) != ending.end();
      SCOPED_TRACE(std::string(which == Program::import ? "bookcat-import, " : "bookcat, ") +
                   (replacing ? "--replace, " : "") + signal_name(signal_number) +
                   (ends ? ", ends a program" : ", ends none"));
      stop();
      start("dumb");
      wait_for(prompt());
      EXPECT_FALSE(echo_is_on());
      if (replacing) {
        EXPECT_GT(folder_names(folder).size(), 3u) << "no temporary file at the prompt";
      }
      ASSERT_TRUE(child_signal(&child, signal_number));
      if (!ends) {
        ASSERT_EQ(wait_settled(child.job), 'S') << "stopped or ended";
        EXPECT_FALSE(echo_is_on());
        ASSERT_TRUE(child_signal(&child, SIGTERM));
        signal_number = SIGTERM;
      }
      if (sanitizer_reports(signal_number))
        EXPECT_NE(wait_exit(), 0);
      else
        EXPECT_EQ(wait_exit(), 128 + signal_number);
      expect_settings_as_at_start();
      // Ended at the prompt, the import leaves no file of its own behind:
      // the temporary file is taken along by the handler the prompt's hands
      // the signal on to.
      if (which == Program::import) {
        EXPECT_EQ(folder_names(folder),
                  (std::vector<std::string>{"bookcat.conf", "books.csv", "text.txt"}));
      }
    }
  }
}

// Each stop signal at the password prompt of a job stops it with the echo
// back; continued, the typing is hidden again.
TEST_F(OnTerminal, EveryStopSignalGivesTheEchoBackUntilTheProgramIsContinued) {
  for (Program which : {Program::console, Program::import}) {
    prepare(which);
    for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
      SCOPED_TRACE((which == Program::import ? "bookcat-import, " : "bookcat, ") +
                   signal_name(signal_number));
      stop();
      start_job("dumb");
      wait_for(prompt());
      EXPECT_FALSE(echo_is_on());
      ASSERT_TRUE(child_signal(&child, signal_number));
      ASSERT_TRUE(wait_until([&] { return job_is_stopped(); })) << "not stopped";
      EXPECT_TRUE(echo_is_on());
      ASSERT_TRUE(child_signal(&child, SIGCONT));
      ASSERT_TRUE(wait_until([&] { return !job_is_stopped() && !echo_is_on(); }))
          << "the echo is on after the program was continued";
      ASSERT_TRUE(child_signal(&child, SIGTERM));
      EXPECT_EQ(wait_exit(), 128 + SIGTERM);
      expect_settings_as_at_start();
    }
  }
}

// A program whose process group has no parent in its session (here the
// session's leader itself) is not stopped by the system: the stop signal
// is dropped, and the prompt goes on with the typing hidden.
TEST_F(OnTerminal, StopSignalTheSystemDropsLeavesThePasswordHidden) {
  for (Program which : {Program::console, Program::import}) {
    SCOPED_TRACE(which == Program::import ? "bookcat-import" : "bookcat");
    prepare(which);
    stop();
    start("dumb");
    std::size_t asked = wait_for(prompt());
    for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
      SCOPED_TRACE(signal_name(signal_number));
      ASSERT_TRUE(child_signal(&child, signal_number));
      ASSERT_EQ(wait_settled(child.job), 'S') << "stopped or ended";
      EXPECT_FALSE(echo_is_on());
    }
    type("abc\n");
    if (which == Program::console) {
      wait_for(kMenuEnd, asked);
      type("0\n");
    }
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(output.compare(asked, prompt().size() + 2, prompt() + "\r\n"), 0)
        << "the password was shown: " << ::testing::PrintToString(output.substr(asked));
    expect_settings_as_at_start();
  }
}

// A signal the program was started to ignore (as nohup or a shell's
// `trap '' SIGNAL` leave them) stays ignored at the prompt, and SIGXFSZ,
// which both programs ignore themselves, too: none ends it or shows the
// typing.
TEST_F(OnTerminal, SignalsIgnoredWhenThePromptBeginsStayIgnored) {
  const std::vector<int> ignored = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,
                                    SIGALRM, SIGPIPE, SIGTSTP, SIGTTIN, SIGRTMIN};
  for (Program which : {Program::console, Program::import}) {
    SCOPED_TRACE(which == Program::import ? "bookcat-import" : "bookcat");
    prepare(which);
    ignored_signals = ignored;
    stop();
    start_job("dumb");
    std::size_t asked = wait_for(prompt());
    std::vector<int> sent = ignored;
    sent.push_back(SIGXFSZ);
    for (int signal_number : sent) {
      SCOPED_TRACE(signal_name(signal_number));
      ASSERT_TRUE(child_signal(&child, signal_number));
      ASSERT_EQ(wait_settled(child.job), 'S') << "stopped or ended";
      EXPECT_FALSE(echo_is_on());
    }
    type("abc\n");
    if (which == Program::console) {
      wait_for(kMenuEnd, asked);
      type("0\n");
    }
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(output.find("abc"), std::string::npos);
    expect_settings_as_at_start();
  }
}

// Ctrl-Z at the password prompt stops the program with the echo back, so the
// shell is not mute; continued, the prompt hides the typing again, and the
// password typed then is neither shown nor lost.
TEST_F(OnTerminal, StoppedAtThePasswordTheEchoComesBackUntilItIsContinued) {
  session_set_password(folder, "qzxw");
  start_job("dumb");
  wait_for(kPrompt);
  EXPECT_FALSE(echo_is_on());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    type("\x1a");  // Ctrl-Z
    ASSERT_TRUE(wait_until([&] { return job_is_stopped(); })) << "not stopped";
    EXPECT_TRUE(echo_is_on());
    ASSERT_TRUE(child_signal(&child, SIGCONT));
    ASSERT_TRUE(wait_until([&] { return !job_is_stopped() && !echo_is_on(); }))
        << "the echo is on after the program was continued";
  }
  type("qzxw\n");
  std::size_t menu = wait_for(kMenuEnd);
  EXPECT_EQ(output.compare(output.find(kPrompt), kPrompt.size() + 2 + kUnlocked.size(),
                           kPrompt + "\r\n" + kUnlocked),
            0);
  EXPECT_TRUE(echo_is_on());
  // Stopped and continued at the menu, nothing changes.
  type("\x1a");
  ASSERT_TRUE(wait_until([&] { return job_is_stopped(); })) << "not stopped";
  ASSERT_TRUE(child_signal(&child, SIGCONT));
  ASSERT_TRUE(wait_until([&] { return !job_is_stopped(); }));
  EXPECT_TRUE(echo_is_on());
  type("0\n");
  wait_for(kFarewellOnTerminal, menu);
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_EQ(output.find("qzxw"), std::string::npos);
  expect_settings_as_at_start();
}

// vt100's clear is "\E[H\E[J$<50>": the padding asks for 50 ms after it,
// which terminfo's tputs turns into pad characters (NUL bytes, shown as
// nothing) for the terminal's speed. "$<50>" itself must never reach the
// screen.
TEST_F(OnTerminal, PaddingInTheClearSequenceIsNeverShown) {
  session_set_password(folder, "abc");
  start("vt100");
  std::size_t first = wait_for(kPrompt);
  type("nope\n");
  std::size_t second = wait_for(kPrompt, first + 1);
  type("abc\n");
  wait_for(kMenuEnd, second);
  type("0\n");
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_EQ(output.find("$<"), std::string::npos);
  std::string shown;
  for (char c : output)
    if (c != '\0') shown += c;
  const std::string clear = "\033[H\033[J";
  EXPECT_EQ(shown.compare(0, clear.size() + 3, clear + "\r\n\t"), 0);
  EXPECT_NE(shown.find(clear + "\r\n\t\t    bookcat", 1), std::string::npos);
  EXPECT_NE(shown.find(clear + kFarewellOnTerminal), std::string::npos);
  // Pad characters come only right after a clear.
  for (std::size_t at = output.find('\0'); at != std::string::npos;) {
    ASSERT_GE(at, clear.size());
    EXPECT_EQ(output.compare(at - clear.size(), clear.size(), clear), 0)
        << "pad characters at " << at;
    at = output.find_first_not_of('\0', at);
    if (at != std::string::npos) at = output.find('\0', at);
  }
}
