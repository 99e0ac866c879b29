// The companions' progress on the real bookcat-export: a line on standard
// error while a long export goes on, when standard error is a terminal,
// written over as it goes and erased at the end; and nothing when
// standard error is a pipe, or the export is short. The export is made
// long by its reader: its CSV goes into a FIFO that the test leaves full
// for a while before it reads it all, as a slow program at the other end
// of a pipe would.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "session.h"
#include "tests/harness/build_needs.h"
#include "tests/harness/child_process.h"
#if !defined(_WIN32)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int kBooks = 60000;

struct ExportProgress : TestFolder {
  void SetUp() override {
    std::string books;
    for (int i = 1; i <= kBooks; ++i)
      books += record_image(i, "数据结构" + std::to_string(i % 1000), "严蔚敏", i % 100,
                            "清华大学出版社", "2001.05", "45.00");
    file_write(folder + "/text.txt", books);
  }

  // Runs the export of the catalogue into a FIFO, with standard error a
  // terminal or a pipe, its reader holding back for `stall` seconds;
  // returns what standard error got (on the terminal, or in its pipe) and
  // the CSV's size.
  std::string export_stalled(bool on_terminal, double stall, std::size_t* csv_size,
                             const std::vector<std::string>& environment = {"LC_ALL=C.UTF-8"}) {
    std::string shown;
#if !defined(_WIN32)
    const std::string fifo = folder + "/out.fifo";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader, 0);
    RunOptions run;
    run.environment = environment;
    run.deadline_seconds = 30;
    ChildOptions options = run_child_options(BOOKCAT_EXPORT_BINARY, folder, run);
    options.name = "bookcat-export";
    options.slots[0] = ChildSlot::null;
    options.slots[1] = ChildSlot::file;
    options.files[1] = fifo;
    options.slots[2] = on_terminal ? ChildSlot::terminal : ChildSlot::pipe;
    if (on_terminal) options.terminal = ChildTerminal::plain;
    options.new_session = !on_terminal;
    ChildProcess child;
    EXPECT_TRUE(child_start(options, &child));
    // The FIFO fills and the export waits on it, its work not done.
    double until = clock_now_seconds() + stall;
    while (clock_now_seconds() < until) child_pump(&child, 50);
    std::size_t size = 0;
    char buffer[1 << 16];
    for (;;) {
      long n = read(reader, buffer, sizeof buffer);
      if (n > 0) {
        size += static_cast<std::size_t>(n);
        continue;
      }
      // Nothing now: none written yet, or no writer, which is the end
      // only once the export has ended (before it opens the FIFO there is
      // none either).
      if (n < 0 && errno != EAGAIN) {
        ADD_FAILURE() << "cannot read the FIFO: " << std::strerror(errno);
        break;
      }
      pollfd ended{child.ended, POLLIN, 0};
      if (n == 0 && poll(&ended, 1, 0) > 0) break;
      if (n == 0) {
        child_pump(&child, 5);  // no writer yet: a FIFO without one polls as hung up
      } else {
        pollfd wait{reader, POLLIN, 0};
        poll(&wait, 1, 20);
        child_pump(&child, 0);
      }
    }
    close(reader);
    unlink(fifo.c_str());
    EXPECT_TRUE(child_wait_exit(&child));
    EXPECT_EQ(child.status, 0);
    *csv_size = size;
    shown = on_terminal ? child.output_seen : child.errors_seen;
#else
    (void)on_terminal;
    (void)stall;
    (void)csv_size;
    (void)environment;
#endif
    return shown;
  }
};

// Lines of progress, each after a carriage return and padded with spaces
// over a longer one before, then the last erased: `line` is the pattern of
// one line's text.
void expect_progress_erased(const std::string& shown, const std::string& line) {
  SCOPED_TRACE(shown);
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::regex_match(shown, std::regex("(\r" + line + " *)+\r +\r")));
  // Erased with as many spaces as the longest line took.
  std::size_t last = shown.rfind('\r', shown.size() - 2);
  EXPECT_EQ(shown.substr(last), "\r" + std::string(shown.size() - last - 2, ' ') + "\r");
}

}  // namespace

TEST_F(ExportProgress, ALongExportShowsItsProgressOnATerminalAndErasesIt) {
  BUILD_NEEDS(terminal);
  std::size_t size = 0;
  std::string shown = export_stalled(true, 1.5, &size);
  expect_progress_erased(shown, "[0-9]+ books \\([0-9]{1,2}%\\), [0-9]+ a second");
  // The CSV is whole: the header and a row per book.
  std::size_t quiet = 0;
  EXPECT_EQ(export_stalled(false, 0, &quiet), "");
  EXPECT_EQ(size, quiet);
  EXPECT_GT(size, static_cast<std::size_t>(kBooks) * 40);
}

TEST_F(ExportProgress, TheProgressIsInTheUsersLanguage) {
  BUILD_NEEDS(terminal);
  std::size_t size = 0;
  std::string shown = export_stalled(
      true, 1.5, &size, {"LC_ALL=zh_CN.UTF-8", std::string("LOCPATH=") + BOOKCAT_TEST_LOCALES});
  expect_progress_erased(shown, "[0-9]+ 本图书（[0-9]{1,2}%），每秒 [0-9]+ 本");
}

TEST_F(ExportProgress, NoneWhenStandardErrorIsAPipeOrTheExportShort) {
  BUILD_NEEDS(terminal);
  std::size_t size = 0;
  // Long, but standard error is a pipe: not a byte of progress in it.
  EXPECT_EQ(export_stalled(false, 1.5, &size), "");
  // On a terminal, but over in a moment (the FIFO read at once), even in a
  // build for the sanitizers.
  std::string books;
  for (int i = 1; i <= 2000; ++i) books += record_image(i, "书", "", 0, "", "", "");
  file_write(folder + "/text.txt", books);
  EXPECT_EQ(export_stalled(true, 0, &size), "");
}
