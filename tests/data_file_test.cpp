// text.txt: the 108-byte image, loading (sizes, damage, failures), saving
// (whole or not at all), and the lock that keeps a second copy out.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/store_fixture.h"

namespace {

// The image of the test's own layout with every link word set to `link`.
std::string with_links(std::string images, uint32_t link) {
  for (std::size_t at = 104; at + 4 <= images.size(); at += 108) put_le32(&images, at, link);
  return images;
}

std::string encoded(const BookRecord& record) {
  unsigned char image[108];
  std::memset(image, 0xAA, sizeof image);
  book_record_encode(&record, image);
  return std::string(reinterpret_cast<const char*>(image), sizeof image);
}

std::vector<int32_t> numbers(int32_t how_many) {
  std::vector<int32_t> reg_nos;
  for (int32_t i = 0; i < how_many; ++i) reg_nos.push_back(i % 2 ? -i : i * 7);
  return reg_nos;
}

// ---------------------------------------------------------------------------
// The image.

TEST(RecordImage, FieldsAtTheirOffsetsLittleEndianLinkZero) {
  BookRecord other{};
  BookRecord record{};
  record.reg_no = 0x01020304;
  set_field(record.title, "ABCDEFGHIJKLMNOPQRST");               // full width, no NUL
  set_field(record.author, "\xC0\xEE\xB0\xD7\xB6\xC5\xB8\xA6");  // four GBK characters
  record.class_no = -2;
  set_field(record.publisher, std::string(50, '\xFF'));
  set_field(record.pub_date, "20240131");
  set_field(record.price,
            "\x80\x81"
            "12345678");
  record.next = &other;  // a memory address has no place in the file

  std::string expected = std::string("\x04\x03\x02\x01") + "ABCDEFGHIJKLMNOPQRST" +
                         "\xC0\xEE\xB0\xD7\xB6\xC5\xB8\xA6" + "\xFE\xFF\xFF\xFF" +
                         std::string(50, '\xFF') + "20240131" +
                         "\x80\x81"
                         "12345678" +
                         std::string(4, '\0');
  ASSERT_EQ(expected.size(), 108u);
  std::string image = encoded(record);
  EXPECT_EQ(image, expected);
  struct Field {
    std::size_t at;
    std::string bytes;
  };
  const Field fields[] = {{0, "\x04\x03\x02\x01"},
                          {4, "ABCD"},
                          {24, "\xC0\xEE"},
                          {32, "\xFE\xFF\xFF\xFF"},
                          {36, "\xFF"},
                          {86, "2024"},
                          {94, "\x80\x81"},
                          {104, std::string(4, '\0')}};
  for (const Field& field : fields)
    EXPECT_EQ(image.substr(field.at, field.bytes.size()), field.bytes) << "offset " << field.at;
}

TEST(RecordImage, NumbersAreSignedLittleEndian) {
  struct Case {
    int32_t value;
    std::string bytes;
  };
  const Case cases[] = {
      {0, std::string(4, '\0')},           {1, std::string("\x01\0\0\0", 4)},
      {256, std::string("\0\x01\0\0", 4)}, {-1, "\xFF\xFF\xFF\xFF"},
      {INT32_MAX, "\xFF\xFF\xFF\x7F"},     {INT32_MIN, std::string("\0\0\0\x80", 4)},
      {0x01020304, "\x04\x03\x02\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    BookRecord record{};
    record.reg_no = c.value;
    record.class_no = c.value;
    std::string image = encoded(record);
    EXPECT_EQ(image.substr(0, 4), c.bytes);
    EXPECT_EQ(image.substr(32, 4), c.bytes);
    BookRecord back{};
    book_record_decode(reinterpret_cast<const unsigned char*>(image.data()), &back);
    EXPECT_EQ(back.reg_no, c.value);
    EXPECT_EQ(back.class_no, c.value);
  }
}

// Every byte of every text field survives the round trip, whatever it is:
// none, full width with no NUL, above 0x7F, or junk after the NUL.
TEST(RecordImage, RoundTripKeepsEveryByte) {
  struct Case {
    const char* name;
    std::string text;  // put into each field, cut at its width
  };
  const Case cases[] = {
      {"empty", ""},
      {"full width, no NUL", std::string(50, 'x')},
      {"bytes above 0x7F", std::string(50, '\xA1')},
      {"every byte value",
       [] {
         std::string all;
         for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
         return all;
       }()},
      {"bytes after the NUL", std::string("ab\0\xFFjunk\x80tail", 12) + std::string(38, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BookRecord record{};
    record.reg_no = -123456;
    record.class_no = 654321;
    set_field(record.title, c.text);
    set_field(record.author, c.text);
    set_field(record.publisher, c.text);
    set_field(record.pub_date, c.text);
    set_field(record.price, c.text);
    std::string image = encoded(record);
    EXPECT_EQ(image, image_of(record));

    // The link word of a stored image is ignored, whatever it holds.
    put_le32(&image, 104, 0xDEADBEEF);
    BookRecord back;
    std::memset(&back, 0x5A, sizeof back);
    book_record_decode(reinterpret_cast<const unsigned char*>(image.data()), &back);
    EXPECT_EQ(back.next, nullptr);
    EXPECT_EQ(image_of(back), image_of(record));
  }
}

// ---------------------------------------------------------------------------
// Loading.

struct LoadCase {
  const char* name;
  std::vector<int32_t> reg_nos;
  std::string fragment;  // bytes after the last whole image
  uint32_t link;         // the link word stored in every image
};

const LoadCase kLoadCases[] = {
    {"0 bytes", {}, "", 0},
    {"216 bytes", {10, 20}, "", 0},
    {"216 bytes out of order", {30, 10}, "", 0},
    {"250 bytes: the last 34 are a fragment", {10, 20}, std::string(34, '\x7E'), 0},
    {"a fragment of 107 bytes", {5}, std::string(107, '\x01'), 0},
    {"a fragment alone", {}, "abc", 0},
    {"link words like addresses", {1, 2, 3}, "", 0xDEADBEEF},
    {"link words all ones", {1, 2, 3}, "", 0xFFFFFFFF},
    {"equal numbers and 0", {0, 0, -1}, "", 1},
};

using LoadTest = StoreTest;

TEST_F(LoadTest, TakesWholeImagesInFileOrderAndTheNextSaveDropsTheRest) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    book_list_release(&list);
    std::string images = images_of(c.reg_nos);
    load_from(this, with_links(images, c.link) + c.fragment);
    expect_list_sound(list, false);
    EXPECT_EQ(reg_nos_of(list), c.reg_nos);
    std::string loaded;
    for (const BookRecord* record = list.head; record; record = record->next)
      loaded += image_of(*record);
    EXPECT_EQ(loaded, images);

    FileError error{};
    ASSERT_EQ(books_save(&list, &error), 1) << step_name(error.step);
    EXPECT_EQ(file_read(data_path()), images);
  }
}

// Fields as a file may hold them: full width with no NUL, bytes above 0x7F,
// junk after the NUL. Loading keeps them byte for byte and so does the save.
TEST_F(LoadTest, KeepsEveryByteOfOddFieldsThroughASave) {
  std::string full(108, '\0');
  put_le32(&full, 0, 0x80000000u);
  for (std::size_t at = 4; at < 104; ++at)
    full[at] = static_cast<char>(0x80 + at);  // no NUL anywhere in the text fields
  put_le32(&full, 32, 77);
  put_le32(&full, 104, 0x12345678);

  std::string junk(108, '\0');
  put_le32(&junk, 0, 5);
  const std::size_t starts[] = {4, 24, 36, 86, 94};
  const std::size_t widths[] = {20, 8, 50, 8, 10};
  for (int i = 0; i < 5; ++i) {
    junk[starts[i]] = 'a';  // "a", then a NUL, then junk to the width
    for (std::size_t k = 2; k < widths[i]; ++k) junk[starts[i] + k] = static_cast<char>(0xF0 + k);
  }
  put_le32(&junk, 104, 0xFFFFFFFF);

  load_from(this, full + junk);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(image_of(*list.head), with_links(full, 0));
  EXPECT_EQ(image_of(*list.head->next), with_links(junk, 0));

  FileError error{};
  ASSERT_EQ(book_list_insert(&list, new_record(9), &error), 1);
  BookRecord* added = new_record(9);
  EXPECT_EQ(file_read(data_path()), with_links(full, 0) + with_links(junk, 0) + image_of(*added));
  delete added;
}

TEST_F(LoadTest, MissingFileIsCreatedEmpty) {
  list.count = 99;
  FileError error{FileStep::lock, -1};
  ASSERT_EQ(books_load(&list, folder.c_str(), &error), 1);
  EXPECT_EQ(error.step, FileStep::none);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.count, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(data_path()));
  EXPECT_EQ(std::filesystem::file_size(data_path()), 0u);
}

// A saved file cut at every length loads the whole images before the cut.
TEST_F(LoadTest, EveryTruncationLoadsTheWholeImagesBeforeIt) {
  FileError error{};
  ASSERT_EQ(books_load(&list, folder.c_str(), &error), 1);
  for (int32_t reg_no : {-3, 40, 12})
    ASSERT_EQ(book_list_insert(&list, new_record(reg_no), &error), 1);
  book_list_release(&list);
  const std::string saved = file_read(data_path());
  ASSERT_EQ(saved.size(), 3u * 108);

  for (std::size_t length = 0; length <= saved.size(); ++length) {
    SCOPED_TRACE(length);
    load_from(this, saved.substr(0, length));
    expect_list_sound(list, true);
    EXPECT_EQ(list.count, static_cast<int32_t>(length / 108));
    std::string loaded;
    for (const BookRecord* record = list.head; record; record = record->next)
      loaded += image_of(*record);
    EXPECT_EQ(loaded, saved.substr(0, length / 108 * 108));
    book_list_release(&list);
  }
}

// The reader for programs that only read: each load case and a catalogue
// larger than its buffer, cut at lengths around the buffer's end, give the
// same images as a load, and the bytes after the last image as the fragment.
TEST_F(LoadTest, ReaderGivesWhatALoadTakesAndTheFragment) {
  std::vector<std::string> files;
  for (const LoadCase& c : kLoadCases)
    files.push_back(with_links(images_of(c.reg_nos), c.link) + c.fragment);
  const std::string large = images_of(numbers(20000));
  for (std::size_t cut : {std::size_t{9709} * 108, std::size_t{9709} * 108 + 50, large.size() - 1})
    files.push_back(large.substr(0, cut));
  for (const std::string& file : files) {
    SCOPED_TRACE(file.size());
    load_from(this, file);
    std::string loaded;
    for (const BookRecord* record = list.head; record; record = record->next)
      loaded += image_of(*record);
    book_list_release(&list);

    BookReader reader;
    FileError error{FileStep::lock, -1};
    ASSERT_EQ(book_reader_open(&reader, folder.c_str(), &error), 1);
    std::string read;
    BookRecord record;
    while (book_reader_next(&reader, &record, &error)) read += image_of(record);
    EXPECT_EQ(error.step, FileStep::none) << step_name(error.step);
    EXPECT_EQ(read, loaded);
    EXPECT_EQ(reader.fragment, file.size() % 108);
    book_reader_close(&reader);
  }
}

TEST_F(LoadTest, ReaderCreatesNoFileAndOpensNoFolder) {
  BookReader reader;
  FileError error{};
  EXPECT_EQ(book_reader_open(&reader, folder.c_str(), &error), 0);
  EXPECT_EQ(error.step, FileStep::open);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{});
  ASSERT_TRUE(std::filesystem::create_directory(data_path()));
  EXPECT_EQ(book_reader_open(&reader, folder.c_str(), &error), 0);
  EXPECT_EQ(error.step, FileStep::not_regular);
}

