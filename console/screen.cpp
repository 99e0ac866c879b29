#include "console/screen.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "console/console_encoding.h"
#include "encoding/convert.h"
#include "encoding/text_rules.h"
#include "encoding/shown_utf8.h"
#include "platform/console.h"
#include "platform/process.h"
#include "store/book_fields.h"
#include "store/data_file.h"
#include "terminal/terminal.h"
#include "words/file_error_words.h"

namespace {

// Output waits here, in the console's encoding with its lines already ended
// as the system ends them (CR LF on Windows, made as each piece comes, so
// that the listing's blocks carry theirs from their labels and no pass over
// the whole output adds them), until a read or this size:
// a listing goes out a mebibyte a write, which under wine, where each write
// costs a call to the wineserver, takes about a quarter less time beyond
// start-up than 64 KiB a write (a million books, best of 15 runs each).
constexpr std::size_t kFlushSize = 1 << 20;

std::string pending;
bool output_failed = false;  // a write to standard output failed: write no more
int output_error = 0;        // its errno

bool converting() {
  return console_encoding_current() != ConsoleEncoding::passthrough;
}

void write_out(const std::string& bytes) {
  if (output_failed || console_io_write_lines(kStandardOutput, bytes.data(), bytes.size())) return;
  output_failed = true;
  output_error = errno;
}

// One of the program's texts on standard error, at once, in the console's
// encoding; %s arguments are in the file's encoding. Nothing when standard
// error cannot be written either.
void error_printf(const char* utf8_format, ...) PRINTF_FORMAT(1, 2);
void error_printf(const char* utf8_format, ...) {
  va_list arguments;
  va_start(arguments, utf8_format);
  std::string line = text_vformat(text(utf8_format).c_str(), arguments);
  va_end(arguments);
  std::string shown;
  console_encoding_to_shown(line.data(), line.size(), true, &shown);
  int ignored = console_io_write(kStandardError, shown.data(), shown.size());
  (void)ignored;
}

void drain_when_full() {
  if (pending.size() >= kFlushSize) screen_flush();
}

// Appends text in the catalogue's encoding to pending, converted for the
// console. Every piece handed in is whole: the texts after it begin with a
// byte that continues no character, so converting piece by piece gives what
// converting the whole output at once would.
void put_shown(const char* bytes, std::size_t size) {
  const std::size_t from = pending.size();
  if (converting())
    console_encoding_to_shown(bytes, size, true, &pending);
  else
    pending.append(bytes, size);
  console_io_lines_make(&pending, from);
}

// What the terminal gets for a byte of a field shown as it is: "?" for a
// control byte (C0 or DEL), which would move the cursor, clear the screen
// or start an escape sequence. Seen byte by byte, since no byte of a GBK or
// GB18030 character is one: the bytes after a lead byte are 0x30 and up,
// and never 0x7F. Spelt out so that the compiler copies a field many bytes
// at a time; the rule is encoding_shown_as_unknown's (checked below).
constexpr char shown_byte(char c) {
  return text_control_byte(static_cast<unsigned char>(c)) ? '?' : c;
}

constexpr bool shown_bytes_follow_the_rule() {
  for (unsigned byte = 0; byte < 0x80; ++byte)
    if ((shown_byte(static_cast<char>(byte)) != static_cast<char>(byte)) !=
        encoding_shown_as_unknown(byte))
      return false;
  return true;
}
static_assert(shown_bytes_follow_the_rule(), "shown_byte is not the rule of encoding/shown_utf8.h");

// Each label is copied as a whole array, a size the compiler knows, and
// advanced by its length. It is never longer on the console than its UTF-8
// here (a GBK console takes two bytes for a character UTF-8 takes three),
// so the compiler checks that every label fits.
struct ShownLabel {
  char bytes[16];
  std::size_t size;
};

constexpr bool labels_fit() {
  for (const BookFieldInfo& field : kBookFields) {
    std::size_t size = 0;
    while (field.name[size] != '\0') ++size;
    if (size + 3 > sizeof ShownLabel{}.bytes) return false;  // "\r\n" NAME ":"
  }
  return true;
}
static_assert(labels_fit(), "a field name longer than ShownLabel holds");

// The record block, assembled in place and handed to pending in one piece.
// The room left is checked before every piece and grows when short.
struct ShownBlock {
  std::string bytes;
  char* at;
  char* end;
};

[[gnu::noinline]] void block_grow(ShownBlock* block, std::size_t more) {
  std::size_t used = static_cast<std::size_t>(block->at - block->bytes.data());
  block->bytes.resize(used + more + block->bytes.size());
  block->at = block->bytes.data() + used;
  block->end = block->bytes.data() + block->bytes.size();
}

inline void block_reserve(ShownBlock* block, std::size_t size) {
  if (static_cast<std::size_t>(block->end - block->at) < size) block_grow(block, size);
}

inline void block_put(ShownBlock* block, const ShownLabel& label) {
  block_reserve(block, sizeof label.bytes);
  std::memcpy(block->at, label.bytes, sizeof label.bytes);
  block->at += label.size;
}

inline void block_put_number(ShownBlock* block, int32_t value) {
  block_reserve(block, kBookNumberChars);
  block->at = std::to_chars(block->at, block->at + kBookNumberChars, value).ptr;
}

// A text field for a console that takes the catalogue's bytes: the whole
// width copied and made safe to show; only the text up to its NUL counts.
inline void block_put_field_as_is(ShownBlock* block, const char* field, std::size_t width) {
  block_reserve(block, width);
  // Through a copy of the cursor: a byte written through block->at could,
  // for all the compiler knows, be the cursor itself.
  char* at = block->at;
  for (std::size_t i = 0; i < width; ++i) at[i] = shown_byte(field[i]);
  block->at = at + strnlen(field, width);
}

// A text field for a UTF-8 console: converted straight into the block and
// made safe to show in the same pass, in room measured for the most the
// field's width can give.
inline void block_put_field_utf8(ShownBlock* block, const char* field, std::size_t width) {
  block_reserve(block, encoding_shown_utf8_room(width));
  block->at += encoding_to_shown_utf8(field, width, block->at);
}

// The labels of the block, "\n登录号:" to "\n价格:", and the line end after
// the last field, as the console shows them and its system ends lines.
// Made once for each encoding of the console, the first time a record is
// shown in it (a later console_encoding_init may switch it, as the fuzz
// targets do), so the listing converts no label per record.
struct BlockLabels {
  bool made;
  ShownLabel before[kBookFieldCount];
  ShownLabel end;
};

BlockLabels block_labels[2];  // passthrough, utf8

[[gnu::noinline]] void block_labels_make(BlockLabels* labels) {
  for (std::size_t i = 0; i < kBookFieldCount; ++i) {
    // Appended, not joined with operator+, on which GCC 12 warns falsely
    // (-Wrestrict).
    std::string stored(1, '\n');
    stored.append(text(kBookFields[i].name)).push_back(':');
    std::string shown;
    console_encoding_to_shown(stored.data(), stored.size(), true, &shown);
    console_io_lines_make(&shown, 0);
    ShownLabel& label = labels->before[i];
    label.size = shown.size();  // at most the UTF-8's size and a CR: labels_fit()
    std::memcpy(label.bytes, shown.data(), label.size);
  }
  const std::string_view end = console_io_line_end();  // at most two bytes
  labels->end.size = end.size();
  std::memcpy(labels->end.bytes, end.data(), end.size());
  labels->made = true;
}

// One field of the block, after its label: a number, or a text put as the
// console takes it. The fields' order and widths are known here, so the
// compiler lays out each field's copy.
template <bool utf8, std::size_t index>
inline void block_put_field_at(ShownBlock* block, const BookRecord& record,
                               const BlockLabels& labels) {
  constexpr BookFieldInfo field = kBookFields[index];
  block_put(block, labels.before[index]);
  if constexpr (field.number)
    block_put_number(block, *book_field_number(record, field));
  else if constexpr (utf8)
    block_put_field_utf8(block, book_field_text(record, field), field.width);
  else
    block_put_field_as_is(block, book_field_text(record, field), field.width);
}

// The record block, handed to pending. The consoles differ only in how a
// text field is put.
template <bool utf8, std::size_t... index>
void block_show(const BookRecord& record, std::index_sequence<index...>) {
  BlockLabels& labels = block_labels[utf8 ? 1 : 0];
  if (!labels.made) block_labels_make(&labels);
  static ShownBlock block{std::string(1024, '\0'), nullptr, nullptr};
  block.at = block.bytes.data();
  block.end = block.at + block.bytes.size();
  (block_put_field_at<utf8, index>(&block, record, labels), ...);
  block_put(&block, labels.end);
  pending.append(block.bytes.data(), static_cast<std::size_t>(block.at - block.bytes.data()));
}

}  // namespace

