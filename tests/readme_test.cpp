// The README shows a session as a newcomer will see it; it must stay what the
// program really prints.
#include <gtest/gtest.h>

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
