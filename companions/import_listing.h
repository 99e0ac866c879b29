// What a dry run shows book by book: each book the import would add, remove
// or change, in the order of their numbers (as the one count of
// companions/import_replace.h finds them), a change with each field's old
// and new value, in the user's language. At most kListedChanges lines unless
// all are asked for; then how many more there are.
#pragma once

#include <cstddef>
#include <vector>

#include "companions/import_check.h"
#include "store/book_list.h"

// The lines a dry run shows unless every one is asked for: a screenful.
constexpr std::size_t kListedChanges = 20;

// A book the import would touch: its record in the catalogue, its record in
// the file, or both (a change; both alike is no change and is not listed).
struct BookChange {
  const BookRecord* old_book;  // nullptr: added
  const BookRecord* new_book;  // nullptr: removed
};

// The lines of a screenful the typed cells of a workbook may take, at most.
constexpr std::size_t kListedCells = kListedChanges / 2;

// Prints the changes on standard output, one line each, unless `all` only
// as many as the screenful leaves after the `taken` lines printed before
// (those of the cells, at most kListedCells count), then how many are not
// shown.
void import_listing_show(const std::vector<BookChange>& changes, bool all, std::size_t taken = 0);

// Prints how the typed cells of a workbook were taken, one line each, named
// as `where` names cells: `notes` (as many as were kept), then how many of
// `count` are not shown.
void import_listing_show_cells(const ImportErrors& where, const std::vector<ImportError>& notes,
                               std::size_t count);
