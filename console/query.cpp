#include "console/query.h"

#include <cstring>

#include "console/input.h"
#include "console/screen.h"

namespace {

// A key equals a field when it is the whole stored string. A key as long as
// the field or longer cannot be stored in it, so it matches nothing.
bool field_equals(const char* field, std::size_t width, const std::string& key) {
  return key.size() < width && strnlen(field, width) == key.size() &&
         std::memcmp(field, key.data(), key.size()) == 0;
}

void show_matches(const BookList* books, const std::string& key,
                  const char* (*field)(const BookRecord*), std::size_t width) {
  int matches = 0;
  for (const BookRecord* record = books->head; record; record = record->next) {
    if (field_equals(field(record), width, key)) {
      show_record(record);
      matches += 1;
    }
  }
  screen_printf("\n一共有%d条记录符合条件！", matches);
}

void show_query_menu() {
  screen_text("\n=================================\n");
  screen_text("请选择查询方式：\n");
  screen_text("   \t\t1按书名查询\n");
  screen_text("   \t\t2按作者查询\n");
  screen_text("   \t\t0返回上一级\n");
  screen_text("===================================\n");
}

}  // namespace

void show_matches_by_title(const BookList* books, const std::string& key) {
  show_matches(
      books, key, [](const BookRecord* r) -> const char* { return r->title; }, kTitleWidth);
}

void show_matches_by_author(const BookList* books, const std::string& key) {
  show_matches(
      books, key, [](const BookRecord* r) -> const char* { return r->author; }, kAuthorWidth);
}

namespace {

// The query menu's two ways, 1 and 2: what is asked, how much of a typed
// key is kept, and the matches shown.
struct QueryWay {
  const char* prompt;
  std::size_t width;
  void (*show)(const BookList* books, const std::string& key);
};

const QueryWay kQueryWays[] = {
    {"\n请输入要查询的书名：", kTitleWidth, show_matches_by_title},
    {"\n请输入要查询的作者名：", kAuthorWidth, show_matches_by_author},
};

}  // namespace

int query_dialogue(const BookList* books) {
  screen_text("你选择了信息查询\n");
  for (;;) {
    show_query_menu();
    int32_t choice;
    if (!input_number(&choice)) return 0;
    if (choice == 0) break;
    if (choice != 1 && choice != 2) {
      screen_text("选择不识别，请重新选择:\n");
      continue;
    }
    const QueryWay& way = kQueryWays[choice - 1];
    screen_text(way.prompt);
    std::string key;
    if (!input_key(&key, way.width)) return 0;
    clear_screen();
    way.show(books, key);
  }
  clear_screen();
  screen_text("你已经退出查询功能\n");
  return 1;
}
