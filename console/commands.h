// The main menu and its commands: every byte typed at the menu is a command,
// and only the keys the menu shows do anything. The menu and the dispatch
// come from one table in commands.cpp; a new command is one line there.
#pragma once

#include "store/book_list.h"

// Shows the main menu.
void show_menu();

// Runs the command selected by c, or nothing, and shows the menu again after
// a command that went on. Returns 0 when the program should end: after "0",
// or when the input ended inside a dialogue. The dialogues never show the
// menu themselves.
[[nodiscard]] int run_command(BookList* books, char c);

// Reads commands one byte at a time until "0" or the end of the input.
void command_loop(BookList* books);
