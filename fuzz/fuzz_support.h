// What the fuzz targets share: a temporary folder for the catalogue, whole
// files written and read, and the checks that end the run with abort() and a
// line on standard error when the store's promises are broken.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "store/book_list.h"
#include "store/data_file.h"
#include "support/whole_file.h"

// Stops the run: libFuzzer reports the input that got here.
[[noreturn]] inline void fuzz_fail(const char* what) {
  std::fprintf(stderr, "bookcat fuzz: %s\n", what);
  std::abort();
}

inline std::string fuzz_folder_path;

inline void fuzz_folder_remove() {
  DIR* dir = opendir(fuzz_folder_path.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      unlinkat(dirfd(dir), entry->d_name, 0);
  closedir(dir);
  rmdir(fuzz_folder_path.c_str());
}

// A new folder for this process, on the memory file system when there is
// one: every save flushes to the disk, and a disk would make each run slow.
// It is removed at exit.
inline const char* fuzz_folder_make() {
  struct stat info;
  const char* base = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
  std::string name = std::string(base) + "/bookcat-fuzz-XXXXXX";
  if (!mkdtemp(name.data())) fuzz_fail("cannot make a temporary folder");
  fuzz_folder_path = name;
  std::atexit(fuzz_folder_remove);
  return fuzz_folder_path.c_str();
}

// Sends standard output to /dev/null.
inline void fuzz_output_discard() {
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) fuzz_fail("cannot discard the output");
  close(null_fd);
}

inline void fuzz_file_write(const std::string& path, const void* data, std::size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fuzz_fail("cannot create a file");
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, at, size);
    if (n <= 0) fuzz_fail("cannot write a file");
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

inline std::string fuzz_file_read(const std::string& path) {
  std::string bytes;
  if (!whole_file_read(path, &bytes)) fuzz_fail("cannot read a file");
  return bytes;
}

// The images of the list in list order, as a save writes them.
inline std::string fuzz_list_images(const BookList& list) {
  std::string bytes;
  unsigned char image[kRecordImageSize];
  for (const BookRecord* record = list.head; record; record = record->next) {
    book_record_encode(record, image);
    bytes.append(reinterpret_cast<const char*>(image), sizeof image);
  }
  return bytes;
}

// `count` equals the number of links, and with `ordered` the numbers never
// go down. The walk stops past `count` links, so a cycle is caught too.
inline void fuzz_check_list(const BookList& list, bool ordered) {
  if (list.count < 0) fuzz_fail("negative count");
  int32_t links = 0;
  const BookRecord* previous = nullptr;
  for (const BookRecord* record = list.head; record; record = record->next) {
    if (++links > list.count) fuzz_fail("more links than count, or a cycle");
    if (ordered && previous && previous->reg_no > record->reg_no) fuzz_fail("records out of order");
    previous = record;
  }
  if (links != list.count) fuzz_fail("fewer links than count");
}

// Loads folder/text.txt into a second list and checks that it holds exactly
// the images of `list`, with the same count.
inline void fuzz_check_reload(const BookList& list, const char* folder) {
  BookList again{};
  FileError error{};
  if (!books_load(&again, folder, &error)) fuzz_fail("reload failed");
  fuzz_check_list(again, false);
  if (again.count != list.count) fuzz_fail("reload gave another count");
  if (fuzz_list_images(again) != fuzz_list_images(list)) fuzz_fail("reload gave other records");
  book_list_release(&again);
}

// Fails when the folder holds anything but the named files: a save leaves no
// temporary file behind.
inline void fuzz_check_folder(const char* folder, const char* first, const char* second) {
  DIR* dir = opendir(folder);
  if (!dir) fuzz_fail("cannot list the folder");
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (std::strcmp(name, first) != 0 && (!second || std::strcmp(name, second) != 0))
      fuzz_fail("a file left behind in the folder");
  }
  closedir(dir);
}
