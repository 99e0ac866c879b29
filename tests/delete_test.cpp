// Command "4", run through the real binary: one book removed by its number,
// checked on the bytes printed and on text.txt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"

namespace {

// The text is in the encoding of this source; the tests pass it through shown or gbk before
// comparing it with the bytes printed.
std::string removed_text(long reg_no) {
  return "\n成功删除登录号为" + std::to_string(reg_no) + "的图书！\n";
}

TEST(DeleteDialogue, RemovesTheFirstBookWithTheNumberOrSaysItIsAbsent) {
  struct Case {
    const char* name;
    std::vector<Book> loaded;
    long number;
    std::vector<Book> after;  // equal to loaded when nothing is removed
    // A row that leaves this out runs under "C"; only the last row names another locale, so the
    // same deletion is also checked with the output shown expects there.
    const char* locale = "C";
  };
  const std::vector<Case> cases = {
      {"the only record", {numbered_book(4)}, 4, {}},
      {"the first",
       {numbered_book(1), numbered_book(2), numbered_book(3)},
       1,
       {numbered_book(2), numbered_book(3)}},
      {"a middle one",
       {numbered_book(1), numbered_book(2), numbered_book(3)},
       2,
       {numbered_book(1), numbered_book(3)}},
      {"the last",
       {numbered_book(1), numbered_book(2), numbered_book(3)},
       3,
       {numbered_book(1), numbered_book(2)}},
      {"a negative number",
       {numbered_book(-3), numbered_book(1), numbered_book(2)},
       -3,
       {numbered_book(1), numbered_book(2)}},
      {"the first of two with one number",
       {numbered_book(1), {2, "甲"}, {2, "乙"}, numbered_book(3)},
       2,
       {numbered_book(1), {2, "乙"}, numbered_book(3)}},
      {"a number never entered",
       {numbered_book(1), numbered_book(2), numbered_book(3)},
       7,
       {numbered_book(1), numbered_book(2), numbered_book(3)}},
      {"a negative number never entered",
       {numbered_book(1), numbered_book(2)},
       -1,
       {numbered_book(1), numbered_book(2)}},
      {"an empty catalogue", {}, 5, {}},
      {"a middle one on a UTF-8 console",
       {numbered_book(1), numbered_book(2), numbered_book(3)},
       2,
       {numbered_book(1), numbered_book(3)},
       "C.UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    file_write(s.data, images(c.loaded));
    // Taken after the test's own write and before the run. Equal bytes could not reveal that the
    // same contents were saved again, but a new file put in the place of the old one has another
    // inode.
    unsigned long inode = file_inode(s.data);
    SessionOptions options;
    options.locale = c.locale;
    // One answer to a line: "abc" before the menu, 4 for the deletion, the number, then 0 as the
    // last command.
    SessionResult run =
        session_run(s.folder, "abc\n4\n" + std::to_string(c.number) + "\n0\n", options);
    // Derived from the row, not stated in it: 2 books after 3 means removed, 3 after 3 or 0 after
    // 0 means absent. A new row must therefore shorten the list by its deletion or leave it equal.
    bool removed = c.after.size() < c.loaded.size();
    std::string message = removed ? removed_text(c.number) : absent_text(c.number);
    EXPECT_EQ(run.output, shown(framed(kDelete + message + listing(c.after)), options));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(file_read(s.data), images(c.after));
    // Nothing removed: the file is not even rewritten.
    if (!removed) {
      EXPECT_EQ(file_inode(s.data), inode);
    }
  }
}

TEST(DeleteDialogue, EndOfInputAtThePromptRemovesNothing) {
  struct Case {
    const char* name;
    std::string typed;
    std::string printed;  // after the prompt
  };
  // Blank lines print nothing more, while "abc" brings the message for an answer that is not a
  // number.
  const std::vector<Case> cases = {
      {"nothing typed", "", ""},
      {"blanks only", "  \n\n", ""},
      {"an unreadable answer", "abc\n", kNotANumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    file_write(s.data, images({numbered_book(1), numbered_book(2)}));
    unsigned long inode = file_inode(s.data);
    // No 0 follows, so the input ends while the number is still being asked for. The expected
    // output therefore stops there, without the framed text of a full session, and the status is
    // still 0.
    SessionResult run = session_run(s.folder, "abc\n4\n" + c.typed);
    EXPECT_EQ(run.output, gbk(login_text() + menu_text() + kDelete + c.printed));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(file_read(s.data), images({numbered_book(1), numbered_book(2)}));
    EXPECT_EQ(file_inode(s.data), inode);
  }
}

TEST(DeleteDialogue, AFailedSaveRemovesTheBookFromMemoryOnlyAndKeepsTheOldFileWhole) {
  BUILD_NEEDS(limits);
  Scratch s;
  file_write(s.data, images({numbered_book(1), numbered_book(2), numbered_book(3)}));
  SessionOptions options;
  options.file_size_limit = 200;  // too small for the two images left
  // The listing that "2" shows later in the run no longer has the book.
  SessionResult run = session_run(s.folder, "abc\n4\n1\n2\n0\n", options);
  // The failure is printed first, yet the success message and the shortened listing still follow,
  // because the book has left memory. The listing comes twice: once after the deletion, once for
  // command 2.
  EXPECT_EQ(run.output,
            gbk(framed(kDelete + save_failure_text("写入失败", "File too large") + removed_text(1) +
                       listing({numbered_book(2), numbered_book(3)}) + "你选择了信息浏览\n" +
                       listing({numbered_book(2), numbered_book(3)}))));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_read(s.data), images({numbered_book(1), numbered_book(2), numbered_book(3)}));
  // The whole list of names is compared, so a partly written file left behind by the failed save
  // would fail the test.
  EXPECT_EQ(folder_names(s.folder), (std::vector<std::string>{"bookcat.conf", "text.txt"}));
}

}  // namespace
