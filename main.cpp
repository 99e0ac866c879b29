// bookcat: a library's catalogue of books, kept in text.txt in the working
// folder and worked on from a numbered menu.
#include "console/command_line.h"
#include "platform/process.h"
#include "startup.h"

int main(int argc, char** argv) {
  if (!standard_streams_open(nullptr)) return 1;
  int status = 0;
  if (!command_line_read(argc, argv, &status)) return status;
  // The one catalogue of the run; its records are not released at exit.
  static BookList books;
  return startup_run(".", &books);
}
