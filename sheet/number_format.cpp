/*
 * Reads the number-format codes of spreadsheet cells, shows numbers as text by them, and converts
 * between day counts and calendar dates. number_format_read splits a code into sections, scans
 * each into prefix, digit places and suffix, and settles one kind for the whole. show_as then
 * picks the section by the value's sign, has fixed_show make the digits, and puts the texts around
 * them. The digits are rounded as decimal text, not in binary. Nothing is kept between calls, so a
 * NumberFormat read once can serve many values.
 */
#include "sheet/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "encoding/ascii_case.h"
#include "encoding/utf8.h"

namespace {

using FixedFormat = NumberPlaces;
using Section = NumberSection;

// Whether `text` starts with `start`, the case of ASCII letters set aside.
bool starts_with(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && ascii_case_equal(text.substr(0, start.size()), start);
}

bool is_place(char c) {
  // The comma and the point count as places, so that section_read takes a run such as #,##0.00
  // whole and places_read alone judges its order.
  return c == '0' || c == '#' || c == '?' || c == ',' || c == '.';
}

// Capital E is left out: unless it starts an exponent, it falls to the letters that make a section
// other.
bool is_date_letter(char c) {
  switch (c) {
    case 'y':
    case 'Y':
    case 'm':
    case 'M':
    case 'd':
    case 'D':
    case 'h':
    case 'H':
    case 's':
    case 'S':
    case 'g':
    case 'G':
    case 'b':
    case 'B':
    case 'e': return true;
    default: return false;
  }
}

// Reads the digit places `code` (a run of 0 # ? , .) into *format. 1 when
// they make a plain fixed format.
int places_read(std::string_view code, FixedFormat* format) {
  *format = FixedFormat{0, false, 0, 0};
  // For #,##0.00 this ends with one integer zero, thousands set and two fraction zeros. A # or ?
  // before the point adds nothing to the counts.
  std::size_t at = 0;
  bool any = false;
  for (; at < code.size() && code[at] != '.'; ++at) {
    char c = code[at];
    if (c == '0') format->integer_zeros += 1;
    if (c == ',') {
      // A comma only between digit places groups thousands.
      if (!any || at + 1 >= code.size() || code[at + 1] == ',' || code[at + 1] == '.') return 0;
      format->thousands = true;
    }
    any = any || c != ',';
  }
  if (at < code.size() && code[at] == '.') {
    // The zeros must come before the optional places: in 0.#0 the last 0 is left unread, so the
    // check at the end refuses the run.
    for (++at; at < code.size() && code[at] == '0' && format->fraction_hashes == 0; ++at)
      format->fraction_zeros += 1;
    for (; at < code.size() && (code[at] == '#' || code[at] == '?'); ++at)
      format->fraction_hashes += 1;
    any = any || format->fraction_zeros + format->fraction_hashes > 0;
  }
  // A lone point has no digit place and fails; 0. passes, with no decimals.
  return any && at == code.size();
}

bool is_currency_sign(std::string_view text) {
  for (std::string_view sign : {"$", "\xC2\xA5", "\xE2\x82\xAC", "\xC2\xA3", "\xEF\xBF\xA5",
                                "\xE5\x85\x83", "\xE2\x82\xA9"})
    if (text.find(sign) != std::string_view::npos) return true;
  return false;
}

Section section_read(std::string_view code) {
  Section section{};
  section.blank = code.empty();
  if (ascii_case_equal(code, "General")) {
    section.general = true;
    return section;
  }
  std::string places;
  bool places_done = false;
  for (std::size_t at = 0; at < code.size();) {
    char c = code[at];
    // Literal text goes before the number until the digit places are met, and after it from then
    // on.
    std::string* text = section.has_number ? &section.suffix : &section.prefix;
    // A comma ahead of the first digit places is literal text and is left to the last branch.
    if (is_place(c) && !(c == ',' && !section.has_number && places.empty())) {
      if (places_done) {
        section.other = true;  // digit places twice: a fraction, or the like
        return section;
      }
      std::size_t end = at;
      while (end < code.size() && is_place(code[end])) ++end;
      places.assign(code.substr(at, end - at));
      section.has_number = true;
      places_done = true;
      at = end;
    } else if (c == '"') {
      std::size_t end = code.find('"', at + 1);
      // A quote never closed runs to the end of the code; at then lies past the end and the loop
      // stops.
      if (end == std::string_view::npos) end = code.size();
      text->append(code.substr(at + 1, end - at - 1));
      section.currency = section.currency || is_currency_sign(code.substr(at + 1, end - at - 1));
      at = end + 1;
    } else if (c == '\\' && at + 1 < code.size()) {
      // The escaped character is taken with all its UTF-8 bytes, so none of them is read as a code
      // of its own. A backslash that ends the code is plain text, through the last branch.
      std::size_t length = utf8_lead_length(static_cast<unsigned char>(code[at + 1]));
      text->append(code.substr(at + 1, length));
      at += 1 + length;
    } else if (c == '[') {
      std::size_t end = code.find(']', at);
      if (end == std::string_view::npos) end = code.size();
      std::string_view inside = code.substr(at + 1, end - at - 1);
      if (!inside.empty() && inside[0] == '$') {
        // [$¥-804]: the sign, then the locale.
        std::string_view sign = inside.substr(1, inside.find('-') - 1);
        // With no hyphen inside, find gives npos and the sign is all that follows the $, as EUR in
        // [$EUR].
        text->append(sign);
        section.currency = true;
      } else if (!inside.empty() && (inside[0] == 'h' || inside[0] == 'H' || inside[0] == 'm' ||
                                     inside[0] == 'M' || inside[0] == 's' || inside[0] == 'S')) {
        // Elapsed time, such as [h] or [mm].
        section.date = true;
      } else if (!inside.empty() && (inside[0] == '<' || inside[0] == '>' || inside[0] == '=')) {
        // A condition such as [>100] is not kept, so the section cannot be chosen by it and counts
        // as other.
        section.other = true;
      }
      // Otherwise a colour, which shows nothing.
      at = end + 1;
    } else if (c == '_' || c == '*') {
      // Room as wide as the next character, or the cell filled with it:
      // nothing of a text.
      at +=
          at + 1 < code.size() ? 1 + utf8_lead_length(static_cast<unsigned char>(code[at + 1])) : 1;
    } else if (c == '%') {
      // The sign stays in the text where it stood; show_as multiplies the value by 100.
      section.percent = true;
      text->push_back('%');
      at += 1;
    } else if ((c == 'E' || c == 'e') && at + 1 < code.size() &&
               (code[at + 1] == '+' || code[at + 1] == '-')) {
      // An exponent, as in 0.00E+00. It has to be tested before the date letters, because a small
      // e is one of them.
      section.other = true;
      return section;
    } else if (is_date_letter(c) || starts_with(code.substr(at), "AM/PM") ||
               starts_with(code.substr(at), "A/P")) {
      // One byte is passed at a time, so the P of AM/PM later marks the section other and ends the
      // scan. That does no harm to the kind, since date is already set and number_format_read
      // looks at it first.
      section.date = true;
      at += 1;
    } else if (c == '@' || starts_with(code.substr(at), "General")) {
      section.other = true;
      return section;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      section.other = true;
      return section;
    } else {
      std::size_t length = utf8_lead_length(static_cast<unsigned char>(c));
      text->append(code.substr(at, length));
      section.currency = section.currency || is_currency_sign(code.substr(at, length));
      at += length;
    }
  }
  if (section.has_number && !places_read(places, &section.number)) section.other = true;
  // This takes in sections of text alone and blank ones; number_format_read tells the latter apart
  // by blank.
  if (!section.has_number && !section.date) section.other = true;
  return section;
}

// The sections of a code, split at each ';' outside quotes and brackets.
std::vector<std::string_view> sections_of(std::string_view code) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  // The character that ends the quote or bracket being passed, 0 outside both. So 0;"a;b" gives
  // two sections, not three.
  char closing = 0;
  for (std::size_t at = 0; at < code.size(); ++at) {
    char c = code[at];
    if (closing) {
      if (c == closing) closing = 0;
    } else if (c == '"') {
      closing = '"';
    } else if (c == '[') {
      closing = ']';
    } else if (c == '\\') {
      // Passing one byte is enough even for a longer character: the later bytes of a UTF-8
      // character never equal an ASCII one.
      at += 1;
    } else if (c == ';') {
      sections.push_back(code.substr(start, at - start));
      start = at + 1;
    }
  }
  // Pushed even when empty, so there is always at least one section, which number_format_read
  // relies on when it takes sections[0].
  sections.push_back(code.substr(start));
  return sections;
}

