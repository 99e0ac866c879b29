// Spreadsheet files on the real binaries: the .xlsx that bookcat-export
// writes, as openpyxl (a library written elsewhere) reads it cell by cell;
// workbooks that openpyxl and odfpy write, and parts written by hand, read
// by bookcat-import with the CSV checks and messages; the round trip through
// .xlsx; and hostile files that must stop at the limits in the manual.
// Texts the import refuses (blanks, line breaks) are shown to be read
// exactly by sheet_read itself, the rows it hands to the import's checks.
// tests/sheet_files.py makes and reads the files with those libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
#include <zip.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include "companion_run.h"
#include "import_folder.h"
#include "platform/files.h"
#include "session.h"
#include "sheet/sheet_reader.h"
#include "sheet/xlsx_writer.h"
#include "tests/harness/build_needs.h"

namespace {

const std::string kScript = std::string(BOOKCAT_SOURCE_DIR) + "/tests/sheet_files.py";

std::string added_text(int added, int total) {
  return std::to_string(added) + (added == 1 ? " book" : " books") +
         " added; the catalogue now holds " + std::to_string(total) + ".\n";
}

// Runs sheet_files.py in the folder; its standard output.
std::string sheet_files(const std::string& folder, const std::vector<std::string>& arguments,
                        const std::string& input = "") {
  std::vector<std::string> all{kScript};
  all.insert(all.end(), arguments.begin(), arguments.end());
  CompanionResult result = companion_run(BOOKCAT_PYTHON, all, folder, input);
  EXPECT_EQ(result.status, 0) << result.errors;
  return result.output;
}

struct SheetExport : TestFolder {
  CompanionResult run(const std::vector<std::string>& arguments,
                      const CompanionOptions& options = {}) {
    return companion_run(BOOKCAT_EXPORT_BINARY, arguments, folder, "", options);
  }
};

// The import of a workbook put in the folder.
struct SheetImport : ImportFolder {
  CompanionResult import(const std::string& name) { return import_with({name}); }
};

// Values a spreadsheet would change when it guesses a cell's type.
const std::string kTricky =
    record_image(1001, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1999.10", "59.70") +
    record_image(-7, "=1+1", "1984", 0, "1,000", "3/4", "0012") +
    record_image(INT32_MIN, "𠀀 字 ", "_x0041_", INT32_MAX, " lead", "1e5", "TRUE") +
    record_image(3, "", "", -1, "", "", "");
// What the export says of kTricky: its third record comes back refused.
const std::string kTrickyNote =
    "bookcat-export: record 3 (登录号 -2147483648) cannot be imported back: blanks or control "
    "characters in 书名, 出版单位\n";

// A row as sheet_read hands it over: its line, then its cells as shown,
// up to the header's width at least; a cell's issue shown as "!" and its
// words in place of the text.
using SheetRowSeen = std::vector<std::string>;

SheetGo sheet_row_collect(const SheetRow& row, void* data) {
  auto* rows = static_cast<std::vector<SheetRowSeen>*>(data);
  if (row.number == 0) return SheetGo::on;  // the sheet's end
  SheetRowSeen seen{std::to_string(row.number)};
  for (std::size_t i = 0; i < row.count; ++i)
    seen.push_back(row.cells[i].issue == SheetIssue::none ? std::string(row.cells[i].shown)
                                                          : "!" + sheet_issue_text(row.cells[i]));
  if (!rows->empty() && seen.size() < rows->front().size()) seen.resize(rows->front().size());
  rows->push_back(std::move(seen));
  return SheetGo::on;
}

// Every row of the file's first visible sheet, the header first, read to
// the end, cells of any length handed.
std::vector<SheetRowSeen> sheet_rows_of(const std::string& path) {
  std::vector<SheetRowSeen> rows;
  int fd = -1;
  EXPECT_EQ(file_open_read(path.c_str(), &fd), 1) << path;
  if (fd < 0) return rows;
  SheetOutcome outcome;
  const SheetOptions options{nullptr, kSheetCellBytesLimit};
  EXPECT_EQ(
      sheet_read(fd, sheet_kind_of_name(path.c_str()), options, sheet_row_collect, &rows, &outcome),
      1)
      << outcome.row << ": " << outcome.text;
  EXPECT_EQ(file_close(fd), 1);
  return rows;
}

const SheetRowSeen kHeaderSeen{"1",      "登录号",   "书名",     "作者名",
                               "分类号", "出版单位", "出版时间", "价格"};

// The import's lines for a file it refuses, each after "bookcat-import: NAME: ".
std::string refused_text(const std::string& name, const std::vector<std::string>& errors) {
  std::string text;
  for (const std::string& error : errors) text += "bookcat-import: " + name + ": " + error + "\n";
  return text + "bookcat-import: " + name + ": " + std::to_string(errors.size()) +
         (errors.size() == 1 ? " error" : " errors") + "; nothing imported\n";
}

const std::string kBlank =
    "holds a blank, which ends a word typed at the console: no query finds it; take the blank out";
const std::string kTab =
    "holds a tab, which ends a word typed at the console: no query finds it; take the tab out";
const std::string kLineBreak =
    "holds a line break, which ends a word typed at the console: no query finds it; take the line "
    "break out";

// The tricky catalogue exported to books.xlsx: written, with its note.
void export_tricky(SheetExport* test) {
  file_write(test->folder + "/text.txt", kTricky);
  CompanionResult result = test->run({"-o", "books.xlsx"});
  EXPECT_EQ(result.errors, kTrickyNote);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(folder_names(test->folder), (std::vector<std::string>{"books.xlsx", "text.txt"}));
}

}  // namespace

// A record that cannot come back is noted, and written all the same,
// blanks and all.
TEST_F(SheetExport, WorkbookIsWrittenWithANoteOfWhatCannotComeBack) {
  export_tricky(this);
  EXPECT_EQ(file_read(folder + "/books.xlsx").substr(0, 4), "PK\x03\x04");
}

TEST_F(SheetExport, OpenpyxlFindsEveryCellAsTextTxtHoldsIt) {
  BUILD_NEEDS(python);
  export_tricky(this);
  // Each column as wide as its widest cell, and two: a wide character
  // counts two, the bold header one more. "_x0041_" is written with its
  // underscore escaped, _x005F_, as Excel and LibreOffice read it back;
  // openpyxl shows the escape.
  EXPECT_EQ(sheet_files(folder, {"dump", "books.xlsx"}),
            "sheets 1 freeze A2\n"
            "width A 13.7109375\n"
            "width B 8.7109375\n"
            "width C 9.7109375\n"
            "width D 12.7109375\n"
            "width E 16.7109375\n"
            "width F 11.7109375\n"
            "width G 7.7109375\n"
            "A1 s '@' bold '登录号'\n"
            "B1 s '@' bold '书名'\n"
            "C1 s '@' bold '作者名'\n"
            "D1 s '@' bold '分类号'\n"
            "E1 s '@' bold '出版单位'\n"
            "F1 s '@' bold '出版时间'\n"
            "G1 s '@' bold '价格'\n"
            "A2 n '0' plain 1001\n"
            "B2 s '@' plain '红楼梦'\n"
            "C2 s '@' plain '曹雪芹'\n"
            "D2 n '0' plain 242\n"
            "E2 s '@' plain '人民文学出版社'\n"
            "F2 s '@' plain '1999.10'\n"
            "G2 s '@' plain '59.70'\n"
            "A3 n '0' plain -7\n"
            "B3 s '@' plain '=1+1'\n"
            "C3 s '@' plain '1984'\n"
            "D3 n '0' plain 0\n"
            "E3 s '@' plain '1,000'\n"
            "F3 s '@' plain '3/4'\n"
            "G3 s '@' plain '0012'\n"
            "A4 n '0' plain -2147483648\n"
            "B4 s '@' plain '𠀀 字 '\n"
            "C4 s '@' plain '_x005F_x0041_'\n"
            "D4 n '0' plain 2147483647\n"
            "E4 s '@' plain ' lead'\n"
            "F4 s '@' plain '1e5'\n"
            "G4 s '@' plain 'TRUE'\n"
            "A5 n '0' plain 3\n"
            "D5 n '0' plain -1\n");
}

// The writer knows no column of its own: any columns, given once, then
// rows of cells; a number wider than the catalogue's widens its column, an
// empty text is no cell, and a row of the wrong width is refused.
TEST_F(SheetExport, TheWriterTakesAnyColumnsAndRowsOfCells) {
  BUILD_NEEDS(python);
  const XlsxColumn columns[] = {{"name", XlsxCellKind::text},
                                {"count", XlsxCellKind::whole_number},
                                {"备注", XlsxCellKind::text}};
  const std::string path = folder + "/any.xlsx";
  XlsxWriter writer;
  ASSERT_TRUE(xlsx_writer_open(&writer, path.c_str(), folder.c_str(), columns));
  const XlsxCell first[] = {{"a", 0}, {"", 12345678901}, {"", 0}};
  const XlsxCell second[] = {{"", 0}, {"", -5}, {"x_x0041_y", 0}};
  ASSERT_TRUE(xlsx_writer_add(&writer, first));
  ASSERT_TRUE(xlsx_writer_add(&writer, second));
  ASSERT_TRUE(xlsx_writer_close(&writer)) << xlsx_writer_error(writer);
  EXPECT_EQ(sheet_files(folder, {"dump", "any.xlsx"}),
            "sheets 1 freeze A2\n"
            "width A 7.7109375\n"
            "width B 13.7109375\n"
            "width C 11.7109375\n"
            "A1 s '@' bold 'name'\n"
            "B1 s '@' bold 'count'\n"
            "C1 s '@' bold '备注'\n"
            "A2 s '@' plain 'a'\n"
            "B2 n '0' plain 12345678901\n"
            "B3 n '0' plain -5\n"
            "C3 s '@' plain 'x_x005F_x0041_y'\n");

  XlsxWriter short_row;
  ASSERT_TRUE(
      xlsx_writer_open(&short_row, (folder + "/short.xlsx").c_str(), folder.c_str(), columns));
  EXPECT_FALSE(xlsx_writer_add(&short_row, std::span<const XlsxCell>(first, 2)));
  EXPECT_FALSE(xlsx_writer_full(short_row));
  xlsx_writer_abandon(&short_row);
}

TEST_F(SheetExport, FormatFollowsTheNameUnlessForced) {
  file_write(folder + "/text.txt", kTricky);
  struct Case {
    std::vector<std::string> arguments;
    const char* file;  // where the output goes, or nullptr for standard output
    bool workbook;     // a zip archive, else CSV
  };
  const Case cases[] = {
      {{"-o", "a.xlsx"}, "a.xlsx", true},
      {{"-o", "b.XLSX"}, "b.XLSX", true},
      {{"-o", "c.csv", "--format", "xlsx"}, "c.csv", true},
      {{"--format", "csv", "-o", "d.xlsx"}, "d.xlsx", false},
      {{"-o", "e.xlsx.csv"}, "e.xlsx.csv", false},
      {{"--format", "csv"}, nullptr, false},
  };
  for (const Case& c : cases) {
    CompanionResult result = run(c.arguments);
    EXPECT_EQ(result.status, 0) << c.arguments[1];
    EXPECT_EQ(result.errors, kTrickyNote) << c.arguments[1];
    std::string bytes = c.file ? file_read(folder + "/" + c.file) : result.output;
    EXPECT_EQ(bytes.substr(0, 4), c.workbook ? "PK\x03\x04" : "\xE7\x99\xBB\xE5") << c.arguments[1];
  }
  struct Refused {
    std::vector<std::string> arguments;
    int status;
    std::string errors;
  };
  const std::string usage =
      "usage: bookcat-export [-o FILE] [--bom] [--format csv|xlsx|html] [--title TEXT]\n";
  // The system's device that keeps nothing written to it.
#if defined(_WIN32)
  const std::string discard = "NUL";
#else
  const std::string discard = "/dev/null";
#endif
  const Refused refused[] = {
      {{"--format", "xlsx"},
       2,
       "bookcat-export: an .xlsx workbook needs -o FILE; standard output is CSV\n" + usage},
      {{"-o", "-", "--format", "xlsx"},
       2,
       "bookcat-export: an .xlsx workbook needs -o FILE; standard output is CSV\n" + usage},
      {{"--format", "ods", "-o", "f.ods"},
       2,
       "bookcat-export: unknown format ods (csv, xlsx or html)\n" + usage},
      {{"--format"}, 2, "bookcat-export: --format needs a format\n" + usage},
      {{"--bom", "-o", "g.xlsx"},
       2,
       "bookcat-export: --bom is for CSV; a workbook has none\n" + usage},
      {{"-o", discard, "--format", "xlsx"},
       1,
       "bookcat-export: cannot write " + discard +
           ": an .xlsx workbook goes to a plain file only\n"},
  };
  for (const Refused& r : refused) {
    CompanionResult result = run(r.arguments);
    EXPECT_EQ(result.status, r.status) << r.arguments[0];
    EXPECT_EQ(result.errors, r.errors);
    EXPECT_EQ(result.output, "");
  }
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"a.xlsx", "b.XLSX", "c.csv", "d.xlsx",
                                                            "e.xlsx.csv", "text.txt"}));
}

