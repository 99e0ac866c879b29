// A failed file step (store/file_error.h) in words, one phrase table per
// language: the console's, in Chinese, written in UTF-8 and shown through
// the console's text(); and the companions', in English, translated by
// gettext (po/). Every message about a FileError, of the console and of the
// companions, takes its words from here; the store, which only says which
// step failed, never prints.
#pragma once

#include <string>

#include "store/file_error.h"

// The console's phrase for the step, such as "无法打开" (UTF-8, a string
// of static storage, as text() wants).
const char* file_step_words_zh(FileStep step);

// For a file the console reads: what the kind of file says by itself, where
// the system's reason would add only noise such as "Invalid argument" (a
// link to nothing, a folder, a FIFO or device, a file changed while read);
// nullptr for any other failure.
const char* file_kind_words_zh(const FileError& error);

// The companions' phrase for the step, translated: "cannot open it".
const char* file_step_words(FileStep step);

// The companions' phrase, then the system's reason in brackets when there is
// one: "cannot open it (No such file or directory)", translated.
std::string file_error_words(const FileError& error);

// The system's own words for the failure's errno (strerror), as both say it
// where the step goes without saying.
const char* file_error_reason(const FileError& error);

// The system's own words for an errno value (strerror), for a message that
// says the step itself: the only place a program asks the system for them.
const char* file_error_code_words(int code);
