// The README shows a session as a newcomer will see it; it must stay what the
// program really prints.
#include <gtest/gtest.h>

#include "companion_run.h"
#include "session.h"

TEST(Readme, SampleSessionIsWhatTheProgramPrints) {
  std::string readme = file_read(BOOKCAT_SOURCE_DIR "/README.md");
  std::size_t intro = readme.find("prints exactly this");
  ASSERT_NE(intro, std::string::npos);
  std::size_t from = readme.find("```\n", intro);
  ASSERT_NE(from, std::string::npos);
  from += 4;
  std::size_t to = readme.find("\n```", from);
  ASSERT_NE(to, std::string::npos);
  std::string shown = readme.substr(from, to + 1 - from);

  std::string folder = session_folder_make();
  SessionOptions options;
  options.locale = "C.UTF-8";
  SessionResult run =
      session_run(folder, file_read(BOOKCAT_SOURCE_DIR "/examples/session.txt"), options);
  session_folder_remove(folder);
  EXPECT_EQ(run.output, shown);
  EXPECT_EQ(run.status, 0);
}

namespace {

// The first block fenced by ``` after `intro` in the README.
std::string block_after(const std::string& readme, const std::string& intro) {
  std::size_t at = readme.find(intro);
  EXPECT_NE(at, std::string::npos) << intro;
  if (at == std::string::npos) return "";
  std::size_t from = readme.find("```\n", at) + 4;
  std::size_t to = readme.find("\n```", from);
  return readme.substr(from, to + 1 - from);
}

// The words the README's `printf '%s\n' WORDS > new.csv` prints, one a line:
// words are split at blanks, a backslash before a line break joins lines,
// and single quotes keep what they hold as it is.
std::string printed_lines(const std::string& readme) {
  const std::string start = "printf '%s\\n' ";
  std::size_t from = readme.find(start);
  EXPECT_NE(from, std::string::npos);
  from += start.size();
  std::size_t to = readme.find(" > new.csv", from);
  std::string lines;
  std::string word;
  bool quoted = false;
  bool any = false;
  for (std::size_t i = from; i < to; ++i) {
    char c = readme[i];
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && c == '\\' && readme[i + 1] == '\n') {
      ++i;
    } else if (!quoted && (c == ' ' || c == '\n')) {
      if (any) lines += word + "\n";
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) lines += word + "\n";
  return lines;
}

std::string without_cr(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

TEST(Readme, SpreadsheetExampleIsWhatTheCompanionsPrint) {
  std::string readme = file_read(BOOKCAT_SOURCE_DIR "/README.md");
  std::string folder = session_folder_make();
  file_write(folder + "/text.txt", file_read(BOOKCAT_SOURCE_DIR "/examples/text.txt"));
  CompanionResult exported = companion_run(BOOKCAT_EXPORT_BINARY, {}, folder);
  EXPECT_EQ(without_cr(exported.output), block_after(readme, "writes this CSV"));

  session_set_password(folder, "secret");
  file_write(folder + "/new.csv", printed_lines(readme));
  CompanionResult refused = companion_run(BOOKCAT_IMPORT_BINARY, {"new.csv"}, folder, "secret\n");
  EXPECT_EQ(refused.errors, block_after(readme, "the errors are listed by line and column"));
  EXPECT_EQ(refused.status, 1);
  session_folder_remove(folder);
}
