#include <gtest/gtest.h>

#include "session.h"

struct ConsoleSession : ::testing::Test {
  std::string folder = session_folder_make();
  void TearDown() override { session_folder_remove(folder); }
};

TEST_F(ConsoleSession, BrowseAndExitOnAnEmptyCatalogue) {
  session_set_password(folder, "abc");
  SessionResult run = session_run(folder, "abc\n2\n0\n");
  std::string expected = login_text() + menu_text() + "你选择了信息浏览\n" + listing_text({}) +
                         "程序结束，按任意键退出!\n";
  EXPECT_EQ(run.output, gbk(expected));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), "");
}
