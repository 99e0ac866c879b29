/*
 * Zeroes through SecureZeroMemory, whose writes stay even if the buffer is never read again.
 */
#include "platform/secret.h"

#include <windows.h>

void secret_wipe(void* bytes, std::size_t size) {
  SecureZeroMemory(bytes, size);
}
