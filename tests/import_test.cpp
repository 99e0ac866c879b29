// bookcat-import on the real binary: every error a CSV file can hold, named
// by line and column with nothing imported; the round trip with the export;
// the insert rule on a catalogue out of order; the password, also from the
// terminal when the CSV comes on standard input; the folder's lock both ways.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "companion_run.h"
#include "import_folder.h"
#include "password/crypt_hash.h"
#include "password/password_hash.h"
#include "session.h"

namespace {

// Held in UTF-8 and passed through gbk() where it is compared, because the console session in the
// lock test shows its text in the catalogue's encoding.
const std::string kLockedText =
    "错误！另一个 bookcat 程序（bookcat 或 bookcat-import）正在使用本文件夹，"
    "请先退出它再启动。\n";

// Overwrites as many bytes as it is given, so a record keeps its length and the fields behind the
// patch stay where they are. That holds only while at + bytes.size() lies inside the image. The
// offsets used here follow the record's layout: number at 0, title at 4, author at 24,
// classification number at 32, publisher at 36, date at 86, price at 94.
std::string with_bytes(std::string image, std::size_t at, const std::string& bytes) {
  return image.replace(at, bytes.size(), bytes);
}

// The singular depends on the books added, not on the total: added_text(1, 2) gives "1 book added;
// the catalogue now holds 2." and added_text(3, 4) gives "3 books added; the catalogue now holds
// 4."
std::string added_text(int added, int total) {
  return std::to_string(added) + (added == 1 ? " book" : " books") +
         " added; the catalogue now holds " + std::to_string(total) + ".\n";
}

// The import of a CSV file, books.csv, written beside the catalogue.
struct ImportProgram : ImportFolder {
  CompanionResult import(const std::string& csv, const std::string& input = kPassword + "\n",
                         const CompanionOptions& options = {}) {
    file_write(folder + "/books.csv", csv);
    return import_with({"books.csv"}, input, options);
  }
  void expect_catalogue_untouched(unsigned long inode) const {
    EXPECT_EQ(catalogue(), existing);
    EXPECT_EQ(file_inode(folder + "/text.txt"), inode) << "text.txt was replaced";
    EXPECT_EQ(folder_names(folder),
              (std::vector<std::string>{"bookcat.conf", "books.csv", "text.txt"}));
  }
};

// One CSV and the whole of what the program must say about it. The texts are complete messages, so
// a change in the program's wording has to be made here too.
struct BadCase {
  const char* name;
  // A std::string, not a C string, because some cases hold a NUL in the middle, which would end a
  // C string early. Those cases build it with std::string(1, '\0') for the same reason.
  std::string csv;
  // In the order the program prints them: by line, then by column within a line. In a header, the
  // unknown columns come before the missing ones, which have no column number.
  std::vector<std::string> errors;  // after "bookcat-import: books.csv: "
};

// Appended to a number it gives a full row of seven fields: "7" + kRow is 7,书,,1,,, and CR LF. Put
// in front of nothing, it is a row whose number is empty.
const std::string kRow = ",书,,1,,,\r\n";  // a row after its registration number

const BadCase kBadCases[] = {
    {"letters in a number",
     kCsvHeader + "12a" + kRow,
     {"line 2, column 1 (登录号): \"12a\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"empty number",
     kCsvHeader + kRow,
     {"line 2, column 1 (登录号): \"\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"a sign alone",
     kCsvHeader + "-" + kRow,
     {"line 2, column 1 (登录号): \"-\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"a space before the digits",
     kCsvHeader + " 7" + kRow,
     {"line 2, column 1 (登录号): \" 7\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"a decimal classification number",
     kCsvHeader + "7,书,,1.0,,,\r\n",
     {"line 2, column 4 (分类号): \"1.0\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"one above 32 bits",
     kCsvHeader + "2147483648" + kRow,
     {"line 2, column 1 (登录号): 2147483648 is out of range (-2147483648 to 2147483647); give a "
      "number within it"}},
    {"one below 32 bits",
     kCsvHeader + "7,书,,-2147483649,,,\r\n",
     {"line 2, column 4 (分类号): -2147483649 is out of range (-2147483648 to 2147483647); give a "
      "number within it"}},
    {"twenty digits",
     kCsvHeader + "99999999999999999999" + kRow,
     {"line 2, column 1 (登录号): 99999999999999999999 is out of range (-2147483648 to "
      "2147483647); give a number within it"}},
    {"a long number is shown cut",
     kCsvHeader + std::string(50, '9') + kRow,
     {"line 2, column 1 (登录号): " + std::string(40, '9') +
      "... is out of range (-2147483648 to 2147483647); give a number within it"}},
    {"a long word is shown cut where a character starts",
     kCsvHeader + "x一二三四五六七八九十一二三四五六七八九十" + kRow,
     {"line 2, column 1 (登录号): \"x一二三四五六七八九十一二三...\" is not a whole number; type "
      "it as digits alone, such as 1013"}},
    // The console keeps one byte less of a typed word than a field's width:
    // a field that fills its width would never be found.
    {"title of 10 Chinese characters, its whole width",
     kCsvHeader + "7,一二三四五六七八九十,,1,,,\r\n",
     {"line 2, column 2 (书名): \"一二三四五六七八九十\" is 10 characters (20 bytes); at most 19 "
      "bytes fit (9 Chinese characters); shorten it"}},
    {"title of 20 ASCII bytes",
     kCsvHeader + "7,abcdefghijklmnopqrst,,1,,,\r\n",
     {"line 2, column 2 (书名): \"abcdefghijklmnopqrst\" is 20 characters (20 bytes); at most 19 "
      "bytes fit (9 Chinese characters); shorten it"}},
    {"title of 11 Chinese characters",
     kCsvHeader + "7,一二三四五六七八九十一,,1,,,\r\n",
     {"line 2, column 2 (书名): \"一二三四五六七八九十一\" is 11 characters (22 bytes); at most 19 "
      "bytes fit (9 Chinese characters); shorten it"}},
    {"author of 4 characters",
     kCsvHeader + "7,书,一二三四,1,,,\r\n",
     {"line 2, column 3 (作者名): \"一二三四\" is 4 characters (8 bytes); at most 7 bytes fit (3 "
      "Chinese characters); shorten it"}},
    {"price of 10 bytes",
     kCsvHeader + "7,书,,1,,,1234567890\r\n",
     {"line 2, column 7 (价格): \"1234567890\" is 10 characters (10 bytes); at most 9 bytes fit (4 "
      "Chinese characters); shorten it"}},
    {"publisher of 25 characters",
     kCsvHeader + "7,书,,1,一二三四五六七八九十一二三四五六七八九十一二三四五,,\r\n",
     {"line 2, column 5 (出版单位): \"一二三四五六七八九十一二三...\" is 25 characters (50 bytes); "
      "at most 49 bytes fit (24 Chinese characters); shorten it"}},
    {"eight euro signs, one byte each",
     kCsvHeader + "7,书,,1,,€€€€€€€€,\r\n",
     {"line 2, column 6 (出版时间): \"€€€€€€€€\" is 8 characters (8 bytes); at most 7 bytes fit (3 "
      "Chinese characters); shorten it"}},
    {"a character outside GBK takes four bytes",
     kCsvHeader + "7,书,,1,,𠀀𠀀,\r\n",
     {"line 2, column 6 (出版时间): \"𠀀𠀀\" is 2 characters (8 bytes); at most 7 bytes fit (3 "
      "Chinese characters); shorten it"}},
    // A date with its day, as a spreadsheet saves a date cell as text.
    {"a whole date in 出版时间",
     kCsvHeader + "7,书,,1,,1980-01-15,\r\n",
     {"line 2, column 6 (出版时间): \"1980-01-15\" is a whole date; at most 7 bytes fit: write "
      "it as the catalogue does, year and month, 1980.01"}},
    {"a whole date with slashes",
     kCsvHeader + "7,书,,1,,1999/10/1,\r\n",
     {"line 2, column 6 (出版时间): \"1999/10/1\" is a whole date; at most 7 bytes fit: write it "
      "as the catalogue does, year and month, 1999.10"}},
    {"no date: month 13",
     kCsvHeader + "7,书,,1,,2020-13-01,\r\n",
     {"line 2, column 6 (出版时间): \"2020-13-01\" is 10 characters (10 bytes); at most 7 bytes "
      "fit (3 Chinese characters); shorten it"}},
    // What ends a word typed at the console, or cannot be typed in one.
    {"a blank in a title",
     kCsvHeader + "7,红 楼梦,,1,,,\r\n",
     {"line 2, column 2 (书名): \"红 楼梦\" holds a blank, which ends a word typed at the console: "
      "no query finds it; take the blank out"}},
    {"a blank at the end of a quoted publisher",
     kCsvHeader + "7,书,,1,\"北京 \",,\r\n",
     {"line 2, column 5 (出版单位): \"北京 \" holds a blank, which ends a word typed at the "
      "console: no query finds it; take the blank out"}},
    {"a tab in an author",
     kCsvHeader + "7,书,a\tb,1,,,\r\n",
     {"line 2, column 3 (作者名): \"a\\x09b\" holds a tab, which ends a word typed at the console: "
      "no query finds it; take the tab out"}},
    {"a line break in a quoted title",
     kCsvHeader + "7,\"a\r\nb\",,1,,,\r\n",
     {"line 2, column 2 (书名): \"a\\x0d\\x0ab\" holds a line break, which ends a word typed at "
      "the console: no query finds it; take the line break out"}},
    {"a line feed alone in a quoted date",
     kCsvHeader + "7,书,,1,,\"1\n2\",\r\n",
     {"line 2, column 6 (出版时间): \"1\\x0a2\" holds a line break, which ends a word typed at the "
      "console: no query finds it; take the line break out"}},
    {"an escape",
     kCsvHeader + "7,书\x1b[2J,,1,,,\r\n",
     {"line 2, column 2 (书名): \"书\\x1b[2J\" holds the control character U+001B, which no field "
      "may hold; take it out"}},
    {"a form feed in a price",
     kCsvHeader + "7,书,,1,,,1\f\r\n",
     {"line 2, column 7 (价格): \"1\\x0c\" holds the control character U+000C, which no field may "
      "hold; take it out"}},
    {"DEL",
     kCsvHeader + "7,书,,1,\x7f,,\r\n",
     {"line 2, column 5 (出版单位): \"\\x7f\" holds the control character U+007F, which no field "
      "may hold; take it out"}},
    {"a C1 control character, U+0085",
     kCsvHeader + "7,书\u0085,,1,,,\r\n",
     {"line 2, column 2 (书名): \"书\\xc2\\x85\" holds the control character U+0085, which no "
      "field may hold; take it out"}},
    {"the last C1 control character, U+009F",
     kCsvHeader + "7,书,\u009f,1,,,\r\n",
     {"line 2, column 3 (作者名): \"\\xc2\\x9f\" holds the control character U+009F, which no "
      "field may hold; take it out"}},
    {"registration number 0",
     kCsvHeader + "0" + kRow,
     {"line 2, column 1 (登录号): 0 is refused: the console's entry takes a 0 typed there as its "
      "way out; give the book another number"}},
    {"registration number -0",
     kCsvHeader + "-0" + kRow,
     {"line 2, column 1 (登录号): 0 is refused: the console's entry takes a 0 typed there as its "
      "way out; give the book another number"}},
    {"invalid UTF-8",
     kCsvHeader + "7,\xC3\x28,,1,,,\r\n",
     {"line 2, column 2 (书名): \"\\xc3(\" is not valid UTF-8; save the file again as UTF-8 text"}},
    {"a lone continuation byte",
     kCsvHeader + "7,书,,1,\x80,,\r\n",
     {"line 2, column 5 (出版单位): \"\\x80\" is not valid UTF-8; save the file again as UTF-8 "
      "text"}},
    {"a NUL in a field",
     kCsvHeader + "7,a" + std::string(1, '\0') + "b,,1,,,\r\n",
     {"line 2, column 2 (书名): \"a\\x00b\" holds a NUL character, which no field can keep; take "
      "it out"}},
    {"a NUL and control bytes are shown escaped",
     kCsvHeader + "1" + std::string(1, '\0') + "\x1b[2J\x7f" + kRow,
     {"line 2, column 1 (登录号): \"1\\x00\\x1b[2J\\x7f\" is not a whole number; type it as digits "
      "alone, such as 1013"}},
    {"bytes that are no UTF-8 are shown escaped",
     kCsvHeader + "1\xFF\xE4\xB8" + kRow,
     {"line 2, column 1 (登录号): \"1\\xff\\xe4\\xb8\" is not a whole number; type it as digits "
      "alone, such as 1013"}},
    {"a number twice in the file",
     kCsvHeader + "7" + kRow + "8" + kRow + "7" + kRow + "7" + kRow,
     {"line 4, column 1 (登录号): 7 is also on line 2; give one of the two books another number",
      "line 5, column 1 (登录号): 7 is also on line 2; give one of the two books another number"}},
    {"a number already in the catalogue",
     kCsvHeader + "8" + kRow + "500" + kRow,
     {"line 3, column 1 (登录号): 500 is already in the catalogue; give the book another number, "
      "or make the file the whole catalogue with --replace"}},
    {"a missing column",
     "登录号,书名,作者名,分类号,出版单位,出版时间\r\n7,书,,1,,\r\n",
     {"line 1: no column 价格; add it to the header row"}},
    {"a column twice",
     "登录号,书名,作者名,分类号,出版单位,出版时间,价格,书名\r\n",
     {"line 1, column 8: \"书名\" is column 书名 again (first in column 2); take one of them out "
      "or rename it"}},
    {"a column by a common name and by its own",
     "登录号,书名,作者名,分类号,出版单位,出版时间,价格,作者\r\n",
     {"line 1, column 8: \"作者\" is column 作者名 again (first in column 3); take one of them out "
      "or rename it"}},
    {"a header of one column and unknown ones",
     "登录号,a,b\r\n7,书,\r\n",
     {"line 1: no column 书名; add it to the header row",
      "line 1: no column 作者名; add it to the header row",
      "line 1: no column 分类号; add it to the header row",
      "line 1: no column 出版单位; add it to the header row",
      "line 1: no column 出版时间; add it to the header row",
      "line 1: no column 价格; add it to the header row"}},
    {"a row one field short",
     kCsvHeader + "7,书,,1,,\r\n",
     {"line 2: 6 fields, the header has 7; put in quotes each field that holds the separator"}},
    {"a row one field long",
     kCsvHeader + "7,书,,1,,,,\r\n",
     {"line 2: 8 fields, the header has 7; put in quotes each field that holds the separator"}},
    {"a quote inside a field without quotes",
     kCsvHeader + "7" + kRow + "8,a\"b,,1,,,\r\n9" + kRow,
     {"line 3: not CSV from here on (a quote inside a field without quotes, something after a "
      "closing quote, or a quote never closed); the rest was not read"}},
    {"text after a closing quote",
     kCsvHeader + "7,\"a\"b,,1,,,\r\n",
     {"line 2: not CSV from here on (a quote inside a field without quotes, something after a "
      "closing quote, or a quote never closed); the rest was not read"}},
    {"a quote never closed",
     kCsvHeader + "7" + kRow + "8,\"abc,,1,,,\r\n9" + kRow,
     {"line 3: not CSV from here on (a quote inside a field without quotes, something after a "
      "closing quote, or a quote never closed); the rest was not read"}},
    {"a field of 64 KiB is counted",
     kCsvHeader + "7," + std::string(65536, 'x') + ",,1,,,\r\n",
     {"line 2, column 2 (书名): \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is 65536 "
      "characters (65536 bytes); at most 19 bytes fit (9 Chinese characters); shorten it"}},
    {"a field longer stops the reading",
     kCsvHeader + "7" + kRow + "8,书,,1,\"" + std::string(65537, 'x') + "\",,\r\n9" + kRow,
     {"line 3: a field of more than 65536 bytes, which no column can hold; the rest was not "
      "read"}},
    {"a header that is one long field",
     std::string(65537, 'x'),
     {"line 1: a field of more than 65536 bytes, which no column can hold; the rest was not "
      "read"}},
    {"a row of a thousand fields is counted",
     kCsvHeader + "7" + std::string(999, ',') + "\r\n",
     {"line 2: 1000 fields, the header has 7; put in quotes each field that holds the separator"}},
    {"a row of more stops the reading",
     kCsvHeader + "7" + std::string(1000, ',') + "\r\n",
     {"line 2: a row of more than 1000 fields; the rest was not read"}},
    {"an empty file", "", {"line 1: no header row: the file is empty"}},
    {"lines counted through a quoted line break",
     kCsvHeader + "7,\"two\r\nlines\",,1,,,\r\nx" + kRow,
     {"line 2, column 2 (书名): \"two\\x0d\\x0alines\" holds a line break, which ends a word typed "
      "at the console: no query finds it; take the line break out",
      "line 4, column 1 (登录号): \"x\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"lines counted with LF and CR alone",
     kCsvHeader + "7" + kRow + "\n\n8,书,,1,,,\r9,书,,1,,,\nx" + kRow,
     {"line 7, column 1 (登录号): \"x\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"columns in another order",
     "价格,登录号,书名,作者名,分类号,出版单位,出版时间\r\n1.00,abc,书,,1,,\r\n",
     {"line 2, column 2 (登录号): \"abc\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"a byte order mark does not count as a line",
     "\xEF\xBB\xBF" + kCsvHeader + "x" + kRow,
     {"line 2, column 1 (登录号): \"x\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"several errors in one row, by column",
     kCsvHeader + "x,一二三四五六七八九十一,,y,,,\r\n",
     {"line 2, column 1 (登录号): \"x\" is not a whole number; type it as digits alone, such as "
      "1013",
      "line 2, column 2 (书名): \"一二三四五六七八九十一\" is 11 characters (22 bytes); at most 19 "
      "bytes fit (9 Chinese characters); shorten it",
      "line 2, column 4 (分类号): \"y\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"errors in file order, the duplicate among them",
     kCsvHeader + "9" + kRow + "x" + kRow + "9" + kRow + "y" + kRow,
     {"line 3, column 1 (登录号): \"x\" is not a whole number; type it as digits alone, such as "
      "1013",
      "line 4, column 1 (登录号): 9 is also on line 2; give one of the two books another number",
      "line 5, column 1 (登录号): \"y\" is not a whole number; type it as digits alone, such as "
      "1013"}},
};

// Builds the full error output: one line for each error, then the count, with "1 error" in the
// singular. It knows nothing of the cut after twenty errors, so a case in the table may not expect
// more than that.
std::string errors_text(const std::vector<std::string>& errors) {
  std::string text;
  for (const std::string& error : errors) text += "bookcat-import: books.csv: " + error + "\n";
  return text + "bookcat-import: books.csv: " + std::to_string(errors.size()) +
         (errors.size() == 1 ? " error" : " errors") + "; nothing imported\n";
}

}  // namespace

// The whole error output is compared, so an extra message fails as surely as a missing one. No
// expected text has "Password: " in it: a file with errors is refused before the password is
// asked, though the right one waits on the input.
TEST_F(ImportProgram, EachBadRowIsNamedAndNothingIsImported) {
  // Read once, before the loop, so that a replacement of text.txt in one case would also show in
  // the cases after it.
  unsigned long inode = file_inode(folder + "/text.txt");
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    CompanionResult result = import(c.csv);
    EXPECT_EQ(result.errors, errors_text(c.errors));
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 1);
    expect_catalogue_untouched(inode);
  }
}

TEST_F(ImportProgram, TheFirstTwentyErrorsAreShownThenACount) {
  std::string csv = kCsvHeader;
  for (int i = 0; i < 25; ++i) csv += "n" + std::to_string(i) + kRow;
  csv += "500" + kRow;  // found after every row is read, listed by its line
  CompanionResult result = import(csv);
  std::string expected;
  for (int i = 0; i < 20; ++i)
    expected += "bookcat-import: books.csv: line " + std::to_string(i + 2) +
                ", column 1 (登录号): \"n" + std::to_string(i) +
                "\" is not a whole number; type it as digits alone, such as 1013\n";
  expected +=
      "bookcat-import: books.csv: and 6 more rows, not checked\n"
      "bookcat-import: books.csv: 20 errors; nothing imported\n";
  EXPECT_EQ(result.errors, expected);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(catalogue(), existing);
}

TEST_F(ImportProgram, BoundariesBlankRowsAndAnyLineEndsAreAccepted) {
  // Columns in another order, a byte order mark, LF and CR LF, blank lines,
  // a row of empty fields, and no line break at the end; each text at the
  // most the console keeps of a typed word, one byte less than its field;
  // quoted separators and quotes; characters just past the refused ones
  // (U+00A0 after the C1 controls, "!" after the blank, U+3000, which the
  // console keeps in a word).
  std::string csv =
      "\xEF\xBB\xBF价格,出版时间,出版单位,分类号,作者名,书名,登录号\n"
      "999999.99,€€€€€€€,,2147483647,作者名a,一二三四五六七八九a,2147483647\r\n"
      "\n"
      ",,,,,,\r\n"
      ",2024011,,-2147483648,,abcdefghijklmnopqrs,-2147483648\n"
      "\r\n"
      "\"!1!\",\"a,b\",\"\"\"\",0,\u00a0,\"x\u3000y\",-1";
  // Seven lines of CSV, three books: the two blank lines and the row of empty fields are neither
  // counted nor reported as rows without a number.
  CompanionResult result = import(csv);
  // The prompt goes to standard error and is all there is on it when the import succeeds; the
  // result goes to standard output. No line break follows the prompt, since the input is no
  // terminal here.
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, added_text(3, 4));
  EXPECT_EQ(result.status, 0);
  // The date is left empty in the image and its seven euro signs are put in as single bytes 0x80
  // at offset 86. Seven is the most a date can hold. The title is 9 × 2 + 1 = 19 bytes, the author
  // 3 × 2 + 1 = 7.
  std::string highest = with_bytes(
      record_image(INT32_MAX, "一二三四五六七八九a", "作者名a", INT32_MAX, "", "", "999999.99"), 86,
      std::string(7, '\x80'));
  // The numbers are ordered as signed ones: the lowest, -1, 500, the highest, though the file
  // gives the highest first. The author of -1 is patched in at offset 24 as four bytes. A
  // comparison inside EXPECT_TRUE reports a mismatch without printing the raw record bytes.
  EXPECT_TRUE(catalogue() ==
              record_image(INT32_MIN, "abcdefghijklmnopqrs", "", INT32_MIN, "", "2024011", "") +
                  with_bytes(record_image(-1, "x\u3000y", "", 0, "\"", "a,b", "!1!"), 24,
                             "\x81\x30\x84\x32") +  // U+00A0, which GBK lacks
                  existing +
                  highest);
}

// A header as people type it: blanks around the names (full-width ones
// too), the common names of the columns, a unit in brackets, a column of
// notes, which is left out and named once, escaped, and an empty last
// column, as spreadsheets save it.
TEST_F(ImportProgram, HeaderAsPeopleWriteItIsTaken) {
  const std::string csv =
      " 登录号 ,题名,\xE3\x80\x80作者\t,分类号,出版社,出版日期,价格（元）,备注,页数\xC2\x9B,\r\n"
      "7,呐喊,鲁迅,246,人民文学出版社,1973.03,12.50,旧版 一册,120,\r\n"
      "8,彷徨,鲁迅,246,北新书局,1926.08,,,,\r\n"
      ",,,,,,,只是一条备注,,\r\n";
  CompanionResult result = import(csv);
  EXPECT_EQ(result.errors,
            "bookcat-import: books.csv: columns \"备注\" (column 8), \"页数\\xc2\\x9b\" (column 9) "
            "are not imported: the catalogue has no such columns\n"
            "Password: ");
  EXPECT_EQ(result.output, added_text(2, 3));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(catalogue() ==
              record_image(7, "呐喊", "鲁迅", 246, "人民文学出版社", "1973.03", "12.50") +
                  record_image(8, "彷徨", "鲁迅", 246, "北新书局", "1926.08", "") + existing);

  // Of many columns left out, the first ten are named.
  std::string header = "登录号,书名,作者名,分类号,出版单位,出版时间,价格";
  std::string named;
  for (int i = 1; i <= 12; ++i) {
    header += ",x" + std::to_string(i);
    if (i <= 10)
      named += (i > 1 ? ", " : "") + std::string("\"x") + std::to_string(i) + "\" (column " +
               std::to_string(i + 7) + ")";
  }
  file_write(folder + "/books.csv", header + "\r\n9,书,,1,,,,,,,,,,,,,,,\r\n");
  CompanionResult many =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "books.csv"}, folder, "");
  EXPECT_EQ(many.errors, "bookcat-import: books.csv: columns " + named +
                             " and more are not imported: the catalogue has no such columns\n");
  EXPECT_EQ(many.status, 0);
}

// A sheet saved as CSV with its title above the header: the title's line is
// passed over and the header taken, as in the sheet; a header that names a
// column on the first line stays the header, however wrong.
TEST_F(ImportProgram, TitleLineAboveTheHeaderIsPassedOver) {
  CompanionResult result = import(
      "二〇二四年新书,,,,,,,\r\n\r\n"
      "登录号,书名,作者名,分类号,出版单位,出版时间,价格,\r\n"
      "7,呐喊,鲁迅,246,人民文学出版社,1973.03,12.50,\r\n");
  EXPECT_EQ(result.errors,
            "bookcat-import: books.csv: line 3 is taken as the header; the rows above it are not "
            "read\n"
            "Password: ");
  EXPECT_EQ(result.output, added_text(1, 2));
  EXPECT_TRUE(catalogue() ==
              record_image(7, "呐喊", "鲁迅", 246, "人民文学出版社", "1973.03", "12.50") +
                  existing);
}

// LibreOffice saves a CSV in the character set its dialogue chose, and
// writes a question mark for each character that set lacks: such a header
// is refused with the way to save it again.
TEST_F(ImportProgram, HeaderOfQuestionMarksSaysHowToSaveAsUtf8) {
  unsigned long inode = file_inode(folder + "/text.txt");
  CompanionResult result = import("???,??,???,???,????,????,??\r\n7,??,,1,,,\r\n");
  EXPECT_EQ(result.errors,
            "bookcat-import: books.csv: the header row is question marks where the names should "
            "be: the program that saved the file could not write Chinese in the character set it "
            "was given; save it again as CSV in UTF-8 (in LibreOffice: File, Save As, Text CSV, "
            "Edit filter settings, Character set Unicode (UTF-8)); nothing imported\n");
  EXPECT_EQ(result.status, 1);
  expect_catalogue_untouched(inode);
}

TEST_F(ImportProgram, HeaderAloneImportsNothingAndAsksNoPassword) {
  unsigned long inode = file_inode(folder + "/text.txt");
  // The input is empty, so a program that asked would have ended with "no password given" and
  // status 1. A row of empty fields does not count as a book, and having nothing to import is a
  // success.
  CompanionResult result = import(kCsvHeader + ",,,,,,\r\n", "");
  EXPECT_EQ(result.errors, "bookcat-import: books.csv holds no books; nothing to import\n");
  EXPECT_EQ(result.status, 0);
  expect_catalogue_untouched(inode);
}

// Books go in as the console's entry would put them, one by one: in front of
// the first larger number met, even on a catalogue loaded out of order.
TEST_F(ImportProgram, CatalogueOutOfOrderGetsTheInsertRule) {
  // The number is repeated in the title, so a record whose title went to another number would show
  // in the comparison.
  auto image = [](int reg_no) {
    return record_image(reg_no, "书" + std::to_string(reg_no), "", 1, "", "", "");
  };
  // Traced from 30 10 50: 20 goes in front of 30; 40 in front of 50; 5 in front of 20; 60 is
  // larger than all and goes to the end; 35 goes in front of 40, the first larger number met. The
  // result is 5 20 30 10 35 40 50 60. Sorting the catalogue, or sorting the new rows among
  // themselves before merging, must not change what the insertion one by one gives.
  file_write(folder + "/text.txt", image(30) + image(10) + image(50));
  CompanionResult result = import(kCsvHeader +
                                  "20,书20,,1,,,\r\n40,书40,,1,,,\r\n5,书5,,1,,,\r\n"
                                  "60,书60,,1,,,\r\n35,书35,,1,,,\r\n");
  EXPECT_EQ(result.output, added_text(5, 8));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(catalogue(), image(5) + image(20) + image(30) + image(10) + image(35) + image(40) +
                             image(50) + image(60));
}

TEST_F(ImportProgram, RoundTripThroughTheExportKeepsEveryByte) {
  // In order, as the console keeps a catalogue; every text as long as the
  // console keeps of a typed word, or empty, with the characters that need
  // quotes, a four-byte GB18030 character and a lone 0x80 (the euro sign).
  std::string bytes =
      record_image(INT32_MIN, "一二三四五六七八九a", "鲁迅", -1, "人民文学出版社", "1973.12",
                   "999999.99") +
      record_image(-5, "a,b", "\"q\"", 0, "\"\"", ",", "1,\"") +
      record_image(1, "", "", 0, "", "", "") +
      with_bytes(record_image(7, "𠀀字", "作者名a", 242, std::string(49, 'p'), "2024010", ""), 86,
                 "\x80") +
      record_image(1001, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1982.03", "59.70") +
      record_image(INT32_MAX, "abcdefghijklmnopqrs", "abcdefg", INT32_MAX, "!", ",", "\"");
  // The export runs in a folder of its own, which can go as soon as its output is held in memory.
  std::string source = session_folder_make();
  file_write(source + "/text.txt", bytes);
  // With the byte order mark, so the round trip also shows that the import skips it and still
  // knows the first column's name.
  CompanionResult exported = companion_run(BOOKCAT_EXPORT_BINARY, {"--bom"}, source);
  session_folder_remove(source);
  // Fatal, because the checks below would only repeat a failed export in a less clear form. The
  // empty error output matters as well: the export has a note for each record that could not come
  // back, and here none may appear.
  ASSERT_EQ(exported.status, 0);
  ASSERT_EQ(exported.errors, "");

  // Emptied, so that book 500 is not mixed in and the result can be compared with the source byte
  // for byte. The records stand in rising order, which the insert rule then reproduces; out of
  // order they would come back rearranged.
  file_write(folder + "/text.txt", "");
  CompanionResult result = import(exported.output);
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, added_text(6, 6));
  EXPECT_EQ(catalogue(), bytes);
}

// A record the console could not have made: the export notes it, with its
// number, and writes it; the import of that CSV refuses it, naming the same
// fault, and imports nothing.
TEST_F(ImportProgram, WhatTheExportNotesTheImportRefuses) {
  struct Case {
    const char* name;
    std::string record;
    std::string note;   // after "bookcat-export: record 2 (登录号 N) cannot be imported back: "
    std::string error;  // after "bookcat-import: books.csv: line 3, "
  };
  const std::string full_title =
      with_bytes(record_image(9, "", "", 1, "", "", ""), 4, "abcdefghijklmnopqrst");
  const Case cases[] = {
      {"a title filling its width", full_title, "the whole width filled in 书名",
       "column 2 (书名): \"abcdefghijklmnopqrst\" is 20 characters (20 bytes); at most 19 bytes "
       "fit (9 Chinese characters); shorten it"},
      {"an author of four characters", record_image(9, "书", "作者名字", 1, "", "", ""),
       "the whole width filled in 作者名",
       "column 3 (作者名): \"作者名字\" is 4 characters (8 bytes); at most 7 bytes fit (3 Chinese "
       "characters); shorten it"},
      {"a blank", record_image(9, "红 楼梦", "", 1, "", "", ""),
       "blanks or control characters in 书名",
       "column 2 (书名): \"红 楼梦\" holds a blank, which ends a word typed at the console: no "
       "query finds it; take the blank out"},
      {"a line break", record_image(9, "书", "", 1, "one\r\ntwo", "", ""),
       "blanks or control characters in 出版单位",
       "column 5 (出版单位): \"one\\x0d\\x0atwo\" holds a line break, which ends a word typed at "
       "the console: no query finds it; take the line break out"},
      {"an escape", record_image(9, "书", "", 1, "", "", "\x1b[2J"),
       "blanks or control characters in 价格",
       "column 7 (价格): \"\\x1b[2J\" holds the control character U+001B, which no field may hold; "
       "take it out"},
      {"registration number 0", record_image(0, "书", "", 1, "", "", ""), "登录号 0",
       "column 1 (登录号): 0 is refused: the console's entry takes a 0 typed there as its way out; "
       "give the book another number"},
      {"a number met before", record_image(500, "书", "", 1, "", "", ""),
       "登录号 again (first in record 1)",
       "column 1 (登录号): 500 is also on line 2; give one of the two books another number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = session_folder_make();
    file_write(source + "/text.txt", existing + c.record);
    CompanionResult exported = companion_run(BOOKCAT_EXPORT_BINARY, {}, source);
    session_folder_remove(source);
    EXPECT_EQ(exported.status, 0);
    int32_t reg_no = 0;
    std::memcpy(&reg_no, c.record.data(), 4);
    EXPECT_EQ(exported.errors, "bookcat-export: record 2 (登录号 " + std::to_string(reg_no) +
                                   ") cannot be imported back: " + c.note + "\n");
    file_write(folder + "/text.txt", "");
    unsigned long inode = file_inode(folder + "/text.txt");
    CompanionResult result = import(exported.output);
    EXPECT_EQ(result.errors, "bookcat-import: books.csv: line 3, " + c.error +
                                 "\nbookcat-import: books.csv: 1 error; nothing imported\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(catalogue(), "");
    EXPECT_EQ(file_inode(folder + "/text.txt"), inode);
  }
}

// An export edited as a spreadsheet would: columns moved, rows added, LF
// line ends, then imported into another catalogue.
TEST_F(ImportProgram, EditedExportImportsIntoAnotherCatalogue) {
  std::string source = session_folder_make();
  file_write(
      source + "/text.txt",
      record_image(1001, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1982.03", "59.70") +
          record_image(1002, "三国演义", "罗贯中", 242, "人民文学出版社", "1973.12", "39.50"));
  CompanionResult exported = companion_run(BOOKCAT_EXPORT_BINARY, {}, source);
  session_folder_remove(source);
  ASSERT_EQ(exported.status, 0);
  // Each line's last field (the price) is moved to the front.
  std::string edited;
  std::size_t at = 0;
  // Walks the export line by line; each line, the last included, must end in CR LF for the step at
  // the bottom to reach the end of the text.
  while (at < exported.output.size()) {
    std::size_t end = exported.output.find("\r\n", at);
    std::string line = exported.output.substr(at, end - at);
    // The last comma is the one in front of the price only because no price here is quoted or
    // holds a comma. 1001,红楼梦,曹雪芹,242,人民文学出版社,1982.03,59.70 becomes
    // 59.70,1001,红楼梦,曹雪芹,242,人民文学出版社,1982.03. The header goes through the same step, so names and
    // values stay matched.
    std::size_t comma = line.rfind(',');
    edited += line.substr(comma + 1) + "," + line.substr(0, comma) + "\n";
    at = end + 2;
  }
  // The new row follows the moved order, price first. Its publisher holds a comma and needs the
  // quotes; without them the row would have eight fields.
  edited += "12.00,1003,呐喊,鲁迅,247,\"人民文学出版社,北京\",1979.01\n";
  // Checks the editing itself, so a slip in the loop above is not taken for a fault of the import.
  EXPECT_EQ(edited.substr(0, edited.find('\n')),
            "价格,登录号,书名,作者名,分类号,出版单位,出版时间");

  CompanionResult result = import(edited);
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, added_text(3, 4));
  EXPECT_TRUE(
      catalogue() ==
      existing + record_image(1001, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1982.03", "59.70") +
          record_image(1002, "三国演义", "罗贯中", 242, "人民文学出版社", "1973.12", "39.50") +
          record_image(1003, "呐喊", "鲁迅", 247, "人民文学出版社,北京", "1979.01", "12.00"));
}

TEST_F(ImportProgram, ThreeWrongPasswordsImportNothing) {
  unsigned long inode = file_inode(folder + "/text.txt");
  const std::string csv = kCsvHeader + "7" + kRow;
  // What is typed, and what the import then says; each imports nothing.
  struct Refusal {
    const char* typed;
    const char* errors;
  };
  const Refusal refusals[] = {
      {"a\nb\npw2\npw\n",
       "Password: Wrong password.\nPassword: Wrong password.\nPassword: Wrong password.\n"
       "bookcat-import: three wrong passwords; nothing imported\n"},
      {"nope\n",
       "Password: Wrong password.\nPassword: bookcat-import: 1 wrong password, then the "
       "input ended; nothing imported\n"},
      {"nope\nnope\n",
       "Password: Wrong password.\nPassword: Wrong password.\nPassword: bookcat-import: 2 "
       "wrong passwords, then the input ended; nothing imported\n"},
      {"", "Password: bookcat-import: no password given; nothing imported\n"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(::testing::PrintToString(std::string(refusal.typed)));
    CompanionResult refused = import(csv, refusal.typed);
    EXPECT_EQ(refused.errors, refusal.errors);
    EXPECT_EQ(refused.status, 1);
    expect_catalogue_untouched(inode);
  }

  CompanionResult third = import(csv, "a b pw\n");
  EXPECT_EQ(third.errors, "Password: Wrong password.\nPassword: Wrong password.\nPassword: ");
  EXPECT_EQ(third.output, added_text(1, 2));
  EXPECT_EQ(third.status, 0);
}

// A password whose hash cannot be computed (here the stored hash asks for
// 1 GiB, and the address space is 400 MB) is neither right nor wrong: both
// programs say it could not be checked and stop, with nothing changed.
TEST_F(ImportProgram, APasswordThatCannotBeCheckedIsNotCalledWrong) {
  BUILD_NEEDS(address_limit);
  const char* prlimit = "/usr/bin/prlimit";
  if (!std::filesystem::exists(prlimit)) GTEST_SKIP() << "no " << prlimit;
  const std::string setting =
      "login_password = $argon2id$v=19$m=1048576,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n";
  file_write(folder + "/bookcat.conf", setting);
  file_write(folder + "/books.csv", kCsvHeader + "7" + kRow);
  unsigned long inode = file_inode(folder + "/text.txt");

  CompanionResult import = companion_run(
      prlimit, {"--as=400000000", BOOKCAT_IMPORT_BINARY, "books.csv"}, folder, "pw\n");
  EXPECT_EQ(import.errors,
            "Password: bookcat-import: cannot check the password: its hash could not be computed "
            "(out of memory?); nothing imported\n");
  EXPECT_EQ(import.output, "");
  EXPECT_EQ(import.status, 1);
  expect_catalogue_untouched(inode);

  CompanionResult console =
      companion_run(prlimit, {"--as=400000000", BOOKCAT_BINARY}, folder, "pw\n");
  EXPECT_TRUE(console.output.ends_with(
      "请输入您的密码:错误！无法计算密码的散列值,无法校验密码,程序无法启动。\n"))
      << console.output;
  EXPECT_EQ(console.status, 1);
  expect_catalogue_untouched(inode);
  EXPECT_EQ(file_read(folder + "/bookcat.conf"), setting);
}

// The password is compared in the catalogue's encoding, as the console
// compares it: typed in UTF-8 or in GBK, the same password unlocks.
TEST_F(ImportProgram, PasswordIsTakenInTheLocalesEncodingAsTheConsoleTakesIt) {
  // The hash is made from the GBK bytes, so a password typed in another encoding has to be
  // converted before it is checked.
  session_set_password(folder, gbk("密码"));
  const std::string csv = kCsvHeader + "7" + kRow;
  CompanionOptions utf8;
  utf8.locale = "C.UTF-8";
  CompanionResult typed_utf8 = import(csv, "密码\n", utf8);
  EXPECT_EQ(typed_utf8.output, added_text(1, 2));
  CompanionOptions c_locale;
  c_locale.locale = "C";
  // In the C locale the typed bytes are taken as they are, so GBK matches directly, and the UTF-8
  // bytes tried next do not. Book 8 is used because 7 is already in; book 9 stays free through the
  // refusals and is added at the end.
  CompanionResult typed_gbk = import(kCsvHeader + "8" + kRow, gbk("密码") + "\n", c_locale);
  EXPECT_EQ(typed_gbk.output, added_text(1, 3));
  CompanionResult wrong_encoding = import(kCsvHeader + "9" + kRow, "密码\n", c_locale);
  EXPECT_EQ(wrong_encoding.status, 1);

  // Bytes that are no UTF-8 never match, not even the "?" that shows them.
  session_set_password(folder, "????");
  // Four bad bytes against a password of four question marks: a conversion that put "?" for each
  // of them would produce the password exactly. The same four marks, really typed, are accepted
  // below.
  CompanionResult not_utf8 = import(kCsvHeader + "9" + kRow, "\xFF\xFE\xC0\x80\n", utf8);
  EXPECT_EQ(not_utf8.status, 1);
  EXPECT_EQ(not_utf8.output, "");
  CompanionResult question_marks = import(kCsvHeader + "9" + kRow, "????\n", utf8);
  EXPECT_EQ(question_marks.output, added_text(1, 4));
}

// libxcrypt's yescrypt hash of "pw", as bookcat.conf held it before
// passwords were hashed with Argon2id.
const std::string kEarlierSetting =
    "login_password = $y$j9T$gnGJyDWUvIbQTvi/Ce0Nf.$kdVscdELn5yMMj/Xzk2fEuKTI1Kwy5kbWoW4s4P2Ir.\n";

// The import asks the same password as the console, whatever form bookcat.conf
// holds it in: a new one at the program's cost, and one an earlier build
// wrote where this build can check it.
TEST_F(ImportProgram, EachFormOfTheSettingTakesItsPasswordOnly) {
  std::string at_programs_cost;
  // The hash is made directly by the program's own function. It is fatal if that fails, since the
  // setting built from it would be invalid and the refusal below would prove nothing.
  ASSERT_TRUE(password_hash_make(kPassword.data(), kPassword.size(), &at_programs_cost));
  std::vector<std::string> settings = {"login_password = " + at_programs_cost + "\n"};
  // Added only where this build can check such a hash; elsewhere the import refuses the setting
  // before it asks, which has a test of its own.
  if (crypt_hash_checkable()) settings.push_back(kEarlierSetting);
  // Both run on through the loop, because a book added under one setting is still there under the
  // next: number 7 makes the total 2, number 8 makes it 3.
  int number = 7;
  int total = 1;
  for (const std::string& setting : settings) {
    SCOPED_TRACE(setting);
    file_write(folder + "/bookcat.conf", setting);
    // Near misses of the right password: in capitals, and with a character too many. The right one
    // in fourth place comes too late. Book 6 is therefore never added and can be offered in each
    // round.
    CompanionResult refused = import(kCsvHeader + "6" + kRow, "a\nPW\npw2\npw\n");
    EXPECT_EQ(refused.errors,
              "Password: Wrong password.\nPassword: Wrong password.\nPassword: Wrong password.\n"
              "bookcat-import: three wrong passwords; nothing imported\n");
    EXPECT_EQ(refused.status, 1);
    // A beginning of the password is refused, then the whole is taken on the second try.
    CompanionResult right = import(kCsvHeader + std::to_string(number++) + kRow, "p\npw\n");
    EXPECT_EQ(right.errors, "Password: Wrong password.\nPassword: ");
    EXPECT_EQ(right.output, added_text(1, ++total));
    EXPECT_EQ(right.status, 0);
    // A successful check leaves the setting as it was: the import does not rewrite an older hash
    // in the newer form.
    EXPECT_EQ(file_read(folder + "/bookcat.conf"), setting);
  }
}

TEST_F(ImportProgram, SettingThatHoldsNoWholeHashIsRefusedBeforeThePassword) {
  unsigned long inode = file_inode(folder + "/text.txt");
  const std::string setting = file_read(folder + "/bookcat.conf");
  // Three ways to be incomplete: the valid setting without its hash's last character (two bytes
  // are cut, the line break among them, which is then put back), a word that is no hash, and a
  // crypt setting that stops after the salt.
  for (const std::string& broken :
       {setting.substr(0, setting.size() - 2) + "\n", std::string("login_password = abc\n"),
        std::string("login_password = $y$j9T$gnGJyDWUvIbQTvi/Ce0Nf.\n")}) {
    SCOPED_TRACE(broken);
    file_write(folder + "/bookcat.conf", broken);
    CompanionResult result = import(kCsvHeader + "7" + kRow, "pw\n");
    // No "Password: " in front: the setting is judged before the question, so nobody types a
    // password that could not be checked. The broken file is left as it is, which the last check
    // of the loop confirms.
    EXPECT_EQ(result.errors,
              "bookcat-import: cannot use bookcat.conf: its content is not valid; nothing "
              "imported\n");
    EXPECT_EQ(result.status, 1);
    expect_catalogue_untouched(inode);
    EXPECT_EQ(file_read(folder + "/bookcat.conf"), broken);
  }
}

TEST_F(ImportProgram, EarlierBuildsSettingWithoutLibxcryptSaysHowToSetANewPassword) {
  // The opposite condition to the one that adds this setting to the test above, so each build runs
  // one of the two checks.
  if (crypt_hash_checkable()) GTEST_SKIP() << "this build checks crypt(3) hashes";
  unsigned long inode = file_inode(folder + "/text.txt");
  file_write(folder + "/bookcat.conf", kEarlierSetting);
  // The password is the right one for that hash; the refusal comes from the hash's form alone, and
  // before the question.
  CompanionResult result = import(kCsvHeader + "7" + kRow, "pw\n");
  EXPECT_EQ(result.errors,
            "bookcat-import: the password in bookcat.conf was saved in the crypt form of an "
            "earlier bookcat on Linux, which this build cannot check: remove bookcat.conf and "
            "start bookcat here to set a new one (it may be the old one); nothing imported\n");
  EXPECT_EQ(result.status, 1);
  expect_catalogue_untouched(inode);
  EXPECT_EQ(file_read(folder + "/bookcat.conf"), kEarlierSetting);
}

TEST_F(ImportProgram, WithoutAPasswordSetTheImportRefuses) {
  // remove() returns false when there was nothing to remove, so this also confirms that the
  // fixture had set a password.
  ASSERT_TRUE(std::filesystem::remove(folder + "/bookcat.conf"));
  CompanionResult result = import(kCsvHeader + "7" + kRow, "");
  EXPECT_EQ(result.errors,
            "bookcat-import: this catalogue has no password yet (no bookcat.conf): start bookcat "
            "here once to choose one; nothing imported\n");
  EXPECT_EQ(result.status, 1);
  // The import does not choose a password itself: no bookcat.conf may appear, not even an empty
  // one.
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"books.csv", "text.txt"}));
  EXPECT_EQ(catalogue(), existing);
}

TEST_F(ImportProgram, MissingCsvFileIsReported) {
  // Started directly, not through import(), which would write a books.csv first.
  CompanionResult result = companion_run(BOOKCAT_IMPORT_BINARY, {"nowhere.csv"}, folder, "");
  EXPECT_EQ(
      result.errors,
      "bookcat-import: cannot open nowhere.csv: No such file or directory; nothing imported\n");
  EXPECT_EQ(result.status, 1);
  // A name is shown with its control bytes escaped, here and before every
  // error in the file.
  CompanionResult control = companion_run(BOOKCAT_IMPORT_BINARY, {"a\x1b[2J\x7f.csv"}, folder, "");
  EXPECT_EQ(control.errors,
            "bookcat-import: cannot open a\\x1b[2J\\x7f.csv: No such file or directory; nothing "
            "imported\n");
}

TEST_F(ImportProgram, ErrorsOfAFileWithControlBytesInItsNameShowTheNameEscaped) {
  BUILD_NEEDS(control_names);
  file_write(folder + "/\x1b]0;title\x07.csv", kCsvHeader + "x" + kRow);
  CompanionResult errors =
      companion_run(BOOKCAT_IMPORT_BINARY, {"\x1b]0;title\x07.csv"}, folder, "");
  EXPECT_EQ(errors.errors,
            "bookcat-import: \\x1b]0;title\\x07.csv: line 2, column 1 (登录号): \"x\" is not a "
            "whole number; type it as digits alone, such as 1013\nbookcat-import: "
            "\\x1b]0;title\\x07.csv: 1 error; nothing imported\n");
}

// Status 2 with the reason and the usage, and nothing touched.
TEST_F(ImportProgram, CommandLineNotUnderstoodShowsWhyAndTheUsage) {
  unsigned long inode = file_inode(folder + "/text.txt");
  file_write(folder + "/books.csv", kCsvHeader + "7" + kRow);
  struct Case {
    std::vector<std::string> arguments;
    std::string why;
  };
  const Case cases[] = {
      {{}, "no CSV file named"},
      {{"books.csv", "more.csv"}, "one CSV file at a time, not more.csv as well"},
      {{""}, "the CSV file's name is empty"},
      {{"-x", "books.csv"}, "unknown option -x"},
      {{"--replace=yes", "books.csv"}, "unknown option --replace=yes"},
      {{"--help=me"}, "unknown option --help=me"},
      {{"--all", "books.csv"}, "--all goes with --dry-run, whose listing it makes whole"},
      {{"--sheet", "书目", "books.csv"},
       "--sheet is for workbooks (.xlsx, .ods, .xls); a CSV file has no sheets"},
      {{"--sheet", "a", "--sheet", "b", "books.xlsx"}, "--sheet given twice"},
      {{"--sheet=", "books.xlsx"}, "--sheet names no sheet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CompanionResult result =
        companion_run(BOOKCAT_IMPORT_BINARY, c.arguments, folder, kPassword + "\n");
    EXPECT_EQ(result.errors, "bookcat-import: " + c.why + "\n" + kImportUsage);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 2);
    expect_catalogue_untouched(inode);
  }
  // After "--" a name may begin with a dash.
  file_write(folder + "/-books.csv", kCsvHeader + "7" + kRow);
  CompanionResult dashed =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--", "-books.csv"}, folder, kPassword + "\n");
  EXPECT_EQ(dashed.output, added_text(1, 2));
}

TEST_F(ImportProgram, FailedSaveLeavesTheOldCatalogueWhole) {
  BUILD_NEEDS(limits);
  std::string csv = kCsvHeader;
  for (int i = 1; i <= 100; ++i) csv += std::to_string(i) + kRow;
  CompanionOptions limited;
  limited.file_size_limit = 5000;
  unsigned long inode = file_inode(folder + "/text.txt");
  // Told before the password is asked, and by a dry run alike.
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"--dry-run"}}) {
    std::vector<std::string> arguments = options;
    arguments.push_back("books.csv");
    file_write(folder + "/books.csv", csv);
    CompanionResult result =
        companion_run(BOOKCAT_IMPORT_BINARY, arguments, folder, kPassword + "\n", limited);
    EXPECT_EQ(result.errors,
              "bookcat-import: cannot save text.txt: writing failed (File too large); it is as "
              "it was, nothing imported\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 1);
    expect_catalogue_untouched(inode);
  }
}

TEST_F(ImportProgram, RefusedWhileTheConsoleRunsInTheFolder) {
  unsigned long inode = file_inode(folder + "/text.txt");
  SessionChild console = session_start(folder);
  ASSERT_GT(console.pid, 0);
  // The console is known to be at work in the folder only once its prompt is seen. An import
  // started earlier could get the lock first, and the test would fail or pass by chance.
  ASSERT_TRUE(session_wait_for(&console, gbk("请输入您的密码")));
  CompanionResult result = import(kCsvHeader + "7" + kRow);
  // The lock is tried before the password is asked, hence no "Password: " in the output.
  EXPECT_EQ(result.errors,
            "bookcat-import: another program is working in this folder (bookcat, or another "
            "import); quit it first; nothing imported\n");
  EXPECT_EQ(result.status, 1);
  child_finish(&console);
  expect_catalogue_untouched(inode);
}

// A dry run changes nothing: while the console holds the folder it reads
// the catalogue as it is and says that it may change; without a password
// set it says the real import needs one. Both list the books all the same.
TEST_F(ImportProgram, DryRunWorksWhileTheConsoleRunsAndWithoutAPassword) {
  unsigned long inode = file_inode(folder + "/text.txt");
  file_write(folder + "/books.csv", kCsvHeader + "7" + kRow);
  SessionChild console = session_start(folder);
  ASSERT_GT(console.pid, 0);
  ASSERT_TRUE(session_wait_for(&console, gbk("请输入您的密码")));
  CompanionResult locked =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "books.csv"}, folder, "");
  EXPECT_EQ(locked.errors,
            "bookcat-import: another program is working in this folder (bookcat, or another "
            "import): the dry run reads the catalogue as it is now, and it may change before the "
            "real import\n");
  EXPECT_EQ(locked.output,
            "would add 7 \"书\"\n"
            "1 book would be added; the catalogue would then hold 2; nothing changed (a dry "
            "run).\n");
  EXPECT_EQ(locked.status, 0);
  child_finish(&console);
  expect_catalogue_untouched(inode);

  ASSERT_TRUE(std::filesystem::remove(folder + "/bookcat.conf"));
  CompanionResult unset =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "books.csv"}, folder, "");
  EXPECT_EQ(unset.errors,
            "bookcat-import: this catalogue has no password yet (no bookcat.conf): the real "
            "import needs one, so start bookcat here once to choose it\n");
  EXPECT_EQ(unset.output, locked.output);
  EXPECT_EQ(unset.status, 0);
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"books.csv", "text.txt"}));
  EXPECT_EQ(catalogue(), existing);
}

