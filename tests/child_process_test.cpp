// The child-process harness itself: what every test of the real programs
// rests on. Large inputs and outputs both ways without a deadlock, the
// descriptors each slot gives, and a child past its deadline killed and
// reported. The same on both builds through harness_child; what only a
// POSIX system gives (a shell, a terminal, limits, users, signals) skips
// elsewhere.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "tests/harness/build_needs.h"
#include "tests/harness/child_process.h"

namespace {

std::vector<std::string> reports;

void report_kept(const std::string& what) {
  reports.push_back(what);
}

ChildOptions helper(const std::vector<std::string>& arguments) {
  ChildOptions options;
  options.program = BOOKCAT_HARNESS_CHILD;
  options.arguments = arguments;
  options.report = report_kept;
  return options;
}

ChildOptions shell(const std::string& script) {
  ChildOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  options.report = report_kept;
  return options;
}

// The test's own environment, which the child starts from.
void environment_set(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

void environment_unset(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

struct Harness : ::testing::Test {
  void SetUp() override { reports.clear(); }
};

TEST_F(Harness, LargeInputAndOutputFlowTogether) {
  // 16 MiB through cat, far more than a pipe holds either way: the input is
  // written while the output is read.
  ChildOptions options = helper({"cat"});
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
  ASSERT_TRUE(child_start(helper({"say", "out\n", "err\n", "3"}), &apart));
  ASSERT_TRUE(child_finish(&apart));
  EXPECT_EQ(apart.output_seen, "out\n");
  EXPECT_EQ(apart.errors_seen, "err\n");
  EXPECT_EQ(apart.status, 3);

  ChildOptions options = helper({"say", "out \"quoted\\\" \\\n", "err\n", "0"});
  options.slots[2] = ChildSlot::merged;
  ChildProcess merged;
  ASSERT_TRUE(child_start(options, &merged));
  ASSERT_TRUE(child_finish(&merged));
  EXPECT_EQ(merged.output_seen, "out \"quoted\\\" \\\nerr\n");
  EXPECT_EQ(merged.status, 0);
  EXPECT_EQ(reports, std::vector<std::string>{});
}

TEST_F(Harness, EnvironmentAndFolder) {
  environment_set("BOOKCAT_HARNESS_KEPT", "kept");
  environment_set("BOOKCAT_HARNESS_GONE", "gone");
  ChildOptions options = helper(
      {"environment", "BOOKCAT_HARNESS_KEPT", "BOOKCAT_HARNESS_GONE", "BOOKCAT_HARNESS_SET"});
  options.environment = {"BOOKCAT_HARNESS_GONE", "BOOKCAT_HARNESS_SET=set"};
  std::filesystem::path folder = std::filesystem::temp_directory_path();
  if (!folder.has_filename()) folder = folder.parent_path();  // no trailing separator
  options.folder = folder.string();
  ChildProcess child;
  ASSERT_TRUE(child_start(options, &child));
  ASSERT_TRUE(child_finish(&child));
  EXPECT_EQ(child.status, 0);
  std::string shown = child.output_seen;
  ASSERT_EQ(shown.rfind("kept,unset,set\n", 0), 0u) << shown;
  std::string in = shown.substr(shown.find('\n') + 1);
  ASSERT_FALSE(in.empty());
  in.pop_back();
  EXPECT_TRUE(std::filesystem::equivalent(in, folder)) << in << " is not " << folder;
  environment_unset("BOOKCAT_HARNESS_KEPT");
  environment_unset("BOOKCAT_HARNESS_GONE");
}

// A child that reads none of its input ends all the same: what it did not
// read is dropped once its side is gone, and nothing waits for it.
TEST_F(Harness, InputThatTheChildNeverReadsIsDropped) {
  ChildProcess child;
  ASSERT_TRUE(child_start(helper({"say", "done\n", "", "0"}), &child));
  child_send(&child, std::string(65536, 'x'), 64);
  ASSERT_TRUE(child_finish(&child));
  EXPECT_EQ(child.output_seen, "done\n");
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(reports, std::vector<std::string>{});
}

// Files in place of the pipes, the null device, and no descriptor at all.
TEST_F(Harness, SlotsGiveFilesTheNullDeviceOrNothing) {
  std::filesystem::path folder = std::filesystem::temp_directory_path();
  std::string in = (folder / "bookcat-harness-in").string();
  std::string out = (folder / "bookcat-harness-out").string();
  {
    std::FILE* file = std::fopen(in.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("line one\r\nline two\n", file);
    std::fclose(file);
  }
  ChildOptions options = helper({"cat"});
  options.slots[0] = options.slots[1] = ChildSlot::file;
  options.files[0] = in;
  options.files[1] = out;
  ChildProcess child;
  ASSERT_TRUE(child_start(options, &child));
  ASSERT_TRUE(child_finish(&child));
  EXPECT_EQ(child.status, 0);
  std::string copied;
  if (std::FILE* file = std::fopen(out.c_str(), "rb")) {
    char chunk[256];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) copied.append(chunk, n);
    std::fclose(file);
  }
  EXPECT_EQ(copied, "line one\r\nline two\n");
  std::filesystem::remove(in);
  std::filesystem::remove(out);

  for (ChildSlot input : {ChildSlot::read_only, ChildSlot::null, ChildSlot::closed}) {
    SCOPED_TRACE(static_cast<int>(input));
    options = helper({"cat"});
    options.slots[0] = input;
    ChildProcess empty;
    ASSERT_TRUE(child_start(options, &empty));
    ASSERT_TRUE(child_finish(&empty));
    EXPECT_EQ(empty.output_seen, "");
  }
  EXPECT_EQ(reports, std::vector<std::string>{});
}

// The build gives its programs' paths as the build machine names them; the
// harness finds them under that name on either build (under wine, as the
// drive wine maps the machine's root to).
TEST_F(Harness, TheBuildsPathsNameItsFiles) {
  const std::string native = child_path_native(BOOKCAT_HARNESS_CHILD);
  EXPECT_TRUE(std::filesystem::is_regular_file(native)) << native;
  EXPECT_EQ(child_path_native("relative/name"), "relative/name");
#if defined(_WIN32)
  EXPECT_EQ(native.find('/'), std::string::npos) << native;
#else
  EXPECT_EQ(native, BOOKCAT_HARNESS_CHILD);
#endif
}

// What Windows cannot give is refused, said so, not run without it.
TEST_F(Harness, WhatTheBuildLacksIsRefusedWithTheReason) {
  if (!build_lacks(BuildNeed::limits)) GTEST_SKIP() << "this build gives every option";
  ChildOptions options = helper({"cat"});
  options.file_size_limit = 4096;
  ChildProcess child;
  EXPECT_FALSE(child_start(options, &child));
  EXPECT_EQ(child.pid, -1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(build_lacks(BuildNeed::limits)), std::string::npos) << reports[0];
  // A step of the test's own needs a fork.
  ChildOptions step;
  step.report = report_kept;
  step.body = [] { return 0; };
  EXPECT_FALSE(child_start(step, &child));
  EXPECT_EQ(child.pid, -1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find(build_lacks(BuildNeed::fork)), std::string::npos) << reports[1];
}

// A step of the test's own code, run in a forked child in place of a
// program: it has the test's memory, its output comes back on the pipes,
// what it returns is the status, and the options are set for it as for a
// program.
TEST_F(Harness, AStepOfTheTestsOwnRunsInAForkedChild) {
  BUILD_NEEDS(fork);
  BUILD_NEEDS(limits);
#if !defined(_WIN32)
  const std::string kept = "the test's memory";
  ChildOptions options;
  options.report = report_kept;
  options.folder = "/tmp";
  options.file_size_limit = 4096;
  options.environment = {"BOOKCAT_HARNESS_SET=set"};
  options.body = [&kept] {
    char folder[64] = "";
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const char* set = std::getenv("BOOKCAT_HARNESS_SET");
    std::printf("%s,%s,%ld,%s", kept.c_str(), getcwd(folder, sizeof folder) ? folder : "?",
                static_cast<long>(limit.rlim_cur), set ? set : "unset");
    std::fflush(stdout);
    std::fputs("on errors", stderr);
    return 3;
  };
  ChildProcess child;
  ASSERT_TRUE(child_start(options, &child));
  ASSERT_TRUE(child_finish(&child));
  EXPECT_EQ(child.output_seen, "the test's memory,/tmp,4096,set");
  EXPECT_EQ(child.errors_seen, "on errors");
  EXPECT_EQ(child.status, 3);
  EXPECT_TRUE(reports.empty());
#endif
}

TEST_F(Harness, EndedBySignal) {
  BUILD_NEEDS(posix_signals);
  ChildOptions options = shell("echo out; echo err >&2; kill -TERM $$");
  options.slots[2] = ChildSlot::merged;
  ChildProcess merged;
  ASSERT_TRUE(child_start(options, &merged));
  ASSERT_TRUE(child_finish(&merged));
  EXPECT_EQ(merged.output_seen, "out\nerr\n");
  EXPECT_EQ(merged.status, 128 + SIGTERM);
}

TEST_F(Harness, EnvironmentFolderLimitsAndTerminal) {
  BUILD_NEEDS(terminal);
  BUILD_NEEDS(limits);
  environment_set("BOOKCAT_HARNESS_KEPT", "kept");
  environment_set("BOOKCAT_HARNESS_GONE", "gone");
  ChildOptions options = shell(
      "echo \"$BOOKCAT_HARNESS_KEPT,${BOOKCAT_HARNESS_GONE-unset},$BOOKCAT_HARNESS_SET\"; pwd; "
      "ulimit -f; [ -t 0 ] && [ -t 1 ] && echo terminal");
  options.environment = {"BOOKCAT_HARNESS_GONE", "BOOKCAT_HARNESS_SET=set"};
  options.folder = "/tmp";
  options.file_size_limit = 4096L * 512;  // ulimit -f counts blocks of 512 bytes
  options.terminal = ChildTerminal::plain;
  for (ChildSlot& slot : options.slots) slot = ChildSlot::terminal;
  ChildProcess child;
  ASSERT_TRUE(child_start(options, &child));
  ASSERT_TRUE(child_finish(&child));
  EXPECT_EQ(child.output_seen, "kept,unset,set\n/tmp\n4096\nterminal\n");
  EXPECT_EQ(child.status, 0);
  environment_unset("BOOKCAT_HARNESS_KEPT");
  environment_unset("BOOKCAT_HARNESS_GONE");
}

TEST_F(Harness, UnprivilegedChildRunsAsNobody) {
  BUILD_NEEDS(other_users);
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
  ChildOptions options = helper({"sleep", "60"});
  options.deadline_seconds = 0.5;
  ChildProcess waiting;
  ASSERT_TRUE(child_start(options, &waiting));
  EXPECT_EQ(child_wait_for(&waiting, "never"), std::string::npos);
  EXPECT_TRUE(waiting.gave_up);
  EXPECT_EQ(waiting.status, kChildKilledStatus);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("never shown: \"never\""), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("started"), std::string::npos) << reports[0];
  child_end(&waiting);

  ChildProcess finishing;
  ASSERT_TRUE(child_start(options, &finishing));
  double start = clock_now_seconds();
  EXPECT_FALSE(child_finish(&finishing));
  EXPECT_LT(clock_now_seconds() - start, 30);
  EXPECT_EQ(finishing.status, kChildKilledStatus);
  EXPECT_EQ(reports.size(), 2u);
  child_end(&finishing);
}

}  // namespace
