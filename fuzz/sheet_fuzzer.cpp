// libFuzzer target for the companions' spreadsheet reading: any bytes as an
// .xlsx, .ods or .xls file for bookcat-import. The first byte chooses the
// format and the way: the rest is the file itself (always so for an .xls,
// a compound file of records, stored as they are), or (since a changed byte of
// a compressed archive mostly breaks its checksum) the XML of the parts
// that matter, separated by the byte 0x00 and stored uncompressed in a
// fresh archive beside fixed relationships: the sheet, the shared strings
// and the styles of an .xlsx, the content of an .ods. Every row handed over
// must be within the reading's limits, on a line after the row before, and
// then goes through the import's checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

#include "companions/import_check.h"
#include "csv/csv_reader.h"
#include "encoding/convert.h"
#include "fuzz/fuzz_support.h"
#include "sheet/sheet_reader.h"

namespace {

// The four constant parts are the same for each input that goes in as parts, so such an input
// varies only the sheet, shared strings and styles that they lead to.
const char kTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
const char kPackageRelations[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
const char kWorkbook[] =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
// Targets are relative to the xl folder: worksheets/sheet1.xml is the entry
// xl/worksheets/sheet1.xml made below, and rId1 is the id the workbook's one sheet gives. A
// renamed entry or id must change in both places.
const char kWorkbookRelations[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/></Relationships>";

// Both members are borrowed, here from constants or the fuzzer's input, and must outlive the call
// to archive_of.
struct Part {
  const char* name;
  std::string_view bytes;
};

// The parts as a stored zip archive, in memory.
std::string archive_of(const std::vector<Part>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) fuzz_fail("libzip cannot make a buffer");
  // zip_close drops the archive's own reference to the buffer. This second one keeps the written
  // bytes alive to be read back, and is given up by zip_source_free below.
  zip_source_keep(buffer);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!zip) fuzz_fail("libzip cannot open a buffer");
  for (const Part& part : parts) {
    // The final 0 leaves ownership of the bytes with the caller. libzip does not copy them and
    // reads them only in zip_close, so they must stay in place until then.
    zip_source_t* source = zip_source_buffer(zip, part.bytes.data(), part.bytes.size(), 0);
    zip_int64_t index = source ? zip_file_add(zip, part.name, source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) fuzz_fail("libzip cannot add a part");
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The entries are written to the buffer only here, so reading it back has to come after.
  if (zip_close(zip) != 0) fuzz_fail("libzip cannot write the archive");
  std::string bytes;
  if (zip_source_open(buffer) != 0) fuzz_fail("libzip cannot read the archive back");
  char chunk[4096];
  zip_int64_t n;
  while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(n));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

struct Seen {
  ImportErrors errors;
  ImportColumns columns;
  std::vector<NumberAt> numbers;
  bool header;
  bool header_ok;
  uint64_t last_line;
  CsvRow row;
};

// The cell limit the fuzzed reading is given: the import's.
constexpr std::size_t kCellLimit = 73;

SheetGo on_row(const SheetRow& sheet_row, void* data) {
  Seen* seen = static_cast<Seen*>(data);
  if (sheet_row.number == 0) {
    if (sheet_row.count != 0) fuzz_fail("a sheet's end with cells");
    return SheetGo::on;
  }
  if (sheet_row.number <= seen->last_line) fuzz_fail("a row on a line not after the one before");
  if (sheet_row.number > kSheetRowsLimit) fuzz_fail("a row below the last a sheet has");
  seen->last_line = sheet_row.number;
  if (sheet_row.count == 0 || sheet_row.count > kSheetColumnsLimit)
    fuzz_fail("a row of no cells, or beyond the columns limit");
  CsvRow& row = seen->row;
  row.fields.assign(sheet_row.count, std::string_view());
  row.count = sheet_row.count;
  row.line = static_cast<long>(sheet_row.number);
  for (std::size_t i = 0; i < row.count; ++i) {
    const SheetCell& cell = sheet_row.cells[i];
    // A number's text as the reader writes it may be longer than the cell
    // limit (a column of numbers takes the value), up to 400 bytes.
    const bool text = cell.kind == SheetCellKind::text;
    if (cell.shown.size() > (text ? kCellLimit : 400)) fuzz_fail("a cell beyond the cell limit");
    if ((cell.issue == SheetIssue::too_long && cell.length <= kCellLimit) ||
        (cell.issue == SheetIssue::none && cell.length > (text ? kCellLimit : 400)))
      fuzz_fail("a cell refused by a length it does not have, or taken beyond it");
    if (cell.issue != SheetIssue::none && !cell.shown.empty()) fuzz_fail("an issue with a text");
    if (cell.kind == SheetCellKind::date &&
        (cell.year < 1900 || cell.year > 9999 || cell.month < 1 || cell.month > 12 ||
         cell.day < 1 || cell.day > 31))
      fuzz_fail("a date that is none");
    if (cell.issue != SheetIssue::none && cell.issue != SheetIssue::too_long &&
        sheet_issue_text(cell).empty())
      fuzz_fail("an issue without words");
    row.fields[i] = cell.shown;
  }
  if (sheet_cell_reference(sheet_row.count - 1, sheet_row.number).empty())
    fuzz_fail("a cell without a name");
  if (!seen->header) {
    seen->header = true;
    seen->header_ok = import_columns_read(&seen->columns, row, &seen->errors);
    return SheetGo::on;
  }
  if (!seen->header_ok || import_row_is_blank(seen->columns, row)) return SheetGo::on;
  if (row.count < seen->columns.count) {
    row.fields.resize(seen->columns.count);
    row.count = seen->columns.count;
  }
  BookRecord record{};
  if (import_row_read(seen->columns, row, &record, &seen->errors))
    seen->numbers.push_back(NumberAt{record.reg_no, row.line});
  return SheetGo::on;
}

}  // namespace

// libfreexl 1.0.6 makes room for a sheet's cells again, without freeing
// what it made before, for each sheet of a workbook whose part gives no
// size: the reader bounds that room (sheet/xls_reader.h), which the library
// frees on no path, so it is not reported as a leak here.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:allocate_cells\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const SheetKind kind = data[0] & 4   ? SheetKind::xls
                         : data[0] & 1 ? SheetKind::ods
                                       : SheetKind::xlsx;
  const bool raw = (data[0] & 2) || kind == SheetKind::xls;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string file;
  if (raw) {
    file = rest;
  } else {
    std::string_view pieces[3];
    for (std::string_view& piece : pieces) {
      std::size_t end = rest.find('\0');
      piece = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (kind == SheetKind::ods)
      file = archive_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                         {"content.xml", pieces[0]}});
    else
      file = archive_of({{"[Content_Types].xml", kTypes},
                         {"_rels/.rels", kPackageRelations},
                         {"xl/workbook.xml", kWorkbook},
                         {"xl/_rels/workbook.xml.rels", kWorkbookRelations},
                         {"xl/worksheets/sheet1.xml", pieces[0]},
                         {"xl/sharedStrings.xml", pieces[1]},
                         {"xl/styles.xml", pieces[2]}});
  }
  int fd = memfd_create("sheet", MFD_CLOEXEC);
  if (fd < 0) fuzz_fail("no memory file");
  if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()))
    fuzz_fail("the memory file is short");
  Seen seen{};
  SheetOutcome outcome;
  int whole = sheet_read(fd, kind, SheetOptions{nullptr, kCellLimit}, on_row, &seen, &outcome);
  close(fd);
  if (whole != outcome.whole) fuzz_fail("the outcome disagrees with the result");
  if (!whole && outcome.text.empty()) fuzz_fail("a stop without a reason");
  if (outcome.row < 0) fuzz_fail("a stop on a row before the first");
  BookList empty{};
  import_numbers_check(&seen.numbers, empty, seen.columns, &seen.errors);
  import_errors_settle(&seen.errors);
  if (seen.errors.earliest.size() > kErrorsShown) fuzz_fail("more errors kept than shown");
  return 0;
}
