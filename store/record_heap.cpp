#include "store/record_heap.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>

#include "platform/process.h"

namespace {

constexpr std::size_t kAdviseFrom = 8u << 20;  // catalogues smaller than this load as they are
constexpr std::size_t kBlockOverhead = 16;     // malloc's cost per record block, at most

}  // namespace

void record_heap_prepare(RecordHeap* heap, std::size_t records) {
  std::size_t bytes = records * (sizeof(BookRecord) + kBlockOverhead);
  heap->last_break = nullptr;
  heap->active = bytes >= kAdviseFrom && bytes <= static_cast<std::size_t>(INT_MAX);
  if (!heap->active) return;
  memory_heap_pad(bytes);
  heap->last_break = memory_heap_end();
  heap->active = heap->last_break != nullptr;  // no advice where the heap's end is not told
}

// Once the heap has grown, which shows as a record reaching past its old
// end, the new part gets the advice.
void record_heap_note(RecordHeap* heap, const BookRecord* record) {
  if (!heap->active ||
      reinterpret_cast<uintptr_t>(record + 1) <= reinterpret_cast<uintptr_t>(heap->last_break))
    return;
  char* now = memory_heap_end();
  if (now == heap->last_break) return;
  uintptr_t page = memory_page_size();
  uintptr_t from = (reinterpret_cast<uintptr_t>(heap->last_break) + page - 1) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(now);
  heap->last_break = now;
  if (!now || to <= from) return;
  memory_advise_fill(reinterpret_cast<void*>(from), to - from);
}

BookRecord* record_heap_new(RecordHeap* heap, FileError* error) {
  BookRecord* record = new (std::nothrow) BookRecord;
  if (!record) {
    file_error_set(error, FileStep::memory, ENOMEM);
    return nullptr;
  }
  record_heap_note(heap, record);
  return record;
}

void record_heap_finish(RecordHeap* heap) {
  if (heap->active) memory_heap_pad_default();
}
