// The ordered list: presence, insert and remove, each followed by a full
// rewrite of text.txt. Every case starts from a list loaded from a file, so
// lists out of order and with duplicate numbers can be set up as a file
// could hold them.
#include <climits>
#include <string>
#include <vector>

#include "tests/store_fixture.h"

namespace {

// What text.txt holds just before an operation: anything the operation
// writes replaces it, anything it leaves alone keeps it.
const std::string kSentinel = "left as it was";

std::string images_at(const std::vector<int32_t>& start, const std::vector<int>& positions) {
  std::string all = images_of(start);
  std::string bytes;
  for (int i : positions) bytes += all.substr(static_cast<std::size_t>(i) * 108, 108);
  return bytes;
}

std::string images_in(const BookList& list) {
  std::string bytes;
  for (const BookRecord* record = list.head; record; record = record->next)
    bytes += image_of(*record);
  return bytes;
}

int position_of(const BookList& list, const BookRecord* wanted) {
  int i = 0;
  for (const BookRecord* record = list.head; record; record = record->next, ++i)
    if (record == wanted) return i;
  return -1;
}

struct ContainsCase {
  const char* name;
  std::vector<int32_t> list;
  int32_t reg_no;
  int expected;
};

const ContainsCase kContainsCases[] = {
    {"empty list", {}, 0, 0},
    {"head", {10, 20, 30}, 10, 1},
    {"last", {10, 20, 30}, 30, 1},
    {"absent between", {10, 20, 30}, 25, 0},
    {"absent past the end", {10, 20, 30}, 31, 0},
    {"negative", {-8, 3}, -8, 1},
    {"negative absent, positive twin present", {8}, -8, 0},
    {"after a larger number in a list out of order", {30, 10}, 10, 1},
    {"lowest number", {INT32_MIN, INT32_MAX}, INT32_MIN, 1},
    {"highest number", {INT32_MIN, INT32_MAX}, INT32_MAX, 1},
};

using ContainsTest = StoreTest;

TEST_F(ContainsTest, FindsEveryPresentNumberAndNoOther) {
  for (const ContainsCase& c : kContainsCases) {
    SCOPED_TRACE(c.name);
    book_list_release(&list);
    load_from(this, images_of(c.list));
    write_file(data_path(), kSentinel);
    forget_file(&list);
    EXPECT_EQ(book_list_contains(list.head, c.reg_no), c.expected);
    EXPECT_EQ(reg_nos_of(list), c.list);
    EXPECT_EQ(read_file(data_path()), kSentinel);
  }
}

struct InsertCase {
  const char* name;
  std::vector<int32_t> start;
  int32_t reg_no;
  std::vector<int32_t> expected;
  int at;        // where the new record must stand
  bool ordered;  // whether the result is in ascending order
};

const InsertCase kInsertCases[] = {
    {"into an empty list", {}, 7, {7}, 0, true},
    {"new head", {10, 20, 30}, 5, {5, 10, 20, 30}, 0, true},
    {"between two", {10, 20, 30}, 25, {10, 20, 25, 30}, 2, true},
    {"at the end", {10, 20, 30}, 40, {10, 20, 30, 40}, 3, true},
    {"in front of an equal number", {10, 20, 30}, 20, {10, 20, 20, 30}, 1, true},
    {"negative before positives", {3, 8}, -7, {-7, 3, 8}, 0, true},
    {"lowest number before -1", {-1, 0, INT32_MAX}, INT32_MIN, {INT32_MIN, -1, 0, INT32_MAX}, 0,
     true},
    {"highest number after every other", {INT32_MIN, -1}, INT32_MAX, {INT32_MIN, -1, INT32_MAX},
     2, true},
    {"list out of order: stops at the first larger number", {30, 10}, 20, {20, 30, 10}, 0, false},
    {"list out of order: larger than all goes to the end", {30, 10}, 40, {30, 10, 40}, 2, false},
};

using InsertTest = StoreTest;

TEST_F(InsertTest, LinksInOrderCountsAndRewritesTheFile) {
  for (const InsertCase& c : kInsertCases) {
    SCOPED_TRACE(c.name);
    book_list_release(&list);
    load_from(this, images_of(c.start));
    write_file(data_path(), kSentinel);
    forget_file(&list);

    BookRecord* record = new_record(c.reg_no, "new");
    FileError error{FileStep::lock, -1};
    EXPECT_EQ(book_list_insert(&list, record, &error), 1);
    EXPECT_EQ(error.step, FileStep::none) << step_name(error.step);

    expect_list_sound(list, c.ordered);
    EXPECT_EQ(reg_nos_of(list), c.expected);
    EXPECT_EQ(list.count, static_cast<int32_t>(c.start.size() + 1));
    EXPECT_EQ(position_of(list, record), c.at);
    expect_file_mirrors(*this, list);
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"text.txt"});
  }
}

