/*
 * Carries out the file operations on Linux as thin system calls, turning the system's -1 into 0
 * and leaving errno as the call set it. The opens and file_duplicate answer through opened, and
 * the three status queries share filled, which converts the system's record only after a call that
 * succeeded. Nothing is remembered between calls, so a descriptor's state lives in the system
 * alone.
 */
#include "platform/file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// On failure *out becomes -1, whatever it held before. Descriptor 0 is a valid result, hence >=
// and not >.
int opened(int fd, int* out) {
  *out = fd;
  return fd >= 0;
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::folder;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::device;
  if (S_ISSOCK(mode)) return FileKind::socket;
  if (S_ISLNK(mode)) return FileKind::link;
  return FileKind::other;
}

void info_from(const struct stat& status, FileInfo* info) {
  info->kind = kind_of(status.st_mode);
  info->size = static_cast<std::int64_t>(status.st_size);
  // The mask drops the file type but keeps the set-id and sticky bits: 0100644 becomes 0644,
  // 0104755 becomes 04755.
  info->mode = static_cast<int>(status.st_mode & 07777);
  info->owner = static_cast<std::uint32_t>(status.st_uid);
  info->links = static_cast<std::int64_t>(status.st_nlink);
  // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005, which
  // file_set_modified splits again.
  info->stamp = FileChangeStamp{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// After a failed call `status` was never filled, so it is not read and *info stays as it was.
int filled(int result, const struct stat& status, FileInfo* info) {
  if (result != 0) return 0;
  info_from(status, info);
  return 1;
}

}  // namespace

int file_open_read(const char* path, int* fd) {
  return opened(open(path, O_RDONLY | O_CLOEXEC), fd);
}

int file_open_read_at_once(const char* path, int* fd) {
  return opened(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC), fd);
}

int file_open_look(const char* path, int* fd) {
  // O_NOFOLLOW refuses a link only as the last part of the path; links among the folders before it
  // are still followed.
  return opened(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), fd);
}

int file_open_write(const char* path, int* fd) {
  return opened(open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC), fd);
}

int file_create_new(const char* path, int mode, int* fd) {
  return opened(open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)), fd);
}

int file_open_discard(int* fd) {
  return opened(open("/dev/null", O_WRONLY | O_CLOEXEC), fd);
}

int file_duplicate(int fd, int* copy) {
  // The copy shares the file position and the status flags with `fd`, so file_set_blocking on one
  // changes both.
  return opened(fcntl(fd, F_DUPFD_CLOEXEC, 0), copy);
}

// The result does not close on a program started later, since dup2 clears that flag, unless `fd`
// and `onto` are the same number: then dup2 changes nothing.
int file_duplicate_onto(int fd, int onto) {
  for (;;) {
    if (dup2(fd, onto) >= 0) return 1;
    if (errno != EINTR) return 0;
  }
}

int file_close(int fd) {
  // Not retried on EINTR: Linux has freed the number by then, and a second close could hit a file
  // opened meanwhile.
  return close(fd) == 0;
}

long file_read_at(int fd, void* bytes, std::size_t room, std::int64_t offset) {
  for (;;) {
    ssize_t n = pread(fd, bytes, room, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

int file_info_of(int fd, FileInfo* info) {
  struct stat status;
  return filled(fstat(fd, &status), status, info);
}

int file_info_at(const char* path, FileInfo* info) {
  struct stat status;
  return filled(stat(path, &status), status, info);
}

int file_info_of_link(const char* path, FileInfo* info) {
  struct stat status;
  return filled(lstat(path, &status), status, info);
}

int file_read_link(const char* path, std::string* target) {
  char bytes[PATH_MAX];
  // readlink adds no ending zero and cuts a long target silently, so the length alone says how
  // much is valid.
  ssize_t length = readlink(path, bytes, sizeof bytes);
  if (length < 0) return 0;
  // A target as long as the room may have been cut; none that long is made.
  if (static_cast<std::size_t>(length) == sizeof bytes) {
    errno = ENAMETOOLONG;
    return 0;
  }
  target->assign(bytes, static_cast<std::size_t>(length));
  return 1;
}

std::uint32_t file_owner_running() {
  return static_cast<std::uint32_t>(geteuid());
}

int file_may_write(const char* path) {
  // AT_EACCESS asks for the effective user, the one that opens are judged by and
  // file_owner_running returns; without it the real user would be asked about.
  return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

int file_mode_for_new() {
  // The umask can only be read by setting it; it is set back at once.
  mode_t mask = umask(0);
  umask(mask);
  // With a umask of 022 this gives 0644, with 077 it gives 0600.
  return static_cast<int>(0666 & ~mask);
}

int file_set_mode(int fd, int mode) {
  return fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

int file_set_blocking(int fd) {
  // The flags are read first because F_SETFL replaces the whole set; only O_NONBLOCK is to go.
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int file_truncate(int fd, std::int64_t size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

int file_sync(int fd) {
  return fsync(fd) == 0;
}

void file_start_writing(int fd, std::int64_t offset, std::int64_t size) {
  // The result is dropped because nothing may rely on this call: file_sync is what reports whether
  // the bytes reached the disk.
  sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}

int file_rename(const char* from, const char* to) {
  return rename(from, to) == 0;
}

int file_rename_if_free(const char* from, const char* to) {
  // The system checks and renames in one step, so no other program can take `to` in between.
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

int file_link(const char* existing, const char* name) {
  return link(existing, name) == 0;
}

int file_remove(const char* path) {
  return unlink(path) == 0;
}

int file_set_modified(int fd, std::int64_t modified_ns) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(modified_ns / 1000000000);
  times[0].tv_nsec = static_cast<long>(modified_ns % 1000000000);
  // Division rounds towards zero, but tv_nsec must lie in 0 to 999999999. For -1 it gives 0 s and
  // -1 ns, which becomes -1 s and 999999999 ns.
  if (times[0].tv_nsec < 0) {
    times[0].tv_sec -= 1;
    times[0].tv_nsec += 1000000000;
  }
  times[1] = times[0];
  return futimens(fd, times) == 0;
}

int file_room_in(const char* folder, std::int64_t* room, std::int64_t* largest) {
  struct statvfs system;
  if (statvfs(folder, &system) != 0) return 0;
  // Root may take the blocks kept back for it as well.
  const unsigned long long blocks = geteuid() == 0 ? system.f_bfree : system.f_bavail;
  // The block counts are in units of f_frsize, not f_bsize: 1000 blocks of 4096 give 4096000
  // bytes.
  const unsigned long long bytes = blocks * static_cast<unsigned long long>(system.f_frsize);
  *room = bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX
                                                             : static_cast<std::int64_t>(bytes);
  struct rlimit limit;
  *largest = INT64_MAX;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(INT64_MAX))
    *largest = static_cast<std::int64_t>(limit.rlim_cur);
  return 1;
}

std::int64_t file_links_allowed(const char* folder) {
  // pathconf returns -1 both for no limit and for a failure, and sets errno only for the latter,
  // so it must be 0 beforehand.
  errno = 0;
  long most = pathconf(folder, _PC_LINK_MAX);
  if (most < 0) {
    // No limit said, or none known: as many as a count can say.
    if (errno == 0) return INT64_MAX;
    return 0;
  }
  return most;
}
