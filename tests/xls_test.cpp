// .xls workbooks on the real bookcat-import: one that LibreOffice saves as
// Excel 97-2003 from a workbook made as a librarian makes one (a hidden
// first sheet, numbers in their formats, a formula), imported with its
// summary; and compound files written here record by record, a plain one
// read and hostile or broken ones refused in one line each, before anything
// of them is given room (a few kilobytes that claim millions of cells, or
// the same claim over and over, or thousands of sheets).
// tests/xls_files.py makes the LibreOffice workbook.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "companion_run.h"
#include "import_folder.h"
#include "platform/files.h"
#include "sheet/sheet_reader.h"
#include "session.h"
#include "tests/harness/build_needs.h"

namespace {

const std::string kScript = std::string(BOOKCAT_SOURCE_DIR) + "/tests/xls_files.py";

// ---- A compound file of 512-byte sectors holding a BIFF8 workbook stream.

std::string le16(uint32_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string le32(uint32_t value) {
  return le16(value & 0xFFFF) + le16(value >> 16);
}

std::string record(uint16_t kind, const std::string& data) {
  return le16(kind) + le16(static_cast<uint32_t>(data.size())) + data;
}

// UTF-8 (of the Basic Multilingual Plane) as UTF-16LE.
std::string utf16(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : 3;
    uint32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : byte & 0x0F;
    for (std::size_t k = 1; k < length; ++k)
      code = code << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    out += le16(code);
    at += length;
  }
  return out;
}

std::size_t characters(const std::string& text) {
  return utf16(text).size() / 2;
}

std::string bof(uint16_t kind) {
  return record(0x0809,
                le16(0x0600) + le16(kind) + le16(0x0DBB) + le16(0x07CC) + le32(0) + le32(6));
}

std::string eof() {
  return record(0x000A, "");
}

std::string dimension(uint32_t rows, uint16_t columns) {
  return record(0x0200, le32(0) + le32(rows) + le16(0) + le16(columns) + le16(0));
}

std::string label(uint16_t row, uint16_t column, uint32_t string) {
  return record(0x00FD, le16(row) + le16(column) + le16(15) + le32(string));
}

std::string number(uint16_t row, uint16_t column, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return record(0x0203, le16(row) + le16(column) + le16(15) + le32(static_cast<uint32_t>(bits)) +
                            le32(static_cast<uint32_t>(bits >> 32)));
}

struct Sheet {
  std::string name;
  uint8_t state;  // 0 visible, 1 hidden
  std::string body;
};

// The workbook's own part (its formats, sheets and strings), then each
// sheet's part; `more_sheets` sheets named beside them have no part.
std::string workbook(const std::vector<Sheet>& sheets, const std::vector<std::string>& strings,
                     const std::string& before = "", int more_sheets = 0) {
  std::string head = bof(0x0005) + before + record(0x0042, le16(1200));
  for (int k = 0; k < 16; ++k) head += record(0x00E0, std::string(20, '\0'));
  std::string table =
      le32(static_cast<uint32_t>(strings.size())) + le32(static_cast<uint32_t>(strings.size()));
  for (const std::string& text : strings)
    table += le16(static_cast<uint32_t>(characters(text))) + '\1' + utf16(text);
  const std::string shared = record(0x00FC, table);
  std::vector<std::pair<uint8_t, std::string>> named;
  for (const Sheet& sheet : sheets) named.emplace_back(sheet.state, sheet.name);
  for (int k = 0; k < more_sheets; ++k) named.emplace_back(0, "x" + std::to_string(k));
  auto bound = [](uint32_t offset, uint8_t state, const std::string& name) {
    return record(0x0085, le32(offset) + static_cast<char>(state) + '\0' +
                              static_cast<char>(characters(name)) + '\1' + utf16(name));
  };
  std::size_t at = head.size() + shared.size() + eof().size();
  for (const auto& [state, name] : named) at += bound(0, state, name).size();
  std::string stream = head;
  for (std::size_t k = 0; k < named.size(); ++k) {
    stream +=
        bound(k < sheets.size() ? static_cast<uint32_t>(at) : 0, named[k].first, named[k].second);
    if (k < sheets.size()) at += bof(0x0010).size() + sheets[k].body.size() + eof().size();
  }
  stream += shared + eof();
  for (const Sheet& sheet : sheets) stream += bof(0x0010) + sheet.body + eof();
  return stream;
}

constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;

// The stream in sectors chained one after the other (padded to 4 KiB, so
// that it is not in the mini stream), then the directory, then the table;
// `next_of_third` replaces where the stream's third sector leads.
std::string compound(std::string stream, const std::string& name = "Workbook",
                     uint32_t next_of_third = 3) {
  if (stream.size() < 4096) stream.resize(4096, '\0');
  const uint32_t data = static_cast<uint32_t>((stream.size() + 511) / 512);
  std::string body = stream;
  body.resize(std::size_t{data} * 512, '\0');
  uint32_t tables = 1;
  while (data + 1 + tables > 128 * tables) ++tables;
  std::vector<uint32_t> table;
  for (uint32_t k = 0; k + 1 < data; ++k) table.push_back(k == 2 ? next_of_third : k + 1);
  table.push_back(kEnd);  // the stream's last sector
  table.push_back(kEnd);  // the directory's
  for (uint32_t k = 0; k < tables; ++k) table.push_back(0xFFFFFFFD);
  table.resize(std::size_t{128} * tables, kFree);
  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + le16(0x3E) +
                       le16(3) + le16(0xFFFE) + le16(9) + le16(6) + std::string(6, '\0') + le32(0) +
                       le32(tables) + le32(data) + le32(0) + le32(4096) + le32(kEnd) + le32(0) +
                       le32(kEnd) + le32(0);
  for (uint32_t k = 0; k < 109; ++k) header += le32(k < tables ? data + 1 + k : kFree);
  auto entry = [](const std::string& entry_name, char kind, uint32_t child, uint32_t start,
                  uint32_t size) {
    std::string encoded = entry_name.empty() ? "" : utf16(entry_name) + std::string(2, '\0');
    std::string out = encoded + std::string(64 - encoded.size(), '\0');
    out += le16(static_cast<uint32_t>(encoded.size())) + kind + '\1' + le32(kFree) + le32(kFree) +
           le32(child) + std::string(16 + 4 + 16, '\0') + le32(start) + le32(size) + le32(0);
    return out;
  };
  std::string directory = entry("Root Entry", 5, 1, kEnd, 0) +
                          entry(name, 2, kFree, 0, static_cast<uint32_t>(stream.size())) +
                          entry("", 0, kFree, 0, 0) + entry("", 0, kFree, 0, 0);
  std::string out = header + body + directory;
  for (uint32_t value : table) out += le32(value);
  return out;
}

const std::vector<std::string> kHeader{"登录号",   "书名",     "作者名", "分类号",
                                       "出版单位", "出版时间", "价格"};

// A header and the book 1013, in shared strings and number cells.
std::vector<std::string> plain_strings() {
  std::vector<std::string> strings = kHeader;
  for (const char* text : {"子夜", "茅盾", "人民文学出版社", "1980.01", "14.20"})
    strings.emplace_back(text);
  return strings;
}

std::string plain_cells() {
  std::string cells;
  for (uint16_t column = 0; column < 7; ++column) cells += label(0, column, column);
  return cells + number(1, 0, 1013) + label(1, 1, 7) + label(1, 2, 8) + number(1, 3, 246) +
         label(1, 4, 9) + label(1, 5, 10) + label(1, 6, 11);
}

std::string plain_workbook(const std::string& before = "") {
  return workbook({{"书目", 0, dimension(2, 7) + plain_cells()}}, plain_strings(), before);
}

// The import of a workbook put in the folder.
struct XlsImport : ImportFolder {
  CompanionResult import(const std::string& name) { return import_with({name}); }
};

}  // namespace

