// The one writer of a new text.txt, record by record: the images go,
// through a buffer, to the temporary file beside text.txt
// (store/atomic_file.h) as they come, and the file takes text.txt's place
// only at book_writer_commit, after the save's checks
// (data_file_save_checks in store/data_file.h). A failure to open or to
// write is kept and given by the commit, after those checks. books_save
// writes a list through it; an import writes the records as it reads them,
// without keeping them.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "store/atomic_file.h"
#include "store/book_list.h"
#include "store/file_error.h"
#include "store/file_place.h"

struct BookWriter {
  AtomicFile file;
  FilePlace place;  // where text.txt really is, as when opened
  int mode;         // the permissions the file was made with, text.txt's then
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

// Adds the whole of the file open on `fd` from where it stands (another
// catalogue's file, such as a backup) as it is, byte for byte, a trailing
// fragment too; each whole image in it is also appended to *records as a
// new record, to count what it changes. 1 on success; 0 with *error set
// (step read, or memory) or the writer's failure, the records read so far
// still appended.
[[nodiscard]] int book_writer_copy(BookWriter* writer, int fd, std::vector<BookRecord*>* records,
                                   FileError* error);

// The images added so far, as new records appended to *records in their
// order (store/record_heap.h advice given). 1 on success; 0 when the
// writer failed before, the file cannot be read back, or memory runs out,
// with *error set (records read so far stay appended).
[[nodiscard]] int book_writer_read_back(BookWriter* writer, std::vector<BookRecord*>* records,
                                        FileError* error);

// Puts the file in the place of text.txt for `list` (the list text.txt was
// loaded into; its records are not looked at): the save's checks first
// (data_file_save_checks), then a failure of the writer, then the flush and
// the rename. Notes the new file in list->file. 1 on success; 0
// with *error set, the temporary file removed unless the rename was done
// (step sync_folder). Where text.txt really is has changed since the
// writer opened: step changed.
[[nodiscard]] int book_writer_commit(BookWriter* writer, BookList* list, FileError* error);

// Removes the temporary file, if any.
void book_writer_abandon(BookWriter* writer);
