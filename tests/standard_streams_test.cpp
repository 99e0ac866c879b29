// Programs started with standard input, output or error closed, read-only
// or failing: no file they open takes the place of one, the console starts
// only where it can be seen, and a write that fails later ends it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "companion_run.h"
#include "session.h"

// What standard_streams_open does in a program started with the
// descriptors in `closed_mask` (bit fd) closed and the others on pipes,
// checked by the program itself (standard_streams_child.cpp): its status 0
// when all is as it should be, else a code saying what is wrong.
TEST(StandardStreams, EachClosedOneIsTakenByDevNullTheOtherWayRound) {
  for (int closed_mask = 0; closed_mask < 8; ++closed_mask) {
    SCOPED_TRACE(closed_mask);
    ChildOptions options;
    options.program = BOOKCAT_STREAMS_CHILD;
    options.arguments = {std::to_string(closed_mask)};
    for (int fd = 0; fd < 3; ++fd)
      options.slots[fd] = closed_mask & 1 << fd ? ChildSlot::closed : ChildSlot::pipe;
    options.report = session_report_failure;
    ChildProcess child;
    ASSERT_TRUE(child_start(options, &child));
    ASSERT_TRUE(child_finish(&child));
    EXPECT_EQ(child.status, 0);
  }
}

#ifdef _WIN32
// The stack protector's guard of the Windows programs is set at their start
// from the system's random bytes (platform/stack_guard_windows.cpp), not by
// libssp: never left zero, and another at each start.
TEST(StandardStreams, TheStackGuardIsSetAnewAtEachStart) {
  std::set<std::string> guards;
  for (int start = 0; start < 3; ++start) {
    ChildOptions options;
    options.program = BOOKCAT_STREAMS_CHILD;
    options.arguments = {"guard"};
    options.slots[1] = ChildSlot::pipe;
    options.report = session_report_failure;
    ChildProcess child;
    ASSERT_TRUE(child_start(options, &child));
    ASSERT_TRUE(child_finish(&child));
    ASSERT_EQ(child.status, 0);
    EXPECT_NE(child.output_seen, "0\n");
    EXPECT_GE(child.output_seen.size(), 9u) << child.output_seen;  // more than 32 bits of it
    guards.insert(child.output_seen);
  }
  EXPECT_EQ(guards.size(), 3u);
}
#endif

namespace {

constexpr ChildSlot kPipe = ChildSlot::pipe;
constexpr ChildSlot kClosed = ChildSlot::closed;
constexpr ChildSlot kReadOnly = ChildSlot::read_only;
constexpr ChildSlot kFull = ChildSlot::full;

CompanionOptions with_slots(ChildSlot input, ChildSlot output, ChildSlot errors,
                            const std::string& locale = "C.UTF-8") {
  CompanionOptions options;
  options.locale = locale;
  options.slots[0] = input;
  options.slots[1] = output;
  options.slots[2] = errors;
  return options;
}

using ClosedStreams = TestFolder;

}  // namespace

// With standard output and error closed, text.txt and the temporary file
// would become descriptors 1 and 2, and the export's own warnings would be
// written into the CSV ahead of its header.
TEST_F(ClosedStreams, ExportWritesNothingButTheCsvIntoItsFile) {
  // A record with bytes that do not decode and a trailing fragment: both
  // are reported on standard error.
  std::string bad = record_image(2, "", "", 1, "", "", "");
  bad.replace(4, 2, "a\xFF");
  const std::string catalogue = record_image(1, "书", "作者", 7, "", "", "") + bad + "junk";
  file_write(folder + "/text.txt", catalogue);
  CompanionResult reference = companion_run(BOOKCAT_EXPORT_BINARY, {"-o", "reference.csv"}, folder);
  ASSERT_EQ(reference.status, 0);
  ASSERT_NE(reference.errors, "") << "the catalogue should give warnings";
  const std::string csv = file_read(folder + "/reference.csv");
  ASSERT_EQ(csv.find("bookcat"), std::string::npos);

  struct Case {
    const char* what;
    ChildSlot input, output, errors;
  } cases[] = {
      {"output and error closed", kPipe, kClosed, kClosed},
      {"all three closed", kClosed, kClosed, kClosed},
      {"output closed", kPipe, kClosed, kPipe},
      {"error closed", kPipe, kPipe, kClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove(folder + "/out.csv", ignored);
    CompanionResult result = companion_run(BOOKCAT_EXPORT_BINARY, {"-o", "out.csv"}, folder, "",
                                           with_slots(c.input, c.output, c.errors));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(file_read(folder + "/out.csv"), csv);
    EXPECT_EQ(result.errors, c.errors == kPipe ? reference.errors : "");
    EXPECT_EQ(file_read(folder + "/text.txt"), catalogue);
    EXPECT_EQ(folder_names(folder),
              (std::vector<std::string>{"out.csv", "reference.csv", "text.txt"}));
  }

  // The CSV meant for a closed standard output is lost, and said so.
  CompanionResult lost =
      companion_run(BOOKCAT_EXPORT_BINARY, {}, folder, "", with_slots(kPipe, kClosed, kPipe));
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.errors.find(std::strerror(EBADF)), std::string::npos) << lost.errors;
  EXPECT_EQ(file_read(folder + "/text.txt"), catalogue);
}

