// A number as a spreadsheet shows it in a cell's number format: the general
// format (and the text format "@", which shows a number as the general one
// does) at 15 significant digits, and formats of digit places with text
// around them: fixed ("0", "0.00", "#,##0.00", "0.0#"), percentages
// ("0.00%") and currencies ("¥#,##0.00", "[$€-407] #,##0.00", with a section
// for negative numbers). Rounding is on the decimal digits, half away from
// zero, as spreadsheets round: 2.675 in "0.00" is 2.68. Dates and times are
// told apart but not shown; a number of days is turned into the date it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/sheet_reader.h"

// The digit places of a format's section: what a plain fixed format asks for.
struct NumberPlaces {
  std::size_t integer_zeros;    // digits the integer part has at least
  bool thousands;               // groups of three digits, separated by commas
  std::size_t fraction_zeros;   // decimals always shown
  std::size_t fraction_hashes;  // decimals shown when they are not zero
};

// One section of a format code (they are split by ';'): text before and
// after its digit places, which it may not have.
struct NumberSection {
  std::string prefix;
  std::string suffix;
  NumberPlaces number;
  bool has_number;
  bool percent;
  bool currency;  // a currency's sign or a locale's currency in brackets
  bool general;
  bool date;
  bool other;  // something shown that this file does not show
  bool blank;  // the section is empty
};

// A format code read once, for every number shown in it.
struct NumberFormat {
  SheetFormat kind;
  int decimals;  // as number_format_kind gives them
  std::vector<NumberSection> sections;
};

// Reads the format code into *format.
void number_format_read(std::string_view code, NumberFormat* format);

// number_format_show for a format read already. A whole number below 2^53
// is shown from its digits as an integer's, without a decimal text first.
[[nodiscard]] int number_format_show_as(double value, const NumberFormat& format, std::string* out);

// The same, every number from the digits of its shortest decimal: the plain
// twin the tests hold number_format_show_as to.
[[nodiscard]] int number_format_show_plain(double value, const NumberFormat& format,
                                           std::string* out);

// The code of a format that .xlsx and .xls files name by number alone and
// that is the same in every locale (0 General, 1 "0", 2 "0.00", 9 "0%",
// ...); null for the others (dates, currencies, which depend on it).
const char* number_format_builtin(unsigned long id);

// What a format named by number alone is when it has no code here: dates
// and times (14 to 22, ...), currencies (5 to 8, with their decimals), or
// other.
SheetFormat number_format_builtin_kind(unsigned long id, int* decimals);

// The kind of the format code, and the decimals it shows (-1 for a date, a
// general or another format).
SheetFormat number_format_kind(std::string_view code, int* decimals);

// Writes `value` as the format code shows it to *out. 1 when it is one of
// the formats above; 0 when it is another (a date, a time, a fraction, a
// scientific one, conditions in brackets, ...).
[[nodiscard]] int number_format_show(double value, std::string_view code, std::string* out);

// `value` to 15 significant digits, without an exponent or trailing zeros;
// -0 as 0.
void number_general_text(double value, std::string* out);

// The date of a day count of a workbook (from 1900, as Excel counts it with
// its 29 February 1900; or from 1904). 1 with the date set when it is one
// from 1900 to 9999; 0 otherwise.
[[nodiscard]] int number_date_of_days(double days, bool from_1904, int* year, int* month, int* day);

// The day count of a date in ISO 8601 ("1999-10-01", a time after it
// allowed), from 1900 as Excel counts it. 1 with the date and the count set;
// 0 when it is no such date.
[[nodiscard]] int number_date_of_iso(std::string_view text, int* year, int* month, int* day,
                                     double* days);
