// The first table of an OpenDocument spreadsheet (.ods): content.xml's
// rows and cells, with their repeat counts, each cell's paragraphs as its
// shown text and a number cell's value beside it.
#pragma once

#include <zip.h>

#include "sheet/sheet_rows.h"

// Reads the first table into *rows. 1 when it was read to its end; 0 with
// rows->outcome set when it was not.
[[nodiscard]] int ods_read(zip_t* zip, SheetRows* rows);