// With standard input closed, "-" would read whatever the import opened
// first (its folder, or text.txt) as the CSV.
TEST_F(ClosedStreams, ImportFromAClosedStandardInputReadsNoFileOfItsOwn) {
  session_set_password(folder, "abc");
  const std::string catalogue = record_image(1, "书", "", 7, "", "", "");
  file_write(folder + "/text.txt", catalogue);
  CompanionResult result =
      companion_run(BOOKCAT_IMPORT_BINARY, {"-"}, folder, "", with_slots(kClosed, kPipe, kPipe));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find(std::strerror(EBADF)), std::string::npos) << result.errors;
  EXPECT_EQ(file_read(folder + "/text.txt"), catalogue);
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"bookcat.conf", "text.txt"}));
}

namespace {

const std::string kCannotShow = "bookcat: 错误！标准输出已关闭或不能写入，程序没有启动。\n";

std::string write_failure(int error) {
  return std::string("bookcat: 错误！无法写入标准输出（") + std::strerror(error) +
         "），程序已结束。图书记录是最后一次保存时的内容。\n";
}

}  // namespace

// A first start that nobody can see would set a password and make
// text.txt; the console says why it does not start and touches nothing.
TEST_F(ClosedStreams, ConsoleWithoutAWritableOutputStartsNothing) {
  struct Case {
    const char* what;
    ChildSlot output, errors;
  } cases[] = {
      {"output closed", kClosed, kPipe},
      {"output read-only", kReadOnly, kPipe},
      {"output and error closed", kClosed, kClosed},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + ", " + c.what);
      CompanionResult result = companion_run(BOOKCAT_BINARY, {}, folder,
                                             "secret\nsecret\nsecret\n1\n1 a b 1 c d e\n0\n0\n",
                                             with_slots(kPipe, c.output, c.errors, locale));
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.output, "");
      std::string message = std::string(locale) == "C" ? gbk(kCannotShow) : kCannotShow;
      EXPECT_EQ(result.errors, c.errors == kPipe ? message : "");
      EXPECT_EQ(folder_names(folder), std::vector<std::string>{}) << "the folder was touched";
    }
  }
}

// /dev/full fails every write: the session ends at the first thing it would
// show, before the password is even read, and nothing typed is acted on.
TEST_F(ClosedStreams, ConsoleWhoseOutputFailsEndsThereWithStatusOne) {
  BUILD_NEEDS(full_device);
  session_set_password(folder, "abc");
  const std::string catalogue = images({Book{5}});
  file_write(folder + "/text.txt", catalogue);
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    CompanionResult result =
        companion_run(BOOKCAT_BINARY, {}, folder, "abc\n4\n5\n1\n1 a b 1 c d e\n0\n0\n",
                      with_slots(kPipe, kFull, kPipe, locale));
    EXPECT_EQ(result.status, 1);
    std::string message = write_failure(ENOSPC);
    EXPECT_EQ(result.errors, std::string(locale) == "C" ? gbk(message) : message);
    EXPECT_EQ(file_read(folder + "/text.txt"), catalogue);
  }
}

