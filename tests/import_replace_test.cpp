// bookcat-import --replace and --dry-run on the real binary: the summary's
// counts and text.txt against a model on seeded random catalogues, the
// backup byte for byte, backup names that are never taken twice, a dry run
// that leaves the folder exactly as it was, the backup beside a file that a
// link leads to, a failed save that leaves no backup, a backup copied where
// the file cannot be linked, the README's round trip, and the program
// killed at random moments of a replace of a large catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "companion_run.h"
#include "import_folder.h"
#include "platform/files.h"
#include "session.h"

namespace {

// The part of a backup's name after "NAME.", for a moment in local time.
std::string stamp_at(time_t when) {
  struct tm local {};
#if defined(_WIN32)
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char text[64];
  std::size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
  return std::string(text, length);
}

bool is_backup_name(const std::string& name, const std::string& of = "text.txt") {
  static const std::regex form(R"(\.\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d(-[1-9][0-9]*)?)");
  return name.rfind(of, 0) == 0 && std::regex_match(name.substr(of.size()), form);
}

// What a folder holds, as far as a run could change it: each name with its
// inode and its bytes (a link's target for a link).
struct Entry {
  std::string name;
  unsigned long inode;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> folder_snapshot(const std::string& folder) {
  std::vector<Entry> entries;
  for (const std::string& name : folder_names(folder)) {
    std::string path = folder + "/" + name;
    FileInfo info{};
    if (!file_info_of_link(path.c_str(), &info)) continue;
    std::string bytes;
    if (info.kind == FileKind::link) {
      if (!file_read_link(path.c_str(), &bytes)) bytes.clear();
    } else if (info.kind == FileKind::regular) {
      bytes = file_read(path);
    }
    entries.push_back(Entry{name, static_cast<unsigned long>(info.stamp.inode), bytes});
  }
  return entries;
}

// The summary of a replace, or of a dry run of one.
std::string replace_summary(std::size_t added, std::size_t changed, std::size_t removed,
                            std::size_t total, const std::string& backup, bool dry_run) {
  std::string books = std::to_string(added) + (added == 1 ? " book" : " books");
  std::string rest = ", " + std::to_string(changed) + " changed, " + std::to_string(removed) +
                     " removed; the catalogue ";
  if (dry_run)
    return books + " would be added" + rest + "would then hold " + std::to_string(total) +
           "; nothing changed (a dry run).\n";
  return books + " added" + rest + "now holds " + std::to_string(total) +
         (backup.empty() ? "" : "; the old one is kept as " + backup) + ".\n";
}

// The backup named by a summary that ends "; the old one is kept as NAME.".
std::string backup_named(const std::string& output) {
  const std::string marker = "; the old one is kept as ";
  std::size_t at = output.find(marker);
  if (at == std::string::npos || output.size() < 2) return "";
  at += marker.size();
  return output.substr(at, output.size() - 2 - at);
}

std::string quoted(const std::string& text) {
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

struct Book7 {
  int reg_no;
  std::string title;
  std::string author;
  int class_no;
  std::string publisher;
  std::string pub_date;
  std::string price;
};

std::string image_of(const Book7& b) {
  return record_image(b.reg_no, b.title, b.author, b.class_no, b.publisher, b.pub_date, b.price);
}

std::string row_of(const Book7& b) {
  return std::to_string(b.reg_no) + "," + quoted(b.title) + "," + quoted(b.author) + "," +
         std::to_string(b.class_no) + "," + quoted(b.publisher) + "," + quoted(b.pub_date) + "," +
         quoted(b.price) + "\r\n";
}

int32_t number_of(const std::string& image) {
  uint32_t bits = 0;
  for (int b = 3; b >= 0; --b) bits = bits << 8 | static_cast<unsigned char>(image[b]);
  return static_cast<int32_t>(bits);
}

// The catalogue is each test's own; the file to import is books.csv.
struct ReplaceProgram : PasswordFolder {
  CompanionResult import(const std::vector<std::string>& options, const std::string& csv,
                         const std::string& input = kPassword + "\n",
                         const CompanionOptions& run = {}) {
    file_write(folder + "/books.csv", csv);
    std::vector<std::string> arguments = options;
    arguments.push_back("books.csv");
    return import_with(arguments, input, run);
  }
};

// One seeded case: a catalogue, perhaps out of order and with a number
// twice, junk after a field's end or in the link word; the file keeps,
// edits and drops its books and adds new ones, in a shuffled order.
struct ModelCase {
  unsigned seed;
  int old_books;
  bool duplicates;
  bool in_order;
};

const ModelCase kModelCases[] = {
    {1, 0, false, true},  {2, 1, false, true},  {3, 12, false, true},  {4, 25, false, false},
    {5, 20, true, false}, {6, 25, true, true},  {7, 8, false, false},  {8, 25, false, true},
    {9, 16, true, false}, {10, 3, false, true}, {11, 25, true, false}, {12, 18, false, true},
};

const char* const kTitles[] = {"红楼梦", "三国演义",          "a,b", "say\"hi\"", "围城",
                               "x",      "一二三四五六七八九"};
const char* const kAuthors[] = {"曹雪芹", "鲁迅", "老舍", "abc"};
const char* const kPublishers[] = {"人民文学出版社", "中华书局", "p,q", "\"北岳\""};
const char* const kDates[] = {"1982.03", "1999.10", "2020"};
const char* const kPrices[] = {"59.70", "12.00", "1,000"};

template <typename T, std::size_t n>
const T& pick(const T (&pool)[n], std::mt19937* random) {
  return pool[std::uniform_int_distribution<std::size_t>(0, n - 1)(*random)];
}

Book7 random_book(int reg_no, std::mt19937* random) {
  return Book7{reg_no,
               pick(kTitles, random),
               pick(kAuthors, random),
               std::uniform_int_distribution<int>(-3, 300)(*random),
               pick(kPublishers, random),
               pick(kDates, random),
               pick(kPrices, random)};
}

// One field of the book set anew from its pool, which may give it its old value.
void edit_book(Book7* book, std::mt19937* random) {
  switch (std::uniform_int_distribution<int>(0, 5)(*random)) {
    case 0: book->title = pick(kTitles, random); break;
    case 1: book->author = pick(kAuthors, random); break;
    case 2: book->class_no = std::uniform_int_distribution<int>(-3, 300)(*random); break;
    case 3: book->publisher = pick(kPublishers, random); break;
    case 4: book->pub_date = pick(kDates, random); break;
    default: book->price = pick(kPrices, random); break;
  }
}

}  // namespace

TEST_F(ReplaceProgram, CountsAndTheNewCatalogueMatchAModel) {
  for (const ModelCase& c : kModelCases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::mt19937 random(c.seed);
    // The catalogue.
    std::vector<Book7> old_books;
    std::vector<int> pool;
    for (int n = 1; n <= 40; ++n) pool.push_back(n);
    std::shuffle(pool.begin(), pool.end(), random);
    for (int i = 0; i < c.old_books; ++i) {
      int reg_no = c.duplicates && i > 0 && random() % 4 == 0 ? old_books[random() % i].reg_no
                                                              : pool[static_cast<std::size_t>(i)];
      old_books.push_back(random_book(reg_no, &random));
    }
    if (c.in_order)
      std::stable_sort(old_books.begin(), old_books.end(),
                       [](const Book7& a, const Book7& b) { return a.reg_no < b.reg_no; });
    std::string old_file;
    for (const Book7& book : old_books) {
      std::string image = image_of(book);
      if (random() % 5 == 0) image[4 + 19] = 'J';  // after the title's end
      if (random() % 5 == 0) image.replace(104, 4, "LINK");
      old_file += image;
    }
    // The file: each number of the catalogue kept (as it was, or edited) or
    // dropped, and new numbers.
    std::vector<Book7> rows;
    std::set<int> seen;
    for (const Book7& book : old_books) {
      if (!seen.insert(book.reg_no).second || random() % 4 == 0) continue;
      Book7 row = book;
      if (random() % 5 < 2) edit_book(&row, &random);
      rows.push_back(row);
    }
    for (int n = 41; n <= 60; ++n)
      if (random() % 4 == 0) rows.push_back(random_book(n, &random));
    if (rows.empty()) rows.push_back(random_book(61, &random));
    std::shuffle(rows.begin(), rows.end(), random);

    // The model: an old number is its first record in the file; a book is
    // changed when any byte of its fields differs; the new catalogue is the
    // file's books in the order of their numbers.
    std::map<int, std::string> first_image;
    for (std::size_t at = 0; at < old_file.size(); at += 108)
      first_image.emplace(number_of(old_file.substr(at, 108)), old_file.substr(at, 108));
    std::size_t added = 0, changed = 0, matched = 0;
    for (const Book7& row : rows) {
      auto old = first_image.find(row.reg_no);
      if (old == first_image.end()) {
        ++added;
        continue;
      }
      ++matched;
      if (image_of(row).compare(0, 104, old->second, 0, 104) != 0) ++changed;
    }
    std::size_t removed = old_books.size() - matched;
    std::vector<Book7> sorted = rows;
    std::sort(sorted.begin(), sorted.end(),
              [](const Book7& a, const Book7& b) { return a.reg_no < b.reg_no; });
    std::string new_file;
    for (const Book7& book : sorted) new_file += image_of(book);
    // The dry run's listing, every line of it: by number, an old number's
    // other records removed after it, each change field by field.
    std::vector<std::size_t> old_order(old_books.size());
    for (std::size_t i = 0; i < old_order.size(); ++i) old_order[i] = i;
    std::stable_sort(old_order.begin(), old_order.end(), [&](std::size_t a, std::size_t b) {
      return old_books[a].reg_no < old_books[b].reg_no;
    });
    auto book_line = [](const char* verb, const Book7& book) {
      return std::string(verb) + " " + std::to_string(book.reg_no) + " \"" + book.title + "\"";
    };
    auto change_line = [&](const Book7& old, bool junk, const Book7& row) {
      std::string fields;
      auto field = [&](const char* name, const std::string& from, const std::string& to, bool text,
                       bool extra) {
        if (from == to && !extra) return;
        if (!fields.empty()) fields += "; ";
        const std::string q = text ? "\"" : "";
        fields += std::string(name) + " " + q + from + q;
        fields += from == to ? ", without the bytes after its end" : " → " + q + to + q;
      };
      field("书名", old.title, row.title, true, junk);
      field("作者名", old.author, row.author, true, false);
      field("分类号", std::to_string(old.class_no), std::to_string(row.class_no), false, false);
      field("出版单位", old.publisher, row.publisher, true, false);
      field("出版时间", old.pub_date, row.pub_date, true, false);
      field("价格", old.price, row.price, true, false);
      return fields.empty() ? "" : book_line("would change", row) + ": " + fields + "\n";
    };
    std::string listing;
    std::size_t i = 0, j = 0;
    while (i < old_order.size() || j < sorted.size()) {
      const Book7* old = i < old_order.size() ? &old_books[old_order[i]] : nullptr;
      if (j == sorted.size() || (old && old->reg_no < sorted[j].reg_no)) {
        listing += book_line("would remove", *old) + "\n";
        ++i;
      } else if (!old || old->reg_no > sorted[j].reg_no) {
        listing += book_line("would add", sorted[j++]) + "\n";
      } else {
        listing += change_line(*old, old_file[old_order[i] * 108 + 4 + 19] == 'J', sorted[j]);
        for (++i; i < old_order.size() && old_books[old_order[i]].reg_no == sorted[j].reg_no; ++i)
          listing += book_line("would remove", old_books[old_order[i]]) + "\n";
        ++j;
      }
    }

    // The rows shuffled, as kept in memory and linked; and in the order of
    // their numbers, as an export writes them, which are written to the new
    // text.txt as they are read: both end alike.
    for (bool ascending : {false, true}) {
      SCOPED_TRACE(ascending ? "rows in order" : "rows shuffled");
      std::error_code ignored;
      std::vector<Book7> in_file = rows;
      if (ascending) in_file = sorted;
      std::string csv = kCsvHeader;
      for (const Book7& row : in_file) csv += row_of(row);
      file_write(folder + "/text.txt", old_file);
      file_write(folder + "/books.csv", csv);
      std::vector<Entry> before = folder_snapshot(folder);
      CompanionResult dry = import({"--replace", "--dry-run", "--all"}, csv, "");
      EXPECT_EQ(dry.output,
                listing + replace_summary(added, changed, removed, rows.size(), "", true));
      EXPECT_EQ(dry.errors, "");
      EXPECT_EQ(dry.status, 0);
      EXPECT_EQ(folder_snapshot(folder), before) << "the dry run changed the folder";

      time_t started = time(nullptr);
      CompanionResult result = import({"--replace"}, csv);
      time_t ended = time(nullptr);
      std::string backup = old_file.empty() ? "" : backup_named(result.output);
      EXPECT_EQ(result.output,
                replace_summary(added, changed, removed, rows.size(), backup, false));
      EXPECT_EQ(result.errors, "Password: ");
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(catalogue(), new_file);
      std::vector<std::string> names{"bookcat.conf", "books.csv", "text.txt"};
      if (!old_file.empty()) {
        EXPECT_TRUE(backup == "text.txt." + stamp_at(started) ||
                    backup == "text.txt." + stamp_at(ended))
            << backup;
        EXPECT_EQ(file_read(folder + "/" + backup), old_file);
        names.push_back(backup);
        std::sort(names.begin(), names.end());
      }
      EXPECT_EQ(folder_names(folder), names);
      if (!backup.empty()) std::filesystem::remove(folder + "/" + backup, ignored);

      // The same file imported into an empty catalogue.
      ASSERT_TRUE(std::filesystem::remove(folder + "/text.txt", ignored)) << ignored.message();
      CompanionResult added_all = import({}, csv);
      const std::string books = std::to_string(rows.size());
      EXPECT_EQ(added_all.output, books + (rows.size() == 1 ? " book" : " books") +
                                      " added; the catalogue now holds " + books + ".\n");
      EXPECT_EQ(catalogue(), new_file);
    }
  }
}

// The books of a file that come in the order of their numbers are written to
// the new text.txt as they are read; one out of that order, whether the
// writer's buffer of 1 MiB (9,709 books) has gone to the file before it or
// not, makes the import read back what it wrote and keep every book: the
// replace, its dry run and the import into an empty catalogue then say and
// save what they do for books in order.
TEST_F(ReplaceProgram, ABookOutOfOrderAfterManyWrittenEndsAsBooksInOrder) {
  constexpr int kBooks = 25000;
  auto book = [](int reg_no, const std::string& title) {
    return Book7{reg_no, title, "作者", 1, "出版社", "2020.01", "10.00"};
  };
  auto title_of = [](int reg_no) { return "书" + std::to_string(reg_no); };
  // The catalogue: 5 as the file has it, 10000 and 20000 otherwise, and
  // 30001, which the file lacks.
  const std::string old_file = image_of(book(5, title_of(5))) + image_of(book(10000, "旧")) +
                               image_of(book(20000, "旧")) + image_of(book(30001, "旧"));
  std::vector<Book7> sorted;
  for (int n = 1; n <= kBooks; ++n) sorted.push_back(book(n, title_of(n)));
  std::string new_file;
  for (const Book7& b : sorted) new_file += image_of(b);
  const std::string books = std::to_string(kBooks);
  // Where two books trade places: none, the first two, past two buffers,
  // the last two.
  for (int swapped : {-1, 0, 2 * 9709 + 100, kBooks - 2}) {
    SCOPED_TRACE("swapped at " + std::to_string(swapped));
    std::vector<Book7> rows = sorted;
    if (swapped >= 0) std::swap(rows[swapped], rows[swapped + 1]);
    std::string csv = kCsvHeader;
    for (const Book7& row : rows) csv += row_of(row);
    file_write(folder + "/text.txt", old_file);
    CompanionResult dry = import({"--replace", "--dry-run"}, csv, "");
    EXPECT_EQ(dry.output.substr(dry.output.rfind('\n', dry.output.size() - 2) + 1),
              replace_summary(kBooks - 3, 2, 1, kBooks, "", true));
    EXPECT_EQ(dry.status, 0);
    CompanionResult replaced = import({"--replace"}, csv);
    const std::string backup = backup_named(replaced.output);
    EXPECT_EQ(replaced.output, replace_summary(kBooks - 3, 2, 1, kBooks, backup, false));
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(catalogue(), new_file);
    EXPECT_EQ(file_read(folder + "/" + backup), old_file);
    std::error_code ignored;
    std::filesystem::remove(folder + "/" + backup, ignored);
    ASSERT_TRUE(std::filesystem::remove(folder + "/text.txt", ignored)) << ignored.message();
    CompanionResult added = import({}, csv);
    EXPECT_EQ(added.output, books + " books added; the catalogue now holds " + books + ".\n");
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(catalogue(), new_file);
    EXPECT_EQ(folder_names(folder),
              (std::vector<std::string>{"bookcat.conf", "books.csv", "text.txt"}));
  }
}

// Earlier backups of the same seconds are passed over: each replace takes a
// name no one has, and writes none of the files already there. At each
// second's "-2" name `plant` puts another earlier backup, or a link to a
// file outside the folder.
void backups_pass_over_what_is_there(ReplaceProgram* test, bool plant_links) {
  const std::string& folder = test->folder;
  std::string outside = session_folder_make();
  file_write(outside + "/victim", "not to be written");
  time_t now = time(nullptr);
  for (time_t t = now - 1; t <= now + 20; ++t) {
    file_write(folder + "/text.txt." + stamp_at(t), "an earlier backup");
    std::string taken = folder + "/text.txt." + stamp_at(t) + "-2";
    if (plant_links) {
      std::error_code made;
      std::filesystem::create_symlink(outside + "/victim", taken, made);
      ASSERT_FALSE(made) << made.message();
    } else {
      file_write(taken, "an earlier backup");
    }
  }
  std::vector<Entry> planted = folder_snapshot(folder);
  const std::string first = record_image(1, "一", "", 1, "", "", "");
  const std::string second = record_image(2, "二", "", 2, "", "", "");
  file_write(folder + "/text.txt", first);

  std::vector<std::string> backups;
  std::vector<std::string> kept{first};
  for (const char* row : {"2,二,,2,,,\r\n", "3,三,,3,,,\r\n", "1,一,,1,,,\r\n"}) {
    CompanionResult result = test->import({"--replace"}, kCsvHeader + row);
    EXPECT_EQ(result.status, 0) << result.errors;
    std::string backup = backup_named(result.output);
    SCOPED_TRACE(backup);
    ASSERT_TRUE(is_backup_name(backup));
    EXPECT_GE(backup.size(), std::string("text.txt.2026-12-25T10-30-00-3").size());
    EXPECT_EQ(std::count(backups.begin(), backups.end(), backup), 0);
    backups.push_back(backup);
    kept.push_back(test->catalogue());
  }
  EXPECT_EQ(kept[1], second);
  for (std::size_t i = 0; i < backups.size(); ++i)
    EXPECT_EQ(file_read(folder + "/" + backups[i]), kept[i]) << backups[i];
  std::vector<Entry> after = folder_snapshot(folder);
  for (const Entry& entry : planted) {
    if (entry.name == "bookcat.conf") continue;
    auto now_there = std::find_if(after.begin(), after.end(),
                                  [&entry](const Entry& e) { return e.name == entry.name; });
    ASSERT_NE(now_there, after.end()) << entry.name;
    EXPECT_EQ(now_there->inode, entry.inode) << entry.name;
    EXPECT_EQ(now_there->bytes, entry.bytes) << entry.name;
  }
  EXPECT_EQ(file_read(outside + "/victim"), "not to be written");
  EXPECT_EQ(folder_names(folder).size(), planted.size() + 1 + backups.size() + 1);
  session_folder_remove(outside);
}

TEST_F(ReplaceProgram, EachBackupTakesANameNotTakenBefore) {
  backups_pass_over_what_is_there(this, false);
}

// A link planted at a free-looking name is passed over too, and what it
// leads to is never written.
TEST_F(ReplaceProgram, EachBackupTakesANameNotTakenBeforeAndNothingPlantedIsWritten) {
  BUILD_NEEDS(symlinks);
  backups_pass_over_what_is_there(this, true);
}

namespace {

struct DryRunCase {
  const char* name;
  std::vector<std::string> options;
  bool with_catalogue;  // text.txt holds books 500 and 501, else there is none
  std::string csv;
  std::string output;
  std::string errors;
  int status;
};

const std::string kTwoBooks = kCsvHeader + "7,书,,1,,,\r\n501,新书,,1,,,\r\n";
// What a dry run lists of kTwoBooks, put in the catalogue's place, or added
// where there is none.
const std::string kTwoBooksReplacing =
    "would add 7 \"书\"\nwould remove 500 \"旧书\"\nwould change 501 \"新书\": 书名 \"旧书\" → "
    "\"新书\"\n";
const std::string kTwoBooksAdded = "would add 7 \"书\"\nwould add 501 \"新书\"\n";

const DryRunCase kDryRuns[] = {
    {"adding, books to add",
     {"--dry-run"},
     true,
     kCsvHeader + "7,书,,1,,,\r\n8,书,,1,,,\r\n",
     "would add 7 \"书\"\nwould add 8 \"书\"\n2 books would be added; the catalogue would then "
     "hold 4; nothing changed (a dry run).\n",
     "",
     0},
    {"adding, a number already there",
     {"--dry-run"},
     true,
     kTwoBooks,
     "",
     "bookcat-import: books.csv: line 3, column 1 (登录号): 501 is already in the catalogue; give "
     "the book another number, or make the file the whole catalogue with "
     "--replace\nbookcat-import: books.csv: 1 error; nothing imported\n",
     1},
    {"replacing",
     {"--dry-run", "--replace"},
     true,
     kTwoBooks,
     kTwoBooksReplacing +
         "1 book would be added, 1 changed, 1 removed; the catalogue would then hold 2; nothing "
         "changed (a dry run).\n",
     "",
     0},
    {"replacing, the options the other way round",
     {"--replace", "--dry-run"},
     true,
     kTwoBooks,
     kTwoBooksReplacing +
         "1 book would be added, 1 changed, 1 removed; the catalogue would then hold 2; nothing "
         "changed (a dry run).\n",
     "",
     0},
    {"replacing, a number twice in the file",
     {"--dry-run", "--replace"},
     true,
     kTwoBooks + "7,书,,1,,,\r\n",
     "",
     "bookcat-import: books.csv: line 4, column 1 (登录号): 7 is also on line 2; give one of the "
     "two books another number\nbookcat-import: books.csv: 1 error; nothing imported\n",
     1},
    {"replacing by a file of no books",
     {"--dry-run", "--replace"},
     true,
     kCsvHeader + ",,,,,,\r\n",
     "",
     "bookcat-import: books.csv holds no books, and --replace never leaves the catalogue empty; "
     "nothing changed\n",
     1},
    {"adding, no text.txt",
     {"--dry-run"},
     false,
     kTwoBooks,
     kTwoBooksAdded +
         "2 books would be added; the catalogue would then hold 2; nothing changed (a dry run).\n",
     "",
     0},
    {"replacing, no text.txt",
     {"--dry-run", "--replace"},
     false,
     kTwoBooks,
     kTwoBooksAdded +
         "2 books would be added, 0 changed, 0 removed; the catalogue would then hold 2; nothing "
         "changed (a dry run).\n",
     "",
     0},
};

}  // namespace

// A dry run reads no password and changes nothing in the folder: no
// text.txt made, no leftover of a killed save removed, no file replaced.
TEST_F(ReplaceProgram, DryRunLeavesTheFolderExactlyAsItWas) {
  const std::string books =
      record_image(500, "旧书", "", 1, "", "", "") + record_image(501, "旧书", "", 1, "", "", "");
  for (const DryRunCase& c : kDryRuns) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove(folder + "/text.txt", ignored);
    if (c.with_catalogue) file_write(folder + "/text.txt", books);
    file_write(folder + "/.text.txt.tmp-AbC123", "half a save");
    file_write(folder + "/books.csv", c.csv);
    std::vector<Entry> before = folder_snapshot(folder);
    CompanionResult result = import(c.options, c.csv, "");
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(folder_snapshot(folder), before) << "the dry run changed the folder";
  }
  // From standard input, with no terminal to ask a password on: none is
  // needed.
  std::vector<Entry> before = folder_snapshot(folder);
  CompanionResult piped =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "--replace", "-"}, folder, kTwoBooks);
  EXPECT_EQ(piped.output,
            kTwoBooksAdded +
                "2 books would be added, 0 changed, 0 removed; the catalogue would then hold 2; "
                "nothing changed (a dry run).\n");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(folder_snapshot(folder), before);
}