// A screenful by default, then how many more; every one with --all. Each
// change names its fields, old and new, a text's escaped.
TEST_F(ImportProgram, DryRunListsAScreenfulThenEveryChangeWithAll) {
  std::string csv = kCsvHeader;
  std::string listing;
  for (int n = 1; n <= 25; ++n) {
    csv += std::to_string(n) + kRow;
    listing += "would add " + std::to_string(n) + " \"书\"\n";
  }
  file_write(folder + "/books.csv", csv);
  const std::string summary =
      "25 books would be added; the catalogue would then hold 26; nothing changed (a dry run).\n";
  CompanionResult screenful =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "books.csv"}, folder, "");
  std::size_t twentieth = 0;
  for (int line = 0; line < 20; ++line) twentieth = listing.find('\n', twentieth) + 1;
  EXPECT_EQ(screenful.output,
            listing.substr(0, twentieth) + "and 5 more changes; --all lists every one\n" + summary);
  CompanionResult all =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "--all", "books.csv"}, folder, "");
  EXPECT_EQ(all.output, listing + summary);
  EXPECT_EQ(all.status, 0);

  file_write(
      folder + "/text.txt",
      with_bytes(record_image(500, "旧书", "作者", -1, "社", "1999.10", "1.00"), 6 + 4 + 1, "J"));
  file_write(folder + "/books.csv", kCsvHeader + "500,旧书,作者,7,\"社\x1b\",1999.1,1.00\r\n");
  CompanionResult changed =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "--replace", "books.csv"}, folder, "");
  EXPECT_EQ(changed.output, "");
  file_write(folder + "/books.csv", kCsvHeader + "500,旧书,作者,7,社,1999.1,1.00\r\n");
  changed =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "--replace", "books.csv"}, folder, "");
  EXPECT_EQ(changed.output,
            "would change 500 \"旧书\": 书名 \"旧书\", without the bytes after its end; 分类号 -1 "
            "→ 7; 出版时间 \"1999.10\" → \"1999.1\"\n"
            "0 books would be added, 1 changed, 0 removed; the catalogue would then hold 1; "
            "nothing changed (a dry run).\n");
  EXPECT_EQ(changed.status, 0);
}

