#include "companions/progress.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "encoding/utf8.h"
#include "words/messages.h"
#include "platform/process.h"
#include "platform/console.h"

ProgressState progress_state{};

namespace {

constexpr std::uint64_t kLookEvery = 256;  // books between two readings of the clock
constexpr std::uint64_t kNever = UINT64_MAX;
constexpr double kFirstLook = 0.25;  // seconds of work before any guess of its length
constexpr double kLongWork = 1.0;    // work that takes longer gets a line
constexpr double kShowEvery = 0.2;   // seconds between two lines

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The columns a line of UTF-8 takes on a terminal: one for each ASCII
// character, two for each other (the Chinese characters and punctuation of
// the translation), in whichever encoding it is printed.
unsigned columns_of(const std::string& utf8) {
  unsigned columns = 0;
  for (char c : utf8) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (!utf8_continuation(byte)) columns += byte < 0x80 ? 1 : 2;
  }
  return columns;
}

// The fraction of the work done, from 0 to 1; -1 when the whole is not known.
double progress_fraction(const ProgressState& p) {
  if (p.whole == 0) return -1;
  std::uint64_t done = p.by == ProgressBy::books ? p.books : p.at;
  // What follows the last book (a workbook's compression, the import's
  // checks) is work too: 99 % at most while the line is shown.
  double fraction = static_cast<double>(done) / static_cast<double>(p.whole);
  return fraction < 0.99 ? fraction : 0.99;
}

void progress_show(ProgressState* p, double elapsed, double fraction) {
  auto books = static_cast<unsigned long long>(p->books);
  auto rate = static_cast<unsigned long long>(static_cast<double>(p->books) / elapsed);
  std::string line =
      fraction >= 0
          ? text_format(ngettext("%llu book (%u%%), %llu a second",
                                 "%llu books (%u%%), %llu a second", p->books),
                        books, static_cast<unsigned>(fraction * 100), rate)
          : text_format(ngettext("%llu book, %llu a second", "%llu books, %llu a second", p->books),
                        books, rate);
  unsigned width = columns_of(line);
  // Spaces over what is left of a longer line before.
  if (width < p->width) line.append(p->width - width, ' ');
  messages_print(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  p->width = width > p->width ? width : p->width;
  p->shown = true;
}

}  // namespace

void progress_begin(std::uint64_t whole, ProgressBy by, bool prints_out) {
  progress_state = ProgressState{};
  progress_state.on = terminal_device_is_terminal(kStandardError) &&
                      !(prints_out && terminal_device_is_terminal(kStandardOutput));
  progress_state.by = by;
  progress_state.whole = whole;
  progress_state.started = now_seconds();
  progress_state.next_look = progress_state.on ? kLookEvery : kNever;
}

void progress_look() {
  ProgressState* p = &progress_state;
  p->next_look = p->books + kLookEvery;
  if (!p->on) {
    p->next_look = kNever;
    return;
  }
  double now = now_seconds();
  double elapsed = now - p->started;
  if (now < p->next_show || elapsed < kFirstLook) return;
  double fraction = progress_fraction(*p);
  if (!p->shown && p->width == 0) {
    // The first line only for work that looks long: by its pace so far
    // where the whole is known, else once it has lasted that long.
    bool long_work = fraction > 0 ? elapsed / fraction > kLongWork : elapsed > kLongWork;
    if (!long_work) return;
  }
  progress_show(p, elapsed, fraction);
  p->next_show = now + kShowEvery;
}

void progress_erase() {
  ProgressState* p = &progress_state;
  if (!p->shown) return;
  // Appended, not joined with operator+, on which GCC 12 warns falsely
  // (-Wrestrict).
  std::string blank(1, '\r');
  blank.append(p->width, ' ').push_back('\r');
  std::fputs(blank.c_str(), stderr);
  std::fflush(stderr);
  p->shown = false;
  p->next_show = 0;
}

void progress_end() {
  progress_erase();
  progress_state.on = false;
  progress_state.next_look = kNever;
}