TEST_F(ReplaceProgram, AFileOfNoBooksNeverEmptiesTheCatalogue) {
  file_write(folder + "/text.txt", record_image(500, "旧书", "", 1, "", "", ""));
  for (const std::string& csv : {kCsvHeader, kCsvHeader + ",,,,,,\r\n\r\n"}) {
    file_write(folder + "/books.csv", csv);
    std::vector<Entry> before = folder_snapshot(folder);
    CompanionResult result = import({"--replace"}, csv, kPassword + "\n");
    EXPECT_EQ(result.errors,
              "bookcat-import: books.csv holds no books, and --replace never leaves the catalogue "
              "empty; nothing changed\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(folder_snapshot(folder), before);
  }
}

// The old catalogue is kept in the folder of the file that text.txt leads
// to, under that file's name; the link stays as it was.
TEST_F(ReplaceProgram, BackupGoesBesideTheFileALinkLeadsTo) {
  BUILD_NEEDS(symlinks);
  std::string elsewhere = session_folder_make();
  const std::string old_file = record_image(500, "旧书", "", 1, "", "", "");
  file_write(elsewhere + "/books.bin", old_file);
  std::error_code made;
  std::filesystem::create_symlink(elsewhere + "/books.bin", folder + "/text.txt", made);
  ASSERT_FALSE(made) << made.message();
  CompanionResult result = import({"--replace"}, kCsvHeader + "7,书,,1,,,\r\n");
  std::string backup = backup_named(result.output);
  ASSERT_EQ(backup.rfind(elsewhere + "/", 0), 0u) << result.output << result.errors;
  std::string name = backup.substr(elsewhere.size() + 1);
  EXPECT_TRUE(is_backup_name(name, "books.bin")) << name;
  EXPECT_EQ(result.output, replace_summary(1, 0, 1, 1, backup, false));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_read(backup), old_file);
  EXPECT_EQ(file_read(elsewhere + "/books.bin"), record_image(7, "书", "", 1, "", "", ""));
  EXPECT_EQ(folder_names(elsewhere), (std::vector<std::string>{"books.bin", name}));
  std::string target;
  EXPECT_TRUE(file_read_link((folder + "/text.txt").c_str(), &target));
  EXPECT_EQ(target, elsewhere + "/books.bin");
  session_folder_remove(elsewhere);
}

