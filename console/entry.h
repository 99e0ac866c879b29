// Command "1": books entered one after another, each inserted in order and
// saved at once.
#pragma once

#include "store/book_list.h"

// Asks for books until a registration number of 0 or a continue answer other
// than 1, then shows the full listing. Returns 0 when the input ended, with
// the book in progress not inserted; 1 otherwise.
[[nodiscard]] int entry_dialogue(BookList* books);
