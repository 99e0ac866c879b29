/*
 * Turns a record into its fixed-size image for text.txt and back, field by field at the offsets of
 * the field table, so neither the struct's padding nor the machine's byte order reaches the file.
 * The two directions must stay mirror images; only the link differs, since list order alone
 * carries it.
 */
#include "store/record_image.h"

#include <cstdint>
#include <cstring>

#include "store/book_fields.h"

namespace {

// Image offsets of the fields (store/book_fields.h checks that they follow
// each other and fill the image).
constexpr std::size_t kRegNoAt = book_field(BookField::reg_no).image_at;
constexpr std::size_t kTitleAt = book_field(BookField::title).image_at;
constexpr std::size_t kAuthorAt = book_field(BookField::author).image_at;
constexpr std::size_t kClassNoAt = book_field(BookField::class_no).image_at;
constexpr std::size_t kPublisherAt = book_field(BookField::publisher).image_at;
constexpr std::size_t kPubDateAt = book_field(BookField::pub_date).image_at;
constexpr std::size_t kPriceAt = book_field(BookField::price).image_at;
constexpr std::size_t kLinkAt = kLinkImageAt;

// Lowest byte first on any machine: 258 gives 2, 1, 0, 0, and -2 gives 254, 255, 255, 255.
void put_int32(unsigned char* at, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  at[0] = static_cast<unsigned char>(bits);
  at[1] = static_cast<unsigned char>(bits >> 8);
  at[2] = static_cast<unsigned char>(bits >> 16);
  at[3] = static_cast<unsigned char>(bits >> 24);
}

int32_t get_int32(const unsigned char* at) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 128 or more
  // shifted by 24 would reach the sign bit.
  uint32_t bits = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                  static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
  return static_cast<int32_t>(bits);
}

}  // namespace

void book_record_encode(const BookRecord* record, unsigned char* image) {
  put_int32(image + kRegNoAt, record->reg_no);
  // Text goes at full width, whatever follows a terminator included; none is looked for or added.
  std::memcpy(image + kTitleAt, record->title, kTitleWidth);
  std::memcpy(image + kAuthorAt, record->author, kAuthorWidth);
  put_int32(image + kClassNoAt, record->class_no);
  std::memcpy(image + kPublisherAt, record->publisher, kPublisherWidth);
  std::memcpy(image + kPubDateAt, record->pub_date, kPubDateWidth);
  std::memcpy(image + kPriceAt, record->price, kPriceWidth);
  // Written though it holds nothing: books_save reuses its buffer, and old bytes would otherwise
  // get into the file.
  put_int32(image + kLinkAt, 0);
}

void book_record_decode(const unsigned char* image, BookRecord* record) {
  record->reg_no = get_int32(image + kRegNoAt);
  std::memcpy(record->title, image + kTitleAt, kTitleWidth);
  std::memcpy(record->author, image + kAuthorAt, kAuthorWidth);
  record->class_no = get_int32(image + kClassNoAt);
  std::memcpy(record->publisher, image + kPublisherAt, kPublisherWidth);
  std::memcpy(record->pub_date, image + kPubDateAt, kPubDateWidth);
  std::memcpy(record->price, image + kPriceAt, kPriceWidth);
  // The image's link bytes are ignored. load_records copies this null with the record, so the last
  // one ends the list.
  record->next = nullptr;
}