namespace {

// Ten books in text.txt, and a file of a hundred to replace them.
std::string ten_books_and_a_file_of_more(ReplaceProgram* test) {
  std::string old_file;
  for (int i = 0; i < 10; ++i) old_file += record_image(i + 1, "旧书", "", 1, "", "", "");
  file_write(test->folder + "/text.txt", old_file);
  std::string csv = kCsvHeader;
  for (int i = 0; i < 100; ++i) csv += std::to_string(i + 1) + ",书,,1,,,\r\n";
  file_write(test->folder + "/books.csv", csv);
  return csv;
}

}  // namespace

// A save that cannot be made (past the file-size limit) is told before the
// password, by a dry run alike, whether the rows come in the order of their
// numbers (written as they are read) or not (kept), and no backup is made:
// the folder is as it was. (A save that fails after the backup takes it
// away with it: TextTxtChangedWhileThePasswordIsAskedIsKeptAndSaidSo.)
TEST_F(ReplaceProgram, AReplaceThatFailsLeavesNoBackup) {
  BUILD_NEEDS(limits);
  std::string csv = ten_books_and_a_file_of_more(this);
  std::string reversed = kCsvHeader;
  for (int i = 100; i > 0; --i) reversed += std::to_string(i) + ",书,,1,,,\r\n";
  CompanionOptions limited;
  limited.file_size_limit = 5000;
  for (const std::string* file : {&csv, &reversed})
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"--replace"}, {"--replace", "--dry-run"}}) {
      SCOPED_TRACE(options.back() + (file == &csv ? ", in order" : ", out of order"));
      file_write(folder + "/books.csv", *file);
      const std::vector<Entry> before = folder_snapshot(folder);
      CompanionResult result = import(options, *file, kPassword + "\n", limited);
      EXPECT_EQ(result.errors,
                "bookcat-import: cannot save text.txt: writing failed (File too large); it is as "
                "it was, nothing imported\n");
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(folder_snapshot(folder), before);
    }
}