TEST_F(ImportProgram, ConsoleRefusesWhileAnImportWaitsForItsPassword) {
  file_write(folder + "/books.csv", kCsvHeader + "7" + kRow);
  CompanionChild waiting = companion_start(BOOKCAT_IMPORT_BINARY, {"books.csv"}, folder);
  ASSERT_GT(waiting.pid, 0);
  // Once the prompt shows, the import has its lock and is held up by the missing input, so the
  // console below surely meets it.
  ASSERT_TRUE(companion_wait_for(&waiting, "Password: "));

  // The input would unlock the console and leave it again; the output must be the one message and
  // nothing else, so the console stopped before it asked for anything.
  SessionResult console = session_run(folder, kPassword + "\n0\n");
  EXPECT_EQ(console.output, gbk(kLockedText));
  EXPECT_EQ(console.status, 1);

  // The refused console must not have disturbed the import, which goes on to its normal end.
  CompanionResult result = companion_finish(&waiting, kPassword + "\n");
  EXPECT_EQ(result.output, added_text(1, 2));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(catalogue(), record_image(7, "书", "", 1, "", "", "") + existing);
}

// A flag, U+1F3F4 and six tag characters, and the private-use U+E816, which
// older input methods type for 𠂇, are stored as the console stores them
// and exported as the characters they are.
TEST_F(ImportProgram, TagAndOldPrivateUseCharactersAreStoredAndExportedBack) {
  const std::string flag = "🏴󠁧󠁢󠁳󠁣󠁴󠁿";
  const std::string tag_a = "\xF3\xA0\x81\x81";             // U+E0041
  const std::string title = "\xEE\xA0\x96" + tag_a + "书";  // U+E816 first
  CompanionResult result = import(kCsvHeader + "9," + title + ",a,1," + flag + "社,1,1\r\n");
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, added_text(1, 2));
  EXPECT_EQ(result.status, 0);
  // The title and publisher are left empty in the image and filled in as raw bytes, so the
  // expected record does not rest on a conversion to GBK in the test's own helpers.
  std::string image = record_image(9, "", "a", 1, "", "1", "1");
  // Two bytes for U+E816, four for the tag character and two for 书 make the 8 replaced at the
  // title's offset.
  image.replace(4, 8, "\xFE\x51\xD3\x36\x9C\x33\xCA\xE9");
  // The flag is seven characters of four bytes each, and 社 takes two: 28 + 2 = 30 bytes from
  // offset 36, inside the publisher's 50.
  image.replace(36, 30,
                "\x94\x39\xC8\x32\xD3\x36\xA0\x31\xD3\x36\x9F\x36\xD3\x36\xA1\x33"
                "\xD3\x36\x9F\x37\xD3\x36\xA1\x34\xD3\x36\xA2\x35\xC9\xE7");
  EXPECT_EQ(catalogue(), image + existing);

  CompanionResult exported = companion_run(BOOKCAT_EXPORT_BINARY, {}, folder);
  // The title does not come back as it was typed: U+E816 went in and 𠂇 comes out, as both stand
  // for the same two bytes in the catalogue.
  EXPECT_EQ(exported.output,
            kCsvHeader + "9,𠂇" + tag_a + "书,a,1," + flag + "社,1,1\r\n" + "500,旧书,,1,,,\r\n");
  EXPECT_EQ(exported.errors, "");
  EXPECT_EQ(exported.status, 0);
}

