/*
 * Formats each message in full, calls progress_erase, then prints it under the stored program
 * name. Failed standard output is reported along that same path and turns the exit status into 1.
 */
#include "companions/companion_say.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "companions/progress.h"
#include "words/messages.h"
#include "platform/process.h"
#include "words/file_error_words.h"

namespace {

const char* program_name = "bookcat";
// Set before the first report, so that later companion_exit calls stay silent but still return 1.
bool output_failure_said = false;

}  // namespace

void companion_say_as(const char* program) {
  program_name = program;
}

void companion_say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = text_vformat(format, arguments);
  va_end(arguments);
  progress_erase();
  messages_print(stderr, "%s: %s\n", program_name, text.c_str());
}

int companion_exit(int status, const char* outcome) {
  const int error = messages_output_error();
  if (error == 0) return status;
  if (!output_failure_said) {
    output_failure_said = true;
    if (outcome)
      companion_say(_("cannot write to standard output: %s; %s"),
                    file_error_reason(FileError{FileStep::write, error}), outcome);
    else
      companion_say(_("cannot write to standard output: %s"),
                    file_error_reason(FileError{FileStep::write, error}));
  }
  return 1;
}

void companion_say_when_out_of_memory(const char* text) {
  // The line is put together here, while memory can still be had; a later companion_say_as does
  // not change it.
  process_end_when_out_of_memory(
      messages_shown(std::string(program_name).append(": ").append(text).append("\n")));
}