// text.txt replaced, or made where there was none, by a program that takes
// no lock while the password is asked: the import, adding or replacing,
// keeps it as that program left it, and says so, whether the new catalogue
// was written as the file was read (its rows ascending) or kept in memory.
TEST_F(ReplaceProgram, TextTxtChangedWhileThePasswordIsAskedIsKeptAndSaidSo) {
  const std::string theirs = record_image(900, "他们的", "", 1, "", "", "");
  for (bool replacing : {true, false}) {
    for (bool ascending : {true, false}) {
      for (bool there_before : {true, false}) {
        SCOPED_TRACE(std::string(replacing ? "replace" : "add") +
                     (ascending ? ", ascending" : ", out of order") +
                     (there_before ? ", replaced" : ", made anew"));
        std::error_code ignored;
        std::filesystem::remove(folder + "/text.txt", ignored);
        if (there_before)
          file_write(folder + "/text.txt", record_image(5, "旧", "", 1, "", "", ""));
        file_write(folder + "/books.csv",
                   kCsvHeader + (ascending ? "7,书,,1,,,\r\n8,书,,1,,,\r\n"
                                           : "8,书,,1,,,\r\n7,书,,1,,,\r\n"));
        std::vector<std::string> arguments = {"books.csv"};
        if (replacing) arguments.insert(arguments.begin(), "--replace");
        CompanionChild waiting = companion_start(BOOKCAT_IMPORT_BINARY, arguments, folder);
        ASSERT_GT(waiting.pid, 0);
        ASSERT_TRUE(companion_wait_for(&waiting, "Password: "));
        file_write(folder + "/new.txt", theirs);
        std::filesystem::rename(folder + "/new.txt", folder + "/text.txt");
        CompanionResult result = companion_finish(&waiting, kPassword + "\n");
        EXPECT_EQ(result.errors,
                  "Password: bookcat-import: cannot save text.txt: another program changed it "
                  "since it was read, while the password was asked; it is as that program left "
                  "it, nothing imported\n");
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(catalogue(), theirs);
        EXPECT_EQ(folder_names(folder),
                  (std::vector<std::string>{"bookcat.conf", "books.csv", "text.txt"}));
      }
    }
  }
}

