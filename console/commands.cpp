#include "console/commands.h"

#include "console/delete.h"
#include "console/entry.h"
#include "console/input.h"
#include "console/query.h"
#include "console/screen.h"

namespace {

int quit(BookList*) {
  clear_screen();
  screen_text("程序结束，按任意键退出!\n");
  return 0;
}

int browse(BookList* books) {
  screen_text("你选择了信息浏览\n");
  clear_screen();
  show_all_books(books);
  return 1;
}

int query(BookList* books) {
  return query_dialogue(books);
}

// Each command: its key, its line in the menu and what follows the line
// there, and what it runs. Returns 0 when the program should end; the menu
// is shown again after each that returns 1.
struct Command {
  char key;
  const char* label;
  const char* after;
  int (*run)(BookList* books);
};
const Command kCommands[] = {
    {'1', "1-图书信息录入", "\t", entry_dialogue},
    {'2', "2-图书信息浏览", "\n", browse},
    {'3', "3-图书信息查询", "\t", query},
    {'4', "4-图书信息删除", "\n", delete_dialogue},
    {'0', "0-退出系统", "\n\n", quit},
};

}  // namespace

void show_menu() {
  screen_text("\n****************************************************\n\n");
  screen_text("请选择你希望的操作:\n\n");
  for (const Command& command : kCommands) {
    screen_text(command.label);
    screen_text(command.after);
  }
  screen_text("****************************************************\n");
}

int run_command(BookList* books, char c) {
  for (const Command& command : kCommands) {
    if (command.key != c) continue;
    if (!command.run(books)) return 0;
    show_menu();
    return 1;
  }
  return 1;
}

void command_loop(BookList* books) {
  char c;
  while (input_byte(&c) && run_command(books, c)) {
  }
}
