/*
 * Drives a console program from the tests and builds the texts and bytes its results are compared
 * with. A run goes from the options through session_start to the child harness, which feeds the
 * input and collects the output, and the result comes back with its line ends made uniform.
 * Expected texts are built in UTF-8 from small blocks up to a whole session, and expected files
 * from fixed-size record images. Most helpers report trouble as a non-fatal failure of the running
 * test and still return a value, so a caller carries on after one.
 */
#include "session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#if defined(_WIN32)
#include "encoding/convert.h"
#else
#include <iconv.h>
#include <unistd.h>
#endif

#include "password/argon2id.h"
#include "platform/files.h"
#include "support/whole_file.h"

namespace {

void put_text(std::string* bytes, std::size_t at, std::size_t width, const std::string& utf8) {
  // The width counts GBK bytes, not characters. As many bytes are replaced as are put in, so the
  // image keeps its length and the rest of the field keeps its zeros: 作者 is 4 bytes, so in an
  // 8-byte field the last 4 stay zero. A text that fills its field has no zero after it.
  std::string stored = gbk(utf8);
  bytes->replace(at, std::min(width, stored.size()), stored.substr(0, width));
}

}  // namespace

std::string session_folder_make() {
#if defined(_WIN32)
  // The system's folder for temporary files, under the wine prefix.
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  std::random_device seed;
  std::mt19937_64 pick(seed());
  for (int attempt = 0; attempt < 100 && !error; ++attempt) {
    std::filesystem::path folder =
        temporary / ("bookcat-session-" + std::to_string(pick() % 1000000000));
    // A name already taken gives false with no error set, and the loop draws another number. A
    // real error ends the loop, as does a failure to find the temporary folder before it.
    if (std::filesystem::create_directory(folder, error)) return folder.string();
  }
  ADD_FAILURE() << "no folder made in " << temporary.string() << ": " << error.message();
  return temporary.string();
#else
  // A writable array, because mkdtemp puts the chosen characters over the X's in place.
  char name[] = "/tmp/bookcat-session-XXXXXX";
  if (!mkdtemp(name)) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  return name;
#endif
}

void session_folder_remove(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void session_report_failure(const std::string& what) {
  ADD_FAILURE() << what;
}

void session_give(const std::string& path) {
#if defined(_WIN32)
  (void)path;  // one user: the tests that need another skip (BUILD_NEEDS(other_users))
#else
  // Changing an owner takes root's rights, so for an ordinary user this does nothing and the file
  // stays theirs.
  if (geteuid() != 0) return;
  if (lchown(path.c_str(), child_unprivileged_uid(), child_unprivileged_uid()) != 0)
    ADD_FAILURE() << "lchown " << path << ": " << std::strerror(errno);
#endif
}

ChildOptions run_child_options(const std::string& program, const std::string& folder,
                               const RunOptions& options) {
  ChildOptions child;
  child.program = program;
  child.folder = folder;
  child.environment = {"LC_ALL", "LC_CTYPE", "LANG", "TERM", "LANGUAGE", "LOCPATH"};
  if (!options.locale.empty()) child.environment.push_back("LC_ALL=" + options.locale);
  // Added last, after the unset names and LC_ALL, so that a test's own entries come later in the
  // list than the defaults.
  child.environment.insert(child.environment.end(), options.environment.begin(),
                           options.environment.end());
  child.file_size_limit = options.file_size_limit;
  // Where the build lacks limits the field keeps the default ChildOptions gives it.
  if (!build_lacks(BuildNeed::limits)) child.cpu_time_limit = options.cpu_time_limit;
  child.unprivileged = options.unprivileged;
  child.deadline_seconds = options.deadline_seconds;
  child.report = session_report_failure;
  return child;
}

ChildOptions session_child_options(const std::string& folder, const SessionOptions& options) {
  ChildOptions child = run_child_options(BOOKCAT_BINARY, folder, options);
  child.name = "bookcat";
  child.slots[2] = ChildSlot::inherit;
  // As the tests' own process ignores it: a write to a reader gone fails
  // with EPIPE.
#if defined(SIGPIPE)
  child.ignored_signals = {SIGPIPE};
#endif
  return child;
}

SessionChild session_start(const std::string& folder, const SessionOptions& options) {
  SessionChild child;
  child_start(session_child_options(folder, options), &child);
  return child;
}

int session_wait_for(SessionChild* child, const std::string& shown) {
  // The text is put into the console's line ends first, because the wait searches the raw output,
  // before session_linux_lines has touched it.
  return child_wait_for(child, session_console_lines(shown)) != std::string::npos;
}

std::string session_console_lines(const std::string& text) {
#if defined(_WIN32)
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
#else
  return text;
#endif
}

std::string session_linux_lines(const std::string& shown) {
#if defined(_WIN32)
  std::string text;
  std::size_t lone = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Only a CR directly before a LF is dropped, so "a\r\n" becomes "a\n" while a CR elsewhere
    // stays in the text and shows up in the comparison.
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    if (shown[i] == '\n' && (i == 0 || shown[i - 1] != '\r')) ++lone;
    text += shown[i];
  }
  // Reported once after the loop, with the count, rather than once for each line.
  if (lone > 0)
    ADD_FAILURE() << lone << " line(s) ended by a lone LF on the Windows console, not CR LF: \""
                  << shown << "\"";
  return text;
#else
  return shown;
#endif
}

