// The catalogue's columns as the format layers are told them: csv/ and
// sheet/ read and write rows of text and know no column of their own, so
// the names a header may hold, and each column of the exported sheet,
// come from the field table (store/book_fields.h) here.
#pragma once

#include "csv/csv_encoding.h"
#include "store/book_fields.h"

// The names a CSV file's header row may hold, by which its encoding and
// separator are told: each field's own and the common ones.
inline constexpr CsvColumns kBookCsvColumns{book_field_of_header, kBookFieldCount,
                                            kBookFields[0].name,
                                            kBookFields[kBookFieldCount - 1].name};
