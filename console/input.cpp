#include "console/input.h"

#include <cstring>

#include "console/console_encoding.h"
#include "console/screen.h"
#include "encoding/char_boundary.h"
#include "encoding/typed_word.h"
#include "platform/console.h"
#include "platform/process.h"
#include "words/whole_number.h"

namespace {

char buffer[1 << 16];
std::size_t start = 0;  // next unread byte
std::size_t end = 0;    // end of what has been read
bool at_end = false;

// Makes sure an unread byte is in the buffer; 0 at the end of the input.
int fill() {
  if (start < end) return 1;
  if (at_end) return 0;
  screen_flush();
  // Nothing can be shown any more, so nothing more is asked: the session
  // ends as at the end of the input.
  if (screen_output_failed()) {
    at_end = true;
    return 0;
  }
  long n = console_io_read(kStandardInput, buffer, sizeof buffer);
  if (n <= 0) {
    at_end = true;
    return 0;
  }
  start = 0;
  end = static_cast<std::size_t>(n);
  return 1;
}

int peek() {
  return fill() ? static_cast<unsigned char>(buffer[start]) : -1;
}

// Skips whitespace; 0 when the input ends first.
int skip_space() {
  for (;;) {
    int c = peek();
    if (c < 0) return 0;
    if (!typed_word_is_space(c)) return 1;
    ++start;
  }
}

// Drops the rest of the current line, its line feed included.
void skip_line() {
  for (int c = peek(); c >= 0; c = peek()) {
    ++start;
    if (c == '\n') return;
  }
}

// Reads the bytes of one word, handing each run that lies in the buffer to
// take(bytes, size).
template <typename Take>
int read_word(Take take) {
  if (!skip_space()) return 0;
  while (fill()) {
    std::size_t from = start;
    while (start < end && !typed_word_is_space(static_cast<unsigned char>(buffer[start]))) ++start;
    take(buffer + from, start - from);
    if (start < end) break;
  }
  return 1;
}

// Reads one word into *word in the file's encoding, converting it as it
// comes. Once `need` bytes are there the rest of the word is read but not
// kept, so a word of any length costs no more than about one buffer.
int read_word_converted(std::string* word, std::size_t need) {
  word->clear();
  std::string typed;  // a character cut by the end of a piece, waiting for the rest
  int ok = read_word([&](const char* bytes, std::size_t size) {
    // A few bytes at a time, so that no more is converted than is kept.
    constexpr std::size_t kStep = 256;
    while (size > 0 && word->size() < need) {
      std::size_t step = size < kStep ? size : kStep;
      typed.append(bytes, step);
      bytes += step;
      size -= step;
      typed.erase(0, console_encoding_from_typed_piece(typed.data(), typed.size(), false, word));
    }
  });
  if (!ok) return 0;
  if (word->size() < need)
    console_encoding_from_typed_piece(typed.data(), typed.size(), true, word);
  return 1;
}

}  // namespace

void input_reset() {
  secret_wipe(buffer, end);
  start = 0;
  end = 0;
  at_end = false;
}

int input_byte(char* c) {
  if (!fill()) return 0;
  *c = buffer[start++];
  return 1;
}

int input_number(int32_t* value) {
  for (;;) {
    if (!skip_space()) return 0;
    WholeNumber number{};
    int c = peek();
    if (whole_number_take_sign(&number, c)) {
      ++start;
      c = peek();
    }
    for (; whole_number_take_digit(&number, c); c = peek()) ++start;
    if (c < 0 && !number.any_digit) return 0;
    if (whole_number_value(number, value)) return 1;
    screen_text("输入有误,请输入一个整数:\n");
    skip_line();
  }
}

int input_field(char* field, std::size_t width) {
  std::string word;
  if (!read_word_converted(&word, width)) return 0;
  std::size_t length = encoding_char_prefix(word.data(), word.size(), width - 1);
  std::memcpy(field, word.data(), length);
  std::memset(field + length, 0, width - length);
  return 1;
}

int input_key(std::string* key, std::size_t width) {
  return read_word_converted(key, width);
}

int input_peek() {
  return peek();
}

void input_take_secret() {
  if (start == end) return;
  secret_wipe(buffer + start, 1);
  ++start;
}