// Far more records than one read or write moves at a time.
TEST_F(LoadTest, LargeCatalogueLoadsAndSavesWhole) {
  const std::vector<int32_t> reg_nos = numbers(30001);
  const std::string images = images_of(reg_nos);
  load_from(this, images + "frag");
  expect_list_sound(list, false);
  EXPECT_EQ(reg_nos_of(list), reg_nos);
  FileError error{};
  ASSERT_EQ(books_save(&list, &error), 1) << step_name(error.step);
  EXPECT_EQ(file_read(data_path()), images);
}

TEST_F(LoadTest, RemovesLeftoversOfAnInterruptedSaveOnly) {
  const std::vector<std::string> leftovers = {".text.txt.tmp-AbC123", ".text.txt.tmp-zzzzzz"};
  // A user's own backup by a name like the temporary files' stays.
  const std::vector<std::string> others = {".text.txt.tmp-AbC12",   ".text.txt.tmp-AbC1234",
                                           ".text.txt.tmp-Ab.123",  "text.txt.tmp-AbC123",
                                           ".other.txt.tmp-AbC123", ".text.txt.backup",
                                           ".text.txt.AbC123",      "notes"};
  for (const std::string& name : leftovers) file_write(path(name), "half a save");
  for (const std::string& name : others) file_write(path(name), "keep");
  load_from(this, images_of({1}));
  EXPECT_EQ(list.count, 1);
  std::vector<std::string> expected = others;
  expected.push_back("text.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_entries(folder), expected);
}

#if !defined(_WIN32)
struct LoadFailure {
  const char* name;
  void (*prepare)(const std::string& folder);  // makes text.txt unreadable
  const char* subfolder;                       // where to load, inside the folder
  FileStep step;
  int code;  // 0: any
};

const LoadFailure kLoadFailures[] = {
    {"text.txt is a folder",
     [](const std::string& folder) {
       mkdir((folder + "/text.txt").c_str(), 0755);
       file_write(folder + "/text.txt/inside", "keep");
     },
     "", FileStep::not_regular, EISDIR},
    {"text.txt is a FIFO with no writer",
     [](const std::string& folder) { mkfifo((folder + "/text.txt").c_str(), 0644); }, "",
     FileStep::not_regular, 0},
    {"the folder does not exist", [](const std::string&) {}, "/missing", FileStep::open, ENOENT},
};

// Run in a child, so that a load that waits forever ends the test with a
// failure instead of hanging it.
#endif

TEST_F(LoadTest, FileThatCannotBeReadLeavesTheListEmptyAndTheNameAlone) {
  BUILD_NEEDS(fork);
#if !defined(_WIN32)
  for (const LoadFailure& c : kLoadFailures) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove_all(data_path(), ignored);
    c.prepare(folder);
    const std::vector<std::string> before = folder_entries(folder);
    const std::string where = folder + c.subfolder;
    bool ok = false;
    ChildResult child = run_in_child(
        [&] {
          list.count = 5;
          FileError error{FileStep::none, 0};
          int result = books_load(&list, where.c_str(), &error);
          int64_t left = list.head ? -1 : list.count;
          return ChildResult{result, error, left};
        },
        &ok);
    ASSERT_TRUE(ok) << "the load did not come back";
    EXPECT_EQ(child.result, 0);
    EXPECT_EQ(child.error.step, c.step) << step_name(child.error.step);
    if (c.code) {
      EXPECT_EQ(child.error.code, c.code) << std::strerror(child.error.code);
    }
    EXPECT_NE(child.error.code, 0);
    EXPECT_EQ(child.detail, 0) << "list not left empty";
    EXPECT_EQ(folder_entries(folder), before);
  }
#endif
}

