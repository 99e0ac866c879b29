// Command "3", run through the real binary: books looked up by exact title or
// exact author, checked on the bytes printed; the catalogue never changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"

namespace {

// Loaded from text.txt. Book 4 fills its title and author to their widths
// with no NUL; book 5's title is ten Chinese characters, 20 bytes in GBK;
// book 6 has the longest title and author that a NUL can follow; book 7's
// fields are longer in UTF-8 than their widths, but not in GBK; book 8's
// title is five four-byte characters, filling its 20 bytes with no NUL.
const std::vector<Book> kBooks = {
    {1, "C语言", "谭浩强"},
    {2, "数据结构", "严蔚敏"},
    {3, "C++", "谭浩强"},
    {4, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGH"},
    {5, "一二三四五六七八九十", "abc"},
    {6, "ABCDEFGHIJKLMNOPQRS", "ABCDEFG"},
    {7, "a一二三四五六七八九", "一二三"},
    {8, "ßßßßß", "ß"},
};

const std::string kTitlePrompt = "\n请输入要查询的书名：";
const std::string kAuthorPrompt = "\n请输入要查询的作者名：";
const std::string kUnknown = "选择不识别，请重新选择:\n";
const std::string kLeft = "你已经退出查询功能\n";

std::string matches_text(const std::vector<int>& reg_nos) {
  std::string text;
  for (int reg_no : reg_nos) text += book_text(kBooks[static_cast<std::size_t>(reg_no - 1)]);
  return text + "\n一共有" + std::to_string(reg_nos.size()) + "条记录符合条件！";
}

// A folder holding kBooks; checks on leaving that text.txt was not touched.
struct Untouched : Scratch {
  unsigned long inode;
  Untouched() {
    file_write(data, images(kBooks));
    inode = file_inode(data);
  }
  ~Untouched() {
    EXPECT_EQ(file_read(data), images(kBooks));
    EXPECT_EQ(file_inode(data), inode);
  }
};

TEST(QueryDialogue, FindsWholeFieldsByteForByte) {
  struct Case {
    const char* name;
    int choice;
    std::string key;  // UTF-8, typed in the console's encoding
    std::vector<int> found;
    const char* locale = "C";
  };
  const std::vector<Case> cases = {
      {"a title no book has", 1, "物理", {}},
      {"a title", 1, "数据结构", {2}},
      {"two books by one author, in list order", 2, "谭浩强", {1, 3}},
      {"a prefix of a title", 1, "数据", {}},
      {"a prefix of an author", 2, "谭浩", {}},
      {"a title in another case", 1, "c语言", {}},
      {"a 19-byte title", 1, "ABCDEFGHIJKLMNOPQRS", {6}},
      {"a 20-byte key equal to a title with no NUL", 1, "ABCDEFGHIJKLMNOPQRST", {}},
      {"ten Chinese characters equal to a title with no NUL", 1, "一二三四五六七八九十", {}},
      {"a 21-byte title key", 1, "ABCDEFGHIJKLMNOPQRSTU", {}},
      {"a 7-byte author", 2, "ABCDEFG", {6}},
      {"an 8-byte key equal to an author with no NUL", 2, "ABCDEFGH", {}},
      {"a Chinese title typed on a UTF-8 console", 1, "数据结构", {2}, "C.UTF-8"},
      {"an author typed on a UTF-8 console", 2, "谭浩强", {1, 3}, "C.UTF-8"},
      // Lengths count in the file's encoding, after the key is converted.
      {"a 19-byte title typed in 28 bytes of UTF-8", 1, "a一二三四五六七八九", {7}, "C.UTF-8"},
      {"a 6-byte author typed in 9 bytes of UTF-8", 2, "一二三", {7}, "C.UTF-8"},
      {"a title key of 10 bytes of UTF-8 and 20 of the file's", 1, "ßßßßß", {}, "C.UTF-8"},
      {"a four-byte character as the author", 2, "ß", {8}, "C.UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Untouched s;
    SessionOptions options;
    options.locale = c.locale;
    bool utf8 = options.locale != "C";
    std::string typed = std::to_string(c.choice) + "\n" + c.key + "\n0\n0\n";
    SessionResult run = session_run(s.folder, "abc\n3\n" + (utf8 ? typed : gbk(typed)), options);
    std::string expected =
        framed(kQueryChosen + kQueryMenu + (c.choice == 1 ? kTitlePrompt : kAuthorPrompt) +
               matches_text(c.found) + kQueryMenu + kLeft + menu_text());
    EXPECT_EQ(run.output, utf8 ? expected : gbk(expected));
    EXPECT_EQ(run.status, 0);
  }
}

TEST(QueryDialogue, SubMenuChoices) {
  struct Case {
    const char* name;
    std::string typed;    // after "3", before the choice 0 that leaves
    std::string printed;  // between the first sub-menu and the leaving text
  };
  const std::vector<Case> cases = {
      {"0 at once", "", ""},
      {"an unknown number", "5\n", kUnknown + kQueryMenu},
      {"a negative number", "-1\n", kUnknown + kQueryMenu},
      {"not a number", "x\n", kNotANumber},
      {"two searches one after another", "2\n严蔚敏\n1\nC++\n",
       kAuthorPrompt + matches_text({2}) + kQueryMenu + kTitlePrompt + matches_text({3}) +
           kQueryMenu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Untouched s;
    SessionResult run = session_run(s.folder, gbk("abc\n3\n" + c.typed + "0\n0\n"));
    EXPECT_EQ(run.output, gbk(framed(kQueryChosen + kQueryMenu + c.printed + kLeft + menu_text())));
    EXPECT_EQ(run.status, 0);
  }
}

TEST(QueryDialogue, EndOfInputEndsTheProgram) {
  struct Case {
    const char* name;
    std::string typed;    // after "3"
    std::string printed;  // after the first sub-menu
  };
  const std::vector<Case> cases = {
      {"at the choice", "", ""},
      {"at the choice asked again", "x\n", kNotANumber},
      {"at the title", "1\n", kTitlePrompt},
      {"at the author", "2\n  \n", kAuthorPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Untouched s;
    SessionResult run = session_run(s.folder, "abc\n3\n" + c.typed);
    EXPECT_EQ(run.output, gbk(login_text() + menu_text() + kQueryChosen + kQueryMenu + c.printed));
    EXPECT_EQ(run.status, 0);
  }
}

// Runs the binary in `folder` on a pseudo-terminal that neither echoes nor
// translates line feeds, so that the bytes read back are the program's own.
// TERM is unset, so the program clears with its built-in sequence.
SessionResult session_run_on_terminal(const std::string& folder, const std::string& input) {
  ChildOptions options = session_child_options(folder);
  options.terminal = ChildTerminal::plain;
  for (ChildSlot& slot : options.slots) slot = ChildSlot::terminal;
  options.ignored_signals.clear();
  SessionChild child;
  if (!child_start(options, &child)) return {"", -1};
  child_send(&child, input);
  child_finish(&child);
  return {child.output_seen, child.status};
}

TEST(QueryDialogue, OnATerminalTheScreenIsClearedAfterEachKeyAndOnLeavingOnly) {
  BUILD_NEEDS(terminal);
  Untouched s;
  SessionResult run = session_run_on_terminal(s.folder, "abc\n3\n5\n1\nC++\n0\n0\n");
  const std::string clear = "\033[H\033[2J";  // the scroll-back stays
  // The password's line feed is not echoed, so the program prints one.
  std::string login = login_text();
  login.insert(login.size() - std::string("登陆成功\n").size(), "\n");
  std::string expected = clear + login + menu_text() + kQueryChosen + kQueryMenu + kUnknown +
                         kQueryMenu + kTitlePrompt + clear + matches_text({3}) + kQueryMenu +
                         clear + kLeft + menu_text() + clear + kFarewell;
  EXPECT_EQ(run.output, gbk(expected));
  EXPECT_EQ(run.status, 0);
}

}  // namespace
