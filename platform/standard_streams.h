// Descriptors 0, 1 and 2 kept taken. A program started with one of them
// closed would give that number to the first file it opens, and whatever it
// meant for standard input, output or error would then go to or come from
// that file. Each program calls standard_streams_open first thing in main.
#pragma once

// Their numbers, the same on every system.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Which of the three standard descriptors were closed.
struct StandardStreams {
  bool input_closed;
  bool output_closed;
  bool error_closed;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, and the
// other way round from its use: standard input for writing, standard output
// and error for reading. Each so still fails as the closed one did (a read
// of standard input, a write to the others: EBADF), but no file can take its
// number. Sets *closed when given. Returns 1 when all three are open; 0 when
// /dev/null could not be opened, and the program should end at once.
[[nodiscard]] int standard_streams_open(StandardStreams* closed);

// 1 when the descriptor is open for writing (not closed, not read-only).
[[nodiscard]] int standard_streams_writable(int fd);