// Rounds the decimal digits `integer`.`fraction` to `places` decimals, half
// away from zero.
void round_digits(std::string* integer, std::string* fraction, std::size_t places) {
  if (fraction->size() <= places) {
    fraction->append(places - fraction->size(), '0');
    return;
  }
  // The first dropped digit decides alone. 2.675 to two places becomes 2.68, although the double
  // nearest to it lies slightly below 2.675.
  bool up = (*fraction)[places] >= '5';
  fraction->resize(places);
  for (std::size_t k = fraction->size(); up && k > 0; --k) {
    char& digit = (*fraction)[k - 1];
    up = digit == '9';
    digit = up ? '0' : static_cast<char>(digit + 1);
  }
  // The carry goes on into the integer: 9.996 to two places turns 99 into 00 and 9 into 0, and the
  // 1 put in front makes 10.00.
  for (std::size_t k = integer->size(); up && k > 0; --k) {
    char& digit = (*integer)[k - 1];
    up = digit == '9';
    digit = up ? '0' : static_cast<char>(digit + 1);
  }
  if (up) integer->insert(integer->begin(), '1');
}

// The digits of |value| in the fixed format, *zero when they are all 0: from
// the digits of its shortest decimal, rounded.
void fixed_show_plain(double value, const FixedFormat& format, std::string* out, bool* zero) {
  std::string digits;
  // The sign is dropped here; show_as adds a minus where the section calls for one.
  sheet_number_text(value < 0 ? -value : value, &digits);
  std::size_t point = digits.find('.');
  std::string integer = digits.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
  // Rounded to all the places, optional ones included; then zeros are taken off the end, down to
  // those the format demands. 0.5 in 0.0## goes from 500 back to 5.
  round_digits(&integer, &fraction, format.fraction_zeros + format.fraction_hashes);
  while (fraction.size() > format.fraction_zeros && fraction.back() == '0') fraction.pop_back();
  // Leading zeros go first and the demanded ones are put back after, so 0.5 shows as .5 in #.0 and
  // as 0.5 in 0.0.
  std::size_t first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? "" : integer.substr(first);
  if (integer.size() < format.integer_zeros)
    integer.insert(0, format.integer_zeros - integer.size(), '0');
  *zero = integer.find_first_not_of('0') == std::string::npos &&
          fraction.find_first_not_of('0') == std::string::npos;
  out->clear();
  for (std::size_t k = 0; k < integer.size(); ++k) {
    // A comma goes in where the digits still to come are a multiple of three: in 1234567, before
    // the 2 and the 5.
    if (format.thousands && k > 0 && (integer.size() - k) % 3 == 0) out->push_back(',');
    out->push_back(integer[k]);
  }
  if (!fraction.empty()) out->append(".").append(fraction);
}

