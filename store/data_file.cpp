#include "store/data_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "store/atomic_file.h"
#include "store/book_fields.h"
#include "store/plain_file.h"
#include "store/record_heap.h"

namespace {

// Loads and saves go through a buffer of this many whole images (about 1 MiB),
// so a large catalogue costs few system calls and little extra memory.
constexpr std::size_t kImagesPerBuffer = 9709;
constexpr std::size_t kBufferSize = kImagesPerBuffer * kRecordImageSize;

// Image offsets of the fields (store/book_fields.h checks that they follow
// each other and fill the image).
constexpr std::size_t kRegNoAt = book_field(BookField::reg_no).image_at;
constexpr std::size_t kTitleAt = book_field(BookField::title).image_at;
constexpr std::size_t kAuthorAt = book_field(BookField::author).image_at;
constexpr std::size_t kClassNoAt = book_field(BookField::class_no).image_at;
constexpr std::size_t kPublisherAt = book_field(BookField::publisher).image_at;
constexpr std::size_t kPubDateAt = book_field(BookField::pub_date).image_at;
constexpr std::size_t kPriceAt = book_field(BookField::price).image_at;
constexpr std::size_t kLinkAt = kLinkImageAt;

void put_int32(unsigned char* at, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  at[0] = static_cast<unsigned char>(bits);
  at[1] = static_cast<unsigned char>(bits >> 8);
  at[2] = static_cast<unsigned char>(bits >> 16);
  at[3] = static_cast<unsigned char>(bits >> 24);
}

int32_t get_int32(const unsigned char* at) {
  uint32_t bits = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                  static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
  return static_cast<int32_t>(bits);
}

std::string data_path(const char* folder) {
  return std::string(folder) + "/" + kDataFileName;
}

// Opens the catalogue's file for reading; `create` makes it empty when it
// does not exist. Returns the descriptor, or -1 with *error set.
int open_for_load(const std::string& path, bool create, FileError* error) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
  // forever. It is cleared again once the name is known to be a plain file.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create)
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  struct stat info;
  if (fd < 0) {
    int code = errno;
    // A socket, say, cannot even be opened; it is no catalogue either.
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      file_error_set(error, FileStep::not_regular, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    else
      file_error_set(error, FileStep::open, code);
    return -1;
  }
  if (!plain_file_check(fd, error)) return -1;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    file_error_set(error, FileStep::open, errno);
    close(fd);
    return -1;
  }
  return fd;
}

