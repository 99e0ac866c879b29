// A record as text.txt holds it: the 108-byte image, field by field at fixed
// offsets, numbers little-endian. Files are read and written through a buffer
// of whole images.
#pragma once

#include <cstddef>

#include "store/book_list.h"

constexpr std::size_t kRecordImageSize = 108;

// Loads and saves go through a buffer of as many whole images as fit in
// 1 MiB, so a large catalogue costs few system calls and little extra memory.
constexpr std::size_t kImagesPerBuffer = (std::size_t{1} << 20) / kRecordImageSize;
constexpr std::size_t kImageBufferSize = kImagesPerBuffer * kRecordImageSize;

// The 108-byte image of a record, field by field, little-endian; the link
// word is written as 0.
void book_record_encode(const BookRecord* record, unsigned char* image);

// Fills a record from an image; `next` is set to none and the link word is
// ignored.
void book_record_decode(const unsigned char* image, BookRecord* record);
