#include "sheet/xlsx_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <xlsxwriter.h>

#include "encoding/text_rules.h"
#include "platform/files.h"
#include "platform/process.h"
#include "sheet/xlsx_escape.h"
#include "words/file_error_words.h"

// libxlsxwriter makes each of its temporary files (the rows waiting to be
// written, then each part of the workbook) through this function of its own,
// which a program may define over the library's: here they are streams whose
// failed writes are seen (platform/files.h), on files that nothing is left
// of, so that a write that fails (a full disk, a size limit) is reported,
// and a killed program leaves no tmp.XXXXXXXXXX behind. The Windows build
// links the library in, its own definition with it: there the link sends
// the library's calls of it to the one below instead (--wrap,
// sheet/CMakeLists.txt).
#if defined(_WIN32)
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the link gives it
extern "C" FILE* __wrap_lxw_tmpfile(char* tmpdir) {
#else
extern "C" FILE* lxw_tmpfile(char* tmpdir) {
#endif
  return file_stream_unnamed(tmpdir ? tmpdir : ".");
}

namespace {

// The room a spreadsheet gives a character of the default font: two for
// the wide characters of East Asian scripts, one for the rest.
double text_width(std::string_view text) {
  double width = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    // Bytes that start no character count one each.
    uint32_t code = 0;
    std::size_t length = utf8_read(s + i, text.size() - i, &code);
    if (length == 0) length = 1;
    bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                (code >= 0xFFE0 && code <= 0xFFE6) || code >= 0x20000;
    width += wide ? 2 : 1;
    i += length;
  }
  return width;
}

// Text of the form _xHHHH_ (sheet/xlsx_escape.h) that is really in a cell
// gets its underscore written as _x005F_, to come back as it is;
// libxlsxwriter escapes control characters so itself. The text as it is
// when it holds no such form, else its escaped copy in *escaped.
const char* escape_underscores(std::string_view text, std::string* escaped) {
  std::size_t at = text.find("_x");
  if (at == std::string_view::npos) return text.data();
  std::size_t from = 0;
  bool any = false;
  for (; at != std::string_view::npos; at = text.find("_x", at + 1)) {
    if (!xlsx_escape_at(text, at)) continue;
    if (!any) escaped->clear();
    escaped->append(text, from, at - from).append("_x005F");
    from = at;
    any = true;
  }
  if (!any) return text.data();
  escaped->append(text, from, std::string_view::npos);
  return escaped->c_str();
}

void note(XlsxWriter* writer, lxw_error error) {
  if (error != LXW_NO_ERROR && writer->status == 0) writer->status = error;
}

void widen(XlsxWriter* writer, std::size_t column, double width) {
  if (width > writer->widths[column]) writer->widths[column] = width;
}

void put_text(XlsxWriter* writer, std::size_t column, const char* cell) {
  const std::string_view text(cell);
  // An empty text is no cell: the row stays as sparse as what it was made of.
  if (text.empty()) return;
  widen(writer, column, text_width(text));
  note(writer, worksheet_write_string(writer->sheet, writer->row, static_cast<lxw_col_t>(column),
                                      escape_underscores(text, &writer->cell), writer->text));
}

void put_number(XlsxWriter* writer, std::size_t column, int64_t value) {
  note(writer, worksheet_write_number(writer->sheet, writer->row, static_cast<lxw_col_t>(column),
                                      static_cast<double>(value), writer->number));
  widen(writer, column, static_cast<double>(std::to_string(value).size()));
}

}  // namespace

