// libFuzzer target for the console: one whole session, run as main runs it, on
// any bytes as standard input, against a small catalogue and a known
// password ("pw") in a temporary folder. The first byte of the input picks
// the console and the catalogue:
//   bit 0: 0 for the C locale (bytes passed through), 1 for C.UTF-8;
//   bit 1: 0 for a catalogue in order, 1 for one loaded out of order, with a
//          duplicate number and a number 0;
//   bit 2: 1 for a catalogue in order whose text fields are full of the
//          characters that take two bytes in text.txt and four in UTF-8
//          (bit 1 then does nothing).
// The rest is standard input. Afterwards the list in memory must be sound
// (count equal to its links, and still in order when it started so), text.txt
// must load back as exactly that list, and the folder must hold nothing else
// than text.txt and an unchanged bookcat.conf. The output goes to /dev/null.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "console/console_encoding.h"
#include "console/input.h"
#include "fuzz/fuzz_support.h"
#include "password/argon2id.h"
#include "password/password_hash.h"
#include "startup.h"
#include "store/book_list.h"
#include "store/data_file.h"
#include "store/settings.h"

namespace {

const char* folder;
std::string data_path;
std::string settings_path;
std::string settings;         // bookcat.conf as written at start
std::string ordered_books;    // text.txt images, numbers going up
std::string unordered_books;  // out of order, with a duplicate and a 0
std::string growing_books;    // full of two-byte codes four bytes long in UTF-8
int input_fd = -1;            // the memory file behind standard input

template <std::size_t width>
void set_field(char (&field)[width], const char* bytes) {
  std::memset(field, 0, width);
  std::memcpy(field, bytes, std::min(width, std::strlen(bytes)));
}

// Texts are in GBK: 红楼梦, 曹雪芹 and 人民文学 as bytes.
std::string image(int32_t reg_no, const char* title, const char* author, int32_t class_no,
                  const char* publisher, const char* pub_date, const char* price) {
  BookRecord record{};
  record.reg_no = reg_no;
  set_field(record.title, title);
  set_field(record.author, author);
  record.class_no = class_no;
  set_field(record.publisher, publisher);
  set_field(record.pub_date, pub_date);
  set_field(record.price, price);
  unsigned char bytes[kRecordImageSize];
  book_record_encode(&record, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

const char* const kHongLouMeng = "\xba\xec\xc2\xa5\xc3\xce";
const char* const kCaoXueqin = "\xb2\xdc\xd1\xa9\xc7\xdb";
const char* const kRenMinWenXue = "\xc8\xcb\xc3\xf1\xce\xc4\xd1\xa7";

// 𠂇 𠂉 𠃌 𡗗 𢦏 𤇾, in GB18030.
const char* const kGrowing[] = {"\xfe\x51", "\xfe\x52", "\xfe\x53",
                                "\xfe\x6c", "\xfe\x76", "\xfe\x91"};

std::string repeat(const char* code, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += code;
  return out;
}

// A hash that any setting check takes but that costs nothing to check.
std::string fast_hash(const char* password) {
  std::string hash;
  if (!argon2id_hash_make(password, std::strlen(password), kArgon2LeastCost, &hash) ||
      password_hash_form(hash) != PasswordHashForm::whole)
    fuzz_fail("cannot hash the password");
  return hash;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = fuzz_folder_make();
  data_path = std::string(folder) + "/" + kDataFileName;
  settings_path = std::string(folder) + "/" + kSettingsFileName;
  settings = "login_password = " + fast_hash("pw") + "\n";
  fuzz_file_write(settings_path, settings.data(), settings.size());
  std::string hash;
  FileError error{};
  if (!settings_load(folder, &hash, &error)) fuzz_fail("the setting does not load");

  std::string a = image(3, "Dune", "Herbert", 820, "Chilton", "1965", "12.50");
  std::string b = image(7, kHongLouMeng, kCaoXueqin, 247, kRenMinWenXue, "1982.03", "59.70");
  std::string c = image(12, "SICP", "Abelson", 5, "MIT Press", "1985", "80");
  std::string d = image(10, "Emma", "Austen", 823, "Murray", "1815", "9");
  std::string zero = image(0, "Zero", "Nobody", 0, "", "", "");
  ordered_books = a + b + c;
  unordered_books = c + b + zero + d + a + d;
  // Every field at its width, but for a title of nine characters to look up.
  for (int i = 0; i < 6; ++i)
    growing_books += image(20 + i, repeat(kGrowing[i], i % 2 ? 9 : 10).c_str(),
                           repeat(kGrowing[i], 4).c_str(), i, repeat(kGrowing[i], 25).c_str(),
                           repeat(kGrowing[i], 4).c_str(), repeat(kGrowing[i], 5).c_str());

  input_fd = memfd_create("bookcat-stdin", MFD_CLOEXEC);
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (input_fd < 0 || null_fd < 0 || dup2(input_fd, STDIN_FILENO) < 0 ||
      dup2(null_fd, STDOUT_FILENO) < 0)
    fuzz_fail("cannot set up standard input and output");
  close(null_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  unsigned mode = size > 0 ? data[0] : 0;
  bool utf8 = mode & 1;
  bool growing = mode & 4;
  bool ordered = growing || !(mode & 2);
  const uint8_t* typed = size > 0 ? data + 1 : data;
  std::size_t typed_size = size > 0 ? size - 1 : 0;

  setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);
  const std::string& books_bytes = growing   ? growing_books
                                   : ordered ? ordered_books
                                             : unordered_books;
  fuzz_file_write(data_path, books_bytes.data(), books_bytes.size());
  if (ftruncate(input_fd, 0) != 0 ||
      pwrite(input_fd, typed, typed_size, 0) != static_cast<ssize_t>(typed_size) ||
      lseek(STDIN_FILENO, 0, SEEK_SET) != 0)
    fuzz_fail("cannot fill standard input");
  input_reset();

  BookList books{};
  startup_run(folder, &books);
  if (console_encoding_current() != (utf8 ? ConsoleEncoding::utf8 : ConsoleEncoding::passthrough))
    fuzz_fail("the locale gave another console encoding");

  fuzz_check_list(books, ordered);
  fuzz_check_reload(books, folder);
  fuzz_check_folder(folder, kDataFileName, kSettingsFileName);
  if (fuzz_file_read(settings_path) != settings) fuzz_fail("bookcat.conf was changed");
  book_list_release(&books);
  return 0;
}
