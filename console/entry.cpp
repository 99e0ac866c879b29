#include "console/entry.h"

#include <memory>

#include "console/input.h"
#include "console/screen.h"

namespace {

// Reads the six fields after the registration number.
int read_details(BookRecord* record) {
  screen_text("请您输入书名:\n");
  if (!input_field(record->title, kTitleWidth)) return 0;
  screen_text("请您输入作者名:\n");
  if (!input_field(record->author, kAuthorWidth)) return 0;
  screen_text("请您输入分类号:\n");
  if (!input_number(&record->class_no)) return 0;
  screen_text("请您输入出版单位:\n");
  if (!input_field(record->publisher, kPublisherWidth)) return 0;
  screen_text("请您输入出版时间:\n");
  if (!input_field(record->pub_date, kPubDateWidth)) return 0;
  screen_text("请您输入价格:\n");
  return input_field(record->price, kPriceWidth);
}

}  // namespace

int entry_dialogue(BookList* books) {
  screen_text("你选择了信息录入\n");
  int32_t go_on = 1;
  while (go_on == 1) {
    screen_text("\n请输入要增加的图书信息：(按0退出录入)\n");
    // Owned here until the list takes it; released if never inserted.
    std::unique_ptr<BookRecord> record(new BookRecord{});
    screen_text("请您输入登录号:\n");
    if (!input_number(&record->reg_no)) return 0;
    // A number already present, 0 included, is asked again before 0 ends
    // the dialogue.
    while (book_list_contains(books->head, record->reg_no)) {
      screen_text("登录号重复!请重新输入登录号!\n");
      if (!input_number(&record->reg_no)) return 0;
    }
    if (record->reg_no == 0) break;
    if (!read_details(record.get())) return 0;

    FileError save_error;
    book_list_insert(books, record.release(), &save_error);
    if (save_error.step != FileStep::none) show_save_failure(save_error);
    screen_text("新增成功!\n");

    screen_text("\n是否继续录入信息?(按1继续;按0录入完毕,返回主菜单)\n");
    if (!input_number(&go_on)) return 0;
  }
  clear_screen();
  show_all_books(books);
  return 1;
}
