// What the console's side does alike on every system: text printed to a
// stream, through console_io_write for the standard ones.
#include "platform/console.h"

#include <cstdio>

#include "platform/process.h"

int console_io_print(std::FILE* stream, const std::string& text) {
  const int fd = stream == stdout ? kStandardOutput : stream == stderr ? kStandardError : -1;
  if (fd < 0) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return 1;
  }
  std::fflush(stream);
  return console_io_write(fd, text.data(), text.size());
}
