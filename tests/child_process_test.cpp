// The child-process harness itself: what every test of the real programs
// rests on. Large inputs and outputs both ways without a deadlock, the
// descriptors each slot gives, and a child past its deadline killed and
// reported.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/harness/child_process.h"

namespace {

std::vector<std::string> reports;

void report_kept(const std::string& what) {
  reports.push_back(what);
}

ChildOptions shell(const std::string& script) {
  ChildOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  options.report = report_kept;
  return options;
}

struct Harness : ::testing::Test {
  void SetUp() override { reports.clear(); }
};

TEST_F(Harness, LargeInputAndOutputFlowTogether) {
  // 16 MiB through cat, far more than a pipe holds either way: the input is
  // written while the output is read.
  ChildOptions options;
  options.program = "/bin/cat";
  options.report = report_kept;
  ChildProcess child;
  ASSERT_TRUE(child_start(options, &child));
  const std::string piece = std::string(4095, 'x') + "\n";
  child_send(&child, piece, 4096);
  ASSERT_TRUE(child_finish(&child));
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.output_seen.size(), piece.size() * 4096);
  EXPECT_EQ(child.output_seen.find_first_not_of(piece), std::string::npos);
  EXPECT_EQ(reports, std::vector<std::string>{});
}

TEST_F(Harness, StandardErrorApartOrMergedAndTheExitStatus) {
  ChildProcess apart;
  ASSERT_TRUE(child_start(shell("echo out; echo err >&2; exit 3"), &apart));
  ASSERT_TRUE(child_finish(&apart));
  EXPECT_EQ(apart.output_seen, "out\n");
  EXPECT_EQ(apart.errors_seen, "err\n");
  EXPECT_EQ(apart.status, 3);

  ChildOptions options = shell("echo out; echo err >&2; kill -TERM $$");
  options.slots[2] = ChildSlot::merged;
  ChildProcess merged;
  ASSERT_TRUE(child_start(options, &merged));
  ASSERT_TRUE(child_finish(&merged));
  EXPECT_EQ(merged.output_seen, "out\nerr\n");
  EXPECT_EQ(merged.status, 128 + SIGTERM);
}

TEST_F(Harness, EnvironmentFolderLimitsAndTerminal) {
  setenv("BOOKCAT_HARNESS_KEPT", "kept", 1);
  setenv("BOOKCAT_HARNESS_GONE", "gone", 1);
  ChildOptions options = shell(
      "echo \"$BOOKCAT_HARNESS_KEPT,${BOOKCAT_HARNESS_GONE-unset},$BOOKCAT_HARNESS_SET\"; pwd; "
      "ulimit -f; [ -t 0 ] && [ -t 1 ] && echo terminal");
  options.environment = {"BOOKCAT_HARNESS_GONE", "BOOKCAT_HARNESS_SET=set"};
  options.folder = "/tmp";
  options.file_size_limit = 4096 * 512;  // ulimit -f counts blocks of 512 bytes
  options.terminal = ChildTerminal::plain;
  for (ChildSlot& slot : options.slots) slot = ChildSlot::terminal;
  ChildProcess child;
  ASSERT_TRUE(child_start(options, &child));
  ASSERT_TRUE(child_finish(&child));
  EXPECT_EQ(child.output_seen, "kept,unset,set\n/tmp\n4096\nterminal\n");
  EXPECT_EQ(child.status, 0);
  unsetenv("BOOKCAT_HARNESS_KEPT");
  unsetenv("BOOKCAT_HARNESS_GONE");
}

TEST_F(Harness, UnprivilegedChildRunsAsNobody) {
  ChildOptions options = shell("id -u");
  options.unprivileged = true;
  ChildProcess child;
  ASSERT_TRUE(child_start(options, &child));
  ASSERT_TRUE(child_finish(&child));
  EXPECT_EQ(child.output_seen, std::to_string(child_unprivileged_uid()) + "\n");
}

// Every wait has its deadline: past it the child is killed, and the report
// says what was awaited and what had been shown.
TEST_F(Harness, ChildPastTheDeadlineIsKilledAndReported) {
  ChildOptions options = shell("echo started; exec sleep 60");
  options.deadline_seconds = 0.5;
  ChildProcess waiting;
  ASSERT_TRUE(child_start(options, &waiting));
  EXPECT_EQ(child_wait_for(&waiting, "never"), std::string::npos);
  EXPECT_TRUE(waiting.gave_up);
  EXPECT_EQ(waiting.status, 128 + SIGKILL);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("never shown: \"never\""), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("started"), std::string::npos) << reports[0];
  child_end(&waiting);

  ChildProcess finishing;
  ASSERT_TRUE(child_start(options, &finishing));
  double start = clock_now_seconds();
  EXPECT_FALSE(child_finish(&finishing));
  EXPECT_LT(clock_now_seconds() - start, 30);
  EXPECT_EQ(finishing.status, 128 + SIGKILL);
  EXPECT_EQ(reports.size(), 2u);
  child_end(&finishing);
}

}  // namespace