SessionResult session_run(const std::string& folder, const std::string& input,
                          const SessionOptions& options) {
  return session_run_pieces(folder, {InputPiece{input, 1}}, options);
}

SessionResult session_run_pieces(const std::string& folder, const std::vector<InputPiece>& input,
                                 const SessionOptions& options) {
  SessionChild child = session_start(folder, options);
  // A run that did not start gives empty output and status -1, which no exit status of a finished
  // run equals.
  if (child.pid < 0) return {"", -1, 0};
  // The pieces go in order, and child_finish must come before the result is built, since output,
  // status and peak memory are read from the child afterwards.
  for (const InputPiece& piece : input) child_send(&child, piece.bytes, piece.times);
  child_finish(&child);
  return {session_linux_lines(child.output_seen), child.status, child.peak_kib};
}

void session_set_password(const std::string& folder, const std::string& password) {
  std::string hash;
  // A failed ASSERT returns from this function only: bookcat.conf is then not written, and the
  // caller goes on with the test marked as failed.
  ASSERT_TRUE(argon2id_hash_make(password.data(), password.size(), kArgon2LeastCost, &hash));
  file_write(folder + "/bookcat.conf", "login_password = " + hash + "\n");
}

std::string gbk(const std::string& utf8) {
#if defined(_WIN32)
  // No iconv here: the program's own conversion, which the Linux build's
  // tests hold to iconv's GB18030.
  std::string out;
  if (!encoding_from_utf8(utf8.data(), utf8.size(), &out))
    ADD_FAILURE() << "not convertible to GBK: " << utf8;
  return out;
#else
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  // Twice the input is enough: GB18030 takes at most 4 bytes a character, and the worst growth is
  // a 2-byte UTF-8 character becoming 4. ASCII stays at 1 byte.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1))
    ADD_FAILURE() << "not convertible to GBK: " << utf8;
  iconv_close(cd);
  // iconv lowers to_left by what it wrote, so this cuts the buffer to the converted bytes. After a
  // failed conversion that is the part before the bad character.
  out.resize(out.size() - to_left);
  return out;
#endif
}

std::string file_read(const std::string& path) {
  std::string bytes;
  whole_file_read(path, &bytes);  // a missing file reads as empty
  return bytes;
}

