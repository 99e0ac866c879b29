// The store's save and lock over the platform's files, on both builds: a
// save meeting text.txt held open by another program (on Windows, where a
// replace can meet one) waits a while, then fails with the change kept in
// memory and the old file whole; the folder's lock keeps out a second copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "session.h"
#include "store/backup_file.h"
#include "store/book_list.h"
#include "store/data_file.h"
#include "store/folder_lock.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The test's folder (TestFolder), its lock held and its catalogue loaded.
struct StoreReplace : TestFolder {
  BookList list{};
  CatalogueLock lock{};

  void SetUp() override {
    FileError error{};
    ASSERT_TRUE(catalogue_lock_take(&lock, folder.c_str(), &error)) << std::strerror(error.code);
    book_list_init(&list);
    ASSERT_TRUE(books_load(&list, folder.c_str(), &error)) << std::strerror(error.code);
  }

  void TearDown() override {
    book_list_release(&list);
    catalogue_lock_release(&lock);
    TestFolder::TearDown();
  }

  std::string text(const std::string& name = "text.txt") const {
    return file_read(folder + "/" + name);
  }

  // Inserts a book numbered `reg_no` and gives what its save did.
  FileError insert(int32_t reg_no) {
    BookRecord* record = new BookRecord{};
    record->reg_no = reg_no;
    std::snprintf(record->title, sizeof record->title, "book %d", reg_no);
    FileError error{};
    (void)book_list_insert(&list, record, &error);
    return error;
  }

  // The names in the folder but the lock's own file.
  std::vector<std::string> names() const { return folder_names(folder); }
};

#ifdef _WIN32
// Opens text.txt as a virus scanner or an indexer might, so that no replace
// can take its name while it is open.
HANDLE hold_open(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}
#endif

TEST_F(StoreReplace, ASaveWaitsForTheFileHeldOpenAWhile) {
  ASSERT_EQ(insert(1).step, FileStep::none);
#ifdef _WIN32
  HANDLE held = hold_open(folder + "/text.txt");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(held);
  });
#endif
  FileError saved = insert(2);
#ifdef _WIN32
  release.join();
#endif
  EXPECT_EQ(saved.step, FileStep::none) << std::strerror(saved.code);
  EXPECT_EQ(text().size(), 2u * 108);
  EXPECT_EQ(names(), std::vector<std::string>{"text.txt"});
}

TEST_F(StoreReplace, ASaveGivesUpOnTheFileHeldOpenTooLongAndKeepsTheChange) {
#ifndef _WIN32
  GTEST_SKIP() << "a POSIX rename replaces a file held open at once";
#else
  ASSERT_EQ(insert(1).step, FileStep::none);
  const std::string old = text();
  ASSERT_EQ(old.size(), 108u);
  HANDLE held = hold_open(folder + "/text.txt");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FileError failed = insert(2);
  EXPECT_EQ(failed.step, FileStep::rename);
  EXPECT_EQ(failed.code, EBUSY);
  CloseHandle(held);
  // The old file whole, no temporary file left, the book in memory; the
  // next save writes it with the next change.
  EXPECT_EQ(text(), old);
  EXPECT_EQ(names(), std::vector<std::string>{"text.txt"});
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(insert(3).step, FileStep::none);
  EXPECT_EQ(text().size(), 3u * 108);
#endif
}

TEST_F(StoreReplace, BackupsKeepTheOldCatalogueThroughTheNextSaves) {
  ASSERT_EQ(insert(1).step, FileStep::none);
  const std::string old = text();
  // Two backups, the second never over the first: a second name of the
  // file (a hard link), or a copy, each under a name of its own.
  std::string first;
  std::string second;
  FileError error{};
  ASSERT_TRUE(backup_file_make(folder.c_str(), "text.txt", &first, &error))
      << std::strerror(error.code);
  ASSERT_TRUE(backup_file_make(folder.c_str(), "text.txt", &second, &error))
      << std::strerror(error.code);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.compare(0, 9, "text.txt."), 0) << first;
  ASSERT_EQ(insert(2).step, FileStep::none);
  ASSERT_EQ(insert(3).step, FileStep::none);
  EXPECT_EQ(text().size(), 3u * 108);
  EXPECT_EQ(text(first), old);
  EXPECT_EQ(text(second), old);
  EXPECT_EQ(names().size(), 3u);
}

TEST_F(StoreReplace, TheFolderLockKeepsOutASecondCopy) {
  CatalogueLock second{};
  FileError error{};
  EXPECT_FALSE(catalogue_lock_take(&second, folder.c_str(), &error));
  EXPECT_EQ(error.step, FileStep::lock);
  EXPECT_EQ(error.code, EWOULDBLOCK);
  catalogue_lock_release(&lock);
  EXPECT_TRUE(catalogue_lock_take(&second, folder.c_str(), &error)) << std::strerror(error.code);
  catalogue_lock_release(&second);
}

}  // namespace
