/*
 * Converts a single clock reading with localtime_r, which fills the caller's struct, not a shared
 * buffer.
 */
#include "platform/local_time.h"

int local_time_now(std::tm* local) {
  *local = std::tm{};
  std::time_t now = std::time(nullptr);
  return now != static_cast<std::time_t>(-1) && localtime_r(&now, local) != nullptr;
}
