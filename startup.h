// The program's one way from start to exit status, shared by main and the
// session fuzz target: the console's encoding from the locale, the folder's
// lock, the catalogue loaded, the banner and the login, then the menu and its
// commands until "0" or the end of the input.
#pragma once

#include "store/book_list.h"

// Runs a whole session in `folder` on standard input and output, filling
// *books with the catalogue. Returns the exit status: 0 after "0" or three
// wrong passwords, 1 when the catalogue or the settings cannot be used, the
// input ends before the password, or standard output cannot be written (at
// start, before anything is touched, or later, ending the session there). The folder's lock is
// released on return; the records stay in *books for the caller.
int startup_run(const char* folder, BookList* books);
