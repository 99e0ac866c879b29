// What an import changes in the catalogue, counted before anything changes
// and shown after (or instead, in a dry run); and the replace that makes a
// file's books the whole catalogue: the books in the order the insert rule
// gives them in an emptied list, the old text.txt kept under a new name
// beside it (store/backup_file.h), the new one put in place once. One count
// and one replace: records kept in memory are counted and written as those
// written as the file is read are (companions/import.cpp writes them so
// when it can).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "companions/import.h"
#include "store/book_list.h"
#include "store/data_file.h"
#include "store/file_error.h"

struct ImportChanges {
  std::size_t added;
  std::size_t changed;  // numbers in both whose records differ in some byte of a field
  std::size_t removed;
  std::size_t total;  // books in the catalogue afterwards
};

// Counts what adding `records` to the catalogue changes, or with `replace`
// putting them in its place. The records' numbers differ from each other
// (and, when adding, from the catalogue's), as the import checks first. An
// old number that occurs more than once, as in a file not written by
// bookcat, is matched by its first record in the list and its others count
// as removed. 1 on success; 0 when memory runs out.
[[nodiscard]] int import_changes_count(const BookList& catalogue,
                                       const std::vector<BookRecord*>& records, bool replace,
                                       ImportChanges* changes);

// The same count made one record at a time as a file is read, for records
// that are not kept (import_changes_count makes it so for records kept): they
// come in ascending order of their numbers; a number noted again counts as
// added. import_changes_start before the first (0 when memory runs
// out), import_changes_note for each, import_changes_end for the count,
// which is import_changes_count's for the same records.
struct ChangeCount {
  std::unique_ptr<const BookRecord*[]> old_books;  // a replace's old books by number
  std::size_t old_count;
  std::size_t at;  // the first old book not below the numbers noted so far
  bool replace;
  std::size_t records;  // noted
  std::size_t matched;  // noted whose number the catalogue has
  std::size_t changed;  // of those, differing from the catalogue's record
};

[[nodiscard]] int import_changes_start(ChangeCount* count, const BookList& catalogue, bool replace);
void import_changes_note(ChangeCount* count, const BookRecord* record);
void import_changes_end(const ChangeCount& count, ImportChanges* changes);

// Prints the summary line on standard output: what was done, or in a dry run
// what would be. `backup` is the path of the old catalogue's backup, empty
// when none was kept.
void import_changes_show(const ImportChanges& changes, const ImportOptions& options,
                         const std::string& backup);

enum class ReplaceOutcome {
  done,
  no_memory,  // nothing changed, the records still in *records
  not_kept,   // the backup could not be made: text.txt as it was
  not_saved,  // text.txt could not be saved: it is as it was, the backup removed
  unflushed,  // the new text.txt is in place and the backup kept, but the
              // folder could not be flushed (error step sync_folder)
};

// Makes `records` the whole catalogue: written in the order of their
// numbers (as the insert rule links them into an emptied list) to a new
// text.txt, which import_replace_commit puts in place. Unless the outcome is
// no_memory, the records are released and *records is empty; the list keeps
// the old records. *backup is the path of the backup kept, as the user names
// it from the catalogue's folder; empty when none is (nothing to keep, or
// removed again). *error is set for not_kept, not_saved and unflushed.
[[nodiscard]] ReplaceOutcome import_replace_apply(BookList* catalogue,
                                                  std::vector<BookRecord*>* records,
                                                  std::string* backup, FileError* error);

// The one replace, of records written, in the order of their numbers, by
// `writer` (store/data_file.h): the old text.txt kept, then the writer's file
// put in its place. The list keeps the old records. The writer is done with
// afterwards, whatever the outcome (never no_memory).
[[nodiscard]] ReplaceOutcome import_replace_commit(BookList* catalogue, BookWriter* writer,
                                                   std::string* backup, FileError* error);
