#include "program_start.h"

#include "encoding/convert.h"
#include "platform/signal_actions.h"

int program_start() {
  signal_actions_ignore_file_size_limit();
  return encoding_open();
}
