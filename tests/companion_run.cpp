/*
 * Starts a program through the child-process harness and turns what it printed into a result that
 * compares alike on both builds. companion_run chains companion_start and companion_finish; a test
 * that acts midway calls them itself, with companion_wait_for between. The output_is_data flag set
 * at the start decides at the finish whether standard output keeps its bytes.
 */
#include "companion_run.h"

#include <csignal>
#include <string>

#include "session.h"

CompanionChild companion_start(const char* program, const std::vector<std::string>& arguments,
                               const std::string& folder, const CompanionOptions& options) {
  ChildOptions run = run_child_options(program, folder, options);
  run.arguments = arguments;
  run.new_session = true;
  for (int fd = 0; fd < 3; ++fd) run.slots[fd] = options.slots[fd];
#if defined(SIGPIPE)
  if (options.broken_pipe_ignored) run.ignored_signals = {SIGPIPE};
#endif
  CompanionChild child;
  child_start(run, &child);
  // Cleared below by a prefix such as "--he"; a bare "--" begins both options too, so the length
  // test leaves it out.
  child.output_is_data = std::string(program) == BOOKCAT_EXPORT_BINARY;
  // --help and --version, or any abbreviation of them ("--vers"), print text.
  for (const std::string& argument : arguments)
    for (const std::string option : {"--help", "--version"})
      if (argument.size() > 2 && option.rfind(argument, 0) == 0) child.output_is_data = false;
  return child;
}

bool companion_wait_for(CompanionChild* child, const std::string& text, int seconds) {
  double usual = child->deadline_seconds;
  // Replaces the child's own deadline for this one wait; it is put back before returning, so
  // companion_finish runs under the usual one.
  child->deadline_seconds = seconds;
  bool shown = child_wait_for(child, text, 0, true) != std::string::npos;
  child->deadline_seconds = usual;
  return shown;
}

// Moves the collected text out of the child, whose output_seen and errors_seen are not to be read
// afterwards.
CompanionResult companion_finish(CompanionChild* child, const std::string& input) {
  child_send(child, input);
  child_finish(child);
  // On Windows every program's messages end in CR LF, as Windows text
  // does: read here, and only here, with the Linux build's line ends.
  CompanionResult result{std::move(child->output_seen), std::move(child->errors_seen),
                         child->status};
  if (!child->output_is_data) result.output = session_linux_lines(result.output);
  result.errors = session_linux_lines(result.errors);
  return result;
}

CompanionResult companion_run(const char* program, const std::vector<std::string>& arguments,
                              const std::string& folder, const std::string& input,
                              const CompanionOptions& options) {
  CompanionChild child = companion_start(program, arguments, folder, options);
  // A child that did not start has no pid to feed or reap; -1 is no exit status or 128 + signal.
  if (child.pid < 0) return {"", "", -1};
  return companion_finish(&child, input);
}
