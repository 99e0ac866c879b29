// The child of the standard streams' own test, started by the harness with
// some of descriptors 0, 1 and 2 closed (ChildSlot::closed) and the others
// on its pipes:
//
//   standard_streams_child MASK   MASK: bit fd set for each one closed
//
// It calls standard_streams_open first thing, as every program does, and
// ends with 0 when all is as it should be, else with a code saying what is
// wrong: 1 the open failed, 2 it reported other descriptors closed, 3 one
// is still closed, 4 a closed one is not the null device, 5 its direction
// is not the other way round from its use, 6 its use does not fail with
// EBADF, 7 an open one was changed, 8 the next file opened took one of the
// three numbers, 10 and 11 the check itself could not start, 12 no MASK.
//
//   standard_streams_child guard  (Windows) prints the stack protector's
//                                 guard as the start set it, in hexadecimal
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/process.h"

namespace {

#if defined(_WIN32)

// Open descriptors are told apart by the system handle they are open on.
struct Identity {
  intptr_t handle;
};

int null_device_prepare() {
  return 1;
}

int identity_of(int fd, Identity* identity) {
  identity->handle = _get_osfhandle(fd);
  return identity->handle == -1 || identity->handle == -2 ? 0 : 1;
}

int identity_same(const Identity& a, const Identity& b) {
  return a.handle == b.handle ? 1 : 0;
}

// A device, and one that takes every byte and gives none back: NUL, used
// the way it was opened for.
int null_device_is(int fd) {
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_CHAR) return 0;
  char byte = 'x';
  return fd == kStandardInput ? _write(fd, &byte, 1) == 1 : _read(fd, &byte, 1) == 0;
}

// Windows keeps no access mode on a descriptor to read back: its use fails
// and its other way works (null_device_is), which only that mode gives.
int direction_reversed(int fd) {
  (void)fd;
  return 1;
}

long used(int fd) {
  char byte = 'x';
  return fd == kStandardInput ? _read(fd, &byte, 1) : _write(fd, &byte, 1);
}

int next_opened() {
  return _open("NUL", _O_RDONLY | _O_BINARY);
}

#else

struct Identity {
  dev_t device;
  ino_t inode;
};

struct stat null_status;

int null_device_prepare() {
  return stat("/dev/null", &null_status) == 0 ? 1 : 0;
}

int identity_of(int fd, Identity* identity) {
  struct stat status;
  if (fstat(fd, &status) != 0) return 0;
  *identity = {status.st_dev, status.st_ino};
  return 1;
}

int identity_same(const Identity& a, const Identity& b) {
  return a.device == b.device && a.inode == b.inode ? 1 : 0;
}

int null_device_is(int fd) {
  struct stat now;
  if (fstat(fd, &now) != 0) return 0;
  return S_ISCHR(now.st_mode) && now.st_rdev == null_status.st_rdev ? 1 : 0;
}

int direction_reversed(int fd) {
  int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
  return mode == (fd == kStandardInput ? O_WRONLY : O_RDONLY) ? 1 : 0;
}

long used(int fd) {
  char byte = 'x';
  return fd == kStandardInput ? read(fd, &byte, 1) : write(fd, &byte, 1);
}

int next_opened() {
  return open("/dev/null", O_RDONLY);
}

#endif

int streams_open_checked(int closed_mask) {
  if (!null_device_prepare()) return 10;
  // What the open ones are before, and that the closed ones are closed.
  Identity before[3];
  for (int fd = 0; fd < 3; ++fd) {
    Identity identity{};
    if ((closed_mask & 1 << fd) ? identity_of(fd, &identity) : !identity_of(fd, &before[fd]))
      return 11;
  }
  StandardStreams closed{true, true, true};
  if (!standard_streams_open(&closed)) return 1;
  int reported = (closed.input_closed ? 1 : 0) | (closed.output_closed ? 2 : 0) |
                 (closed.error_closed ? 4 : 0);
  if (reported != closed_mask) return 2;
  for (int fd = 0; fd < 3; ++fd) {
    Identity now{};
    if (!identity_of(fd, &now)) return 3;
    if (closed_mask & 1 << fd) {
      if (!null_device_is(fd)) return 4;
      // The other way round from its use, so it fails as the closed one did.
      if (!direction_reversed(fd)) return 5;
      if (used(fd) != -1 || errno != EBADF) return 6;
    } else if (!identity_same(now, before[fd])) {
      return 7;
    }
  }
  return next_opened() > kStandardError ? 0 : 8;
}

}  // namespace

#if defined(_WIN32)
// The guard platform/stack_guard_windows.cpp defines and sets.
extern "C" void*
    __stack_chk_guard;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#endif

int main(int argc, char** argv) {
  if (argc != 2) return 12;
#if defined(_WIN32)
  if (std::strcmp(argv[1], "guard") == 0) {
    std::printf("%llx\n", static_cast<unsigned long long>(
                              reinterpret_cast<std::uintptr_t>(__stack_chk_guard)));
    return 0;
  }
#endif
  return streams_open_checked(std::atoi(argv[1]));
}
