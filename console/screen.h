// What the program shows: one buffered standard output in the console's
// encoding, and the displays every dialogue shares (banner, record block,
// full listing, clearing the screen, file errors). Texts handed in are in the
// catalogue's encoding; program texts go through text(). The menu is the
// commands' own (console/commands.h).
//
// The output waiting to be written, and whether a write failed and with what
// errno, are global state, one for the process, because standard output is
// one and every dialogue writes to it; so are the record block's room and
// its labels as the console shows them, made once and kept, because the
// full listing shows a block per book.
#pragma once

#include <cstddef>

#include "encoding/text_format.h"
#include "store/book_list.h"
#include "store/file_error.h"

// Appends bytes in the file's encoding to the output.
void screen_write(const char* bytes, std::size_t size);

// Appends one of the program's texts, a UTF-8 string literal.
void screen_text(const char* utf8);

// printf into the output; the format is one of the program's texts, and %s
// arguments are in the file's encoding.
void screen_printf(const char* utf8_format, ...) PRINTF_FORMAT(1, 2);

// Writes all output to standard output. Called before every read. Once a
// write fails, nothing more is written and screen_output_failed says so.
void screen_flush();

// 1 when standard output is open for writing (not closed, not read-only).
[[nodiscard]] int screen_output_writable();

// 1 once a write to standard output has failed.
[[nodiscard]] int screen_output_failed();

// Tell the user on standard error, when it can be written, that standard
// output could not be written at start, or failed later (with its reason).
void show_output_unwritable();
void show_output_failure();
// The same for what the command line alone prints (--help, --version),
// before anything of the catalogue is touched.
void show_output_failure_at_once();

// Clears the terminal, leaving its scroll-back; nothing when standard
// output is no terminal (terminal/terminal.h).
void clear_screen();

// The program's name line, above the login and after each wrong password.
void show_banner();

// One record as a block of labelled lines, "登录号:" to "价格:", each text
// field up to its first NUL or its width. A control byte of a field (C0 or
// DEL, and on a UTF-8 console the C1 controls) is shown as "?", so that no
// field can move the cursor or send the terminal an escape sequence.
void show_record(const BookRecord* record);

// The count line "共有N条图书记录：", then each record in list order after a
// line of full stops.
void show_all_books(const BookList* list);

// Tells the user that text.txt could not be saved and that the change is
// kept in memory; or, when only the flush of the folder failed, that the
// change is in text.txt but its safety on disk is not confirmed.
void show_save_failure(const FileError& error);

// Tells the user why the catalogue could not be opened at start.
void show_load_failure(const FileError& error);
