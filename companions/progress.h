// Progress of the companions' long work on standard error, while the work
// goes on: how many books so far, how far in percent where the whole is
// known, and how many books a second, in the user's language, on one line
// that is written over as it changes and erased when the work ends. Only
// when standard error is a terminal, and only once the work is seen to
// take more than about a second: a short export shows nothing, and
// nothing goes into a file or a pipe that standard error is.
//
// What is shown is global state, one line for the process, because
// standard error is one: companion_say erases the line before any message,
// so that a message never lands in the middle of it, and the next look
// shows it again below.
#pragma once

#include <cstdint>

// What the work's whole is counted in: books (the export), or bytes of the
// file read (the import of a CSV file).
enum class ProgressBy { books, bytes };

struct ProgressState {
  bool on;                  // standard error is a terminal, and the work has begun
  bool shown;               // a line of progress is on it now
  ProgressBy by;            // what `whole` and `at` count
  std::uint64_t whole;      // the work's size, 0 when not known
  std::uint64_t at;         // how far it is, when counted in bytes
  std::uint64_t books;      // books done
  std::uint64_t next_look;  // the count of books at which the clock is read next
  double started;           // seconds on the steady clock
  double next_show;         // no new line before this moment
  unsigned width;           // columns of the line shown
};

extern ProgressState progress_state;

// Begins timing a piece of work of `whole` units (0: not known). Nothing is
// shown yet, and nothing at all unless standard error is a terminal, nor
// when the work prints on standard output (`prints_out`) and that is a
// terminal too: a CSV printed on the screen is not to be written over.
void progress_begin(std::uint64_t whole, ProgressBy by, bool prints_out = false);

// Reads the clock and shows or renews the line when it is time; what
// progress_book calls every so many books.
void progress_look();

// One more book done: costs a count and a comparison, the clock being read
// only every few hundred books.
inline void progress_book() {
  if (++progress_state.books >= progress_state.next_look) progress_look();
}

// How far the work is when its whole is counted in bytes.
inline void progress_at(std::uint64_t at) {
  progress_state.at = at;
}

// Takes the line off the terminal, if one is shown; the next look shows it
// again. Before every message of the companions.
void progress_erase();

// Ends the work: the line is erased and none is shown until the next begin.
void progress_end();