// Memory runs out part-way: the records read so far must not survive, since
// the next save would replace the catalogue with them.
TEST_F(LoadTest, MemoryRunningOutPartWayLeavesTheListEmpty) {
  BUILD_NEEDS(fork);
  BUILD_NEEDS(address_limit);
#if !defined(_WIN32)
  const std::string images = images_of(numbers(400000));  // 43 MB in the file
  file_write(data_path(), images);
  bool ok = false;
  ChildResult child = run_in_child(
      [&] {
        // Room for the loader's buffer and some records, not for all of them.
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1) return ChildResult{-1, {}, 0};
        std::fclose(statm);
        rlim_t room =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16u << 20);
        struct rlimit limit = {room, room};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return ChildResult{-1, {}, 0};
        FileError error{FileStep::none, 0};
        int result = books_load(&list, folder.c_str(), &error);
        int64_t left = list.head ? -1 : list.count;
        return ChildResult{result, error, left};
      },
      &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(child.result, 0);
  EXPECT_EQ(child.error.step, FileStep::memory) << step_name(child.error.step);
  EXPECT_EQ(child.detail, 0) << "list not left empty";
  EXPECT_EQ(file_read(data_path()), images);
  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"text.txt"});
#endif
}

// ---------------------------------------------------------------------------
// Saving.

