// Faults met by the real program: saves failing for lack of space, a second
// copy in the same folder, a folder that cannot be flushed after a save,
// the input ending after any answer and unreadable numbers at every numeric
// prompt. Each must end with its message or behaviour and with the
// catalogue whole. (A folder or another odd file
// where text.txt should be: text_file_test.cpp; a broken bookcat.conf:
// console_session_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "session.h"

namespace {

const std::string kEntry = kEntryChosen + kEntryStart;
const std::string kNoSpace = save_failure_text("写入失败", "File too large");

// The books of these tests: numbered_book(n) with the class number n % 7
// (book 7's is 0), typed on a GBK console.
Book book(int n) {
  Book b = numbered_book(n);
  b.class_no = n % 7;
  return b;
}
std::vector<Book> books(const std::vector<int>& numbers) {
  std::vector<Book> all;
  for (int n : numbers) all.push_back(book(n));
  return all;
}
std::string typed_book(int n) {
  return gbk(book_answers(book(n)));
}
std::string books_images(const std::vector<int>& numbers) {
  return images(books(numbers));
}
std::string books_listing(const std::vector<int>& numbers) {
  return listing(books(numbers));
}

using Faults = TestFolder;

// Each save fails while the file would grow past the limit; every change
// stays in memory, and the first save that fits writes them all. The file
// holds the last catalogue written, whole, and no temporary file stays.
TEST_F(Faults, SavesFailingForLackOfSpaceKeepChangesUntilASaveFits) {
  BUILD_NEEDS(limits);
  session_set_password(folder, "abc");
  file_write(data, books_images({10, 20, 30, 40}));
  SessionOptions options;
  options.file_size_limit = 250;  // room for two images, not for three
  SessionResult run =
      session_run(folder, "abc\n4\n10\n1\n" + typed_book(25) + "0\n4\n20\n4\n30\n0\n", options);
  std::string expected = login_text() + menu_text() + kDelete + kNoSpace +
                         "\n成功删除登录号为10的图书！\n" + books_listing({20, 30, 40}) + kEntry +
                         kRegNoPrompt + kDetailPrompts + kNoSpace + kAdded + kContinue +
                         books_listing({20, 25, 30, 40}) + kDelete + kNoSpace +
                         "\n成功删除登录号为20的图书！\n" + books_listing({25, 30, 40}) + kDelete +
                         "\n成功删除登录号为30的图书！\n" + books_listing({25, 40}) + kFarewell;
  EXPECT_EQ(run.output, gbk(expected));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_read(data), books_images({25, 40}));
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"bookcat.conf", "text.txt"}));
}

// Sends `input` to a running copy, then reads until `until` has been printed
// (until empty: to the end of its output).
void running_talk(SessionChild* run, const std::string& input, const std::string& until) {
  child_send(run, input);
  if (until.empty())
    ASSERT_TRUE(child_finish(run));
  else
    ASSERT_NE(child_wait_for(run, session_console_lines(until)), std::string::npos)
        << "output ended before " << until;
}

// Closes its input, reads the rest and reaps it; its status.
int running_end(SessionChild* run) {
  child_finish(run);
  return run->status;
}

// While one copy runs, another started in the same folder is refused before
// it reads or writes anything; the first copy goes on and saves as usual,
// and once it has ended a new copy starts.
TEST_F(Faults, SecondCopyInTheSameFolderIsRefusedAndTheFirstGoesOn) {
  session_set_password(folder, "abc");
  file_write(data, books_images({5}));
  SessionChild first = session_start(folder);
  ASSERT_GE(first.pid, 0);
  ASSERT_NO_FATAL_FAILURE(running_talk(&first, "abc\n", gbk(menu_text())));
  const std::string refused =
      "错误！另一个 bookcat 程序（bookcat 或 bookcat-import）正在使用本文件夹，"
      "请先退出它再启动。\n";
  for (const std::string& input : {std::string("abc\n1\n" + typed_book(6) + "0\n0\n"),
                                   std::string("abc\n4\n5\n0\n"), std::string("")}) {
    SessionResult second = session_run(folder, input);
    EXPECT_EQ(second.output, gbk(refused));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(file_read(data), books_images({5}));
  }
  ASSERT_NO_FATAL_FAILURE(running_talk(&first, "1\n" + typed_book(7) + "0\n0\n", ""));
  EXPECT_EQ(running_end(&first), 0);
  EXPECT_EQ(session_linux_lines(first.output_seen),
            gbk(login_text() + menu_text() + kEntry + kRegNoPrompt + kDetailPrompts + kAdded +
                kContinue + books_listing({5, 7}) + kFarewell));
  EXPECT_EQ(file_read(data), books_images({5, 7}));

  SessionResult later = session_run(folder, "abc\n2\n0\n");
  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.output, gbk(login_text() + menu_text() + "你选择了信息浏览\n" +
                              books_listing({5, 7}) + kFarewell));
}

