/*
 * Gives a library stdio streams whose reads, writes and closes run through callbacks here, so a
 * failure the library overlooks is still kept in one process-wide errno. file_stream_unnamed opens
 * a nameless file, wraps its descriptor in a heap StreamFile and hands both to the stream, whose
 * close releases them. A caller resets the failure before making the streams and asks for it after
 * closing them, since closing may flush the last bytes.
 */
#include "platform/file_extra.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/descriptor_io.h"

namespace {

// The first failure of a temporary stream (global state: the streams are a
// library's, made and written where no caller can be handed anything).
int first_failure = 0;

// Later failures never replace the first, and an error of 0 is kept as EIO, because 0 would read
// as no failure.
void failure_note(int error) {
  if (first_failure == 0) first_failure = error != 0 ? error : EIO;
}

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

// stdio learns the new position from *offset, not from the result, which only tells success from
// failure.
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
  // These three errnos mean that the kernel or the file system lacks O_TMPFILE; another, such as
  // EACCES, is final.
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
  StreamFile* file = new (std::nothrow) StreamFile{fd};
  std::FILE* stream =
      file ? fopencookie(file, "w+", {stream_read, stream_write, stream_seek, stream_close})
           : nullptr;
  if (!stream) {
    // A failed fopencookie never calls stream_close, so both the object and the descriptor are
    // still to be released here.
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

// Descriptor 5 gives /proc/self/fd/5, which works only inside this process and while 5 stays open.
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
  scratch->fd = -1;
}