void file_write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that an error met only when the buffer is flushed is seen too. A
  // failed open also leaves the stream in a failed state.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void put_le32(std::string* bytes, std::size_t at, std::uint32_t value) {
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01. The four bytes must already exist, as
  // indexing does not lengthen the string.
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

std::string menu_text() {
  std::string stars(52, '*');
  return "\n" + stars + "\n\n" + "请选择你希望的操作:\n\n" + "1-图书信息录入\t2-图书信息浏览\n" +
         "3-图书信息查询\t4-图书信息删除\n" + "0-退出系统\n\n" + stars + "\n";
}

// No line end follows the password prompt: the answer comes through a pipe and is not echoed, so
// the reply stands on the same line.
std::string login_text() {
  return kBanner + std::string(60, '*') + "\n" + "\t欢迎您使用本信息管理系统!\n" +
         "   请输入您的密码:" + "登陆成功\n";
}

std::string record_text(long reg_no, const std::string& title, const std::string& author,
                        long class_no, const std::string& publisher, const std::string& pub_date,
                        const std::string& price) {
  return "\n登录号:" + std::to_string(reg_no) + "\n书名:" + title + "\n作者名:" + author +
         "\n分类号:" + std::to_string(class_no) + "\n出版单位:" + publisher +
         "\n出版时间:" + pub_date + "\n价格:" + price + "\n";
}

// No blocks give a count of 0 followed at once by the menu.
std::string listing_text(const std::vector<std::string>& record_blocks) {
  std::string text = "\n共有" + std::to_string(record_blocks.size()) + "条图书记录：\n";
  for (const std::string& block : record_blocks) text += std::string(42, '.') + "\n" + block;
  return text + menu_text();
}

std::string record_image(int reg_no, const std::string& title, const std::string& author,
                         int class_no, const std::string& publisher, const std::string& pub_date,
                         const std::string& price) {
  // Layout by offset: number 0, title 4, author 24, class 32, publisher 36, date 86, price 94. The
  // price field ends at 104, and the last four bytes stay zero.
  std::string image(108, '\0');
  put_le32(&image, 0, static_cast<std::uint32_t>(reg_no));
  put_text(&image, 4, 20, title);
  put_text(&image, 24, 8, author);
  put_le32(&image, 32, static_cast<std::uint32_t>(class_no));
  put_text(&image, 36, 50, publisher);
  put_text(&image, 86, 8, pub_date);
  put_text(&image, 94, 10, price);
  return image;
}

std::string big_book_image(int reg_no, const std::string& title) {
  // Built on the first call and copied afterwards. Its title is empty, so the title field is
  // zeros, and a 5-byte title written over it leaves 15 of them.
  static const std::string book = record_image(0, "", "作者", 1, "出版社", "2020", "10.00");
  std::string image = book;
  put_le32(&image, 0, static_cast<std::uint32_t>(reg_no));
  image.replace(4, std::min<std::size_t>(title.size(), 20), title, 0, 20);
  return image;
}

KillTally kill_at_random_moments(int kills, unsigned seed, double run_seconds, double part_seconds,
                                 const std::function<ChildProcess(bool anywhere)>& start,
                                 const std::function<bool()>& check) {
  std::mt19937 random(seed);
  KillTally tally;
  // HasFailure looks at the whole running test, so a failure from before this call means that no
  // run is started at all.
  for (int kill_number = 0; kill_number < kills && !::testing::Test::HasFailure(); ++kill_number) {
    bool anywhere = kill_number % 2 == 0;
    // The range goes past the expected end so that some kills fall after the work is done. With
    // run_seconds 2 and part_seconds 0.5, even kills are drawn from 0 to 2.2 s and odd ones from 0
    // to 0.65 s.
    double delay = std::uniform_real_distribution<double>(
        0, anywhere ? run_seconds * 1.1 : part_seconds * 1.3)(random);
    SCOPED_TRACE("kill " + std::to_string(kill_number) + " after " + std::to_string(delay) + " s" +
                 (anywhere ? " of the run" : " of the part that counts"));
    ChildProcess run = start(anywhere);
    if (run.pid < 0) {
      ADD_FAILURE() << "not started";
      break;
    }
    // The delay counts from the moment start() returns, and the child is pumped while the time
    // passes.
    child_pump_until(&run, clock_now_seconds() + delay, "");
    // Counted apart from the other two: such a run is still checked below, so kept_old and got_new
    // together make up the runs that were checked.
    if (child_end(&run) == 0) ++tally.ended_itself;  // killed unless it has ended
    if (check())
      ++tally.got_new;
    else
      ++tally.kept_old;
  }
  return tally;
}

