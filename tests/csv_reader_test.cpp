// The CSV reader: rows, fields and the lines they start on, for the line
// ends and quoting a file may have, fed whole, in two pieces at every place,
// and one byte at a time; and the lines it splits itself against libcsv
// reading every line; the limits on a field's size and a row's fields; and
// the encoding and separator told by the columns the caller names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv/csv_encoding.h"
#include "csv/csv_reader.h"

namespace {

struct Read {
  std::vector<std::vector<std::string>> rows;
  std::vector<long> lines;
  int ok;
  long error_line;
  CsvStop stop;
  bool operator==(const Read& other) const {
    return rows == other.rows && lines == other.lines && ok == other.ok &&
           error_line == other.error_line && stop == other.stop;
  }
};

void PrintTo(const Read& read, std::ostream* out) {
  *out << "ok " << read.ok << " error line " << read.error_line << " stop "
       << static_cast<int>(read.stop) << ":";
  for (std::size_t i = 0; i < read.rows.size(); ++i) {
    *out << " [line " << read.lines[i];
    for (const std::string& field : read.rows[i]) *out << " " << ::testing::PrintToString(field);
    *out << "]";
  }
}

void keep_row(const CsvRow& row, void* data) {
  Read* read = static_cast<Read*>(data);
  read->rows.emplace_back();
  for (std::size_t i = 0; i < row.count; ++i) read->rows.back().emplace_back(row.fields[i]);
  read->lines.push_back(row.line);
}

// Limits far below the real ones, for short texts that reach them.
struct Limits {
  std::size_t field = kCsvFieldLimit;
  std::size_t fields = kCsvFieldsLimit;
};

// Reads `text` in pieces cut at the given places.
Read read_in_pieces(const std::string& text, const std::vector<std::size_t>& cuts,
                    bool libcsv_only = false, Limits limits = {}, char separator = ',') {
  Read read{{}, {}, 0, 0, CsvStop::none};
  CsvReader reader;
  EXPECT_EQ(csv_reader_init(&reader, keep_row, &read), 1);
  if (separator != ',') csv_reader_set_separator(&reader, separator);
  reader.libcsv_only = libcsv_only;
  reader.field_limit = limits.field;
  reader.fields_limit = limits.fields;
  std::size_t from = 0;
  int ok = 1;
  for (std::size_t cut : cuts) {
    if (ok) ok = csv_reader_feed(&reader, text.data() + from, cut - from);
    from = cut;
  }
  if (ok) ok = csv_reader_feed(&reader, text.data() + from, text.size() - from);
  if (ok) ok = csv_reader_finish(&reader);
  read.ok = ok;
  read.error_line = reader.error_line;
  read.stop = reader.stop;
  csv_reader_release(&reader);
  return read;
}

Read read_whole(const std::string& text, bool libcsv_only = false, char separator = ',') {
  return read_in_pieces(text, {}, libcsv_only, {}, separator);
}

using Rows = std::vector<std::vector<std::string>>;

struct Case {
  const char* name;
  std::string text;
  Rows rows;
  std::vector<long> lines;
  long error_line;  // 0 when the text is CSV
};

const Case kCases[] = {
    {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}, 0},
    {"LF and no break at the end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}, 0},
    {"CR alone", "a\rb\r", {{"a"}, {"b"}}, {1, 2}, 0},
    {"blank lines are passed over", "\r\n\na\r\n\r\n\nb\n", {{"a"}, {"b"}}, {3, 6}, 0},
    {"empty fields", ",\r\n,,\r\n", {{"", ""}, {"", "", ""}}, {1, 2}, 0},
    {"spaces and tabs belong to the field", " a ,\tb\t, \r\n", {{" a ", "\tb\t", " "}}, {1}, 0},
    {"quoted commas, quotes and line breaks",
     "\"a,b\",\"\"\"q\"\"\",\"x\r\ny\nz\"\r\nn\r\n",
     {{"a,b", "\"q\"", "x\r\ny\nz"}, {"n"}},
     {1, 4},
     0},
    {"a quoted field with spaces around its text", "\" a \",\"\"\r\n", {{" a ", ""}}, {1}, 0},
    {"a byte order mark",
     "\xEF\xBB\xBF"
     "a,b\r\n",
     {{"a", "b"}},
     {1},
     0},
    {"a byte order mark alone", "\xEF\xBB\xBF", {}, {}, 0},
    {"a byte order mark cut short is text", "\xEF\xBB", {{"\xEF\xBB"}}, {1}, 0},
    {"UTF-8 text", "登录号,书名\r\n1,书\r\n", {{"登录号", "书名"}, {"1", "书"}}, {1, 2}, 0},
    {"a quote inside a field without quotes", "a\r\nb\"c\r\nd\r\n", {{"a"}}, {1}, 2},
    {"text after a closing quote", "\"a\"b\r\n", {}, {}, 1},
    {"a space after a closing quote", "\"a\" ,b\r\n", {}, {}, 1},
    {"a quote never closed", "a\r\n\"b,\r\nc\r\n", {{"a"}}, {1}, 2},
    {"an empty text", "", {}, {}, 0},
};

}  // namespace

