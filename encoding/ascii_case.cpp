/*
 * Compares byte by byte through a fold of A to Z that does not depend on the locale.
 */
#include "encoding/ascii_case.h"

#include <algorithm>

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool ascii_case_equal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

bool ascii_case_ends_with(std::string_view name, std::string_view ending) {
  // The length test keeps the subtraction below from wrapping; ".csv" alone does not end in
  // ".csv".
  return name.size() > ending.size() &&
         ascii_case_equal(name.substr(name.size() - ending.size()), ending);
}