TEST_F(SheetExport, WorkbookThatCannotBeWrittenLeavesTheOldFileAndNoTemporary) {
  BUILD_NEEDS(limits);
  file_write(folder + "/text.txt", kTricky);
  file_write(folder + "/books.xlsx", "the old file");
  CompanionOptions options;
  options.file_size_limit = 4096;
  CompanionResult result = run({"-o", "books.xlsx"}, options);
  EXPECT_EQ(result.errors,
            kTrickyNote + "bookcat-export: cannot write books.xlsx: File too large\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(file_read(folder + "/books.xlsx"), "the old file");
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"books.xlsx", "text.txt"}));
}

// Under a size limit far above the small test's, the writes that fail are
// those of libxlsxwriter's own temporary files (the rows waiting, then the
// sheet's part), which the library does not look at: they are seen all the
// same, and 20,000 books under a limit of 100 KiB give the error, the old
// file as it was and nothing else. (Before, a workbook cut mid-tag and
// status 0.) So does a limit one byte short of the sheet's part, whose
// rows fit where they wait: only its last write fails.
TEST_F(SheetExport, FailedWritesOfTheLibrarysTemporaryFilesAreSeen) {
  BUILD_NEEDS(limits);
  std::string books;
  for (int number = 1; number <= 20000; ++number)
    books += record_image(number, "书名" + std::to_string(number), "作者", 7, "人民文学出版社",
                          "1999.10", "59.70");
  file_write(folder + "/text.txt", books);
  file_write(folder + "/books.xlsx", "the old file");
  CompanionOptions options;
  options.file_size_limit = 102400;
  CompanionResult result = run({"-o", "books.xlsx"}, options);
  EXPECT_EQ(result.errors, "bookcat-export: cannot write books.xlsx: File too large\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(file_read(folder + "/books.xlsx"), "the old file");
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"books.xlsx", "text.txt"}));
  // Without the limit, the same books make the workbook.
  CompanionResult written = run({"-o", "books.xlsx"});
  EXPECT_EQ(written.errors, "");
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(file_read(folder + "/books.xlsx").substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"books.xlsx", "text.txt"}));
  int error = 0;
  zip_t* workbook = zip_open((folder + "/books.xlsx").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(workbook, nullptr) << error;
  zip_stat_t sheet;
  ASSERT_EQ(zip_stat(workbook, "xl/worksheets/sheet1.xml", 0, &sheet), 0);
  zip_discard(workbook);
  const std::string made = file_read(folder + "/books.xlsx");
  options.file_size_limit = static_cast<long>(sheet.size) - 1;
  result = run({"-o", "books.xlsx"}, options);
  EXPECT_EQ(result.errors, "bookcat-export: cannot write books.xlsx: File too large\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(file_read(folder + "/books.xlsx"), made);
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"books.xlsx", "text.txt"}));
}

