/*
 * Picks the reader for an open spreadsheet file and turns away archives with too many members or
 * clashing names. sheet_read takes an .xls straight to xls_read. For the zip formats it first
 * reads the member count from the file's tail, then opens a duplicate descriptor with libzip,
 * checks the count again and looks for a repeated name, and only then hands the archive to
 * xlsx_read or ods_read. The row-building state, SheetRows, lives just for that call and shares
 * the caller's outcome. The remaining functions map a file name to a format and a cell's issue to
 * words.
 */
#include "sheet/sheet_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <zip.h>

#include "encoding/ascii_case.h"
#include "platform/files.h"
#include "words/messages.h"
#include "sheet/ods_reader.h"
#include "sheet/sheet_rows.h"
#include "sheet/xls_reader.h"
#include "sheet/xlsx_reader.h"
#include "words/file_error_words.h"

namespace {

// Starts from the highest byte, so each shift makes room for the next lower one: the bytes 10 27
// (hex) give 0x2710, which is 10,000. More than 8 bytes would push the high ones out of the
// result.
uint64_t little_endian(const unsigned char* bytes, int size) {
  uint64_t value = 0;
  for (int k = size - 1; k >= 0; --k) value = (value << 8) | bytes[k];
  return value;
}

// The members the archive's end record says it has (its zip64 record's
// when it has one), read before libzip reads the directory they are listed
// in. 1 with *count set; 0 when there is no such record, which libzip then
// finds out.
int members_counted(int fd, uint64_t size, uint64_t* count) {
  // The end record is 22 bytes and a comment of at most 65,535.
  constexpr std::size_t kEndRoom = 22 + 65535;
  const std::size_t room = size < kEndRoom ? static_cast<std::size_t>(size) : kEndRoom;
  std::vector<unsigned char> tail(room);
  const int64_t from = static_cast<int64_t>(size - room);
  // Below 22 bytes no end record fits, and room - 22 on the next line would wrap around.
  if (room < 22 || file_read_at(fd, tail.data(), room, from) != static_cast<long>(room)) return 0;
  // Searches backwards from the last place a whole record fits, so the match nearest the end wins.
  // The decrement runs once more when at is 0, so a search that finds nothing leaves the largest
  // size_t, which the test after the loop looks for.
  std::size_t at = room - 22 + 1;
  while (at-- > 0)
    if (tail[at] == 'P' && tail[at + 1] == 'K' && tail[at + 2] == 5 && tail[at + 3] == 6) break;
  if (at == static_cast<std::size_t>(-1)) return 0;
  *count = little_endian(&tail[at + 10], 2);
  // 0xFFFF in this two-byte field means that the count is kept in the zip64 record; a smaller
  // number is the count itself.
  if (*count != 0xFFFF) return 1;
  // A zip64 archive: its locator stands just before, and leads to its record.
  if (at < 20) return 0;
  const unsigned char* locator = &tail[at - 20];
  if (locator[0] != 'P' || locator[1] != 'K' || locator[2] != 6 || locator[3] != 7) return 0;
  // The offset comes from the file, so it is compared with the size before being cast to a signed
  // type. The 40 bytes read there end just after the eight-byte count at offset 32.
  uint64_t record_at = little_endian(locator + 8, 8);
  unsigned char record[40];
  if (record_at > size ||
      file_read_at(fd, record, sizeof record, static_cast<int64_t>(record_at)) !=
          static_cast<long>(sizeof record))
    return 0;
  if (record[0] != 'P' || record[1] != 'K' || record[2] != 6 || record[3] != 6) return 0;
  *count = little_endian(record + 32, 8);
  return 1;
}

// The first name two members share (case set aside, as parts are found),
// or "" when there is none.
std::string twice_named(zip_t* zip, zip_int64_t entries) {
  // Sorting the folded copies puts equal names side by side, so one pass over neighbours finds a
  // pair: "A.xml" and "a.xml" both become "a.xml", which is also the form returned. The caller
  // rules out a negative count first, since it is cast for the reserve.
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(entries));
  for (zip_int64_t index = 0; index < entries; ++index) {
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
    std::string folded = name ? name : "";
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    names.push_back(std::move(folded));
  }
  std::sort(names.begin(), names.end());
  auto twice = std::adjacent_find(names.begin(), names.end());
  return twice == names.end() ? "" : *twice;
}

}  // namespace

