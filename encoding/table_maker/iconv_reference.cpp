#include "encoding/table_maker/iconv_reference.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <strings.h>
#include <utility>

#include "encoding/old_codes.h"

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);
iconv_t to_utf8 = kNotOpen;         // GB18030 -> UTF-8
iconv_t from_utf8_gbk = kNotOpen;   // UTF-8 -> code page 936
iconv_t from_utf8_wide = kNotOpen;  // UTF-8 -> GB18030, for what 936 lacks

constexpr std::string_view kEuro = "\xE2\x82\xAC";

bool failed(std::size_t result) {
  return result == static_cast<std::size_t>(-1);
}

std::string_view unconvertible(unsigned char byte, std::string_view bad, std::size_t* replaced) {
  if (byte == 0x80) return kEuro;
  if (replaced) ++*replaced;
  return bad;
}

// The old two-byte code of the UTF-8 character utf8[0, size), or nullptr
// when it has none.
const OldCode* old_code_find(const char* utf8, std::size_t size) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
  if (size != 3 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) return nullptr;
  std::uint32_t code = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
  for (const OldCode& old : kOldCodes)
    if (old.code_point == code) return &old;
  return nullptr;
}

}  // namespace

int reference_open() {
  auto open_once = [](iconv_t* cd, const char* to, const char* from) {
    if (*cd == kNotOpen) *cd = iconv_open(to, from);
    return *cd != kNotOpen;
  };
  return open_once(&to_utf8, "UTF-8", "GB18030") && open_once(&from_utf8_gbk, "CP936", "UTF-8") &&
         open_once(&from_utf8_wide, "GB18030", "UTF-8");
}

std::size_t reference_to_utf8(const char* bytes, std::size_t size, bool final, std::string_view bad,
                              std::string* out, std::size_t* replaced) {
  iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  char chunk[4096];
  while (in_left > 0) {
    char* to = chunk;
    std::size_t to_left = sizeof chunk;
    std::size_t result = iconv(to_utf8, &in, &in_left, &to, &to_left);
    int failure = errno;
    out->append(chunk, static_cast<std::size_t>(to - chunk));
    if (!failed(result)) break;
    if (failure == E2BIG) continue;
    if (failure == EINVAL && !final) break;
    // A byte that starts no character, or a character cut by the end.
    out->append(unconvertible(static_cast<unsigned char>(*in), bad, replaced));
    ++in;
    --in_left;
  }
  return size - in_left;
}

int reference_from_utf8(const char* bytes, std::size_t size, std::string* out) {
  char* in = const_cast<char*>(bytes);
  char* const in_end = in + size;
  int valid = 1;
  char chunk[4096];
  // Code page 936 takes the text up to the next lead byte of four-byte
  // UTF-8: it has no character beyond the Basic Multilingual Plane, and
  // glibc's converter passes over some of them (the tag characters U+E0000
  // to U+E007F) as if they were not there instead of failing. Each
  // four-byte character goes through GB18030 alone.
  char* run_end = in;
  while (in < in_end) {
    if (run_end <= in)
      run_end =
          std::find_if(in, in_end, [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
    std::size_t run_left = static_cast<std::size_t>(run_end - in);
    if (run_left > 0) {
      iconv(from_utf8_gbk, nullptr, nullptr, nullptr, nullptr);
      std::size_t result = 0;
      int failure = 0;
      do {
        char* to = chunk;
        std::size_t to_left = sizeof chunk;
        result = iconv(from_utf8_gbk, &in, &run_left, &to, &to_left);
        failure = errno;
        out->append(chunk, static_cast<std::size_t>(to - chunk));
      } while (failed(result) && failure == E2BIG);
      if (!failed(result)) continue;
    }
    // A character code page 936 lacks goes through GB18030 alone, or the
    // table of old codes; a byte that starts no character becomes "?".
    unsigned char lead = static_cast<unsigned char>(*in);
    std::size_t char_size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (char_size <= static_cast<std::size_t>(in_end - in)) {
      if (const OldCode* old = old_code_find(in, char_size)) {
        out->push_back(static_cast<char>(old->lead));
        out->push_back(static_cast<char>(old->trail));
        in += char_size;
        continue;
      }
      char* one = in;
      std::size_t one_left = char_size;
      char* to = chunk;
      std::size_t to_left = sizeof chunk;
      iconv(from_utf8_wide, nullptr, nullptr, nullptr, nullptr);
      if (!failed(iconv(from_utf8_wide, &one, &one_left, &to, &to_left))) {
        out->append(chunk, static_cast<std::size_t>(to - chunk));
        in = one;
        continue;
      }
    }
    out->push_back('?');
    ++in;
    valid = 0;
  }
  return valid;
}

int reference_convert_one(const char* to, const char* from, std::string_view bytes,
                          std::string* out) {
  // Kept open for the whole run, as the conversions above are.
  static auto& open = *new std::map<std::pair<std::string, std::string>, iconv_t>;
  iconv_t& cd = open[{to, from}];
  if (cd == iconv_t{}) cd = iconv_open(to, from);
  if (cd == kNotOpen) return 0;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[64];
  char* put = buffer;
  std::size_t put_left = sizeof buffer;
  if (failed(iconv(cd, &in, &in_left, &put, &put_left)) || in_left != 0) return 0;
  if (failed(iconv(cd, nullptr, nullptr, &put, &put_left))) return 0;
  out->assign(buffer, static_cast<std::size_t>(put - buffer));
  return 1;
}

int reference_text_feed(const char* name, const char* bytes, std::size_t size, bool final,
                        std::string* out, std::string* waiting) {
  static auto& open = *new std::map<std::string, iconv_t>;
  iconv_t& conversion = open[name];
  if (conversion == iconv_t{}) conversion = iconv_open("UTF-8", name);
  if (conversion == kNotOpen) return 0;
  iconv(conversion, nullptr, nullptr, nullptr, nullptr);
  const bool euro_0x80 = strcasecmp(name, "GB18030") == 0;
  out->clear();
  waiting->clear();
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  char chunk[4096];
  for (;;) {
    char* to = chunk;
    std::size_t to_left = sizeof chunk;
    std::size_t result = iconv(conversion, &in, &in_left, &to, &to_left);
    int failure = errno;
    out->append(chunk, static_cast<std::size_t>(to - chunk));
    if (!failed(result)) return 1;
    if (failure == E2BIG) continue;
    if (failure == EILSEQ && euro_0x80 && *in == '\x80') {
      out->append(kEuro);
      ++in;
      --in_left;
      continue;
    }
    if (failure == EINVAL && !final) {
      waiting->assign(in, in_left);
      return 1;
    }
    return 0;
  }
}
