// Crash safety of the real program: a catalogue of 100,000 books, one book
// added, and the program killed with SIGKILL at random moments of the run,
// many of them while it saves. After every kill text.txt must be exactly the
// old catalogue or the old one with the new book, and the temporary files a
// killed save leaves behind must be gone after the next start.
#include <gtest/gtest.h>

#include <poll.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBooks = 100000;
constexpr int kKills = 40;
constexpr int kNewRegNo = 100001;  // goes between 100000 and 100002

// A program under test: its pipes, what it printed so far and the input not
// yet written.
struct Driven {
  SessionChild child;
  std::string output;
  std::string input;
  bool closed = false;  // its standard output reached the end
};

// Feeds the input and collects the output until `until` has been printed
// (when not empty), the deadline passes or the output ends. 1 when `until`
// was seen.
int driven_pump(Driven* run, Clock::time_point deadline, const std::string& until) {
  for (;;) {
    if (!until.empty() && run->output.find(until) != std::string::npos) return 1;
    if (run->closed) return 0;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return 0;
    int wait_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
    pollfd fds[2] = {{run->child.output, POLLIN, 0},
                     {run->input.empty() ? -1 : run->child.input, POLLOUT, 0}};
    if (poll(fds, 2, wait_ms) < 0) continue;
    if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
      ssize_t n = write(run->child.input, run->input.data(), run->input.size());
      if (n > 0) run->input.erase(0, static_cast<std::size_t>(n));
      if (n < 0) run->input.clear();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char chunk[65536];
      ssize_t n = read(run->child.output, chunk, sizeof chunk);
      if (n <= 0)
        run->closed = true;
      else
        run->output.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

// Kills the program (unless it has ended) and reaps it; returns its status as
// session_run reports it.
int driven_end(Driven* run, bool kill_it) {
  if (kill_it) kill(run->child.pid, SIGKILL);
  close(run->child.input);
  close(run->child.output);
  int status = 0;
  waitpid(run->child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Clock::time_point after(Clock::time_point start, double seconds) {
  return start +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The catalogue: numbers 2, 4, ..., 200000, each with its own title.
std::string big_catalogue() {
  std::string image = record_image(0, "", "作者", 1, "出版社", "2020", "10.00");
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(kBooks) * image.size());
  for (int i = 1; i <= kBooks; ++i) {
    int reg_no = 2 * i;
    for (int b = 0; b < 4; ++b)
      image[b] = static_cast<char>(static_cast<unsigned>(reg_no) >> (8 * b));
    std::string title = "Book " + std::to_string(i);
    image.replace(4, title.size(), title);
    bytes += image;
  }
  return bytes;
}

bool is_leftover(const std::string& name) {
  return name.size() == std::strlen(".text.txt.tmp-") + 6 && name.rfind(".text.txt.tmp-", 0) == 0;
}

// The temporary files of interrupted saves in the folder; fails the test on
// any name the program has no business leaving there.
std::vector<std::string> leftovers_in(const std::string& folder) {
  std::vector<std::string> leftovers;
  for (const std::string& name : folder_names(folder)) {
    if (is_leftover(name))
      leftovers.push_back(name);
    else
      EXPECT_TRUE(name == "text.txt" || name == "bookcat.conf") << "unexpected file " << name;
  }
  return leftovers;
}

struct CrashSafety : ::testing::Test {
  std::string folder = session_folder_make();
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { session_folder_remove(folder); }
};

TEST_F(CrashSafety, KilledAnywhereTheCatalogueIsOldOrNewAndLeftoversGoAtTheNextStart) {
  session_set_password(folder, "abc");
  const std::string data = folder + "/text.txt";
  const std::string old_file = big_catalogue();
  ASSERT_EQ(old_file.size(), 10800000u);
  const std::size_t at = static_cast<std::size_t>(kNewRegNo / 2) * 108;
  const std::string new_file =
      old_file.substr(0, at) +
      record_image(kNewRegNo, "新书", "王五", 7, "人民出版社", "2024", "9.9") + old_file.substr(at);

  // Everything up to the price, then the price, then the end of the entry
  // dialogue and the farewell.
  const std::string before_price = "abc\n1\n" + std::to_string(kNewRegNo) + "\n" + gbk("新书") +
                                   "\n" + gbk("王五") + "\n7\n" + gbk("人民出版社") + "\n2024\n";
  const std::string price_and_rest = "9.9\n0\n0\n";
  const std::string price_prompt = gbk("请您输入价格:\n");
  const std::string added = gbk("新增成功!\n");
  const std::string farewell = gbk(kFarewell);

  // One whole run measures how long a run and a save take on this machine.
  file_write(data, old_file);
  Clock::time_point start = Clock::now();
  Driven whole{session_start(folder), "", before_price};
  ASSERT_GE(whole.child.pid, 0);
  ASSERT_TRUE(driven_pump(&whole, after(start, 60), price_prompt));
  Clock::time_point price_sent = Clock::now();
  whole.input = price_and_rest;
  ASSERT_TRUE(driven_pump(&whole, after(start, 60), added));
  double save_seconds = seconds_since(price_sent);
  driven_pump(&whole, after(start, 60), "");
  double run_seconds = seconds_since(start);
  ASSERT_EQ(driven_end(&whole, false), 0);
  ASSERT_NE(whole.output.find(farewell), std::string::npos);
  ASSERT_EQ(file_read(data), new_file);
  ASSERT_TRUE(leftovers_in(folder).empty());

  // Even kills land anywhere in a run fed all at once; odd ones anywhere
  // from the price answer, which starts the save, to shortly after the save.
  std::mt19937 random(20240607);
  int kept_old = 0, got_new = 0, mid_save = 0, ended_itself = 0;
  for (int kill_number = 0; kill_number < kKills && !HasFailure(); ++kill_number) {
    if (file_read(data) != old_file) file_write(data, old_file);
    bool anywhere = kill_number % 2 == 0;
    double delay = std::uniform_real_distribution<double>(
        0, anywhere ? run_seconds * 1.1 : save_seconds * 1.3)(random);
    SCOPED_TRACE("kill " + std::to_string(kill_number) + " after " + std::to_string(delay) + " s" +
                 (anywhere ? " of the run" : " of the save"));

    std::vector<std::string> leftovers_before = leftovers_in(folder);
    Clock::time_point begun = Clock::now();
    Driven run{session_start(folder), "", anywhere ? before_price + price_and_rest : before_price};
    ASSERT_GE(run.child.pid, 0);
    if (!anywhere) {
      ASSERT_TRUE(driven_pump(&run, after(begun, 60), price_prompt));
      run.input = price_and_rest;
    }
    driven_pump(&run, after(Clock::now(), delay), "");
    int status = driven_end(&run, true);
    if (status == 0) ++ended_itself;

    std::string now = file_read(data);
    ASSERT_TRUE(now == old_file || now == new_file)
        << "text.txt holds " << now.size() << " bytes, neither the old catalogue nor the new";
    if (now == old_file)
      ++kept_old;
    else
      ++got_new;
    for (const std::string& name : leftovers_in(folder)) {
      if (std::find(leftovers_before.begin(), leftovers_before.end(), name) ==
          leftovers_before.end())
        ++mid_save;
    }
  }
  std::cout << "[ figures  ] " << kKills << " kills of a " << old_file.size() << "-byte catalogue ("
            << kBooks << " books): " << kept_old << " left the old file, " << got_new
            << " the new one, " << mid_save << " interrupted a save, " << ended_itself
            << " came after the end; whole run " << run_seconds << " s, save " << save_seconds
            << " s\n";

  // The next start removes every leftover, one planted by hand too, and keeps
  // the catalogue as it is.
  file_write(folder + "/.text.txt.tmp-Zz09Aa", "half a save");
  std::string before = file_read(data);
  SessionResult restart = session_run(folder, "abc\n0\n");
  EXPECT_EQ(restart.status, 0);
  EXPECT_EQ(leftovers_in(folder), std::vector<std::string>{});
  EXPECT_EQ(file_read(data), before);
}

}  // namespace

namespace {

// A save of the password setting goes through a temporary file too; one left
// by a killed first start is removed by the next start, like those of
// text.txt, while files merely named alike stay.
TEST_F(CrashSafety, LeftoversOfAPasswordSaveGoAtTheNextStart) {
  session_set_password(folder, "abc");
  file_write(folder + "/.bookcat.conf.tmp-q1W2e3", "login_password = half");
  file_write(folder + "/.bookcat.conf.q1W2e3", "kept");
  file_write(folder + "/.bookcat.conf.toolong", "kept");
  file_write(folder + "/bookcat.conf.q1W2e3", "kept");
  SessionResult run = session_run(folder, "abc\n0\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(folder_names(folder),
            (std::vector<std::string>{".bookcat.conf.q1W2e3", ".bookcat.conf.toolong",
                                      "bookcat.conf", "bookcat.conf.q1W2e3", "text.txt"}));
}

}  // namespace
