// Runs the real bookcat-export and bookcat-import binaries: in a folder,
// with arguments, bytes on standard input, and both standard output and
// standard error collected for exact comparison. The child starts a session
// of its own, so it has no controlling terminal.
#pragma once

#include <string>
#include <vector>

// What bookcat-import prints after the line that says what is wrong with
// its command line.
inline const std::string kImportUsage =
    "usage: bookcat-import [--replace] [--dry-run] [--encoding NAME] [--separator C] FILE\n"
    "       (FILE is - for standard input)\n";

// What the child has on a standard descriptor: the pipe to the test, or
// instead no descriptor at all, /dev/null open only for reading, or
// /dev/full.
enum class StandardSlot { pipe, closed, read_only, full };

struct CompanionOptions {
  std::string locale = "C.UTF-8";  // LC_ALL for the run
  long file_size_limit = -1;       // RLIMIT_FSIZE in bytes, -1 for none
  bool unprivileged = false;       // run as session_unprivileged_uid() (session.h)
  StandardSlot slots[3] = {StandardSlot::pipe, StandardSlot::pipe, StandardSlot::pipe};
  bool broken_pipe_ignored = false;  // SIGPIPE ignored, so that writes fail with EPIPE
  // NAME=VALUE set for the run, after LC_ALL (such as LANGUAGE, or LOCPATH
  // for the build's own locales); LANGUAGE and LOCPATH are unset otherwise.
  std::vector<std::string> environment;
};

struct CompanionResult {
  std::string output;  // standard output
  std::string errors;  // standard error
  int status;          // exit status, or 128 + signal when killed
};

// The program (BOOKCAT_EXPORT_BINARY, BOOKCAT_IMPORT_BINARY, or
// BOOKCAT_BINARY) run to its end in `folder`.
CompanionResult companion_run(const char* program, const std::vector<std::string>& arguments,
                              const std::string& folder, const std::string& input = "",
                              const CompanionOptions& options = {});

// The program started and left running: the write end of its standard input,
// the read ends of its standard output and error. companion_finish feeds
// `input`, closes it, collects the rest and reaps the child.
struct CompanionChild {
  int pid;  // -1 when it could not be started
  int input;
  int output;
  int errors;
  std::string output_seen;  // collected by companion_wait_for
  std::string errors_seen;
};
CompanionChild companion_start(const char* program, const std::vector<std::string>& arguments,
                               const std::string& folder, const CompanionOptions& options = {});

// Waits until standard error has shown `text`; false after `seconds`.
bool companion_wait_for(CompanionChild* child, const std::string& text, int seconds = 30);

CompanionResult companion_finish(CompanionChild* child, const std::string& input = "");
