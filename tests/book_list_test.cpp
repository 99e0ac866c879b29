// The ordered list: presence, insert and remove, each followed by a full
// rewrite of text.txt. Every case starts from a list loaded from a file, so
// lists out of order and with duplicate numbers can be set up as a file
// could hold them.
#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "tests/store_fixture.h"

namespace {

// What text.txt holds just before an operation: anything the operation
// writes replaces it, anything it leaves alone keeps it.
const std::string kSentinel = "left as it was";

// Encodes the whole of `start` and then cuts images out of it, so that each keeps the bytes
// images_of gave it at its place: positions {0, 2} take bytes 0 to 107 and 216 to 323.
std::string images_at(const std::vector<int32_t>& start, const std::vector<int>& positions) {
  std::string all = images_of(start);
  std::string bytes;
  for (int i : positions) bytes += all.substr(static_cast<std::size_t>(i) * 108, 108);
  return bytes;
}

// Follows the links from the head and does not look at list.count, which the tests check on its
// own. Comparing images catches a changed field that a comparison of numbers would miss.
std::string images_in(const BookList& list) {
  std::string bytes;
  for (const BookRecord* record = list.head; record; record = record->next)
    bytes += image_of(*record);
  return bytes;
}

// Compares addresses, not numbers, so a new record can be told from an older one with the same
// number. -1 when the record is not linked at all.
int position_of(const BookList& list, const BookRecord* wanted) {
  int i = 0;
  for (const BookRecord* record = list.head; record; record = record->next, ++i)
    if (record == wanted) return i;
  return -1;
}

// `expected` is what book_list_contains must return for `reg_no`: 1 for present, 0 for absent.
struct ContainsCase {
  const char* name;
  std::vector<int32_t> list;
  int32_t reg_no;
  int expected;
};

// The lists out of order matter most: in {30, 10} a search for 10 that gave up at the first larger
// number would stop at 30 and miss it.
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
    // Written only after the load, which needs the real images. From here on a save would replace
    // the sentinel, so finding it again at the end shows that the lookup wrote nothing.
    file_write(data_path(), kSentinel);
    forget_file(&list);
    EXPECT_EQ(book_list_contains(list.head, c.reg_no), c.expected);
    EXPECT_EQ(reg_nos_of(list), c.list);
    EXPECT_EQ(file_read(data_path()), kSentinel);
  }
}

// `start` and `expected` are numbers in list order. `at` is needed besides them because equal
// numbers look alike in `expected`.
struct InsertCase {
  const char* name;
  std::vector<int32_t> start;
  int32_t reg_no;
  std::vector<int32_t> expected;
  int at;        // where the new record must stand
  bool ordered;  // whether the result is in ascending order
};

// The rule behind the table: a new record goes in front of the first one whose number is not
// smaller, or to the end. So 20 into {10, 20, 30} stands at position 1, before the old 20, and 20
// into {30, 10} stops at 30 and becomes the head.
const InsertCase kInsertCases[] = {
    {"into an empty list", {}, 7, {7}, 0, true},
    {"new head", {10, 20, 30}, 5, {5, 10, 20, 30}, 0, true},
    {"between two", {10, 20, 30}, 25, {10, 20, 25, 30}, 2, true},
    {"at the end", {10, 20, 30}, 40, {10, 20, 30, 40}, 3, true},
    {"in front of an equal number", {10, 20, 30}, 20, {10, 20, 20, 30}, 1, true},
    {"negative before positives", {3, 8}, -7, {-7, 3, 8}, 0, true},
    {"lowest number before -1",
     {-1, 0, INT32_MAX},
     INT32_MIN,
     {INT32_MIN, -1, 0, INT32_MAX},
     0,
     true},
    {"highest number after every other",
     {INT32_MIN, -1},
     INT32_MAX,
     {INT32_MIN, -1, INT32_MAX},
     2,
     true},
    {"list out of order: stops at the first larger number", {30, 10}, 20, {20, 30, 10}, 0, false},
    {"list out of order: larger than all goes to the end", {30, 10}, 40, {30, 10, 40}, 2, false},
};

using InsertTest = StoreTest;

TEST_F(InsertTest, LinksInOrderCountsAndRewritesTheFile) {
  for (const InsertCase& c : kInsertCases) {
    SCOPED_TRACE(c.name);
    book_list_release(&list);
    load_from(this, images_of(c.start));
    file_write(data_path(), kSentinel);
    forget_file(&list);

    BookRecord* record = new_record(c.reg_no, "new");
    // Starts as a failure on purpose: the check for FileStep::none below passes only if a
    // successful insert resets the error itself.
    FileError error{FileStep::lock, -1};
    EXPECT_EQ(book_list_insert(&list, record, &error), 1);
    EXPECT_EQ(error.step, FileStep::none) << step_name(error.step);

    expect_list_sound(list, c.ordered);
    EXPECT_EQ(reg_nos_of(list), c.expected);
    EXPECT_EQ(list.count, static_cast<int32_t>(c.start.size() + 1));
    EXPECT_EQ(position_of(list, record), c.at);
    expect_file_mirrors(*this, list);
    // text.txt must be the only entry, so a save that left another file behind in the folder fails
    // here.
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"text.txt"});
  }
}