using SaveTest = StoreTest;

// The file size limit stops the write in the middle of the new file. As root
// no permission would.
TEST_F(SaveTest, WriteFailingPartWayKeepsTheOldFileByteForByte) {
  BUILD_NEEDS(fork);
  BUILD_NEEDS(limits);
#if !defined(_WIN32)
  const std::string big = images_of(numbers(30000));  // 3.24 MB
  load_from(this, big);
  const std::string old = images_of({1, 2});
  file_write(data_path(), old);
  forget_file(&list);

  bool ok = false;
  ChildResult child = run_in_child(
      [&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {big.size() / 2, big.size() / 2};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return ChildResult{-1, {}, 0};
        FileError error{FileStep::none, 0};
        return ChildResult{books_save(&list, &error), error, 0};
      },
      &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(child.result, 0);
  EXPECT_EQ(child.error.step, FileStep::write) << step_name(child.error.step);
  EXPECT_EQ(child.error.code, EFBIG) << std::strerror(child.error.code);
  EXPECT_EQ(file_read(data_path()), old);
  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"text.txt"});

  // Without the limit the same list saves whole.
  FileError error{};
  ASSERT_EQ(books_save(&list, &error), 1) << step_name(error.step);
  EXPECT_EQ(file_read(data_path()), big);
#endif
}

