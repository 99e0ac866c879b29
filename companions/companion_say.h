// The companions' messages to the user: each one line on standard error,
// after the program's name ("bookcat-import: ..."), in the user's language
// (platform/messages.h).
//
// The name is kept here, set once by the program's run before its first
// message: every message of a run carries it, and none of the functions
// between the run and the message should have to pass it along.
#pragma once

#include "platform/printf_format.h"

// Names the program the messages come from, such as "bookcat-export". The
// string must outlive the run (a literal).
void companion_say_as(const char* program);

// Formats as printf does and prints "PROGRAM: TEXT" and a line feed on
// standard error.
void companion_say(const char* format, ...) PRINTF_FORMAT(1, 2);