void screen_write(const char* bytes, std::size_t size) {
  put_shown(bytes, size);
  drain_when_full();
}

void screen_text(const char* utf8) {
  const std::string& bytes = text(utf8);
  screen_write(bytes.data(), bytes.size());
}

void screen_printf(const char* utf8_format, ...) {
  va_list arguments;
  va_start(arguments, utf8_format);
  std::string line = text_vformat(text(utf8_format).c_str(), arguments);
  va_end(arguments);
  screen_write(line.data(), line.size());
}

void screen_flush() {
  write_out(pending);
  pending.clear();
}

int screen_output_writable() {
  return standard_streams_writable(kStandardOutput);
}

int screen_output_failed() {
  return output_failed ? 1 : 0;
}

void show_output_unwritable() {
  error_printf("bookcat: 错误！标准输出已关闭或不能写入，程序没有启动。\n");
}

void show_output_failure() {
  error_printf(
      "bookcat: 错误！无法写入标准输出（%s），程序已结束。图书记录是最后一次保存时的内容。\n",
      file_error_code_words(output_error));
}

void show_output_failure_at_once() {
  error_printf("bookcat: 错误！无法写入标准输出（%s）。\n", file_error_code_words(output_error));
}

void clear_screen() {
  if (terminal_clears_by_call()) {
    screen_flush();
    if (!output_failed) static_cast<void>(terminal_clear_console());
    return;
  }
  const std::string& sequence = terminal_clear_sequence();
  screen_write(sequence.data(), sequence.size());
}