// A wrong password never gets as far as a backup.
TEST_F(ReplaceProgram, AWrongPasswordLeavesNoBackup) {
  std::string csv = ten_books_and_a_file_of_more(this);
  std::vector<Entry> before = folder_snapshot(folder);
  CompanionResult refused = import({"--replace"}, csv, "a\nb\nc\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(folder_snapshot(folder), before);
}

// A backup that cannot be made safe on the disk (its folder cannot be
// flushed: it lost its read permission while the import waited for the
// password) stops the replace: the backup is removed, text.txt stays.
TEST_F(ReplaceProgram, ABackupThatCannotBeFlushedStopsTheReplace) {
  BUILD_NEEDS(other_users);
  BUILD_NEEDS(file_modes);
  const std::string old_file = record_image(500, "旧书", "", 1, "", "", "");
  file_write(folder + "/text.txt", old_file);
  file_write(folder + "/books.csv", kCsvHeader + "7,书,,1,,,\r\n");
  for (const char* name : {"", "/text.txt", "/bookcat.conf", "/books.csv"})
    session_give(folder + name);
  std::vector<Entry> before = folder_snapshot(folder);
  CompanionOptions unprivileged;
  unprivileged.unprivileged = true;
  CompanionChild child =
      companion_start(BOOKCAT_IMPORT_BINARY, {"--replace", "books.csv"}, folder, unprivileged);
  ASSERT_TRUE(companion_wait_for(&child, "Password: "));
  using std::filesystem::perms;
  std::error_code changed;
  // Entries can change, the folder is not readable.
  std::filesystem::permissions(folder, perms::owner_write | perms::owner_exec, changed);
  ASSERT_FALSE(changed) << changed.message();
  CompanionResult result = companion_finish(&child, kPassword + "\n");
  std::filesystem::permissions(folder, perms::owner_all, changed);
  ASSERT_FALSE(changed) << changed.message();
  EXPECT_EQ(result.errors,
            "Password: bookcat-import: cannot keep the old text.txt as a backup: cannot flush the "
            "folder to the disk (Permission denied); it is as it was, nothing imported\n");
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(folder_snapshot(folder), before);
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kBigBooks = 100000;

// The large catalogue: numbers 2, 4, ..., 200000, each with its own title.
// The file that replaces it keeps most of them, edits the title of every
// tenth, drops every seventh and adds an odd number after every
// thirteenth; the new catalogue is its books in the order of their numbers.
struct BigReplace {
  std::string old_file;
  std::string csv;
  std::string new_file;
};

BigReplace big_replace() {
  BigReplace big;
  const std::string rest = ",作者,1,出版社,2020,10.00\r\n";
  big.csv = kCsvHeader;
  for (int i = 1; i <= kBigBooks; ++i) {
    std::string title = "Book" + std::to_string(i);
    big.old_file += big_book_image(2 * i, title);
    if (i % 7 != 0) {
      std::string kept = i % 10 == 0 ? "Edited" + std::to_string(i) : title;
      big.csv += std::to_string(2 * i) + "," + kept + rest;
      big.new_file += big_book_image(2 * i, kept);
    }
    if (i % 13 == 0) {
      std::string added = "New" + std::to_string(i);
      big.csv += std::to_string(2 * i + 1) + "," + added + rest;
      big.new_file += big_book_image(2 * i + 1, added);
    }
  }
  return big;
}

// Makes links to `file` in `side` until the file has as many as the file
// system allows. 1 when it then has (linking gives EMLINK), 0 when the file
// system allows far more than ext4's 65,000.
int links_fill(const std::string& file, const std::string& side) {
  for (int i = 0; i < 70000; ++i)
    if (!file_link(file.c_str(), (side + "/" + std::to_string(i)).c_str())) return errno == EMLINK;
  return 0;
}

struct ReplaceCrashSafety : ReplaceProgram {
  BigReplace big = big_replace();
  bool copies = false;  // backups are copies, never links of text.txt

  void SetUp() override {
    ReplaceProgram::SetUp();
    file_write(folder + "/books.csv", big.csv);
  }

  // The replace started; the password sent at once, or (`asked`) once it
  // is asked for. Returns the child and the moment the password went.
  CompanionChild start(bool asked, Clock::time_point* password_sent) {
    CompanionChild child =
        companion_start(BOOKCAT_IMPORT_BINARY, {"--replace", "books.csv"}, folder);
    if (asked) {
      EXPECT_TRUE(companion_wait_for(&child, "Password: "));
    }
    *password_sent = Clock::now();
    child_send(&child, kPassword + "\n");
    return child;
  }

  // After a run, killed or not: text.txt is the old catalogue or the new,
  // every backup is the old catalogue whole, and nothing else is there but
  // the temporary files of an interrupted save. The backups are checked
  // once, then removed. Returns 1 when text.txt is the new catalogue.
  int check_folder(int* backups_seen, int* leftovers_seen) {
    std::string now = file_read(data);
    EXPECT_TRUE(now == big.old_file || now == big.new_file)
        << "text.txt holds " << now.size() << " bytes, neither the old catalogue nor the new";
    for (const std::string& name : folder_names(folder)) {
      if (is_backup_name(name)) {
        EXPECT_EQ(file_read(folder + "/" + name), big.old_file) << name << " is not whole";
        FileInfo info{};
        if (copies && file_info_of_link((folder + "/" + name).c_str(), &info)) {
          EXPECT_EQ(info.links, 1) << name << " is a link, not a copy";
        }
        EXPECT_TRUE(file_remove((folder + "/" + name).c_str())) << name;
        ++*backups_seen;
      } else if (session_leftover_name(name)) {
        ++*leftovers_seen;
      } else {
        EXPECT_TRUE(name == "text.txt" || name == "bookcat.conf" || name == "books.csv")
            << "unexpected file " << name;
      }
    }
    return now == big.new_file;
  }

  // Kills replaces at random moments: even kills anywhere in a run with the
  // password sent at once, odd ones from the password on, within a little
  // more than the rest of the run. `restore` puts the old catalogue back
  // after a run that replaced it.
  void kill_at_random(int kills, unsigned seed, const std::function<void()>& restore) {
    // Whole runs measure the run and the part after the password; the
    // second, with the files in the page cache, is what the kills see.
    double after_password = 0;
    double run_seconds = 0;
    int backups = 0, leftovers = 0;
    for (int round = 0; round < 2; ++round) {
      Clock::time_point sent;
      Clock::time_point begun = Clock::now();
      CompanionChild whole = start(true, &sent);
      CompanionResult finished = companion_finish(&whole);
      after_password = seconds_since(sent);
      run_seconds = seconds_since(begun);
      ASSERT_EQ(finished.status, 0) << finished.errors;
      backups = 0;
      ASSERT_TRUE(check_folder(&backups, &leftovers));
      ASSERT_EQ(backups, 1);
      restore();
    }

    backups = 0;
    leftovers = 0;
    KillTally tally = kill_at_random_moments(
        kills, seed, run_seconds, after_password,
        [this](bool anywhere) -> ChildProcess {
          Clock::time_point password_sent;
          return start(!anywhere, &password_sent);
        },
        [&] {
          if (!check_folder(&backups, &leftovers)) return false;
          restore();
          return true;
        });
    std::cout << "[ figures  ] " << kills << " kills of a replace of a " << big.old_file.size()
              << "-byte catalogue: " << tally.kept_old << " left the old file, " << tally.got_new
              << " the new one, " << backups << " whole backups, " << leftovers
              << " leftovers of an interrupted save, " << tally.ended_itself
              << " came after the end; whole run " << run_seconds << " s, from the password "
              << after_password << " s\n";

    // The next replace removes the leftovers and ends with the new catalogue.
    Clock::time_point sent_last;
    CompanionChild last = start(true, &sent_last);
    EXPECT_EQ(companion_finish(&last).status, 0);
    backups = 0;
    leftovers = 0;
    EXPECT_TRUE(check_folder(&backups, &leftovers));
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(leftovers, 0);
  }
};

}  // namespace

TEST_F(ReplaceCrashSafety, KilledAnywhereTheCatalogueIsOldOrNewAndEveryBackupWhole) {
  ASSERT_EQ(big.old_file.size(), 10800000u);
  file_write(data, big.old_file);
  kill_at_random(40, 20261225, [this] { file_write(data, big.old_file); });
}

// The old catalogue in text.txt with all the links ext4 allows, the others
// in a folder beside it: text.txt cannot be linked once more.
struct ReplaceCrashSafetyUnlinkable : ReplaceCrashSafety {
  std::string side;

  void SetUp() override {
    BUILD_NEEDS(link_limit);
    ReplaceCrashSafety::SetUp();
    file_write(data, big.old_file);
    side = session_folder_make();
    if (!links_fill(data, side))
      GTEST_SKIP() << "the file system of /tmp allows more links than ext4";
  }
  void TearDown() override {
    if (!side.empty()) session_folder_remove(side);
    ReplaceCrashSafety::TearDown();
  }
};

// Where text.txt cannot be linked, the backup is a copy, made under a
// temporary name and flushed before it takes its own: killed anywhere,
// every backup is still whole.
TEST_F(ReplaceCrashSafetyUnlinkable,
       BackupCopiedWhereTheFileCannotBeLinkedIsWholeWhenKilledAnywhere) {
  auto restore = [&] {
    // The old file, with all its links, back in place.
    ASSERT_TRUE(file_link((side + "/0").c_str(), (folder + "/text.txt.old").c_str()));
    ASSERT_TRUE(file_rename((folder + "/text.txt.old").c_str(), data.c_str()));
  };
  copies = true;
  kill_at_random(20, 20261226, restore);
}

// A copy that cannot be written (past the file-size limit) stops the
// replace before anything changes.
TEST_F(ReplaceCrashSafetyUnlinkable, BackupCopyThatCannotBeWrittenStopsTheReplace) {
  BUILD_NEEDS(limits);
  std::vector<Entry> before = folder_snapshot(folder);
  CompanionOptions limited;
  limited.file_size_limit = 1000000;
  // Told before the password, and by a dry run alike.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--replace", "books.csv"}, {"--replace", "--dry-run", "books.csv"}}) {
    SCOPED_TRACE(arguments[1]);
    CompanionResult refused =
        companion_run(BOOKCAT_IMPORT_BINARY, arguments, folder, kPassword + "\n", limited);
    EXPECT_EQ(refused.errors,
              "bookcat-import: cannot keep the old text.txt as a backup: writing failed (File "
              "too large); it is as it was, nothing imported\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(folder_snapshot(folder), before);
  }
}

// A backup made by copying keeps the time the old catalogue was last
// changed, as a link of it does.
TEST_F(ReplaceCrashSafetyUnlinkable, BackupCopyKeepsTheTimeTheCatalogueWasChanged) {
  const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(data, then);
  FileInfo old_info{};
  ASSERT_TRUE(file_info_at(data.c_str(), &old_info));
  Clock::time_point sent;
  CompanionChild child = start(false, &sent);
  CompanionResult result = companion_finish(&child);
  ASSERT_EQ(result.status, 0) << result.errors;
  int backups = 0;
  for (const std::string& name : folder_names(folder)) {
    if (!is_backup_name(name)) continue;
    ++backups;
    FileInfo info{};
    ASSERT_TRUE(file_info_at((folder + "/" + name).c_str(), &info));
    EXPECT_EQ(info.links, 1) << name << " is a link, not a copy";
    EXPECT_EQ(info.stamp.modified_ns, old_info.stamp.modified_ns) << name;
  }
  EXPECT_EQ(backups, 1);
}

// Every backup name of the seconds the replace may take is taken: the
// replace says so in those words, not only "File exists", and changes
// nothing.
TEST_F(ReplaceProgram, AllBackupNamesOfTheSecondTakenIsSaidSo) {
  const std::string old_file = record_image(500, "旧书", "", 1, "", "", "");
  file_write(folder + "/text.txt", old_file);
  const time_t now = std::time(nullptr);
  for (time_t second = now; second <= now + 3; ++second)
    for (int number = 1; number <= 1000; ++number)
      file_write(folder + "/text.txt." + stamp_at(second) +
                     (number > 1 ? "-" + std::to_string(number) : std::string()),
                 "");
  CompanionResult result = import({"--replace"}, kCsvHeader + "7,书,,1,,,\r\n");
  // Past the seconds planted (wine makes the 4,000 files slowly), the
  // replace may have found a free name: nothing is left to tell.
  if (std::time(nullptr) > now + 3)
    GTEST_SKIP() << "too slow to tell: the run went past the seconds planted";
  EXPECT_EQ(result.errors,
            "Password: bookcat-import: cannot keep the old text.txt as a backup: all 1000 backup "
            "names of this second are taken (text.txt.DATE, then -2 to -1000); try again in a "
            "second, or move some away; it is as it was, nothing imported\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(catalogue(), old_file);
  EXPECT_EQ(folder_names(folder).size(), 4003u);
}

// --restore puts a backup back as the catalogue: after a replace, the
// backup it kept gives back text.txt byte for byte (out of order, junk in a
// link word, a trailing fragment and all), the replaced catalogue staying as
// a new backup, with the replace's summary; a dry run lists the changes and
// says the same, and changes nothing; a name that is no backup's, a wrong password or a
// command line that mixes it with a file to import changes nothing.
TEST_F(ReplaceProgram, RestoreAfterAReplaceGivesBackTextTxtByteForByte) {
  std::string junked = record_image(501, "旧书二", "", 1, "", "", "");
  junked.replace(104, 4, "\x01\x02\x03\x04");
  const std::string old_file = junked + record_image(500, "旧书", "", 1, "", "", "") + "xyz";
  file_write(folder + "/text.txt", old_file);
  CompanionResult replaced = import({"--replace"}, kTwoBooks);
  ASSERT_EQ(replaced.status, 0) << replaced.errors;
  const std::string first = backup_named(replaced.output);
  ASSERT_TRUE(is_backup_name(first)) << replaced.output;
  ASSERT_EQ(file_read(folder + "/" + first), old_file);
  const std::string new_file = catalogue();

  std::vector<Entry> before = folder_snapshot(folder);
  CompanionResult dry = companion_run(BOOKCAT_IMPORT_BINARY, {"--dry-run", "--restore", first},
                                      folder, kPassword + "\n");
  EXPECT_EQ(dry.output,
            "would remove 7 \"书\"\n"
            "would add 500 \"旧书\"\n"
            "would change 501 \"旧书二\": 书名 \"新书\" → \"旧书二\"\n" +
                replace_summary(1, 1, 1, 2, "", true));
  EXPECT_EQ(dry.errors, "");
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(folder_snapshot(folder), before);

  struct Refused {
    std::vector<std::string> arguments;
    std::string input;
    std::string errors;
    int status;
  } refusals[] = {
      {{"--restore", "books.csv"},
       kPassword + "\n",
       "bookcat-import: books.csv is no backup of text.txt: --restore takes one by the name "
       "--replace gives it (text.txt.DATE); nothing changed\n",
       1},
      {{"--restore", "text.txt.2020-01-01T00-00-00"},
       kPassword + "\n",
       "bookcat-import: cannot read text.txt.2020-01-01T00-00-00: cannot open it (No such file "
       "or directory); nothing changed\n",
       1},
      {{"--restore", first},
       "a\nb\nc\n",
       "Password: Wrong password.\nPassword: Wrong password.\nPassword: Wrong password.\n"
       "bookcat-import: three wrong passwords; nothing imported\n",
       1},
      {{"--restore", first, "--replace"},
       "",
       "bookcat-import: --restore takes a backup as it is: no --replace, --encoding or "
       "--separator\n" +
           kImportUsage,
       2},
      {{"--restore", first, "books.csv"},
       "",
       "bookcat-import: --restore takes no file to import, not books.csv\n" + kImportUsage,
       2},
  };
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.errors);
    CompanionResult result = companion_run(BOOKCAT_IMPORT_BINARY, r.arguments, folder, r.input);
    EXPECT_EQ(result.errors, r.errors);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(folder_snapshot(folder), before);
  }

  CompanionResult restored =
      companion_run(BOOKCAT_IMPORT_BINARY, {"--restore", first}, folder, kPassword + "\n");
  EXPECT_EQ(restored.errors, "Password: ");
  EXPECT_EQ(restored.status, 0);
  const std::string second = backup_named(restored.output);
  EXPECT_EQ(restored.output, replace_summary(1, 1, 1, 2, second, false));
  EXPECT_EQ(catalogue(), old_file);
  EXPECT_EQ(file_read(folder + "/" + first), old_file);
  ASSERT_TRUE(is_backup_name(second)) << restored.output;
  EXPECT_NE(second, first);
  EXPECT_EQ(file_read(folder + "/" + second), new_file);
  EXPECT_EQ(folder_names(folder).size(), 5u);  // bookcat.conf, books.csv, text.txt, 2 backups
}

