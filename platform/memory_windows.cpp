#include "platform/memory.h"

#include <windows.h>

// The C runtime's heap takes no padding and has no single end to watch;
// with no end, store/record_heap.h gives no advice, and only the speed of
// a large load differs.

void memory_heap_pad(std::size_t bytes) {
  (void)bytes;
}

void memory_heap_pad_default() {
}

char* memory_heap_end() {
  return nullptr;
}

std::size_t memory_page_size() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwPageSize > 0 ? system.dwPageSize : 4096;
}

void memory_advise_fill(void* start, std::size_t size) {
  (void)start;
  (void)size;
}
