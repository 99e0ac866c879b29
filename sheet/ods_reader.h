// A table of an OpenDocument spreadsheet (.ods): content.xml's rows and
// cells, with their repeat counts, each cell's paragraphs as its shown text
// and a number's or a date's value beside it. Tables hidden by their style
// are passed over; so are the cells a merged one covers, notes and shapes.
#pragma once

#include "sheet/sheet_rows.h"

// libzip's archive, as <zip.h> declares it.
typedef struct zip zip_t;

// Reads the table of that name, or the first visible one (and the next
// visible ones while the handler asks for them), into *rows. 1 when it was
// read to its end; 0 with rows->outcome set when it was not.
[[nodiscard]] int ods_read(zip_t* zip, const char* sheet_name, SheetRows* rows);