// LibreOffice's Excel 97-2003 file, through the dry run's listing and the
// import: the first visible sheet is read, each number as its format shows it (14.2 in "0.00"
// is 14.20, 28 in "#,##0.00" 28.00, 2009.1 in the general format 2009.1), a formula by its saved
// result, in whole-number columns the number itself.
TEST_F(XlsImport, WorkbookSavedByLibreOffice) {
  BUILD_NEEDS(python);
  CompanionResult made =
      companion_run(BOOKCAT_PYTHON, {kScript, "libreoffice", "books.xls"}, folder);
  if (made.status == 77) {
    // CI installs LibreOffice, and must never pass this test by skipping it.
    const char* ci = std::getenv("CI");
    ASSERT_FALSE(ci && std::string(ci) == "true") << made.output;
    GTEST_SKIP() << made.output;
  }
  ASSERT_EQ(made.status, 0) << made.errors;
  CompanionResult dry = companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "books.xls"}, folder);
  EXPECT_EQ(dry.output,
            "sheet 书目, F2 (出版时间): the number cell taken as shown, \"1980.01\"\n"
            "sheet 书目, G2 (价格): the number cell taken as shown, \"14.20\"\n"
            "sheet 书目, G3 (价格): the number cell taken as shown, \"9.5\"\n"
            "sheet 书目, B4 (书名): the number cell taken as shown, \"1984\"\n"
            "sheet 书目, F4 (出版时间): the number cell taken as shown, \"2009.1\"; if it stands "
            "for 2009.10, make the cell text and type 2009.10 again (a number keeps no zero at its "
            "end)\n"
            "sheet 书目, G4 (价格): the number cell taken as shown, \"28.00\"\n"
            "would add 1013 \"子夜\"\n"
            "would add 1014 \"中国小说史略\"\n"
            "would add 1015 \"1984\"\n"
            "3 books would be added; the catalogue would then hold 4; nothing changed (a dry "
            "run).\n");
  EXPECT_EQ(dry.errors, "");
  EXPECT_EQ(dry.status, 0);
  CompanionResult result = import("books.xls");
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, "3 books added; the catalogue now holds 4.\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(catalogue(),
            existing +
                record_image(1013, "子夜", "茅盾", 246, "人民文学出版社", "1980.01", "14.20") +
                record_image(1014, "中国小说史略", "鲁迅", 240, "北新书局", "1930.11", "9.5") +
                record_image(1015, "1984", "奥威尔", 561, "上海译文出版社", "2009.1", "28.00"));
}