// The folder cannot be opened to be flushed once the new text.txt is renamed
// into place (it has lost its read permission while the program runs): the
// change is in text.txt, so the message says that, and not that it stayed
// in memory only. A later save that can flush the folder says nothing.
TEST_F(Faults, FolderThatCannotBeFlushedAfterTheRenameIsReportedAsUnconfirmed) {
  BUILD_NEEDS(other_users);
  BUILD_NEEDS(file_modes);
#if !defined(_WIN32)
  session_set_password(folder, "abc");
  file_write(data, books_images({5}));
  for (const std::string& path : {folder, data, folder + "/bookcat.conf"}) session_give(path);
  SessionOptions options;
  options.unprivileged = true;
  SessionChild run = session_start(folder, options);
  ASSERT_GE(run.pid, 0);
  ASSERT_NO_FATAL_FAILURE(running_talk(&run, "abc\n", gbk(menu_text())));
  ASSERT_EQ(chmod(folder.c_str(), 0300), 0);  // entries can change, the folder is not readable
  const std::string added_listing = gbk(kContinue + books_listing({5, 7}));
  ASSERT_NO_FATAL_FAILURE(running_talk(&run, "1\n" + typed_book(7) + "0\n", added_listing));
  EXPECT_EQ(file_read(data), books_images({5, 7}));
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  ASSERT_NO_FATAL_FAILURE(running_talk(&run, "4\n5\n0\n", ""));
  EXPECT_EQ(running_end(&run), 0);
  const std::string unconfirmed =
      "错误！这次修改已写入 text.txt，但无法确认它已安全保存到磁盘上（Permission denied）。\n";
  EXPECT_EQ(session_linux_lines(run.output_seen),
            gbk(login_text() + menu_text() + kEntry + kRegNoPrompt + kDetailPrompts + unconfirmed +
                kAdded + kContinue + books_listing({5, 7}) + kDelete +
                "\n成功删除登录号为5的图书！\n" + books_listing({7}) + kFarewell));
  EXPECT_EQ(file_read(data), books_images({7}));
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"bookcat.conf", "text.txt"}));
#endif
}

// One answer of a scripted session and the catalogue once it is taken.
struct Answer {
  std::string typed;
  std::vector<int> books_after;
};