// The reader of the console's output goes away in the middle of a session
// (SIGPIPE ignored where there is one, so writes fail with EPIPE): the next
// thing it shows ends the session; the book entered before stays, and
// nothing asked after is acted on.
TEST_F(ClosedStreams, ConsoleWhoseReaderGoesAwayEndsAtTheNextWrite) {
  session_set_password(folder, "abc");
  CompanionOptions options = with_slots(kPipe, kPipe, kPipe, "C");
  options.broken_pipe_ignored = true;
  CompanionChild child = companion_start(BOOKCAT_BINARY, {}, folder, options);
  ASSERT_GE(child.pid, 0);
  const std::string typed = gbk("abc\n1\n1001 书 作者 7 出版社 2020 9.5\n0\n");
  child_send(&child, typed);
  // The listing that closes the entry, then the menu: the program waits for
  // a choice.
  ASSERT_NE(child_wait_for(&child, session_console_lines(gbk(listing({Book{1001}})))),
            std::string::npos)
      << "never shown; shown: " << child.output_seen;
  child_close_output(&child);
  // Delete 1001: the dialogue's question cannot be shown, so its answer is
  // never read.
  CompanionResult result = companion_finish(&child, "4\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, gbk(write_failure(EPIPE)));
  EXPECT_EQ(file_read(folder + "/text.txt"), images({Book{1001}}));
}

// What each program prints on standard output alone (the help, the
// version, the import's summary and the dry run's), written where every
// write fails: a closed standard output, or /dev/full. The program ends with
// status 1 and says why, as GNU programs do at exit; an import that was done
// says that it was.
TEST_F(ClosedStreams, AnOutputThatCannotBeWrittenEndsEachProgramWithStatusOne) {
  session_set_password(folder, "abc");
  const std::string catalogue = images({Book{5}});
  file_write(folder + "/books.csv", kCsvHeader + "7,书,,1,,,\n");
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    std::string says;     // after "PROGRAM: ", before the reason
    std::string outcome;  // after the reason
    bool imports;
  } cases[] = {
      {BOOKCAT_BINARY, {"--help"}, "错误！无法写入标准输出（", "）。", false},
      {BOOKCAT_BINARY, {"--version"}, "错误！无法写入标准输出（", "）。", false},
      {BOOKCAT_EXPORT_BINARY, {"--help"}, "cannot write to standard output: ", "", false},
      {BOOKCAT_EXPORT_BINARY, {"--version"}, "cannot write to standard output: ", "", false},
      {BOOKCAT_IMPORT_BINARY, {"--help"}, "cannot write to standard output: ", "", false},
      {BOOKCAT_IMPORT_BINARY, {"--version"}, "cannot write to standard output: ", "", false},
      {BOOKCAT_IMPORT_BINARY,
       {"--dry-run", "books.csv"},
       "cannot write to standard output: ",
       "",
       false},
      {BOOKCAT_IMPORT_BINARY,
       {"books.csv"},
       "cannot write to standard output: ",
       "; the books are imported all the same",
       true},
      {BOOKCAT_IMPORT_BINARY,
       {"--replace", "books.csv"},
       "cannot write to standard output: ",
       "; the books are imported all the same",
       true},
  };
  struct Output {
    ChildSlot slot;
    int error;
  } outputs[] = {{kClosed, EBADF}, {kFull, ENOSPC}};
  for (const Output& output : outputs) {
    if (output.slot == kFull && build_lacks(BuildNeed::full_device)) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.program) + " " + c.arguments.back() + " " +
                   std::strerror(output.error));
      file_write(folder + "/text.txt", catalogue);
      CompanionResult result = companion_run(c.program, c.arguments, folder, "abc\n",
                                             with_slots(kPipe, output.slot, kPipe));
      const std::string name = std::filesystem::path(c.program).stem().string();
      EXPECT_EQ(result.errors, std::string(c.imports ? "Password: " : "") + name + ": " + c.says +
                                   std::strerror(output.error) + c.outcome + "\n");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(file_read(folder + "/text.txt") != catalogue, c.imports);
    }
  }
  std::error_code ignored;
  for (const std::string& name : folder_names(folder))
    if (name.rfind("text.txt.", 0) == 0) std::filesystem::remove(folder + "/" + name, ignored);
}