// In a folder with bookcat.conf and no text.txt yet, an import that fails
// for any reason leaves the folder as it found it; one that succeeds makes
// text.txt.
TEST_F(ImportProgram, FailedImportWhereThereIsNoTextTxtCreatesNothing) {
  BUILD_NEEDS(limits);
  ASSERT_TRUE(std::filesystem::remove(folder + "/text.txt"));
  const std::vector<std::string> before{"bookcat.conf", "books.csv"};
  CompanionOptions limited;
  limited.file_size_limit = 50;
  // A new text.txt of some megabytes is written while the file is still
  // read: the write that fails comes before the password.
  CompanionOptions limited_later;
  limited_later.file_size_limit = 1 << 20;
  std::string many = kCsvHeader;
  for (int i = 1; i <= 30000; ++i) many += std::to_string(i) + kRow;
  // Rows out of order are kept, not written, and the save told alike.
  std::string reversed = kCsvHeader;
  for (int i = 200; i >= 1; --i) reversed += std::to_string(i) + kRow;
  CompanionOptions limited_kept;
  limited_kept.file_size_limit = 5000;
  struct Case {
    const char* name;
    std::string csv;
    std::string input;
    CompanionOptions options;
  };
  const Case cases[] = {
      {"a bad row", kCsvHeader + "x" + kRow, kPassword + "\n", {}},
      {"three wrong passwords", kCsvHeader + "7" + kRow, "a\nb\nc\n", {}},
      {"no password", kCsvHeader + "7" + kRow, "", {}},
      {"the save fails", kCsvHeader + "7" + kRow, kPassword + "\n", limited},
      {"the save fails while the file is read", many, kPassword + "\n", limited_later},
      {"the save fails, the rows out of order", reversed, kPassword + "\n", limited_kept},
      {"no books", kCsvHeader, kPassword + "\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompanionResult result = import(c.csv, c.input, c.options);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(folder_names(folder), before);
    if (c.options.file_size_limit > 0) {
      EXPECT_EQ(result.errors,
                "bookcat-import: cannot save text.txt: writing failed (File too large); it is as "
                "it was, nothing imported\n");
    }
  }
  CompanionResult added = import(kCsvHeader + "7" + kRow);
  EXPECT_EQ(added.output, added_text(1, 1));
  EXPECT_EQ(catalogue(), record_image(7, "书", "", 1, "", "", ""));
}

// Where no new file can be made beside text.txt (a folder the user may not
// write), or text.txt is one the user may not write, the import reads and
// checks the whole file, then says why it cannot save before it asks the
// password, and a dry run says the same with the same status; into an empty
// catalogue, whose new text.txt it would begin while reading, as into one
// with books.
TEST_F(ImportProgram, AFolderOrTextTxtThatCannotBeWrittenIsReportedBeforeThePassword) {
  BUILD_NEEDS(other_users);
  BUILD_NEEDS(file_modes);
#if !defined(_WIN32)
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "no text.txt" : "a catalogue with a book");
    if (empty)
      std::filesystem::remove(folder + "/text.txt");
    else
      file_write(folder + "/text.txt", existing);
    file_write(folder + "/books.csv", kCsvHeader + "7" + kRow + "8" + kRow);
    for (const char* name : {"", "/bookcat.conf", "/books.csv", "/text.txt"})
      if (!empty || std::string(name) != "/text.txt") session_give(folder + name);
    CompanionOptions unprivileged;
    unprivileged.unprivileged = true;
    std::vector<std::string> names{"bookcat.conf", "books.csv"};
    if (!empty) names.push_back("text.txt");
    for (bool dry_run : {false, true}) {
      SCOPED_TRACE(dry_run ? "dry run" : "import");
      std::vector<std::string> arguments{"books.csv"};
      if (dry_run) arguments.insert(arguments.begin(), "--dry-run");
      ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
      CompanionResult result =
          companion_run(BOOKCAT_IMPORT_BINARY, arguments, folder, kPassword + "\n", unprivileged);
      ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
      EXPECT_EQ(result.errors,
                "bookcat-import: cannot save text.txt: cannot create the new file (Permission "
                "denied); it is as it was, nothing imported\n");
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(folder_names(folder), names);
      if (empty) continue;
      ASSERT_EQ(chmod((folder + "/text.txt").c_str(), 0444), 0);
      CompanionResult read_only =
          companion_run(BOOKCAT_IMPORT_BINARY, arguments, folder, kPassword + "\n", unprivileged);
      ASSERT_EQ(chmod((folder + "/text.txt").c_str(), 0644), 0);
      EXPECT_EQ(read_only.errors,
                "bookcat-import: cannot save text.txt: you may not write it (Permission denied); "
                "it is as it was, nothing imported\n");
      EXPECT_EQ(read_only.output, "");
      EXPECT_EQ(read_only.status, 1);
      EXPECT_EQ(file_read(folder + "/text.txt"), existing);
      EXPECT_EQ(folder_names(folder), names);
    }
  }