// Linking many records at once must leave the list exactly as linking them
// one by one does: the same records in the same places, on lists in order
// and out of order. Nothing is saved.
struct LinkAllCase {
  const char* name;
  std::vector<int32_t> start;
  std::vector<int32_t> added;  // in the order they are linked
  // The whole list after linking. Its size also gives the expected count, as linking drops no
  // record.
  std::vector<int32_t> expected;
};

// Where several new numbers share a gap they must still come out in order. With {30, 10, 50}, 40
// goes in front of 50, 35 then stops at that new 40, and 60 finds nothing larger and goes to the
// end, giving {30, 10, 35, 40, 50, 60}.
const LinkAllCase kLinkAllCases[] = {
    {"nothing into nothing", {}, {}, {}},
    {"into an empty list, any order", {}, {5, 1, 9, -3}, {-3, 1, 5, 9}},
    {"nothing added", {30, 10}, {}, {30, 10}},
    {"between and around", {10, 20, 30}, {25, 5, 40, 15}, {5, 10, 15, 20, 25, 30, 40}},
    {"out of order: stops at the first larger number", {30, 10}, {20, 5}, {5, 20, 30, 10}},
    {"out of order: behind a smaller number that is no leader",
     {30, 10, 50},
     {40, 35, 60},
     {30, 10, 35, 40, 50, 60}},
    {"out of order: duplicates in the list",
     {8, 8, 2, 9, 2},
     {1, 3, 10, 7},
     {1, 3, 7, 8, 8, 2, 9, 2, 10}},
    {"extremes", {0}, {INT32_MAX, INT32_MIN, -1, 1}, {INT32_MIN, -1, 0, 1, INT32_MAX}},
};

// The catalogue in the test's text.txt, loaded into a list of its own.
BookList second_copy(const StoreTest& test) {
  // The caller must release the copy. The load is checked with EXPECT, since ASSERT can be used
  // only in functions that return void.
  BookList copy{};
  FileError error{};
  EXPECT_EQ(books_load(&copy, test.folder.c_str(), &error), 1);
  return copy;
}

// Makes the records in the order given and links none of them; the vector holds bare pointers, and
// the list they are linked into takes them over.
std::vector<BookRecord*> new_records(const std::vector<int32_t>& reg_nos) {
  std::vector<BookRecord*> records;
  for (int32_t reg_no : reg_nos) records.push_back(new_record(reg_no, "new"));
  return records;
}

using LinkAllTest = StoreTest;

TEST_F(LinkAllTest, LinksAsTheInsertRuleDoesOneByOneAndSavesNothing) {
  for (const LinkAllCase& c : kLinkAllCases) {
    SCOPED_TRACE(c.name);
    book_list_release(&list);
    load_from(this, images_of(c.start));
    // Read from text.txt, so this has to come before the sentinel overwrites the images there.
    BookList one_by_one = second_copy(*this);
    file_write(data_path(), kSentinel);
    std::vector<BookRecord*> records = new_records(c.added);
    ASSERT_EQ(book_list_link_all(&list, records.data(), records.size()), 1);
    EXPECT_EQ(reg_nos_of(list), c.expected);
    EXPECT_EQ(list.count, static_cast<int32_t>(c.expected.size()));

    // A second batch of records with the same numbers: a record has a single `next`, so it cannot
    // stand in both lists at once.
    for (BookRecord* record : new_records(c.added)) book_list_link(&one_by_one, record);
    EXPECT_EQ(images_in(list), images_in(one_by_one));
    book_list_release(&one_by_one);
    EXPECT_EQ(file_read(data_path()), kSentinel);
  }
}

