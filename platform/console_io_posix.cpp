/*
 * Hands console text straight to the descriptor calls of platform/files.h and keeps no state
 * between calls, since lines here already end in LF.
 */
#include "platform/console_io.h"

#include "platform/files.h"

long console_io_read(int fd, void* bytes, std::size_t room) {
  return descriptor_read(fd, bytes, room);
}

int console_io_write(int fd, const void* bytes, std::size_t size) {
  return descriptor_write_all(fd, bytes, size);
}

std::string_view console_io_line_end() {
  return "\n";
}

void console_io_lines_make(std::string*, std::size_t) {
  // Text lines end LF as they are.
}

// Same call as console_io_write: with LF as the line end, made and unmade text are identical.
int console_io_write_lines(int fd, const void* bytes, std::size_t size) {
  return descriptor_write_all(fd, bytes, size);
}

int console_io_write_utf8(int fd, const void* bytes, std::size_t size) {
  return descriptor_write_all(fd, bytes, size);
}

void console_io_forget(int) {
  // Nothing is read ahead.
}
