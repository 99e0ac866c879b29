// bookcat-export on the real binary: the exact CSV bytes for catalogues as a
// file may hold them, quoting, the byte order mark, what it reports on
// standard error, and text.txt missing or not a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "companion_run.h"
#include "session.h"

namespace {

struct ExportProgram : TestFolder {
  CompanionResult run(const std::vector<std::string>& arguments = {}) {
    return companion_run(BOOKCAT_EXPORT_BINARY, arguments, folder);
  }
  void catalogue(const std::string& bytes) { file_write(data, bytes); }
};

// A record image with raw bytes put over a field: at its offset, up to its width.
std::string with_bytes(std::string image, std::size_t at, const std::string& bytes) {
  return image.replace(at, bytes.size(), bytes);
}

}  // namespace

TEST_F(ExportProgram, OneRowPerRecordInFileOrderUnderTheHeader) {
  // Out of order, the number extremes, Chinese, a four-byte GB18030
  // character, a lone 0x80 (the euro sign), fields at full width with no
  // NUL, and junk after a NUL, which is no part of the field.
  std::string full = record_image(7, "", "", 0, "", "", "");
  full = with_bytes(full, 4, "abcdefghijklmnopqrst");
  full = with_bytes(full, 24, "\xD7\xF7\xD5\xDF\xC3\xFB\xD7\xD6");  // 作者名字, 8 bytes
  full = with_bytes(full, 36, std::string(50, 'p'));
  full = with_bytes(full, 86, "20240101");
  full = with_bytes(full, 94, "1234567.89");
  std::string junk = with_bytes(record_image(-1, "ab", "", 5, "", "", ""), 7, "zz");
  catalogue(record_image(1002, "三国演义", "罗贯中", 242, "人民文学出版社", "1973.12", "39.50") +
            record_image(INT32_MIN, "𠀀字", "", INT32_MAX, "", "", "") +
            with_bytes(record_image(5, "", "", -5, "", "", ""), 94,
                       "\x80"
                       "5") +
            full + junk);
  CompanionResult result = run();
  EXPECT_EQ(result.output, kCsvHeader +
                               "1002,三国演义,罗贯中,242,人民文学出版社,1973.12,39.50\r\n"
                               "-2147483648,𠀀字,,2147483647,,,\r\n"
                               "5,,,-5,,,€5\r\n"
                               "7,abcdefghijklmnopqrst,作者名字,0," +
                               std::string(50, 'p') + ",20240101,1234567.89\r\n" +
                               "-1,ab,,5,,,\r\n");
  // Fields at full width are more than the console keeps of a typed word.
  EXPECT_EQ(result.errors,
            "bookcat-export: record 4 (登录号 7) cannot be imported back: the whole width filled "
            "in 书名, 作者名, 出版单位, 出版时间, 价格\n");
  EXPECT_EQ(result.status, 0);
}

// The HTML page holds its style and script byte for byte as they are in the
// repository, on every build, and the books as one JSON array in which no
// field can end the script element or be read as markup: '<', '>', '&',
// U+2028 and U+2029 escaped, controls as JSON has them, bytes that do not
// decode as U+FFFD, as in CSV. The title is text.
TEST_F(ExportProgram, HtmlPageHoldsItsOwnFilesAndEveryFieldAsData) {
  catalogue(record_image(1, "</script>", "<!--", 7, "a&b\"c\\d", "\u2028\u2029", "<>") +
            with_bytes(record_image(-2, "", "", INT32_MIN, "x", "", ""), 4,
                       "\xFF"
                       "a\x01\t\r\n"));
  CompanionResult result = run({"-o", "books.html", "--title", "<b>&'书目'"});
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.status, 0);
  const std::string page = file_read(folder + "/books.html");
  const std::string source = BOOKCAT_SOURCE_DIR "/companions/page/catalogue.";
  EXPECT_NE(page.find("<style>" + file_read(source + "css") + "</style>"), std::string::npos);
  EXPECT_NE(page.find("<script>" + file_read(source + "js") + "</script>\n</body>\n</html>\n"),
            std::string::npos);
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("<title>&lt;b&gt;&amp;&#39;书目&#39;</title>"), std::string::npos);
  const std::string start = "<script type=\"application/json\" id=\"books-data\">";
  const std::size_t at = page.find(start);
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = page.find("</script>", at);
  EXPECT_EQ(
      page.substr(at + start.size(), end - at - start.size()),
      "[1,\"\\u003c/script\\u003e\",\"\\u003c!--\",7,\"a\\u0026b\\\"c\\\\d\",\"\\u2028\\u2029\","
      "\"\\u003c\\u003e\",-2,\"\xEF\xBF\xBD"
      "a\\u0001\\t\\r\\n\",\"\",-2147483648,\"x\",\"\",\"\"]");
  // Every placeholder of the template was filled.
  EXPECT_EQ(page.find("{{"), std::string::npos);

  // In the C locale a title comes as typed: what is no UTF-8 is U+FFFD.
  // (Windows takes it in its ANSI code page, every byte a character.)
