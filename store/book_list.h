// The catalogue in memory: one record per book, kept in a singly linked list
// ordered by registration number. Every change the console makes rewrites the
// data file before it returns, so the list and text.txt agree between
// commands; an import links many records, then saves once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "store/file_error.h"

// Widths of the text fields, NUL included. They are the widths of the fields
// in the 108-byte file image, so they never change.
constexpr std::size_t kTitleWidth = 20;
constexpr std::size_t kAuthorWidth = 8;
constexpr std::size_t kPublisherWidth = 50;
constexpr std::size_t kPubDateWidth = 8;
constexpr std::size_t kPriceWidth = 10;

// The most books a catalogue holds: the rows a spreadsheet has under its
// header, so that every catalogue can be exported as a workbook and read
// back. The import reads no further.
constexpr std::size_t kCatalogueBooksLimit = 1048575;

// One book. Text fields hold bytes in the file's encoding (GBK) and normally
// end in a NUL; a record loaded from a file may fill a field to its width with
// no NUL, so every reader stops at the width.
struct BookRecord {
  int32_t reg_no;
  char title[kTitleWidth];
  char author[kAuthorWidth];
  int32_t class_no;
  char publisher[kPublisherWidth];
  char pub_date[kPubDateWidth];
  char price[kPriceWidth];
  BookRecord* next;
};

// Which file text.txt was when the list last loaded or saved it, so that a
// save notices a file changed by another program in between.
struct FileStamp {
  bool known;             // false for a list that was never loaded
  bool absent;            // known, and there was no file: `stamp` is all 0
  FileChangeStamp stamp;  // the file's, when known and not absent
};

// The one catalogue of a run. `count` is kept by the operations, never
// recounted from the links. `folder` is where text.txt lives.
struct BookList {
  BookRecord* head;
  int32_t count;
  const char* folder;
  FileStamp file;
};

// Makes the list empty and its file unknown. Leaves `count` and `folder` to
// the loader.
void book_list_init(BookList* list);

// 1 if some record from `head` on has this number, else 0.
[[nodiscard]] int book_list_contains(const BookRecord* head, int32_t reg_no);

// The insert rule: links a filled record that is in no list in front of the
// first record whose number is not below its own (or at the end) and counts
// it. The list owns the record afterwards. Saves nothing.
void book_list_link(BookList* list, BookRecord* record);

// Links each of count records, in their order, exactly as book_list_link one
// after the other would, when their numbers differ from each other and from
// every number in the list (as an import checks first); saves nothing. Takes
// a sort and one walk of the list, not a walk per record. 1 on success; 0
// when memory runs out, the list unchanged.
[[nodiscard]] int book_list_link_all(BookList* list, BookRecord* const* records, std::size_t count);

// Links a record by the insert rule and saves the list. Always returns 1: a
// failed save keeps the change in memory and is described in *save_error
// (step none when the save succeeded).
int book_list_insert(BookList* list, BookRecord* record, FileError* save_error);

// Unlinks and releases the first record with this number, counts it out and
// saves the list; returns 1. Returns 0 and changes nothing, the file included,
// when no record has the number. *save_error as for book_list_insert.
[[nodiscard]] int book_list_remove(BookList* list, int32_t reg_no, FileError* save_error);

// Releases every record and leaves the list empty with count 0.
void book_list_release(BookList* list);