// A compound file as written above is read as any workbook is.
TEST_F(XlsImport, PlainWorkbookIsRead) {
  file_write(folder + "/books.xls", compound(plain_workbook()));
  CompanionResult result = import("books.xls");
  EXPECT_EQ(result.errors, "Password: ");
  EXPECT_EQ(result.output, "1 book added; the catalogue now holds 2.\n");
  EXPECT_EQ(catalogue(), existing + record_image(1013, "子夜", "茅盾", 246, "人民文学出版社",
                                                 "1980.01", "14.20"));
}

namespace {

// What sheet_read hands up of a workbook: each row as "SHEET ROW: A1 B1 ...";
// a row whose first cell is a note of the library's asks for the next sheet.
SheetGo row_seen(const SheetRow& row, void* data) {
  auto* seen = static_cast<std::vector<std::string>*>(data);
  if (row.number == 0) return SheetGo::on;  // the sheet's end
  std::string line = std::string(row.sheet) + " " + std::to_string(row.number) + ":";
  for (std::size_t k = 0; k < row.count; ++k) line += " " + std::string(row.cells[k].shown);
  seen->push_back(line);
  return row.count > 0 && row.cells[0].shown == "本表由图书馆填写" ? SheetGo::next_sheet
                                                                   : SheetGo::on;
}

std::vector<std::string> rows_read(const std::string& path, const char* sheet,
                                   SheetOutcome* outcome) {
  std::vector<std::string> seen;
  int fd = -1;
  EXPECT_EQ(file_open_read(path.c_str(), &fd), 1) << path;
  if (fd < 0) return seen;
  EXPECT_EQ(sheet_read(fd, SheetKind::xls, SheetOptions{sheet, kSheetCellBytesLimit}, row_seen,
                       &seen, outcome),
            outcome->text.empty() ? 1 : 0);
  EXPECT_EQ(file_close(fd), 1);
  return seen;
}

}  // namespace

