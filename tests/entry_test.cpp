// Command "1", run through the real binary: books entered one after another,
// checked on the bytes printed and on the bytes of text.txt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"

namespace {

std::string lines(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += word + "\n";
  return joined;
}

const std::string kDuplicate = "登录号重复!请重新输入登录号!\n";

// One book from the start text to the continue question, its number accepted
// at once and saved without trouble.
std::string one_book() {
  return kEntryStart + kRegNoPrompt + kDetailPrompts + kAdded + kContinue;
}

TEST(EntryDialogue, ZeroAddsNothingAndShowsTheListing) {
  struct Case {
    const char* name;
    std::string typed;    // the numbers, 0 last
    std::string printed;  // after the number prompt
  };
  const std::vector<Case> cases = {
      {"0 first", "0\n", ""},
      {"0 after a present number", "3\n0\n", kDuplicate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    file_write(s.data, images({numbered_book(3)}));
    unsigned long inode = file_inode(s.data);
    SessionResult run = s.run("1\n" + c.typed + "0\n");
    EXPECT_EQ(run.output, shown(framed(kEntryChosen + kEntryStart + kRegNoPrompt + c.printed +
                                       listing({numbered_book(3)}))));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(file_read(s.data), images({numbered_book(3)}));
    EXPECT_EQ(file_inode(s.data), inode);
  }
}

TEST(EntryDialogue, PresentNumbersAreAskedAgainForTheSameBook) {
  struct Case {
    const char* name;
    std::vector<Book> loaded;
    std::vector<std::string> refused;  // numbers typed and refused, in order
    Book added;
    std::vector<Book> after;
  };
  const std::vector<Case> cases = {
      {"present number twice",
       {numbered_book(5)},
       {"5", "5"},
       numbered_book(6),
       {numbered_book(5), numbered_book(6)}},
      // The presence check comes before the test for 0.
      {"loaded record numbered 0",
       {numbered_book(0)},
       {"0"},
       numbered_book(3),
       {numbered_book(0), numbered_book(3)}},
      {"both, then a smaller number",
       {numbered_book(0), numbered_book(5)},
       {"5", "0"},
       numbered_book(-2),
       {numbered_book(-2), numbered_book(0), numbered_book(5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    file_write(s.data, images(c.loaded));
    SessionResult run = s.run("1\n" + lines(c.refused) + book_answers(c.added) + "0\n0\n");
    std::string refusals;
    for (std::size_t i = 0; i < c.refused.size(); ++i) refusals += kDuplicate;
    EXPECT_EQ(run.output, shown(framed(kEntryChosen + kEntryStart + kRegNoPrompt + refusals +
                                       kDetailPrompts + kAdded + kContinue + listing(c.after))));
    EXPECT_EQ(file_read(s.data), images(c.after));
  }
}

TEST(EntryDialogue, BooksTypedInDescendingOrderAreKeptAscendingAcrossARestart) {
  Scratch s;
  // Continue answer 1 asks for the next book; 2 ends the dialogue as 0 does.
  SessionResult run = s.run("1\n" + book_answers(numbered_book(9)) + "1\n" +
                            book_answers(numbered_book(4)) + "2\n0\n");
  EXPECT_EQ(run.output, shown(framed(kEntryChosen + one_book() + one_book() +
                                     listing({numbered_book(4), numbered_book(9)}))));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_read(s.data), images({numbered_book(4), numbered_book(9)}));

  SessionResult again = s.run("2\n0\n");
  EXPECT_EQ(again.output, shown(framed(kBrowse + listing({numbered_book(4), numbered_book(9)}))));
  EXPECT_EQ(file_read(s.data), images({numbered_book(4), numbered_book(9)}));
}

TEST(EntryDialogue, SevenAnswersOnOneLineAnswerEveryQuestion) {
  Scratch s;
  Book b{8, "三体", "刘慈欣", 3, "重庆出版社", "2008", "23.0"};
  // The line feed after the continue answer reaches the command loop, which
  // ignores it; "2" then lists.
  SessionResult run = s.run("1\n8 三体 刘慈欣 3 重庆出版社 2008 23.0\n0\n2\n0\n");
  EXPECT_EQ(run.output,
            shown(framed(kEntryChosen + one_book() + listing({b}) + kBrowse + listing({b}))));
  EXPECT_EQ(file_read(s.data), images({b}));
}

TEST(EntryDialogue, EndOfInputInTheMiddleOfABookLeavesItOut) {
  struct Case {
    const char* name;
    std::string typed;    // after the first book and its continue answer 1
    std::string printed;  // after the second book's number prompt
    std::vector<Book> saved;
  };
  const std::vector<Case> cases = {
      {"at the number", "", "", {numbered_book(1)}},
      {"at the number asked again", "1\n", kDuplicate, {numbered_book(1)}},
      {"at the title", "2\n", kTitlePrompt, {numbered_book(1)}},
      {"at the class number",
       "2\n书2\n作者\n",
       kTitlePrompt + kAuthorPrompt + kClassPrompt,
       {numbered_book(1)}},
      {"at the price", "2\n书2\n作者\n7\n出版社\n2020\n", kDetailPrompts, {numbered_book(1)}},
      {"at the continue question",
       book_answers(numbered_book(2)),
       kDetailPrompts + kAdded + kContinue,
       {numbered_book(1), numbered_book(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    SessionResult run = s.run("1\n" + book_answers(numbered_book(1)) + "1\n" + c.typed);
    EXPECT_EQ(run.output, shown(login_text() + menu_text() + kEntryChosen + one_book() +
                                kEntryStart + kRegNoPrompt + c.printed));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(file_read(s.data), images(c.saved));
  }
}

TEST(EntryDialogue, OverlongWordsAreCutAtACharacterBoundary) {
  const Book typed{12,
                   "a一二三四五六七八九十",
                   "ab作者名",
                   4,
                   "一二三四五六七八九十一二三四五六七八九十一二三四五六",
                   "2020-01-01",
                   "1234567𠀀"};
  // In the file's encoding: 21 bytes for a 19-byte title, 8 for a 7-byte
  // author, 52 for a 49-byte publisher, 11 for a 9-byte price whose last
  // character takes four bytes; part of a character is never kept.
  const Book stored{12,
                    "a一二三四五六七八九",
                    "ab作者",
                    4,
                    "一二三四五六七八九十一二三四五六七八九十一二三四",
                    "2020-01",
                    "1234567"};
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    SessionOptions options;
    options.locale = locale;
    Scratch s;
    SessionResult run = s.run("1\n" + book_answers(typed) + "0\n0\n", options);
    EXPECT_EQ(run.output, shown(framed(kEntryChosen + one_book() + listing({stored})), options));
    EXPECT_EQ(file_read(s.data), images({stored}));
  }
}

TEST(EntryDialogue, AFailedSaveKeepsTheBookInMemoryAndTheOldFileWhole) {
  BUILD_NEEDS(limits);
  Scratch s;
  file_write(s.data, images({numbered_book(1)}));
  SessionOptions options;
  options.file_size_limit = 150;  // room for one image, not for two
  SessionResult run = s.run("1\n" + book_answers(numbered_book(2)) + "0\n0\n", options);
  EXPECT_EQ(run.output, shown(framed(kEntryChosen + kEntryStart + kRegNoPrompt + kDetailPrompts +
                                     save_failure_text("写入失败", "File too large") + kAdded +
                                     kContinue + listing({numbered_book(1), numbered_book(2)}))));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_read(s.data), images({numbered_book(1)}));
  EXPECT_EQ(folder_names(s.folder), (std::vector<std::string>{"bookcat.conf", "text.txt"}));
}

}  // namespace
