// The files part of the platform layer through its own interface, on both
// builds: bytes kept as written (binary), 64-bit sizes, the errno values the
// store acts on, locks per open file, the temporary file's removal, and the
// replace that waits for a file another program holds open (on Windows,
// where a replace can meet one).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "tests/harness/child_process.h"
#include "platform/files.h"
#include "platform/process.h"
#include "session.h"

#ifdef _WIN32
#include <windows.h>
#endif

// Every size and offset is 64 bits on both systems, where Windows' long is
// 32.
static_assert(std::is_same_v<decltype(FileInfo::size), std::int64_t>);
static_assert(std::is_same_v<decltype(FileChangeStamp::size), std::int64_t>);
static_assert(std::is_same_v<decltype(FileChangeStamp::modified_ns), std::int64_t>);
static_assert(
    std::is_same_v<decltype(&file_read_at), long (*)(int, void*, std::size_t, std::int64_t)>);
static_assert(std::is_same_v<decltype(&file_truncate), int (*)(int, std::int64_t)>);

namespace {

namespace fs = std::filesystem;

// What read_file gives for a file it cannot open.
std::string failed(int code) {
  std::string said = "(";
  said.append(std::strerror(code));
  said.push_back(')');
  return said;
}

// wine keeps a file removed while open whole, and its name, until the last
// handle closes, and says nothing of the removal meanwhile; Windows reports
// it as pending.
bool under_wine() {
#ifdef _WIN32
  HMODULE system = GetModuleHandleA("ntdll.dll");
  return system && GetProcAddress(system, "wine_get_version");
#else
  return false;
#endif
}

// The test's folder (TestFolder); paths in it joined with '/', which both
// systems take. Its files are read and written through the platform's own
// calls, which are what these tests test.
struct PlatformFile : TestFolder {
  std::string at(const char* name) const { return folder + "/" + name; }

  void write_file(const char* name, const std::string& bytes) const {
    int fd = -1;
    ASSERT_TRUE(file_create_new(at(name).c_str(), 0644, &fd)) << std::strerror(errno);
    ASSERT_TRUE(descriptor_write_all(fd, bytes.data(), bytes.size())) << std::strerror(errno);
    ASSERT_TRUE(file_close(fd));
  }

