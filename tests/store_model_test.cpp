// The store against a model: random sequences of inserts, removes and
// presence checks run on the real list and on a plain vector that follows the
// same rules. After every step the two must hold the same records in the same
// order with the same count, and after every save text.txt must hold exactly
// the model's images.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "session.h"
#include "store_fixture.h"

namespace {

// The model: the records in list order, nothing else.
using Model = std::vector<BookRecord>;

// In front of the first record whose number is not below the new one, or at
// the end. On a list loaded out of order that can be well before the place a
// sorted list would give.
void model_insert(Model* model, const BookRecord& record) {
  auto at = model->begin();
  while (at != model->end() && record.reg_no > at->reg_no) ++at;
  model->insert(at, record);
}

// The first record with the number goes; 0 when there is none.
int model_remove(Model* model, int32_t reg_no) {
  for (auto at = model->begin(); at != model->end(); ++at) {
    if (at->reg_no == reg_no) {
      model->erase(at);
      return 1;
    }
  }
  return 0;
}

int model_contains(const Model& model, int32_t reg_no) {
  for (const BookRecord& record : model)
    if (record.reg_no == reg_no) return 1;
  return 0;
}

std::string model_file(const Model& model) {
  std::string bytes;
  for (const BookRecord& record : model) bytes += image_of(record);
  return bytes;
}

// The list holds the model's records, field for field, in the model's order,
// and its count says so.
void expect_list_matches(const BookList& list, const Model& model) {
  expect_list_sound(list, false);
  ASSERT_EQ(list.count, static_cast<int32_t>(model.size()));
  std::size_t i = 0;
  for (const BookRecord* record = list.head; record; record = record->next, ++i) {
    ASSERT_LT(i, model.size());
    ASSERT_EQ(image_of(*record), image_of(model[i])) << "record " << i;
  }
  ASSERT_EQ(i, model.size());
}

// One random run: where the list starts and how the numbers are drawn.
struct ModelCase {
  const char* name;
  unsigned seed;
  int steps;
  std::vector<int32_t> loaded;  // numbers of the file loaded first, in file order
  int32_t low, high;            // the usual range of numbers drawn
  std::string tail;             // bytes after the loaded images (a short fragment)
  uint32_t link;                // link word stored in the loaded images
};

const ModelCase kCases[] = {
    {"EmptyStartWideRange", 1, 600, {}, -40, 40, "", 0},
    {"EmptyStartFewNumbersManyDuplicates", 2, 500, {}, -3, 3, "", 0},
    {"LoadedDescending", 3, 400, {90, 70, 50, 30, 10, -10, -30}, -40, 100, "", 0},
    {"LoadedShuffledWithDuplicates",
     4,
     500,
     {30, 10, 30, -5, 0, 22, 10, 7, 41, -5},
     -10,
     45,
     "",
     0},
    {"LoadedWithFragmentAndLinkWords",
     5,
     400,
     {12, 3, 8, 3, 20},
     0,
     25,
     std::string(34, '\x7f'),
     0xdeadbeef},
    {"LoadedExtremes", 6, 400, {INT32_MAX, 0, INT32_MIN, -1, 1, INT32_MAX}, -2, 2, "", 1},
};

void PrintTo(const ModelCase& c, std::ostream* out) {
  *out << c.name << " (seed " << c.seed << ")";
}

struct StoreModel : StoreTest, ::testing::WithParamInterface<ModelCase> {};

TEST_P(StoreModel, ListAndFileFollowTheModelAfterEveryStep) {
  const ModelCase& c = GetParam();
  std::mt19937 random(c.seed);

  // The starting file, written and loaded; the model starts from the same
  // records in file order.
  Model model;
  std::string file;
  for (std::size_t i = 0; i < c.loaded.size(); ++i) {
    BookRecord* record = new_record(c.loaded[i], "#" + std::to_string(i));
    model.push_back(*record);
    file += image_of(*record, c.link);
    delete record;
  }
  file += c.tail;
  ASSERT_NO_FATAL_FAILURE(load_from(this, file));
  ASSERT_NO_FATAL_FAILURE(expect_list_matches(list, model));

  auto draw_number = [&]() -> int32_t {
    int kind = std::uniform_int_distribution<int>(0, 19)(random);
    if (kind == 0) {
      const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
      return edges[std::uniform_int_distribution<int>(0, 6)(random)];
    }
    if (kind <= 6 && !model.empty())  // a number that is present, to hit removes
      return model[std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(random)].reg_no;
    return std::uniform_int_distribution<int32_t>(c.low, c.high)(random);
  };

  int saves = 0;
  for (int step = 0; step < c.steps && !HasFailure(); ++step) {
    int32_t n = draw_number();
    int operation = std::uniform_int_distribution<int>(0, 99)(random);
    SCOPED_TRACE("step " + std::to_string(step) + ", number " + std::to_string(n));
    FileError error{FileStep::open, -1};
    bool saved = false;
    if (operation < 45) {
      BookRecord* record = new_record(n, "+" + std::to_string(step));
      BookRecord copy = *record;
      ASSERT_EQ(book_list_insert(&list, record, &error), 1);
      model_insert(&model, copy);
      saved = true;
    } else if (operation < 80) {
      std::string before = file_read(data_path());
      unsigned long inode = file_inode(data_path());
      int expected = model_remove(&model, n);
      ASSERT_EQ(book_list_remove(&list, n, &error), expected);
      saved = expected == 1;
      if (!saved) {
        // Nothing to remove: the file is neither rewritten nor replaced.
        EXPECT_EQ(file_read(data_path()), before);
        EXPECT_EQ(file_inode(data_path()), inode);
      }
    } else {
      ASSERT_EQ(book_list_contains(list.head, n), model_contains(model, n));
    }
    ASSERT_NO_FATAL_FAILURE(expect_list_matches(list, model));
    if (saved) {
      ++saves;
      EXPECT_EQ(error.step, FileStep::none) << step_name(error.step) << " " << error.code;
      ASSERT_EQ(file_read(data_path()), model_file(model));
      EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"text.txt"});
    }
  }
  EXPECT_GT(saves, 0);

  // What the last save left loads back as the model.
  BookList reloaded{};
  FileError error{};
  ASSERT_EQ(books_load(&reloaded, folder.c_str(), &error), 1);
  expect_list_matches(reloaded, model);
  book_list_release(&reloaded);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StoreModel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