// The first visible worksheet is read, not a hidden one; the next visible
// one when the caller asks for it (a sheet of notes above the books); and
// by name the one named, hidden or not, or none, naming them all.
TEST_F(XlsImport, VisibleSheetsInTurnOrTheOneNamedAreRead) {
  std::vector<std::string> strings = plain_strings();
  strings.emplace_back("本表由图书馆填写");
  const std::string notes =
      dimension(1, 1) + label(0, 0, static_cast<uint32_t>(strings.size() - 1));
  const std::string books = dimension(2, 7) + plain_cells();
  const std::string path = folder + "/books.xls";
  file_write(path, compound(workbook({{"隐藏", 1, books}, {"说明", 0, notes}, {"书目", 0, books}},
                                     strings)));
  const std::string header = " 登录号 书名 作者名 分类号 出版单位 出版时间 价格";
  const std::string book = " 1013 子夜 茅盾 246 人民文学出版社 1980.01 14.20";
  SheetOutcome outcome;
  EXPECT_EQ(
      rows_read(path, nullptr, &outcome),
      (std::vector<std::string>{"说明 1: 本表由图书馆填写", "书目 1:" + header, "书目 2:" + book}));
  EXPECT_EQ(outcome.sheet, "书目");
  EXPECT_EQ(rows_read(path, "隐藏", &outcome),
            (std::vector<std::string>{"隐藏 1:" + header, "隐藏 2:" + book}));
  outcome.text = "no such sheet";
  EXPECT_EQ(rows_read(path, "无", &outcome), std::vector<std::string>{});
  EXPECT_EQ(outcome.text, "no sheet named 无 (the sheets: 隐藏, 说明, 书目)");
}

// The import takes the first visible worksheet with a header, passing over
// a hidden one and one of notes, or with --sheet the one named.
TEST_F(XlsImport, ImportTakesTheSheetWithTheHeaderOrTheOneNamed) {
  std::vector<std::string> strings = plain_strings();
  strings.emplace_back("本表由图书馆填写");
  const std::string notes =
      dimension(1, 1) + label(0, 0, static_cast<uint32_t>(strings.size() - 1));
  const std::string books = dimension(2, 7) + plain_cells();
  file_write(
      folder + "/books.xls",
      compound(workbook({{"隐藏", 1, books}, {"说明", 0, notes}, {"书目", 0, books}}, strings)));
  const std::string added =
      existing + record_image(1013, "子夜", "茅盾", 246, "人民文学出版社", "1980.01", "14.20");
  CompanionResult result = import("books.xls");
  EXPECT_EQ(result.output, "1 book added; the catalogue now holds 2.\n") << result.errors;
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(catalogue(), added);
  file_write(folder + "/text.txt", existing);
  CompanionResult named = companion_run(BOOKCAT_IMPORT_BINARY, {"--sheet", "隐藏", "books.xls"},
                                        folder, kPassword + "\n");
  EXPECT_EQ(named.output, "1 book added; the catalogue now holds 2.\n") << named.errors;
  EXPECT_EQ(catalogue(), added);
}