// Random lists out of order, with duplicates, and random batches of new
// distinct numbers from a small range, so that they fall everywhere.
TEST_F(LinkAllTest, AgreesWithOneByOneOnRandomLists) {
  // A fixed seed, so that a failing round, named by SCOPED_TRACE, comes up again in the next run.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<int32_t> start;
    // From 0 to 11 records with numbers from 0 to 39, so empty lists and repeated numbers both
    // come up.
    int size = static_cast<int>(random() % 12);
    for (int i = 0; i < size; ++i) start.push_back(static_cast<int32_t>(random() % 40));
    std::vector<int32_t> added;
    // Takes about a third of the numbers that `start` lacks, each at most once, so no added number
    // equals another or one already in the list.
    for (int32_t candidate = 0; candidate < 40; ++candidate)
      if (std::find(start.begin(), start.end(), candidate) == start.end() && random() % 3 == 0)
        added.push_back(candidate);
    // The loop above gathers the numbers in ascending order; without the shuffle, batches out of
    // order would go untested here.
    std::shuffle(added.begin(), added.end(), random);
    book_list_release(&list);
    load_from(this, images_of(start));
    BookList one_by_one = second_copy(*this);
    std::vector<BookRecord*> records = new_records(added);
    ASSERT_EQ(book_list_link_all(&list, records.data(), records.size()), 1);
    for (BookRecord* record : new_records(added)) book_list_link(&one_by_one, record);
    EXPECT_EQ(reg_nos_of(list), reg_nos_of(one_by_one));
    EXPECT_EQ(list.count, one_by_one.count);
    book_list_release(&one_by_one);
  }
}

// `expected` is the result of book_list_remove: 1 when a record went, 0 when none had the number.
struct RemoveCase {
  const char* name;
  std::vector<int32_t> start;
  int32_t reg_no;
  int expected;
  // Positions, because numbers cannot say which of two equal records stayed: {4, 4, 9} without its
  // first 4 keeps {1, 2}.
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
    file_write(data_path(), kSentinel);
    forget_file(&list);
    // A replaced file is a new one with another inode, so this shows a replacement that the
    // contents alone might not.
    const unsigned long before = file_inode(data_path());
    ASSERT_NE(before, 0u);

    // Set to a failure beforehand here too. The step must be none even where the result is 0,
    // which is how a number that is absent differs from a save that failed.
    FileError error{FileStep::lock, -1};
    EXPECT_EQ(book_list_remove(&list, c.reg_no, &error), c.expected);
    EXPECT_EQ(error.step, FileStep::none) << step_name(error.step);

    // Order is not asked for, as some of the starting lists are out of order and a removal does
    // not sort them.
    expect_list_sound(list, false);
    std::string kept = images_at(c.start, c.kept);
    EXPECT_EQ(images_in(list), kept);
    EXPECT_EQ(list.count, static_cast<int32_t>(c.kept.size()));
    if (c.expected == 1) {
      // After a removal the file must hold exactly the images left, in list order; for the only
      // record of a list that is an empty file.
      EXPECT_EQ(file_read(data_path()), kept);
    } else {
      EXPECT_EQ(file_read(data_path()), kSentinel);
      EXPECT_EQ(file_inode(data_path()), before) << "text.txt was replaced";
    }
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"text.txt"});
  }
}

// A session's worth of changes from a first start; after each one the list
// is sound and text.txt holds exactly the list.
TEST_F(StoreTest, FileFollowsEveryChangeOfASession) {
  // `after` holds the numbers expected in the list once the step is done, and is also the starting
  // point of the next step.
  struct Step {
    bool insert;
    int32_t reg_no;
    int expected;
    std::vector<int32_t> after;
  };
  // Removes 20 twice, so that the second time finds nothing, then empties the list, removes from
  // it while empty and inserts into it again.
  const Step steps[] = {
      {true, 20, 1, {20}},      {true, 10, 1, {10, 20}},  {true, 30, 1, {10, 20, 30}},
      {false, 20, 1, {10, 30}}, {false, 20, 0, {10, 30}}, {true, -4, 1, {-4, 10, 30}},
      {false, -4, 1, {10, 30}}, {false, 10, 1, {30}},     {false, 30, 1, {}},
      {false, 30, 0, {}},       {true, 0, 1, {0}},
  };
  FileError error{};
  ASSERT_EQ(books_load(&list, folder.c_str(), &error), 1);
  // The list is not reset between steps, unlike in the tables above, so damage done by one change
  // can show in a later one.
  for (const Step& step : steps) {
    SCOPED_TRACE(
        std::string(step.insert ? "insert " : "remove ").append(std::to_string(step.reg_no)));
    // The new record is made only on the insert branch, so a removal step leaves no unlinked
    // record behind.
    int result = step.insert ? book_list_insert(&list, new_record(step.reg_no), &error)
                             : book_list_remove(&list, step.reg_no, &error);
    EXPECT_EQ(result, step.expected);
    EXPECT_EQ(error.step, FileStep::none) << step_name(error.step);
    // Order can be asked for at each step: the session starts empty, inserts keep ascending order
    // and removals cannot break it.
    expect_list_sound(list, true);
    EXPECT_EQ(reg_nos_of(list), step.after);
    expect_file_mirrors(*this, list);
  }
}

}  // namespace
