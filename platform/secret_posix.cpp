/*
 * Zeroes through explicit_bzero, because a plain memset before a free could be optimised away.
 */
#include "platform/secret.h"

#include <cstring>

void secret_wipe(void* bytes, std::size_t size) {
  explicit_bzero(bytes, size);
}
