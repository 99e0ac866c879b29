#include "store/record_image.h"

#include <cstdint>
#include <cstring>

namespace {

// Image offsets of the fields.
constexpr std::size_t kRegNoAt = 0;
constexpr std::size_t kTitleAt = 4;
constexpr std::size_t kAuthorAt = 24;
constexpr std::size_t kClassNoAt = 32;
constexpr std::size_t kPublisherAt = 36;
constexpr std::size_t kPubDateAt = 86;
constexpr std::size_t kPriceAt = 94;
constexpr std::size_t kLinkAt = 104;

// Each field ends where the next begins, and the link word ends the image.
static_assert(kTitleAt == kRegNoAt + 4);
static_assert(kAuthorAt == kTitleAt + kTitleWidth);
static_assert(kClassNoAt == kAuthorAt + kAuthorWidth);
static_assert(kPublisherAt == kClassNoAt + 4);
static_assert(kPubDateAt == kPublisherAt + kPublisherWidth);
static_assert(kPriceAt == kPubDateAt + kPubDateWidth);
static_assert(kLinkAt == kPriceAt + kPriceWidth);
static_assert(kRecordImageSize == kLinkAt + 4);

void put_int32(unsigned char* at, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  at[0] = static_cast<unsigned char>(bits);
  at[1] = static_cast<unsigned char>(bits >> 8);
  at[2] = static_cast<unsigned char>(bits >> 16);
  at[3] = static_cast<unsigned char>(bits >> 24);
}

int32_t get_int32(const unsigned char* at) {
  uint32_t bits = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                  static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
  return static_cast<int32_t>(bits);
}

}  // namespace

void book_record_encode(const BookRecord* record, unsigned char* image) {
  put_int32(image + kRegNoAt, record->reg_no);
  std::memcpy(image + kTitleAt, record->title, kTitleWidth);
  std::memcpy(image + kAuthorAt, record->author, kAuthorWidth);
  put_int32(image + kClassNoAt, record->class_no);
  std::memcpy(image + kPublisherAt, record->publisher, kPublisherWidth);
  std::memcpy(image + kPubDateAt, record->pub_date, kPubDateWidth);
  std::memcpy(image + kPriceAt, record->price, kPriceWidth);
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
  record->next = nullptr;
}