#endif
}

// The folder cannot be flushed once the new text.txt has taken the old
// one's place (it may not be read, so not opened to be flushed): the import
// says the file is replaced, not that it is as it was, whether its books
// were written as read (no text.txt before) or kept and linked.
TEST_F(ImportProgram, AFolderThatCannotBeFlushedAfterTheSaveIsSaidSo) {
  BUILD_NEEDS(other_users);
  BUILD_NEEDS(file_modes);
#if !defined(_WIN32)
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "no text.txt" : "a catalogue with a book");
    if (empty)
      std::filesystem::remove(folder + "/text.txt");
    else
      file_write(folder + "/text.txt", existing);
    file_write(folder + "/books.csv", kCsvHeader + "7" + kRow);
    for (const char* name : {"", "/bookcat.conf", "/books.csv", "/text.txt"})
      if (!empty || std::string(name) != "/text.txt") session_give(folder + name);
    CompanionOptions unprivileged;
    unprivileged.unprivileged = true;
    CompanionChild child =
        companion_start(BOOKCAT_IMPORT_BINARY, {"books.csv"}, folder, unprivileged);
    ASSERT_TRUE(companion_wait_for(&child, "Password: "));
    // Entries can change, the folder is not readable.
    ASSERT_EQ(chmod(folder.c_str(), 0300), 0);
    CompanionResult result = companion_finish(&child, kPassword + "\n");
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(result.errors,
              "Password: bookcat-import: text.txt is replaced, but cannot flush the folder to the "
              "disk (Permission denied): a power cut may still bring back the old one\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 1);
    const std::string added = record_image(7, "书", "", 1, "", "", "");
    EXPECT_EQ(catalogue(), empty ? added : added + existing);
    EXPECT_EQ(folder_names(folder),
              (std::vector<std::string>{"bookcat.conf", "books.csv", "text.txt"}));
  }
