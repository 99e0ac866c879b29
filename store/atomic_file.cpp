#include "store/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

// Temporary files are named ".NAME.tmp-" plus six random characters from
// mkstemp, a name no one would choose for a file of their own, so that a
// leftover is recognised by its name alone.
std::string temp_prefix(const char* name) {
  return std::string(".") + name + ".tmp-";
}

constexpr std::size_t kRandomLength = 6;

bool is_random_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_leftover(const std::string& entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + kRandomLength || entry.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (std::size_t at = prefix.size(); at < entry.size(); ++at)
    if (!is_random_character(entry[at])) return false;
  return true;
}

// A temporary file is locked while its process has it open; this many
// tries at a new one when a remover took the first away in between.
constexpr int kCreateTries = 16;

// Closes the temporary file that a remover took away before it was locked.
void drop_unnamed(AtomicFile* file) {
  (void)file_close(file->fd);
  file->fd = -1;
  temporary_file_forget();
}

}  // namespace

int atomic_file_mode_for(const char* target) {
  FileInfo info;
  if (file_info_at(target, &info)) return info.mode;
  return file_mode_for_new();
}

int atomic_file_writable(const char* target, FileError* error) {
  if (file_may_write(target) || (errno != EACCES && errno != EPERM)) return 1;
  file_error_set(error, FileStep::not_writable, errno);
  return 0;
}

int atomic_file_open(AtomicFile* file, const char* folder, const char* name, int mode,
                     FileError* error) {
  file->folder = folder;
  file->target_path = file->folder + "/" + name;
  const std::string pattern = file->folder + "/" + temp_prefix(name) + "XXXXXX";
  for (int tries = 0;; ++tries) {
    file->temp_path = pattern;
    if (!temporary_file_create(&file->temp_path, &file->fd)) {
      file->fd = -1;
      file_error_set(error, FileStep::create_temp, errno);
      return 0;
    }
    // Another process removing leftovers may have found the new file
    // before it was locked, and removed it: then it has no name left.
    FileInfo info;
    if (!file_lock_wait(file->fd) || !file_info_of(file->fd, &info)) {
      file_error_set(error, FileStep::create_temp, errno);
      atomic_file_abandon(file);
      return 0;
    }
    if (info.links > 0) break;
    drop_unnamed(file);
    if (tries + 1 == kCreateTries) {
      file_error_set(error, FileStep::create_temp, EAGAIN);
      return 0;
    }
  }
  if (!file_set_mode(file->fd, mode)) {
    file_error_set(error, FileStep::create_temp, errno);
    atomic_file_abandon(file);
    return 0;
  }
  return 1;
}

int atomic_file_write(AtomicFile* file, const void* data, std::size_t size, FileError* error) {
  if (descriptor_write_all(file->fd, data, size)) return 1;
  file_error_set(error, FileStep::write, errno);
  return 0;
}

int atomic_file_commit(AtomicFile* file, FileError* error) {
  if (!file_sync(file->fd)) {
    file_error_set(error, FileStep::sync, errno);
    atomic_file_abandon(file);
    return 0;
  }
  // Closing can report a delayed write error on some file systems.
  int fd = file->fd;
  file->fd = -1;
  if (!file_close(fd)) {
    file_error_set(error, FileStep::write, errno);
    atomic_file_abandon(file);
    return 0;
  }
  if (!file_rename(file->temp_path.c_str(), file->target_path.c_str())) {
    file_error_set(error, FileStep::rename, errno);
    atomic_file_abandon(file);
    return 0;
  }
  temporary_file_forget();
  // The rename lives in the folder; until the folder is flushed a power cut
  // may bring back the old name.
  if (!folder_sync(file->folder.c_str())) {
    file_error_set(error, FileStep::sync_folder, errno);
    return 0;
  }
  return 1;
}

void atomic_file_abandon(AtomicFile* file) {
  int saved = errno;
  if (file->fd >= 0) (void)file_close(file->fd);
  file->fd = -1;
  (void)file_remove(file->temp_path.c_str());
  temporary_file_forget();
  errno = saved;
}

void atomic_file_remove_leftovers(const char* folder, const char* name) {
  std::vector<std::string> entries;
  if (!folder_list(folder, &entries)) return;
  const std::string prefix = temp_prefix(name);
  for (const std::string& entry : entries) {
    if (!is_leftover(entry, prefix)) continue;
    // A file still locked is another process's, at work now. Only a plain
    // file is opened to see: opening a device could act on it.
    const std::string path = std::string(folder) + "/" + entry;
    FileInfo info;
    int fd = -1;
    if (!file_info_of_link(path.c_str(), &info) || info.kind != FileKind::regular ||
        !file_open_look(path.c_str(), &fd))
      fd = -1;
    bool in_use = fd >= 0 && !file_lock_try(fd) && errno == EWOULDBLOCK;
    if (!in_use) (void)file_remove(path.c_str());
    if (fd >= 0) (void)file_close(fd);
  }
}

void atomic_file_remove_at_signal() {
  temporary_file_remove_at_signal();
}

int atomic_file_replace(const char* folder, const char* name, int mode, const void* data,
                        std::size_t size, FileError* error) {
  AtomicFile file;
  if (!atomic_file_open(&file, folder, name, mode, error)) return 0;
  if (!atomic_file_write(&file, data, size, error)) {
    atomic_file_abandon(&file);
    return 0;
  }
  return atomic_file_commit(&file, error);
}