// Each hostile or broken file is refused in one line, the catalogue as it
// was. The first two are a few kilobytes each whose cells, given room for
// every cell up to the last (as libfreexl gives it), would take 256 MB and
// 84 MB; a sheet's DIMENSION records claiming every cell, 300 times, beside
// 2,000 sheets of no cells, cost nothing, the extent being the cells'.
TEST_F(XlsImport, HostileFilesAreRefusedInOneLine) {
  const std::string claims =
      "the workbook's sheets claim more cells than this import reads (a damaged file?)";
  std::string sheet_cells = plain_cells();
  std::vector<Sheet> far_sheets;
  for (int k = 0; k < 10; ++k)
    far_sheets.push_back({"第" + std::to_string(k), 0, dimension(2, 7) + number(65535, 7, 1)});
  std::string cut = plain_workbook() + le16(0x0203) + le16(0xFFF0);
  cut.resize(8192, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // after "bookcat-import: books.xls: "
  };
  const Case cases[] = {
      {"a cell in a sheet's last row and column",
       compound(workbook({{"书目", 0, dimension(2, 7) + sheet_cells + number(65535, 255, 1)}},
                         plain_strings())),
       claims},
      {"ten sheets with a cell in their last row", compound(workbook(far_sheets, plain_strings())),
       claims},
      {"only a hidden sheet",
       compound(workbook({{"说明", 1, dimension(2, 7) + sheet_cells}}, plain_strings())),
       "the workbook has no visible worksheet"},
      {"a password", compound(plain_workbook(record(0x002F, std::string(2, '\0')))),
       "the workbook is protected by a password, which this import cannot open; save it "
       "without one"},
      {"a record past the end", compound(cut),
       "a damaged .xls workbook (a record runs past its end)"},
      {"a chain of sectors out of the file", compound(plain_workbook(), "Workbook", 0x00FFFFF0),
       "a damaged .xls workbook (a chain of sectors leads out of the file)"},
      {"no workbook in it", compound(plain_workbook(), "WordDocument"),
       "not an .xls workbook (a compound file with no workbook in it: a Word or PowerPoint "
       "file?)"},
      {"text", "登录号,书名\r\n", "not an .xls workbook (Excel 97-2003)"},
      {"empty", "", "not an .xls workbook (Excel 97-2003)"},
      {"a zip archive", "PK\x03\x04" + std::string(100, '\0'),
       "not an .xls workbook but a zip archive, as .xlsx and .ods files are; name it so"},
  };
  for (const Case& c : cases) {
    file_write(folder + "/books.xls", c.bytes);
    CompanionResult result = import("books.xls");
    EXPECT_EQ(result.errors, "bookcat-import: books.xls: " + c.error + "; nothing imported\n")
        << c.name;
    EXPECT_EQ(result.output, "") << c.name;
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(catalogue(), existing) << c.name;
  }
  // What a sheet's DIMENSION records claim counts for nothing: its cells do.
  std::string many_dimensions;
  for (int k = 0; k < 300; ++k) many_dimensions += dimension(65536, 256);
  file_write(folder + "/books.xls", compound(workbook({{"书目", 0, many_dimensions + sheet_cells}},
                                                      plain_strings(), "", 2000)));
  CompanionResult lying = import("books.xls");
  EXPECT_EQ(lying.output, "1 book added; the catalogue now holds 2.\n") << lying.errors;
  file_write(folder + "/text.txt", existing);

  ASSERT_TRUE(std::filesystem::create_directory(folder + "/folder.xls"));
  CompanionResult folder_import = import("folder.xls");
  EXPECT_EQ(folder_import.errors,
            "bookcat-import: folder.xls: not a regular file, which an .xls workbook must be; "
            "nothing imported\n");
  // A file larger than any .xls is refused by its size, unread (sparse here).
  std::filesystem::resize_file(folder + "/books.xls", (uint64_t{256} << 20) + 1);
  CompanionResult large = import("books.xls");
  EXPECT_EQ(large.errors,
            "bookcat-import: books.xls: an .xls file of more than 256 MiB, more than Excel "
            "97-2003 saves; nothing imported\n");
  EXPECT_EQ(catalogue(), existing);
}