#if !defined(_WIN32)
  CompanionOptions c_locale;
  c_locale.locale = "C";
  result = companion_run(BOOKCAT_EXPORT_BINARY,
                         {"-o", "books.html", "--title",
                          "A\xFF"
                          "B中\xE4"},
                         folder, "", c_locale);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(file_read(folder + "/books.html")
                .find("<title>A\xEF\xBF\xBD"
                      "B中\xEF\xBF\xBD</title>"),
            std::string::npos);
#endif
  // A file size limit stops the page part way: the old one stays, and no
  // temporary file. (Windows has no such limit.)
  if (!build_lacks(BuildNeed::limits)) {
    file_write(folder + "/books.html", "old");
    CompanionOptions limited;
    limited.file_size_limit = 10000;
    result = companion_run(BOOKCAT_EXPORT_BINARY, {"-o", "books.html"}, folder, "", limited);
    EXPECT_EQ(result.errors, "bookcat-export: cannot write books.html: File too large\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(file_read(folder + "/books.html"), "old");
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"books.html", "text.txt"}));
  }
}

TEST_F(ExportProgram, EmptyCatalogueIsTheHeaderAlone) {
  catalogue("");
  CompanionResult result = run();
  EXPECT_EQ(result.output, kCsvHeader);
  EXPECT_EQ(result.status, 0);
}

