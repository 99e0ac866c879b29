/*
 * Ignores SIGXFSZ for the whole process; programs it executes inherit that.
 */
#include "platform/file_size_limit.h"

#include <csignal>

void file_size_limit_as_error() {
  std::signal(SIGXFSZ, SIG_IGN);
}