FileStamp stamp_of(const struct stat& info) {
  return FileStamp{true,
                   false,
                   static_cast<uint64_t>(info.st_dev),
                   static_cast<uint64_t>(info.st_ino),
                   static_cast<int64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool same_file(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_ns == b.modified_ns;
}

// 1 when the file at `path` is still the one the list last loaded or saved,
// the list never had one, or there is none any more (a save then overwrites
// nothing); 0 with *error set (step changed) otherwise.
int file_unchanged(const BookList* list, const std::string& path, FileError* error) {
  if (!list->file.known) return 1;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return 1;
    file_error_set(error, FileStep::changed, errno);
    return 0;
  }
  if (list->file.absent || !same_file(stamp_of(info), list->file)) {
    file_error_set(error, FileStep::changed, 0);
    return 0;
  }
  return 1;
}

// The new file keeps the permissions of the one it replaces; a first file
// gets the usual ones for the user's umask.
mode_t data_file_mode(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

int data_file_locate(const char* folder, FilePlace* place, FileError* error) {
  return atomic_file_locate(data_path(folder).c_str(), place, error);
}

void book_record_encode(const BookRecord* record, unsigned char* image) {
  put_int32(image + kRegNoAt, record->reg_no);
  std::memcpy(image + kTitleAt, record->title, kTitleWidth);
  std::memcpy(image + kAuthorAt, record->author, kAuthorWidth);
  put_int32(image + kClassNoAt, record->class_no);
  std::memcpy(image + kPublisherAt, record->publisher, kPublisherWidth);
  std::memcpy(image + kPubDateAt, record->pub_date, kPubDateWidth);
  std::memcpy(image + kPriceAt, record->price, kPriceWidth);
  put_int32(image + kLinkAt, 0);
}

void book_record_decode(const unsigned char* image, BookRecord* record) {
  record->reg_no = get_int32(image + kRegNoAt);
  std::memcpy(record->title, image + kTitleAt, kTitleWidth);
  std::memcpy(record->author, image + kAuthorAt, kAuthorWidth);
  record->class_no = get_int32(image + kClassNoAt);
  std::memcpy(record->publisher, image + kPublisherAt, kPublisherWidth);
  std::memcpy(record->pub_date, image + kPubDateAt, kPubDateWidth);
  std::memcpy(record->price, image + kPriceAt, kPriceWidth);
  record->next = nullptr;
}

namespace {

// What a load does with the files on disk.
enum class LoadMode {
  create,    // makes a missing file, removes leftovers of an interrupted save
  existing,  // as `create`, but a missing file stays missing
  as_is,     // changes nothing: a missing file stays missing, leftovers stay
};

int load(BookList* list, const char* folder, LoadMode mode, FileError* error) {
  book_list_init(list);
  list->count = 0;
  list->folder = folder;
  FilePlace place;
  if (!data_file_locate(folder, &place, error)) return 0;
  if (mode != LoadMode::as_is) {
    atomic_file_remove_leftovers(folder, kDataFileName);
    if (file_place_path(place) != data_path(folder))
      atomic_file_remove_leftovers(place.folder.c_str(), place.name.c_str());
  }

  const bool create = mode == LoadMode::create;
  int fd = open_for_load(file_place_path(place), create, error);
  if (fd < 0 && !create && error->step == FileStep::open && error->code == ENOENT) {
    file_error_set(error, FileStep::none, 0);
    list->file = FileStamp{true, true, 0, 0, 0, 0};
    return 1;
  }
  if (fd < 0) return 0;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kBufferSize]);
  if (!buffer) {
    close(fd);
    file_error_set(error, FileStep::memory, ENOMEM);
    return 0;
  }

  // The file as opened; it must be the same, and read whole, at the end.
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    file_error_set(error, FileStep::read, errno);
    return 0;
  }
  const FileStamp opened = stamp_of(info);
  int64_t bytes_read = 0;
  RecordHeap heap;
  record_heap_prepare(
      &heap, info.st_size > 0 ? static_cast<std::size_t>(info.st_size) / kRecordImageSize : 0);

  BookRecord* tail = nullptr;
  int32_t count = 0;
  std::size_t filled = 0;  // bytes in buffer, less than one image carried over
  for (;;) {
    ssize_t n = read(fd, buffer.get() + filled, kBufferSize - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file_error_set(error, FileStep::read, errno);
      break;
    }
    if (n == 0) {
      // What is left is a fragment shorter than an image: it is dropped.
      // Unless the file changed while it was read, by its size, its time or
      // the bytes read.
      if (fstat(fd, &info) == 0 && same_file(stamp_of(info), opened) && bytes_read == opened.size)
        file_error_set(error, FileStep::none, 0);
      else
        file_error_set(error, FileStep::changed, 0);
      break;
    }
    bytes_read += n;
    filled += static_cast<std::size_t>(n);
    std::size_t used = 0;
    for (; filled - used >= kRecordImageSize; used += kRecordImageSize) {
      BookRecord* record = new (std::nothrow) BookRecord;
      if (!record) break;
      record_heap_note(&heap, record);
      book_record_decode(buffer.get() + used, record);
      if (tail)
        tail->next = record;
      else
        list->head = record;
      tail = record;
      count += 1;
    }
    if (filled - used >= kRecordImageSize) {
      file_error_set(error, FileStep::memory, ENOMEM);
      break;
    }
    std::memmove(buffer.get(), buffer.get() + used, filled - used);
    filled -= used;
  }
  close(fd);
  record_heap_finish(&heap);
  list->count = count;
  if (error->step != FileStep::none) {
    book_list_release(list);
    return 0;
  }
  list->file = opened;
  return 1;
}

}  // namespace

