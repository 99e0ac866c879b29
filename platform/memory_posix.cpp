/*
 * Passes heap hints to mallopt and madvise and ignores their results, so a refused hint goes
 * unreported.
 */
#include "platform/memory.h"

#include <climits>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int kDefaultTopPad = 128 * 1024;  // glibc malloc's own M_TOP_PAD

}  // namespace

void memory_heap_pad(std::size_t bytes) {
  // mallopt takes an int, so larger requests are capped at INT_MAX.
  mallopt(M_TOP_PAD, bytes < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(bytes) : INT_MAX);
}

void memory_heap_pad_default() {
  mallopt(M_TOP_PAD, kDefaultTopPad);
}

char* memory_heap_end() {
  // An increment of 0 reads the break without moving it.
  void* end = sbrk(0);
  return end == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(end);
}

std::size_t memory_page_size() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

void memory_advise_fill(void* start, std::size_t size) {
#ifdef MADV_HUGEPAGE
  madvise(start, size, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  // Comes after the large-page advice, so the pages faulted in here can already be large.
  madvise(start, size, MADV_POPULATE_WRITE);
#endif
  (void)start;
  (void)size;
}
