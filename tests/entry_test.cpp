// Command "1", run through the real binary: books entered one after another,
// checked on the bytes printed and on the bytes of text.txt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"

namespace {

Book book(int reg_no) {
  return {reg_no, "书" + std::to_string(reg_no)};
}

// The seven answers of a book, one a line.
std::vector<std::string> answer_lines(const Book& b) {
  return {std::to_string(b.reg_no),
          b.title,
          b.author,
          std::to_string(b.class_no),
          b.publisher,
          b.pub_date,
          b.price};
}

std::string lines(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += word + "\n";
  return joined;
}

std::string answers(const Book& b) {
  return lines(answer_lines(b));
}

const std::string kHeader = "你选择了信息录入\n";
const std::string kStart = "\n请输入要增加的图书信息：(按0退出录入)\n";
const std::string kRegNoPrompt = "请您输入登录号:\n";
const std::string kDuplicate = "登录号重复!请重新输入登录号!\n";
const std::string kTitlePrompt = "请您输入书名:\n";
const std::string kAuthorPrompt = "请您输入作者名:\n";
const std::string kClassPrompt = "请您输入分类号:\n";
const std::string kPublisherPrompt = "请您输入出版单位:\n";
const std::string kPubDatePrompt = "请您输入出版时间:\n";
const std::string kPricePrompt = "请您输入价格:\n";
const std::string kAdded = "新增成功!\n";
const std::string kContinue = "\n是否继续录入信息?(按1继续;按0录入完毕,返回主菜单)\n";
const std::string kBrowse = "你选择了信息浏览\n";

// The prompts of the six fields after an accepted number.
std::string detail_prompts() {
  return kTitlePrompt + kAuthorPrompt + kClassPrompt + kPublisherPrompt + kPubDatePrompt +
         kPricePrompt;
}

// One book from the start text to the continue question, its number accepted
// at once and saved without trouble.
std::string one_book() {
  return kStart + kRegNoPrompt + detail_prompts() + kAdded + kContinue;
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
    file_write(s.data, images({book(3)}));
    unsigned long inode = file_inode(s.data);
    SessionResult run = s.run("1\n" + c.typed + "0\n");
    EXPECT_EQ(run.output,
              shown(framed(kHeader + kStart + kRegNoPrompt + c.printed + listing({book(3)}))));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(file_read(s.data), images({book(3)}));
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
      {"present number twice", {book(5)}, {"5", "5"}, book(6), {book(5), book(6)}},
      // The presence check comes before the test for 0.
      {"loaded record numbered 0", {book(0)}, {"0"}, book(3), {book(0), book(3)}},
      {"both, then a smaller number",
       {book(0), book(5)},
       {"5", "0"},
       book(-2),
       {book(-2), book(0), book(5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    file_write(s.data, images(c.loaded));
    SessionResult run = s.run("1\n" + lines(c.refused) + answers(c.added) + "0\n0\n");
    std::string refusals;
    for (std::size_t i = 0; i < c.refused.size(); ++i) refusals += kDuplicate;
    EXPECT_EQ(run.output, shown(framed(kHeader + kStart + kRegNoPrompt + refusals +
                                       detail_prompts() + kAdded + kContinue + listing(c.after))));
    EXPECT_EQ(file_read(s.data), images(c.after));
  }
}

TEST(EntryDialogue, BooksTypedInDescendingOrderAreKeptAscendingAcrossARestart) {
  Scratch s;
  // Continue answer 1 asks for the next book; 2 ends the dialogue as 0 does.
  SessionResult run = s.run("1\n" + answers(book(9)) + "1\n" + answers(book(4)) + "2\n0\n");
  EXPECT_EQ(run.output,
            shown(framed(kHeader + one_book() + one_book() + listing({book(4), book(9)}))));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_read(s.data), images({book(4), book(9)}));

  SessionResult again = s.run("2\n0\n");
  EXPECT_EQ(again.output, shown(framed(kBrowse + listing({book(4), book(9)}))));
  EXPECT_EQ(file_read(s.data), images({book(4), book(9)}));
}

TEST(EntryDialogue, SevenAnswersOnOneLineAnswerEveryQuestion) {
  Scratch s;
  Book b{8, "三体", "刘慈欣", 3, "重庆出版社", "2008", "23.0"};
  // The line feed after the continue answer reaches the command loop, which
  // ignores it; "2" then lists.
  SessionResult run = s.run("1\n8 三体 刘慈欣 3 重庆出版社 2008 23.0\n0\n2\n0\n");
  EXPECT_EQ(run.output,
            shown(framed(kHeader + one_book() + listing({b}) + kBrowse + listing({b}))));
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
      {"at the number", "", "", {book(1)}},
      {"at the number asked again", "1\n", kDuplicate, {book(1)}},
      {"at the title", "2\n", kTitlePrompt, {book(1)}},
      {"at the class number",
       "2\n书2\n作者\n",
       kTitlePrompt + kAuthorPrompt + kClassPrompt,
       {book(1)}},
      {"at the price", "2\n书2\n作者\n7\n出版社\n2020\n", detail_prompts(), {book(1)}},
      {"at the continue question",
       answers(book(2)),
       detail_prompts() + kAdded + kContinue,
       {book(1), book(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    SessionResult run = s.run("1\n" + answers(book(1)) + "1\n" + c.typed);
    EXPECT_EQ(run.output, shown(login_text() + menu_text() + kHeader + one_book() + kStart +
                                kRegNoPrompt + c.printed));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(file_read(s.data), images(c.saved));
  }
}

TEST(EntryDialogue, UnreadableNumbersAreAskedAgain) {
  struct Case {
    const char* name;
    std::size_t answer;  // which answer is preceded by the bad line: 0 number,
                         // 3 class number, 7 continue
    std::string bad;
  };
  const std::vector<Case> cases = {
      {"letters for the number", 0, "abc"},
      {"a number too large", 0, "99999999999"},
      {"a sign alone", 0, "-"},
      {"several words on the bad line", 0, "x y z"},
      {"letters for the class number", 3, "x7"},
      {"letters for the continue answer", 7, "yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    std::vector<std::string> typed = answer_lines(book(5));
    typed.push_back("0");
    typed.insert(typed.begin() + static_cast<long>(c.answer), c.bad);
    std::string dialogue = kHeader + one_book();
    const std::string& prompt = c.answer == 0   ? kRegNoPrompt
                                : c.answer == 3 ? kClassPrompt
                                                : kContinue;
    dialogue.insert(dialogue.find(prompt) + prompt.size(), kNotANumber);
    SessionResult run = s.run("1\n" + lines(typed) + "0\n");
    EXPECT_EQ(run.output, shown(framed(dialogue + listing({book(5)}))));
    EXPECT_EQ(file_read(s.data), images({book(5)}));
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
    SessionResult run = s.run("1\n" + answers(typed) + "0\n0\n", options);
    EXPECT_EQ(run.output, shown(framed(kHeader + one_book() + listing({stored})), options));
    EXPECT_EQ(file_read(s.data), images({stored}));
  }
}

TEST(EntryDialogue, AFailedSaveKeepsTheBookInMemoryAndTheOldFileWhole) {
  Scratch s;
  file_write(s.data, images({book(1)}));
  SessionOptions options;
  options.file_size_limit = 150;  // room for one image, not for two
  SessionResult run = s.run("1\n" + answers(book(2)) + "0\n0\n", options);
  EXPECT_EQ(run.output, shown(framed(kHeader + kStart + kRegNoPrompt + detail_prompts() +
                                     save_failure_text("写入失败", "File too large") + kAdded +
                                     kContinue + listing({book(1), book(2)}))));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_read(s.data), images({book(1)}));
  EXPECT_EQ(folder_names(s.folder), (std::vector<std::string>{"bookcat.conf", "text.txt"}));
}

}  // namespace
