// text.txt, the catalogue on disk: one 108-byte image per record in list
// order, with no header. Loaded once at start, rewritten whole after every
// change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "store/book_list.h"
#include "store/file_error.h"

constexpr const char* kDataFileName = "text.txt";
constexpr std::size_t kRecordImageSize = 108;

// Fills the list from folder/text.txt and sets its count; a missing file is
// created empty. Also removes leftovers of an interrupted save, so call it
// holding the folder's lock (store/folder_lock.h). 1 on success.
// 0 with *error set when an existing file cannot be read whole: the list is
// then empty and the file untouched. A trailing fragment shorter than one
// image is ignored.
int books_load(BookList* list, const char* folder, FileError* error);

// Replaces folder/text.txt with the images of the list. 1 on success; 0 with
// *error set, the old file whole.
int books_save(const BookList* list, FileError* error);

// The 108-byte image of a record, field by field, little-endian; the link
// word is written as 0.
void book_record_encode(const BookRecord* record, unsigned char* image);

// Fills a record from an image; `next` is set to none and the link word is
// ignored.
void book_record_decode(const unsigned char* image, BookRecord* record);

// Reading text.txt record by record as it is, without the folder's lock and
// without creating it, for programs that only read it. Every save replaces
// text.txt whole, so an open reader reads one whole catalogue even while the
// console saves.
struct BookReader {
  int fd;                                  // -1 once closed
  std::unique_ptr<unsigned char[]> buffer;
  std::size_t filled;                      // bytes in buffer
  std::size_t used;                        // of those, bytes handed out
  std::size_t fragment;  // at the end: bytes after the last whole image
};

// Opens folder/text.txt. 1 on success; 0 with *error set otherwise (step
// open, code ENOENT, when there is none; step not_regular for a folder or a
// FIFO).
int book_reader_open(BookReader* reader, const char* folder, FileError* error);

// The next record in file order: 1 with *record filled (its `next` none).
// 0 at the end, with error->step none and `fragment` set, or when reading
// fails, with *error set.
int book_reader_next(BookReader* reader, BookRecord* record, FileError* error);

// Closes the file. Also right after a failed open.
void book_reader_close(BookReader* reader);