#endif
}

// A working folder removed before the program starts in it: the console and
// the import say that it is gone, not that a file in it is missing.
TEST_F(ImportProgram, AWorkingFolderThatIsGoneIsSaidToBe) {
  BUILD_NEEDS(posix_shell);
  // The shell enters a new folder and removes it from inside, which leaves it with a working
  // folder that no longer has a name. exec then turns the shell into the program, so the status
  // and output collected are the program's own.
  auto in_removed_folder = [&](const std::string& program, const std::string& arguments) {
    return companion_run(
        "/bin/sh", {"-c", "mkdir gone && cd gone && rmdir ../gone && exec " + program + arguments},
        folder, kPassword + "\n");
  };
  CompanionResult console = in_removed_folder(BOOKCAT_BINARY, "");
  // Expected in UTF-8 here, while the console started through session_run shows GBK.
  EXPECT_EQ(console.output,
            "错误！本文件夹已被删除，无法读写其中的图书记录。请进入一个存在的文件夹再启动。\n");
  EXPECT_EQ(console.status, 1);
  CompanionResult import = in_removed_folder(BOOKCAT_IMPORT_BINARY, " books.csv");
  EXPECT_EQ(import.errors,
            "bookcat-import: the folder worked in is gone (it was removed); nothing imported\n");
  EXPECT_EQ(import.status, 1);
  // books.csv never existed in this test, yet the import did not complain of it: the lost folder
  // is noticed first.
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"bookcat.conf", "text.txt"}));
}

