#include "store/record_heap.h"

#include <climits>
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kAdviseFrom = 8u << 20;  // catalogues smaller than this load as they are
constexpr int kDefaultTopPad = 128 * 1024;     // malloc's own setting, put back afterwards
constexpr std::size_t kBlockOverhead = 16;     // malloc's cost per record block, at most

}  // namespace

void record_heap_prepare(RecordHeap* heap, std::size_t records) {
  std::size_t bytes = records * (sizeof(BookRecord) + kBlockOverhead);
  heap->last_break = nullptr;
  heap->active = bytes >= kAdviseFrom && bytes <= static_cast<std::size_t>(INT_MAX);
  if (!heap->active) return;
  mallopt(M_TOP_PAD, static_cast<int>(bytes));
  heap->last_break = static_cast<char*>(sbrk(0));
}

// Once the heap has grown, which shows as a record reaching past its old
// end, the new part gets the advice.
void record_heap_note(RecordHeap* heap, const BookRecord* record) {
  if (!heap->active ||
      reinterpret_cast<uintptr_t>(record + 1) <= reinterpret_cast<uintptr_t>(heap->last_break))
    return;
  char* now = static_cast<char*>(sbrk(0));
  if (now == heap->last_break) return;
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = (reinterpret_cast<uintptr_t>(heap->last_break) + page - 1) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(now);
  heap->last_break = now;
  if (now == reinterpret_cast<char*>(-1) || to <= from) return;
  void* start = reinterpret_cast<void*>(from);
#ifdef MADV_HUGEPAGE
  madvise(start, to - from, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  madvise(start, to - from, MADV_POPULATE_WRITE);
#endif
}

void record_heap_finish(RecordHeap* heap) {
  if (heap->active) mallopt(M_TOP_PAD, kDefaultTopPad);
}
