// Loaded into the table maker with LD_PRELOAD: an iconv that reads and
// writes one character otherwise than glibc's, as another C library might.
// GB18030 B0A1 (啊) read alone comes out as U+554B, and U+554A written alone
// comes out as B0A2; everything else is converted as usual.
#include <cstring>
#include <dlfcn.h>
#include <iconv.h>

extern "C" size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left) {
  using Iconv = size_t (*)(iconv_t, char**, size_t*, char**, size_t*);
  static const Iconv real = reinterpret_cast<Iconv>(dlsym(RTLD_NEXT, "iconv"));
  if (!in || !*in || !out || !*out) return real(cd, in, in_left, out, out_left);
  const char* in_start = *in;
  std::size_t in_size = *in_left;
  char* out_start = *out;
  size_t result = real(cd, in, in_left, out, out_left);
  std::size_t written = static_cast<std::size_t>(*out - out_start);
  if (in_size == 2 && std::memcmp(in_start, "\xB0\xA1", 2) == 0 && written == 3 &&
      std::memcmp(out_start, "\xE5\x95\x8A", 3) == 0)
    out_start[2] = '\x8B';
  if (in_size == 3 && std::memcmp(in_start, "\xE5\x95\x8A", 3) == 0 && written == 2 &&
      std::memcmp(out_start, "\xB0\xA1", 2) == 0)
    out_start[1] = '\xA2';
  return result;
}
