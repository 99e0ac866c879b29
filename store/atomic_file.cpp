#include "store/atomic_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/signals.h"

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

bool is_leftover(const char* entry, const std::string& prefix) {
  if (std::strlen(entry) != prefix.size() + kRandomLength ||
      std::strncmp(entry, prefix.c_str(), prefix.size()) != 0)
    return false;
  for (const char* c = entry + prefix.size(); *c; ++c)
    if (!is_random_character(*c)) return false;
  return true;
}

// The temporary file open now, for the signal handler: its path, valid
// while temp_noted is 1. The path is written with every signal blocked.
char temp_noted_path[PATH_MAX];
volatile sig_atomic_t temp_noted = 0;

// The action each signal had before atomic_file_remove_at_signal.
struct sigaction earlier_actions[NSIG];

void temp_note(const std::string& path) {
  if (path.size() >= sizeof temp_noted_path) return;  // no system call takes it either
  std::memcpy(temp_noted_path, path.c_str(), path.size() + 1);
  temp_noted = 1;
}

void temp_forget() {
  temp_noted = 0;
}

// Removes the noted file, then lets the signal take its course: with the
// earlier action back in place, the signal raised here arrives once the
// handler returns.
void remove_then_end(int signal_number) {
  int saved = errno;
  if (temp_noted) unlink(temp_noted_path);
  temp_noted = 0;
  sigaction(signal_number, &earlier_actions[signal_number], nullptr);
  raise(signal_number);
  errno = saved;
}

// A temporary file is locked while its process has it open; this many
// tries at a new one when a remover took the first away in between.
constexpr int kCreateTries = 16;

// Links followed at most, as the system's own limit.
constexpr int kMaxLinks = 40;

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int atomic_file_sync_folder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = fsync(fd) == 0;
  int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

std::string file_place_path(const FilePlace& place) {
  return place.folder + "/" + place.name;
}

int atomic_file_locate(const char* path_given, FilePlace* place, FileError* error) {
  std::string path = path_given;
  const uid_t user = geteuid();
  for (int links = 0;; ++links) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      // Nothing by the name itself: a new file, or a folder the open will
      // report on. Nothing at the end of a link: a link to nothing.
      if (links == 0) break;
      file_error_set(error, errno == ENOENT ? FileStep::dangling_link : FileStep::open, errno);
      return 0;
    }
    // As the kernel's protected_symlinks: a link is followed only when it
    // is the user's own, and so is what it leads to.
    if ((S_ISLNK(info.st_mode) || links > 0) && info.st_uid != user) {
      file_error_set(error, FileStep::foreign_link, EPERM);
      return 0;
    }
    if (!S_ISLNK(info.st_mode)) break;
    char target[PATH_MAX];
    ssize_t length = links < kMaxLinks ? readlink(path.c_str(), target, sizeof target) : -1;
    if (length < 0 || static_cast<std::size_t>(length) == sizeof target) {
      file_error_set(error, FileStep::open, links < kMaxLinks && length < 0 ? errno : ELOOP);
      return 0;
    }
    std::string next(target, static_cast<std::size_t>(length));
    path = next[0] == '/' ? next : folder_of(path).append("/").append(next);
  }
  place->folder = folder_of(path);
  place->name = name_of(path);
  return 1;
}

int atomic_file_mode_for(const char* path) {
  FileInfo info;
  return file_info_at(path, &info) ? info.mode : file_mode_for_new();
}

int atomic_file_may_replace(const char* path, FileError* error) {
  if (file_may_write(path) || (errno != EACCES && errno != EPERM)) return 1;
  file_error_set(error, FileStep::not_writable, errno);
  return 0;
}

