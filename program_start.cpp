/*
 * Start-up is one call into the signal layer, reporting no result.
 */
#include "program_start.h"

#include "platform/signal_actions.h"

void program_start() {
  signal_actions_ignore_file_size_limit();
}
