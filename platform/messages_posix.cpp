#include "platform/messages_system.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include "encoding/text_rules.h"

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

// Between the program's UTF-8 and the locale's encoding; both not open when
// the locale's encoding is UTF-8 or the C locale's ASCII, whose bytes pass as
// they are.
iconv_t g_to_locale = kNotOpen;
iconv_t g_from_locale = kNotOpen;

// The bytes converted by `conversion`; a piece it cannot convert is handed
// to `fallback`, which appends what stands for it and says how many bytes
// it stood for.
template <typename Fallback>
std::string converted(iconv_t conversion, std::string_view text, Fallback fallback) {
  std::string out;
  out.resize(text.size() * 2 + 16);
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  iconv(conversion, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    if (iconv(conversion, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      std::size_t written = out.size() - to_left;
      out.resize(out.size() * 2);
      to = out.data() + written;
      to_left = out.size() - written;
      continue;
    }
    // A byte sequence that is no character, or one the other side lacks.
    std::string stand_in;
    std::size_t skipped = fallback(std::string_view(in, in_left), &stand_in);
    std::size_t written = out.size() - to_left;
    out.resize(written);
    out.append(stand_in);
    out.resize(out.size() + in_left * 2 + 16);
    to = out.data() + written + stand_in.size();
    to_left = out.size() - written - stand_in.size();
    in += skipped;
    in_left -= skipped;
  }
  iconv(conversion, nullptr, nullptr, &to, &to_left);
  out.resize(out.size() - to_left);
  return out;
}

}  // namespace

void messages_system_open_conversions() {
  const char* codeset = nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "ANSI_X3.4-1968") != 0) {
    g_to_locale = iconv_open(codeset, "UTF-8");
    g_from_locale = iconv_open("UTF-8", codeset);
    if (g_to_locale == kNotOpen || g_from_locale == kNotOpen) {
      // No way to convert: bytes pass as they are, as in the C locale.
      if (g_to_locale != kNotOpen) iconv_close(g_to_locale);
      if (g_from_locale != kNotOpen) iconv_close(g_from_locale);
      g_to_locale = g_from_locale = kNotOpen;
    }
  }
}

std::string messages_system_to_locale(std::string_view utf8) {
  if (g_to_locale == kNotOpen) return std::string(utf8);
  return converted(g_to_locale, utf8, [](std::string_view rest, std::string* stand_in) {
    // One UTF-8 character, by its first byte, or one byte that starts none.
    const std::size_t length = utf8_lead_length(static_cast<unsigned char>(rest[0]));
    std::size_t skipped = 1;
    while (skipped < length && skipped < rest.size() &&
           utf8_continuation(static_cast<unsigned char>(rest[skipped])))
      ++skipped;
    stand_in->assign("?");
    return skipped;
  });
}

std::string messages_system_from_locale(std::string_view bytes) {
  if (g_from_locale == kNotOpen) return std::string(bytes);
  return converted(g_from_locale, bytes, [](std::string_view rest, std::string* stand_in) {
    stand_in->clear();
    text_escape_append(stand_in, static_cast<unsigned char>(rest[0]));
    return std::size_t{1};
  });
}
