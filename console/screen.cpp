#include "console/screen.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console_encoding.h"
#include "encoding/convert.h"
#include "platform/descriptor_io.h"
#include "platform/standard_streams.h"
#include "store/data_file.h"
#include "terminal/terminal.h"

namespace {

// Output waits here, in the console's encoding, until a read or this size.
constexpr std::size_t kFlushSize = 1 << 16;

std::string pending;
bool output_failed = false;  // a write to standard output failed: write no more
int output_error = 0;        // its errno

bool converting() {
  return console_encoding_current() != ConsoleEncoding::passthrough;
}

void write_out(const std::string& bytes) {
  if (output_failed || descriptor_write_all(kStandardOutput, bytes.data(), bytes.size())) return;
  output_failed = true;
  output_error = errno;
}

// The text printf makes of `format` and `arguments`, however long: a first
// try in room on the stack, then once more in room of the size it asked for.
std::string formatted(const char* format, va_list arguments) {
  char first[512];
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(first, sizeof first, format, arguments);
  std::string line;
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof first) {
    line.assign(first, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    line.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(line.data(), line.size(), format, again);
    line.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return line;
}

// One of the program's texts on standard error, at once, in the console's
// encoding; %s arguments are in the file's encoding. Nothing when standard
// error cannot be written either.
void error_printf(const char* utf8_format, ...) __attribute__((format(printf, 1, 2)));
void error_printf(const char* utf8_format, ...) {
  va_list arguments;
  va_start(arguments, utf8_format);
  std::string line = formatted(text(utf8_format).c_str(), arguments);
  va_end(arguments);
  std::string shown;
  console_encoding_to_shown(line.data(), line.size(), true, &shown);
  int ignored = descriptor_write_all(kStandardError, shown.data(), shown.size());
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
  if (converting())
    console_encoding_to_shown(bytes, size, true, &pending);
  else
    pending.append(bytes, size);
}

// A program text as the console shows it, for the labels written once per
// record: short enough to be copied as a whole array, a size the compiler
// knows.
struct ShownText {
  char bytes[32];  // the longest label takes 14
  std::size_t size;
};
// The label as the console shows it. It is never longer there than its UTF-8
// here (a GBK console takes two bytes for a character UTF-8 takes three), so
// the compiler checks that every label fits.
template <std::size_t N>
ShownText shown_text(const char (&utf8)[N]) {
  static_assert(N - 1 <= sizeof ShownText{}.bytes, "a label longer than ShownText holds");
  std::string shown;
  const std::string& stored = text(utf8);
  console_encoding_to_shown(stored.data(), stored.size(), true, &shown);
  ShownText label{};
  label.size = std::min(shown.size(), sizeof label.bytes);
  std::memcpy(label.bytes, shown.data(), label.size);
  return label;
}

// A record block is assembled at `at` and handed to pending in one piece.
char* put_text(char* at, const std::string& bytes) {
  std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}

// What the terminal gets for a byte of a field shown as it is: "?" for a
// control byte (C0 or DEL), which would move the cursor, clear the screen
// or start an escape sequence. Seen byte by byte, since no byte of a GBK or
// GB18030 character is one: the bytes after a lead byte are 0x30 and up,
// and never 0x7F.
inline char shown_byte(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F ? '?' : c;
}

// The whole width is copied and made safe to show, a size the compiler
// knows; only the text up to its NUL counts.
template <std::size_t width>
char* put_field(char* at, const char (&field)[width]) {
  for (std::size_t i = 0; i < width; ++i) at[i] = shown_byte(field[i]);
  return at + strnlen(field, width);
}

// The same for a field converted to UTF-8 at [from, to): C0 controls, DEL
// and the C1 controls U+0080 to U+009F (bytes C2 80 to C2 9F, which a
// GB18030 four-byte code can give) become "?". Returns the new end.
char* make_shown_utf8(char* from, char* to) {
  bool any = false;
  for (const char* p = from; p < to; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    any |= byte < 0x20 || byte == 0x7F || byte == 0xC2;
  }
  if (!any) return to;
  char* out = from;
  for (const char* p = from; p < to;) {
    unsigned char byte = static_cast<unsigned char>(*p);
    unsigned char next = p + 1 < to ? static_cast<unsigned char>(p[1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      *out++ = '?';
      p += 2;
    } else {
      *out++ = shown_byte(*p++);
    }
  }
  return out;
}

constexpr std::size_t kNumberRoom = 12;  // "-2147483648"

char* put_number(char* at, int32_t value) {
  return std::to_chars(at, at + kNumberRoom, value).ptr;
}

// A step of a file operation, as the user reads it.
const char* step_phrase(FileStep step) {
  switch (step) {
    case FileStep::lock: return "另一个 bookcat 程序正在使用它";
    case FileStep::folder: return "无法打开本文件夹";
    case FileStep::open: return "无法打开";
    case FileStep::not_regular: return "它不是普通文件";
    case FileStep::dangling_link: return "它是指向不存在的文件的链接";
    case FileStep::foreign_link: return "它是属于另一个用户的链接或文件";
    case FileStep::not_writable: return "没有写入它的权限";
    case FileStep::read: return "读取失败";
    case FileStep::malformed: return "内容无效";
    case FileStep::changed: return "它已被其他程序改动";
    case FileStep::memory: return "内存不足";
    case FileStep::create_temp: return "无法创建临时文件";
    case FileStep::write: return "写入失败";
    case FileStep::sync: return "无法写入磁盘";
    case FileStep::rename: return "无法替换旧文件";
    case FileStep::sync_folder: return "无法写入磁盘";
    case FileStep::none: break;
  }
  return "未知错误";
}

// The record block for a UTF-8 console, assembled in place like the other:
// the labels converted once, each field converted straight into the block. The room left is checked
// before every piece and grows when short.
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

inline void block_put(ShownBlock* block, const ShownText& text) {
  block_reserve(block, sizeof text.bytes);
  std::memcpy(block->at, text.bytes, sizeof text.bytes);
  block->at += text.size;
}

inline void block_put_number(ShownBlock* block, int32_t value) {
  block_reserve(block, kNumberRoom);
  block->at = put_number(block->at, value);
}

template <std::size_t width>
void block_put_field(ShownBlock* block, const char (&field)[width]) {
  const char* bytes = field;
  std::size_t size = strnlen(field, width);
  std::size_t start = static_cast<std::size_t>(block->at - block->bytes.data());
  for (;;) {
    std::size_t used = 0;
    std::size_t written = 0;
    int done =
        encoding_to_utf8_into(bytes, size, true, kUnshown, block->at,
                              static_cast<std::size_t>(block->end - block->at), &used, &written);
    block->at += written;
    if (done) break;
    bytes += used;
    size -= used;
    block_grow(block, block->bytes.size());
  }
  block->at = make_shown_utf8(block->bytes.data() + start, block->at);
}

void show_record_converted(const BookRecord* record) {
  static const ShownText reg_no = shown_text("\n登录号:");
  static const ShownText title = shown_text("\n书名:");
  static const ShownText author = shown_text("\n作者名:");
  static const ShownText class_no = shown_text("\n分类号:");
  static const ShownText publisher = shown_text("\n出版单位:");
  static const ShownText pub_date = shown_text("\n出版时间:");
  static const ShownText price = shown_text("\n价格:");
  static const ShownText line_end = shown_text("\n");
  static ShownBlock block{std::string(1024, '\0'), nullptr, nullptr};
  block.at = block.bytes.data();
  block.end = block.at + block.bytes.size();
  block_put(&block, reg_no);
  block_put_number(&block, record->reg_no);
  block_put(&block, title);
  block_put_field(&block, record->title);
  block_put(&block, author);
  block_put_field(&block, record->author);
  block_put(&block, class_no);
  block_put_number(&block, record->class_no);
  block_put(&block, publisher);
  block_put_field(&block, record->publisher);
  block_put(&block, pub_date);
  block_put_field(&block, record->pub_date);
  block_put(&block, price);
  block_put_field(&block, record->price);
  block_put(&block, line_end);
  pending.append(block.bytes.data(), static_cast<std::size_t>(block.at - block.bytes.data()));
  drain_when_full();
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
  std::string line = formatted(text(utf8_format).c_str(), arguments);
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
      std::strerror(output_error));
}

void clear_screen() {
  const std::string& sequence = terminal_clear_sequence();
  screen_write(sequence.data(), sequence.size());
}

void show_banner() {
  screen_text("\n\t\t    bookcat 图书编目管理系统\n");
}

void show_record(const BookRecord* record) {
  if (converting()) {
    show_record_converted(record);
    return;
  }
  // Assembled piece by piece rather than through printf: the full listing
  // runs this once per book, and text fields may fill their width with no
  // NUL.
  static const std::string& reg_no = text("\n登录号:");
  static const std::string& title = text("\n书名:");
  static const std::string& author = text("\n作者名:");
  static const std::string& class_no = text("\n分类号:");
  static const std::string& publisher = text("\n出版单位:");
  static const std::string& pub_date = text("\n出版时间:");
  static const std::string& price = text("\n价格:");
  static std::string block(reg_no.size() + title.size() + author.size() + class_no.size() +
                               publisher.size() + pub_date.size() + price.size() + 2 * kNumberRoom +
                               kTitleWidth + kAuthorWidth + kPublisherWidth + kPubDateWidth +
                               kPriceWidth + 1,
                           '\0');
  char* at = block.data();
  at = put_text(at, reg_no);
  at = put_number(at, record->reg_no);
  at = put_text(at, title);
  at = put_field(at, record->title);
  at = put_text(at, author);
  at = put_field(at, record->author);
  at = put_text(at, class_no);
  at = put_number(at, record->class_no);
  at = put_text(at, publisher);
  at = put_field(at, record->publisher);
  at = put_text(at, pub_date);
  at = put_field(at, record->pub_date);
  at = put_text(at, price);
  at = put_field(at, record->price);
  *at++ = '\n';
  pending.append(block.data(), static_cast<std::size_t>(at - block.data()));
  drain_when_full();
}

void show_all_books(const BookList* list) {
  static const std::string& separator = text("..........................................\n");
  screen_printf("\n共有%d条图书记录：\n", list->count);
  for (const BookRecord* record = list->head; record && !output_failed; record = record->next) {
    // The next record is fetched from memory while this one is formatted.
    if (record->next) __builtin_prefetch(record->next);
    pending += separator;  // full stops, the same in every encoding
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
                  kDataFileName, std::strerror(error.code));
    return;
  }
  screen_printf("错误！无法保存 %s：%s（%s）。这次修改只保存在内存中，下次保存成功时会一并写入。\n",
                kDataFileName, text(step_phrase(error.step)).c_str(), std::strerror(error.code));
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
      screen_printf("错误！无法读取本文件夹（%s），程序没有启动。\n", std::strerror(error.code));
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
  const char* problem = nullptr;
  if (error.step == FileStep::dangling_link)
    problem = "它是指向不存在的文件的链接";
  else if (error.step == FileStep::changed)
    problem = "读取时它被其他程序改动了";
  else if (error.step == FileStep::not_regular)
    problem = error.code == EISDIR ? "它是一个文件夹，不是文件"
                                   : "它不是普通文件，而是管道、设备或套接字";
  if (problem) {
    screen_printf("错误！无法读取 %s：%s。为保护已有的图书记录，程序没有启动。\n", kDataFileName,
                  text(problem).c_str());
    return;
  }
  screen_printf("错误！无法读取 %s：%s（%s）。为保护已有的图书记录，程序没有启动。\n",
                kDataFileName, text(step_phrase(error.step)).c_str(), std::strerror(error.code));
}
