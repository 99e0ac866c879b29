#include "store/plain_file.h"

#include <cerrno>

#include "platform/files.h"

namespace {

int not_regular_code(FileKind kind) {
  return kind == FileKind::folder ? EISDIR : EINVAL;
}

// Why the name could not be opened, told from what it is: a socket, say,
// cannot even be opened, and it is no plain file either; a name that is
// there and yet missing is a link to nothing.
void describe_failure(const char* path, int code, FileError* error) {
  FileInfo info;
  if (file_info_at(path, &info) && info.kind != FileKind::regular)
    file_error_set(error, FileStep::not_regular, not_regular_code(info.kind));
  else if (code == ENOENT && file_info_of_link(path, &info))
    file_error_set(error, FileStep::dangling_link, code);
  else
    file_error_set(error, FileStep::open, code);
}

}  // namespace

int plain_file_open(const char* path, PlainFileMissing missing, int* fd, FileError* error) {
  // Opened at once: opening a FIFO for reading would otherwise wait for a
  // writer forever. Reads wait again once the name is known to be a file.
  if (!file_open_read_at_once(path, fd) && errno == ENOENT && missing == PlainFileMissing::create)
    (void)file_create_new(path, 0644, fd);
  if (*fd < 0) {
    describe_failure(path, errno, error);
    return 0;
  }
  FileInfo info;
  if (!file_info_of(*fd, &info))
    file_error_set(error, FileStep::open, errno);
  else if (info.kind != FileKind::regular)
    file_error_set(error, FileStep::not_regular, not_regular_code(info.kind));
  else if (!file_set_blocking(*fd))
    file_error_set(error, FileStep::open, errno);
  else
    return 1;
  (void)file_close(*fd);
  *fd = -1;
  return 0;
}
