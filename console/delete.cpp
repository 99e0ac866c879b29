/*
 * Runs the delete dialogue: a number is read, its book removed, the outcome reported and the
 * remaining books listed.
 */
#include "console/delete.h"

#include "console/input.h"
#include "console/screen.h"

int delete_dialogue(BookList* books) {
  screen_text("你选择了信息删除\n");
  screen_text("\n请输入要删除的图书登录号：");
  int32_t reg_no;
  if (!input_number(&reg_no)) return 0;
  FileError save_error;
  if (book_list_remove(books, reg_no, &save_error)) {
    // The removal can succeed while the save fails; then both messages are shown.
    if (save_error.step != FileStep::none) show_save_failure(save_error);
    screen_printf("\n成功删除登录号为%ld的图书！\n", static_cast<long>(reg_no));
  } else {
    screen_printf("\n错误！不存在登录号为%ld的图书！\n", static_cast<long>(reg_no));
  }
  // No clearing: the message stays above the listing.
  show_all_books(books);
  return 1;
}
