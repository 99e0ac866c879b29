#include "console/screen.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "console/encoding.h"
#include "console/terminal.h"
#include "store/data_file.h"

namespace {

// Output waits here, in the file's encoding, until a read or this size.
constexpr std::size_t kFlushSize = 1 << 16;

std::string pending;
std::string converted;
bool output_broken = false;  // standard output was closed: stop writing

void write_out(const std::string& bytes) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && !output_broken) {
    ssize_t n = write(STDOUT_FILENO, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      output_broken = true;
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Converts and writes what is pending. Unless `final`, a character cut by the
// end of the buffer waits for the rest of it.
void drain(bool final) {
  converted.clear();
  std::size_t used = encoding_to_console(pending.data(), pending.size(), final, &converted);
  pending.erase(0, used);
  write_out(converted);
}

void append_field(const char* field, std::size_t width) {
  pending.append(field, strnlen(field, width));
}

void append_number(long value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  pending.append(digits, result.ptr);
}

// A step of a file operation, as the user reads it.
const char* step_phrase(FileStep step) {
  switch (step) {
    case FileStep::lock: return "另一个 bookcat 正在使用它";
    case FileStep::open: return "无法打开";
    case FileStep::not_regular: return "它不是普通文件";
    case FileStep::read: return "读取失败";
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

}  // namespace

void screen_write(const char* bytes, std::size_t size) {
  pending.append(bytes, size);
  if (pending.size() >= kFlushSize) drain(false);
}

void screen_text(const char* utf8) {
  const std::string& bytes = text(utf8);
  screen_write(bytes.data(), bytes.size());
}

void screen_printf(const char* utf8_format, ...) {
  const std::string& format = text(utf8_format);
  char line[512];
  va_list arguments;
  va_start(arguments, utf8_format);
  int length = std::vsnprintf(line, sizeof line, format.c_str(), arguments);
  va_end(arguments);
  if (length < 0) return;
  screen_write(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

void screen_flush() {
  drain(true);
}

void clear_screen() {
  const std::string& sequence = terminal_clear_sequence();
  screen_write(sequence.data(), sequence.size());
}

void show_banner() {
  screen_text("\n\t\t    bookcat 图书编目管理系统\n");
}

void show_menu() {
  screen_text("\n****************************************************\n\n");
  screen_text("请选择你希望的操作:\n\n");
  screen_text("1-图书信息录入\t2-图书信息浏览\n");
  screen_text("3-图书信息查询\t4-图书信息删除\n");
  screen_text("0-退出系统\n\n");
  screen_text("****************************************************\n");
}

void show_record(const BookRecord* record) {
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
  pending += reg_no;
  append_number(record->reg_no);
  pending += title;
  append_field(record->title, kTitleWidth);
  pending += author;
  append_field(record->author, kAuthorWidth);
  pending += class_no;
  append_number(record->class_no);
  pending += publisher;
  append_field(record->publisher, kPublisherWidth);
  pending += pub_date;
  append_field(record->pub_date, kPubDateWidth);
  pending += price;
  append_field(record->price, kPriceWidth);
  pending += '\n';
  if (pending.size() >= kFlushSize) drain(false);
}

void show_all_books(const BookList* list) {
  screen_printf("\n共有%d条图书记录：\n", list->count);
  for (const BookRecord* record = list->head; record; record = record->next) {
    screen_text("..........................................\n");
    show_record(record);
  }
  show_menu();
}

void show_save_failure(const FileError& error) {
  screen_printf("错误！无法保存 %s：%s（%s）。这次修改只保存在内存中，下次保存成功时会一并写入。\n",
                kDataFileName, text(step_phrase(error.step)).c_str(), std::strerror(error.code));
}

void show_load_failure(const FileError& error) {
  if (error.step == FileStep::lock) {
    screen_printf("错误！另一个 bookcat 正在使用本文件夹中的 %s，请先退出它再启动。\n",
                  kDataFileName);
    return;
  }
  screen_printf("错误！无法读取 %s：%s（%s）。为保护已有的图书记录，程序没有启动。\n",
                kDataFileName, text(step_phrase(error.step)).c_str(), std::strerror(error.code));
}
