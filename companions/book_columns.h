// The catalogue's columns as the format layers are told them: csv/ and
// sheet/ read and write rows of text and know no column of their own, so
// the names a header may hold, and each column of the exported sheet,
// come from the field table (store/book_fields.h) here.
#pragma once

#include <array>
#include <cstddef>

#include "csv/csv_encoding.h"
#include "sheet/xlsx_writer.h"
#include "store/book_fields.h"

// The names a CSV file's header row may hold, by which its encoding and
// separator are told: each field's own and the common ones.
inline constexpr CsvColumns kBookCsvColumns{book_field_of_header, kBookFieldCount,
                                            kBookFields[0].name,
                                            kBookFields[kBookFieldCount - 1].name};

// The exported sheet's columns: the fields in their order, each headed by
// its name; the registration and classification numbers whole-number
// cells, the other fields text cells, so that a date "1999.10" or a price
// "59.70" stays as it is written.
inline constexpr std::array<XlsxColumn, kBookFieldCount> kBookSheetColumns = [] {
  std::array<XlsxColumn, kBookFieldCount> columns{};
  for (std::size_t i = 0; i < kBookFieldCount; ++i)
    columns[i] = XlsxColumn{kBookFields[i].name, kBookFields[i].number ? XlsxCellKind::whole_number
                                                                       : XlsxCellKind::text};
  return columns;
}();
