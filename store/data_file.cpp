#include "store/data_file.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "store/atomic_file.h"
#include "store/backup_file.h"
#include "store/plain_file.h"
#include "store/record_heap.h"

namespace {

bool same_file(const FileChangeStamp& a, const FileChangeStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_ns == b.modified_ns;
}

// 1 when the file at `path` is still the one the list last loaded or saved,
// the list never had one, or there is none any more (a save then overwrites
// nothing); 0 with *error set (step changed) otherwise.
int file_unchanged(const BookList* list, const std::string& path, FileError* error) {
  if (!list->file.known) return 1;
  FileInfo info;
  if (!file_info_at(path.c_str(), &info)) {
    if (errno == ENOENT) return 1;
    file_error_set(error, FileStep::changed, errno);
    return 0;
  }
  if (list->file.absent || !same_file(info.stamp, list->file.stamp)) {
    file_error_set(error, FileStep::changed, 0);
    return 0;
  }
  return 1;
}

}  // namespace

std::string data_file_path(const char* folder) {
  return std::string(folder) + "/" + kDataFileName;
}

int data_file_locate(const char* folder, FilePlace* place, FileError* error) {
  return file_place_locate(data_file_path(folder).c_str(), place, error);
}

FileStamp data_file_stamp(const FileInfo& info) {
  return FileStamp{true, false, info.stamp};
}