TEST_F(ImportProgram, CsvOnStandardInputWithoutATerminalIsRefused) {
  // "-" means that the CSV is read from standard input. The password then cannot come from there,
  // as its text would be part of the CSV.
  CompanionResult result =
      companion_run(BOOKCAT_IMPORT_BINARY, {"-"}, folder, kCsvHeader + "7" + kRow);
  EXPECT_EQ(result.errors,
            "bookcat-import: the CSV comes on standard input and there is no terminal to ask the "
            "password on; give the file's name instead; nothing imported\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(catalogue(), existing);
}

namespace {

// The import on a pseudo-terminal of its own, which is its /dev/tty, with
// the CSV on standard input.
struct ImportOnTerminal : ImportProgram {
  ChildProcess child;
  // Refers into child, so it must stay declared after it; members are initialised in the order of
  // their declaration.
  std::string& shown = child.output_seen;

  // The child goes first, as it works in the folder that the base class then removes. A failed
  // check can leave it still waiting for a password.
  void TearDown() override {
    child_end(&child);
    ImportProgram::TearDown();
  }

  void start(const std::string& csv) {
    file_write(folder + "/books.csv", csv);
    CompanionOptions run;
    run.deadline_seconds = 30;
    ChildOptions options = run_child_options(BOOKCAT_IMPORT_BINARY, folder, run);
    options.name = "bookcat-import";
    options.arguments = {"-"};
    options.terminal = ChildTerminal::usual;
    options.slots[0] = ChildSlot::file;
    options.files[0] = "books.csv";
    options.slots[1] = options.slots[2] = ChildSlot::terminal;
    ASSERT_TRUE(child_start(options, &child));
  }

  // Turns the position found into yes or no; false means that the text did not appear.
  bool wait_for(const std::string& text) {
    return child_wait_for(&child, text) != std::string::npos;
  }

  bool echo_is_on() {
#if defined(_WIN32)
    return false;  // no terminal: the tests skip (BUILD_NEEDS(terminal))
#else
    // Zeroed first, so a failing tcgetattr is reported by the check and the function then answers
    // "off", not whatever was in memory.
    termios settings{};
    EXPECT_EQ(tcgetattr(child.terminal, &settings), 0);
    return (settings.c_lflag & ECHO) != 0;
#endif
  }

  // Sends the bytes as they are; the caller adds the line break that ends a password.
  void type(const std::string& bytes) {
    child_send(&child, bytes);
  }

  // Waits for the child to end, collecting what it shows; its exit status,
  // or -1 when it did not end in time.
  int wait_exit() {
    return child_wait_exit(&child) ? child.status : -1;
  }
};

}  // namespace

TEST_F(ImportOnTerminal, PasswordComesFromTheTerminalWhenTheCsvIsOnStandardInput) {
  BUILD_NEEDS(terminal);
  start(kCsvHeader + "7" + kRow);
  ASSERT_TRUE(wait_for("Password: "));
  // Checked as soon as the prompt is seen: echo has to be off before the prompt is shown, or a
  // quick typist's first letters would appear.
  EXPECT_FALSE(echo_is_on());
  type("wrong\n");
  // The terminal turns each line feed the program writes into CR LF. Echo has to be off again for
  // the second try.
  ASSERT_TRUE(wait_for("Wrong password.\r\nPassword: "));
  EXPECT_FALSE(echo_is_on());
  type(kPassword + "\n");
  EXPECT_EQ(wait_exit(), 0);
  // The setting belongs to the terminal and outlives the program, so the import has to restore it
  // before it ends.
  EXPECT_TRUE(echo_is_on());
  std::string added = added_text(1, 2);
  // added_text ends in a line feed alone; the CR goes in just before it, to match what the
  // terminal shows.
  added.insert(added.size() - 1, "\r");
  // The full text shows that neither password was echoed. The line break after each prompt is
  // written by the program, as the typed one is not shown either.
  EXPECT_EQ(shown, "Password: \r\nWrong password.\r\nPassword: \r\n" + added);
  EXPECT_EQ(catalogue(), record_image(7, "书", "", 1, "", "", "") + existing);
}

// A catalogue holds at most 1048575 books: the import reads no further than
// that, in a dry run as in the real one, and says where it stopped;
// adding, the books already there count.
TEST_F(ImportProgram, ReadsNoMoreBooksThanTheCatalogueCanHold) {
  std::string csv = kCsvHeader;
  csv.reserve(16 << 20);
  for (int i = 1; i <= 1048575; ++i) csv.append(std::to_string(i)).append(",a,,1,,,\n");
  file_write(folder + "/books.csv", csv);
  CompanionResult fits =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "--replace", "books.csv"}, folder);
  EXPECT_EQ(fits.errors, "");
  std::string listed;
  for (int i = 1; i <= 20; ++i) listed += "would add " + std::to_string(i) + " \"a\"\n";
  EXPECT_EQ(fits.output, listed +
                             "and 1048555 more changes; --all lists every one\n"
                             "1048574 books would be added, 1 changed, 0 removed; the catalogue "
                             "would then hold 1048575; nothing changed (a dry run).\n");
  EXPECT_EQ(fits.status, 0);
  // The one book of the catalogue leaves room for one book fewer.
  CompanionResult adding = companion_run(BOOKCAT_IMPORT_BINARY, {"books.csv"}, folder, kPassword);
  EXPECT_EQ(adding.errors,
            "bookcat-import: books.csv: line 1048576: more books than the catalogue can take (it "
            "holds 1, at most 1048575); the rest was not read, nothing imported\n");
  EXPECT_EQ(adding.status, 1);
  csv.append("1048576,a,,1,,,\n").append("bad row\n");
  file_write(folder + "/books.csv", csv);
  for (const char* option : {"--dry-run", "--replace"}) {
    SCOPED_TRACE(option);
    CompanionResult refused =
        companion_run(BOOKCAT_IMPORT_BINARY, {option, "--replace", "books.csv"}, folder, kPassword);
    EXPECT_EQ(refused.errors,
              "bookcat-import: books.csv: line 1048577: more books than a catalogue can hold (at "
              "most 1048575); the rest was not read, nothing imported\n");
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.status, 1);
  }
  EXPECT_EQ(catalogue(), existing);
  EXPECT_EQ(folder_names(folder),
            (std::vector<std::string>{"bookcat.conf", "books.csv", "text.txt"}));
}

