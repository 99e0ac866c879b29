// The harness's waits, deadlines and reports, the same on every system;
// what each system does itself is in child_process_posix.cpp and
// child_process_windows.cpp (child_process_system.h).
#include "tests/harness/child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tests/harness/child_process_system.h"

namespace {

std::string shown_text(const ChildProcess* child) {
  std::string text = "; standard output so far: \"" + child->output_seen + "\"";
  if (!child->errors_seen.empty()) text += ", standard error: \"" + child->errors_seen + "\"";
  return text;
}

}  // namespace

void child_report(const ChildProcess* child, const std::string& what) {
  if (child->report) child->report(what);
}

// Rounds up by one so that a wait just short of `moment` does not become a busy loop of zero
// waits: 0.0004 s left gives 1, 0.25 s gives 251. The cap of 1e9 keeps the value within an int.
int milliseconds_until(double moment) {
  double left = moment - clock_now_seconds();
  if (left <= 0) return 0;
  return static_cast<int>(std::min(left * 1000.0 + 1.0, 1e9));
}

double clock_now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void child_send(ChildProcess* child, const std::string& bytes, std::size_t times) {
  // An empty entry would never count as written and would block the queue behind it, and a count
  // of 0 would wrap round when lowered.
  if (bytes.empty() || times == 0) return;
  child->pending.push_back({bytes, times});
  std::size_t moved = 0;
  // Only an entry that finds the queue empty is tried at once, without waiting; later ones keep
  // their order and go out in later pumps.
  if (child->pending.size() == 1) child_pump_once(child, 0, &moved);
}

void child_close_input(ChildProcess* child) {
  child->input_closing = true;
  // On a terminal one descriptor serves both ways, so closing it here would also end the reading
  // of output.
  bool on_terminal = child->input >= 0 && child->input == child->output;
  if (!on_terminal && child->pending.empty()) child_handle_close(&child->input);
}

void child_close_output(ChildProcess* child) {
  child_handle_close(&child->output);
}

int child_pump(ChildProcess* child, int milliseconds) {
  std::size_t moved = 0;
  return child_pump_once(child, milliseconds, &moved);
}

void child_give_up(ChildProcess* child, const std::string& what) {
  child->gave_up = true;
  // Killed before the report, so the child is already gone if the report stops the caller.
  child_kill(child);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", child->deadline_seconds);
  child_report(child, std::string("gave up after ") + seconds +
                          " seconds and killed the program: " + what + shown_text(child));
}

std::size_t child_wait_for(ChildProcess* child, const std::string& text, std::size_t from,
                           bool on_errors) {
  // A reference, so each search sees what the pumps have added; text split between two reads, as
  // "rea" and "dy", is still found.
  const std::string& seen = on_errors ? child->errors_seen : child->output_seen;
  double deadline = clock_now_seconds() + child->deadline_seconds;
  for (;;) {
    // Looked for before the other checks, so text already shown is found even after the child was
    // killed.
    std::size_t at = seen.find(text, from);
    if (at != std::string::npos) return at;
    if (child->gave_up) return std::string::npos;
    if (clock_now_seconds() > deadline) {
      child_give_up(child, "never shown: \"" + text + "\"");
      return std::string::npos;
    }
    if (!child_pump(child, std::min(100, milliseconds_until(deadline))))
      return seen.find(text, from);
  }
}

int child_pump_until(ChildProcess* child, double moment, const std::string& text) {
  for (;;) {
    // The whole output is searched, earlier text included, and before the clock, so a `moment`
    // already past can still give 1.
    if (!text.empty() && child->output_seen.find(text) != std::string::npos) return 1;
    if (clock_now_seconds() >= moment) return 0;
    if (!child_pump(child, milliseconds_until(moment)))
      return !text.empty() && child->output_seen.find(text) != std::string::npos;
  }
}

int child_wait_exit(ChildProcess* child) {
  if (child->gave_up) return 0;
  double deadline = clock_now_seconds() + child->deadline_seconds;
  for (;;) {
    if (child_reap_ended(child)) {
      // What it wrote before it ended is there to be read.
      std::size_t moved = 0;
      // Stops at a round that moves nothing, not at the end of output, which may never come on a
      // terminal.
      while (child_pump_once(child, child_drain_milliseconds(), &moved) && moved > 0) {
      }
      return 1;
    }
    if (clock_now_seconds() > deadline) {
      child_give_up(child, "the program did not end");
      return 0;
    }
    // This also pumps, so a child blocked on a full pipe can write on and reach its end.
    child_await_end(child, milliseconds_until(deadline));
  }
}

int child_finish(ChildProcess* child) {
  if (child->gave_up) return 0;
  child_close_input(child);
  // A terminal's output never ends, since the test holds its device open:
  // it is read while waiting for the end.
  bool on_terminal = child->terminal >= 0;
  if (!on_terminal) {
    double deadline = clock_now_seconds() + child->deadline_seconds;
    // Pipes are read to their end first; child_wait_exit then starts a deadline of its own.
    while (child_pump(child, std::min(100, milliseconds_until(deadline)))) {
      if (clock_now_seconds() > deadline) {
        child_give_up(child, "its output never ended");
        return 0;
      }
    }
  }
  if (!child_wait_exit(child)) return 0;
  child_end(child);
  return 1;
}

int child_end(ChildProcess* child) {
  child_kill(child);
  // Both hold the same descriptor on a terminal: closed twice, the second close could hit a number
  // since reused.
  if (child->input == child->output) child->input = -1;
  child_handle_close(&child->input);
  child_handle_close(&child->output);
  child_handle_close(&child->errors);
  child_handle_close(&child->terminal);
  child_handle_close(&child->ended);
  child->pending.clear();
  return child->status;
}
