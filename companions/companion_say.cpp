/*
 * Formats the caller's text first, then prints it as an argument after the program's name, so
 * percent signs in the result are not read as a format.
 */
#include "companions/companion_say.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/messages.h"

namespace {

const char* program_name = "bookcat";

}  // namespace

void companion_say_as(const char* program) {
  program_name = program;
}

void companion_say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = messages_vformat(format, arguments);
  va_end(arguments);
  messages_print(stderr, "%s: %s\n", program_name, text.c_str());
}