TEST_F(ReplaceProgram, UsageNamesTheOptions) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"--replace"}, {"a.csv", "b.csv"}}) {
    CompanionResult usage = companion_run(BOOKCAT_IMPORT_BINARY, arguments, folder, "");
    // After the line that says what is wrong.
    EXPECT_TRUE(usage.errors.ends_with("\n" + kImportUsage)) << usage.errors;
    EXPECT_EQ(usage.status, 2);
  }
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{"bookcat.conf"});
}

namespace {

// The line indented as code that follows `intro` in the README, without
// its indent.
std::string readme_line_after(const std::string& readme, const std::string& intro) {
  std::size_t at = readme.find(intro);
  EXPECT_NE(at, std::string::npos) << intro;
  if (at == std::string::npos) return "";
  std::size_t from = readme.find("\n    ", at);
  if (from == std::string::npos) return "";
  from += 5;
  return readme.substr(from, readme.find('\n', from) + 1 - from);
}

// The lines indented as code that follow `intro`, up to the first that is
// not, without their indent.
std::string readme_block_after(const std::string& readme, const std::string& intro) {
  std::string block;
  std::size_t at = readme.find(intro);
  EXPECT_NE(at, std::string::npos) << intro;
  if (at == std::string::npos) return "";
  at = readme.find("\n    ", at);
  while (at != std::string::npos && readme.compare(at, 5, "\n    ") == 0) {
    std::size_t end = readme.find('\n', at + 1);
    block += readme.substr(at + 5, end - at - 4);
    at = end;
  }
  return block;
}

}  // namespace