TEST_F(SaveTest, FolderWhereNoFileCanBeCreated) {
  struct Case {
    const char* name;
    const char* subfolder;
    int code;
  };
  const Case cases[] = {
    {"folder does not exist", "/gone", ENOENT},
#if defined(_WIN32)
    // Windows says the path is not found.
    {"folder is a file", "/plain", ENOENT},
#else
    {"folder is a file", "/plain", ENOTDIR},
#endif
  };
  file_write(path("plain"), "keep");
  load_from(this, images_of({3, 4}));
  const std::string old = file_read(data_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string where = folder + c.subfolder;
    BookList elsewhere = list;
    elsewhere.folder = where.c_str();
    forget_file(&elsewhere);
    FileError error{};
    EXPECT_EQ(books_save(&elsewhere, &error), 0);
    EXPECT_EQ(error.step, FileStep::create_temp) << step_name(error.step);
    EXPECT_EQ(error.code, c.code) << std::strerror(error.code);
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"plain", "text.txt"}));
    EXPECT_EQ(file_read(path("plain")), "keep");
    EXPECT_EQ(file_read(data_path()), old);
  }
}

// A failed save keeps each change in memory; the next save that works writes
// them all.
TEST_F(SaveTest, ChangesSurviveFailedSavesAndTheNextSaveWritesThemAll) {
  load_from(this, images_of({10, 20}));
  // A folder in text.txt's place: the new file is written but cannot be put
  // there.
  ASSERT_TRUE(std::filesystem::remove(data_path()));
  ASSERT_TRUE(std::filesystem::create_directory(data_path()));
  file_write(data_path() + "/inside", "keep");
  forget_file(&list);

  FileError error{};
  EXPECT_EQ(book_list_insert(&list, new_record(15), &error), 1);
  EXPECT_EQ(error.step, FileStep::rename) << step_name(error.step);
  EXPECT_NE(error.code, 0);
  EXPECT_EQ(book_list_remove(&list, 10, &error), 1);
  EXPECT_EQ(error.step, FileStep::rename) << step_name(error.step);
  expect_list_sound(list, true);
  EXPECT_EQ(reg_nos_of(list), (std::vector<int32_t>{15, 20}));
  EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"text.txt", "text.txt/inside"}));
  EXPECT_EQ(file_read(data_path() + "/inside"), "keep");

  std::filesystem::remove_all(data_path());
  EXPECT_EQ(book_list_insert(&list, new_record(30), &error), 1);
  EXPECT_EQ(error.step, FileStep::none) << step_name(error.step);
  EXPECT_EQ(reg_nos_of(list), (std::vector<int32_t>{15, 20, 30}));
  expect_file_mirrors(*this, list);
}

TEST_F(SaveTest, KeepsThePermissionsOfTheFileItReplaces) {
  BUILD_NEEDS(file_modes);
  namespace fs = std::filesystem;
  file_write(data_path(), "");
  fs::permissions(data_path(), fs::perms::owner_read | fs::perms::owner_write);
  load_from(this, images_of({1}));
  FileError error{};
  ASSERT_EQ(book_list_insert(&list, new_record(2), &error), 1);
  EXPECT_EQ(fs::status(data_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// ---------------------------------------------------------------------------
// The lock. flock locks belong to an open file description, so the second
// copy of the program is played by a forked child, which opens its own.

using LockTest = StoreTest;

TEST_F(LockTest, SecondCopyIsRefusedWhileTheFirstRuns) {
  BUILD_NEEDS(fork);
#if !defined(_WIN32)
  const std::string where = folder;
  auto lock_in_child = [&](const std::string& target) {
    bool ok = false;
    ChildResult child = run_in_child(
        [&] {
          FileError error{FileStep::none, 0};
          FolderLock lock{-1};
          return ChildResult{folder_lock_take(&lock, target.c_str(), &error), error, 0};
        },
        &ok);
    EXPECT_TRUE(ok);
    return child;
  };

  // A copy that has ended holds nothing.
  EXPECT_EQ(lock_in_child(where).result, 1);

  FileError error{};
  FolderLock lock{-1};
  ASSERT_EQ(folder_lock_take(&lock, where.c_str(), &error), 1) << step_name(error.step);
  ChildResult second = lock_in_child(where);
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.error.step, FileStep::lock) << step_name(second.error.step);
  EXPECT_EQ(second.error.code, EWOULDBLOCK) << std::strerror(second.error.code);

  // Given back, it can be taken again.
  folder_lock_release(&lock);
  EXPECT_EQ(lock.fd, -1);
  EXPECT_EQ(lock_in_child(where).result, 1);

  // Another folder is another catalogue.
  const std::string other = session_folder_make();
  EXPECT_EQ(lock_in_child(other).result, 1);
  session_folder_remove(other);
#endif
}

}  // namespace
