// Runs the real bookcat-export and bookcat-import binaries: in a folder,
// with arguments, bytes on standard input, and both standard output and
// standard error collected for exact comparison. The child starts a session
// of its own, so it has no controlling terminal. The child is run by
// harness/child_process.h.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/child_process.h"
#include "session.h"
#include "shared_texts.h"

// The companions' runs: what every run shares (RunOptions, session.h; its
// environment such as LANGUAGE, or LOCPATH for the build's own locales),
// from the C.UTF-8 locale, and what is theirs.
struct CompanionOptions : RunOptions {
  CompanionOptions() { locale = "C.UTF-8"; }
  // What the child has on each standard descriptor: the pipe to the test, or
  // instead ChildSlot::closed, ::read_only (/dev/null) or ::full (/dev/full).
  ChildSlot slots[3] = {ChildSlot::pipe, ChildSlot::pipe, ChildSlot::pipe};
  bool broken_pipe_ignored = false;  // SIGPIPE ignored, so that writes fail with EPIPE
};

struct CompanionResult {
  std::string output;  // standard output
  std::string errors;  // standard error
  int status;          // exit status, or 128 + signal when killed
};

// The program (BOOKCAT_EXPORT_BINARY, BOOKCAT_IMPORT_BINARY, or
// BOOKCAT_BINARY) run to its end in `folder`. What it prints is read with
// the Linux build's line ends (session_linux_lines; see CompanionChild).
CompanionResult companion_run(const char* program, const std::vector<std::string>& arguments,
                              const std::string& folder, const std::string& input = "",
                              const CompanionOptions& options = {});

// The program started and left running (driven further through
// harness/child_process.h). companion_finish feeds `input`, closes it,
// collects the rest and reaps the child.
// The export's standard output is its CSV, whose rows end in CR LF on
// every system: its bytes are kept as they are, unless the export was asked
// for its help or version.
struct CompanionChild : ChildProcess {
  bool output_is_data = false;
};
CompanionChild companion_start(const char* program, const std::vector<std::string>& arguments,
                               const std::string& folder, const CompanionOptions& options = {});

// Waits until standard error has shown `text`; false when it ended first, or
// after `seconds` (the child then killed and the test failed).
bool companion_wait_for(CompanionChild* child, const std::string& text, int seconds = 30);

CompanionResult companion_finish(CompanionChild* child, const std::string& input = "");