// The same, for a whole number below 2^53 (of which the shortest decimal
// is its digits, as an integer's) without that text: its digits, and only
// zeros after the point.
void fixed_show_whole(uint64_t whole, const FixedFormat& format, std::string* out, bool* zero) {
  char digits[24];
  // Zero gives no digits of its own, as in fixed_show_plain, so # shows nothing for it and 0 shows
  // one zero.
  const std::size_t size =
      whole == 0 ? 0
                 : static_cast<std::size_t>(
                       std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
  // Zeros to put in front: 7 in 000 has size 1 and needs 2. They are grouped by commas like the
  // other digits.
  const std::size_t zeros = size < format.integer_zeros ? format.integer_zeros - size : 0;
  const std::size_t integer = zeros + size;
  *zero = whole == 0;
  out->clear();
  for (std::size_t k = 0; k < integer; ++k) {
    if (format.thousands && k > 0 && (integer - k) % 3 == 0) out->push_back(',');
    out->push_back(k < zeros ? '0' : digits[k - zeros]);
  }
  if (format.fraction_zeros > 0) out->append(".").append(format.fraction_zeros, '0');
}

void fixed_show(double value, const FixedFormat& format, std::string* out, bool* zero, bool plain) {
  // From 2^53 on, the shortest decimal can differ from the exact integer: 2^60 is
  // 1152921504606846976, but its shortest form ends in 7000. Such values, fractions and calls with
  // plain set take the text route.
  const double magnitude = value < 0 ? -value : value;
  // (-0's shortest decimal is "-0", kept as it is.)
  if (!plain && magnitude < 9007199254740992.0 && magnitude == std::floor(magnitude) &&
      !(value == 0 && std::signbit(value))) {
    fixed_show_whole(static_cast<uint64_t>(magnitude), format, out, zero);
    return;
  }
  fixed_show_plain(value, format, out, zero);
}

// The days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from 1 March, so that a leap day comes last: January and February belong to
  // the year before.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t of_era = year - era * 400;
  // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
  // for May.
  const int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
  // For 1970-01-01 the era is 4, of_era 369 and of_year 306, so of_cycle is 135080; with 4 *
  // 146097 that makes 719468, and the result is 0.
  return era * 146097 + of_cycle - 719468;
}

