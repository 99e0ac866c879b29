#include "platform/file_extra.h"

std::string file_name_of_open(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

std::string file_manual_of(const char* program, const char*) {
  return std::string(program) + "(1)";
}