// The input cut after every answer of a session that goes through every
// prompt of every dialogue, with and without the answer's line feed. Each run
// must end by itself (status 0 once logged in), print a beginning of what the
// whole session prints, and leave text.txt as the last completed change left
// it, with nothing else in the folder.
TEST_F(Faults, EndOfInputAfterAnyAnswerEndsTheProgramWithTheCatalogueWhole) {
  session_set_password(folder, "abc");
  const std::vector<int> start = {5, 9};
  const std::vector<int> added = {5, 7, 9};
  const std::vector<int> one_deleted = {7, 9};
  const std::vector<Answer> answers = {
      {"abc", start},          // password
      {"1", start},            // menu: entry
      {"5", start},            // registration number, present
      {"7", start},            // asked again
      {gbk("书7"), start},     // title
      {gbk("作者"), start},    // author
      {"0", start},            // class number
      {gbk("出版社"), start},  // publisher
      {"2020", start},         // publication date
      {"9.5", added},          // price: saved
      {"1", added},            // continue
      {"9", added},            // registration number, present
      {"0", added},            // asked again: 0 ends the entry
      {"3", added},            // menu: query
      {"1", added},            // by title
      {gbk("书7"), added},     // title key
      {"2", added},            // by author
      {gbk("作者"), added},    // author key
      {"8", added},            // a choice not on the sub-menu
      {"0", added},            // back
      {"4", added},            // menu: delete
      {"5", one_deleted},      // the number: saved
      {"4", one_deleted},      // menu: delete
      {"6", one_deleted},      // a number not present
      {"2", one_deleted},      // menu: browse
      {"0", one_deleted},      // menu: exit
  };
  SessionOptions options;
  options.cpu_time_limit = 10;  // a run that spins is stopped, and fails

  std::string whole_input;
  for (const Answer& answer : answers) whole_input += answer.typed + "\n";
  file_write(data, books_images(start));
  SessionResult whole = session_run(folder, whole_input, options);
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(file_read(data), books_images(one_deleted));
  ASSERT_EQ(whole.output.substr(whole.output.size() - gbk(kFarewell).size()), gbk(kFarewell));

  std::string input;
  for (std::size_t taken = 0; taken <= answers.size(); ++taken) {
    for (bool line_feed : {false, true}) {
      if (taken == 0 && line_feed) continue;
      std::string cut = input;
      if (taken > 0) cut += answers[taken - 1].typed + (line_feed ? "\n" : "");
      const std::vector<int>& expected_books = taken == 0 ? start : answers[taken - 1].books_after;
      SCOPED_TRACE("after answer " + std::to_string(taken) +
                   (line_feed ? " and its line feed" : ""));
      file_write(data, books_images(start));
      SessionResult run = session_run(folder, cut, options);
      EXPECT_EQ(run.status, taken == 0 ? 1 : 0);
      EXPECT_EQ(whole.output.compare(0, run.output.size(), run.output), 0)
          << "not a beginning of the whole session's output:\n"
          << run.output;
      EXPECT_EQ(file_read(data), books_images(expected_books));
      EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"bookcat.conf", "text.txt"}));
    }
    if (taken > 0) input += answers[taken - 1].typed + "\n";
  }
}

// A session and the place of one numeric answer in it.
struct NumericPrompt {
  const char* name;
  std::string before;  // the input up to the answer
  std::string after;   // the answer and the rest of the input
  std::string prompt;  // what is printed last before the answer is read (UTF-8)
  std::vector<int> books_at_prompt;
};

// An unreadable answer at any numeric prompt is reported, its line dropped
// and the question asked again; the session then goes on exactly as it would
// have without it, so no value from an earlier answer is acted on. Cut right
// after the unreadable answer, the session ends there with nothing changed.
TEST_F(Faults, UnreadableNumberAtEveryNumericPromptIsAskedAgain) {
  session_set_password(folder, "abc");
  const std::string rest_of_book =
      gbk("书7") + "\n" + gbk("作者") + "\n0\n" + gbk("出版社") + "\n2020\n9.5\n";
  const NumericPrompt prompts[] = {
      {"registration number", "abc\n1\n", "7\n" + rest_of_book + "0\n0\n", kRegNoPrompt, {5}},
      {"registration number asked again",
       "abc\n1\n5\n",
       "7\n" + rest_of_book + "0\n0\n",
       "登录号重复!请重新输入登录号!\n",
       {5}},
      {"class number",
       "abc\n1\n7\n" + gbk("书7") + "\n" + gbk("作者") + "\n",
       "0\n" + gbk("出版社") + "\n2020\n9.5\n0\n0\n",
       "请您输入分类号:\n",
       {5}},
      {"continue answer", "abc\n1\n7\n" + rest_of_book, "0\n0\n", kContinue, {5, 7}},
      {"query choice",
       "abc\n3\n",
       "1\n" + gbk("书5") + "\n0\n0\n",
       "===================================\n",
       {5}},
      {"delete number", "abc\n4\n", "5\n0\n", kDelete, {5}},
  };
  for (const NumericPrompt& p : prompts) {
    SCOPED_TRACE(p.name);
    file_write(data, books_images({5}));
    SessionResult clean = session_run(folder, p.before + p.after);
    ASSERT_EQ(clean.status, 0);
    const std::string clean_file = file_read(data);
    std::size_t asked = clean.output.find(gbk(p.prompt));
    ASSERT_NE(asked, std::string::npos);
    asked += gbk(p.prompt).size();
    for (const std::string& typed : kUnreadableNumbers) {
      SCOPED_TRACE(typed);
      file_write(data, books_images({5}));
      SessionResult run = session_run(folder, p.before + typed + "\n" + p.after);
      EXPECT_EQ(run.output,
                clean.output.substr(0, asked) + gbk(kNotANumber) + clean.output.substr(asked));
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(file_read(data), clean_file);

      file_write(data, books_images({5}));
      SessionResult cut = session_run(folder, p.before + typed + "\n");
      EXPECT_EQ(cut.output, clean.output.substr(0, asked) + gbk(kNotANumber));
      EXPECT_EQ(cut.status, 0);
      EXPECT_EQ(file_read(data), books_images(p.books_at_prompt));
    }
  }
}

}  // namespace