int books_load(BookList* list, const char* folder, FileError* error) {
  return load(list, folder, LoadMode::create, error);
}

int books_load_existing(BookList* list, const char* folder, FileError* error) {
  return load(list, folder, LoadMode::existing, error);
}

int books_load_as_is(BookList* list, const char* folder, FileError* error) {
  return load(list, folder, LoadMode::as_is, error);
}

namespace {

// What a save checks before it writes: where the file is (*place), that it
// is the one the list last loaded or saved, and that the user may write it.
// 1 when all hold; 0 with *error set.
int save_checks(const BookList* list, FilePlace* place, FileError* error) {
  if (!data_file_locate(list->folder, place, error)) return 0;
  const std::string target = file_place_path(*place);
  if (!file_unchanged(list, target, error)) return 0;
  // Replacing a file takes only the folder's permission, so a file its user
  // may not write would be replaced all the same. Root may write any.
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM)) {
    file_error_set(error, FileStep::not_writable, errno);
    return 0;
  }
  return 1;
}

}  // namespace

int books_save(BookList* list, FileError* error) {
  FilePlace place;
  if (!save_checks(list, &place, error)) return 0;
  const std::string target = file_place_path(place);
  AtomicFile file;
  if (!atomic_file_open(&file, place.folder.c_str(), place.name.c_str(), data_file_mode(target),
                        error))
    return 0;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kBufferSize]);
  if (!buffer) {
    file_error_set(error, FileStep::memory, ENOMEM);
    atomic_file_abandon(&file);
    return 0;
  }
  std::size_t filled = 0;
  for (const BookRecord* record = list->head; record; record = record->next) {
    book_record_encode(record, buffer.get() + filled);
    filled += kRecordImageSize;
    if (filled == kBufferSize) {
      if (!atomic_file_write(&file, buffer.get(), filled, error)) {
        atomic_file_abandon(&file);
        return 0;
      }
      filled = 0;
    }
  }
  if (!atomic_file_write(&file, buffer.get(), filled, error)) {
    atomic_file_abandon(&file);
    return 0;
  }
  struct stat info;
  if (fstat(file.fd, &info) != 0) {
    file_error_set(error, FileStep::write, errno);
    atomic_file_abandon(&file);
    return 0;
  }
  // Once renamed, the new file is text.txt, whether or not its folder could
  // be flushed after.
  int saved = atomic_file_commit(&file, error);
  if (saved || error->step == FileStep::sync_folder) list->file = stamp_of(info);
  return saved;
}

int book_reader_open(BookReader* reader, const char* folder, FileError* error) {
  reader->filled = 0;
  reader->used = 0;
  reader->fragment = 0;
  reader->fd = open_for_load(data_path(folder), false, error);
  if (reader->fd < 0) return 0;
  reader->buffer.reset(new (std::nothrow) unsigned char[kBufferSize]);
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
    std::memmove(reader->buffer.get(), reader->buffer.get() + reader->used, left);
    reader->filled = left;
    reader->used = 0;
    ssize_t n = read(reader->fd, reader->buffer.get() + left, kBufferSize - left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file_error_set(error, FileStep::read, errno);
      return 0;
    }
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
  if (reader->fd >= 0) close(reader->fd);
  reader->fd = -1;
  reader->buffer.reset();
}

