// bookcat-import on the real binary reading the CSV that other programs
// save: UTF-8 with and without a byte order mark, UTF-16 with one, GB18030
// and GBK, with commas, semicolons or tabs, told from the header row or
// forced; each file that cannot be told gets one line saying what was tried.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#if !defined(_WIN32)
#include <iconv.h>
#endif

#include "companion_run.h"
#include "import_folder.h"
#include "session.h"

namespace {

// `utf8` in another encoding, through iconv.
std::string in_encoding(const std::string& utf8, const char* encoding) {
#if defined(_WIN32)
  (void)encoding;  // no iconv: the tests skip (BUILD_NEEDS(system_gb18030))
  return utf8;
#else
  iconv_t conversion = iconv_open(encoding, "UTF-8");
  EXPECT_NE(conversion, reinterpret_cast<iconv_t>(-1)) << encoding;
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  EXPECT_NE(iconv(conversion, &in, &in_left, &to, &to_left), static_cast<std::size_t>(-1))
      << encoding << ": " << std::strerror(errno);
  iconv_close(conversion);
  out.resize(out.size() - to_left);
  return out;
#endif
}

// One field for the separator: quoted when it holds the separator or a quote.
std::string field_for(const std::string& text, char separator) {
  if (text.find(separator) == std::string::npos && text.find('"') == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The header and the books as CSV text in UTF-8.
std::string csv_text(const std::vector<Book>& books, char separator, const std::string& line_end) {
  const std::string s(1, separator);
  std::string text = "登录号" + s + "书名" + s + "作者名" + s + "分类号" + s + "出版单位" + s +
                     "出版时间" + s + "价格" + line_end;
  for (const Book& book : books)
    text += std::to_string(book.reg_no) + s + field_for(book.title, separator) + s +
            field_for(book.author, separator) + s + std::to_string(book.class_no) + s +
            field_for(book.publisher, separator) + s + field_for(book.pub_date, separator) + s +
            field_for(book.price, separator) + line_end;
  return text;
}

// The text.txt of the books. A price starting with the euro sign has it as
// the one byte 0x80 there, as in code page 936, which record_image cannot
// write.
const std::string kEuro = "€";

std::string csv_images(const std::vector<Book>& books) {
  std::string bytes;
  for (Book book : books) {
    bool euro = book.price.compare(0, kEuro.size(), kEuro) == 0;
    if (euro) book.price.erase(0, kEuro.size());
    std::string image = images({book});
    if (euro) image.replace(94, book.price.size() + 1, "\x80" + book.price);
    bytes += image;
  }
  return bytes;
}

// The books every encoding holds; separators and quotes inside fields, and
// the euro sign, which GBK as Windows saves it writes as 0x80 and GB18030
// as A2 E3.
const std::vector<Book> kBooks = {
    {1001, "红楼梦", "曹雪芹", 242, "人民文学出版社", "1982.03", "59.70"},
    {1002, "a,b;c", "\"罗\"", -5, "上海古籍出版社", "1973.12", "39.50"},
    {1003, "聊斋志异", "蒲松龄", 242, "中华书局", "1962.07", kEuro + "26.00"},
};
// And one with a character GBK lacks, four bytes in GB18030.
const Book kWideBook = {1004, "𠀀字", "鲁迅", 1, "", "", ""};

// An empty catalogue; the file to import is books.csv.
struct ImportEncoding : PasswordFolder {
  void SetUp() override {
    BUILD_NEEDS(system_gb18030);
    PasswordFolder::SetUp();
    file_write(folder + "/text.txt", "");
  }

  CompanionResult import(const std::string& bytes, std::vector<std::string> options = {}) {
    file_write(folder + "/books.csv", bytes);
    options.push_back("books.csv");
    return import_with(options);
  }
};

struct Encoding {
  const char* name;
  const char* iconv_name;  // nullptr for UTF-8 as it is
  std::string mark;        // the byte order mark put first
  bool wide;               // holds characters outside GBK
};

const Encoding kEncodings[] = {
    {"UTF-8", nullptr, "", true},
    {"UTF-8 with a byte order mark", nullptr, "\xEF\xBB\xBF", true},
    {"UTF-16LE with a byte order mark", "UTF-16LE", "\xFF\xFE", true},
    {"UTF-16BE with a byte order mark", "UTF-16BE", "\xFE\xFF", true},
    {"GB18030", "GB18030", "", true},
    {"GBK", "GBK", "", false},
};

}  // namespace

TEST_F(ImportEncoding, EachEncodingSeparatorAndLineEndIsToldFromTheHeader) {
  for (const Encoding& encoding : kEncodings) {
    for (char separator : {',', ';', '\t'}) {
      for (const std::string line_end : {"\n", "\r\n"}) {
        SCOPED_TRACE(std::string(encoding.name) + ", separator " +
                     ::testing::PrintToString(separator) + (line_end == "\n" ? ", LF" : ", CR LF"));
        std::vector<Book> books = kBooks;
        if (encoding.wide) books.push_back(kWideBook);
        std::string text = csv_text(books, separator, line_end);
        file_write(folder + "/text.txt", "");
        CompanionResult result = import(
            encoding.mark + (encoding.iconv_name ? in_encoding(text, encoding.iconv_name) : text));
        EXPECT_EQ(result.errors, "Password: ");
        EXPECT_EQ(result.output, std::to_string(books.size()) +
                                     " books added; the catalogue now holds " +
                                     std::to_string(books.size()) + ".\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(catalogue(), csv_images(books));
      }
    }
  }
}

// A file of more than one read (1 MiB), in GB18030, cut by the reads inside
// a character: the conversion carries its first byte over to the next read.
TEST_F(ImportEncoding, ConversionCarriesACharacterCutBetweenReads) {
  std::vector<Book> books;
  for (int i = 1; i <= 30000; ++i)
    books.push_back({i, "红楼梦" + std::to_string(i % 1000), "曹雪芹", 242, "人民文学出版社",
                     "1982.03", "59.70"});
  std::string bytes = in_encoding(csv_text(books, ';', "\r\n"), "GB18030");
  // Where a character starts, going from the start: shift by one ASCII byte
  // if the first read ends between characters.
  auto cut_inside = [](const std::string& text, std::size_t at) {
    std::size_t i = 0;
    while (i < at) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      i += c < 0x80 ? 1 : (static_cast<unsigned char>(text[i + 1]) <= '9' ? 4 : 2);
    }
    return i != at;
  };
  constexpr std::size_t kRead = 1 << 20;
  ASSERT_GT(bytes.size(), kRead);
  if (!cut_inside(bytes, kRead)) {
    books[0].price = "159.70";
    bytes = in_encoding(csv_text(books, ';', "\r\n"), "GB18030");
  }
  ASSERT_TRUE(cut_inside(bytes, kRead));
  CompanionResult result = import(bytes);
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, "30000 books added; the catalogue now holds 30000.\n");
  EXPECT_EQ(catalogue(), csv_images(books));
}

TEST_F(ImportEncoding, FileThatCannotBeToldGetsOneLine) {
  const std::string neither =
      "the header row is neither UTF-8 nor GB18030 text naming the columns 登录号 … 价格 between "
      "commas, semicolons or tabs; nothing imported\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // after "bookcat-import: books.csv: "
  };
  const std::string header_utf16 =
      in_encoding("登录号,书名,作者名,分类号,出版单位,出版时间,价格\r\n", "UTF-16LE");
  const Case cases[] = {
      {"no header, numbers first", "7,书,,1,,,\r\n", neither},
      {"a header in English",
       in_encoding("reg,title,author,class,publisher,date,price\r\n1,书,,1,,,\r\n", "GBK"),
       neither},
      {"another separator", "登录号|书名|作者名|分类号|出版单位|出版时间|价格\r\n", neither},
      {"Latin-1 text", "T\xEDtulo,Autor\r\n", neither},
      {"bytes that are text in neither", "\x80\x81\xFF,\xFF\r\n", neither},
      {"a header alone without a line break", "abc", neither},
      {"UTF-16LE of other words", "\xFF\xFE" + in_encoding("a,b\r\n", "UTF-16LE"),
       "the header row is not UTF-16LE text naming the columns 登录号 … 价格 between commas, "
       "semicolons or tabs; nothing imported\n"},
      {"a UTF-16BE mark on UTF-16LE", "\xFE\xFF" + header_utf16,
       "the header row is not UTF-16BE text naming the columns 登录号 … 价格 between commas, "
       "semicolons or tabs; nothing imported\n"},
      {"UTF-16 without a mark", header_utf16, neither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompanionResult result = import(c.bytes);
    EXPECT_EQ(result.errors, "bookcat-import: books.csv: " + c.message);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(catalogue(), "");
  }
}

// Bytes that are no text in the encoding after the header: the reading
// stops at their line, nothing imported.
TEST_F(ImportEncoding, BytesThatAreNoTextLaterStopTheReadingAtTheirLine) {
  std::string gb = in_encoding(csv_text(kBooks, ',', "\r\n"), "GB18030");
  std::size_t third = gb.find("\r\n", gb.find("\r\n", gb.find("\r\n") + 2) + 2) + 2;
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const std::string utf16 = "\xFF\xFE" + in_encoding(csv_text(kBooks, ',', "\r\n"), "UTF-16LE");
  const Case cases[] = {
      {"a byte GB18030 has no character for", gb.substr(0, third) + "\xFF" + gb.substr(third),
       "line 4: not GB18030 text from here on; the rest was not read"},
      {"a character cut by the end", gb + "\x81",
       "line 5: not GB18030 text from here on; the rest was not read"},
      {"UTF-16 cut in a code unit", utf16 + "a",
       "line 5: not UTF-16LE text from here on; the rest was not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompanionResult result = import(c.bytes);
    EXPECT_EQ(result.errors, "bookcat-import: books.csv: " + c.error +
                                 "\nbookcat-import: books.csv: 1 error; nothing imported\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(catalogue(), "");
  }
}

TEST_F(ImportEncoding, ForcedEncodingOrSeparatorIsTakenAndAWrongOneFailsClearly) {
  const std::string semicolons = csv_text(kBooks, ';', "\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string bytes;
    std::string errors;  // "" for books imported
  };
  const Case cases[] = {
      {"UTF-16LE without a mark",
       {"--encoding", "UTF-16LE"},
       in_encoding(semicolons, "UTF-16LE"),
       ""},
      {"GBK by another name", {"--encoding", "CP936"}, in_encoding(semicolons, "GBK"), ""},
      {"the separator", {"--separator", ";"}, semicolons, ""},
      {"a tab by name",
       {"--separator", "tab", "--encoding", "GB18030"},
       in_encoding(csv_text(kBooks, '\t', "\n"), "GB18030"),
       ""},
      {"UTF-8 forced on GBK",
       {"--encoding", "UTF-8"},
       in_encoding(semicolons, "GBK"),
       "bookcat-import: books.csv: the header row is not UTF-8 text naming the columns 登录号 … "
       "价格 between commas, semicolons or tabs; nothing imported\n"},
      {"GBK forced on UTF-8",
       {"--encoding", "GBK"},
       semicolons,
       "bookcat-import: books.csv: the header row is not GBK text naming the columns 登录号 … 价格 "
       "between commas, semicolons or tabs; nothing imported\n"},
      {"a comma forced on semicolons",
       {"--separator", ","},
       semicolons,
       "bookcat-import: books.csv: the header row is neither UTF-8 nor GB18030 text naming the "
       "columns 登录号 … 价格 between commas; nothing imported\n"},
      {"an encoding iconv does not know",
       {"--encoding", "NO-SUCH-CODE"},
       semicolons,
       "bookcat-import: iconv knows no encoding NO-SUCH-CODE to read the file in; nothing "
       "imported\n"},
      {"an encoding named with control bytes, shown escaped",
       {"--encoding", "X\x1b]0;t\x07"},
       semicolons,
       "bookcat-import: iconv knows no encoding X\\x1b]0;t\\x07 to read the file in; nothing "
       "imported\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_write(folder + "/text.txt", "");
    CompanionResult result = import(c.bytes, c.options);
    if (c.errors.empty()) {
      EXPECT_EQ(result.errors, "Password: ");
      EXPECT_EQ(result.output, "3 books added; the catalogue now holds 3.\n");
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(catalogue(), csv_images(kBooks));
    } else {
      EXPECT_EQ(result.errors, c.errors);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(catalogue(), "");
    }
  }
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--separator", "\"", "books.csv"},
       "--separator takes one printable character other than the quote, or tab, not \""},
      {{"--separator", ";;", "books.csv"},
       "--separator takes one printable character other than the quote, or tab, not ;;"},
      {{"--separator", "\x1b", "books.csv"},
       "--separator takes one printable character other than the quote, or tab, not \\x1b"},
      {{"--encoding", "", "books.csv"}, "--encoding names no encoding"},
      {{"--encoding"}, "--encoding needs a value"},
      {{"books.csv", "--separator"}, "--separator needs a value"},
      {{"books.csv", "other.csv"}, "one CSV file at a time, not other.csv as well"},
  };
  for (const auto& [arguments, why] : refused) {
    CompanionResult result = companion_run(BOOKCAT_IMPORT_BINARY, arguments, folder, "");
    EXPECT_EQ(result.errors, "bookcat-import: " + why + "\n" + kImportUsage)
        << ::testing::PrintToString(arguments);
    EXPECT_EQ(result.status, 2);
  }
  EXPECT_EQ(catalogue(), "");
}

// GBK and CP936 are names of the program's own reading, as GB18030, their
// superset, on every system alike (Windows has no iconv to ask): a file
// that GBK holds, the euro sign as 0x80 and a four-byte code beside it,
// comes in under each name in any case.
TEST_F(ImportEncoding, GbkAndCp936AreKnownOnEverySystem) {
  const std::string bytes =
      "\xB5\xC7\xC2\xBC\xBA\xC5,\xCA\xE9\xC3\xFB,\xD7\xF7\xD5\xDF\xC3\xFB,\xB7\xD6\xC0\xE0\xBA\xC5,"
      "\xB3\xF6\xB0\xE6\xB5\xA5\xCE\xBB,\xB3\xF6\xB0\xE6\xCA\xB1\xBC\xE4,\xBC\xDB\xB8\xF1\r\n"
      "1,\xD6\xD0\xCE\xC4\x81\x30\x84\x36,\xBC\xD7,2,\xC9\xE7,2024,9.5\x80\r\n";
  for (const char* name : {"GBK", "CP936", "gbk", "cp936"}) {
    SCOPED_TRACE(name);
    file_write(folder + "/text.txt", "");
    CompanionResult result = import(bytes, {"--encoding", name});
    EXPECT_EQ(result.errors, "Password: ");
    EXPECT_EQ(result.output, "1 book added; the catalogue now holds 1.\n");
    EXPECT_EQ(result.status, 0);
    // The euro sign stored as code page 936 writes it.
    EXPECT_EQ(catalogue(),
              record_image(1, "中文¥", "甲", 2, "社", "2024", "").replace(94, 4, "9.5\x80"));
  }
}

// An encoding the build cannot read is refused at once, naming what would
// read it: the system's iconv on Linux; on Windows, which has none, the
// program's own readings, the only ones there. In English and in Chinese.
TEST(ImportEncodingName, UnknownIsRefusedSayingWhatReadsEncodingsHere) {
  const std::string folder = session_folder_make();
  file_write(folder + "/books.csv",
             kCsvHeader + "1001,红楼梦,曹雪芹,242,人民文学出版社,1982.03,\r\n");
  CompanionOptions chinese;
  chinese.environment = {"LANGUAGE=zh_CN"};
#if defined(_WIN32)
  const std::string english =
      "this build knows no encoding NO-SUCH-CODE to read the file in: it reads UTF-8, UTF-16LE, "
      "UTF-16BE, GB18030, GBK, CP936 only; nothing imported";
  const std::string in_chinese =
      "本程序不认识用来读取文件的编码 NO-SUCH-CODE：它只读取 "
      "UTF-8、UTF-16LE、UTF-16BE、GB18030、GBK、CP936；未导入任何图书";
#else
  const std::string english =
      "iconv knows no encoding NO-SUCH-CODE to read the file in; nothing imported";
  const std::string in_chinese = "iconv 不认识用来读取文件的编码 NO-SUCH-CODE；未导入任何图书";
#endif
  const std::pair<CompanionOptions, std::string> languages[] = {{{}, english},
                                                                {chinese, in_chinese}};
  for (const auto& [options, message] : languages) {
    SCOPED_TRACE(message);
    CompanionResult result = companion_run(
        BOOKCAT_IMPORT_BINARY, {"--encoding", "NO-SUCH-CODE", "books.csv"}, folder, "", options);
    EXPECT_EQ(result.errors, "bookcat-import: " + message + "\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"books.csv"});
  }
  session_folder_remove(folder);
}
