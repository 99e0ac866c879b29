/*
 * Collects record images in one buffer and sends it to a temporary file each time it fills; the
 * commit sends the rest and puts the file in place. The first failure stays in `failed`: later
 * adds and flushes then do nothing, so a caller may go on adding and learn of it at the commit. A
 * writer is opened first and ended by either commit or abandon, which both free the buffer.
 */
#include "store/book_writer.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "store/data_file.h"
#include "store/record_heap.h"
#include "store/record_image.h"

// The fields are set before the first step that can fail, so commit and abandon can take a writer
// whose open stopped anywhere.
int book_writer_open(BookWriter* writer, const char* folder) {
  writer->file.fd = -1;
  writer->filled = 0;
  writer->written = 0;
  writer->records = 0;
  writer->mode = 0;
  writer->failed = FileError{FileStep::none, 0};
  if (!data_file_locate(folder, &writer->place, &writer->failed)) return 0;
  writer->buffer.reset(new (std::nothrow) unsigned char[kImageBufferSize]);
  if (!writer->buffer) {
    file_error_set(&writer->failed, FileStep::memory, ENOMEM);
    return 0;
  }
  writer->mode = atomic_file_mode_for(file_place_path(writer->place).c_str());
  return atomic_file_open(&writer->file, writer->place.folder.c_str(), writer->place.name.c_str(),
                          writer->mode, &writer->failed);
}

namespace {

// Writes out what the buffer holds, unless the writer failed before, and
// asks the system to start putting it on the disk: the records come slowly
// enough for the disk to keep up, so that the flush at the commit finds
// little left to wait for.
void writer_flush(BookWriter* writer) {
  if (writer->failed.step == FileStep::none && writer->filled > 0 &&
      atomic_file_write(&writer->file, writer->buffer.get(), writer->filled, &writer->failed)) {
    // `written` is still the offset where this batch begins, so it is advanced only afterwards.
    file_start_writing(writer->file.fd, static_cast<std::int64_t>(writer->written),
                       static_cast<std::int64_t>(writer->filled));
    writer->written += writer->filled;
  }
  // Emptied after a failure too: book_writer_copy would otherwise find no room, take pieces of 0
  // bytes and never end its inner loop.
  writer->filled = 0;
}

}  // namespace

void book_writer_add(BookWriter* writer, const BookRecord* record) {
  // Must come before the encoding, since a failed open can leave no buffer.
  if (writer->failed.step != FileStep::none) return;
  book_record_encode(record, writer->buffer.get() + writer->filled);
  writer->filled += kRecordImageSize;
  writer->records += 1;
  if (writer->filled == kImageBufferSize) writer_flush(writer);
}

int book_writer_copy(BookWriter* writer, int fd, std::vector<BookRecord*>* records,
                     FileError* error) {
  std::unique_ptr<unsigned char[]> in(new (std::nothrow) unsigned char[kImageBufferSize]);
  if (!in) {
    file_error_set(error, FileStep::memory, ENOMEM);
    return 0;
  }
  std::size_t held = 0;  // bytes of `in` after the images decoded: less than one image
  for (;;) {
    // `held` is less than one image, so the size asked for is never 0 and a result of 0 means the
    // end of the file.
    long n = descriptor_read(fd, in.get() + held, kImageBufferSize - held);
    if (n < 0) {
      file_error_set(error, FileStep::read, errno);
      return 0;
    }
    if (n == 0) break;
    // As they are, in the writer's buffer, written out each time it fills.
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      std::size_t piece = static_cast<std::size_t>(n) - at;
      if (piece > kImageBufferSize - writer->filled) piece = kImageBufferSize - writer->filled;
      // Only the new bytes are taken; the `held` ones before them went to the writer in the round
      // before.
      std::memcpy(writer->buffer.get() + writer->filled, in.get() + held + at, piece);
      writer->filled += piece;
      at += piece;
      if (writer->filled == kImageBufferSize) writer_flush(writer);
    }
    held += static_cast<std::size_t>(n);
    // With 108-byte images, 50 bytes held and 200 read make 250: two images (216) are decoded and
    // 34 bytes move to the front for the next round.
    const std::size_t whole = held - held % kRecordImageSize;
    for (std::size_t at = 0; at < whole; at += kRecordImageSize) {
      BookRecord* record = new (std::nothrow) BookRecord;
      if (!record) {
        file_error_set(error, FileStep::memory, ENOMEM);
        return 0;
      }
      book_record_decode(in.get() + at, record);
      records->push_back(record);
      writer->records += 1;
    }
    std::memmove(in.get(), in.get() + whole, held - whole);
    held -= whole;
  }
  // A write failure doesn't stop the reading, so by here `records` has every whole image of the
  // source.
  if (writer->failed.step == FileStep::none) return 1;
  *error = writer->failed;
  return 0;
}