int book_writer_open(BookWriter* writer, const char* folder) {
  writer->file.fd = -1;
  writer->filled = 0;
  writer->written = 0;
  writer->records = 0;
  writer->failed = FileError{FileStep::none, 0};
  if (!data_file_locate(folder, &writer->place, &writer->failed)) return 0;
  writer->buffer.reset(new (std::nothrow) unsigned char[kBufferSize]);
  if (!writer->buffer) {
    file_error_set(&writer->failed, FileStep::memory, ENOMEM);
    return 0;
  }
  const std::string target = file_place_path(writer->place);
  return atomic_file_open(&writer->file, writer->place.folder.c_str(), writer->place.name.c_str(),
                          data_file_mode(target), &writer->failed);
}

namespace {

// Writes out what the buffer holds, unless the writer failed before, and
// asks the kernel to start putting it on the disk: the records come slowly
// enough for the disk to keep up, so that the flush at the commit finds
// little left to wait for.
void writer_flush(BookWriter* writer) {
  if (writer->failed.step == FileStep::none && writer->filled > 0 &&
      atomic_file_write(&writer->file, writer->buffer.get(), writer->filled, &writer->failed)) {
    sync_file_range(writer->file.fd, static_cast<off_t>(writer->written),
                    static_cast<off_t>(writer->filled), SYNC_FILE_RANGE_WRITE);
    writer->written += writer->filled;
  }
  writer->filled = 0;
}

}  // namespace

void book_writer_add(BookWriter* writer, const BookRecord* record) {
  if (writer->failed.step != FileStep::none) return;
  book_record_encode(record, writer->buffer.get() + writer->filled);
  writer->filled += kRecordImageSize;
  writer->records += 1;
  if (writer->filled == kBufferSize) writer_flush(writer);
}

int book_writer_read_back(BookWriter* writer, std::vector<BookRecord*>* records, FileError* error) {
  writer_flush(writer);
  if (writer->failed.step != FileStep::none) {
    *error = writer->failed;
    return 0;
  }
  RecordHeap heap;
  record_heap_prepare(&heap, writer->records);
  int whole = 1;
  off_t at = 0;
  std::size_t left = writer->records;
  while (whole && left > 0) {
    std::size_t wanted = left < kImagesPerBuffer ? left * kRecordImageSize : kBufferSize;
    ssize_t n = pread(writer->file.fd, writer->buffer.get(), wanted, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || static_cast<std::size_t>(n) % kRecordImageSize != 0) {
      file_error_set(error, FileStep::read, n < 0 ? errno : EIO);
      whole = 0;
      break;
    }
    for (std::size_t used = 0; used < static_cast<std::size_t>(n); used += kRecordImageSize) {
      BookRecord* record = new (std::nothrow) BookRecord;
      if (!record) {
        file_error_set(error, FileStep::memory, ENOMEM);
        whole = 0;
        break;
      }
      record_heap_note(&heap, record);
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
  if (!save_checks(list, &place, error)) {
    book_writer_abandon(writer);
    return 0;
  }
  if (place.folder != writer->place.folder || place.name != writer->place.name) {
    file_error_set(error, FileStep::changed, 0);
    book_writer_abandon(writer);
    return 0;
  }
  writer_flush(writer);
  // The file keeps the permissions text.txt has now, as a save made now.
  if (writer->failed.step == FileStep::none &&
      fchmod(writer->file.fd, data_file_mode(file_place_path(place))) != 0)
    file_error_set(&writer->failed, FileStep::create_temp, errno);
  struct stat info;
  if (writer->failed.step == FileStep::none && fstat(writer->file.fd, &info) != 0)
    file_error_set(&writer->failed, FileStep::write, errno);
  if (writer->failed.step != FileStep::none) {
    *error = writer->failed;
    book_writer_abandon(writer);
    return 0;
  }
  int saved = atomic_file_commit(&writer->file, error);
  if (saved || error->step == FileStep::sync_folder) list->file = stamp_of(info);
  writer->buffer.reset();
  return saved;
}

void book_writer_abandon(BookWriter* writer) {
  if (writer->file.fd >= 0) atomic_file_abandon(&writer->file);
  writer->buffer.reset();
}
