// What tests/harness/child_process.cpp, the harness's waits, deadlines and
// reports, asks of each system's half (child_process_posix.cpp,
// child_process_windows.cpp): one round of writing and reading, closing one
// of the child's ends, and killing, awaiting and reaping the child; and what
// the halves take from it. Only the harness's own files include it.
#pragma once

#include <cstddef>
#include <string>

#include "tests/harness/child_process.h"

// Tells the child's report what went wrong, when it has one.
void child_report(const ChildProcess* child, const std::string& what);

// The milliseconds from now to `moment` (clock_now_seconds()), rounded up;
// 0 once it has passed.
int milliseconds_until(double moment);

// One round of writing and reading, waiting at most `milliseconds` (-1: no
// limit), and when `wake_at_end` also woken when the child ends. The count
// of bytes moved in *moved; 0 once nothing more can come.
int child_pump_once(ChildProcess* child, int milliseconds, std::size_t* moved,
                    bool wake_at_end = false);

// Closes one of the child's ends the test holds (its input, output, errors,
// terminal or end), when open, and sets it to -1.
void child_handle_close(int* handle);

// Kills the child now when it still runs (the program too when it runs as a
// job), and reaps it: its status and peak memory taken in.
void child_kill(ChildProcess* child);

// Reaps the child if it has ended; 1 then, and when there is none.
int child_reap_ended(ChildProcess* child);

// Waits at most `milliseconds` for the child to end, writing and reading
// meanwhile; woken when it ends, so that a run's time is not rounded up to
// a polling interval.
void child_await_end(ChildProcess* child, int milliseconds);

// How long, once the child has ended, each round that reads what it wrote
// before may wait.
int child_drain_milliseconds();
