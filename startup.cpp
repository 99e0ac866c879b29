#include "startup.h"

#include <cstdio>

#include "console/commands.h"
#include "console/console_encoding.h"
#include "console/login.h"
#include "console/screen.h"
#include "platform/signals.h"
#include "store/data_file.h"
#include "store/folder_lock.h"

namespace {

// The exit status once the catalogue is open.
int session_run(const char* folder, BookList* books) {
  clear_screen();
  show_banner();
  switch (login_run(folder)) {
    case LoginOutcome::unlocked: break;
    case LoginOutcome::refused: return 0;
    case LoginOutcome::ended:
    case LoginOutcome::broken: return 1;
  }
  show_menu();
  command_loop(books);
  return 0;
}

}  // namespace

int startup_run(const char* folder, BookList* books) {
  // Past a file-size limit a save then fails with EFBIG and says so.
  signal_actions_ignore_file_size_limit();
  console_encoding_init(system_encoding_console());
  // Before the folder is touched: a session nobody can see is not started.
  if (!screen_output_writable()) {
    show_output_unwritable();
    return 1;
  }
  CatalogueLock lock{};
  FileError error{};
  int status = 1;
  if (catalogue_lock_take(&lock, folder, &error) && books_load(books, folder, &error))
    status = session_run(folder, books);
  else
    show_load_failure(error);
  screen_flush();
  catalogue_lock_release(&lock);
  if (screen_output_failed()) {
    show_output_failure();
    status = 1;
  }
  return status;
}
