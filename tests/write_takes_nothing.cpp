// Loaded into a program under test with LD_PRELOAD: every write() of one
// byte or more to standard output returns 0, a write that took nothing and
// gave no reason, as a system may answer for a device. Everything else is
// written as usual.
#include <dlfcn.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  if (fd == STDOUT_FILENO && size > 0) return 0;
  return real(fd, bytes, size);
}
