// Runs a program as a child of the test (or of the benchmark) and talks to
// it: arguments, environment, working folder, limits and user chosen before
// it starts; its input written while its output is read, so that no size of
// either blocks the other; standard output and error collected apart or
// together, or a pseudo-terminal in their place; signals sent at a chosen
// moment; and a deadline on every wait, past which the child is killed and
// the wait reports that it gave up. In place of a program the child may run
// a step of the test's own code, forked with the test's memory (POSIX only). The waits, deadlines
// and reports are in child_process.cpp, what each system does in child_process_posix.cpp and
// child_process_windows.cpp. On Windows the same with pipes, environment, folder and deadlines;
// what Windows has no way to give (a terminal, limits, another user, /dev/full, signals) is refused
// when asked, and the tests that need it skip (build_needs.h).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// What one of the child's standard descriptors is.
enum class ChildSlot {
  inherit,    // the parent's own
  pipe,       // a pipe to the parent (standard error: a pipe of its own)
  merged,     // standard error only: the pipe of standard output
  terminal,   // the pseudo-terminal (ChildOptions::terminal)
  closed,     // no descriptor at all
  read_only,  // /dev/null open only for reading
  null,       // /dev/null open for reading and writing
  full,       // /dev/full
  file,       // ChildOptions::files[slot]: read for input, made or emptied for output
};

// How the pseudo-terminal starts.
enum class ChildTerminal {
  none,   // no terminal: the child keeps the parent's session, or a new one
  usual,  // a new terminal as the system makes one (echo, line feeds sent as CR LF)
  plain,  // no echo, no translation of what is shown; lines arrive as typed
};

struct ChildOptions {
  std::string program;  // the file run; opened before the user changes
  // Run in the forked child in place of `program`, once everything below is
  // set, with the test's memory as it was at the start; what it returns is
  // the child's exit status, and nothing the child holds is released or
  // flushed. Refused on Windows, which has no fork (BuildNeed::fork).
  std::function<int()> body;
  std::vector<std::string> arguments;  // after the program's name
  std::string name;                    // its argv[0]; "" for `program`
  std::string folder;                  // its working folder; "" for the parent's
  // Applied in order to the parent's environment: "NAME=VALUE" sets, "NAME"
  // alone unsets.
  std::vector<std::string> environment;
  ChildSlot slots[3] = {ChildSlot::pipe, ChildSlot::pipe, ChildSlot::pipe};
  std::string files[3];                          // for the slots that are ChildSlot::file
  ChildTerminal terminal = ChildTerminal::none;  // its controlling terminal
  bool new_session = false;  // without a terminal: a session of its own, so no terminal at all
  // With a terminal: the program runs as a shell runs a job, in a process
  // group of its own in the foreground, below a parent that waits for it
  // (through stops) and ends with its status. ChildProcess::job is its pid.
  bool job = false;
  // Every signal's action is reset to the default and none is blocked, as
  // for a program started afresh; otherwise the parent's actions stay, but
  // for SIGPIPE, which is always reset (the parent ignores it).
  bool signals_default = false;
  std::vector<int> ignored_signals;  // ignored from its start
  long file_size_limit = -1;         // RLIMIT_FSIZE in bytes, -1 for none
  long cpu_time_limit = -1;          // RLIMIT_CPU in seconds, -1 for none
  bool no_core = false;              // RLIMIT_CORE 0: a fatal signal leaves no core file
  bool unprivileged = false;         // runs as child_unprivileged_uid()
  double deadline_seconds = 60;      // the longest any one wait lasts
  // Told what went wrong when a wait gives up or the child cannot start
  // (the tests fail the test, the benchmarks stop); may be null.
  void (*report)(const std::string& what) = nullptr;
};

// Input queued for the child: `bytes` sent `times` times in a row, so that an
// input of any size is streamed without being built in memory.
struct ChildInput {
  std::string bytes;
  std::size_t times = 1;
};