struct RemoveCase {
  const char* name;
  std::vector<int32_t> start;
  int32_t reg_no;
  int expected;
  std::vector<int> kept;  // positions in `start` of the records left, in order
};

const RemoveCase kRemoveCases[] = {
    {"head", {10, 20, 30}, 10, 1, {1, 2}},
    {"middle", {10, 20, 30}, 20, 1, {0, 2}},
    {"last", {10, 20, 30}, 30, 1, {0, 1}},
    {"only record", {7}, 7, 1, {}},
    {"negative", {-9, -5, 3}, -5, 1, {0, 2}},
    {"only the first of two equal numbers", {4, 4, 9}, 4, 1, {1, 2}},
    {"behind a larger number in a list out of order", {30, 10, 20}, 10, 1, {0, 2}},
    {"absent between", {10, 20, 30}, 25, 0, {0, 1, 2}},
    {"absent past the end", {10, 20, 30}, 40, 0, {0, 1, 2}},
    {"positive twin of a negative number", {-5}, 5, 0, {0}},
    {"empty list", {}, 10, 0, {}},
};

using RemoveTest = StoreTest;

TEST_F(RemoveTest, UnlinksTheFirstMatchOrChangesNothing) {
  for (const RemoveCase& c : kRemoveCases) {
    SCOPED_TRACE(c.name);
    book_list_release(&list);
    load_from(this, images_of(c.start));
    write_file(data_path(), kSentinel);
    forget_file(&list);
    struct stat before;
    ASSERT_EQ(stat(data_path().c_str(), &before), 0);

    FileError error{FileStep::lock, -1};
    EXPECT_EQ(book_list_remove(&list, c.reg_no, &error), c.expected);
    EXPECT_EQ(error.step, FileStep::none) << step_name(error.step);

    expect_list_sound(list, false);
    std::string kept = images_at(c.start, c.kept);
    EXPECT_EQ(images_in(list), kept);
    EXPECT_EQ(list.count, static_cast<int32_t>(c.kept.size()));
    if (c.expected == 1) {
      EXPECT_EQ(read_file(data_path()), kept);
    } else {
      struct stat after;
      ASSERT_EQ(stat(data_path().c_str(), &after), 0);
      EXPECT_EQ(read_file(data_path()), kSentinel);
      EXPECT_EQ(after.st_ino, before.st_ino) << "text.txt was replaced";
    }
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"text.txt"});
  }
}

// A session's worth of changes from a first start; after each one the list
// is sound and text.txt holds exactly the list.
TEST_F(StoreTest, FileFollowsEveryChangeOfASession) {
  struct Step {
    bool insert;
    int32_t reg_no;
    int expected;
    std::vector<int32_t> after;
  };
  const Step steps[] = {
      {true, 20, 1, {20}},
      {true, 10, 1, {10, 20}},
      {true, 30, 1, {10, 20, 30}},
      {false, 20, 1, {10, 30}},
      {false, 20, 0, {10, 30}},
      {true, -4, 1, {-4, 10, 30}},
      {false, -4, 1, {10, 30}},
      {false, 10, 1, {30}},
      {false, 30, 1, {}},
      {false, 30, 0, {}},
      {true, 0, 1, {0}},
  };
  FileError error{};
  ASSERT_EQ(books_load(&list, folder.c_str(), &error), 1);
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.insert ? "insert " : "remove ").append(std::to_string(step.reg_no)));
    int result = step.insert ? book_list_insert(&list, new_record(step.reg_no), &error)
                             : book_list_remove(&list, step.reg_no, &error);
    EXPECT_EQ(result, step.expected);
    EXPECT_EQ(error.step, FileStep::none) << step_name(error.step);
    expect_list_sound(list, true);
    EXPECT_EQ(reg_nos_of(list), step.after);
    expect_file_mirrors(*this, list);
  }
}

}  // namespace