// The README's round trip on its sample catalogue, once its import has
// added 1013 and 1014: the export edited (a price corrected, 1012 deleted,
// 1015 added), a dry run, then the replace.
TEST_F(ReplaceProgram, ReadmeRoundTripIsWhatTheImportPrints) {
  std::string readme = file_read(BOOKCAT_SOURCE_DIR "/README.md");
  session_set_password(folder, "secret");
  file_write(folder + "/text.txt",
             file_read(BOOKCAT_SOURCE_DIR "/examples/text.txt") +
                 record_image(1013, "子夜", "茅盾", 246, "人民文学出版社", "1980.01", "14.20") +
                 record_image(1014, "中国小说史略", "鲁迅", 240, "北新书局,上海", "1930.11", ""));
  CompanionResult exported = companion_run(BOOKCAT_EXPORT_BINARY, {}, folder);
  ASSERT_EQ(exported.status, 0);
  std::string csv = exported.output;
  std::size_t price = csv.find("1001,红楼梦,曹雪芹,242,人民文学出版社,1982.03,59.70\r\n");
  ASSERT_NE(price, std::string::npos);
  csv.replace(csv.find("59.70", price), 5, "62.00");
  std::size_t deleted = csv.find("\r\n1012,");
  ASSERT_NE(deleted, std::string::npos);
  csv.erase(deleted + 2, csv.find("\r\n", deleted + 2) + 2 - (deleted + 2));
  csv += "1015,骆驼祥子,老舍,246,人民文学出版社,1955.01,15.00\r\n";
  const std::string old_file = catalogue();

  CompanionResult dry = import({"--dry-run", "--replace"}, csv, "");
  EXPECT_EQ(dry.output, readme_block_after(readme, "1015 added, and it prints"));
  EXPECT_EQ(dry.status, 0);
  CompanionResult replaced = import({"--replace"}, csv, "secret\n");
  std::string backup = backup_named(replaced.output);
  std::string shown = readme_line_after(readme, "beside the new one:");
  std::size_t name_at = shown.find("text.txt.");
  ASSERT_NE(name_at, std::string::npos);
  EXPECT_EQ(replaced.output, shown.substr(0, name_at) + backup + ".\n");
  EXPECT_TRUE(is_backup_name(backup)) << backup;
  EXPECT_EQ(file_read(folder + "/" + backup), old_file);
}