  std::string read_file(const char* name) const {
    int fd = -1;
    if (!file_open_read(at(name).c_str(), &fd)) return failed(errno);
    std::string bytes;
    char part[4096];
    long n;
    while ((n = descriptor_read(fd, part, sizeof part)) > 0)
      bytes.append(part, static_cast<std::size_t>(n));
    (void)file_close(fd);
    return bytes;
  }
};

TEST_F(PlatformFile, BytesAreKeptAsWritten) {
  // A line end, the byte that ends a text file on Windows, and a carriage
  // return: three bytes, read back as three, by a read and at an offset.
  const std::string bytes = "\n\x1a\r";
  write_file("bytes", bytes);
  FileInfo info;
  ASSERT_TRUE(file_info_at(at("bytes").c_str(), &info));
  EXPECT_EQ(info.kind, FileKind::regular);
  EXPECT_EQ(info.size, 3);
  EXPECT_EQ(read_file("bytes"), bytes);

  int fd = -1;
  ASSERT_TRUE(file_open_read(at("bytes").c_str(), &fd));
  char first = 0;
  ASSERT_EQ(descriptor_read(fd, &first, 1), 1);
  char rest[8] = {};
  EXPECT_EQ(file_read_at(fd, rest, sizeof rest, 1), 2);
  EXPECT_EQ(std::string(rest, 2), "\x1a\r");
  EXPECT_EQ(file_read_at(fd, rest, sizeof rest, 3), 0);
  // The read at an offset left the descriptor's own position where it was.
  char second = 0;
  ASSERT_EQ(descriptor_read(fd, &second, 1), 1);
  EXPECT_EQ(second, '\x1a');
  EXPECT_TRUE(file_close(fd));
}

TEST_F(PlatformFile, SizesAndOffsetsPastFourGibibytes) {
  constexpr std::int64_t kSize = (std::int64_t{5} << 30) + 3;
  write_file("large", "abc");
  int fd = -1;
  ASSERT_TRUE(file_open_write(at("large").c_str(), &fd));
  ASSERT_TRUE(file_truncate(fd, kSize)) << std::strerror(errno);
  FileInfo info;
  ASSERT_TRUE(file_info_of(fd, &info));
  EXPECT_EQ(info.size, kSize);
  EXPECT_EQ(info.stamp.size, kSize);
  ASSERT_TRUE(file_close(fd));

  ASSERT_TRUE(file_open_read(at("large").c_str(), &fd));
  char bytes[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(file_read_at(fd, bytes, sizeof bytes, kSize - 2), 2);
  EXPECT_EQ(bytes[0], '\0');
  EXPECT_EQ(bytes[1], '\0');
  EXPECT_EQ(file_read_at(fd, bytes, sizeof bytes, kSize), 0);
  EXPECT_EQ(file_read_at(fd, bytes, 3, 0), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_TRUE(file_close(fd));
}

TEST_F(PlatformFile, FailuresGiveTheErrnoTheStoreActsOn) {
  write_file("file", "x");
  write_file("other", "y");
  ASSERT_TRUE(fs::create_directory(folder + "/folder"));
  const std::string file = at("file");
  const std::string other = at("other");
  const std::string sub = at("folder");
  const std::string missing = at("missing");
  const std::string missing_inside = at("missing/file");
  struct Case {
    const char* what;
    std::function<int(int*)> call;
    int code;
  };
  const Case cases[] = {
      {"open a missing file", [&](int* fd) { return file_open_read(missing.c_str(), fd); }, ENOENT},
      {"open in a missing folder",
       [&](int* fd) { return file_open_read(missing_inside.c_str(), fd); }, ENOENT},
      {"create over a file", [&](int* fd) { return file_create_new(file.c_str(), 0644, fd); },
       EEXIST},
      {"create over a folder", [&](int* fd) { return file_create_new(sub.c_str(), 0644, fd); },
       EEXIST},
      {"write a folder", [&](int* fd) { return file_open_write(sub.c_str(), fd); }, EISDIR},
      {"what a missing name is",
       [&](int*) {
         FileInfo info;
         return file_info_at(missing.c_str(), &info);
       },
       ENOENT},
      {"where a file leads",
       [&](int*) {
         std::string target;
         return file_read_link(file.c_str(), &target);
       },
       EINVAL},
      {"rename onto a taken name",
       [&](int*) { return file_rename_if_free(file.c_str(), other.c_str()); }, EEXIST},
      {"link onto a taken name", [&](int*) { return file_link(file.c_str(), other.c_str()); },
       EEXIST},
      {"remove a missing file", [&](int*) { return file_remove(missing.c_str()); }, ENOENT},
      {"remove a folder", [&](int*) { return file_remove(sub.c_str()); }, EISDIR},
      {"open a file as a folder", [&](int* fd) { return folder_open(file.c_str(), fd); }, ENOTDIR},
      {"open a missing folder", [&](int* fd) { return folder_open(missing.c_str(), fd); }, ENOENT},
      {"list a missing folder",
       [&](int*) {
         std::vector<std::string> names;
         return folder_list(missing.c_str(), &names);
       },
       ENOENT},
  };
  for (const Case& one : cases) {
    int fd = -1;
    errno = 0;
    EXPECT_EQ(one.call(&fd), 0) << one.what;
    EXPECT_EQ(errno, one.code) << one.what << ": " << std::strerror(errno);
    if (fd >= 0) (void)file_close(fd);
  }
  // Nothing failed over anything.
  EXPECT_EQ(read_file("file"), "x");
  EXPECT_EQ(read_file("other"), "y");
  FileInfo info;
  ASSERT_TRUE(file_info_at(sub.c_str(), &info));
  EXPECT_EQ(info.kind, FileKind::folder);
  // A folder opens for reading, to be told apart by its kind, as the store
  // tells a folder named text.txt.
  int fd = -1;
  ASSERT_TRUE(file_open_read_at_once(sub.c_str(), &fd)) << std::strerror(errno);
  ASSERT_TRUE(file_info_of(fd, &info));
  EXPECT_EQ(info.kind, FileKind::folder);
  EXPECT_TRUE(file_close(fd));
}

TEST_F(PlatformFile, TheChangeStampTellsFilesApart) {
  write_file("text", "old");
  write_file("new", "new!");
  int first = -1;
  int second = -1;
  ASSERT_TRUE(file_open_read(at("text").c_str(), &first));
  ASSERT_TRUE(file_open_read(at("text").c_str(), &second));
  FileInfo one;
  FileInfo two;
  ASSERT_TRUE(file_info_of(first, &one));
  ASSERT_TRUE(file_info_of(second, &two));
  EXPECT_EQ(one.stamp.device, two.stamp.device);
  EXPECT_EQ(one.stamp.inode, two.stamp.inode);
  EXPECT_EQ(one.stamp.modified_ns, two.stamp.modified_ns);
  EXPECT_EQ(one.links, 1);
  EXPECT_TRUE(file_close(first));
  EXPECT_TRUE(file_close(second));
  // Replaced by another file: another file's index, its size.
  ASSERT_TRUE(file_rename(at("new").c_str(), at("text").c_str())) << std::strerror(errno);
  FileInfo replaced;
  ASSERT_TRUE(file_info_at(at("text").c_str(), &replaced));
  EXPECT_NE(replaced.stamp.inode, one.stamp.inode);
  EXPECT_EQ(replaced.stamp.size, 4);
  EXPECT_EQ(read_file("text"), "new!");
  EXPECT_EQ(read_file("new"), failed(ENOENT));
  // A second name is the same file.
  ASSERT_TRUE(file_link(at("text").c_str(), at("backup").c_str())) << std::strerror(errno);
  FileInfo linked;
  ASSERT_TRUE(file_info_at(at("backup").c_str(), &linked));
  EXPECT_EQ(linked.stamp.inode, replaced.stamp.inode);
  EXPECT_EQ(linked.links, 2);
}

TEST_F(PlatformFile, ALockKeepsOutEveryOtherOpenFile) {
  // The folder's lock, as the store takes it: a second opening of the
  // folder, even in the same program, is refused until the first closes.
  int holder = -1;
  int other = -1;
  ASSERT_TRUE(folder_open(folder.c_str(), &holder)) << std::strerror(errno);
  ASSERT_TRUE(folder_open(folder.c_str(), &other)) << std::strerror(errno);
  FileInfo one;
  FileInfo two;
  ASSERT_TRUE(file_info_of(holder, &one));
  ASSERT_TRUE(file_info_of(other, &two));
  EXPECT_EQ(one.stamp.device, two.stamp.device);
  EXPECT_EQ(one.stamp.inode, two.stamp.inode);
  ASSERT_TRUE(file_lock_try(holder)) << std::strerror(errno);
  errno = 0;
  EXPECT_FALSE(file_lock_try(other));
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_TRUE(file_close(holder));
  EXPECT_TRUE(file_lock_try(other)) << std::strerror(errno);
  EXPECT_TRUE(file_close(other));
  EXPECT_TRUE(folder_sync(folder.c_str()));
#ifdef _WIN32
  // Windows locks files only: the folder's lock is a hidden file in it.
  DWORD attributes = GetFileAttributesA(at(".bookcat.lock").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
#endif

  // A temporary file locked by its writer, found as a leftover would be.
  std::string path = at(".text.txt.tmp-XXXXXX");
  int writer = -1;
  ASSERT_TRUE(temporary_file_create(&path, &writer)) << std::strerror(errno);
  temporary_file_forget();
  ASSERT_TRUE(file_lock_wait(writer));
  ASSERT_TRUE(descriptor_write_all(writer, "locked", 6)) << std::strerror(errno);
  int looker = -1;
  ASSERT_TRUE(file_open_look(path.c_str(), &looker)) << std::strerror(errno);
  errno = 0;
  EXPECT_FALSE(file_lock_try(looker));
  EXPECT_EQ(errno, EWOULDBLOCK);
  // The lock keeps out only another lock: the file is read, and written by
  // its name, through other descriptors while it is held (as the export's
  // workbook library writes it).
  char bytes[8] = {};
  EXPECT_EQ(file_read_at(looker, bytes, sizeof bytes, 0), 6);
  EXPECT_EQ(std::string(bytes, 6), "locked");
  int by_name = -1;
  ASSERT_TRUE(file_open_write(path.c_str(), &by_name)) << std::strerror(errno);
  EXPECT_TRUE(descriptor_write_all(by_name, "LOCK", 4)) << std::strerror(errno);
  EXPECT_TRUE(file_close(by_name));
  EXPECT_EQ(file_read_at(writer, bytes, sizeof bytes, 0), 6);
  EXPECT_EQ(std::string(bytes, 6), "LOCKed");
  EXPECT_TRUE(file_close(writer));
  EXPECT_TRUE(file_lock_try(looker));
  EXPECT_TRUE(file_close(looker));
}

// What a second program gets when it asks for the lock of `folder`
// (tests/lock_child.cpp, through the harness): 0 when refused as held, 1
// when taken, 2 when the folder did not open, 3 for another failure; -1
// when it did not run to its end.
int lock_answer_elsewhere(const std::string& folder) {
  ChildOptions options;
  options.program = BOOKCAT_LOCK_CHILD;
  options.arguments = {folder};
  options.report = session_report_failure;
  ChildProcess child;
  if (!child_start(options, &child) || !child_finish(&child)) return -1;
  return child.status;
}

TEST_F(PlatformFile, ALockKeepsOutAnotherProgram) {
  int holder = -1;
  ASSERT_TRUE(folder_open(folder.c_str(), &holder)) << std::strerror(errno);
  ASSERT_TRUE(file_lock_try(holder)) << std::strerror(errno);
  EXPECT_EQ(lock_answer_elsewhere(folder), 0)
      << "0 refused, 1 taken, 2 no folder, 3 another failure";
  EXPECT_TRUE(file_close(holder));
  EXPECT_EQ(lock_answer_elsewhere(folder), 1);
}

TEST_F(PlatformFile, TheTemporaryFileIsRemovedWhileOpen) {
  std::string path = at(".text.txt.tmp-XXXXXX");
  int fd = -1;
  ASSERT_TRUE(temporary_file_create(&path, &fd)) << std::strerror(errno);
  ASSERT_EQ(path.size(), at(".text.txt.tmp-").size() + 6);
  for (std::size_t i = path.size() - 6; i < path.size(); ++i)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(path[i]))) << path;
  ASSERT_TRUE(descriptor_write_all(fd, "half", 4));
  // What a console's Ctrl-C or a signal does: the name goes at once or when
  // the program lets go of the file, and the file has no name left.
  temporary_file_remove_noted();
  FileInfo info;
  ASSERT_TRUE(file_info_of(fd, &info)) << std::strerror(errno);
  if (!under_wine()) {
    EXPECT_EQ(info.links, 0);
  }
  EXPECT_TRUE(file_close(fd));
  std::vector<std::string> names;
  ASSERT_TRUE(folder_list(folder.c_str(), &names));
  EXPECT_EQ(names, std::vector<std::string>{});

  // Forgotten, as after its rename: it stays.
  path = at(".text.txt.tmp-XXXXXX");
  ASSERT_TRUE(temporary_file_create(&path, &fd)) << std::strerror(errno);
  temporary_file_forget();
  temporary_file_remove_noted();
  EXPECT_TRUE(file_close(fd));
  ASSERT_TRUE(folder_list(folder.c_str(), &names));
  EXPECT_EQ(names, std::vector<std::string>{path.substr(folder.size() + 1)});
}

TEST_F(PlatformFile, AStreamIsWritableAsItWasOpened) {
  write_file("file", "x");
  int reading = -1;
  int writing = -1;
  int discard = -1;
  ASSERT_TRUE(file_open_read(at("file").c_str(), &reading));
  ASSERT_TRUE(file_open_write(at("file").c_str(), &writing));
  ASSERT_TRUE(file_open_discard(&discard));
  EXPECT_EQ(standard_streams_writable(reading), 0);
  EXPECT_EQ(standard_streams_writable(writing), 1);
  EXPECT_EQ(standard_streams_writable(discard), 1);
  EXPECT_TRUE(descriptor_write_all(discard, "gone", 4));
  int copy = -1;
  ASSERT_TRUE(file_duplicate(writing, &copy));
  EXPECT_EQ(standard_streams_writable(copy), 1);
  EXPECT_TRUE(descriptor_write_all(copy, "y", 1));
  for (int fd : {reading, writing, discard, copy}) EXPECT_TRUE(file_close(fd));
  EXPECT_EQ(standard_streams_writable(copy), 0);
  EXPECT_EQ(read_file("file"), "y");
}

#ifdef _WIN32
// Opens `path` as a virus scanner or an indexer might: without sharing its
// removal, so that no replace can take its name while it is open.
HANDLE hold_open(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}
#endif

TEST_F(PlatformFile, AReplaceWaitsForAFileHeldOpenAWhile) {
  write_file("text.txt", "old");
  write_file("new", "newer");
#ifdef _WIN32
  HANDLE held = hold_open(at("text.txt"));
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(held);
  });
#endif
  EXPECT_TRUE(file_rename(at("new").c_str(), at("text.txt").c_str())) << std::strerror(errno);
#ifdef _WIN32
  release.join();
#endif
  EXPECT_EQ(read_file("text.txt"), "newer");
}

TEST_F(PlatformFile, AReplaceGivesUpOnAFileHeldOpenTooLong) {
#ifndef _WIN32
  GTEST_SKIP() << "a POSIX rename replaces a file held open at once";
#else
  write_file("text.txt", "old catalogue");
  write_file("new", "new");
  HANDLE held = hold_open(at("text.txt"));
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  errno = 0;
  EXPECT_FALSE(file_rename(at("new").c_str(), at("text.txt").c_str()));
  EXPECT_EQ(errno, EBUSY);
  CloseHandle(held);
  // The old file whole, the new one still there to be tried again.
  EXPECT_EQ(read_file("text.txt"), "old catalogue");
  EXPECT_EQ(read_file("new"), "new");
  EXPECT_TRUE(file_rename(at("new").c_str(), at("text.txt").c_str())) << std::strerror(errno);
  EXPECT_EQ(read_file("text.txt"), "new");
#endif
}

}  // namespace
