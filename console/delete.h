// Command "4": one book removed by its registration number.
#pragma once

#include "store/book_list.h"

// Asks for a number, removes the first book that has it, says whether there
// was one and shows the full listing. Returns 0 when the input ended, with
// nothing removed; 1 otherwise.
[[nodiscard]] int delete_dialogue(BookList* books);
