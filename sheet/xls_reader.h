// The first visible worksheet of an .xls workbook (Excel 97-2003's format,
// BIFF8, which WPS also saves by default, and Excel 5's BIFF5), read through
// libfreexl into the rows of sheet/sheet_rows.h.
//
// libfreexl gives a sheet's texts and values, but neither which sheets are
// hidden nor a number's format, and it trusts the file: it sets aside room
// for every cell a sheet's DIMENSION record claims, once per such record,
// and version 1.0.6 reads past its buffers where a string's lengths lie
// (a shared string's runs, a LABEL's count). So the workbook's records are
// read here first, within the limits of sheet/sheet_reader.h and those
// below: the compound file's sectors and its Workbook stream, each sheet's
// cells, their formats, and the values libfreexl leaves out (numbers as
// stored, a formula's saved result, a boolean, an error value). libfreexl
// then reads a workbook of the reader's own making, in a scratch file: the
// sheets, each with the extent of its cells, and their texts, in whole
// strings with true lengths; it decodes the texts (UTF-16, or an Excel 5
// file's code page).
#pragma once

#include <cstdint>

#include "sheet/sheet_rows.h"

// The bytes of an .xls file; an Excel 97-2003 file holds at most 65,536
// rows of 256 cells, far below.
constexpr uint64_t kXlsFileLimit = uint64_t{256} << 20;
// The cells the workbook's sheets claim in all (and so the room libfreexl
// sets aside for them, 16 bytes a cell): a sheet of 65,536 rows of 64 cells.
constexpr uint64_t kXlsCellsLimit = uint64_t{1} << 22;

// Reads the first visible worksheet of the workbook open on fd (a plain
// file, which stays open) into *rows; when `sheet_name` is not null, only
// if that is its name. 1 when it was read to its end (or the handler asked
// for no more); 0 with rows->outcome set when it was not.
[[nodiscard]] int xls_read(int fd, const char* sheet_name, SheetRows* rows);
