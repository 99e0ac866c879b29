// A worksheet of an Office Open XML workbook (.xlsx): the package's
// relationships lead to the workbook, its sheets, its shared strings and
// its styles, which are read before the sheet's rows stream through.
#pragma once

#include "sheet/sheet_rows.h"

// libzip's archive, as <zip.h> declares it.
typedef struct zip zip_t;

// Reads the sheet of that name, or the first visible one (and the next
// visible ones while the handler asks for them), into *rows. 1 when it was
// read to its end; 0 with rows->outcome set when it was not.
[[nodiscard]] int xlsx_read(zip_t* zip, const char* sheet_name, SheetRows* rows);
