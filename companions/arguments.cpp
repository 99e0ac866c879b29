/*
 * Turns what getopt_long leaves in optind and optopt into refusal texts, and fits the help to its
 * manual's place. Those globals change with each getopt_long call, so ask before the next one.
 */
#include "companions/arguments.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>

#include "companions/escaped_text.h"
#include "platform/files.h"
#include "words/messages.h"

std::string argument_shown(const char* argument) {
  return text_escaped(argument, EscapeAs::locale);
}

std::string argument_unknown_option(char** argv) {
  // In a cluster such as "-abx" optind may still stand at the word itself, so optopt names the
  // letter.
  if (optopt > ' ' && optopt < 0x7F) return std::string("-") + static_cast<char>(optopt);
  return argument_shown(argv[optind - 1]);
}

bool argument_value_missing(char** argv) {
  const char* given = argv[optind - 1];
  return !(std::strncmp(given, "--", 2) == 0 && std::strchr(given, '='));
}

int arguments_refused(const char* program, const std::string& why, const char* usage) {
  messages_print(stderr, "%s: %s\n%s", program, why.c_str(), usage);
  return 2;
}

std::string arguments_help(const char* program, const char* help) {
  std::string text = help;
  const std::string page = std::string(program) + "(1)";
  // TRANSLATORS: the folder of the Windows package that holds the manuals
  // in this language, as a Windows path: manual\zh_CN for Chinese.
  const std::string manual = file_manual_of(program, _("manual"));
  const std::size_t at = text.find(page);
  // Only the first mention is replaced; a text without one comes back unchanged.
  if (manual != page && at != std::string::npos) text.replace(at, page.size(), manual);
  return text;
}
