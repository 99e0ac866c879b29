#include "sheet/number_format.h"

#include "encoding/ascii_case.h"
#include "sheet/sheet_rows.h"

namespace {

// What a plain fixed format asks for.
struct FixedFormat {
  std::size_t integer_zeros;    // digits the integer part has at least
  bool thousands;               // groups of three digits, separated by commas
  std::size_t fraction_zeros;   // decimals always shown
  std::size_t fraction_hashes;  // decimals shown when they are not zero
};

int fixed_format_read(std::string_view code, FixedFormat* format) {
  *format = FixedFormat{0, false, 0, 0};
  std::size_t at = 0;
  bool any = false;
  for (; at < code.size() && (code[at] == '0' || code[at] == '#' || code[at] == ','); ++at) {
    if (code[at] == '0') format->integer_zeros += 1;
    if (code[at] == ',') {
      // A comma only between digit places groups thousands.
      if (!any || at + 1 >= code.size() || (code[at + 1] != '0' && code[at + 1] != '#')) return 0;
      format->thousands = true;
    }
    any = any || code[at] != ',';
  }
  if (at < code.size() && code[at] == '.') {
    for (++at; at < code.size() && code[at] == '0' && format->fraction_hashes == 0; ++at)
      format->fraction_zeros += 1;
    for (; at < code.size() && code[at] == '#'; ++at) format->fraction_hashes += 1;
    any = any || format->fraction_zeros + format->fraction_hashes > 0;
  }
  return any && at == code.size();
}

// Rounds the decimal digits `integer`.`fraction` to `places` decimals, half
// away from zero.
void round_digits(std::string* integer, std::string* fraction, std::size_t places) {
  if (fraction->size() <= places) {
    fraction->append(places - fraction->size(), '0');
    return;
  }
  bool up = (*fraction)[places] >= '5';
  fraction->resize(places);
  for (std::size_t k = fraction->size(); up && k > 0; --k) {
    char& digit = (*fraction)[k - 1];
    up = digit == '9';
    digit = up ? '0' : static_cast<char>(digit + 1);
  }
  for (std::size_t k = integer->size(); up && k > 0; --k) {
    char& digit = (*integer)[k - 1];
    up = digit == '9';
    digit = up ? '0' : static_cast<char>(digit + 1);
  }
  if (up) integer->insert(integer->begin(), '1');
}

void fixed_show(double value, const FixedFormat& format, std::string* out) {
  std::string digits;
  sheet_number_text(value < 0 ? -value : value, &digits);
  std::size_t point = digits.find('.');
  std::string integer = digits.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
  round_digits(&integer, &fraction, format.fraction_zeros + format.fraction_hashes);
  while (fraction.size() > format.fraction_zeros && fraction.back() == '0') fraction.pop_back();
  std::size_t first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? "" : integer.substr(first);
  if (integer.size() < format.integer_zeros)
    integer.insert(0, format.integer_zeros - integer.size(), '0');
  bool zero = integer.find_first_not_of('0') == std::string::npos &&
              fraction.find_first_not_of('0') == std::string::npos;
  out->clear();
  if (value < 0 && !zero) out->push_back('-');
  for (std::size_t k = 0; k < integer.size(); ++k) {
    if (format.thousands && k > 0 && (integer.size() - k) % 3 == 0) out->push_back(',');
    out->push_back(integer[k]);
  }
  if (!fraction.empty()) out->append(".").append(fraction);
}

}  // namespace

int number_format_show(double value, std::string_view code, std::string* out) {
  if (code == "@" || ascii_case_equal(code, "General")) {
    sheet_number_text(value, out);
    return 1;
  }
  FixedFormat format;
  if (!fixed_format_read(code, &format)) return 0;
  fixed_show(value, format, out);
  return 1;
}

const char* number_format_builtin(unsigned long id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 49: return "@";
    default: return nullptr;
  }
}
