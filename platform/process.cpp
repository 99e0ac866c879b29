// What the process does alike on every system, through the C++ library.
#include "platform/process.h"

#include <cstdlib>
#include <new>

#include "platform/console.h"
#include "platform/files.h"

namespace {

std::string g_out_of_memory;  // the line said when memory runs out

void end_out_of_memory() {
  static_cast<void>(
      console_io_write(kStandardError, g_out_of_memory.data(), g_out_of_memory.size()));
  temporary_file_remove_noted();
  std::_Exit(1);
}

}  // namespace

const char* process_environment(const char* name) {
  return std::getenv(name);
}

int process_at_exit(void (*routine)()) {
  return std::atexit(routine) == 0;
}

void process_end_when_out_of_memory(const std::string& shown) {
  g_out_of_memory = shown;
  std::set_new_handler(end_out_of_memory);
}
