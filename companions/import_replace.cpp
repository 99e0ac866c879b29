#include "companions/import_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "companions/escaped_text.h"
#include "words/messages.h"
#include "store/backup_file.h"
#include "store/book_fields.h"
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

// 1 when the two records differ in some byte of a field, as text.txt
// stores them (the link word aside).
int records_differ(const BookRecord* a, const BookRecord* b) {
  for (const BookFieldInfo& field : kBookFields)
    if (std::memcmp(reinterpret_cast<const char*>(a) + field.member,
                    reinterpret_cast<const char*>(b) + field.member, field.width) != 0)
      return 1;
  return 0;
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

// The count begun, each book touched noted in *listing unless it is
// nullptr: nothing noted yet. 1 on success; 0 when memory runs out.
int count_start(ChangeCount* count, const BookList& catalogue, bool replace,
                std::vector<BookChange>* listing) {
  count->listing = listing;
  count->old_count = replace ? static_cast<std::size_t>(catalogue.count) : 0;
  count->held = replace ? 0 : static_cast<std::size_t>(catalogue.count);
  count->at = 0;
  count->records = 0;
  count->matched = 0;
  count->changed = 0;
  if (!replace) return 1;
  count->old_books = by_number(ListRecords{catalogue.head}, count->old_count);
  return count->old_books != nullptr;
}

// Notes a record, whose number is not below those noted before it; a number
// noted again counts as added.
void count_note(ChangeCount* count, const BookRecord* record) {
  count->records += 1;
  const BookRecord* const* old_books = count->old_books.get();
  // Old books below the number are removed. Of old books with one number,
  // the first in the list comes first.
  for (; count->at < count->old_count && old_books[count->at]->reg_no < record->reg_no; ++count->at)
    if (count->listing) count->listing->push_back(BookChange{old_books[count->at], nullptr});
  if (count->at < count->old_count && old_books[count->at]->reg_no == record->reg_no) {
    count->matched += 1;
    const int differ = records_differ(old_books[count->at], record);
    count->changed += static_cast<std::size_t>(differ);
    if (count->listing && differ)
      count->listing->push_back(BookChange{old_books[count->at], record});
    // The others of that number count as removed, and a record of that
    // number noted again as added.
    for (++count->at;
         count->at < count->old_count && old_books[count->at]->reg_no == record->reg_no;
         ++count->at)
      if (count->listing) count->listing->push_back(BookChange{old_books[count->at], nullptr});
  } else if (count->listing) {
    count->listing->push_back(BookChange{nullptr, record});
  }
}

// The whole count of `count` records in the order of their numbers, begun
// and made at once. 1 on success; 0 when memory runs out.
int count_sorted(ChangeCount* count, const BookList& catalogue, bool replace,
                 const BookRecord* const* sorted, std::size_t records,
                 std::vector<BookChange>* listing) {
  if (!count_start(count, catalogue, replace, listing)) return 0;
  for (std::size_t i = 0; i < records; ++i) count_note(count, sorted[i]);
  // The old books above every number are removed.
  for (std::size_t at = count->at; listing && at < count->old_count; ++at)
    listing->push_back(BookChange{count->old_books[at], nullptr});
  count->old_books.reset();
  return 1;
}

void count_end(const ChangeCount& count, ImportChanges* changes) {
  *changes = ImportChanges{count.records - count.matched, count.changed,
                           count.old_count - count.matched, count.held + count.records};
}

}  // namespace