int book_writer_read_back(BookWriter* writer, std::vector<BookRecord*>* records, FileError* error) {
  // The file must hold every image before it is read, and the flush leaves the buffer free to read
  // into.
  writer_flush(writer);
  if (writer->failed.step != FileStep::none) {
    *error = writer->failed;
    return 0;
  }
  RecordHeap heap;
  record_heap_prepare(&heap, writer->records);
  int whole = 1;
  std::int64_t at = 0;
  std::size_t left = writer->records;
  while (whole && left > 0) {
    std::size_t wanted = left < kImagesPerBuffer ? left * kRecordImageSize : kImageBufferSize;
    long n = file_read_at(writer->file.fd, writer->buffer.get(), wanted, at);
    // Nothing read while images are still due means the file is shorter than the count, and is
    // given as EIO like a cut image.
    if (n <= 0 || static_cast<std::size_t>(n) % kRecordImageSize != 0) {
      file_error_set(error, FileStep::read, n < 0 ? errno : EIO);
      whole = 0;
      break;
    }
    for (std::size_t used = 0; used < static_cast<std::size_t>(n); used += kRecordImageSize) {
      BookRecord* record = record_heap_new(&heap, error);
      if (!record) {
        whole = 0;
        // Leaves the inner loop only; `whole` at 0 ends the outer one, and the heap is still
        // finished below.
        break;
      }
      book_record_decode(writer->buffer.get() + used, record);
      records->push_back(record);
    }
    at += n;
    left -= static_cast<std::size_t>(n) / kRecordImageSize;
  }
  record_heap_finish(&heap);
  return whole;
}

int book_writer_commit(BookWriter* writer, BookList* list, FileError* error) {
  FilePlace place;
  if (!data_file_save_checks(list, &place, error)) {
    book_writer_abandon(writer);
    return 0;
  }
  // The temporary file was made for the place found at the open, so it can't stand in for a file
  // that is now elsewhere.
  if (place.folder != writer->place.folder || place.name != writer->place.name) {
    file_error_set(error, FileStep::changed, 0);
    book_writer_abandon(writer);
    return 0;
  }
  writer_flush(writer);
  // The file keeps the permissions text.txt has now, as a save made now:
  // set again only when they changed since the file was made.
  const int mode = atomic_file_mode_for(file_place_path(place).c_str());
  if (writer->failed.step == FileStep::none && mode != writer->mode &&
      !file_set_mode(writer->file.fd, mode))
    file_error_set(&writer->failed, FileStep::create_temp, errno);
  // Taken after the last write, so that size and modification time are final; a rename keeps them
  // and the inode.
  FileInfo info;
  if (writer->failed.step == FileStep::none && !file_info_of(writer->file.fd, &info))
    file_error_set(&writer->failed, FileStep::write, errno);
  if (writer->failed.step != FileStep::none) {
    *error = writer->failed;
    book_writer_abandon(writer);
    return 0;
  }
  int saved = atomic_file_commit(&writer->file, error);
  // After sync_folder the new file is already in place; with the old stamp kept, the next save
  // would take it for another program's change.
  if (saved || error->step == FileStep::sync_folder) list->file = data_file_stamp(info);
  writer->buffer.reset();
  return saved;
}

void book_writer_abandon(BookWriter* writer) {
  // The descriptor is still -1 when the open stopped before making the file.
  if (writer->file.fd >= 0) atomic_file_abandon(&writer->file);
  writer->buffer.reset();
}
