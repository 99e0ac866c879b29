// The local date and time, from the system's clock and time zone.
#pragma once

#include <ctime>

// Fills *local with the local time now, to the second. 1 on success; 0 when
// the system cannot tell it (*local then all zero).
[[nodiscard]] int local_time_now(std::tm* local);