bool session_leftover_name(const std::string& name) {
  const std::string start = ".text.txt.tmp-";
  // The length is tested first, 14 characters and 6 more, so the scan below covers exactly six.
  // rfind from position 0 can match only at the start.
  if (name.size() != start.size() + 6 || name.rfind(start, 0) != 0) return false;
  return std::all_of(name.begin() + static_cast<long>(start.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

unsigned long file_inode(const std::string& path) {
  FileInfo info{};
  if (!file_info_at(path.c_str(), &info)) return 0;
  return static_cast<unsigned long>(info.stamp.inode);
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A folder that cannot be opened gives an empty list and no test failure, unlike folder_entries.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    if (entry.path().filename() != folder_lock_file_name())
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::recursive_directory_iterator entries(folder, error);
  // After an error the iterator is already at its end, so the loop is skipped and the list comes
  // back empty.
  if (error) ADD_FAILURE() << "cannot list " << folder << ": " << error.message();
  for (const auto& entry : entries) {
    // generic_string gives forward slashes on Windows too. As the path is relative to the folder,
    // the lock's name is left out only at the top level, not deeper down.
    std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
    if (name != folder_lock_file_name()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string save_failure_text(const std::string& step, const std::string& reason) {
  return "错误！无法保存 text.txt：" + step + "（" + reason +
         "）。这次修改只保存在内存中，下次保存成功时会一并写入。\n";
}

Book numbered_book(int n) {
  // The members not listed take the defaults in Book: numbered_book(3) is 书3 by 作者, class 7.
  return {n, "书" + std::to_string(n)};
}

std::vector<Book> numbered_books(const std::vector<int>& numbers) {
  std::vector<Book> books;
  for (int n : numbers) books.push_back(numbered_book(n));
  return books;
}

std::string book_answers(const Book& b) {
  // The order is that of the fields in record_text, and the last answer ends its line too, so that
  // it is entered like the others.
  return std::to_string(b.reg_no) + "\n" + b.title + "\n" + b.author + "\n" +
         std::to_string(b.class_no) + "\n" + b.publisher + "\n" + b.pub_date + "\n" + b.price +
         "\n";
}

std::string book_text(const Book& b) {
  return record_text(b.reg_no, b.title, b.author, b.class_no, b.publisher, b.pub_date, b.price);
}

std::string listing(const std::vector<Book>& books) {
  std::vector<std::string> blocks;
  for (const Book& b : books) blocks.push_back(book_text(b));
  return listing_text(blocks);
}

std::string images(const std::vector<Book>& books) {
  std::string bytes;
  // The images follow one another with nothing between, so book i, counted from 0, starts at byte
  // 108 × i, and three books make 324 bytes.
  for (const Book& b : books)
    bytes +=
        record_image(b.reg_no, b.title, b.author, b.class_no, b.publisher, b.pub_date, b.price);
  return bytes;
}

std::string framed(const std::string& middle) {
  // Only the first menu is added here. A middle that returns to the menu must bring that menu
  // itself, as listing() does.
  return login_text() + menu_text() + middle + kFarewell;
}

std::string shown(const std::string& utf8, const SessionOptions& options) {
  return options.locale == "C" ? gbk(utf8) : utf8;
}
