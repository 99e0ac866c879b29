// Crash safety of the real program: a catalogue of 100,000 books, one book
// added, and the program killed with SIGKILL at random moments of the run,
// many of them while it saves. After every kill text.txt must be exactly the
// old catalogue or the old one with the new book, and the temporary files a
// killed save leaves behind must be gone after the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "session.h"

namespace {

constexpr int kBooks = 100000;
constexpr int kKills = 40;
constexpr int kNewRegNo = 100001;  // goes between 100000 and 100002

// The catalogue: numbers 2, 4, ..., 200000, each with its own title.
std::string big_catalogue() {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(kBooks) * 108);
  for (int i = 1; i <= kBooks; ++i) bytes += big_book_image(2 * i, "Book " + std::to_string(i));
  return bytes;
}

// The temporary files of interrupted saves in the folder; fails the test on
// any name the program has no business leaving there.
std::vector<std::string> leftovers_in(const std::string& folder) {
  std::vector<std::string> leftovers;
  for (const std::string& name : folder_names(folder)) {
    if (session_leftover_name(name))
      leftovers.push_back(name);
    else
      EXPECT_TRUE(name == "text.txt" || name == "bookcat.conf") << "unexpected file " << name;
  }
  return leftovers;
}

using CrashSafety = TestFolder;

TEST_F(CrashSafety, KilledAnywhereTheCatalogueIsOldOrNewAndLeftoversGoAtTheNextStart) {
  session_set_password(folder, "abc");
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
  const std::string price_prompt = session_console_lines(gbk("请您输入价格:\n"));
  const std::string added = session_console_lines(gbk("新增成功!\n"));
  const std::string farewell = session_console_lines(gbk(kFarewell));

  // One whole run measures how long a run and a save take on this machine.
  file_write(data, old_file);
  double start = clock_now_seconds();
  SessionChild whole = session_start(folder);
  ASSERT_GE(whole.pid, 0);
  child_send(&whole, before_price);
  ASSERT_TRUE(child_pump_until(&whole, start + 60, price_prompt));
  double price_sent = clock_now_seconds();
  child_send(&whole, price_and_rest);
  ASSERT_TRUE(child_pump_until(&whole, start + 60, added));
  double save_seconds = clock_now_seconds() - price_sent;
  ASSERT_TRUE(child_finish(&whole));
  double run_seconds = clock_now_seconds() - start;
  ASSERT_EQ(whole.status, 0);
  ASSERT_NE(whole.output_seen.find(farewell), std::string::npos);
  ASSERT_EQ(file_read(data), new_file);
  ASSERT_TRUE(leftovers_in(folder).empty());

  // Even kills land anywhere in a run fed all at once; odd ones anywhere
  // from the price answer, which starts the save, to shortly after the save.
  file_write(data, old_file);
  int mid_save = 0;
  std::vector<std::string> leftovers_before;
  auto start_run = [&](bool anywhere) {
    leftovers_before = leftovers_in(folder);
    SessionChild run = session_start(folder);
    child_send(&run, anywhere ? before_price + price_and_rest : before_price);
    if (!anywhere && run.pid >= 0) {
      EXPECT_TRUE(child_pump_until(&run, clock_now_seconds() + 60, price_prompt));
      child_send(&run, price_and_rest);
    }
    return run;
  };
  auto check = [&] {
    std::string now = file_read(data);
    EXPECT_TRUE(now == old_file || now == new_file)
        << "text.txt holds " << now.size() << " bytes, neither the old catalogue nor the new";
    for (const std::string& name : leftovers_in(folder)) {
      if (std::find(leftovers_before.begin(), leftovers_before.end(), name) ==
          leftovers_before.end())
        ++mid_save;
    }
    if (now == old_file) return false;
    file_write(data, old_file);
    return true;
  };
  KillTally tally =
      kill_at_random_moments(kKills, 20240607, run_seconds, save_seconds, start_run, check);
  std::cout << "[ figures  ] " << kKills << " kills of a " << old_file.size() << "-byte catalogue ("
            << kBooks << " books): " << tally.kept_old << " left the old file, " << tally.got_new
            << " the new one, " << mid_save << " interrupted a save, " << tally.ended_itself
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
