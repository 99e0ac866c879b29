/*
 * Streams the data file record by record through one fixed buffer: open or start, then next until
 * it returns 0, then close.
 */
#include "store/book_reader.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "store/data_file.h"
#include "store/plain_file.h"
#include "store/record_image.h"

int book_reader_open(BookReader* reader, const char* folder, FileError* error) {
  int fd;
  if (!plain_file_open(data_file_path(folder).c_str(), PlainFileMissing::fail, &fd, error)) {
    // Lets a later book_reader_close pass over the descriptor.
    reader->fd = -1;
    return 0;
  }
  return book_reader_start(reader, fd, error);
}

// Takes over fd, closing it even when the buffer cannot be allocated.
int book_reader_start(BookReader* reader, int fd, FileError* error) {
  reader->fd = fd;
  reader->filled = 0;
  reader->used = 0;
  reader->fragment = 0;
  reader->buffer.reset(new (std::nothrow) unsigned char[kImageBufferSize]);
  if (!reader->buffer) {
    file_error_set(error, FileStep::memory, ENOMEM);
    book_reader_close(reader);
    return 0;
  }
  return 1;
}

int book_reader_next(BookReader* reader, BookRecord* record, FileError* error) {
  while (reader->filled - reader->used < kRecordImageSize) {
    std::size_t left = reader->filled - reader->used;
    // An image may straddle two reads: with 40 bytes left, they move to the front and reading
    // resumes at offset 40.
    std::memmove(reader->buffer.get(), reader->buffer.get() + reader->used, left);
    reader->filled = left;
    reader->used = 0;
    long n = descriptor_read(reader->fd, reader->buffer.get() + left, kImageBufferSize - left);
    if (n < 0) {
      file_error_set(error, FileStep::read, errno);
      return 0;
    }
    // Step none tells the end from a failed read, which also returns 0; fragment is 1 to 107 when
    // the file stops inside an image.
    if (n == 0) {
      reader->fragment = left;
      file_error_set(error, FileStep::none, 0);
      return 0;
    }
    reader->filled += static_cast<std::size_t>(n);
  }
  book_record_decode(reader->buffer.get() + reader->used, record);
  reader->used += kRecordImageSize;
  return 1;
}

void book_reader_close(BookReader* reader) {
  if (reader->fd >= 0) (void)file_close(reader->fd);
  // Makes a repeated close harmless.
  reader->fd = -1;
  reader->buffer.reset();
}
