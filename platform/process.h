// The process and its environment: descriptors 0, 1 and 2 kept taken from
// the start; the environment's variables; what runs
// when the program ends, and its end when memory runs out; where its message
// catalogues are; the local time; advice to the memory allocator; secrets
// wiped and compared. Its POSIX side is process_posix.cpp, its Windows side
// process_windows.cpp.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

// ---- The standard descriptors ---------------------------------------------------
// Descriptors 0, 1 and 2 kept taken. A program started with one of them
// closed would give that number to the first file it opens, and whatever it
// meant for standard input, output or error would then go to or come from
// that file. Each program calls standard_streams_open first thing in main.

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

// For standard_streams_open, on one of the standard descriptors: when fd is
// closed (no file behind the number), opens the null device (/dev/null,
// NUL) on it, for writing when `writing`, else for reading; then makes it
// pass its bytes as they are, where the system would otherwise change line
// ends (Windows). 1 when fd was closed and is now open, 0 when it was open,
// -1 when it was closed and the null device could not be opened on it.
[[nodiscard]] int standard_streams_fill_if_closed(int fd, bool writing);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, and the
// other way round from its use: standard input for writing, standard output
// and error for reading. Each so still fails as the closed one did (a read
// of standard input, a write to the others: EBADF), but no file can take its
// number. Sets *closed when given. Returns 1 when all three are open; 0 when
// /dev/null could not be opened, and the program should end at once.
[[nodiscard]] inline int standard_streams_open(StandardStreams* closed) {
  // In order, so that each open gets the lowest free number, the one being
  // filled.
  const int input = standard_streams_fill_if_closed(kStandardInput, true);
  const int output = standard_streams_fill_if_closed(kStandardOutput, false);
  const int error = standard_streams_fill_if_closed(kStandardError, false);
  if (closed) *closed = StandardStreams{input != 0, output != 0, error != 0};
  return input >= 0 && output >= 0 && error >= 0;
}

// 1 when the descriptor is open for writing (not closed, not read-only).
[[nodiscard]] int standard_streams_writable(int fd);

// ---- The environment, the locale, the program's end -----------------------------

// The value of the environment's variable `name`; null when it is not set.
[[nodiscard]] const char* process_environment(const char* name);

// Runs `routine` when the program ends by returning from main or by exit,
// after the routines set later (std::atexit). 1 when it is set.
[[nodiscard]] int process_at_exit(void (*routine)());

// From now on, memory that operator new cannot have, anywhere in the
// program, ends it at once with status 1: `shown` (a whole line, already in
// the locale's encoding) is written to standard error and the temporary
// file being written is removed (platform/files.h), with nothing allocated
// on the way. Without it the failure would throw where nothing catches it,
// or, for the nothrow forms, be left to each caller.
void process_end_when_out_of_memory(const std::string& shown);

// The folder of the message catalogues (FOLDER/zh_CN/LC_MESSAGES/bookcat.mo):
// where the install put them beside the program's folder, or, for a program
// run in the build folder it was written to, the catalogues that build
// compiled there; in the encoding the system takes names in.
std::string process_catalogue_folder();

// ---- The local time -------------------------------------------------------------

// Fills *local with the local time now, from the system's clock and time
// zone, to the second. 1 on success; 0 when the system cannot tell it
// (*local then all zero).
[[nodiscard]] int local_time_now(std::tm* local);

// ---- Memory advice --------------------------------------------------------------
// Advice to the memory allocator and the system while many small blocks are
// allocated at once (store/record_heap.h). Where the system takes no such
// advice the functions do nothing and only the speed differs.

// How much more than asked the allocator takes from the system when its
// heap must grow, in bytes; memory_heap_pad_default puts its own setting
// back.
void memory_heap_pad(std::size_t bytes);
void memory_heap_pad_default();

// The end of the allocator's heap now, to see whether it has grown; null
// when it cannot be told (then no advice is given).
[[nodiscard]] char* memory_heap_end();

// The size of a page of memory.
[[nodiscard]] std::size_t memory_page_size();

// Asks the system to back the pages from `start` (page-aligned) for `size`
// bytes with large pages, and to map them now rather than page by page.
void memory_advise_fill(void* start, std::size_t size);

// ---- Secrets --------------------------------------------------------------------
// A password's bytes overwritten in memory once they are no longer needed,
// in a way the compiler may not leave out; a hash compared with the stored
// one in a time that does not tell where they differ.

// Overwrites `size` bytes at `bytes` with zeros.
void secret_wipe(void* bytes, std::size_t size);

// 1 when the `size` bytes at a and b are the same, every byte looked at
// whatever the first difference: the time depends on `size` alone.
[[nodiscard]] inline int secret_equal(const void* a, const void* b, std::size_t size) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  unsigned char difference = 0;
  for (std::size_t i = 0; i < size; ++i) difference |= static_cast<unsigned char>(x[i] ^ y[i]);
  return difference == 0;
}
