// The seven fields of a record, in one table: where each is in BookRecord
// and in the 108-byte image of text.txt, its width, whether it is a number,
// and its name. The name is the label of the console's record block and
// the header of its column in CSV and in the sheets, so the console, the
// export and the import all take their fields, in this order, from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "store/book_list.h"
#include "store/record_image.h"

enum class BookField : std::size_t { reg_no, title, author, class_no, publisher, pub_date, price };

constexpr std::size_t kBookFieldCount = 7;

struct BookFieldInfo {
  BookField field;
  std::size_t member;    // offset in BookRecord
  std::size_t image_at;  // offset in the record's image in text.txt
  std::size_t width;     // bytes, in both; a text's NUL, when there is one, included
  bool number;           // a signed 32-bit number, else text in the catalogue's encoding
  const char* name;      // UTF-8
};

// In the record's order, indexed by BookField.
constexpr BookFieldInfo kBookFields[kBookFieldCount] = {
    {BookField::reg_no, offsetof(BookRecord, reg_no), 0, sizeof(int32_t), true, "登录号"},
    {BookField::title, offsetof(BookRecord, title), 4, kTitleWidth, false, "书名"},
    {BookField::author, offsetof(BookRecord, author), 24, kAuthorWidth, false, "作者名"},
    {BookField::class_no, offsetof(BookRecord, class_no), 32, sizeof(int32_t), true, "分类号"},
    {BookField::publisher, offsetof(BookRecord, publisher), 36, kPublisherWidth, false, "出版单位"},
    {BookField::pub_date, offsetof(BookRecord, pub_date), 86, kPubDateWidth, false, "出版时间"},
    {BookField::price, offsetof(BookRecord, price), 94, kPriceWidth, false, "价格"},
};

// Other names people give the columns in the sheets they make, each taken
// for its field's own name in a header (as is the name with a unit or a note
// in brackets after it: 价格（元）, 出版时间(年.月)). No name is two fields'.
struct BookFieldAlias {
  BookField field;
  const char* name;  // UTF-8
};

constexpr BookFieldAlias kBookFieldAliases[] = {
    {BookField::reg_no, "登记号"},     {BookField::reg_no, "登录编号"},
    {BookField::title, "题名"},        {BookField::title, "图书名称"},
    {BookField::title, "书籍名称"},    {BookField::author, "作者"},
    {BookField::author, "著者"},       {BookField::author, "作者姓名"},
    {BookField::class_no, "分类"},     {BookField::class_no, "分类编号"},
    {BookField::publisher, "出版社"},  {BookField::publisher, "出版者"},
    {BookField::publisher, "出版商"},  {BookField::pub_date, "出版日期"},
    {BookField::pub_date, "出版年月"}, {BookField::pub_date, "出版年"},
    {BookField::price, "定价"},        {BookField::price, "单价"},
    {BookField::price, "售价"},
};

// A header cell as a name: without the blanks around it (ASCII blanks and
// tabs, U+00A0, the full-width U+3000), nor a part in brackets at its end,
// （…） or (…), nor the blanks before that part.
constexpr std::string_view book_field_name_core(std::string_view cell) {
  constexpr std::string_view kBlanks[] = {" ", "\t", "\xC2\xA0", "\xE3\x80\x80"};
  auto trim = [&](std::string_view text) {
    for (bool cut = true; cut;) {
      cut = false;
      for (std::string_view blank : kBlanks) {
        if (text.substr(0, blank.size()) == blank) {
          text.remove_prefix(blank.size());
          cut = true;
        }
        if (text.size() >= blank.size() && text.substr(text.size() - blank.size()) == blank) {
          text.remove_suffix(blank.size());
          cut = true;
        }
      }
    }
    return text;
  };
  cell = trim(cell);
  constexpr std::string_view kPairs[][2] = {{"\xEF\xBC\x88", "\xEF\xBC\x89"}, {"(", ")"}};
  for (const auto& pair : kPairs) {
    const std::string_view open = pair[0];
    const std::string_view close = pair[1];
    if (cell.size() < close.size() || cell.substr(cell.size() - close.size()) != close) continue;
    const std::size_t at = cell.rfind(open);
    if (at != std::string_view::npos && at > 0) return trim(cell.substr(0, at));
  }
  return cell;
}

// The field a header cell names, by its name or a common one; -1 for none.
constexpr int book_field_of_header(std::string_view cell) {
  const std::string_view name = book_field_name_core(cell);
  for (const BookFieldInfo& field : kBookFields)
    if (name == field.name) return static_cast<int>(field.field);
  for (const BookFieldAlias& alias : kBookFieldAliases)
    if (name == alias.name) return static_cast<int>(alias.field);
  return -1;
}

static_assert(book_field_of_header(" 价格（元） ") == static_cast<int>(BookField::price));
static_assert(book_field_of_header("\xE3\x80\x80作者\t") == static_cast<int>(BookField::author));
static_assert(book_field_of_header("(元)") == -1);

// Where the link word stands in the image, after the fields.
constexpr std::size_t kLinkImageAt = 104;

constexpr const BookFieldInfo& book_field(BookField field) {
  return kBookFields[static_cast<std::size_t>(field)];
}

// The most characters a number field takes in decimal: "-2147483648".
constexpr std::size_t kBookNumberChars = 11;
static_assert(kBookNumberChars == std::numeric_limits<int32_t>::digits10 + 2);

// A text field of a record, its `width` bytes.
inline const char* book_field_text(const BookRecord& record, const BookFieldInfo& field) {
  return reinterpret_cast<const char*>(&record) + field.member;
}
inline char* book_field_text(BookRecord* record, const BookFieldInfo& field) {
  return reinterpret_cast<char*>(record) + field.member;
}

// A number field of a record. The member at that offset is an int32_t.
inline const int32_t* book_field_number(const BookRecord& record, const BookFieldInfo& field) {
  return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&record) + field.member);
}
inline int32_t* book_field_number(BookRecord* record, const BookFieldInfo& field) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(record) + field.member);
}

// The table is the record: each entry is its own field, each field as wide
// as its member and ending, in the image, where the next begins, the link
// word ending the 108 bytes.
constexpr bool book_fields_are_the_record() {
  std::size_t image_at = 0;
  for (std::size_t i = 0; i < kBookFieldCount; ++i) {
    const BookFieldInfo& field = kBookFields[i];
    if (static_cast<std::size_t>(field.field) != i || field.image_at != image_at) return false;
    if (field.number && field.width != sizeof(int32_t)) return false;
    image_at += field.width;
  }
  return image_at == kLinkImageAt;
}
static_assert(book_fields_are_the_record());
static_assert(kLinkImageAt + 4 == kRecordImageSize);
static_assert(sizeof BookRecord::reg_no == book_field(BookField::reg_no).width);
static_assert(sizeof BookRecord::title == book_field(BookField::title).width);
static_assert(sizeof BookRecord::author == book_field(BookField::author).width);
static_assert(sizeof BookRecord::class_no == book_field(BookField::class_no).width);
static_assert(sizeof BookRecord::publisher == book_field(BookField::publisher).width);
static_assert(sizeof BookRecord::pub_date == book_field(BookField::pub_date).width);
static_assert(sizeof BookRecord::price == book_field(BookField::price).width);