int atomic_file_open(AtomicFile* file, const char* folder, const char* name, mode_t mode,
                     FileError* error) {
  file->folder = folder;
  file->target_path = file->folder + "/" + name;
  const std::string pattern = file->folder + "/" + temp_prefix(name) + "XXXXXX";
  for (int tries = 0;; ++tries) {
    file->temp_path = pattern;
    // Noted for the signal handler as it is made, with no signal between.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    // mkostemp opens with O_CREAT | O_EXCL, which never follows a link.
    file->fd = mkostemp(file->temp_path.data(), O_CLOEXEC);
    int code = errno;
    if (file->fd >= 0) temp_note(file->temp_path);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (file->fd < 0) {
      file_error_set(error, FileStep::create_temp, code);
      return 0;
    }
    // Another process removing leftovers may have found the new file
    // before it was locked, and removed it: then it has no name left.
    struct stat info;
    if (flock(file->fd, LOCK_EX) != 0 || fstat(file->fd, &info) != 0) {
      file_error_set(error, FileStep::create_temp, errno);
      atomic_file_abandon(file);
      return 0;
    }
    if (info.st_nlink > 0) break;
    close(file->fd);
    file->fd = -1;
    temp_forget();
    if (tries + 1 == kCreateTries) {
      file_error_set(error, FileStep::create_temp, EAGAIN);
      return 0;
    }
  }
  if (fchmod(file->fd, mode) != 0) {
    file_error_set(error, FileStep::create_temp, errno);
    atomic_file_abandon(file);
    return 0;
  }
  return 1;
}

int atomic_file_write(AtomicFile* file, const void* data, std::size_t size, FileError* error) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(file->fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      file_error_set(error, FileStep::write, errno);
      return 0;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 1;
}

int atomic_file_commit(AtomicFile* file, FileError* error) {
  if (fsync(file->fd) != 0) {
    file_error_set(error, FileStep::sync, errno);
    atomic_file_abandon(file);
    return 0;
  }
  // close() can report a delayed write error on some file systems.
  int fd = file->fd;
  file->fd = -1;
  if (close(fd) != 0) {
    file_error_set(error, FileStep::write, errno);
    atomic_file_abandon(file);
    return 0;
  }
  if (rename(file->temp_path.c_str(), file->target_path.c_str()) != 0) {
    file_error_set(error, FileStep::rename, errno);
    atomic_file_abandon(file);
    return 0;
  }
  temp_forget();
  // The rename lives in the folder; until the folder is flushed a power cut
  // may bring back the old name.
  if (!atomic_file_sync_folder(file->folder)) {
    file_error_set(error, FileStep::sync_folder, errno);
    return 0;
  }
  return 1;
}

void atomic_file_abandon(AtomicFile* file) {
  int saved = errno;
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
  unlink(file->temp_path.c_str());
  temp_forget();
  errno = saved;
}

void atomic_file_remove_leftovers(const char* folder, const char* name) {
  DIR* dir = opendir(folder);
  if (!dir) return;
  std::string prefix = temp_prefix(name);
  while (dirent* entry = readdir(dir)) {
    if (!is_leftover(entry->d_name, prefix)) continue;
    // A file still locked is another process's, at work now. Only a plain
    // file is opened to see: opening a device could act on it.
    struct stat info;
    int fd =
        fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            ? openat(dirfd(dir), entry->d_name,
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
            : -1;
    bool in_use = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!in_use) unlinkat(dirfd(dir), entry->d_name, 0);
    if (fd >= 0) close(fd);
  }
  closedir(dir);
}

void atomic_file_remove_at_signal() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction earlier;
    // The numbers the C library keeps for itself are refused here.
    if (signal_default(signal_number) != SignalDefault::end ||
        sigaction(signal_number, nullptr, &earlier) != 0)
      continue;
    if (!(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler == SIG_IGN) continue;
    earlier_actions[signal_number] = earlier;
    struct sigaction action {};
    action.sa_handler = remove_then_end;
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

int atomic_file_replace(const char* folder, const char* name, mode_t mode, const void* data,
                        std::size_t size, FileError* error) {
  AtomicFile file;
  if (!atomic_file_open(&file, folder, name, mode, error)) return 0;
  if (!atomic_file_write(&file, data, size, error)) {
    atomic_file_abandon(&file);
    return 0;
  }
  return atomic_file_commit(&file, error);
}