void civil_from_days(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  // The 146096 makes the division round down for negative days too, which keeps of_era from 0 to
  // 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t of_era = days - era * 146097;
  // Leap days are taken out before dividing by 365. Day 1460 of an era becomes 1459 and so falls
  // in year 3, as its day 365, a 29 February.
  const int64_t of_cycle = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const int64_t of_year = of_era - (365 * of_cycle + of_cycle / 4 - of_cycle / 100);
  // The month counted from March: day 30 gives 0 (31 March), day 31 gives 1 (1 April).
  const int64_t shifted = (5 * of_year + 2) / 153;
  *day = static_cast<int>(of_year - (153 * shifted + 2) / 5 + 1);
  *month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  *year = static_cast<int>(of_cycle + era * 400 + (*month <= 2));
}

bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

const char* number_format_builtin(unsigned long id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/??";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return nullptr;
  }
}

SheetFormat number_format_builtin_kind(unsigned long id, int* decimals) {
  *decimals = -1;
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58))
    return SheetFormat::date;
  if (id >= 5 && id <= 8) {
    *decimals = id <= 6 ? 0 : 2;
    return SheetFormat::currency;
  }
  // Also the answer for numbers that have a code above: 2 gives other here, while its code 0.00
  // reads as fixed with two decimals.
  return SheetFormat::other;
}

void number_format_read(std::string_view code, NumberFormat* format) {
  format->kind = SheetFormat::other;
  format->decimals = -1;
  // Cleared first, so one NumberFormat can be filled again and again. The sections hold their own
  // texts, so code need not outlive the call.
  format->sections.clear();
  if (code == "@" || ascii_case_equal(code, "General")) {
    format->kind = SheetFormat::general;
    return;
  }
  for (std::string_view text : sections_of(code)) {
    format->sections.push_back(section_read(text));
    // One date section makes the whole code a date, whatever the others hold.
    if (format->sections.back().date) format->kind = SheetFormat::date;
  }
  if (format->kind == SheetFormat::date) return;
  const Section& first = format->sections[0];
  if (first.other || !first.has_number) return;
  // A section that cannot be shown spoils the whole code, unless it is merely blank.
  for (const Section& section : format->sections)
    if (section.other && !section.blank) return;
  // Optional places count as well: 0.0# has 2 decimals.
  format->decimals = static_cast<int>(first.number.fraction_zeros + first.number.fraction_hashes);
  format->kind = first.percent    ? SheetFormat::percent
                 : first.currency ? SheetFormat::currency
                                  : SheetFormat::fixed;
}

SheetFormat number_format_kind(std::string_view code, int* decimals) {
  NumberFormat format;
  number_format_read(code, &format);
  *decimals = format.decimals;
  return format.kind;
}

namespace {

int show_as(double value, const NumberFormat& format, std::string* out, bool plain) {
  if (format.kind == SheetFormat::general) {
    number_general_text(value, out);
    return 1;
  }
  if (format.kind == SheetFormat::date || format.kind == SheetFormat::other) return 0;
  // The second section is for negative numbers, shown without their sign;
  // the third for zero.
  const std::size_t count = format.sections.size();
  // With a single section a negative number uses the first and gets a minus below; with two,
  // -1234.5 in #,##0.00;(#,##0.00) becomes (1,234.50).
  std::size_t which = value < 0 && count >= 2 ? 1 : 0;
  if (value == 0 && count >= 3) which = 2;
  const Section& section = format.sections[which];
  if (!section.has_number) {
    if (section.other) return 0;
    *out = section.prefix;
    return 1;
  }
  double shown = section.percent ? value * 100 : value;
  std::string digits;
  bool zero = false;
  fixed_show(shown, section.number, &digits, &zero, plain);
  out->clear();
  // The minus goes before the prefix, as in -$5, and is left out when rounding leaves only zeros:
  // -0.001 in 0.00 shows 0.00.
  if (which == 0 && shown < 0 && !zero) out->push_back('-');
  out->append(section.prefix).append(digits).append(section.suffix);
  return 1;
}

}  // namespace

int number_format_show_as(double value, const NumberFormat& format, std::string* out) {
  return show_as(value, format, out, false);
}

int number_format_show_plain(double value, const NumberFormat& format, std::string* out) {
  return show_as(value, format, out, true);
}

