#include "platform/process.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr int kDefaultTopPad = 128 * 1024;  // glibc malloc's own M_TOP_PAD

}  // namespace

// The lower ones are open, so open() gives fd itself; dup2 is for safety.
int standard_streams_fill_if_closed(int fd, bool writing) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return 0;
  int null_fd = open("/dev/null", (writing ? O_WRONLY : O_RDONLY) | O_NOCTTY);
  if (null_fd < 0) return -1;
  if (null_fd == fd) return 1;
  int moved = dup2(null_fd, fd) == fd;
  close(null_fd);
  return moved ? 1 : -1;
}

int standard_streams_writable(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_RDONLY ? 1 : 0;
}

// The folder of the message catalogues (LOCALEDIR/zh_CN/LC_MESSAGES/bookcat.mo).
// An installed program finds it where the install put it beside its own
// folder: BOOKCAT_LOCALEDIR_FROM_BINDIR is the way from the programs' folder
// to the catalogues' under any prefix (../share/locale), so a package in /usr
// and `cmake --install --prefix ~/.local` each find their own. A program run
// in the build folder it was written to (BOOKCAT_BUILD_BINDIR, which the
// installed programs are never in) uses the catalogues that build compiled
// there, so that the tests run the build's programs with its translations
// and nothing installed. BOOKCAT_LOCALEDIR, the installed folder itself, is
// left for a system without /proc.
std::string process_catalogue_folder() {
  char exe[4096];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return BOOKCAT_LOCALEDIR;
  std::string folder(exe, static_cast<std::size_t>(length));
  folder.erase(folder.rfind('/') + 1);
  struct stat here, build;
  if (stat(folder.c_str(), &here) == 0 && stat(BOOKCAT_BUILD_BINDIR, &build) == 0 &&
      here.st_dev == build.st_dev && here.st_ino == build.st_ino)
    return BOOKCAT_BUILD_LOCALEDIR;
  return folder + BOOKCAT_LOCALEDIR_FROM_BINDIR;
}

int local_time_now(std::tm* local) {
  *local = std::tm{};
  std::time_t now = std::time(nullptr);
  return now != static_cast<std::time_t>(-1) && localtime_r(&now, local) != nullptr;
}

void memory_heap_pad(std::size_t bytes) {
  mallopt(M_TOP_PAD, bytes < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(bytes) : INT_MAX);
}

void memory_heap_pad_default() {
  mallopt(M_TOP_PAD, kDefaultTopPad);
}

char* memory_heap_end() {
  void* end = sbrk(0);
  return end == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(end);
}

std::size_t memory_page_size() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

void memory_advise_fill(void* start, std::size_t size) {
#ifdef MADV_HUGEPAGE
  madvise(start, size, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  madvise(start, size, MADV_POPULATE_WRITE);
#endif
  (void)start;
  (void)size;
}

void secret_wipe(void* bytes, std::size_t size) {
  explicit_bzero(bytes, size);
}
