// Names compared with the case of their ASCII letters set aside: the names
// of encodings, file extensions and number formats, which are ASCII.
#pragma once

#include <string_view>

// Whether the two are the same bytes once the letters A to Z are read as a
// to z; every other byte equals only itself.
[[nodiscard]] bool ascii_case_equal(std::string_view a, std::string_view b);

// Whether `name` ends in `ending`, so compared, after at least one byte.
[[nodiscard]] bool ascii_case_ends_with(std::string_view name, std::string_view ending);
