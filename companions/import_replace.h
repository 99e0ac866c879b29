// The one way an import's books go, from the first good row to the save,
// for every run (a dry run, an import, a replace, an import into an empty
// catalogue), so that none comes to disagree with another: ImportBooks
// takes each book, counts what it changes, and saves it. What an import
// changes is shown after (or instead, in a dry run); the replace that makes
// a file's books the whole catalogue writes them in the order the insert
// rule gives them in an emptied list, keeps the old text.txt under a new
// name beside it (store/backup_file.h) and puts the new one in place once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "companions/import.h"
#include "companions/import_listing.h"
#include "store/book_list.h"
#include "store/data_file.h"
#include "store/file_error.h"
#include "store/record_heap.h"

struct ImportChanges {
  std::size_t added;
  std::size_t changed;  // numbers in both whose records differ in some byte of a field
  std::size_t removed;
  std::size_t total;  // books in the catalogue afterwards
};

// Counts what adding `records` to the catalogue changes, or with `replace`
// putting them in its place; with `listing`, each book it touches is noted
// there too, in the order of their numbers (a change only where the records
// differ in some byte of a field). The records' numbers differ from each
// other (and, when adding, from the catalogue's), as the import checks
// first. An old number that occurs more than once, as in a file not written
// by bookcat, is matched by its first record in the list and its others
// count as removed. 1 on success; 0 when memory runs out.
[[nodiscard]] int import_changes_count(const BookList& catalogue,
                                       const std::vector<BookRecord*>& records, bool replace,
                                       ImportChanges* changes,
                                       std::vector<BookChange>* listing = nullptr);

// What the books taken so far change, counted one at a time in the order of
// their numbers (the one count, which import_changes_count makes too).
struct ChangeCount {
  std::unique_ptr<const BookRecord*[]> old_books;  // a replace's old books by number
  std::size_t old_count;
  std::size_t held;                  // the catalogue's books, which an import adds to
  std::size_t at;                    // the first old book not below the numbers noted so far
  std::size_t records;               // noted
  std::size_t matched;               // noted whose number the catalogue has
  std::size_t changed;               // of those, differing from the catalogue's record
  std::vector<BookChange>* listing;  // each book touched, as counted; nullptr for none
};

// Prints the summary line on standard output: what was done, or in a dry run
// what would be. `backup` is the path of the old catalogue's backup, empty
// when none was kept.
void import_changes_show(const ImportChanges& changes, const ImportOptions& options,
                         const std::string& backup);

enum class ReplaceOutcome {
  done,
  no_memory,  // nothing changed
  not_kept,   // the backup could not be made: text.txt as it was
  not_saved,  // text.txt could not be saved: it is as it was, a backup removed
  unflushed,  // the new text.txt is in place and a backup kept, but the
              // folder could not be flushed (error step sync_folder)
};

// The one replace, of records written, in the order of their numbers, by
// `writer` (store/data_file.h): the old text.txt kept, then the writer's file
// put in its place. The list keeps the old records. The writer is done with
// afterwards, whatever the outcome (never no_memory). *backup is the path of
// the backup kept, as the user names it from the catalogue's folder; empty
// when none is (nothing to keep, or removed again). *error is set for
// not_kept, not_saved and unflushed.
[[nodiscard]] ReplaceOutcome import_replace_commit(BookList* catalogue, BookWriter* writer,
                                                   std::string* backup, FileError* error);

// The books an import takes. Each good row is given to import_books_take,
// which writes it to the new text.txt as it comes where that file will hold
// the books in the file's order (they make the whole catalogue, in a
// replace or an import into an empty one, and their numbers ascend, as an
// export writes them), so that a large catalogue is held once, in the file;
// and keeps it in memory as a record otherwise (a dry run, an import into a
// catalogue that has books). At the first book out of that order the books
// written are read back into records, and kept with the rest. What they
// change is counted one way, in the order of their numbers: as they are
// written, or at the end over the records kept.
struct ImportBooks {
  BookList* catalogue;
  bool replace;
  bool may_write;       // the books make the whole catalogue and the run saves
  bool writing;         // the new text.txt is open and holds every book taken
  bool ascending;       // every book taken has a number above the one before
  std::size_t taken;    // books taken
  int32_t last_number;  // of the book taken last
  BookWriter writer;
  std::vector<BookRecord*> records;  // kept, when not writing
  RecordHeap heap;
  ChangeCount count;  // noted as the books are written
  FileError failed;   // why the books written could not be read back, step none else
};

// Readies *books for the books of a file to be added to `catalogue`, or with
// `replace` to take its place; `save` when the run is to save them (not a
// dry run). 1 on success; 0 when memory runs out.
[[nodiscard]] int import_books_start(ImportBooks* books, BookList* catalogue, bool replace,
                                     bool save);

// Before the books are taken: about `expected` of them are to come, for the
// heap's advice while they are kept (store/record_heap.h).
void import_books_expect(ImportBooks* books, std::size_t expected);

// Once the file is read: the advice ended, so that the room it readied and
// the books did not take goes back at once (before the password's hash
// takes its own).
void import_books_expect_end(ImportBooks* books);

// Takes a book: writes it, or keeps a copy. A number taken before counts as
// out of order. 1 on success; 0 when memory runs out.
[[nodiscard]] int import_books_take(ImportBooks* books, const BookRecord& record);

// After the last book, once their numbers are known to differ (the import's
// check): what they change, in *changes, and with `listing` (for books kept:
// a dry run's) each book touched, as import_changes_count notes them. 1 on
// success; 0 with *error set when the books written could not be read back
// (any step of book_writer_read_back; memory when memory ran out).
[[nodiscard]] int import_books_end(ImportBooks* books, ImportChanges* changes,
                                   std::vector<BookChange>* listing, FileError* error);

// Whether the save can be made, looked at before it and before the password
// is asked, in a dry run as in the real run: the rights and the room it
// needs (data_file_replace_possible), and a failure in writing the books
// taken. 1 when it seems so; 0 with *error set, *for_backup when keeping the
// old text.txt for the replace is what fails.
[[nodiscard]] int import_books_save_possible(const ImportBooks& books, const ImportChanges& changes,
                                             bool* for_backup, FileError* error);

// The one save of the books: those kept written (a replace's in the order of
// their numbers; an import's linked into the catalogue by the insert rule,
// which then owns them, and the whole list saved), and the new text.txt put
// in the place of the old, a replace keeping the old as import_replace_commit
// does. *backup and *error as there; no_memory leaves nothing changed.
[[nodiscard]] ReplaceOutcome import_books_save(ImportBooks* books, std::string* backup,
                                               FileError* error);

// Lets go of the books not saved: the records kept, and the file written.
void import_books_release(ImportBooks* books);
