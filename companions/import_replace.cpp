/*
 * Works out how many books an import adds, changes and removes, reports it, and puts a new
 * catalogue in the place of the old one with a backup kept. Each of the first and last jobs is
 * done in two ways. With all records in memory, import_changes_count compares and
 * import_replace_apply saves; with records seen one at a time, import_changes_start, a note for
 * each record and import_changes_end do the counting, and import_replace_commit finishes a
 * BookWriter. Both counts compare against the old books sorted by number, so they must be done
 * before those books are released.
 */
#include "companions/import_replace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "companions/escaped_text.h"
#include "platform/messages.h"
#include "store/backup_file.h"
#include "store/data_file.h"

namespace {

// The records' pointers in a new array, in the order of their numbers, and
// among equal numbers in the order given. nullptr when memory runs out.
template <typename Records>
std::unique_ptr<const BookRecord* []> by_number(const Records& records, std::size_t count) {
  // Holds pointers only, so the records must outlive it, and count must be the true number of
  // records or the loop below writes past the end. A count of 0 still gives a pointer that is not
  // null, so an empty catalogue is not mistaken for a lack of memory.
  std::unique_ptr<const BookRecord*[]> sorted(new (std::nothrow) const BookRecord*[count]);
  if (!sorted) return sorted;
  std::size_t at = 0;
  for (const BookRecord* record : records) sorted[at++] = record;
  auto lower = [](const BookRecord* a, const BookRecord* b) { return a->reg_no < b->reg_no; };
  // Records already in order cost one pass and no sort. The sort is stable because the counts pair
  // a new book with the first old one of its number.
  if (!std::is_sorted(sorted.get(), sorted.get() + count, lower))
    std::stable_sort(sorted.get(), sorted.get() + count, lower);
  return sorted;
}

// The records of a list, for a range-for.
struct ListRecords {
  const BookRecord* head;
  struct Walk {
    const BookRecord* at;
    const BookRecord* operator*() const { return at; }
    Walk& operator++() {
      at = at->next;
      return *this;
    }
    // A range-for needs no other comparison; the walk ends when the last record's null link equals
    // end().
    bool operator!=(const Walk& other) const { return at != other.at; }
  };
  Walk begin() const { return {head}; }
  Walk end() const { return {nullptr}; }
};

// 1 when the two records differ in some byte of what text.txt stores of
// them, the link word aside.
int records_differ(const BookRecord* a, const BookRecord* b) {
  // The encoded forms are compared, not the structs, whose links may differ for the same book.
  unsigned char image_a[kRecordImageSize];
  unsigned char image_b[kRecordImageSize];
  book_record_encode(a, image_a);
  book_record_encode(b, image_b);
  return std::memcmp(image_a, image_b, kRecordImageSize) != 0;
}

// A path in the catalogue's folder by its name alone, one reached from "."
// without the "./" in front.
std::string path_shown(const FilePlace& place, const std::string& folder) {
  // With folder ".", a file in that folder is shown by its name alone, and "./old/a" as "old/a".
  if (place.folder == folder) return place.name;
  std::string path = file_place_path(place);
  if (folder == "." && path.rfind("./", 0) == 0) path.erase(0, 2);
  return path;
}

}  // namespace

int import_changes_count(const BookList& catalogue, const std::vector<BookRecord*>& records,
                         bool replace, ImportChanges* changes) {
  *changes = ImportChanges{records.size(), 0, 0, records.size()};
  // Without replace nothing is compared: 3 books added to 10 give a total of 13. Only a replace
  // can return 0, when memory runs out.
  if (!replace) {
    changes->total += static_cast<std::size_t>(catalogue.count);
    return 1;
  }
  const std::size_t old_count = static_cast<std::size_t>(catalogue.count);
  std::unique_ptr<const BookRecord*[]> old_books =
      by_number(ListRecords{catalogue.head}, old_count);
  std::unique_ptr<const BookRecord*[]> new_books = by_number(records, records.size());
  if (!old_books || !new_books) return 0;
  // One walk along both: a number only in the catalogue is removed, one
  // only in the file added, one in both changed or kept.
  std::size_t i = 0;
  std::size_t j = 0;
  changes->added = 0;
  // Old numbers 1, 2, 2, 5 against new 2, 3: 1 is removed, the first 2 is compared, the second 2
  // is removed, 3 is added, and 5 is left for the lines after the loop. That makes 1 added and 3
  // removed, and 4 - 3 + 1 gives the new total of 2.
  while (i < old_count && j < records.size()) {
    if (old_books[i]->reg_no < new_books[j]->reg_no) {
      changes->removed += 1;
      i += 1;
    } else if (old_books[i]->reg_no > new_books[j]->reg_no) {
      changes->added += 1;
      j += 1;
    } else {
      changes->changed += static_cast<std::size_t>(records_differ(old_books[i], new_books[j]));
      // Further old books with the same number have no counterpart in the file, so they count as
      // removed.
      for (i += 1; i < old_count && old_books[i]->reg_no == new_books[j]->reg_no; ++i)
        changes->removed += 1;
      j += 1;
    }
  }
  changes->removed += old_count - i;
  changes->added += records.size() - j;
  return 1;
}

// Returns 0 when memory runs out. Without replace old_count is 0, so no note finds a match. With
// it, old_books points into the catalogue, whose records must stay until the last note.
int import_changes_start(ChangeCount* count, const BookList& catalogue, bool replace) {
  count->old_count = replace ? static_cast<std::size_t>(catalogue.count) : 0;
  count->at = 0;
  count->replace = replace;
  count->records = 0;
  count->matched = 0;
  count->changed = 0;
  if (!replace) return 1;
  count->old_books = by_number(ListRecords{catalogue.head}, count->old_count);
  return count->old_books != nullptr;
}

