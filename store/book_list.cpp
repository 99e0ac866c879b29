#include "store/book_list.h"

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

int book_list_insert(BookList* list, BookRecord* record, FileError* save_error) {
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
  *save_error = FileError{FileStep::none, 0};
  books_save(list, save_error);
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
  books_save(list, save_error);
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