int number_format_show(double value, std::string_view code, std::string* out) {
  NumberFormat format;
  // The code is read anew at each call; for many values, read it once and use
  // number_format_show_as.
  number_format_read(code, &format);
  return number_format_show_as(value, format, out);
}

void number_general_text(double value, std::string* out) {
  // Negative zero shows as 0 too; infinities and NaN give an empty text.
  if (value == 0 || !std::isfinite(value)) {
    out->clear();
    if (value == 0) out->push_back('0');
    return;
  }
  // d.dddddddddddddde±x: fifteen digits, rounded to nearest.
  char scientific[64];
  // Fifteen digits hide the noise of binary fractions: 0.1 + 0.2 comes out as 3 with only zeros
  // behind it, and is shown as 0.3.
  auto result = std::to_chars(scientific, scientific + sizeof scientific, value,
                              std::chars_format::scientific, 14);
  std::string_view text(scientific, static_cast<std::size_t>(result.ptr - scientific));
  bool negative = text[0] == '-';
  if (negative) text.remove_prefix(1);
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Built a character at a time: GCC 12 warns falsely (-Wrestrict) on
  // chains of appends.
  std::string text_out;
  if (negative) text_out.push_back('-');
  // An exponent of -3 puts two zeros after the point: digits 125 make 0.00125.
  if (exponent < 0) {
    text_out.push_back('0');
    text_out.push_back('.');
    for (int k = 0; k < -exponent - 1; ++k) text_out.push_back('0');
    for (char c : digits) text_out.push_back(c);
  } else {
    const std::size_t integer = static_cast<std::size_t>(exponent) + 1;
    // Runs until both the integer places and the digits are used up. Digits 15 with exponent 3
    // give 1500, digits 125 with exponent 1 give 12.5. No exponent is ever shown, so 1e300 takes
    // 301 characters.
    for (std::size_t k = 0; k < integer || k < digits.size(); ++k) {
      if (k == integer) text_out.push_back('.');
      text_out.push_back(k < digits.size() ? digits[k] : '0');
    }
  }
  *out = std::move(text_out);
}

int number_date_of_days(double days, bool from_1904, int* year, int* month, int* day) {
  if (!std::isfinite(days) || days < (from_1904 ? 0 : 1) || days >= 2958466) return 0;
  // The fraction is the time of day and is dropped.
  int64_t whole = static_cast<int64_t>(std::floor(days));
  if (from_1904) {
    civil_from_days(whole + days_from_civil(1904, 1, 1), year, month, day);
  } else if (whole == 60) {
    // The day Excel counts that never was, kept from Lotus 1-2-3.
    *year = 1900;
    *month = 2;
    *day = 29;
  } else {
    // The count includes a day 60 that no calendar has, so the base moves by one around it: 59 is
    // 1900-02-28 and 61 is 1900-03-01.
    civil_from_days(whole + days_from_civil(1899, 12, whole < 60 ? 31 : 30), year, month, day);
  }
  // The upper limit above suits the 1900 count; counted from 1904, the last days below it fall
  // after 9999. The date is already written when this returns 0.
  return *year <= 9999;
}

int number_date_of_iso(std::string_view text, int* year, int* month, int* day, double* days) {
  int parts[3] = {0, 0, 0};
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    std::size_t width = k == 0 ? 4 : 2;
    if (at + width > text.size()) return 0;
    for (std::size_t i = at; i < at + width; ++i)
      if (text[i] < '0' || text[i] > '9') return 0;
    parts[k] = std::atoi(std::string(text.substr(at, width)).c_str());
    at += width;
    if (k < 2) {
      if (at >= text.size() || text[at] != '-') return 0;
      at += 1;
    }
  }
  // A time after the T is accepted unread.
  if (at != text.size() && text[at] != 'T') return 0;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (parts[0] < 1900 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1) return 0;
  // 1900 is no leap year, so 1900-02-29 is refused here, though number_date_of_days gives it for
  // day 60.
  if (parts[2] > kDays[parts[1] - 1] + (parts[1] == 2 && leap(parts[0]))) return 0;
  *year = parts[0];
  *month = parts[1];
  *day = parts[2];
  // The count is that of the 1900 system: 1900-01-01 is 2 days after the base and becomes 1, while
  // 1900-03-01 stays 61.
  int64_t count = days_from_civil(parts[0], parts[1], parts[2]) - days_from_civil(1899, 12, 30);
  // Before March 1900 Excel's count is a day short, for its 29 February.
  if (count < 61) count -= 1;
  *days = static_cast<double>(count);
  return 1;
}
