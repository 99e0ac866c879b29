// Advice to the memory allocator and the system while many small blocks are
// allocated at once (store/record_heap.h). Where the system takes no such
// advice the functions do nothing and only the speed differs.
#pragma once

#include <cstddef>

// How much more than asked the allocator takes from the system when its
// heap must grow, in bytes; memory_heap_pad_default puts its own setting
// back.
void memory_heap_pad(std::size_t bytes);
void memory_heap_pad_default();

// The end of the allocator's heap now, to see whether it has grown; null
// when it cannot be told (then no advice is given).
[[nodiscard]] char* memory_heap_end();

// The size of a page of memory.
[[nodiscard]] std::size_t memory_page_size();

// Asks the system to back the pages from `start` (page-aligned) for `size`
// bytes with large pages, and to map them now rather than page by page.
void memory_advise_fill(void* start, std::size_t size);