struct ChildProcess {
  int pid = -1;             // -1 when it could not be started or has been reaped
  int job = -1;             // the program itself when started as a job, else pid
  int input = -1;           // the write end of its standard input, or the terminal's side
  int output = -1;          // the read end of its standard output, or the terminal's side
  int errors = -1;          // the read end of its standard error
  int terminal = -1;        // the terminal's own device, held open so that its settings can be read
  int ended = -1;           // readable once the child has ended (a pidfd), or -1
  std::string output_seen;  // all it has shown so far (on the terminal too)
  std::string errors_seen;
  std::deque<ChildInput> pending;  // input not yet written
  std::size_t pending_sent = 0;    // bytes of pending.front() written in its current round
  bool input_closing = false;      // the input is closed once pending is written
  int status = -1;                 // exit status, 128 + signal when killed; -1 until reaped
  long peak_kib = 0;               // the most memory it held at once (its peak RSS)
  bool gave_up = false;            // a wait passed its deadline: the child was killed
  double deadline_seconds = 60;
  void (*report)(const std::string& what) = nullptr;
};

// The status of a child killed (SIGKILL, or TerminateProcess at a deadline
// on Windows, which ends it with the same number).
constexpr int kChildKilledStatus = 128 + 9;

// The monotonic clock, in seconds.
double clock_now_seconds();

// The user of an unprivileged run: nobody (65534) when running as root, whom
// no file mode stops, else the caller's own user.
unsigned child_unprivileged_uid();

// In a child about to run a program as that user: drops root's groups, group
// and user; nothing to do when not root. 1 on success.
int child_become_unprivileged();

// A path as the children and the files of this build name it: on Windows
// under wine a POSIX path ("/tmp/x", as the build gives its programs) in
// the form Windows reads ("Z:\tmp\x"); anything else unchanged.
std::string child_path_native(const std::string& path);

// Starts the program. 1 on success; 0, reported, with child->pid -1.
int child_start(const ChildOptions& options, ChildProcess* child);

// Queues input; it is written while the child is waited on.
void child_send(ChildProcess* child, const std::string& bytes, std::size_t times = 1);

// Closes the child's standard input once the queued input is written.
void child_close_input(ChildProcess* child);

// Closes the test's end of the child's standard output, as a reader that
// goes away: the child's next write there fails (EPIPE, with SIGPIPE
// ignored). Not for a terminal, whose side is its input too.
void child_close_output(ChildProcess* child);

// Writes queued input and reads what is shown, for at most `milliseconds`
// (0: only what is ready, -1: until something happens). 0 once nothing more
// can come (all output ended, no input left to write), else 1.
int child_pump(ChildProcess* child, int milliseconds);

// Waits until `text` has been shown on standard output (on standard error
// when `on_errors`) at or after `from`. Where it starts; std::string::npos
// when the output ended first or the deadline passed (the child then
// killed and the failure reported).
std::size_t child_wait_for(ChildProcess* child, const std::string& text, std::size_t from = 0,
                           bool on_errors = false);

// Waits, writing and reading meanwhile, until done() holds. 1 when it came;
// 0 past the deadline (the child killed, the failure reported).
template <typename Done>
int child_wait_until(ChildProcess* child, Done done);

// Writes and reads until `text` has been shown on standard output or the
// clock reaches `moment` (clock_now_seconds()) or the output ends, whichever
// comes first; no failure. 1 when `text` was shown ("" never is).
int child_pump_until(ChildProcess* child, double moment, const std::string& text);

// Sends a signal to the program (the job when started as one). 1 on success;
// 0 on Windows, which has no signals to send.
int child_signal(const ChildProcess* child, int signal_number);

// Writes what is queued, closes the input, collects all the child shows and
// reaps it, within the deadline. 1 when it ended by itself in time (its
// status in child->status); 0 when it was killed at the deadline, reported.
int child_finish(ChildProcess* child);

// Waits for the child to end without closing its input, collecting what it
// shows (for a terminal, whose side stays open). 1 when it ended in time.
int child_wait_exit(ChildProcess* child);

// Kills the child (SIGKILL, TerminateProcess) when it still runs, reaps it and closes every
// descriptor; its status. Safe to call twice.
int child_end(ChildProcess* child);

// Kills the child at its deadline and reports `what` (for child_wait_until).
void child_give_up(ChildProcess* child, const std::string& what);

// ---------------------------------------------------------------------------

template <typename Done>
int child_wait_until(ChildProcess* child, Done done) {
  double deadline = clock_now_seconds() + child->deadline_seconds;
  while (!done()) {
    if (clock_now_seconds() > deadline) {
      child_give_up(child, "the awaited state never came");
      return 0;
    }
    child_pump(child, 20);
  }
  return 1;
}
