/*
 * Converts a single 64-bit clock reading with _localtime64_s, which returns zero on success.
 */
#include "platform/local_time.h"

#include <time.h>

int local_time_now(std::tm* local) {
  *local = std::tm{};
  __time64_t now = _time64(nullptr);
  return now != -1 && _localtime64_s(local, &now) == 0;
}
