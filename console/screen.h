// What the program shows: one buffered standard output in the console's
// encoding, and the displays every dialogue shares (menu, record block, full
// listing, clearing the screen, file errors). Texts handed in are in the
// file's encoding; program texts go through text().
#pragma once

#include <cstddef>

#include "store/book_list.h"
#include "store/file_error.h"

// Appends bytes in the file's encoding to the output.
void screen_write(const char* bytes, std::size_t size);

// Appends one of the program's texts, a UTF-8 string literal.
void screen_text(const char* utf8);

// printf into the output; the format is one of the program's texts, and %s
// arguments are in the file's encoding.
void screen_printf(const char* utf8_format, ...) __attribute__((format(printf, 1, 2)));

// Writes all output to standard output. Called before every read.
void screen_flush();

void clear_screen();
void show_banner();
void show_menu();
void show_record(const BookRecord* record);
void show_all_books(const BookList* list);

// Tells the user that text.txt could not be saved and that the change is
// kept in memory.
void show_save_failure(const FileError& error);

// Tells the user why the catalogue could not be opened at start.
void show_load_failure(const FileError& error);