int import_changes_count(const BookList& catalogue, const std::vector<BookRecord*>& records,
                         bool replace, ImportChanges* changes, std::vector<BookChange>* listing) {
  std::unique_ptr<const BookRecord*[]> sorted = by_number(records, records.size());
  ChangeCount count;
  if (!sorted || !count_sorted(&count, catalogue, replace, sorted.get(), records.size(), listing))
    return 0;
  count_end(count, changes);
  return 1;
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

int import_books_start(ImportBooks* books, BookList* catalogue, bool replace, bool save) {
  books->catalogue = catalogue;
  books->replace = replace;
  books->may_write = save && (replace || catalogue->count == 0);
  books->writing = false;
  books->ascending = true;
  books->taken = 0;
  books->last_number = 0;
  books->writer.file.fd = -1;  // none open, for book_writer_abandon
  books->records.clear();
  record_heap_prepare(&books->heap, 0);
  books->failed = FileError{FileStep::none, 0};
  // Counted as they are written; books kept are counted at the end.
  return !books->may_write || count_start(&books->count, *catalogue, replace, nullptr);
}

void import_books_expect(ImportBooks* books, std::size_t expected) {
  record_heap_finish(&books->heap);
  record_heap_prepare(&books->heap, books->may_write ? 0 : expected);
}

void import_books_expect_end(ImportBooks* books) {
  record_heap_finish(&books->heap);
}

namespace {

// The books written so far read back into records, kept from here on, and
// the file let go of. 1 on success. 0 when not: with books->failed set and
// nothing kept; or, when writing them out failed, still writing, for the
// save's checks to say that failure as they would have.
int keep_written(ImportBooks* books) {
  FileError error{};
  const int read = book_writer_read_back(&books->writer, &books->records, &error);
  if (!read) {
    for (BookRecord* record : books->records) delete record;
    books->records.clear();
    if (books->writer.failed.step != FileStep::none) return 0;
    books->failed = error;
  }
  books->writing = false;
  book_writer_abandon(&books->writer);
  books->count.old_books.reset();
  return read;
}

}  // namespace

int import_books_take(ImportBooks* books, const BookRecord& record) {
  const bool in_order = books->taken == 0 || record.reg_no > books->last_number;
  books->taken += 1;
  books->last_number = record.reg_no;
  // After a failure nothing more is kept: it is said at the end.
  if (books->failed.step != FileStep::none) return 1;
  if (!in_order && books->ascending) {
    books->ascending = false;
    // After a failed write nothing can be read back (keep_written).
    if (books->writing && books->writer.failed.step == FileStep::none && !keep_written(books))
      return 1;
  }
  // The new text.txt is begun with the first book; where it cannot be, the
  // books are kept.
  if (books->taken == 1 && books->may_write) {
    books->writing = book_writer_open(&books->writer, books->catalogue->folder);
    if (!books->writing) book_writer_abandon(&books->writer);
  }
  if (books->writing) {
    if (books->ascending) count_note(&books->count, &record);
    book_writer_add(&books->writer, &record);
    return 1;
  }
  FileError error{};
  BookRecord* kept = record_heap_new(&books->heap, &error);
  if (!kept) return 0;
  *kept = record;
  books->records.push_back(kept);
  return 1;
}

int import_books_end(ImportBooks* books, ImportChanges* changes, std::vector<BookChange>* listing,
                     FileError* error) {
  if (books->failed.step != FileStep::none) {
    *error = books->failed;
    return 0;
  }
  if (!books->writing) {
    // In the order of their numbers, in a copy: the records stay in the
    // order they were made, which is the quickest to let them go in.
    std::unique_ptr<const BookRecord*[]> sorted = by_number(books->records, books->records.size());
    if (!sorted || !count_sorted(&books->count, *books->catalogue, books->replace, sorted.get(),
                                 books->records.size(), listing)) {
      file_error_set(error, FileStep::memory, ENOMEM);
      return 0;
    }
  }
  count_end(books->count, changes);
  books->count.old_books.reset();
  return 1;
}

int import_books_save_possible(const ImportBooks& books, const ImportChanges& changes,
                               bool* for_backup, FileError* error) {
  // Books already written to the new text.txt need no more room, and a
  // failure writing them is the save's.
  const std::int64_t new_bytes = static_cast<std::int64_t>(
      books.writing ? books.writer.filled : changes.total * kRecordImageSize);
  const int possible = data_file_replace_possible(books.catalogue->folder, new_bytes, books.replace,
                                                  for_backup, error);
  if (!possible && *for_backup) return 0;
  if (books.writing && books.writer.failed.step != FileStep::none) {
    *for_backup = false;
    *error = books.writer.failed;
    return 0;
  }
  return possible;
}

ReplaceOutcome import_books_save(ImportBooks* books, std::string* backup, FileError* error) {
  backup->clear();
  BookList* catalogue = books->catalogue;
  if (!books->writing && !books->replace) {
    // Linked by the insert rule, the catalogue owning them from then on, and
    // the whole list saved.
    if (!book_list_link_all(catalogue, books->records.data(), books->records.size()))
      return ReplaceOutcome::no_memory;
    books->records.clear();
    if (books_save(catalogue, error)) return ReplaceOutcome::done;
    return error->step == FileStep::sync_folder ? ReplaceOutcome::unflushed
                                                : ReplaceOutcome::not_saved;
  }
  if (!books->writing) {
    // In the order the insert rule gives them in an emptied list, written as
    // the books are that come in that order; a writer that could not open
    // says why at the commit, after the checks a save makes first.
    std::unique_ptr<const BookRecord*[]> sorted = by_number(books->records, books->records.size());
    if (!sorted) return ReplaceOutcome::no_memory;
    if (book_writer_open(&books->writer, catalogue->folder))
      for (std::size_t i = 0; i < books->records.size(); ++i)
        book_writer_add(&books->writer, sorted[i]);
    sorted.reset();
    for (BookRecord* record : books->records) delete record;
    books->records.clear();
  }
  books->writing = false;
  if (books->replace) return import_replace_commit(catalogue, &books->writer, backup, error);
  if (book_writer_commit(&books->writer, catalogue, error)) return ReplaceOutcome::done;
  return error->step == FileStep::sync_folder ? ReplaceOutcome::unflushed
                                              : ReplaceOutcome::not_saved;
}

void import_books_release(ImportBooks* books) {
  for (BookRecord* record : books->records) delete record;
  books->records.clear();
  if (books->writing) book_writer_abandon(&books->writer);
  books->writing = false;
  books->count.old_books.reset();
  import_books_expect_end(books);
}