namespace {

// What a load does with the files on disk.
enum class LoadMode {
  create,    // makes a missing file, removes leftovers of an interrupted save
  existing,  // as `create`, but a missing file stays missing
  as_is,     // changes nothing: a missing file stays missing, leftovers stay
};

// The load's first step: the list empty, where the file is (*place), and
// leftovers of an interrupted save removed where the mode allows.
int load_begin(BookList* list, const char* folder, LoadMode mode, FilePlace* place,
               FileError* error) {
  book_list_init(list);
  list->count = 0;
  list->folder = folder;
  if (!data_file_locate(folder, place, error)) return 0;
  if (mode != LoadMode::as_is) {
    atomic_file_remove_leftovers(folder, kDataFileName);
    if (file_place_path(*place) != data_file_path(folder))
      atomic_file_remove_leftovers(place->folder.c_str(), place->name.c_str());
  }
  return 1;
}

// What opening the file came to.
enum class LoadOpen {
  opened,   // *fd is the file, a plain one
  missing,  // there is none, and none was to be made
  failed,   // *error says why
};

LoadOpen load_open(const FilePlace& place, LoadMode mode, int* fd, FileError* error) {
  const bool create = mode == LoadMode::create;
  if (plain_file_open(file_place_path(place).c_str(),
                      create ? PlainFileMissing::create : PlainFileMissing::fail, fd, error))
    return LoadOpen::opened;
  if (!create && error->step == FileStep::open && error->code == ENOENT) {
    file_error_set(error, FileStep::none, 0);
    return LoadOpen::missing;
  }
  return LoadOpen::failed;
}

// Links every record the reader gives onto the list, in file order, with
// the heap advice for as many as the file's size holds. 1 at the end of the
// file; 0 with *error set when reading fails or memory runs out.
int load_records(BookList* list, BookReader* reader, std::int64_t size, FileError* error) {
  RecordHeap heap;
  record_heap_prepare(&heap, size > 0 ? static_cast<std::size_t>(size) / kRecordImageSize : 0);
  BookRecord* tail = nullptr;
  int32_t count = 0;
  // Each record is read before its block is allocated: a block allocated
  // and freed at the end would stay at the top of the heap and keep it from
  // shrinking when the list is released.
  BookRecord read;
  while (book_reader_next(reader, &read, error)) {
    BookRecord* record = record_heap_new(&heap, error);
    if (!record) break;
    *record = read;
    if (tail)
      tail->next = record;
    else
      list->head = record;
    tail = record;
    count += 1;
  }
  record_heap_finish(&heap);
  list->count = count;
  return error->step == FileStep::none;
}

// The file read whole is the file as opened: the same stamp now, and as
// many bytes read as it had. What is left after the last image is a
// fragment shorter than one and is dropped. 1 when so; 0 with step changed.
int load_unchanged(const BookReader* reader, const BookList* list, const FileStamp& opened,
                   FileError* error) {
  FileInfo info;
  const std::int64_t bytes_read =
      static_cast<std::int64_t>(list->count) * static_cast<std::int64_t>(kRecordImageSize) +
      static_cast<std::int64_t>(reader->fragment);
  if (file_info_of(reader->fd, &info) && same_file(info.stamp, opened.stamp) &&
      bytes_read == opened.stamp.size)
    return 1;
  file_error_set(error, FileStep::changed, 0);
  return 0;
}

int load(BookList* list, const char* folder, LoadMode mode, FileError* error) {
  FilePlace place;
  if (!load_begin(list, folder, mode, &place, error)) return 0;
  int fd;
  switch (load_open(place, mode, &fd, error)) {
    case LoadOpen::failed: return 0;
    case LoadOpen::missing:
      list->file = FileStamp{true, true, FileChangeStamp{0, 0, 0, 0}};
      return 1;
    case LoadOpen::opened: break;
  }
  // The file as opened; it must be the same, and read whole, at the end.
  FileInfo info;
  if (!file_info_of(fd, &info)) {
    file_error_set(error, FileStep::read, errno);
    (void)file_close(fd);
    return 0;
  }
  const FileStamp opened = data_file_stamp(info);
  BookReader reader;
  if (!book_reader_start(&reader, fd, error)) return 0;
  int whole =
      load_records(list, &reader, info.size, error) && load_unchanged(&reader, list, opened, error);
  book_reader_close(&reader);
  if (!whole) {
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

int data_file_save_checks(const BookList* list, FilePlace* place, FileError* error) {
  if (!data_file_locate(list->folder, place, error)) return 0;
  const std::string target = file_place_path(*place);
  return file_unchanged(list, target, error) && atomic_file_writable(target.c_str(), error);
}

int books_save(BookList* list, FileError* error) {
  // The checks before anything is written, so that a save refused writes
  // nothing; the commit makes them again just before the rename.
  FilePlace place;
  if (!data_file_save_checks(list, &place, error)) return 0;
  BookWriter writer;
  if (book_writer_open(&writer, list->folder))
    for (const BookRecord* record = list->head; record; record = record->next)
      book_writer_add(&writer, record);
  return book_writer_commit(&writer, list, error);
}

int data_file_backup(const char* folder, FilePlace* backup, FileError* error) {
  FilePlace place;
  if (!data_file_locate(folder, &place, error)) return 0;
  backup->folder = place.folder;
  backup->name.clear();
  FileInfo info;
  if (!file_info_at(file_place_path(place).c_str(), &info)) {
    if (errno == ENOENT) return 1;
    file_error_set(error, FileStep::open, errno);
    return 0;
  }
  if (info.size == 0) return 1;
  return backup_file_make(place.folder.c_str(), place.name.c_str(), &backup->name, error);
}

int data_file_replace_possible(const char* folder, std::int64_t new_bytes, bool keep_backup,
                               bool* for_backup, FileError* error) {
  *for_backup = false;
  FilePlace place;
  if (!data_file_locate(folder, &place, error)) return 0;
  const std::string target = file_place_path(place);
  FileInfo info;
  const bool there = file_info_at(target.c_str(), &info);
  // In the order a replace takes its steps: the backup first, then the save.
  const bool backup = keep_backup && there && info.size > 0;
  if (!file_may_write(place.folder.c_str()) && (errno == EACCES || errno == EPERM)) {
    *for_backup = backup;
    file_error_set(error, FileStep::create_temp, errno);
    return 0;
  }
  std::int64_t room = INT64_MAX;
  std::int64_t largest = INT64_MAX;
  const bool room_known = file_room_in(place.folder.c_str(), &room, &largest);
  // The backup is a copy where the file takes no more names (0 when that
  // cannot be told: a link is tried first).
  const std::int64_t names = backup ? file_links_allowed(place.folder.c_str()) : 0;
  if (room_known && names > 0 && info.links >= names) {
    if (info.size > largest || info.size > room) {
      *for_backup = true;
      file_error_set(error, FileStep::write, info.size > largest ? EFBIG : ENOSPC);
      return 0;
    }
    room -= info.size;
  }
  if (there && !atomic_file_writable(target.c_str(), error)) return 0;
  if (room_known && (new_bytes > largest || new_bytes > room)) {
    file_error_set(error, FileStep::write, new_bytes > largest ? EFBIG : ENOSPC);
    return 0;
  }
  return 1;
}
