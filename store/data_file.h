// text.txt, the catalogue on disk: one 108-byte image per record in list
// order, with no header. Loaded once at start, rewritten whole after every
// change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/book_list.h"
#include "store/file_error.h"

constexpr const char* kDataFileName = "text.txt";
constexpr std::size_t kRecordImageSize = 108;

// Fills the list from folder/text.txt and sets its count; a missing file is
// created empty. Also removes leftovers of an interrupted save, so call it
// holding the folder's lock (store/folder_lock.h). 1 on success.
// 0 with *error set when an existing file cannot be read whole: the list is
// then empty and the file untouched. The name taken by a folder, a FIFO, a
// device or a socket gives step not_regular (code EISDIR for a folder,
// EINVAL otherwise), and a link to nothing step dangling_link; neither is
// opened to wait or replaced. A trailing fragment shorter than one image is
// ignored.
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
