// The three programs' --help and --version on the real binaries: printed on
// standard output with status 0, in a folder that stays as it was, even one
// that is locked or holds no catalogue; and bookcat given anything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bookcat_version.h"
#include "companion_run.h"
#include "session.h"

namespace {

struct Program {
  const char* path;
  std::string help_starts;  // the help's first line
  std::string version;
};

const Program kPrograms[] = {
    {BOOKCAT_BINARY, "用法：bookcat\n", "bookcat " BOOKCAT_VERSION "\n"},
    {BOOKCAT_EXPORT_BINARY,
     "Usage: bookcat-export [-o FILE] [--bom] [--format csv|xlsx|html] [--title TEXT]\n",
     "bookcat-export (bookcat) " BOOKCAT_VERSION "\n"},
    {BOOKCAT_IMPORT_BINARY,
     "Usage: bookcat-import [--replace] [--dry-run] [--encoding NAME] [--separator C] FILE\n",
     "bookcat-import (bookcat) " BOOKCAT_VERSION "\n"},
};

const std::string kConsoleUsage =
    "用法：bookcat（在存放图书目录的文件夹中启动，不带参数）\n"
    "      bookcat --help | --version\n";

using CommandLine = TestFolder;

}  // namespace

TEST_F(CommandLine, HelpAndVersionPrintAndTouchNothing) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    CompanionResult help = companion_run(program.path, {"--help"}, folder, "secret\n");
    EXPECT_EQ(help.output.substr(0, program.help_starts.size()), program.help_starts);
    EXPECT_NE(help.output.find("--version"), std::string::npos);
    EXPECT_EQ(help.errors, "");
    EXPECT_EQ(help.status, 0);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, {"--vers"}, {"--help", "--version"}}) {
      CompanionResult version = companion_run(program.path, arguments, folder, "secret\n");
      EXPECT_EQ(arguments[0] == "--help" ? version.output.substr(0, program.help_starts.size())
                                         : version.output,
                arguments[0] == "--help" ? program.help_starts : program.version);
      EXPECT_EQ(version.errors, "");
      EXPECT_EQ(version.status, 0);
    }
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{}) << "a file was made";
  }
}

// The long options a text names (--name), or a manual page in its
// SYNOPSIS and OPTIONS sections (written \-\-name there).
std::set<std::string> long_options(const std::string& text, bool page) {
  std::set<std::string> found;
  std::istringstream lines(text);
  std::string line;
  bool in_section = !page;
  const std::regex option(page ? R"(\\-\\-([a-z][a-z0-9]*(\\-[a-z0-9]+)*))"
                               : R"(--([a-z][a-z0-9]*(-[a-z0-9]+)*))");
  while (std::getline(lines, line)) {
    if (page && line.rfind(".SH", 0) == 0) {
      in_section =
          line.find("SYNOPSIS") != std::string::npos || line.find("OPTIONS") != std::string::npos;
      continue;
    }
    if (!in_section) continue;
    for (std::sregex_iterator at(line.begin(), line.end(), option), end; at != end; ++at)
      found.insert(std::regex_replace((*at)[1].str(), std::regex(R"(\\-)"), "-"));
  }
  return found;
}

// Each program's --help names every long option its manual page names in
// its synopsis and options, and no other; the import's names each kind of
// file it reads; and each help ends by naming the manual where it is:
// PROGRAM(1) where there are manual pages, on Windows the HTML manual in
// the package's manual folder beside the program (the build's own folder
// here, which the build fills as the package is filled).
TEST_F(CommandLine, HelpNamesEveryOptionAndFormatAndTheManual) {
  struct Case {
    const char* path;
    std::string name;
    std::string manual_folder;  // on Windows
    std::vector<std::string> formats;
  };
  const Case cases[] = {
      {BOOKCAT_BINARY, "bookcat", "manual\\zh_CN", {}},
      {BOOKCAT_EXPORT_BINARY, "bookcat-export", "manual", {"CSV", ".xlsx", ".html"}},
      {BOOKCAT_IMPORT_BINARY, "bookcat-import", "manual", {"CSV", ".xlsx", ".ods", ".xls "}},
  };
  CompanionOptions utf8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompanionResult help = companion_run(c.path, {"--help"}, folder, "", utf8);
    const std::string page = file_read(std::string(BOOKCAT_SOURCE_DIR) + "/doc/" + c.name + ".1");
    EXPECT_GE(long_options(page, true).size(), 2u);
    EXPECT_EQ(long_options(help.output, false), long_options(page, true));
    for (const std::string& format : c.formats)
      EXPECT_NE(help.output.find(format), std::string::npos) << format;
    const std::string last =
        help.output.substr(help.output.rfind('\n', help.output.size() - 2) + 1);
#if defined(_WIN32)
    std::smatch manual;
    ASSERT_TRUE(std::regex_search(last, manual, std::regex(R"(([A-Za-z]:\\\S+\.html))"))) << last;
    const std::string path = manual[1].str();
    EXPECT_NE(path.find("\\" + c.manual_folder + "\\" + c.name + ".html"), std::string::npos)
        << path;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path))) << path;
#else
    EXPECT_EQ(last, c.name == "bookcat" ? "详见 bookcat(1)。\n" : "See " + c.name + "(1).\n");
#endif
  }
}

// The console's help in the console's encoding: GBK outside UTF-8.
TEST_F(CommandLine, ConsoleHelpSpeaksTheConsolesEncoding) {
  CompanionOptions c_locale;
  c_locale.locale = "C";
  CompanionResult help = companion_run(BOOKCAT_BINARY, {"--help"}, folder, "", c_locale);
  EXPECT_EQ(help.output.substr(0, gbk("用法：bookcat\n").size()), gbk("用法：bookcat\n"));
  CompanionResult wrong = companion_run(BOOKCAT_BINARY, {"x"}, folder, "", c_locale);
  EXPECT_EQ(wrong.errors, gbk(kConsoleUsage));
}

// bookcat takes no arguments: anything else is its usage on standard error,
// status 2, before it opens the folder.
TEST_F(CommandLine, ConsoleGivenAnArgumentShowsItsUsage) {
  session_set_password(folder, "secret");
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"x"},
                                                    {"-h"},
                                                    {"--helpme"},
                                                    {"--help=x"},
                                                    {"--version", "x"},
                                                    {"--"},
                                                    {""},
                                                    {"text.txt"}}) {
    SCOPED_TRACE(arguments[0]);
    CompanionResult result = companion_run(BOOKCAT_BINARY, arguments, folder, "secret\n0\n");
    EXPECT_EQ(result.errors, kConsoleUsage);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"bookcat.conf"});
  }
}