// libxlsxwriter's temporary files (the rows waiting, each part of the
// workbook) never have a name in the folder, so that a killed export, at
// whatever moment, leaves none: the folder, watched while the export runs,
// sees only the export's own temporary file and the workbook made. (Before,
// each came as a tmp.XXXXXXXXXX, removed a moment later.)
TEST_F(SheetExport, TheLibrarysTemporaryFilesHaveNoName) {
#if defined(__linux__)
  file_write(folder + "/text.txt", kTricky);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
  CompanionResult result = run({"-o", "books.xlsx"});
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> made;
  alignas(inotify_event) char events[65536];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
    for (char* at = events; at < events + n;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) made.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  close(watch);
  ASSERT_FALSE(made.empty());
  for (const std::string& name : made) EXPECT_NE(name.substr(0, 4), "tmp.") << name;
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"books.xlsx", "text.txt"}));
#else
  GTEST_SKIP() << "Windows has no unnamed files: the temporary files are bkcXXXX.tmp while open";
#endif
}

// A sheet has 1,048,576 rows: a catalogue of one book more than fit under
// the header is refused at once, and nothing is left. (The catalogue is a
// sparse file of records of zeros.)
TEST_F(SheetExport, CatalogueLargerThanASheetIsRefused) {
  file_write(folder + "/text.txt", "");
  std::error_code error;
  std::filesystem::resize_file(folder + "/text.txt", 1048576L * 108, error);
  ASSERT_FALSE(error) << error.message();
  CompanionResult result = run({"-o", "books.xlsx"});
  EXPECT_EQ(result.errors,
            "bookcat-export: cannot write books.xlsx: a sheet holds at most 1048575 books, and "
            "text.txt holds 1048576; export it as CSV\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"text.txt"}));
}

TEST_F(SheetImport, RoundTripThroughXlsxKeepsEveryByte) {
  std::string source = session_folder_make();
  // A catalogue the console could have made, in order as it keeps one:
  // texts a spreadsheet would take for numbers, formulas or escapes, XML's
  // own characters, and each field one byte short of its width (the euro
  // sign, the one byte 0x80, where the price starts).
  const std::string bytes =
      record_image(INT32_MIN, "𠀀字", "_x0041_", INT32_MAX, "lead", "1e5", "TRUE") +
      record_image(-7, "=1+1", "1984", 0, "1,000", "3/4", "0012") +
      record_image(-5, "a,b", "\"q\"", 0, "<a&b>", "x'y", "1") +
      record_image(3, "", "", -1, "", "", "") +
      record_image(7, "abcdefghijklmnopqrs", "作者名x", 242, std::string(49, 'p'), "2024010",
                   "x12345678")
          .replace(94, 1, "\x80") +
      record_image(1001, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1999.10", "59.70");
  file_write(source + "/text.txt", bytes);
  CompanionResult exported =
      companion_run(BOOKCAT_EXPORT_BINARY, {"-o", folder + "/books.xlsx"}, source);
  session_folder_remove(source);
  ASSERT_EQ(exported.status, 0);
  ASSERT_EQ(exported.errors, "");

  file_write(folder + "/text.txt", "");
  CompanionResult result = import("books.xlsx");
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, added_text(6, 6));
  EXPECT_EQ(catalogue(), bytes);
}

// What the console cannot find still goes out to the workbook as it is,
// noted; read back, each cell is exactly its text (blanks, a tab, CR LF, LF
// and CR alone, whole widths), and the import refuses each field by its
// line, column and reason.
TEST_F(SheetImport, TextsTheConsoleCannotFindAreReadExactlyAndRefused) {
  std::string source = session_folder_make();
  const std::string bytes =
      record_image(INT32_MIN, "𠀀 字 ", "_x0041_", INT32_MAX, " lead", "1e5", "TRUE") +
      record_image(-5, "a,b", "\t\"q\"", 0, "one\r\ntwo\tthree", "x\ny", "1\r") +
      record_image(7, "abcdefghijklmnopqrst", "作者名字", 242, std::string(50, 'p'), "20240101", "")
          .replace(94, 1, "\x80");
  file_write(source + "/text.txt", bytes);
  CompanionResult exported =
      companion_run(BOOKCAT_EXPORT_BINARY, {"-o", folder + "/books.xlsx"}, source);
  session_folder_remove(source);
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(
      exported.errors,
      "bookcat-export: record 1 (登录号 -2147483648) cannot be imported back: blanks or "
      "control characters in 书名, 出版单位\n"
      "bookcat-export: record 2 (登录号 -5) cannot be imported back: blanks or control "
      "characters in 作者名, 出版单位, 出版时间, 价格\n"
      "bookcat-export: record 3 (登录号 7) cannot be imported back: the whole width filled in "
      "书名, 作者名, 出版单位, 出版时间\n");

  EXPECT_EQ(sheet_rows_of(folder + "/books.xlsx"),
            (std::vector<SheetRowSeen>{
                kHeaderSeen,
                {"2", "-2147483648", "𠀀 字 ", "_x0041_", "2147483647", " lead", "1e5", "TRUE"},
                {"3", "-5", "a,b", "\t\"q\"", "0", "one\r\ntwo\tthree", "x\ny", "1\r"},
                {"4", "7", "abcdefghijklmnopqrst", "作者名字", "242", std::string(50, 'p'),
                 "20240101", "€"}}));

  file_write(folder + "/text.txt", existing);
  CompanionResult result = import("books.xlsx");
  EXPECT_EQ(
      result.errors,
      refused_text("books.xlsx",
                   {"sheet Sheet1, B2 (书名): \"𠀀 字 \" " + kBlank,
                    "sheet Sheet1, E2 (出版单位): \" lead\" " + kBlank,
                    "sheet Sheet1, C3 (作者名): \"\\x09\"q\"\" " + kTab,
                    "sheet Sheet1, E3 (出版单位): \"one\\x0d\\x0atwo\\x09three\" " + kLineBreak,
                    "sheet Sheet1, F3 (出版时间): \"x\\x0ay\" " + kLineBreak,
                    "sheet Sheet1, G3 (价格): \"1\\x0d\" " + kLineBreak,
                    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one message
                    "sheet Sheet1, B4 (书名): \"abcdefghijklmnopqrst\" is 20 characters (20 "
                    "bytes); at most 19 "
                    "bytes fit (9 Chinese characters); shorten it",
                    "sheet Sheet1, C4 (作者名): \"作者名字\" is 4 characters (8 bytes); at most 7 "
                    "bytes fit (3 "
                    "Chinese characters); shorten it",
                    "sheet Sheet1, E4 (出版单位): \"" + std::string(40, 'p') +
                        "...\" is 50 characters (50 bytes); at most 49 bytes fit (24 Chinese "
                        "characters); shorten it",
                    "sheet Sheet1, F4 (出版时间): \"20240101\" is 8 characters (8 bytes); at most "
                    "7 bytes fit (3 "
                    "Chinese characters); shorten it"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(catalogue(), existing);
}

// openpyxl's workbook: shared strings, an inline string and a rich one in
// runs with a phonetic reading, numbers in text columns in the general
// format and in "0.00" (2.675 shows as 2.68), 1002.0 as a registration
// number, empty rows, and a row with cells in A, B and D only. The rich
// string's last run keeps a trailing blank, which the import refuses; made
// findable, without it, the books go in.
TEST_F(SheetImport, WorkbookWrittenByOpenpyxl) {
  BUILD_NEEDS(python);
  sheet_files(folder, {"openpyxl", "books.xlsx"});
  EXPECT_EQ(sheet_rows_of(folder + "/books.xlsx"),
            (std::vector<SheetRowSeen>{
                kHeaderSeen,
                {"2", "1001", "红楼梦", "曹雪芹", "242", "人民文学出版社", "1982.03", "59.70"},
                {"5", "1002", "三国志", "罗贯中", "242", "人民文学出版社", "1999.1", "59.7"},
                {"6", "1003", "三国演义 ", "", "7", "", "1984", "2.68"},
                {"9", "1004", "=1+1", "", "-5", "", "", ""}}));
  CompanionResult refused = import("books.xlsx");
  EXPECT_EQ(refused.errors,
            refused_text("books.xlsx", {"sheet Sheet, B6 (书名): \"三国演义 \" " + kBlank}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(catalogue(), existing);

  sheet_files(folder, {"openpyxl", "books.xlsx", "findable"});
  CompanionResult result = import("books.xlsx");
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, added_text(4, 5));
  EXPECT_TRUE(
      catalogue() ==
      existing + record_image(1001, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1982.03", "59.70") +
          record_image(1002, "三国志", "罗贯中", 242, "人民文学出版社", "1999.1", "59.7") +
          record_image(1003, "三国演义", "", 7, "", "1984", "2.68") +
          record_image(1004, "=1+1", "", -5, "", "", ""));
}

// odfpy's spreadsheet: text:s spaces and a span, a note that is no part of
// the cell, two paragraphs, numbers shown with decimals (246.00 in a
// whole-number column is 246), a billion empty cells after a row, empty
// rows, a covered cell, a billion empty rows at the end. The spaces and the
// line break between the paragraphs are refused by the import; made
// findable, without them, the books go in.
TEST_F(SheetImport, SpreadsheetWrittenByOdfpy) {
  BUILD_NEEDS(python);
  sheet_files(folder, {"odf", "books.ods"});
  EXPECT_EQ(sheet_rows_of(folder + "/books.ods"),
            (std::vector<SheetRowSeen>{
                kHeaderSeen,
                {"2", "2001", "呐   喊", "鲁迅", "246.00", "人民文学\n出版社", "1999.10", "12.50"},
                {"6", "2002", "同", "", "1", "", "", ""}}));
  CompanionResult refused = import("books.ods");
  EXPECT_EQ(refused.errors,
            refused_text("books.ods",
                         {"sheet books, B2 (书名): \"呐   喊\" " + kBlank,
                          "sheet books, E2 (出版单位): \"人民文学\\x0a出版社\" " + kLineBreak}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(catalogue(), existing);

  sheet_files(folder, {"odf", "books.ods", "findable"});
  CompanionResult result = import("books.ods");
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, added_text(2, 3));
  EXPECT_TRUE(catalogue() ==
              existing +
                  record_image(2001, "呐喊", "鲁迅", 246, "人民文学出版社", "1999.10", "12.50") +
                  record_image(2002, "同", "", 1, "", "", ""));
}

namespace {

struct SheetCase {
  const char* name;
  std::string sheet;   // the rows after the header (HEADER in the sheet is the header row)
  std::string shared;  // the shared strings' <si> items, or "" for none
  std::string styles;
  std::vector<std::string> errors;  // after "bookcat-import: books.xlsx: "
};

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The cells' formats; a conditional format's own number formats (<dxfs>)
// reuse an id, and are not the cells'.
const std::string kStyles =
    "<numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"yyyy.mm\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"#,##0.0#\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"0.00%\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"[$&#xA5;-804]#,##0.00\"/></numFmts>"
    "<cellXfs count=\"9\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
    "<xf numFmtId=\"14\"/><xf numFmtId=\"2\"/><xf numFmtId=\"3\"/><xf numFmtId=\"49\"/>"
    "<xf numFmtId=\"166\"/><xf numFmtId=\"167\"/></cellXfs>"
    "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"165\" formatCode=\"0.0\"/></dxf></dxfs>";

const SheetCase kSheetCases[] = {
    {"whole-number columns take a number's value, 12.5 is none",
     "HEADER<row r=\"2\"><c r=\"A2\"><v>1.2e1</v></c><c r=\"D2\"><v>12.5</v></c></row>",
     "",
     "",
     {"sheet books, D2 (分类号): \"12.5\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"a date in a number column, and one in a text column this import cannot show",
     "HEADER<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\" s=\"3\"><v>1</v></c>"
     "<c r=\"D3\" s=\"1\"><v>36434</v></c></row>",
     "",
     kStyles,
     {"sheet books, B3 (书名): a date cell, whose text this file does not save: type the text "
      "again with an apostrophe before it ('1999-10-01), which keeps it text",
      "sheet books, D3 (分类号): a date cell, which is no number: type the 分类号 as digits in a "
      "cell of the General format"}},
    {"a formula's saved result is the cell, one without it an error",
     "HEADER<row r=\"2\"><c r=\"A2\"><f>1+1</f><v>2</v></c><c r=\"B2\" "
     "t=\"str\"><f>A1</f><v>登录号</v></c>"
     "<c r=\"C2\"><f>1/0</f></c><c r=\"D2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>",
     "",
     "",
     {"sheet books, C2 (作者名): a formula without its result saved; open the file in a "
      "spreadsheet "
      "and save it, or store the value",
      "sheet books, D2 (分类号): \"#DIV/0!\" is not a whole number; type it as digits alone, such "
      "as 1013"}},
    {"a shared string the file does not have",
     "HEADER<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"s\"><v>1</v></c></row>",
     "<si><t>only one</t></si>",
     "",
     {"sheet books, B2 (书名): refers to a shared string the file does not have",
      "sheet books, D2 (分类号): \"\" is not a whole number; type it as digits alone, such as "
      "1013"}},
    {"cells beyond the header's, and a row out of order",
     "HEADER<row r=\"5\"><c r=\"A5\"><v>1</v></c><c r=\"D5\"><v>1</v></c><c r=\"J5\" "
     "t=\"b\"><v>1</v></c></row>"
     "<row r=\"4\"><c r=\"A4\"><v>2</v></c></row>",
     "",
     "",
     {"sheet books, row 4: rows out of order; the rest was not read",
      "sheet books, row 5: a cell in J5, beyond the header's last, G1: name its column in the "
      "header, or empty it"}},
    {"a cell beyond column 1000",
     "HEADER<row r=\"2\"><c r=\"ALM2\"><v>1</v></c></row>",
     "",
     "",
     {"sheet books, row 2: a row with cells beyond column 1000; the rest was not read"}},
    {"a cell below the last row",
     "HEADER<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>",
     "",
     "",
     {"sheet books, row 1048577: a cell below row 1048576, the last a sheet has; the rest was not "
      "read"}},
    {"a cell longer than a field may be",
     "HEADER<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>" + std::string(65537, 'x') +
         "</t></is></c></row>",
     "",
     "",
     {"sheet books, row 2: a cell of more than 65536 bytes, which no column can hold; the rest was "
      "not read"}},
    {"a number of 301 digits: out of range in a number column, too long in a text one",
     "HEADER<row r=\"2\"><c r=\"A2\"><v>1e300</v></c><c r=\"B2\"><v>1e300</v></c>"
     "<c r=\"D2\"><v>1</v></c></row>",
     "",
     "",
     {"sheet books, A2 (登录号): 1000000000000000052504760255204420248704... is out of range "
      "(-2147483648 to 2147483647); give a number within it",
      "sheet books, B2 (书名): \"1000000000000000000000000000000000000000...\" is 301 characters "
      "(301 bytes); "
      "at most 19 bytes fit (9 Chinese characters); shorten it"}},
    {"a number cell that holds no number is one error",
     "HEADER<row r=\"2\"><c r=\"A2\"><v>abc</v></c><c r=\"D2\"><v>1</v></c></row>",
     "",
     "",
     {"sheet books, A2 (登录号): a number cell that holds no number"}},
    {"a date cell, as a number in a date format",
     "HEADER<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"d\"><v>1999-10-01</v></c>"
     "<c r=\"D2\"><v>1</v></c></row>",
     "",
     "",
     {"sheet books, B2 (书名): a date cell, whose text this file does not save: type the text "
      "again with an apostrophe before it ('1999-10-01), which keeps it text"}},
    {"a true/false cell of neither",
     "HEADER<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>yes</v></c>"
     "<c r=\"D2\"><v>1</v></c></row>",
     "",
     "",
     {"sheet books, B2 (书名): a true/false cell that holds neither"}},
    {"a cell named twice",
     "HEADER<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"A2\"><v>2</v></c></row>",
     "",
     "",
     {"sheet books, row 2: cell A2 twice; the file is damaged"}},
    {"cells out of their column order",
     "HEADER<row r=\"2\"><c r=\"D2\"><v>1</v></c><c r=\"A2\"><v>2</v></c></row>",
     "",
     "",
     {"sheet books, row 2: cell A2 after D2, out of order; the file is damaged"}},
    {"a cell of another row",
     "HEADER<row r=\"2\"><c r=\"A3\"><v>1</v></c></row>",
     "",
     "",
     {"sheet books, row 2: cell A3 in row 2; the file is damaged"}},
    {"a row numbered below 1",
     "HEADER<row r=\"-5\"><c><v>1</v></c></row>",
     "",
     "",
     {"sheet books, row 2: a row numbered \"-5\", which no sheet has; the file is damaged"}},
    {"a row numbered 0",
     "HEADER<row r=\"0\"><c><v>1</v></c></row>",
     "",
     "",
     {"sheet books, row 2: a row numbered \"0\", which no sheet has; the file is damaged"}},
};

}  // namespace

// A number cell in a text column is its text as shown: the general format
// (and "@") to 15 significant digits as spreadsheets show it (0.1+0.2 is
// 0.3, -0 is 0), fixed formats, percentages and currencies rounded half
// away from zero on the decimal digits, in the cells' formats and not those
// of conditional formatting; a true/false cell TRUE or FALSE. A number in a
// whole-number column is its value; a formula's saved result is the cell.
TEST_F(SheetImport, NumbersInTextColumnsAreTakenAsShown) {
  BUILD_NEEDS(python);
  struct Case {
    int style;
    const char* value;
    const char* shown;
    const char* type = "n";
  };
  const Case cases[] = {
      {0, "1999.1", "1999.1"},
      {0, "0.30000000000000004", "0.3"},
      {0, "1E3", "1000"},
      {0, "-0.5", "-0.5"},
      {2, "1234.5", "1,234.5"},
      {2, "1234.567", "1,234.57"},
      {2, "0.995", "1.0"},
      {4, "2.675", "2.68"},
      {4, "-0.001", "0.00"},
      {5, "1234567.5", "1,234,568"},
      {6, "59.7", "59.7"},
      {4, "5", "5.00"},
      {0, "-0", "0"},
      {0, "123456789012345678", "123456789012346000"},
      {0, "0.0012345678901234567", "0.00123456789012346"},
      {7, "0.125", "12.50%"},
      {8, "59.7", "¥59.70"},
      {8, "-3", "-¥3.00"},
      {0, "true", "TRUE", "b"},
      {0, "1", "TRUE", "b"},
      {0, "false", "FALSE", "b"},
  };
  std::string rows = "HEADER";
  std::string expected;
  int row = 2;
  for (const Case& c : cases) {
    std::string r = std::to_string(row);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" s=\"4\"><v>" + std::to_string(row) +
            ".0</v></c><c r=\"B" + r + "\" s=\"" + std::to_string(c.style) + "\" t=\"" + c.type +
            "\"><v>" + c.value + "</v></c><c r=\"D" + r +
            "\" t=\"str\"><f>\"7\"</f><v>7</v></c></row>";
    expected += record_image(row, c.shown, "", 7, "", "", "");
    ++row;
  }
  sheet_files(folder, {"xlsx", "books.xlsx"},
              "{\"sheet\": " + json_string(rows) + ", \"styles\": " + json_string(kStyles) + "}");
  CompanionResult result = import("books.xlsx");
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, added_text(21, 22));
  // The books go in before 500, by the insert rule.
  EXPECT_EQ(catalogue(), expected + existing);
}

// A sheet as people make one: a title above the header, the common names
// of the columns, a unit in brackets, a column of notes and a column without
// a name. Where no row of the first ten names columns, the sheet has no
// header.
TEST_F(SheetImport, HeaderUnderATitleIsFoundAndNamed) {
  BUILD_NEEDS(python);
  auto cell = [](const std::string& at, const std::string& text) {
    return "<c r=\"" + at + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  const std::string header = "<row r=\"3\">" + cell("A3", "登录号") + cell("B3", "书名") +
                             cell("C3", "作者") + cell("D3", "分类号") + cell("E3", "出版社") +
                             cell("F3", "出版日期") + cell("G3", "价格（元）") +
                             cell("H3", "备注") + "</row>";
  const std::string title = "<row r=\"1\">" + cell("A1", "二〇二四年新书") + "</row>";
  sheet_files(
      folder, {"xlsx", "books.xlsx"},
      "{\"sheet\": " +
          json_string(title + header + "<row r=\"4\"><c r=\"A4\"><v>7</v></c>" +
                      cell("B4", "呐喊") + "<c r=\"D4\"><v>246</v></c>" + cell("H4", "旧版") +
                      "</row><row r=\"5\">" + cell("A5", "x") + "<c r=\"D5\"><v>1</v></c></row>") +
          "}");
  CompanionResult refused = import("books.xlsx");
  EXPECT_EQ(
      refused.errors,
      "bookcat-import: books.xlsx: sheet books, row 3 is taken as the header; the rows above it "
      "are not "
      "read\nbookcat-import: books.xlsx: column \"备注\" (H3) is not imported: the catalogue has "
      "no such column\nbookcat-import: books.xlsx: sheet books, A5 (登录号): \"x\" is not a whole "
      "number; type "
      "it as digits alone, such as 1013\nbookcat-import: books.xlsx: 1 error; nothing imported\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(catalogue(), existing);

  std::string rows;
  for (int row = 1; row <= 11; ++row)
    rows += "<row r=\"" + std::to_string(row) + "\">" + cell("A" + std::to_string(row), "登录号") +
            cell("B" + std::to_string(row), "题") + "</row>";
  sheet_files(folder, {"xlsx", "books.xlsx"}, "{\"sheet\": " + json_string(rows) + "}");
  CompanionResult none = import("books.xlsx");
  EXPECT_EQ(none.errors,
            "bookcat-import: books.xlsx: sheet books, row 1: no header in rows 1 to 10: no row "
            "names two of the "
            "columns 登录号, 书名, 作者名, 分类号, 出版单位, 出版时间, 价格; put the header at the "
            "top of the sheet\nbookcat-import: books.xlsx: 1 error; nothing imported\n");
  EXPECT_EQ(none.status, 1);
}

// Cells typed as numbers and dates, taken as a librarian meant them: a date
// in 出版时间 as the catalogue writes it, year.month; any other number,
// currency or percent as the sheet shows it. The dry run lists each, with a
// warning where the text shown may have lost digits.
TEST_F(SheetImport, TypedCellsAreTakenAsMeantAndListed) {
  BUILD_NEEDS(python);
  const std::string styles =
      "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"yyyy.mm\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"#,##0.0#\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"&quot;¥&quot;#,##0.00\"/></numFmts>"
      "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
      "<xf numFmtId=\"2\"/><xf numFmtId=\"166\"/><xf numFmtId=\"10\"/></cellXfs>";
  const std::string rows =
      "HEADER<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><v>1984</v></c>"
      "<c r=\"D2\"><v>1</v></c><c r=\"F2\" s=\"1\"><v>36434</v></c>"
      "<c r=\"G2\" s=\"2\"><v>1234.5</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><v>2</v></c><c r=\"B3\" t=\"inlineStr\"><is><t>书</t></is></c>"
      "<c r=\"D3\"><v>1</v></c><c r=\"F3\"><v>1999.1</v></c><c r=\"G3\" s=\"3\"><v>2.675</v></c>"
      "</row>"
      "<row r=\"4\"><c r=\"A4\"><v>3</v></c><c r=\"B4\" t=\"inlineStr\"><is><t>书</t></is></c>"
      "<c r=\"D4\"><v>1</v></c><c r=\"G4\" s=\"4\"><v>59.7</v></c></row>"
      "<row r=\"5\"><c r=\"A5\"><v>4</v></c><c r=\"B5\" t=\"inlineStr\"><is><t>书</t></is></c>"
      "<c r=\"D5\"><v>1</v></c><c r=\"G5\" s=\"5\"><v>0.125</v></c></row>";
  sheet_files(folder, {"xlsx", "books.xlsx"},
              "{\"sheet\": " + json_string(rows) + ", \"styles\": " + json_string(styles) + "}");
  CompanionResult dry =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "books.xlsx"}, folder, "");
  EXPECT_EQ(dry.errors, "");
  EXPECT_EQ(dry.output,
            "sheet books, B2 (书名): the number cell taken as shown, \"1984\"\n"
            "sheet books, F2 (出版时间): the date 1999-10-01 taken as \"1999.10\"\n"
            "sheet books, G2 (价格): the number cell taken as shown, \"1,234.5\"\n"
            "sheet books, F3 (出版时间): the number cell taken as shown, \"1999.1\"; if it stands "
            "for 1999.10, make the cell text and type 1999.10 again (a number keeps no zero at its "
            "end)\n"
            "sheet books, G3 (价格): the number cell taken as shown, \"2.68\"; the cell holds "
            "2.675, which its format shows with fewer digits: widen the format, or make the cell "
            "text, if those digits count\n"
            "sheet books, G4 (价格): the currency cell taken as shown, \"¥59.70\"\n"
            "sheet books, G5 (价格): the percent cell taken as shown, \"12.50%\"\n"
            "would add 1 \"1984\"\nwould add 2 \"书\"\nwould add 3 \"书\"\nwould add 4 \"书\"\n"
            "4 books would be added; the catalogue would then hold 5; nothing changed (a dry "
            "run).\n");
  EXPECT_EQ(dry.status, 0);
  CompanionResult result = import("books.xlsx");
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, added_text(4, 5));
  EXPECT_TRUE(catalogue() == record_image(1, "1984", "", 1, "", "1999.10", "1,234.5") +
                                 record_image(2, "书", "", 1, "", "1999.1", "2.68") +
                                 record_image(3, "书", "", 1, "", "", "¥59.70") +
                                 record_image(4, "书", "", 1, "", "", "12.50%") + existing);
}

// The typed cells and the books share a screenful: at most ten lines of
// cells, the rest of twenty for the books; every one with --all.
TEST_F(SheetImport, TypedCellsAndBooksShareAScreenful) {
  BUILD_NEEDS(python);
  std::string rows = "HEADER";
  std::string cells;
  std::string books;
  for (int n = 1; n <= 12; ++n) {
    const std::string r = std::to_string(n + 1);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(n) +
            "</v></c><c r=\"B" + r + "\"><v>" + std::to_string(1000 + n) + "</v></c><c r=\"D" + r +
            "\"><v>1</v></c></row>";
    cells += "sheet books, B" + r + " (书名): the number cell taken as shown, \"" +
             std::to_string(1000 + n) + "\"\n";
    books += "would add " + std::to_string(n) + " \"" + std::to_string(1000 + n) + "\"\n";
  }
  sheet_files(folder, {"xlsx", "books.xlsx"}, "{\"sheet\": " + json_string(rows) + "}");
  const std::string summary =
      "12 books would be added; the catalogue would then hold 13; nothing changed (a dry run).\n";
  auto first_lines = [](const std::string& text, int lines) {
    std::size_t end = 0;
    for (int k = 0; k < lines; ++k) end = text.find('\n', end) + 1;
    return text.substr(0, end);
  };
  CompanionResult screenful =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "books.xlsx"}, folder, "");
  EXPECT_EQ(screenful.output,
            first_lines(cells, 10) +
                "and 2 more cells taken from numbers or dates; --all lists every one\n" +
                first_lines(books, 10) + "and 2 more changes; --all lists every one\n" + summary);
  CompanionResult all =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "--all", "books.xlsx"}, folder, "");
  EXPECT_EQ(all.output, cells + books + summary);
}

TEST_F(SheetImport, CellsThatBreakACheckAreNamedByRowAndColumn) {
  BUILD_NEEDS(python);
  for (const SheetCase& c : kSheetCases) {
    std::string parts = "{\"sheet\": " + json_string(c.sheet);
    if (!c.shared.empty()) parts += ", \"shared\": " + json_string(c.shared);
    if (!c.styles.empty()) parts += ", \"styles\": " + json_string(c.styles);
    sheet_files(folder, {"xlsx", "books.xlsx"}, parts + "}");
    CompanionResult result = import("books.xlsx");
    std::string expected;
    for (const std::string& error : c.errors)
      expected += "bookcat-import: books.xlsx: " + error + "\n";
    expected += "bookcat-import: books.xlsx: " + std::to_string(c.errors.size()) +
                (c.errors.size() == 1 ? " error" : " errors") + "; nothing imported\n";
    EXPECT_EQ(result.errors, expected) << c.name;
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(catalogue(), existing) << c.name;
  }
}

// Repeated rows and cells of an .ods: a repeated row is that many books,
// each on its own line; only the first table is read.
TEST_F(SheetImport, RepeatedOdsRowsAndCellsAreCountedNotMade) {
  BUILD_NEEDS(python);
  std::string header = "<table:table-row>";
  for (const char* name : {"登录号", "书名", "作者名", "分类号", "出版单位", "出版时间", "价格"})
    header += std::string("<table:table-cell office:value-type=\"string\"><text:p>") + name +
              "</text:p></table:table-cell>";
  header += "</table:table-row>";
  struct Case {
    const char* name;
    std::string rows;
    std::string errors;
  };
  const std::string cell1 =
      "<table:table-cell office:value-type=\"float\" "
      "office:value=\"1\"><text:p>1</text:p></table:table-cell>";
  const Case cases[] = {
      {"a repeated row of a book",
       "<table:table-row table:number-rows-repeated=\"1000000000\"/>"
       "<table:table-row table:number-rows-repeated=\"2\">" +
           cell1 + "</table:table-row>",
       "sheet books, row 1000000002: a cell below row 1048576, the last a sheet has; the rest was "
       "not read\n"},
      {"a repeated cell beyond column 1000",
       "<table:table-row><table:table-cell table:number-columns-repeated=\"999\"/>"
       "<table:table-cell table:number-columns-repeated=\"2\" "
       "office:value-type=\"string\"><text:p>x</text:p>"
       "</table:table-cell></table:table-row>",
       "sheet books, row 2: a row with cells beyond column 1000; the rest was not read\n"},
      {"a billion spaces",
       "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a<text:s "
       "text:c=\"1000000000\"/>"
       "</text:p></table:table-cell></table:table-row>",
       "sheet books, row 2: a cell of more than 65536 bytes, which no column can hold; the rest "
       "was not "
       "read\n"},
  };
  for (const Case& c : cases) {
    sheet_files(folder, {"ods", "books.ods"}, header + c.rows);
    CompanionResult result = import("books.ods");
    EXPECT_EQ(result.errors.substr(0, result.errors.find('\n') + 1),
              "bookcat-import: books.ods: " + c.errors)
        << c.name;
    EXPECT_EQ(result.status, 1);
  }
}

// A repeated row is the same book on each of its lines, which the checks
// then find twice over; numbers in the whole-number columns are their
// values (7.00 and 4.0 shown), and a string may be an attribute alone.
TEST_F(SheetImport, RepeatedOdsRowIsABookOnEachOfItsLines) {
  BUILD_NEEDS(python);
  std::string header = "<table:table-row>";
  for (const char* name : {"分类号", "登录号"})
    header += std::string("<table:table-cell office:value-type=\"string\"><text:p>") + name +
              "</text:p></table:table-cell>";
  header += "<table:table-cell office:value-type=\"string\" office:string-value=\"书名\"/>";
  for (const char* name : {"作者名", "出版单位", "出版时间", "价格"})
    header += std::string("<table:table-cell office:value-type=\"string\"><text:p>") + name +
              "</text:p></table:table-cell>";
  header += "</table:table-row>";
  sheet_files(
      folder, {"ods", "books.ods"},
      header +
          "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell "
          "office:value-type=\"float\" office:value=\"7\"><text:p>7.00</text:p></table:table-cell>"
          "<table:table-cell office:value-type=\"float\" office:value=\"4\"><text:p>4.0</text:p>"
          "</table:table-cell></table:table-row>");
  CompanionResult result = import("books.ods");
  EXPECT_EQ(result.errors,
            "bookcat-import: books.ods: sheet books, B3 (登录号): 4 is also on row 2; give one of "
            "the two books "
            "another number\nbookcat-import: books.ods: sheet books, B4 (登录号): 4 is also on row "
            "2; give one of the "
            "two books another number\nbookcat-import: books.ods: 2 errors; nothing imported\n");
  EXPECT_EQ(result.status, 1);
}

// Files no spreadsheet writes, each refused in one line, quickly and in
// bounded memory: a sheet that inflates past 1 GiB (the zip bomb, its
// headers saying so or saying it is small),
// shared strings of more than 128 MiB of text or 2^23 strings, XML that
// nests deeper than 256, declares a document type (entity expansion) or
// has a start tag of 2 MiB, 65,537 cell formats, an archive of 10,001
// members, and files that are no archive or no workbook.
TEST_F(SheetImport, HostileFilesStopAtTheLimits) {
  BUILD_NEEDS(python);
  struct Case {
    const char* name;
    std::vector<std::string> make;
    std::string parts;  // JSON for "xlsx"
    std::string error;  // after "bookcat-import: books.xlsx: "
  };
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += "<row>";
  std::string formats;
  for (int i = 0; i <= 65536; ++i) formats += "<xf/>";
  const Case cases[] = {
      {"zip bomb",
       {"bomb", "books.xlsx"},
       "",
       "xl/worksheets/sheet1.xml inflates to more than 1073741824 bytes"},
      {"zip bomb whose headers lie",
       {"lying-bomb", "books.xlsx"},
       "",
       "xl/worksheets/sheet1.xml inflates to more than 1073741824 bytes"},
      {"shared text",
       {"shared-text", "books.xlsx"},
       "",
       "xl/sharedStrings.xml: the shared strings hold more than 134217728 bytes of text"},
      {"shared count",
       {"shared-count", "books.xlsx"},
       "",
       "xl/sharedStrings.xml: more than 8388608 shared strings"},
      {"deep",
       {"xlsx", "books.xlsx"},
       "{\"sheet\": \"" + nested + "\"}",
       "xl/worksheets/sheet1.xml: XML elements nested more than 256 deep"},
      {"entities",
       {"xlsx", "books.xlsx"},
       "{\"sheet_xml\": \"<?xml version='1.0'?><!DOCTYPE worksheet [<!ENTITY a 'aaaaaaaaaa'>"
       "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]><worksheet>&b;</worksheet>\"}",
       "xl/worksheets/sheet1.xml: a document type declaration, which no spreadsheet has"},
      {"long tag",
       {"xlsx", "books.xlsx"},
       "{\"sheet_xml\": \"<worksheet><sheetData><row x='" + std::string(2 << 20, 'x') + "'/>\"}",
       "xl/worksheets/sheet1.xml: an XML token of more than 1048576 bytes"},
      {"cell formats",
       {"xlsx", "books.xlsx"},
       "{\"sheet\": \"HEADER\", \"styles\": \"<cellXfs>" + formats + "</cellXfs>\"}",
       "xl/styles.xml: more than 65536 cell formats"},
      {"members",
       {"members", "books.xlsx"},
       "",
       "an archive of more than 10000 members, which no spreadsheet is"},
      {"no workbook", {"ods", "books.xlsx"}, "", "not an .xlsx workbook (it names no workbook)"},
      // A name taken from the archive reaches the terminal with its control
      // characters escaped: here the C1 CSI, which XML lets a name hold.
      {"a sheet named with a control character",
       {"xlsx", "books.xlsx"},
       "{\"sheet\": \"HEADER\", \"sheet_target\": \"worksheets/\\u009b2J.xml\"}",
       "not an .xlsx workbook (no xl/worksheets/\\xc2\\x9b2J.xml)"},
  };
  for (const Case& c : cases) {
    sheet_files(folder, c.make, c.parts);
    CompanionResult result = import("books.xlsx");
    EXPECT_EQ(result.errors, "bookcat-import: books.xlsx: " + c.error + "; nothing imported\n")
        << c.name;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(catalogue(), existing);
  }
  sheet_files(folder, {"openpyxl", "books.ods"});
  CompanionResult result = import("books.ods");
  EXPECT_EQ(
      result.errors,
      "bookcat-import: books.ods: not an .ods spreadsheet (no content.xml); nothing imported\n");
}

// What is no workbook at all is refused in one line: a folder of the name,
// bytes that are no zip archive, an empty file.
TEST_F(SheetImport, WhatIsNoArchiveIsRefused) {
  struct Raw {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const Raw raw[] = {
      {"not a zip", "登录号,书名\r\n", "not an .xlsx workbook (not a zip archive)"},
      {"empty", "", "not an .xlsx workbook (not a zip archive)"},
  };
  ASSERT_TRUE(std::filesystem::create_directory(folder + "/folder.xlsx"));
  CompanionResult folder_import = import("folder.xlsx");
  EXPECT_EQ(folder_import.errors,
            "bookcat-import: folder.xlsx: not a regular file, which an .xlsx workbook must be; "
            "nothing imported\n");
  EXPECT_EQ(folder_import.status, 1);
  for (const Raw& r : raw) {
    file_write(folder + "/books.xlsx", r.bytes);
    CompanionResult result = import("books.xlsx");
    EXPECT_EQ(result.errors, "bookcat-import: books.xlsx: " + r.error + "; nothing imported\n")
        << r.name;
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_EQ(catalogue(), existing);
}

// A FIFO of that name is refused at once, not waited on until something
// writes to it.
TEST_F(SheetImport, FifoIsRefusedAtOnce) {
  BUILD_NEEDS(special_files);
#if !defined(_WIN32)
  ASSERT_EQ(mkfifo((folder + "/fifo.xlsx").c_str(), 0644), 0);
  CompanionResult fifo_import = import("fifo.xlsx");
  EXPECT_EQ(fifo_import.errors,
            "bookcat-import: fifo.xlsx: not a regular file, which an .xlsx workbook must be; "
            "nothing imported\n");
  ASSERT_EQ(unlink((folder + "/fifo.xlsx").c_str()), 0);
  EXPECT_EQ(fifo_import.status, 1);
  EXPECT_EQ(catalogue(), existing);
#endif
}

// The work of an import is bounded by the file's size and the rows a sheet
// holds, whatever it repeats or shares: a 1.2 KB .ods whose row of five 63 KB
// texts is repeated to the sheet's last row, and a 400 KB .xlsx whose rows to
// the last all name one 63 KB shared string. Each cell is refused by its
// length, never converted; after the errors shown the rows are only counted.
// (Before, each took five minutes; now about a second.)
TEST_F(SheetImport, RepeatedAndSharedTextIsBoundedWork) {
  BUILD_NEEDS(python);
  const char* names[] = {"登录号", "书名", "作者名", "分类号", "出版单位"};
  std::vector<std::string> errors;
  for (int line = 2; line <= 5; ++line)
    for (int column = 1; column <= 5; ++column)
      errors.push_back(
          "sheet books, " + std::string(1, static_cast<char>('A' + column - 1)) +
          std::to_string(line) + " (" + names[column - 1] +
          "): 64512 characters (64512 bytes), longer than any column holds; shorten it");
  for (const char* file : {"books.ods", "books.xlsx"}) {
    sheet_files(folder, {file[6] == 'o' ? "repeated-row" : "shared-row", file});
    CompanionOptions options;
    // Far below the five minutes each took, under sanitizers and load too.
    options.deadline_seconds = 90;
    CompanionResult result =
        companion_run(BOOKCAT_IMPORT_BINARY, {file}, folder, kPassword + "\n", options);
    std::string expected = refused_text(file, errors);
    expected.insert(
        expected.rfind("bookcat-import:"),
        "bookcat-import: " + std::string(file) + ": and 1048571 more rows, not checked\n");
    EXPECT_EQ(result.errors, expected) << file;
    EXPECT_EQ(result.status, 1) << file;
    EXPECT_EQ(catalogue(), existing);
  }
  // Read with every cell's text handed, the shared string named over and
  // over is work beyond the budget, and stops the reading.
  int fd = -1;
  ASSERT_EQ(file_open_read((folder + "/books.xlsx").c_str(), &fd), 1);
  std::vector<SheetRowSeen> rows;
  SheetOutcome outcome;
  EXPECT_EQ(sheet_read(fd, SheetKind::xlsx, SheetOptions{nullptr, kSheetCellBytesLimit},
                       sheet_row_collect, &rows, &outcome),
            0);
  EXPECT_EQ(file_close(fd), 1);
  EXPECT_EQ(outcome.text,
            "more cells repeated or shared than a file of its size may hand over; the rest was "
            "not read");
  EXPECT_LT(rows.size(), 20000u);
}

// The sheet read is the first that is not hidden, in an .xlsx (hidden and
// very hidden sheets before it) as in an .ods (a table hidden by its
// style); the cells a merged one covers and the text of a shape anchored in
// a cell are no part of the row. A sheet named with a blank, %20 in its
// relationship, is found.
TEST_F(SheetImport, TheFirstVisibleSheetIsReadAsItShows) {
  BUILD_NEEDS(python);
  const std::string note =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>说明</t></is></c></row>";
  const std::string row =
      "HEADER<row r=\"2\"><c r=\"A2\"><v>3001</v></c><c r=\"B2\" "
      "t=\"inlineStr\"><is><t>呐喊</t></is></c><c r=\"D2\"><v>7</v></c></row>";
  const std::string workbooks[] = {
      "{\"sheet\": " + json_string(row) + ", \"before\": [{\"name\": \"说明\", \"state\": " +
          "\"hidden\", \"sheet\": " + json_string(note) + "}, {\"name\": \"x\", \"state\": " +
          "\"veryHidden\", \"sheet\": " + json_string(note) + "}]}",
      "{\"sheet\": " + json_string(row) +
          ", \"sheet_target\": \"worksheets/sheet%201.xml\", \"sheet_member\": "
          "\"xl/worksheets/sheet 1.xml\"}",
  };
  const std::string added = existing + record_image(3001, "呐喊", "", 7, "", "", "");
  for (const std::string& parts : workbooks) {
    file_write(folder + "/text.txt", existing);
    sheet_files(folder, {"xlsx", "books.xlsx"}, parts);
    CompanionResult result = import("books.xlsx");
    EXPECT_EQ(result.errors, "Password: ") << parts;
    EXPECT_EQ(result.output, added_text(1, 2)) << parts;
    EXPECT_EQ(catalogue(), added) << parts;
  }
  std::string header = "<table:table-row>";
  for (const char* name : {"登录号", "书名", "作者名", "分类号", "出版单位", "出版时间", "价格"})
    header += std::string("<table:table-cell office:value-type=\"string\"><text:p>") + name +
              "</text:p></table:table-cell>";
  header += "</table:table-row>";
  const std::string body =
      header +
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"3001\">"
      "<text:p>3001</text:p></table:table-cell>"
      "<table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"string\">"
      "<text:p>呐喊</text:p></table:table-cell>"
      "<table:covered-table-cell office:value-type=\"string\"><text:p>盖住</text:p>"
      "</table:covered-table-cell>"
      "<table:table-cell office:value-type=\"float\" office:value=\"7\"><text:p>7</text:p>"
      "</table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><draw:frame svg:width=\"1cm\" "
      "svg:height=\"1cm\"><draw:text-box><text:p>图形</text:p></draw:text-box></draw:frame>"
      "<text:p>人民文学出版社</text:p></table:table-cell></table:table-row>";
  for (const char* make : {"ods", "ods-after-hidden"}) {
    file_write(folder + "/text.txt", existing);
    sheet_files(folder, {make, "books.ods"}, body);
    CompanionResult result = import("books.ods");
    EXPECT_EQ(result.errors, "Password: ") << make;
    EXPECT_EQ(result.output, added_text(1, 2)) << make;
    EXPECT_EQ(catalogue(), existing + record_image(3001, "呐喊", "", 7, "人民文学出版社", "", ""))
        << make;
  }
}

// Archives no spreadsheet writes are refused as damaged, or at once by the
// count in their end record: two members of one name, an end record that
// claims 60,000 members (refused before their directory is read), 70,000
// members counted in a zip64 end record, and two sheets of one part (which
// a small file could name for thousands of sheets, each read again).
TEST_F(SheetImport, DamagedArchivesAreRefused) {
  BUILD_NEEDS(python);
  struct Case {
    std::vector<std::string> make;
    std::string parts;
    std::string error;
  };
  const Case cases[] = {
      {{"xlsx", "books.xlsx"},
       "{\"sheet\": \"HEADER\", \"twice\": \"xl/worksheets/sheet1.xml\"}",
       "two members of the archive named xl/worksheets/sheet1.xml; the file is damaged"},
      {{"lying-members", "books.xlsx"},
       "",
       "an archive of more than 10000 members, which no spreadsheet is"},
      {{"zip64-members", "books.xlsx"},
       "",
       "an archive of more than 10000 members, which no spreadsheet is"},
      {{"xlsx", "books.xlsx"},
       "{\"sheet\": \"<row r=\\\"1\\\"><c t=\\\"inlineStr\\\"><is><t>note</t></is></c></row>\", "
       "\"before\": [{\"name\": \"a\", \"state\": \"visible\", \"target\": "
       "\"worksheets/sheet1.xml\"}]}",
       "the part xl/worksheets/sheet1.xml is named for two sheets; the file is damaged"},
  };
  for (const Case& c : cases) {
    sheet_files(folder, c.make, c.parts);
    CompanionResult result = import("books.xlsx");
    EXPECT_EQ(result.errors, "bookcat-import: books.xlsx: " + c.error + "; nothing imported\n")
        << c.make[0];
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(catalogue(), existing);
  }
}
