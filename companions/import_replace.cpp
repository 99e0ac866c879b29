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
  std::unique_ptr<const BookRecord*[]> sorted(new (std::nothrow) const BookRecord*[count]);
  if (!sorted) return sorted;
  std::size_t at = 0;
  for (const BookRecord* record : records) sorted[at++] = record;
  auto lower = [](const BookRecord* a, const BookRecord* b) { return a->reg_no < b->reg_no; };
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
    bool operator!=(const Walk& other) const { return at != other.at; }
  };
  Walk begin() const { return {head}; }
  Walk end() const { return {nullptr}; }
};

// 1 when the two records differ in some byte of what text.txt stores of
// them, the link word aside.
int records_differ(const BookRecord* a, const BookRecord* b) {
  unsigned char image_a[kRecordImageSize];
  unsigned char image_b[kRecordImageSize];
  book_record_encode(a, image_a);
  book_record_encode(b, image_b);
  return std::memcmp(image_a, image_b, kRecordImageSize) != 0;
}

// A path in the catalogue's folder by its name alone, one reached from "."
// without the "./" in front.
std::string path_shown(const FilePlace& place, const std::string& folder) {
  if (place.folder == folder) return place.name;
  std::string path = file_place_path(place);
  if (folder == "." && path.rfind("./", 0) == 0) path.erase(0, 2);
  return path;
}

}  // namespace

int import_changes_count(const BookList& catalogue, const std::vector<BookRecord*>& records,
                         bool replace, ImportChanges* changes) {
  *changes = ImportChanges{records.size(), 0, 0, records.size()};
  if (!replace) {
    changes->total += static_cast<std::size_t>(catalogue.count);
    return 1;
  }
  // The count made as the rows are read, over the records in the order of
  // their numbers.
  ChangeCount count;
  if (!import_changes_start(&count, catalogue, true)) return 0;
  std::unique_ptr<const BookRecord*[]> new_books = by_number(records, records.size());
  if (!new_books) return 0;
  for (std::size_t j = 0; j < records.size(); ++j) import_changes_note(&count, new_books[j]);
  import_changes_end(count, changes);
  return 1;
}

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

void import_changes_note(ChangeCount* count, const BookRecord* record) {
  count->records += 1;
  // Of old books with one number, the first in the list comes first.
  while (count->at < count->old_count && count->old_books[count->at]->reg_no < record->reg_no)
    count->at += 1;
  if (count->at < count->old_count && count->old_books[count->at]->reg_no == record->reg_no) {
    count->matched += 1;
    count->changed += static_cast<std::size_t>(records_differ(count->old_books[count->at], record));
    // The others of that number count as removed, and a record of that
    // number noted again as added.
    while (count->at < count->old_count && count->old_books[count->at]->reg_no == record->reg_no)
      count->at += 1;
  }
}

void import_changes_end(const ChangeCount& count, ImportChanges* changes) {
  *changes = ImportChanges{count.records - count.matched, count.changed,
                           count.old_count - count.matched, count.records};
}

void import_changes_show(const ImportChanges& changes, const ImportOptions& options,
                         const std::string& backup) {
  // The backup's name is in the locale's encoding, as the folder's names are.
  const std::string kept = text_escaped(backup, EscapeAs::locale);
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

ReplaceOutcome import_replace_apply(BookList* catalogue, std::vector<BookRecord*>* records,
                                    std::string* backup, FileError* error) {
  backup->clear();
  // In the order the insert rule gives them in an emptied list, written to
  // a new text.txt as rows read are, then put in place by the one replace;
  // a writer that could not open says why at the commit, after the checks
  // a save makes first.
  std::unique_ptr<const BookRecord*[]> sorted = by_number(*records, records->size());
  if (!sorted) return ReplaceOutcome::no_memory;
  BookWriter writer;
  if (book_writer_open(&writer, catalogue->folder))
    for (std::size_t i = 0; i < records->size(); ++i) book_writer_add(&writer, sorted[i]);
  sorted.reset();
  for (BookRecord* record : *records) delete record;
  records->clear();
  return import_replace_commit(catalogue, &writer, backup, error);
}

ReplaceOutcome import_replace_commit(BookList* catalogue, BookWriter* writer, std::string* backup,
                                     FileError* error) {
  backup->clear();
  *error = FileError{FileStep::none, 0};
  FilePlace kept;
  if (!data_file_backup(catalogue->folder, &kept, error)) {
    book_writer_abandon(writer);
    return ReplaceOutcome::not_kept;
  }
  if (!kept.name.empty()) *backup = path_shown(kept, catalogue->folder);
  if (book_writer_commit(writer, catalogue, error)) return ReplaceOutcome::done;
  if (error->step == FileStep::sync_folder) return ReplaceOutcome::unflushed;
  backup_file_remove(kept);
  backup->clear();
  return ReplaceOutcome::not_saved;
}
