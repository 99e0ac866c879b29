/*
 * Turns a failed file step into a phrase, from one constant table in Chinese and one of English
 * msgids, both indexed by the step's number. Compile-time checks hold the tables to the order of
 * FileStep, so a lookup is a plain index with no search. The Chinese words are returned as they
 * stand, while the English ones pass through gettext at each call. The system's reason comes from
 * strerror and is joined on only in file_error_words.
 */
#include "words/file_error_words.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "words/messages.h"

namespace {

struct StepWords {
  FileStep step;
  const char* words;
};

// Counts on sync_folder being the last step. A step added after it would lie past both tables and
// be given the words of `none` until this line names it.
constexpr std::size_t kSteps = static_cast<std::size_t>(FileStep::sync_folder) + 1;

// Each table has a line for every step, in the order of FileStep; that of
// `none` is said when something unknown failed.
constexpr StepWords kStepWordsZh[kSteps] = {
    {FileStep::none, "未知错误"},
    {FileStep::lock, "另一个 bookcat 程序正在使用它"},
    {FileStep::folder, "无法打开本文件夹"},
    {FileStep::open, "无法打开"},
    {FileStep::not_regular, "它不是普通文件"},
    {FileStep::dangling_link, "它是指向不存在的文件的链接"},
    {FileStep::foreign_link, "它是属于另一个用户的链接或文件"},
    {FileStep::not_writable, "没有写入它的权限"},
    {FileStep::read, "读取失败"},
    {FileStep::malformed, "内容无效"},
    {FileStep::changed, "它已被其他程序改动"},
    {FileStep::memory, "内存不足"},
    {FileStep::create_temp, "无法创建临时文件"},
    {FileStep::write, "写入失败"},
    {FileStep::sync, "无法写入磁盘"},
    {FileStep::rename, "无法替换旧文件"},
    {FileStep::sync_folder, "无法写入磁盘"},
};

// The msgids; translated where they are looked up.
constexpr StepWords kStepWords[kSteps] = {
    {FileStep::none, N_("unknown failure")},
    {FileStep::lock, N_("another program holds the folder")},
    {FileStep::folder, N_("cannot open the folder")},
    {FileStep::open, N_("cannot open it")},
    {FileStep::not_regular, N_("it is not a regular file")},
    {FileStep::dangling_link, N_("it is a link to nothing")},
    {FileStep::foreign_link, N_("it is a link of another user, or leads to a file of one")},
    {FileStep::not_writable, N_("you may not write it")},
    {FileStep::read, N_("reading failed")},
    {FileStep::malformed, N_("its content is not valid")},
    {FileStep::changed, N_("another program changed it while it was read")},
    {FileStep::memory, N_("out of memory")},
    {FileStep::create_temp, N_("cannot create the new file")},
    {FileStep::write, N_("writing failed")},
    {FileStep::sync, N_("cannot flush it to the disk")},
    {FileStep::rename, N_("cannot put the new file in place")},
    {FileStep::sync_folder, N_("cannot flush the folder to the disk")},
};

// A row left out is caught too: the array's tail is then zero-filled, and a step of 0 does not
// match its index.
constexpr bool in_step_order(const StepWords (&table)[kSteps]) {
  for (std::size_t i = 0; i < kSteps; ++i)
    if (static_cast<std::size_t>(table[i].step) != i) return false;
  return true;
}
static_assert(in_step_order(kStepWordsZh));
static_assert(in_step_order(kStepWords));

const char* looked_up(const StepWords (&table)[kSteps], FileStep step) {
  std::size_t at = static_cast<std::size_t>(step);
  // A value outside the enum, a negative one included since it wraps to a huge index, falls back
  // to row 0.
  return table[at < kSteps ? at : 0].words;
}

}  // namespace

const char* file_step_words_zh(FileStep step) {
  return looked_up(kStepWordsZh, step);
}

const char* file_kind_words_zh(const FileError& error) {
  switch (error.step) {
    case FileStep::dangling_link: return file_step_words_zh(error.step);
    case FileStep::changed: return "读取时它被其他程序改动了";
    case FileStep::not_regular:
      // Only EISDIR tells a folder apart; any other code, 0 included, gets the second phrase.
      return error.code == EISDIR ? "它是一个文件夹，不是文件"
                                  : "它不是普通文件，而是管道、设备或套接字";
    default: return nullptr;
  }
}

const char* file_step_words(FileStep step) {
  return _(looked_up(kStepWords, step));
}

std::string file_error_words(const FileError& error) {
  std::string text = file_step_words(error.step);
  // Code 0 means there is no system reason, and strerror would still supply words for it.
  if (error.code != 0) text = text_format(_("%s (%s)"), text.c_str(), file_error_reason(error));
  return text;
}

const char* file_error_reason(const FileError& error) {
  return file_error_code_words(error.code);
}

const char* file_error_code_words(int code) {
  // The text may be overwritten by a later strerror call, so use or copy it before then.
  return std::strerror(code);
}
