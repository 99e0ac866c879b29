// text.txt, the catalogue on disk: one 108-byte image per record in list
// order, with no header (store/record_image.h). Loaded once at start,
// rewritten whole after every change. Where it really is, the load and the
// save live here; reading it record by record (store/book_reader.h) and
// writing a new one record by record (store/book_writer.h) have their own
// pairs, included here for the programs that use the catalogue's file.
#pragma once

#include <cstdint>
#include <string>

#include "store/book_list.h"
#include "store/book_reader.h"
#include "store/book_writer.h"
#include "store/file_error.h"
#include "store/file_place.h"
#include "store/record_image.h"

struct FileInfo;

constexpr const char* kDataFileName = "text.txt";

// folder/text.txt, the name itself.
std::string data_file_path(const char* folder);

// Where the catalogue of folder/text.txt really is (see store/file_place.h):
// text.txt itself, or the file that a link of that name leads to. Saves
// replace that file in its own folder, and the link stays.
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
// of the list, written by store/book_writer.h, and notes the new file in
// list->file. 1 on success; 0 with
// *error set, the old file whole: step changed when the file is no longer
// the one the list last loaded or saved (another program replaced or
// changed it: it is not overwritten; a file removed is written anew); step not_writable when the
// user may not write it (though the rename would replace it); or any step of data_file_locate or of
// store/atomic_file.h. Step sync_folder comes after the rename: the new file is then in place, only
// not known to be safe on disk.
[[nodiscard]] int books_save(BookList* list, FileError* error);

// What a save checks before it writes (books_save, and book_writer_commit
// again just before the rename): where the file is (*place), that it is the
// one the list last loaded or saved, and that the user may write it. 1 when
// all hold; 0 with *error set as for books_save.
[[nodiscard]] int data_file_save_checks(const BookList* list, FilePlace* place, FileError* error);

// The stamp noted in a list for the file `info` describes.
FileStamp data_file_stamp(const FileInfo& info);

// Keeps the catalogue of folder/text.txt, in the place a link of that name
// leads to (data_file_locate), under a backup name (store/backup_file.h)
// before it is replaced. 1 on success, with *backup the backup's folder and
// name; its name is empty when there is no file or it is empty, so that
// there is nothing to keep. 0 with *error set as for data_file_locate or
// backup_file_make.
[[nodiscard]] int data_file_backup(const char* folder, FilePlace* backup, FileError* error);

// What replacing the catalogue of folder/text.txt (in the place a link of
// that name leads to) needs, looked at before anything is written or the
// password asked, so that a run that only looks gives the refusal the real
// run would: the user may write the file and its folder, and there is room
// for `new_bytes` more (what of the new file is not written yet) and, with
// `keep_backup`, for the backup when it must be a copy (the file takes no
// more names). 1 when all hold; 0 with *error set, *for_backup set when the
// backup is what fails: any step of data_file_locate, not_writable (the
// file), create_temp with EACCES or EPERM (its folder), write with ENOSPC
// (no room on the disk) or EFBIG (past the file-size limit).
[[nodiscard]] int data_file_replace_possible(const char* folder, std::int64_t new_bytes,
                                             bool keep_backup, bool* for_backup, FileError* error);