// Records must come in strictly ascending order of number, since the position in old_books only
// moves forward: after a 9, an old 5 is no longer found.
void import_changes_note(ChangeCount* count, const BookRecord* record) {
  count->records += 1;
  // Of old books with one number, the first in the list comes first.
  while (count->at < count->old_count && count->old_books[count->at]->reg_no < record->reg_no)
    count->at += 1;
  // The position stays on the match; the next higher number skips it along with its duplicates.
  if (count->at < count->old_count && count->old_books[count->at]->reg_no == record->reg_no) {
    count->matched += 1;
    count->changed += static_cast<std::size_t>(records_differ(count->old_books[count->at], record));
  }
}

// What was not matched gives the rest: 2 records noted, 1 matched, against 4 old books, make 1
// added and 3 removed.
void import_changes_end(const ChangeCount& count, ImportChanges* changes) {
  *changes = ImportChanges{count.records - count.matched, count.changed,
                           count.old_count - count.matched, count.records};
}

// The dry runs are tested first, so a backup is named only after a real replace that kept one.
void import_changes_show(const ImportChanges& changes, const ImportOptions& options,
                         const std::string& backup) {
  // The backup's name is in the locale's encoding, as the folder's names are.
  const std::string kept = text_escaped(backup, EscapeAs::locale);
  // The plural form follows the number added alone, whatever the other counts are.
  const unsigned long added = changes.added;
  if (options.dry_run && options.replace)
    messages_print(stdout,
                   ngettext("%zu book would be added, %zu changed, %zu removed; the catalogue "
                            "would then hold %zu; nothing changed (a dry run).\n",
                            "%zu books would be added, %zu changed, %zu removed; the catalogue "
                            "would then hold %zu; nothing changed (a dry run).\n",
                            added),
                   changes.added, changes.changed, changes.removed, changes.total);
  else if (options.dry_run)
    messages_print(stdout,
                   ngettext("%zu book would be added; the catalogue would then hold %zu; nothing "
                            "changed (a dry run).\n",
                            "%zu books would be added; the catalogue would then hold %zu; nothing "
                            "changed (a dry run).\n",
                            added),
                   changes.added, changes.total);
  else if (options.replace && !backup.empty())
    messages_print(stdout,
                   ngettext("%zu book added, %zu changed, %zu removed; the catalogue now holds "
                            "%zu; the old one is kept as %s.\n",
                            "%zu books added, %zu changed, %zu removed; the catalogue now holds "
                            "%zu; the old one is kept as %s.\n",
                            added),
                   changes.added, changes.changed, changes.removed, changes.total, kept.c_str());
  else if (options.replace)
    messages_print(stdout,
                   ngettext("%zu book added, %zu changed, %zu removed; the catalogue now holds "
                            "%zu.\n",
                            "%zu books added, %zu changed, %zu removed; the catalogue now holds "
                            "%zu.\n",
                            added),
                   changes.added, changes.changed, changes.removed, changes.total);
  else
    messages_print(stdout,
                   ngettext("%zu book added; the catalogue now holds %zu.\n",
                            "%zu books added; the catalogue now holds %zu.\n", added),
                   changes.added, changes.total);
}

// The list in memory is exchanged before the disk is touched, so after not_kept or not_saved
// *catalogue already holds the new books.
ReplaceOutcome import_replace_apply(BookList* catalogue, std::vector<BookRecord*>* records,
                                    std::string* backup, FileError* error) {
  backup->clear();
  // Linked first into a list of their own, so that running out of memory
  // there leaves the catalogue as it was.
  BookList fresh;
  book_list_init(&fresh);
  fresh.count = 0;
  if (!book_list_link_all(&fresh, records->data(), records->size()))
    return ReplaceOutcome::no_memory;
  // The catalogue's list takes these records over; emptying the vector leaves them one holder.
  // After no_memory the vector still has them.
  records->clear();
  book_list_release(catalogue);  // keeps the folder and the file as loaded
  catalogue->head = fresh.head;
  catalogue->count = fresh.count;

  *error = FileError{FileStep::none, 0};
  FilePlace kept;
  // Comes before the save, so that the old books are kept before a new text.txt can take their
  // place.
  if (!data_file_backup(catalogue->folder, &kept, error)) return ReplaceOutcome::not_kept;
  if (!kept.name.empty()) *backup = path_shown(kept, catalogue->folder);
  if (books_save(catalogue, error)) return ReplaceOutcome::done;
  // The new file may already be in place when only the folder's sync failed, so the backup and its
  // name are kept.
  if (error->step == FileStep::sync_folder) return ReplaceOutcome::unflushed;
  backup_file_remove(kept);
  // The name is cleared with the file, so the caller cannot report a backup that was taken back.
  backup->clear();
  return ReplaceOutcome::not_saved;
}

ReplaceOutcome import_replace_commit(BookList* catalogue, BookWriter* writer, std::string* backup,
                                     FileError* error) {
  backup->clear();
  *error = FileError{FileStep::none, 0};
  FilePlace kept;
  if (!data_file_backup(catalogue->folder, &kept, error)) {
    // Nothing is committed without a backup, so the writer's unfinished work is given up here.
    book_writer_abandon(writer);
    return ReplaceOutcome::not_kept;
  }
  if (!kept.name.empty()) *backup = path_shown(kept, catalogue->folder);
  // From here the outcomes are those of import_replace_apply, with the backup kept or removed by
  // the same rule.
  if (book_writer_commit(writer, catalogue, error)) return ReplaceOutcome::done;
  if (error->step == FileStep::sync_folder) return ReplaceOutcome::unflushed;
  backup_file_remove(kept);
  backup->clear();
  return ReplaceOutcome::not_saved;
}