void show_banner() {
  screen_text("\n\t\t    bookcat 图书编目管理系统\n");
}

void show_record(const BookRecord* record) {
  // Assembled piece by piece rather than through printf: the full listing
  // runs this once per book, and text fields may fill their width with no
  // NUL.
  if (converting())
    block_show<true>(*record, std::make_index_sequence<kBookFieldCount>());
  else
    block_show<false>(*record, std::make_index_sequence<kBookFieldCount>());
  drain_when_full();
}

void show_all_books(const BookList* list) {
  // Full stops, the same in every encoding, and the system's line end.
  static const std::string separator = [] {
    std::string line = text("..........................................\n");
    console_io_lines_make(&line, 0);
    return line;
  }();
  screen_printf("\n共有%d条图书记录：\n", list->count);
  for (const BookRecord* record = list->head; record && !output_failed; record = record->next) {
    // The next record is fetched from memory while this one is formatted.
    if (record->next) __builtin_prefetch(record->next);
    pending += separator;
    show_record(record);
  }
}

void show_save_failure(const FileError& error) {
  if (error.step == FileStep::changed) {
    screen_printf(
        "错误！%s 已被其他程序改动或替换，为免覆盖它，这次修改没有写入，只保存在内存中。"
        "请退出并重新启动本程序，以查看新的 %s。\n",
        kDataFileName, kDataFileName);
    return;
  }
  if (error.step == FileStep::sync_folder) {
    // The new file is in place; only the folder's flush failed.
    screen_printf("错误！这次修改已写入 %s，但无法确认它已安全保存到磁盘上（%s）。\n",
                  kDataFileName, file_error_reason(error));
    return;
  }
  screen_printf("错误！无法保存 %s：%s（%s）。这次修改只保存在内存中，下次保存成功时会一并写入。\n",
                kDataFileName, text(file_step_words_zh(error.step)).c_str(),
                file_error_reason(error));
}

void show_load_failure(const FileError& error) {
  if (error.step == FileStep::lock) {
    screen_text(
        "错误！另一个 bookcat 程序（bookcat 或 bookcat-import）正在使用本文件夹，"
        "请先退出它再启动。\n");
    return;
  }
  if (error.step == FileStep::folder) {
    if (error.code == ENOENT)
      screen_text(
          "错误！本文件夹已被删除，无法读写其中的图书记录。请进入一个存在的文件夹再启动。\n");
    else
      screen_printf("错误！无法读取本文件夹（%s），程序没有启动。\n", file_error_reason(error));
    return;
  }
  if (error.step == FileStep::foreign_link) {
    screen_printf(
        "错误！%s 是链接，但它或它指向的文件属于另一个用户。为免改写别人的文件，"
        "程序没有启动。\n",
        kDataFileName);
    return;
  }
  // Where the kind of file says what is wrong, the system's reason adds only
  // noise such as "Invalid argument".
  const char* problem = file_kind_words_zh(error);
  if (problem) {
    screen_printf("错误！无法读取 %s：%s。为保护已有的图书记录，程序没有启动。\n", kDataFileName,
                  text(problem).c_str());
    return;
  }
  screen_printf("错误！无法读取 %s：%s（%s）。为保护已有的图书记录，程序没有启动。\n",
                kDataFileName, text(file_step_words_zh(error.step)).c_str(),
                file_error_reason(error));
}
