// bookcat: a library's catalogue of books, kept in text.txt in the working
// folder and worked on from a numbered menu.
#include <cstdio>

#include "console/commands.h"
#include "console/console_encoding.h"
#include "console/login.h"
#include "console/screen.h"
#include "store/data_file.h"

namespace {

// The folder of text.txt and bookcat.conf.
constexpr const char* kFolder = ".";

// The one catalogue of the run. Its records are not released at exit.
BookList books;

int finish(int status) {
  screen_flush();
  return status;
}

}  // namespace

int main() {
  if (!encoding_init(encoding_detect())) {
    std::fputs("bookcat: iconv cannot convert between GB18030 and UTF-8\n", stderr);
    return 1;
  }
  FileError error{};
  if (!books_lock(kFolder, &error) || !books_load(&books, kFolder, &error)) {
    show_load_failure(error);
    return finish(1);
  }
  clear_screen();
  show_banner();
  switch (login_run(kFolder)) {
    case LoginOutcome::unlocked:
      break;
    case LoginOutcome::refused:
      return finish(0);
    case LoginOutcome::ended:
    case LoginOutcome::broken:
      return finish(1);
  }
  show_menu();
  command_loop(&books);
  return finish(0);
}
