// Helpers for the store's tests: a fresh temporary folder per test, records
// built from a number, the 108-byte image worked out by hand from the layout,
// a checker of the list's invariants, and a way to run a step in a child
// process through the harness (for resource limits and locks).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "session.h"
#include "store/book_list.h"
#include "store/data_file.h"
#include "store/folder_lock.h"

// The folder of one test (TestFolder) and the list the test works on,
// released after.
struct StoreTest : TestFolder {
  BookList list{};

  void SetUp() override { list.folder = folder.c_str(); }
  void TearDown() override {
    book_list_release(&list);
    TestFolder::TearDown();
  }
  std::string path(const std::string& name) const { return folder + "/" + name; }
  std::string data_path() const { return data; }
};

// A text field filled from `text`, zeros after it; at most `width` bytes are
// taken, so a text of full width leaves no NUL.
template <std::size_t width>
void set_field(char (&field)[width], const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// A heap record, as the entry dialogue would hand it to the list, with every
// field derived from the number and `tag`, so that two records with the same
// number can still be told apart.
inline BookRecord* new_record(int32_t reg_no, const std::string& tag = "") {
  BookRecord* record = new BookRecord;
  std::memset(record, 0, sizeof *record);
  // Built with append: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
  std::string n = std::to_string(reg_no);
  record->reg_no = reg_no;
  set_field(record->title, std::string("T").append(n).append(tag));
  set_field(record->author, std::string("A").append(tag));
  record->class_no = static_cast<int32_t>(static_cast<uint32_t>(reg_no) * 3u + 1u);
  set_field(record->publisher, std::string("P").append(n).append(tag));
  set_field(record->pub_date, std::string("2024").append(tag));
  set_field(record->price, std::string("9.5").append(tag));
  record->next = nullptr;
  return record;
}

// The image of a record, laid out by hand from the file's layout; `link` is
// what goes into the link word.
inline std::string image_of(const BookRecord& record, uint32_t link = 0) {
  std::string image(108, '\0');
  put_le32(&image, 0, static_cast<uint32_t>(record.reg_no));
  image.replace(4, 20, record.title, 20);
  image.replace(24, 8, record.author, 8);
  put_le32(&image, 32, static_cast<uint32_t>(record.class_no));
  image.replace(36, 50, record.publisher, 50);
  image.replace(86, 8, record.pub_date, 8);
  image.replace(94, 10, record.price, 10);
  put_le32(&image, 104, link);
  return image;
}

// Images of new_record(n, tag) for each number, the tag being the position,
// so that "#0" is the first record of the file.
inline std::string images_of(const std::vector<int32_t>& reg_nos) {
  std::string bytes;
  for (std::size_t i = 0; i < reg_nos.size(); ++i) {
    BookRecord* record = new_record(reg_nos[i], std::string("#").append(std::to_string(i)));
    bytes += image_of(*record);
    delete record;
  }
  return bytes;
}

inline std::vector<int32_t> reg_nos_of(const BookList& list) {
  std::vector<int32_t> numbers;
  for (const BookRecord* record = list.head; record && numbers.size() <= 1u << 24;
       record = record->next)
    numbers.push_back(record->reg_no);
  return numbers;
}

// The list's invariants: `count` equals the number of links, the walk ends
// (no cycle), and, when `ordered`, the numbers never go down.
inline void expect_list_sound(const BookList& list, bool ordered) {
  ASSERT_GE(list.count, 0);
  int32_t links = 0;
  const BookRecord* previous = nullptr;
  for (const BookRecord* record = list.head; record; record = record->next) {
    ++links;
    ASSERT_LE(links, list.count) << "more links than count, or a cycle";
    if (ordered && previous) {
      EXPECT_LE(previous->reg_no, record->reg_no) << "out of order after " << previous->reg_no;
    }
    previous = record;
  }
  EXPECT_EQ(links, list.count);
}

// The file holds exactly the images of the list, in list order, link words 0.
inline void expect_file_mirrors(const StoreTest& test, const BookList& list) {
  std::string expected;
  for (const BookRecord* record = list.head; record; record = record->next)
    expected += image_of(*record);
  EXPECT_EQ(file_read(test.data_path()), expected);
}

// Writes `bytes` as text.txt and loads it; fails the test if the load fails.
// For tests that change text.txt behind the list's back on purpose, to see
// what a save writes or keeps: the list then takes the file as it finds it,
// as a list that was never loaded does, instead of refusing a changed file.
inline void forget_file(BookList* list) {
  list->file.known = false;
}

inline void load_from(StoreTest* test, const std::string& bytes) {
  file_write(test->data_path(), bytes);
  FileError error{};
  ASSERT_EQ(books_load(&test->list, test->folder.c_str(), &error), 1)
      << "step " << static_cast<int>(error.step) << " code " << error.code;
}

// What a step run in a child (run_in_child) reports back.
struct ChildResult {
  int result;
  FileError error;
  int64_t detail;  // anything else the step wants to report
};

// Runs `step` in a child forked by the harness (ChildOptions::body) and hands
// back what it returned. The child ends with _exit, so nothing it holds is
// released or flushed, and it is killed, failing the test, should it hang
// past 10 seconds. `ok` is false if the child did not report. Not on
// Windows (BUILD_NEEDS(fork)).
template <typename Step>
ChildResult run_in_child(Step step, bool* ok) {
  *ok = false;
  ChildResult reported{-1, FileError{FileStep::none, 0}, 0};
  ChildOptions options;
  options.body = [&step] {
    ChildResult result = step();
    return descriptor_write_all(1, &result, sizeof result) ? 0 : 1;
  };
  options.slots[0] = ChildSlot::read_only;
  options.slots[2] = ChildSlot::inherit;  // what goes wrong in it is shown with the test's own
  options.deadline_seconds = 10;
  options.report = session_report_failure;
  ChildProcess child;
  if (!child_start(options, &child) || !child_finish(&child)) return reported;
  if (child.status != 0 || child.output_seen.size() != sizeof reported) return reported;
  std::memcpy(&reported, child.output_seen.data(), sizeof reported);
  *ok = true;
  return reported;
}

inline const char* step_name(FileStep step) {
  switch (step) {
    case FileStep::none: return "none";
    case FileStep::lock: return "lock";
    case FileStep::folder: return "folder";
    case FileStep::open: return "open";
    case FileStep::not_regular: return "not_regular";
    case FileStep::dangling_link: return "dangling_link";
    case FileStep::foreign_link: return "foreign_link";
    case FileStep::not_writable: return "not_writable";
    case FileStep::read: return "read";
    case FileStep::malformed: return "malformed";
    case FileStep::changed: return "changed";
    case FileStep::memory: return "memory";
    case FileStep::create_temp: return "create_temp";
    case FileStep::write: return "write";
    case FileStep::sync: return "sync";
    case FileStep::rename: return "rename";
    case FileStep::sync_folder: return "sync_folder";
  }
  return "?";
}
