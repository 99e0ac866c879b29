// text.txt, the catalogue on disk: one 108-byte image per record in list
// order, with no header. Loaded once at start, rewritten whole after every
// change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/atomic_file.h"
#include "store/book_list.h"
#include "store/file_error.h"

constexpr const char* kDataFileName = "text.txt";
constexpr std::size_t kRecordImageSize = 108;

// Where the catalogue of folder/text.txt really is (see FilePlace in
// store/atomic_file.h): text.txt itself, or the file that a link of that
// name leads to. Saves replace that file in its own folder, and the link
// stays. Found as atomic_file_locate finds it.
[[nodiscard]] int data_file_locate(const char* folder, FilePlace* place, FileError* error);

// Fills the list from folder/text.txt and sets its count; a missing file is
// created empty. Also removes leftovers of an interrupted save, so call it
// holding the lock of the folder and of the one the file really is in
// (store/folder_lock.h). 1 on success.
// 0 with *error set when an existing file cannot be read whole: the list is
// then empty and the file untouched. The name taken by a folder, a FIFO, a
// device or a socket gives step not_regular (code EISDIR for a folder,
// EINVAL otherwise), and a link to nothing step dangling_link; neither is
// opened to wait or replaced. Any failure of data_file_locate stops it too,
// and a file that changes while it is read gives step changed. The file as
// loaded is noted in list->file.
// A trailing fragment shorter than one image is ignored.
[[nodiscard]] int books_load(BookList* list, const char* folder, FileError* error);

// As books_load, but a missing text.txt is an empty catalogue and nothing is
// created: the first save makes the file, and a save finds it changed should
// another program make one in between. For a program that may end without
// saving and must then leave the folder as it found it.
[[nodiscard]] int books_load_existing(BookList* list, const char* folder, FileError* error);

// As books_load, but changes nothing on disk, for a run that only looks: a
// missing file gives an empty list and is not created,
// and leftovers of an interrupted save stay where they are.
[[nodiscard]] int books_load_as_is(BookList* list, const char* folder, FileError* error);

// Replaces the file of folder/text.txt (see data_file_locate) with the images
// of the list, and notes the new file in list->file. 1 on success; 0 with
// *error set, the old file whole: step changed when the file is no longer
// the one the list last loaded or saved (another program replaced or
// changed it: it is not overwritten; a file removed is written anew); step not_writable when the
// user may not write it (though the rename would replace it); or any step of data_file_locate or of
// store/atomic_file.h. Step sync_folder comes after the rename: the new file is then in place, only
// not known to be safe on disk.
[[nodiscard]] int books_save(BookList* list, FileError* error);

// Writing a new text.txt record by record, for a program that has the
// records one at a time and need not keep them: the images go, through a
// buffer, to the temporary file beside text.txt (store/atomic_file.h) as they
// come, and the file takes text.txt's place only at book_writer_commit, after
// the checks books_save makes. A failure to open or to write is kept and
// given by the commit, in books_save's order: so a list's images written
// here and committed end as books_save of that list would.
struct BookWriter {
  AtomicFile file;
  FilePlace place;  // where text.txt really is, as when opened
  std::unique_ptr<unsigned char[]> buffer;
  std::size_t filled;   // bytes in buffer
  std::size_t written;  // bytes written to the file
  std::size_t records;  // images added
  FileError failed;     // the first failure, step none while there is none
};

// Opens the temporary file for folder/text.txt. 1 when it is open; 0 when
// it could not be, with the reason in writer->failed (then call
// book_writer_abandon, or book_writer_commit to get the failure).
int book_writer_open(BookWriter* writer, const char* folder);

// Adds a record's image. After a failure it writes nothing more.
void book_writer_add(BookWriter* writer, const BookRecord* record);

// The images added so far, as new records appended to *records in their
// order (store/record_heap.h advice given). 1 on success; 0 when the
// writer failed before, the file cannot be read back, or memory runs out,
// with *error set (records read so far stay appended).
[[nodiscard]] int book_writer_read_back(BookWriter* writer, std::vector<BookRecord*>* records,
                                        FileError* error);

// Puts the file in the place of text.txt, as books_save does for `list` (the
// list text.txt was loaded into; its records are not looked at): the same
// checks first, in the same order, then a failure of the writer, then the
// flush and the rename. Notes the new file in list->file. 1 on success; 0
// with *error set, the temporary file removed unless the rename was done
// (step sync_folder). Where text.txt really is has changed since the
// writer opened: step changed.
[[nodiscard]] int book_writer_commit(BookWriter* writer, BookList* list, FileError* error);

// Removes the temporary file, if any.
void book_writer_abandon(BookWriter* writer);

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

// The next record in file order: 1 with *record filled (its `next` none).
// 0 at the end, with error->step none and `fragment` set, or when reading
// fails, with *error set.
[[nodiscard]] int book_reader_next(BookReader* reader, BookRecord* record, FileError* error);

// Closes the file. Also right after a failed open.
void book_reader_close(BookReader* reader);
