// Temporary files that a signal ending the program takes away with it: one
// at a time, the one being written before it replaces another (as
// store/atomic_file.h does).
#pragma once

#include <string>

// Creates a new file from `*path`, whose last six characters are XXXXXX and
// become letters and digits; opened for reading and writing, readable by its
// owner only, never over a name taken or through a link there. It becomes
// the file removed at a signal (see temporary_file_remove_at_signal), with
// no signal in between. 1 with *fd open; 0 with errno set.
[[nodiscard]] int temporary_file_create(std::string* path, int* fd);

// The file made last is no longer removed at a signal: it has been renamed
// or removed.
void temporary_file_forget();

// From now on, a signal that ends the program removes the temporary file
// made last, unless forgotten, before it ends the program as it would have
// (through the action it had before, such as a sanitizer's). Covers every
// signal that can be caught and whose default action ends the program,
// except those ignored when this is called. Call once, early. The path of
// the temporary file made last, and the actions the signals had before, are
// then global state, because a signal handler can reach nothing else.
void temporary_file_remove_at_signal();

// Removes the temporary file made last, unless forgotten, now. For the
// handler of a console's Ctrl-C, Ctrl-Break or closed window on Windows,
// which runs on a thread of its own while the program goes on; safe in a
// POSIX signal handler too. temporary_file_remove_at_signal sets up the
// call: a signal handler on POSIX, a console control routine on Windows.
void temporary_file_remove_noted();