// Memory that runs out while the file is read (an address-space limit, and
// a million books kept in memory to be added, or counted by a dry run) ends
// the import at once with its message, nothing changed.
TEST_F(ImportProgram, MemoryThatRunsOutEndsTheImportWithItsMessage) {
  BUILD_NEEDS(address_limit);
  const char* prlimit = "/usr/bin/prlimit";
  if (!std::filesystem::exists(prlimit)) GTEST_SKIP() << "no " << prlimit;
  std::string csv = kCsvHeader;
  for (int i = 1; i <= 1000000; ++i) csv.append(std::to_string(i)).append(",a,b,1,c,d,e\n");
  file_write(folder + "/books.csv", csv);
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--dry-run"}, {}}) {
    SCOPED_TRACE(options.empty() ? "import" : "dry run");
    std::vector<std::string> arguments{"--as=60000000", BOOKCAT_IMPORT_BINARY};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("books.csv");
    CompanionResult result = companion_run(prlimit, arguments, folder, kPassword + "\n");
    EXPECT_EQ(result.errors, "bookcat-import: out of memory; nothing imported\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(catalogue(), existing);
    EXPECT_EQ(folder_names(folder),
              (std::vector<std::string>{"bookcat.conf", "books.csv", "text.txt"}));
  }
}

// A workbook's cells are text of their own: --encoding and --separator with
// one are refused as a command line not understood, before anything is read.
TEST_F(ImportProgram, EncodingOrSeparatorWithAWorkbookIsRefused) {
  struct Case {
    std::vector<std::string> arguments;
    std::string why;
  } cases[] = {
      {{"--encoding", "GBK", "books.xlsx"},
       "--encoding is for CSV files; a workbook's text is read as it is"},
      {{"--separator", ";", "books.ODS"}, "--separator is for CSV files; a workbook has none"},
      {{"--dry-run", "--encoding", "UTF-8", "--replace", "books.ods"},
       "--encoding is for CSV files; a workbook's text is read as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CompanionResult result = companion_run(BOOKCAT_IMPORT_BINARY, c.arguments, folder, kPassword);
    EXPECT_EQ(result.errors, "bookcat-import: " + c.why + "\n" + kImportUsage);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 2);
  }
  EXPECT_EQ(catalogue(), existing);
}

// A workbook where CSV is read: on standard input, which a workbook cannot
// come on (a zip archive is read from its end), or under a CSV's name; said
// as what it is, not as a header in no encoding.
TEST_F(ImportProgram, AWorkbookReadAsCsvIsSaidToBeOne) {
  const std::string zip = std::string("PK\x03\x04\x14\x00\x00\x00", 8) + std::string(200, 'x');
  const std::string compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(500, '\0');
  const std::string on_stdin =
      "bookcat-import: standard input holds a workbook, which cannot come on standard input: "
      "give the workbook's file name instead; nothing imported\n";
  for (const std::string* bytes : {&zip, &compound}) {
    for (const char* option : {"--dry-run", "--replace"}) {
      CompanionResult piped = companion_run(BOOKCAT_IMPORT_BINARY, {option, "-"}, folder, *bytes);
      EXPECT_EQ(piped.errors, on_stdin);
      EXPECT_EQ(piped.status, 1);
    }
  }
  file_write(folder + "/books.csv", zip);
  CompanionResult named = companion_run(BOOKCAT_IMPORT_BINARY, {"books.csv"}, folder, kPassword);
  EXPECT_EQ(named.errors,
            "bookcat-import: books.csv is a workbook, not CSV: give it the name its kind ends in "
            "(.xlsx or .ods); nothing imported\n");
  EXPECT_EQ(named.status, 1);
  file_write(folder + "/books.csv", compound);
  CompanionResult old = companion_run(BOOKCAT_IMPORT_BINARY, {"books.csv"}, folder, kPassword);
  EXPECT_EQ(old.errors,
            "bookcat-import: books.csv is an Excel 97-2003 workbook, not CSV: give it a name "
            "ending in .xls; nothing imported\n");
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(catalogue(), existing);
}

// Bytes at the end of text.txt that make no whole record are passed over
// by the load, as the console does, and are not in the text.txt the import
// saves: it says so, and a dry run says that they would not be kept.
TEST_F(ImportProgram, ATrailingFragmentOfTextTxtDroppedIsSaid) {
  file_write(folder + "/text.txt", existing + "junk");
  file_write(folder + "/books.csv", kCsvHeader + "7" + kRow);
  CompanionResult dry = companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "books.csv"}, folder);
  EXPECT_EQ(dry.errors,
            "bookcat-import: text.txt ends in 4 bytes that are no whole record, after record 1; "
            "the import would not keep them\n");
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(catalogue(), existing + "junk");
  CompanionResult result = import(kCsvHeader + "7" + kRow);
  EXPECT_EQ(result.errors,
            "Password: bookcat-import: text.txt ended in 4 bytes that are no whole record, after "
            "record 1; they are not saved\n");
  EXPECT_EQ(result.output, added_text(1, 2));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(catalogue(), record_image(7, "书", "", 1, "", "", "") + existing);
  // One byte, and no word once none is left.
  file_write(folder + "/text.txt", existing + "j");
  CompanionResult replaced =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--replace", "books.csv"}, folder, kPassword + "\n");
  EXPECT_EQ(replaced.errors,
            "Password: bookcat-import: text.txt ended in 1 byte that is no whole record, after "
            "record 1; it is not saved\n");
  EXPECT_EQ(replaced.status, 0);
  CompanionResult again = import(kCsvHeader + "8" + kRow);
  EXPECT_EQ(again.errors, "Password: ");
}

// Blank lines before the header, more of them than the first bytes the
// format is told from: the header after them still tells it (GBK and
// semicolons here, a byte order mark and tabs there), and lines are
// numbered as the file has them.
TEST_F(ImportProgram, AHeaderAfterManyBlankLinesStillTellsTheFormat) {
  const std::string blanks = std::string(40000, '\n') + std::string(20000, '\r') + [] {
    std::string pairs;
    for (int i = 0; i < 10000; ++i) pairs += "\r\n";
    return pairs;
  }();  // 70000 lines in 90000 bytes
  auto with = [](std::string text, char separator) {
    for (char& c : text)
      if (c == ',') c = separator;
    return text;
  };
  struct Case {
    const char* name;
    std::string csv;
  } cases[] = {
      {"GBK, semicolons", blanks + gbk(with(kCsvHeader + "7,书,,1,,,\r\n500,书,,1,,,\r\n", ';'))},
      {"a byte order mark, tabs",
       "\xEF\xBB\xBF" + blanks + with(kCsvHeader + "7,书,,1,,,\r\n500,书,,1,,,\r\n", '\t')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_write(folder + "/books.csv", c.csv);
    CompanionResult result =
        companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "books.csv"}, folder);
    EXPECT_EQ(result.errors,
              "bookcat-import: books.csv: line 70003, column 1 (登录号): 500 is already in the "
              "catalogue; give the book another number, or make the file the whole catalogue "
              "with --replace\n"
              "bookcat-import: books.csv: 1 error; nothing imported\n");
    EXPECT_EQ(result.status, 1);
    CompanionResult replaced =
        companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "--replace", "books.csv"}, folder);
    EXPECT_EQ(replaced.errors, "");
    EXPECT_EQ(replaced.status, 0);
  }
}
