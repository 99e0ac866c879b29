// bookcat: a library's catalogue of books, kept in text.txt in the working
// folder and worked on from a numbered menu.
#include "platform/standard_streams.h"
#include "startup.h"

int main() {
  if (!standard_streams_open(nullptr)) return 1;
  // The one catalogue of the run; its records are not released at exit.
  static BookList books;
  return startup_run(".", &books);
}