TEST(CsvReader, RowsFieldsAndLinesFedWholeInTwoPiecesAndByteByByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Read expected{c.rows, c.lines, c.error_line == 0 ? 1 : 0, c.error_line,
                  c.error_line == 0 ? CsvStop::none : CsvStop::not_csv};
    EXPECT_EQ(read_whole(c.text), expected);
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(cut);
      ASSERT_EQ(read_in_pieces(c.text, {cut}), expected);
    }
    std::vector<std::size_t> every;
    for (std::size_t cut = 1; cut < c.text.size(); ++cut) every.push_back(cut);
    EXPECT_EQ(read_in_pieces(c.text, every), expected);
  }
}

// The lines the reader splits itself must read as libcsv reads them, with
// each separator.
TEST(CsvReader, SplitLinesReadAsLibcsvReadsThem) {
  std::vector<std::string> texts;
  for (const Case& c : kCases) texts.push_back(c.text);
  const std::string pieces[] = {"a",  ",", ";",  "\r\n", "\n",   "\r",
                                "\"", " ", "\t", "书",   "\"\"", "x,y"};
  // Every text of up to four pieces from the list.
  std::vector<std::string> level{""};
  for (int length = 0; length < 4; ++length) {
    std::vector<std::string> next;
    for (const std::string& start : level)
      for (const std::string& piece : pieces) next.push_back(start + piece);
    texts.insert(texts.end(), next.begin(), next.end());
    level = next;
  }
  for (char separator : {',', ';', '\t'}) {
    SCOPED_TRACE(::testing::PrintToString(separator));
    for (const std::string& text : texts) {
      SCOPED_TRACE(::testing::PrintToString(text));
      ASSERT_EQ(read_whole(text, false, separator), read_whole(text, true, separator));
    }
  }
}

// Another separator splits where a comma did, and a comma is then text.
TEST(CsvReader, FieldsAreSplitAtTheSeparatorSet) {
  EXPECT_EQ(read_whole("a;b,c\r\n\"x;y\";z\r\n", false, ';').rows,
            (Rows{{"a", "b,c"}, {"x;y", "z"}}));
  EXPECT_EQ(read_whole("a\tb;c\r\n\"x\ty\"\t\r\n", false, '\t').rows,
            (Rows{{"a", "b;c"}, {"x\ty", ""}}));
}

