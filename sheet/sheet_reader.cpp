#include "sheet/sheet_reader.h"

#include <cerrno>
#include <cstring>
#include <zip.h>

#include "encoding/ascii_case.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "sheet/ods_reader.h"
#include "sheet/sheet_rows.h"
#include "sheet/xls_reader.h"
#include "sheet/xlsx_reader.h"

namespace {

int file_failure(SheetOutcome* outcome, std::string text) {
  outcome->whole = 0;
  outcome->row = 0;
  outcome->text = std::move(text);
  return 0;
}

}  // namespace

SheetKind sheet_kind_of_name(const char* name) {
  if (ascii_case_ends_with(name, ".xlsx")) return SheetKind::xlsx;
  if (ascii_case_ends_with(name, ".ods")) return SheetKind::ods;
  if (ascii_case_ends_with(name, ".xls")) return SheetKind::xls;
  return SheetKind::none;
}

int sheet_read(int fd, SheetKind kind, SheetRowHandler on_row, void* data, SheetOutcome* outcome) {
  *outcome = SheetOutcome{1, 0, ""};
  const char* format = kind == SheetKind::xlsx  ? _("an .xlsx workbook")
                       : kind == SheetKind::xls ? _("an .xls workbook")
                                                : _("an .ods spreadsheet");
  // An archive is read here and there, not from start to end.
  FileInfo info;
  if (!file_info_of(fd, &info) || info.kind != FileKind::regular)
    return file_failure(outcome,
                        messages_format(_("not a regular file, which %s must be"), format));
  if (kind == SheetKind::xls) {
    SheetRows rows;
    sheet_rows_init(&rows, on_row, data, outcome);
    return xls_read(fd, &rows);
  }
  // libzip closes the descriptor it is given.
  int own = -1;
  if (!file_duplicate(fd, &own))
    return file_failure(outcome, messages_format(_("cannot read it: %s"), std::strerror(errno)));
  int code = 0;
  zip_t* zip = zip_fdopen(own, 0, &code);
  if (!zip) {
    (void)file_close(own);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text =
        code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS
            ? messages_format(_("not %s (not a zip archive)"), format)
            : messages_format(_("cannot read it as %s: %s"), format, zip_error_strerror(&error));
    zip_error_fini(&error);
    return file_failure(outcome, text);
  }
  int whole = 0;
  zip_int64_t entries = zip_get_num_entries(zip, 0);
  if (entries < 0 || static_cast<uint64_t>(entries) > kSheetEntriesLimit) {
    file_failure(outcome, messages_format(_("an archive of more than %llu members, which no "
                                            "spreadsheet is"),
                                          static_cast<unsigned long long>(kSheetEntriesLimit)));
  } else {
    SheetRows rows;
    sheet_rows_init(&rows, on_row, data, outcome);
    whole = kind == SheetKind::xlsx ? xlsx_read(zip, &rows) : ods_read(zip, &rows);
  }
  zip_discard(zip);
  return whole;
}