int xlsx_writer_open(XlsxWriter* writer, const char* path, const char* temp_folder,
                     std::span<const XlsxColumn> columns) {
  *writer = XlsxWriter{nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0, {}, {}, 0, 0};
  writer->columns.assign(columns.begin(), columns.end());
  writer->widths.assign(columns.size(), 0);
  file_streams_reset();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(temp_folder);
  writer->workbook = workbook_new_opt(path, &options);
  if (!writer->workbook) {
    writer->status = LXW_ERROR_MEMORY_MALLOC_FAILED;
    return 0;
  }
  writer->sheet = workbook_add_worksheet(writer->workbook, nullptr);
  writer->header = workbook_add_format(writer->workbook);
  writer->text = workbook_add_format(writer->workbook);
  writer->number = workbook_add_format(writer->workbook);
  if (!writer->sheet || !writer->header || !writer->text || !writer->number) {
    xlsx_writer_abandon(writer);
    writer->status = LXW_ERROR_MEMORY_MALLOC_FAILED;
    return 0;
  }
  format_set_bold(writer->header);
  format_set_num_format(writer->header, "@");
  format_set_num_format(writer->text, "@");
  format_set_num_format(writer->number, "0");
  worksheet_freeze_panes(writer->sheet, 1, 0);
  for (std::size_t column = 0; column < columns.size(); ++column) {
    note(writer, worksheet_write_string(writer->sheet, 0, static_cast<lxw_col_t>(column),
                                        columns[column].name, writer->header));
    // Bold takes a little more room.
    widen(writer, column, text_width(columns[column].name) + 1);
  }
  writer->row = 1;
  if (writer->status != 0) {
    xlsx_writer_abandon(writer);
    return 0;
  }
  return 1;
}

int xlsx_writer_add(XlsxWriter* writer, std::span<const XlsxCell> cells) {
  if (writer->row > kXlsxRowsLimit) {
    note(writer, LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    return 0;
  }
  if (cells.size() != writer->columns.size()) {
    note(writer, LXW_ERROR_PARAMETER_VALIDATION);
    return 0;
  }
  for (std::size_t column = 0; column < cells.size(); ++column) {
    if (writer->columns[column].kind == XlsxCellKind::whole_number)
      put_number(writer, column, cells[column].number);
    else
      put_text(writer, column, cells[column].text);
  }
  writer->row += 1;
  if (file_streams_failure() != 0 && writer->status == 0) {
    writer->status = LXW_ERROR_CREATING_TMPFILE;
    writer->system_error = file_streams_failure();
  }
  return writer->status == 0;
}

int xlsx_writer_close(XlsxWriter* writer) {
  // Each column also takes its cells' format, so that a cell typed into a
  // new row is text, or a whole number, as the column's cells are.
  for (std::size_t column = 0; column < writer->columns.size(); ++column) {
    bool whole = writer->columns[column].kind == XlsxCellKind::whole_number;
    note(writer, worksheet_set_column(writer->sheet, static_cast<lxw_col_t>(column),
                                      static_cast<lxw_col_t>(column), writer->widths[column] + 2,
                                      whole ? writer->number : writer->text));
  }
  // libxlsxwriter prints its errors with its source file's name and line;
  // standard error points elsewhere meanwhile.
  std::fflush(stderr);
  int kept = -1;
  int discard = -1;
  const bool silenced = file_duplicate(kStandardError, &kept) && file_open_discard(&discard) &&
                        file_duplicate_onto(discard, kStandardError);
  errno = 0;
  lxw_error closed = workbook_close(writer->workbook);
  int system_error = errno;
  writer->workbook = nullptr;
  if (silenced) (void)file_duplicate_onto(kept, kStandardError);
  if (kept >= 0) (void)file_close(kept);
  if (discard >= 0) (void)file_close(discard);
  note(writer, closed);
  if (closed != LXW_NO_ERROR && writer->system_error == 0) writer->system_error = system_error;
  // A write to a temporary file that failed, which the library does not see.
  if (file_streams_failure() != 0 && writer->status == 0) {
    writer->status = LXW_ERROR_CREATING_TMPFILE;
    writer->system_error = file_streams_failure();
  }
  return writer->status == 0;
}

void xlsx_writer_abandon(XlsxWriter* writer) {
  // The rows' temporary file is closed by workbook_close alone: freed
  // without it, the workbook would leave it open.
  if (writer->workbook && writer->sheet && writer->sheet->optimize_tmpfile) {
    std::fclose(writer->sheet->optimize_tmpfile);
    writer->sheet->optimize_tmpfile = nullptr;
    writer->sheet->file = nullptr;
  }
  if (writer->workbook) lxw_workbook_free(writer->workbook);
  writer->workbook = nullptr;
}

bool xlsx_writer_full(const XlsxWriter& writer) {
  return writer.status == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
}

const char* xlsx_writer_error(const XlsxWriter& writer) {
  if (writer.system_error != 0) return file_error_code_words(writer.system_error);
  return lxw_strerror(static_cast<lxw_error>(writer.status));
}