// A field longer than the limit, or a row of more fields, stops the reading
// where that row starts, the rows before it read, whichever path reads the
// line and however the text is cut.
TEST(CsvReader, FieldOrRowBeyondItsLimitStopsTheReadingAtThatRow) {
  const Limits limits{4, 3};
  struct LimitCase {
    const char* name;
    std::string text;
    Rows rows;
    long error_line;
    CsvStop stop;
  };
  const LimitCase cases[] = {
      {"fields at the limits", "abcd,\"wxyz\",e\r\n", {{"abcd", "wxyz", "e"}}, 0, CsvStop::none},
      {"a field one byte longer", "a\r\nabcde,f\r\ng\r\n", {{"a"}}, 2, CsvStop::long_field},
      {"the last field, without a line break", "a\r\nb,cdefg", {{"a"}}, 2, CsvStop::long_field},
      {"a quoted field over lines", "a\r\n\"ab\r\ncd\"\r\n", {{"a"}}, 2, CsvStop::long_field},
      {"a quoted field never closed", "a\r\n\"abcdefgh", {{"a"}}, 2, CsvStop::long_field},
      {"a long field that stops being CSV", "a\r\nabcdef\"g\r\n", {{"a"}}, 2, CsvStop::long_field},
      {"quoted fields with doubled quotes",
       "\"a\"\"\"\"b\",\"abc\"\"\"\r\n",
       {{"a\"\"b", "abc\""}},
       0,
       CsvStop::none},
      {"a short field that stops being CSV", "a\r\nab\"cdefgh\r\n", {{"a"}}, 2, CsvStop::not_csv},
      {"a row of one field more",
       "a,b,c\r\na,b,c,d\r\ne\r\n",
       {{"a", "b", "c"}},
       2,
       CsvStop::too_many_fields},
      {"empty fields count", ",,,\r\n", {}, 1, CsvStop::too_many_fields},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long> lines;
    for (std::size_t i = 0; i < c.rows.size(); ++i) lines.push_back(static_cast<long>(i) + 1);
    Read expected{c.rows, lines, c.error_line == 0 ? 1 : 0, c.error_line, c.stop};
    for (bool libcsv_only : {false, true}) {
      EXPECT_EQ(read_in_pieces(c.text, {}, libcsv_only, limits), expected);
      for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(read_in_pieces(c.text, {cut}, libcsv_only, limits), expected);
      }
      std::vector<std::size_t> every;
      for (std::size_t cut = 1; cut < c.text.size(); ++cut) every.push_back(cut);
      EXPECT_EQ(read_in_pieces(c.text, every, libcsv_only, limits), expected);
    }
  }
}

// The names a header row may hold are the caller's alone: a header of the
// catalogue's names is no header for other columns, and a column named
// twice counts once.
namespace {

int toy_column(std::string_view cell) {
  if (cell == "one") return 0;
  if (cell == "two") return 1;
  if (cell == "drei") return 2;
  return -1;
}

}  // namespace

TEST(CsvEncoding, TheHeaderNamesTheCallersColumns) {
  const CsvColumns columns{toy_column, 3, "one", "drei"};
  struct Case {
    const char* name;
    std::string_view start;
    int detected;
    char separator;
    bool header_later;
    const char* tried;
  };
  const Case cases[] = {
      {"semicolons", "x;two;drei\r\n1;2;3\r\n", 1, ';', false, ""},
      {"tabs beat a comma inside a name", "one,two\tdrei\tone\r\n", 1, '\t', false, ""},
      {"a title above", "a title\none,two\n", 1, ',', true, ""},
      {"the same column twice", "one,one\nx,two,drei\n", 1, ',', true, ""},
      {"the catalogue's names", "\xE4\xB9\xA6\xE5\x90\x8D,\xE4\xBD\x9C\xE8\x80\x85\n", 0, ',',
       false,
       "neither UTF-8 nor GB18030 text naming the columns one \xE2\x80\xA6 drei between commas, "
       "semicolons or tabs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvFormat format{};
    std::string tried;
    ASSERT_EQ(csv_encoding_detect(c.start, true, nullptr, 0, columns, &format, &tried), c.detected)
        << tried;
    EXPECT_EQ(tried, c.tried);
    if (!c.detected) continue;
    EXPECT_EQ(format.encoding, "UTF-8");
    EXPECT_EQ(format.separator, c.separator);
    EXPECT_EQ(format.header_later, c.header_later);
  }
}
