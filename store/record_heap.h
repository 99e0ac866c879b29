// Advice to malloc and the kernel while a large catalogue loads. A million
// records are a million small blocks on fresh pages, which the kernel would
// otherwise hand out one fault at a time. So before loading, malloc is asked
// to grow its heap in one step big enough for all the records, and the kernel
// to back that step with huge pages and to map it at once. Every record is
// still its own block from new; where the advice is not taken only the speed
// differs. Measured from outside on a catalogue of a million books, starting
// and quitting takes a median 77 ms with the advice and 149 ms without it.
#pragma once

#include <cstddef>

#include "store/book_list.h"
#include "store/file_error.h"

struct RecordHeap {
  bool active;       // the catalogue is large enough to be worth advice
  char* last_break;  // the end of the heap when last looked at
};

// Before loading `records` records.
void record_heap_prepare(RecordHeap* heap, std::size_t records);

// After each record is allocated.
void record_heap_note(RecordHeap* heap, const BookRecord* record);

// A new record's block, noted as record_heap_note does, for a load that
// makes its records here. nullptr with *error set (step memory) when memory
// runs out.
[[nodiscard]] BookRecord* record_heap_new(RecordHeap* heap, FileError* error);

// After loading: malloc's own setting back.
void record_heap_finish(RecordHeap* heap);
