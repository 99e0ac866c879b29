/*
 * Names the descriptor's /proc entry, which lasts only while `fd` stays open.
 */
#include "platform/file_extra.h"

std::string file_name_of_open(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}
