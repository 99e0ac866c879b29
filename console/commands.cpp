#include "console/commands.h"

#include "console/delete.h"
#include "console/entry.h"
#include "console/input.h"
#include "console/query.h"
#include "console/screen.h"

int run_command(BookList* books, char c) {
  // Bytes 0x80 and above, such as the halves of a Chinese character, are
  // negative as signed bytes and so fall outside like any other byte.
  int k = static_cast<signed char>(c) - '0';
  if (static_cast<unsigned>(k) > 4) return 1;
  switch (k) {
    case 0:
      clear_screen();
      screen_text("程序结束，按任意键退出!\n");
      return 0;
    case 1:
      return entry_dialogue(books);
    case 2:
      screen_text("你选择了信息浏览\n");
      clear_screen();
      show_all_books(books);
      return 1;
    case 3:
      return query_dialogue(books);
    case 4:
      return delete_dialogue(books);
  }
  return 1;
}

void command_loop(BookList* books) {
  char c;
  while (input_byte(&c) && run_command(books, c)) {
  }
}
