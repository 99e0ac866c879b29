// A number as a spreadsheet shows it in a cell's number format, for the
// formats a catalogue's cells are given: the general format (and the text
// format "@", which shows a number as the general one does), and plain
// fixed formats such as "0", "0.00", "#,##0.00" or "0.0#". Rounding is on
// the decimal digits, half away from zero, as spreadsheets round: 2.675 in
// "0.00" is 2.68.
#pragma once

#include <string>
#include <string_view>

// Writes `value` in the format code to *out. 1 when the format is one of
// those above; 0 when it is another (a date, a time, a percentage, a
// currency, sections for negative numbers, ...).
[[nodiscard]] int number_format_show(double value, std::string_view code, std::string* out);

// The code of a format that both .xlsx and .xls files name by number alone,
// among those above: 0 General, 1 "0", 2 "0.00", 3 "#,##0", 4 "#,##0.00",
// 49 "@". Null for any other number (dates, currencies, percentages, ...).
const char* number_format_builtin(unsigned long id);