// Another program replaces text.txt, or changes it in place, between two
// saves: the next save must not overwrite it. The change stays in memory and
// the message says to start again to see the new file.
TEST_F(Faults, TextTxtChangedBehindTheProgramIsNeverOverwritten) {
  const std::string changed =
      "错误！text.txt 已被其他程序改动或替换，为免覆盖它，这次修改没有写入，只保存在内存中。"
      "请退出并重新启动本程序，以查看新的 text.txt。\n";
  struct Case {
    const char* name;
    bool in_place;  // written over, rather than replaced by a new file
  };
  for (const Case& c : {Case{"replaced", false}, Case{"written in place", true}}) {
    SCOPED_TRACE(c.name);
    session_set_password(folder, "abc");
    file_write(data, books_images({5}));
    SessionChild run = session_start(folder);
    ASSERT_GE(run.pid, 0);
    ASSERT_NO_FATAL_FAILURE(
        running_talk(&run, "abc\n1\n" + typed_book(7) + "0\n", gbk(books_listing({5, 7}))));
    EXPECT_EQ(file_read(data), books_images({5, 7}));
    // Another program's catalogue, of the same size so that only the file's
    // identity or time tells.
    const std::string theirs = books_images({8, 9});
    if (c.in_place) {
      file_write(data, theirs);
    } else {
      file_write(data + ".new", theirs);
      std::error_code error;
      std::filesystem::rename(data + ".new", data, error);
      ASSERT_FALSE(error) << error.message();
    }
    ASSERT_NO_FATAL_FAILURE(running_talk(&run, "4\n5\n0\n", ""));
    EXPECT_EQ(running_end(&run), 0);
    EXPECT_NE(
        session_linux_lines(run.output_seen)
            .find(gbk(kDelete + changed + "\n成功删除登录号为5的图书！\n" + books_listing({7}))),
        std::string::npos);
    EXPECT_EQ(file_read(data), theirs);
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"bookcat.conf", "text.txt"}));
  }
}

// A file whose bytes are not what its size said while it was read (here a
// file of the system's that is always read as more than its size of 0, in
// place of a file truncated or grown while the program loads it) is not
// loaded in part: the program stops as for an unreadable file.
TEST_F(Faults, TextTxtChangingWhileItLoadsStopsTheStart) {
  BUILD_NEEDS(symlinks);
  session_set_password(folder, "abc");
#if !defined(_WIN32)
  ASSERT_EQ(symlink("/proc/self/environ", data.c_str()), 0);
#endif
  SessionResult run = session_run(folder, "abc\n0\n");
  EXPECT_EQ(run.output, gbk("错误！无法读取 text.txt：读取时它被其他程序改动了。"
                            "为保护已有的图书记录，程序没有启动。\n"));
  EXPECT_EQ(run.status, 1);
}
