// libFuzzer target for the data file: any bytes as text.txt are loaded,
// listed on a UTF-8 console, saved and loaded again. The load must take every
// whole image as it stands (link words aside) and drop only the fragment at
// the end; the listing must stay in its buffers; the save must write those
// images back and leave nothing else in the folder; the reload must give the
// same list. The bytes are also converted to UTF-8 by both conversions, which
// must agree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/console_encoding.h"
#include "console/screen.h"
#include "encoding/convert.h"
#include "fuzz/fuzz_support.h"
#include "store/book_list.h"
#include "store/data_file.h"

namespace {

const char* folder;
std::string data_path;

// The input cut to whole images, each link word set to 0: what a save of the
// loaded list must write.
std::string expected_images(const uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size - size % kRecordImageSize);
  for (std::size_t at = 0; at < bytes.size(); at += kRecordImageSize)
    std::memset(bytes.data() + at + kRecordImageSize - 4, 0, 4);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = fuzz_folder_make();
  data_path = std::string(folder) + "/" + kDataFileName;
  console_encoding_init(ConsoleEncoding::utf8);
  fuzz_output_discard();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_file_write(data_path, data, size);
  BookList list{};
  FileError error{};
  if (!books_load(&list, folder, &error)) fuzz_fail("load of a plain file failed");
  fuzz_check_list(list, false);
  if (static_cast<std::size_t>(list.count) != size / kRecordImageSize)
    fuzz_fail("count is not the number of whole images");
  std::string expected = expected_images(data, size);
  if (fuzz_list_images(list) != expected) fuzz_fail("loaded records differ from the file");

  show_all_books(&list);
  screen_flush();
  const char* bytes = reinterpret_cast<const char*>(data);
  for (bool final : {true, false}) {
    std::string fast, plain;
    std::size_t fast_used = encoding_to_utf8(bytes, size, final, "?", &fast);
    std::size_t plain_used = encoding_to_utf8_plain(bytes, size, final, "?", &plain);
    if (fast != plain || fast_used != plain_used) fuzz_fail("the conversions to UTF-8 differ");
  }

  if (!books_save(&list, &error)) fuzz_fail("save failed");
  if (fuzz_file_read(data_path) != expected) fuzz_fail("saved file differs from the list");
  fuzz_check_folder(folder, kDataFileName, nullptr);
  fuzz_check_reload(list, folder);
  book_list_release(&list);
  return 0;
}
