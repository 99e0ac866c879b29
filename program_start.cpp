#include "program_start.h"

#include "encoding/convert.h"
#include "platform/file_size_limit.h"

int program_start() {
  file_size_limit_as_error();
  return encoding_open();
}