TEST_F(ExportProgram, QuotesFieldsWithCommasQuotesAndLineBreaks) {
  catalogue(record_image(1, "a,b", "\"q\"", 2, "one\r\ntwo", "x\ny", "1\r") +
            record_image(2, "plain text", " 左右 ", 3, "\"", ",", ""));
  CompanionResult result = run();
  EXPECT_EQ(result.output, kCsvHeader +
                               "1,\"a,b\",\"\"\"q\"\"\",2,\"one\r\ntwo\",\"x\ny\",\"1\r\"\r\n"
                               "2,plain text, 左右 ,3,\"\"\"\",\",\",\r\n");
  EXPECT_EQ(result.errors,
            "bookcat-export: record 1 (登录号 1) cannot be imported back: blanks or control "
            "characters in 出版单位, 出版时间, 价格\n"
            "bookcat-export: record 2 (登录号 2) cannot be imported back: blanks or control "
            "characters in 书名, 作者名\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(ExportProgram, ByteOrderMarkOnlyWhenAskedFor) {
  catalogue(record_image(1, "书", "", 2, "", "", ""));
  const std::string rows = kCsvHeader + "1,书,,2,,,\r\n";
  EXPECT_EQ(run().output, rows);
  EXPECT_EQ(run({"--bom"}).output, "\xEF\xBB\xBF" + rows);
}

TEST_F(ExportProgram, BytesThatDoNotDecodeBecomeReplacementCharactersAndAreReported) {
  std::string bad_title = with_bytes(record_image(1002, "", "", 1, "", "", ""), 4,
                                     "a\xFF"
                                     "b\xFF");
  std::string bad_two =
      with_bytes(with_bytes(record_image(-7, "", "", 1, "", "", ""), 24, "\x81"), 86, "\xFF");
  catalogue(record_image(1001, "好", "", 1, "", "", "") + bad_title + bad_two);
  CompanionResult result = run();
  EXPECT_EQ(result.output, kCsvHeader +
                               "1001,好,,1,,,\r\n1002,a\uFFFDb\uFFFD,,1,,,\r\n"
                               "-7,,\uFFFD,1,,\uFFFD,\r\n");
  EXPECT_EQ(result.errors,
            "bookcat-export: record 2 (登录号 1002) cannot be imported back: bytes that do not "
            "decode, written as U+FFFD, in 书名 (2)\n"
            "bookcat-export: record 3 (登录号 -7) cannot be imported back: bytes that do not "
            "decode, written as U+FFFD, in 作者名 (1), 出版时间 (1)\n");
  EXPECT_EQ(result.status, 0);
}

// A few codes read as a character that text coming in is written as in
// other bytes: A2E3, the euro sign, comes back as 0x80, and six four-byte
// codes as the two-byte codes that now read as the same characters. The
// lone 0x80 comes back as itself.
TEST_F(ExportProgram, CodesAnImportWouldStoreInOtherBytesAreNoted) {
  std::string euro =
      with_bytes(with_bytes(record_image(1, "", "", 1, "", "", ""), 4, "\xA2\xE3x"), 24, "\x80");
  std::string wide =
      with_bytes(with_bytes(record_image(2, "", "", 1, "", "", ""), 4, "\x95\x32\x90\x31\xFE\x51"),
                 36, "\xA2\xE3\x96\x35\xB6\x30\xA2\xA3");
  catalogue(euro + wide);
  CompanionResult result = run();
  EXPECT_EQ(result.output, kCsvHeader +
                               "1,€x,€,1,,,\r\n"
                               "2,\U00020087\U00020087,,1,€\U000241FE\u2172,,\r\n");
  EXPECT_EQ(result.errors,
            "bookcat-export: record 1 (登录号 1) cannot be imported back: characters an import "
            "stores in other bytes in 书名 (1)\n"
            "bookcat-export: record 2 (登录号 2) cannot be imported back: characters an import "
            "stores in other bytes in 书名 (1), 出版单位 (2)\n");
  EXPECT_EQ(result.status, 0);
  CompanionResult workbook = run({"-o", "books.xlsx"});
  EXPECT_EQ(workbook.errors, result.errors);
  EXPECT_EQ(workbook.status, 0);
}

TEST_F(ExportProgram, TwentyRecordsThatCannotComeBackAreNamedThenCounted) {
  std::string bytes;
  for (int i = 1; i <= 21; ++i)
    bytes += with_bytes(record_image(i, "", "", 0, "", "", ""), 4, "\xFF");
  bytes += record_image(0, "a", "", 0, "", "", "") + record_image(5, "b c", "", 0, "", "", "");
  catalogue(bytes);
  CompanionResult result = run();
  std::string expected;
  for (int i = 1; i <= 20; ++i)
    expected += "bookcat-export: record " + std::to_string(i) + " (登录号 " + std::to_string(i) +
                ") cannot be imported back: bytes that do not decode, written as U+FFFD, in 书名 "
                "(1)\n";
  expected += "bookcat-export: and 3 more records that cannot be imported back\n";
  EXPECT_EQ(result.errors, expected);
  EXPECT_EQ(result.status, 0);
}

// A number met before is found however the catalogue is ordered: next to
// its twin while the numbers ascend, anywhere once they do not. Every
// reason of a record is on its one line.
TEST_F(ExportProgram, NumbersMetBeforeAndZeroAreNotedWithTheOtherFaults) {
  catalogue(record_image(1, "a", "", 0, "", "", "") + record_image(2, "b", "", 0, "", "", "") +
            record_image(2, "c", "", 0, "", "", "") + record_image(9, "d", "", 0, "", "", "") +
            record_image(1, "e", "", 0, "", "", "") + record_image(2, "f", "", 0, "", "", "") +
            record_image(4, "g", "", 0, "", "", "") + record_image(0, "h i", "", 0, "", "", "") +
            with_bytes(with_bytes(record_image(0, "\x1b", "", 0, "", "", ""), 24, "abcdefgh"), 36,
                       "\xFF") +
            record_image(4, "j", "", 0, "", "", ""));
  CompanionResult result = run();
  EXPECT_EQ(result.output,
            kCsvHeader +
                "1,a,,0,,,\r\n2,b,,0,,,\r\n2,c,,0,,,\r\n9,d,,0,,,\r\n1,e,,0,,,\r\n"
                "2,f,,0,,,\r\n4,g,,0,,,\r\n0,h i,,0,,,\r\n0,\x1b,abcdefgh,0,\uFFFD,,\r\n"
                "4,j,,0,,,\r\n");
  const std::string note = "bookcat-export: record ";
  EXPECT_EQ(result.errors,
            note + "3 (登录号 2) cannot be imported back: 登录号 again (first in record 2)\n" +
                note + "5 (登录号 1) cannot be imported back: 登录号 again (first in record 1)\n" +
                note + "6 (登录号 2) cannot be imported back: 登录号 again (first in record 2)\n" +
                note +
                "8 (登录号 0) cannot be imported back: 登录号 0; blanks or control "
                "characters in 书名\n" +
                note +
                "9 (登录号 0) cannot be imported back: 登录号 0; 登录号 again (first in "
                "record 8); the whole width filled in 作者名; blanks or control characters "
                "in 书名; bytes that do not decode, written as U+FFFD, in 出版单位 (1)\n" +
                note + "10 (登录号 4) cannot be imported back: 登录号 again (first in record 7)\n");
  EXPECT_EQ(result.status, 0);
  // A workbook's export notes them without making CSV rows: the same notes.
  CompanionResult workbook = run({"-o", "books.xlsx"});
  EXPECT_EQ(workbook.errors, result.errors);
  EXPECT_EQ(workbook.status, 0);
}

TEST_F(ExportProgram, TrailingFragmentIsReportedAndTheWholeRecordsExported) {
  catalogue(record_image(1, "a", "", 2, "", "", "") + record_image(3, "b", "", 4, "", "", "") +
            std::string(50, '\x7E'));
  CompanionResult result = run();
  EXPECT_EQ(result.output, kCsvHeader + "1,a,,2,,,\r\n3,b,,4,,,\r\n");
  EXPECT_EQ(result.errors,
            "bookcat-export: text.txt ends in 50 bytes that are no whole record, after record 2; "
            "they were not exported\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(ExportProgram, TextTxtMissingOrNoFileIsAClearFailure) {
  CompanionResult missing = run();
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(missing.errors,
            "bookcat-export: there is no text.txt in this folder: run bookcat-export where the "
            "catalogue is\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{}) << "text.txt was created";

  ASSERT_TRUE(std::filesystem::create_directory(folder + "/text.txt"));
  CompanionResult folder_there = run();
  EXPECT_EQ(folder_there.errors,
            "bookcat-export: cannot read text.txt: it is not a regular file\n");
  EXPECT_EQ(folder_there.status, 1);
  ASSERT_TRUE(std::filesystem::remove(folder + "/text.txt"));
}

TEST_F(ExportProgram, TextTxtThatIsAFifoIsAClearFailure) {
  BUILD_NEEDS(special_files);
#if !defined(_WIN32)
  ASSERT_EQ(mkfifo((folder + "/text.txt").c_str(), 0600), 0);
  CompanionResult fifo = run();
  EXPECT_EQ(fifo.errors, "bookcat-export: cannot read text.txt: it is not a regular file\n");
  EXPECT_EQ(fifo.status, 1);
#endif
}

TEST_F(ExportProgram, OutputFileIsWrittenWholeOrLeftAsItWas) {
  std::string bytes;
  for (int i = 1; i <= 3000; ++i)
    bytes += record_image(i, "数据结构", "严蔚敏", i, "清华大学出版社", "1997.04", "22.00");
  catalogue(bytes);
  CompanionResult to_stdout = run();
  ASSERT_EQ(to_stdout.status, 0);

  CompanionResult to_file = run({"-o", "books.csv", "--bom"});
  EXPECT_EQ(to_file.output, "");
  EXPECT_EQ(to_file.errors, "");
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(file_read(folder + "/books.csv"), "\xEF\xBB\xBF" + to_stdout.output);

  // A file size limit stops the new file part way: the old one stays.
  // (Windows has no such limit.)
  if (!build_lacks(BuildNeed::limits)) {
    file_write(folder + "/books.csv", "old");
    CompanionOptions limited;
    limited.file_size_limit = 100000;
    CompanionResult cut =
        companion_run(BOOKCAT_EXPORT_BINARY, {"-o", "books.csv"}, folder, "", limited);
    EXPECT_EQ(cut.errors, "bookcat-export: cannot write books.csv: File too large\n");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(file_read(folder + "/books.csv"), "old");
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"books.csv", "text.txt"}));
  }

  // Never over the catalogue itself.
  CompanionResult own = run({"--format", "csv", "-o", "text.txt"});
  EXPECT_EQ(own.errors,
            "bookcat-export: text.txt is the catalogue's own text.txt; choose another name\n");
  EXPECT_EQ(own.status, 1);
  EXPECT_EQ(file_read(folder + "/text.txt"), bytes);
}

