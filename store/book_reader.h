// Reading text.txt record by record as it is, without the folder's lock and
// without creating it, for programs that only read it, and for the load.
// Every save replaces text.txt whole, so an open reader reads one whole
// catalogue even while the console saves.
#pragma once

#include <cstddef>
#include <memory>

#include "store/book_list.h"
#include "store/file_error.h"

struct BookReader {
  int fd;  // -1 once closed
  std::unique_ptr<unsigned char[]> buffer;
  std::size_t filled;    // bytes in buffer
  std::size_t used;      // of those, bytes handed out
  std::size_t fragment;  // at the end: bytes after the last whole image
};

// Opens folder/text.txt. 1 on success; 0 with *error set otherwise (step
// open, code ENOENT, when there is none; step not_regular for a folder or a
// FIFO).
[[nodiscard]] int book_reader_open(BookReader* reader, const char* folder, FileError* error);

// Reads from `fd`, a plain file open for reading, from where it stands; the
// reader owns it afterwards, also on failure. 1 on success; 0 with *error
// set (step memory) and the file closed.
[[nodiscard]] int book_reader_start(BookReader* reader, int fd, FileError* error);

// The next record in file order: 1 with *record filled (its `next` none).
// 0 at the end, with error->step none and `fragment` set, or when reading
// fails, with *error set.
[[nodiscard]] int book_reader_next(BookReader* reader, BookRecord* record, FileError* error);

// Closes the file. Also right after a failed open.
void book_reader_close(BookReader* reader);
