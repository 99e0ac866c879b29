// Command "3": books looked up by exact title or exact author. Only reads
// the catalogue.
#pragma once

#include <string>

#include "store/book_list.h"

// The search sub-menu, until the choice 0. Returns 0 when the input ended,
// 1 otherwise.
[[nodiscard]] int query_dialogue(const BookList* books);

// Shows every record whose title (or author) equals the key byte for byte,
// in list order, then how many there were. The key is in the file's encoding.
void show_matches_by_title(const BookList* books, const std::string& key);
void show_matches_by_author(const BookList* books, const std::string& key);
