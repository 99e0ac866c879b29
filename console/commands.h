// The main menu's commands: every byte typed at the menu is a command, and
// only "0" to "4" do anything.
#pragma once

#include "store/book_list.h"

// Runs the command selected by c, or nothing. Returns 0 when the program
// should end: after "0", or when the input ended inside a dialogue.
int run_command(BookList* books, char c);

// Reads commands one byte at a time until "0" or the end of the input.
void command_loop(BookList* books);