SheetKind sheet_kind_of_name(const char* name) {
  // The dot is part of each suffix, so "a.xlsx" does not match ".xls" and the order of these tests
  // does not matter.
  if (ascii_case_ends_with(name, ".xlsx")) return SheetKind::xlsx;
  if (ascii_case_ends_with(name, ".ods")) return SheetKind::ods;
  if (ascii_case_ends_with(name, ".xls")) return SheetKind::xls;
  return SheetKind::none;
}

std::string sheet_issue_text(const SheetCell& cell) {
  switch (cell.issue) {
    case SheetIssue::none:
    case SheetIssue::too_long: break;
    case SheetIssue::no_result:
      return _(
          "a formula without its result saved; open the file in a spreadsheet and save it, "
          "or store the value");
    case SheetIssue::no_shared_string: return _("refers to a shared string the file does not have");
    case SheetIssue::not_number: return _("a number cell that holds no number");
    case SheetIssue::not_boolean: return _("a true/false cell that holds neither");
    case SheetIssue::not_date: return _("a date cell that holds no date from 1900 to 9999");
    case SheetIssue::text_result_unread:
      return _(
          "a formula whose text result this import does not read in an Excel 5 workbook; "
          "store the value, or save the file as .xlsx");
  }
  // Both none and too_long end up here. The sizes are those of the whole text, even where shown
  // has been dropped.
  return text_format(_("a cell of %zu characters (%zu bytes)"), cell.characters, cell.length);
}

int sheet_read(int fd, SheetKind kind, const SheetOptions& options, SheetRowHandler on_row,
               void* data, SheetOutcome* outcome) {
  *outcome = SheetOutcome{1, 0, "", ""};
  const char* format = kind == SheetKind::xlsx  ? _("an .xlsx workbook")
                       : kind == SheetKind::xls ? _("an .xls workbook")
                                                : _("an .ods spreadsheet");
  // An archive is read here and there, not from start to end.
  FileInfo info;
  if (!file_info_of(fd, &info) || info.kind != FileKind::regular)
    return sheet_file_failure(outcome,
                              text_format(_("not a regular file, which %s must be"), format));
  if (kind == SheetKind::xls) {
    SheetRows rows;
    sheet_rows_init(&rows, on_row, data, options, outcome);
    return xls_read(fd, options.sheet_name, &rows);
  }
  uint64_t counted = 0;
  if (members_counted(fd, static_cast<uint64_t>(info.size), &counted) &&
      counted > kSheetEntriesLimit)
    return sheet_file_failure(outcome,
                              text_format(_("an archive of more than %llu members, which no "
                                            "spreadsheet is"),
                                          static_cast<unsigned long long>(kSheetEntriesLimit)));
  // libzip closes the descriptor it is given.
  int own = -1;
  if (!file_duplicate(fd, &own))
    return sheet_file_failure(outcome,
                              text_format(_("cannot read it: %s"), file_error_code_words(errno)));
  int code = 0;
  zip_t* zip = zip_fdopen(own, 0, &code);
  // When opening fails, libzip has not taken over the descriptor, so it is closed here; after a
  // success zip_discard closes it.
  if (!zip) {
    (void)file_close(own);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Made before zip_error_fini, which releases the string zip_error_strerror returns.
    std::string text =
        code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS
            ? text_format(_("not %s (not a zip archive)"), format)
            : text_format(_("cannot read it as %s: %s"), format, zip_error_strerror(&error));
    zip_error_fini(&error);
    return sheet_file_failure(outcome, text);
  }
  int whole = 0;
  zip_int64_t entries = zip_get_num_entries(zip, 0);
  // Checked again because members_counted may have found no record. The limit also bounds the
  // names twice_named copies and sorts.
  if (entries < 0 || static_cast<uint64_t>(entries) > kSheetEntriesLimit) {
    sheet_file_failure(outcome, text_format(_("an archive of more than %llu members, which no "
                                              "spreadsheet is"),
                                            static_cast<unsigned long long>(kSheetEntriesLimit)));
  } else if (std::string twice = twice_named(zip, entries); !twice.empty()) {
    sheet_file_failure(outcome, text_format(_("two members of the archive named %s; the file is "
                                              "damaged"),
                                            twice.c_str()));
  } else {
    SheetRows rows;
    sheet_rows_init(&rows, on_row, data, options, outcome);
    whole = kind == SheetKind::xlsx ? xlsx_read(zip, options.sheet_name, &rows)
                                    : ods_read(zip, options.sheet_name, &rows);
  }
  // Nothing was changed, so the archive is dropped without being written. Both the refusals above
  // and the finished reading pass through here.
  zip_discard(zip);
  return whole;
}
