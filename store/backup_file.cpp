#include "store/backup_file.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>

#include "platform/files.h"
#include "platform/process.h"
#include "store/data_file.h"

namespace {

constexpr std::size_t kCopyBufferSize = 1 << 20;

// The local date and time, to the second, in a form that sorts as it reads
// and holds no colon (which some file systems and programs refuse).
std::string stamp_now() {
  std::tm local;
  (void)local_time_now(&local);  // all zero when the clock cannot be read
  char text[64];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
  return std::string(text, length);
}

std::string backup_name_for(const char* name, const std::string& stamp, int number) {
  std::string text = name;
  text.append(".").append(stamp);
  if (number > 1) text.append("-").append(std::to_string(number));
  return text;
}

// Copies folder/name into a new temporary file beside it and flushes it. 1
// with *copy open on it; 0 with *error set and nothing left behind.
int copy_to_temporary(const char* folder, const char* name, AtomicFile* copy, FileError* error) {
  std::string source = std::string(folder) + "/" + name;
  int in = -1;
  FileInfo info;
  if (!file_open_read(source.c_str(), &in) || !file_info_of(in, &info)) {
    file_error_set(error, FileStep::open, errno);
    if (in >= 0) (void)file_close(in);
    return 0;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBufferSize]);
  if (!buffer) {
    (void)file_close(in);
    file_error_set(error, FileStep::memory, ENOMEM);
    return 0;
  }
  if (!atomic_file_open(copy, folder, name, info.mode, error)) {
    (void)file_close(in);
    return 0;
  }
  for (;;) {
    long n = descriptor_read(in, buffer.get(), kCopyBufferSize);
    if (n < 0) {
      file_error_set(error, FileStep::read, errno);
      break;
    }
    if (n == 0) {
      // The copy is the file as it was, its time of change too; a copy
      // with a time of its own still keeps every byte.
      static_cast<void>(file_set_modified(copy->fd, info.stamp.modified_ns));
      if (file_sync(copy->fd)) {
        (void)file_close(in);
        return 1;
      }
      file_error_set(error, FileStep::sync, errno);
      break;
    }
    if (!atomic_file_write(copy, buffer.get(), static_cast<std::size_t>(n), error)) break;
  }
  int saved = errno;
  (void)file_close(in);
  errno = saved;
  atomic_file_abandon(copy);
  return 0;
}

// The folder flushed after a new name appeared in it; on failure the name is
// removed again.
int flush_new_name(const char* folder, const std::string& name, FileError* error) {
  if (folder_sync(folder)) return 1;
  file_error_set(error, FileStep::sync_folder, errno);
  backup_file_remove(FilePlace{folder, name});
  return 0;
}

}  // namespace

int backup_file_make(const char* folder, const char* name, std::string* backup_name,
                     FileError* error) {
  const std::string stamp = stamp_now();
  const std::string source = std::string(folder) + "/" + name;
  // A hard link is the whole file at once, however large, and link() never
  // replaces a name that exists (nor follows a link planted there).
  int number = 1;
  for (; number <= kBackupNamesPerSecond; ++number) {
    std::string candidate = backup_name_for(name, stamp, number);
    std::string path = std::string(folder) + "/" + candidate;
    if (file_link(source.c_str(), path.c_str())) {
      *backup_name = candidate;
      return flush_new_name(folder, candidate, error);
    }
    if (errno != EEXIST) break;
  }
  if (number > kBackupNamesPerSecond) {
    file_error_set(error, FileStep::create_temp, EEXIST);
    return 0;
  }
  // No link (a file system without them, or a file with as many as it may
  // have): a copy, flushed before it gets its name, which it takes only if
  // no one has it.
  AtomicFile copy;
  if (!copy_to_temporary(folder, name, &copy, error)) return 0;
  int fd = copy.fd;
  copy.fd = -1;
  if (!file_close(fd)) {
    file_error_set(error, FileStep::write, errno);
    atomic_file_abandon(&copy);
    return 0;
  }
  for (; number <= kBackupNamesPerSecond; ++number) {
    std::string candidate = backup_name_for(name, stamp, number);
    std::string path = std::string(folder) + "/" + candidate;
    if (file_rename_if_free(copy.temp_path.c_str(), path.c_str())) {
      *backup_name = candidate;
      return flush_new_name(folder, candidate, error);
    }
    if (errno != EEXIST) {
      file_error_set(error, FileStep::rename, errno);
      atomic_file_abandon(&copy);
      return 0;
    }
  }
  file_error_set(error, FileStep::create_temp, EEXIST);
  atomic_file_abandon(&copy);
  return 0;
}

int backup_file_name_is_of(const std::string& name, const char* of) {
  const std::string prefix = std::string(of) + ".";
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  // The stamp as stamp_now writes it: digits where its form has a 9.
  const std::string form = "9999-99-99T99-99-99";
  const std::string rest = name.substr(prefix.size());
  if (rest.size() < form.size()) return 0;
  for (std::size_t i = 0; i < form.size(); ++i)
    if (form[i] == '9' ? rest[i] < '0' || rest[i] > '9' : rest[i] != form[i]) return 0;
  const std::string number = rest.substr(form.size());
  if (number.empty()) return 1;
  if (number.size() < 2 || number.size() > 5 || number[0] != '-' || number[1] == '0') return 0;
  int value = 0;
  for (std::size_t i = 1; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return 0;
    value = value * 10 + (number[i] - '0');
  }
  return value >= 2 && value <= kBackupNamesPerSecond;
}

void backup_file_remove(const FilePlace& backup) {
  int saved = errno;
  if (!backup.name.empty()) (void)file_remove(file_place_path(backup).c_str());
  errno = saved;
}
