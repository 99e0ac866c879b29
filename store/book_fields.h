// The seven fields of a record, in one table: where each is in BookRecord
// and in the 108-byte image of text.txt, its width, whether it is a number,
// and its name. The name is the label of the console's record block and
// the header of its column in CSV and in the sheets, so the console, the
// export and the import all take their fields, in this order, from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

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
