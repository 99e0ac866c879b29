#include "store/book_list.h"

#include <algorithm>
#include <memory>
#include <new>

#include "store/data_file.h"

void book_list_init(BookList* list) {
  list->head = nullptr;
  list->file = FileStamp{};
}

int book_list_contains(const BookRecord* head, int32_t reg_no) {
  for (const BookRecord* record = head; record; record = record->next)
    if (record->reg_no == reg_no) return 1;
  return 0;
}

void book_list_link(BookList* list, BookRecord* record) {
  if (!list->head) {
    list->head = record;
    record->next = nullptr;
  } else {
    // Stops at the first record not below the new one, or at the last record.
    // On a list loaded out of order that can be early: the new record then
    // goes in front of the first larger number it meets.
    BookRecord* previous = nullptr;
    BookRecord* current = list->head;
    while (record->reg_no > current->reg_no && current->next) {
      previous = current;
      current = current->next;
    }
    if (record->reg_no <= current->reg_no) {
      if (previous)
        previous->next = record;
      else
        list->head = record;
      record->next = current;
    } else {
      current->next = record;
      record->next = nullptr;
    }
  }
  list->count += 1;
}

int book_list_link_all(BookList* list, BookRecord* const* records, std::size_t count) {
  // One at a time, each new record would go in front of the first record not
  // below it. That record is always larger than every record before it (call
  // it a leader), and leaders ascend along the list. A new number goes in
  // front of the first leader not below it and becomes a leader itself. So,
  // when the numbers are new and distinct, the new records end up in order
  // just in front of the first original leader not below them, or at the end:
  // one sort and one walk instead of a walk per record.
  std::unique_ptr<BookRecord*[]> sorted(new (std::nothrow) BookRecord*[count]);
  if (!sorted) return 0;
  std::copy(records, records + count, sorted.get());
  auto lower = [](const BookRecord* a, const BookRecord* b) { return a->reg_no < b->reg_no; };
  if (!std::is_sorted(sorted.get(), sorted.get() + count, lower))
    std::stable_sort(sorted.get(), sorted.get() + count, lower);
  std::size_t next = 0;
  BookRecord* previous = nullptr;
  auto link_after_previous = [&](BookRecord* record, BookRecord* following) {
    if (previous)
      previous->next = record;
    else
      list->head = record;
    record->next = following;
    previous = record;
  };
  bool first = true;
  int32_t highest = 0;  // of the records walked so far
  for (BookRecord* current = list->head; current && next < count; current = current->next) {
    if (first || current->reg_no > highest) {
      while (next < count && sorted[next]->reg_no <= current->reg_no)
        link_after_previous(sorted[next++], current);
      highest = current->reg_no;
      first = false;
    }
    previous = current;
  }
  // What is left is above every record: it goes at the end, where the walk
  // ended.
  while (next < count) link_after_previous(sorted[next++], nullptr);
  list->count += static_cast<int32_t>(count);
  return 1;
}

int book_list_insert(BookList* list, BookRecord* record, FileError* save_error) {
  book_list_link(list, record);
  *save_error = FileError{FileStep::none, 0};
  // A failed save keeps the change in memory; *save_error tells the caller.
  (void)books_save(list, save_error);
  return 1;
}

int book_list_remove(BookList* list, int32_t reg_no, FileError* save_error) {
  *save_error = FileError{FileStep::none, 0};
  BookRecord* previous = nullptr;
  BookRecord* current = list->head;
  while (current && current->reg_no != reg_no) {
    previous = current;
    current = current->next;
  }
  if (!current) return 0;
  if (previous)
    previous->next = current->next;
  else
    list->head = current->next;
  list->count -= 1;
  delete current;
  // As in book_list_insert: the outcome of the save is in *save_error.
  (void)books_save(list, save_error);
  return 1;
}

void book_list_release(BookList* list) {
  BookRecord* record = list->head;
  while (record) {
    BookRecord* next = record->next;
    delete record;
    record = next;
  }
  list->head = nullptr;
  list->count = 0;
}
