// The three programs' --help and --version on the real binaries: printed on
// standard output with status 0, in a folder that stays as it was, even one
// that is locked or holds no catalogue; and bookcat given anything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

struct CommandLine : ::testing::Test {
  std::string folder = session_folder_make();
  void TearDown() override { session_folder_remove(folder); }
};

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
