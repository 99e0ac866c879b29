/*
 * Carries out the platform's file operations with Linux system calls, most functions making one
 * call and turning its result into 1 or 0 with errno as the call left it. Opens ask for
 * close-on-exec in the call itself, so no program started by another thread can slip in before the
 * flag is set. Where clean-up follows a failure, errno is saved first and put back. Two pieces of
 * state are global: the noted temporary file, set by its creation and read when a signal arrives,
 * and the first stream failure, set by the stdio callbacks and kept until it is reset.
 */
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/signals.h"

// An interrupted write has taken no bytes, so the same call is simply made again. When the
// descriptor is full, poll waits without a time limit; it also returns on an error or hang-up, and
// the next write then gives the errno for it.
long descriptor_write_some(int fd, const char* bytes, std::size_t size) {
  for (;;) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
      continue;
    }
    return static_cast<long>(n);
  }
}

// Unlike descriptor_write_some this does not wait on a descriptor that does not block: with
// nothing to read yet it gives -1 with EAGAIN.
long descriptor_read(int fd, void* bytes, std::size_t room) {
  for (;;) {
    ssize_t n = read(fd, bytes, room);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

namespace {

// Stores the result even when the open failed, so the caller's descriptor is then -1 and not an
// old number.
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
  // Drops the file type and keeps set-user-ID, set-group-ID and sticky beside the permission bits:
  // 0100644 becomes 0644.
  info->mode = static_cast<int>(status.st_mode & 07777);
  info->owner = static_cast<std::uint32_t>(status.st_uid);
  info->links = static_cast<std::int64_t>(status.st_nlink);
  // The seconds are widened before they are multiplied: 5 s and 20 ns give 5000000020.
  info->stamp = FileChangeStamp{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// The stat call stands among the arguments; `status` is a reference, so it is read only after that
// call has filled it. On failure `info` is left untouched.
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
  // With O_NOFOLLOW a link as the last part of the path fails with ELOOP.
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
  // The copy shares the file position with `fd`. Close-on-exec belongs to each descriptor and is
  // not copied, so it is asked for here; 0 is the lowest number the copy may take.
  return opened(fcntl(fd, F_DUPFD_CLOEXEC, 0), copy);
}

// dup2 leaves close-on-exec off, so a program started later does inherit `onto`.
int file_duplicate_onto(int fd, int onto) {
  for (;;) {
    if (dup2(fd, onto) >= 0) return 1;
    if (errno != EINTR) return 0;
  }
}

// Not retried on EINTR: Linux has let the number go by then, and a second close could hit a file
// another thread has just opened.
int file_close(int fd) {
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
  ssize_t length = readlink(path, bytes, sizeof bytes);
  if (length < 0) return 0;
  // A target as long as the room may have been cut; none that long is made.
  if (static_cast<std::size_t>(length) == sizeof bytes) {
    errno = ENAMETOOLONG;
    return 0;
  }
  // readlink writes no ending null, so only the length says where the target stops.
  target->assign(bytes, static_cast<std::size_t>(length));
  return 1;
}

std::uint32_t file_owner_running() {
  return static_cast<std::uint32_t>(geteuid());
}

int file_may_write(const char* path) {
  // AT_EACCESS checks as the effective user, the one file_owner_running gives; without it the real
  // user would be asked about.
  return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

int file_mode_for_new() {
  // The umask can only be read by setting it; it is set back at once.
  mode_t mask = umask(0);
  umask(mask);
  // With a umask of 022 this gives 0644.
  return static_cast<int>(0666 & ~mask);
}

// fchmod takes the bits as given; the umask, which cuts the mode in file_create_new, has no part
// here.
int file_set_mode(int fd, int mode) {
  return fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

int file_set_blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  // The other flags are kept. O_NONBLOCK belongs to the open file, so duplicates of `fd` wait
  // again too.
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int file_truncate(int fd, std::int64_t size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

int file_sync(int fd) {
  return fsync(fd) == 0;
}

void file_start_writing(int fd, std::int64_t offset, std::int64_t size) {
  sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}

int file_rename(const char* from, const char* to) {
  return rename(from, to) == 0;
}

int file_rename_if_free(const char* from, const char* to) {
  // The kernel checks and renames in one step, so no file made in between can be lost. A file
  // system without this flag gives EINVAL.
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
  // Division rounds toward zero, but tv_nsec may not be negative. For -1 ns it gives 0 s and -1
  // ns, which becomes -1 s and 999999999 ns.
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
  // statvfs counts blocks in units of f_frsize, not f_bsize.
  const unsigned long long bytes = blocks * static_cast<unsigned long long>(system.f_frsize);
  *room = bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX
                                                             : static_cast<std::int64_t>(bytes);
  struct rlimit limit;
  *largest = INT64_MAX;
  // The soft limit is the one writes meet. A limit that cannot be read counts as none.
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(INT64_MAX))
    *largest = static_cast<std::int64_t>(limit.rlim_cur);
  return 1;
}

std::int64_t file_links_allowed(const char* folder) {
  // pathconf gives -1 both for no limit and for a failure; only errno tells them apart, so it must
  // be 0 before the call.
  errno = 0;
  long most = pathconf(folder, _PC_LINK_MAX);
  if (most < 0) {
    // No limit said, or none known: as many as a count can say.
    if (errno == 0) return INT64_MAX;
    return 0;
  }
  return most;
}

int folder_open(const char* path, int* fd) {
  *fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return *fd >= 0;
}

const char* folder_lock_file_name() {
  return "";
}

int folder_sync(const char* path) {
  int fd;
  if (!folder_open(path, &fd)) return 0;
  int ok = fsync(fd) == 0;
  int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

int folder_list(const char* path, std::vector<std::string>* names) {
  names->clear();
  DIR* folder = opendir(path);
  if (!folder) return 0;
  for (;;) {
    // readdir returns null at the end and on failure alike. errno is cleared on each pass, since
    // the work on the names may have changed it. After a failure `names` holds what was read so
    // far.
    errno = 0;
    const dirent* entry = readdir(folder);
    if (!entry) break;
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  int code = errno;
  closedir(folder);
  errno = code;
  return code == 0;
}

// The lock belongs to the open file: duplicates of `fd` share it, while a second open of the same
// file competes for it, even within this program.
int file_lock_wait(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) return 1;
    if (errno != EINTR) return 0;
  }
}

int file_lock_try(int fd) {
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

namespace {

// The temporary file made last, for the signal handler: its path, valid
// while noted is 1. The path is written with every signal blocked.
char noted_path[PATH_MAX];
volatile sig_atomic_t noted = 0;

// Room is needed for the ending null as well, so the longest path noted is one byte shorter than
// the array.
void note(const std::string& path) {
  if (path.size() >= sizeof noted_path) return;  // no system call takes it either
  std::memcpy(noted_path, path.c_str(), path.size() + 1);
  noted = 1;
}

// Removes the noted file, then lets the signal take its course: with the
// earlier action back in place, the signal raised here arrives once the
// handler returns.
void remove_then_end(int signal_number) {
  // The signal may land between a failed call and the look at its errno, and the unlink can change
  // it.
  int saved = errno;
  temporary_file_remove_noted();
  signal_actions_pass_on(signal_number);
  errno = saved;
}

}  // namespace

// mkostemp writes the chosen letters into `*path` itself, so the caller gets the real name back. A
// new file takes the place of the one noted before, which is then no longer removed at a signal.
int temporary_file_create(std::string* path, int* fd) {
  // Noted for the signal handler as it is made, with no signal between.
  SignalsHeld before;
  signal_actions_hold(0, &before);
  // mkostemp opens with O_CREAT | O_EXCL, which never follows a link.
  *fd = mkostemp(path->data(), O_CLOEXEC);
  int code = errno;
  if (*fd >= 0) note(*path);
  signal_actions_release(before);
  errno = code;
  return *fd >= 0;
}

void temporary_file_forget() {
  // One store is enough without holding signals: the old path is not read while this is 0.
  noted = 0;
}

// Clearing the flag makes a second call do nothing. Only unlink is called, which a signal handler
// may do.
void temporary_file_remove_noted() {
  if (noted) unlink(noted_path);
  noted = 0;
}

void temporary_file_remove_at_signal() {
  signal_actions_catch_ending(remove_then_end);
}

namespace {

// The first failure of a temporary stream (global state: the streams are a
// library's, made and written where no caller can be handed anything).
int first_failure = 0;

// Later failures do not replace the first: ENOSPC followed by EBADF stays ENOSPC.
void failure_note(int error) {
  if (first_failure == 0) first_failure = error != 0 ? error : EIO;
}

// Handed to stdio as the stream's cookie. Once the stream exists it owns this and the descriptor,
// and stream_close lets both go.
struct StreamFile {
  int fd;
};

ssize_t stream_read(void* cookie, char* bytes, std::size_t room) {
  long n = descriptor_read(static_cast<StreamFile*>(cookie)->fd, bytes, room);
  if (n < 0) failure_note(errno);
  return n;
}

ssize_t stream_write(void* cookie, const char* bytes, std::size_t size) {
  if (!descriptor_write_all(static_cast<StreamFile*>(cookie)->fd, bytes, size)) {
    failure_note(errno);
    return 0;  // which stdio takes as the write's failure
  }
  return static_cast<ssize_t>(size);
}

// stdio expects the new position back through `offset`, counted from the start whatever `whence`
// was.
int stream_seek(void* cookie, off64_t* offset, int whence) {
  off64_t at = lseek64(static_cast<StreamFile*>(cookie)->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int stream_close(void* cookie) {
  StreamFile* file = static_cast<StreamFile*>(cookie);
  int closed = close(file->fd);
  if (closed != 0) failure_note(errno);
  delete file;
  return closed;
}

// A file in the folder with no name: made so, or its name removed at once.
int unnamed_open(const char* folder) {
#if defined(O_TMPFILE)
  int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These three mean that the kernel or the file system does not know O_TMPFILE, so a named file
  // is tried. Another error, such as ENOSPC, is returned at once.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
  std::string path = std::string(folder) + "/.bookcat-stream-XXXXXX";
  int made = mkostemp(path.data(), O_CLOEXEC);
  if (made < 0) return -1;
  if (unlink(path.c_str()) != 0) {
    int error = errno;
    close(made);
    errno = error;
    return -1;
  }
  return made;
}

}  // namespace

std::FILE* file_stream_unnamed(const char* folder) {
  int fd = unnamed_open(folder);
  if (fd < 0) {
    failure_note(errno);
    return nullptr;
  }
  // Without exceptions, a lack of memory reaches the clean-up below and the descriptor is closed.
  StreamFile* file = new (std::nothrow) StreamFile{fd};
  std::FILE* stream =
      file ? fopencookie(file, "w+", {stream_read, stream_write, stream_seek, stream_close})
           : nullptr;
  if (!stream) {
    // Chosen before the delete and close, which could change errno.
    int error = file ? errno : ENOMEM;
    delete file;
    close(fd);
    failure_note(error);
    errno = error;
  }
  return stream;
}

int file_streams_failure() {
  return first_failure;
}

void file_streams_reset() {
  first_failure = 0;
}

// Opening this name works even after the file's own name is gone, but only in this process and
// while `fd` stays open.
std::string file_name_of_open(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

std::string file_manual_of(const char* program, const char*) {
  return std::string(program) + "(1)";
}

int file_scratch_open(FileScratch* scratch) {
  scratch->name.clear();
  scratch->fd = memfd_create("bookcat-scratch", MFD_CLOEXEC);
  return scratch->fd >= 0;
}

void file_scratch_close(FileScratch* scratch) {
  if (scratch->fd >= 0) close(scratch->fd);
  // Makes a second close harmless, when the number may already be another file's.
  scratch->fd = -1;
}