// -o through a link writes where it leads and keeps the link and the file's
// mode; a FIFO or a device is written as it goes and stays what it is.
TEST_F(ExportProgram, OutputThroughALinkOrIntoAFifoOrDeviceKeepsWhatIsThere) {
  BUILD_NEEDS(symlinks);
  BUILD_NEEDS(special_files);
#if !defined(_WIN32)
  catalogue(record_image(1, "a", "", 2, "", "", ""));
  const std::string csv = kCsvHeader + "1,a,,2,,,\r\n";

  file_write(folder + "/real.csv", "old");
  ASSERT_EQ(chmod((folder + "/real.csv").c_str(), 0640), 0);
  ASSERT_EQ(symlink("real.csv", (folder + "/link.csv").c_str()), 0);
  CompanionResult linked = run({"-o", "link.csv"});
  EXPECT_EQ(linked.errors, "");
  EXPECT_EQ(linked.status, 0);
  struct stat info;
  ASSERT_EQ(lstat((folder + "/link.csv").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
  EXPECT_EQ(file_read(folder + "/real.csv"), csv);
  ASSERT_EQ(stat((folder + "/real.csv").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  const std::string fifo = folder + "/fifo.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CompanionChild writer = companion_start(BOOKCAT_EXPORT_BINARY, {"-o", "fifo.csv"}, folder);
  ASSERT_GT(writer.pid, 0);
  EXPECT_EQ(file_read(fifo), csv);  // opening it for reading lets the export open it
  CompanionResult streamed = companion_finish(&writer);
  EXPECT_EQ(streamed.errors, "");
  EXPECT_EQ(streamed.status, 0);
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";

  // A workbook into a FIFO is refused at once, not once a reader comes.
  CompanionOptions soon;
  soon.deadline_seconds = 10;
  ASSERT_EQ(mkfifo((folder + "/fifo.xlsx").c_str(), 0600), 0);
  CompanionResult workbook =
      companion_run(BOOKCAT_EXPORT_BINARY, {"-o", "fifo.xlsx"}, folder, "", soon);
  EXPECT_EQ(
      workbook.errors,
      "bookcat-export: cannot write fifo.xlsx: an .xlsx workbook goes to a plain file only\n");
  EXPECT_EQ(workbook.status, 1);
  ASSERT_EQ(lstat((folder + "/fifo.xlsx").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(unlink((folder + "/fifo.xlsx").c_str()), 0);

  CompanionResult discarded = run({"-o", "/dev/null"});
  EXPECT_EQ(discarded.output + discarded.errors, "");
  EXPECT_EQ(discarded.status, 0);
  ASSERT_EQ(lstat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(folder_names(folder),
            (std::vector<std::string>{"fifo.csv", "link.csv", "real.csv", "text.txt"}));
#endif
}

// Refused with nothing touched: a link to nothing, a folder, a link of
// another user (which needs root to make), a file its user may not write.
// The export runs as an unprivileged user, whom a file's mode stops.
TEST_F(ExportProgram, OutputThatMustNotBeReplacedIsRefused) {
  BUILD_NEEDS(symlinks);
  BUILD_NEEDS(other_users);
#if !defined(_WIN32)
  catalogue(record_image(1, "a", "", 2, "", "", ""));
  ASSERT_EQ(symlink("nowhere.csv", (folder + "/dangling.csv").c_str()), 0);
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
  file_write(folder + "/theirs.csv", "theirs");
  ASSERT_EQ(symlink("theirs.csv", (folder + "/planted.csv").c_str()), 0);
  file_write(folder + "/read-only.csv", "kept");
  ASSERT_EQ(chmod((folder + "/read-only.csv").c_str(), 0444), 0);
  for (const char* name : {"", "/text.txt", "/dangling.csv", "/sub", "/read-only.csv"})
    session_give(folder + name);
  CompanionOptions unprivileged;
  unprivileged.unprivileged = true;
  struct Case {
    std::string output;
    std::string message;
  };
  std::vector<Case> cases{
      {"dangling.csv", "cannot write dangling.csv: it is a link to nothing"},
      {"sub", "sub names a folder, not a file"},
      {"sub/", "sub/ names a folder, not a file"},
      {"read-only.csv", "cannot write read-only.csv: Permission denied"},
  };
  if (geteuid() == 0)
    cases.push_back({"planted.csv",
                     "cannot write planted.csv: it is a link of another user, or leads to another "
                     "user's file"});
  for (const Case& refused : cases) {
    CompanionResult result =
        companion_run(BOOKCAT_EXPORT_BINARY, {"-o", refused.output}, folder, "", unprivileged);
    EXPECT_EQ(result.errors, "bookcat-export: " + refused.message + "\n") << refused.output;
    EXPECT_EQ(result.status, 1) << refused.output;
  }
  EXPECT_EQ(file_read(folder + "/theirs.csv"), "theirs");
  EXPECT_EQ(file_read(folder + "/read-only.csv"), "kept");
  EXPECT_EQ(folder_names(folder),
            (std::vector<std::string>{"dangling.csv", "planted.csv", "read-only.csv", "sub",
                                      "text.txt", "theirs.csv"}));
#endif
}

TEST_F(ExportProgram, ReadsTheCatalogueWhileTheConsoleRunsThere) {
  catalogue(record_image(1, "a", "", 2, "", "", ""));
  session_set_password(folder, "pw");
  SessionChild console = session_start(folder);
  ASSERT_GT(console.pid, 0);
  // The console holds the lock once it shows its banner.
  ASSERT_TRUE(session_wait_for(&console, gbk("请输入您的密码")));
  CompanionResult result = run();
  EXPECT_EQ(result.output, kCsvHeader + "1,a,,2,,,\r\n");
  EXPECT_EQ(result.status, 0);
  child_finish(&console);
}

// Status 2 with the reason and the usage, and nothing written: no -o file
// is chosen when -o comes twice, or with an empty name.
TEST_F(ExportProgram, CommandLineNotUnderstoodShowsWhyAndTheUsage) {
  catalogue("");
  struct Case {
    std::vector<std::string> arguments;
    std::string why;
  };
  const Case cases[] = {
      {{"-x"}, "unknown option -x"},
      {{"--colour"}, "unknown option --colour"},
      {{"--bom=yes"}, "unknown option --bom=yes"},
      {{"-o"}, "-o needs a file name"},
      {{"--output"}, "--output needs a file name"},
      {{"books.csv"}, "unexpected argument books.csv"},
      {{"-o", "a.csv", "-o", "b.csv"}, "-o given twice; give one output file"},
      {{"-o", "a.csv", "--output=a.csv"}, "-o given twice; give one output file"},
      {{"-o", ""}, "-o names no file (an empty name)"},
      {{"--output="}, "-o names no file (an empty name)"},
      {{"--\x1b[2J"}, "unknown option --\\x1b[2J"},
      {{"--format"}, "--format needs a format"},
      {{"--format", "xls", "-o", "a.xls"}, "unknown format xls (csv, xlsx or html)"},
      {{"--format", "csv", "--format", "xlsx"}, "--format given twice"},
      {{"--format", "html"}, "an HTML page needs -o FILE; standard output is CSV"},
      {{"-o", "a.html", "--bom"}, "--bom is for CSV; an HTML page has none"},
      {{"-o", "a.csv", "--title", "Books"}, "--title is for an HTML page"},
      {{"-o", "a.html", "--title"}, "--title needs a text"},
      {{"-o", "a.htm", "--title", "A", "--title", "B"}, "--title given twice"},
      // A name that asks for no format the export writes: no spreadsheet
      // would open CSV written into it.
      {{"-o", "books.ods"},
       "books.ods ends in none of .csv, .xlsx, .html, .htm, the formats the export writes; name "
       "the file so, "
       "or choose the format with --format"},
      {{"-o", "books.xls"},
       "books.xls ends in none of .csv, .xlsx, .html, .htm, the formats the export writes; name "
       "the file so, "
       "or choose the format with --format"},
      {{"-o", "books"},
       "books ends in none of .csv, .xlsx, .html, .htm, the formats the export writes; name the "
       "file so, or "
       "choose the format with --format"},
      {{"-o", "text.txt"},
       "text.txt ends in none of .csv, .xlsx, .html, .htm, the formats the export writes; name the "
       "file so, "
       "or choose the format with --format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CompanionResult result = run(c.arguments);
    EXPECT_EQ(
        result.errors,
        "bookcat-export: " + c.why +
            "\nusage: bookcat-export [-o FILE] [--bom] [--format csv|xlsx|html] [--title TEXT]\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"text.txt"});
  }
  // The long name does what -o does.
  CompanionResult long_name = run({"--output=books.csv"});
  EXPECT_EQ(long_name.status, 0);
  EXPECT_EQ(file_read(folder + "/books.csv"), kCsvHeader);
}

// A file that is there but cannot be replaced, as its folder takes no new
// file, is said to be so, not "No such file or directory".
TEST_F(ExportProgram, OutputThatExistsButCannotBeWrittenIsSaidAsSuch) {
  catalogue(record_image(1, "a", "", 2, "", "", ""));
  if (!build_lacks(BuildNeed::special_files)) {  // /proc
    CompanionResult proc = run({"--format", "csv", "-o", "/proc/version"});
    EXPECT_EQ(proc.errors,
              "bookcat-export: cannot write /proc/version: it cannot be replaced, as no new file "
              "can be made in its folder\n");
    EXPECT_EQ(proc.status, 1);
  }
  // A name that is shown escapes its control bytes.
  CompanionResult control = run({"-o", "no\x1b[2Jwhere/books.csv"});
  EXPECT_EQ(control.errors,
            "bookcat-export: cannot create no\\x1b[2Jwhere/books.csv: No such file or directory\n");
  EXPECT_EQ(control.status, 1);
}

// A write that takes nothing and gives no reason (write() returning 0, here
// by a library preloaded into the export) is a failed write, said as such:
// the export neither tries it again forever nor ends as if it had written.
TEST_F(ExportProgram, AWriteThatTakesNothingIsAFailure) {
  BUILD_NEEDS(preloading);
#if !defined(_WIN32)
  catalogue(record_image(1, "a", "", 2, "", "", ""));
  CompanionOptions options;
  options.environment = {std::string("LD_PRELOAD=") + BOOKCAT_WRITE_TAKES_NOTHING,
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
  CompanionChild child = companion_start(BOOKCAT_EXPORT_BINARY, {}, folder, options);
  ASSERT_GE(child.pid, 0);
  const bool ended = companion_wait_for(&child, "\n", 10);
  if (!ended) kill(child.pid, SIGKILL);
  CompanionResult result = companion_finish(&child);
  EXPECT_TRUE(ended) << "the export still writes after 10 seconds";
  EXPECT_EQ(result.errors, "bookcat-export: cannot write the CSV: Input/output error\n");
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.status, 1);
#endif
}

#if !defined(_WIN32)
namespace {

// A catalogue big enough that its export is caught at work: about 40 MB.
std::string big_catalogue() {
  std::string bytes;
  bytes.reserve(std::size_t{400000} * 108);
  for (int i = 1; i <= 400000; ++i)
    bytes += record_image(i, "数据结构", "严蔚敏", i, "清华大学出版社", "1997.04", "22.00");
  return bytes;
}

// Starts `bookcat-export -o out.csv`, waits until its temporary file exists
// and sends it `signal_number`; the name of that file, or "" when it did not
// come. On a busy machine the export could have written its file and renamed
// it before this process ran again to see it come, so it waits at a
// real-time priority where it may (as root), acting as soon as the file is
// made; the export, started before, runs at the usual one.
std::string start_export_and_signal(const std::string& folder, CompanionChild* child,
                                    int signal_number) {
  int watch = inotify_init1(IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
  *child = companion_start(BOOKCAT_EXPORT_BINARY, {"-o", "out.csv"}, folder);
  sched_param usual{};
  const int usual_policy = sched_getscheduler(0);
  EXPECT_EQ(sched_getparam(0, &usual), 0);
  sched_param urgent{};
  urgent.sched_priority = 1;
  const bool raised = sched_setscheduler(0, SCHED_FIFO, &urgent) == 0;
  std::string name;
  alignas(inotify_event) char events[4096];
  while (name.empty()) {
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, 30000) <= 0) break;
    ssize_t n = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string(event->name).rfind(".out.csv.tmp-", 0) == 0)
        name = event->name;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (!name.empty()) {
    EXPECT_EQ(kill(child->pid, signal_number), 0);
  }
  if (raised) {
    EXPECT_EQ(sched_setscheduler(0, usual_policy, &usual), 0);
  }
  close(watch);
  return name;
}

// Whether a signal's default action ends a process (signal(7)), leaving out
// the two that cannot be caught.
bool ends_by_default(int signal_number) {
  for (int other :
       {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU})
    if (signal_number == other) return false;
  return true;
}

}  // namespace
#endif

// Every signal that can be caught and would end the export, sent while it
// writes its temporary file, ends it by that signal with the file removed:
// the folder is as it was. Past a file-size limit it goes on (the write
// fails instead), so SIGXFSZ sent from outside lets it finish.
TEST_F(ExportProgram, ASignalThatEndsTheExportTakesItsTemporaryFileAlong) {
  BUILD_NEEDS(posix_signals);
#if !defined(_WIN32)
  catalogue(big_catalogue());
  // A signal that dumps core would leave a core file in the folder.
  rlimit no_core{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  std::vector<int> signals;
  for (int s = 1; s <= SIGRTMAX; ++s)
    if (ends_by_default(s) && s != SIGXFSZ && (s < 32 || s >= SIGRTMIN)) signals.push_back(s);
  ASSERT_GE(signals.size(), 50u);
  for (int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    // An export that has ended when the signal comes (this test was slow
    // to act on a busy machine) is tried again, out.csv removed; one that
    // takes no notice of the signal ends so every time, and fails below.
    CompanionResult result;
    for (int attempt = 1;; ++attempt) {
      CompanionChild child;
      ASSERT_NE(start_export_and_signal(folder, &child, signal_number), "");
      result = companion_finish(&child);
      if (result.status != 0 || attempt == 5) break;
      std::filesystem::remove(folder + "/out.csv");
    }
    if (sanitizer_reports(signal_number))
      EXPECT_NE(result.status, 0);
    else
      EXPECT_EQ(result.status, 128 + signal_number);
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"text.txt"});
  }
  CompanionChild child;
  ASSERT_NE(start_export_and_signal(folder, &child, SIGXFSZ), "");
  CompanionResult finished = companion_finish(&child);
  EXPECT_EQ(finished.errors, "");
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"out.csv", "text.txt"}));
#endif
}

// SIGKILL cannot be caught: its temporary file stays, and the next export to
// the same name removes it; not a name that only looks like one, nor one
// that a running export holds.
TEST_F(ExportProgram, TheNextExportRemovesWhatAKilledOneLeft) {
  BUILD_NEEDS(folder_watch);
#if !defined(_WIN32)
  catalogue(big_catalogue());
  CompanionChild child;
  const std::string left = start_export_and_signal(folder, &child, SIGKILL);
  ASSERT_NE(left, "");
  EXPECT_EQ(companion_finish(&child).status, 128 + SIGKILL);
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{left, "text.txt"}));

  catalogue(record_image(1, "a", "", 2, "", "", ""));
  const std::vector<std::string> look_alikes{".out.csv.tmp-AbC12",    ".out.csv.tmp-AbC1234",
                                             ".out.csv.tmp-AbC12_",   ".out.csv.tmp-",
                                             "out.csv.tmp-AbC123",    ".out.csv.tmp-AbC123~",
                                             ".other.csv.tmp-AbC123", ".text.txt.tmp-AbC123"};
  for (const std::string& name : look_alikes) file_write(folder + "/" + name, "mine");
  // One of another export at work: open and locked, as such a file is.
  const std::string busy = ".out.csv.tmp-Busy42";
  file_write(folder + "/" + busy, "");
  int held = open((folder + "/" + busy).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  CompanionResult next = run({"-o", "out.csv"});
  EXPECT_EQ(next.errors, "");
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(file_read(folder + "/out.csv"), kCsvHeader + "1,a,,2,,,\r\n");
  std::vector<std::string> expected = look_alikes;
  expected.insert(expected.end(), {busy, "out.csv", "text.txt"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(folder), expected);
  for (const std::string& name : look_alikes) EXPECT_EQ(file_read(folder + "/" + name), "mine");

  // Once its export has ended, it is a leftover like any other.
  close(held);
  EXPECT_EQ(run({"-o", "out.csv"}).status, 0);
  expected.erase(std::find(expected.begin(), expected.end(), busy));
  EXPECT_EQ(folder_names(folder), expected);
#endif
}
