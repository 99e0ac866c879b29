// The companions' messages to the user: each one line on standard error,
// after the program's name ("bookcat-import: ..."), in the user's language
// (words/messages.h).
//
// The name is kept here, set once by the program's run before its first
// message: every message of a run carries it, and none of the functions
// between the run and the message should have to pass it along.
#pragma once

#include "encoding/text_format.h"

// Names the program the messages come from, such as "bookcat-export". The
// string must outlive the run (a literal).
void companion_say_as(const char* program);

// Formats as printf does and prints "PROGRAM: TEXT" and a line feed on
// standard error.
void companion_say(const char* format, ...) PRINTF_FORMAT(1, 2);

// The exit status of a run that ended with `status`: 1 instead when a write
// to standard output failed (words/messages.h), which is said once, with
// `outcome` after the reason when given (what the run did all the same).
// Called last by each program, and wherever the outcome is best known.
[[nodiscard]] int companion_exit(int status, const char* outcome = nullptr);

// From now on, memory that cannot be had anywhere ends the program with
// "PROGRAM: TEXT" and status 1 (words/messages.h). After companion_say_as.
void companion_say_when_out_of_memory(const char* text);
