#include "platform/messages_system.h"

#include <windows.h>

#include "encoding/text_rules.h"
#include "platform/windows_system.h"

namespace {

// The code page messages are printed in (windows_text_page), and the one
// the system hands names over in (the ANSI code page), which a console's
// UTF-8 does not change. 0 when its bytes pass as they are (UTF-8, ASCII).
UINT g_page = 0;
UINT g_names_page = 0;

std::wstring wide_of(UINT page, DWORD flags, std::string_view bytes) {
  const int size = static_cast<int>(bytes.size());
  int count = MultiByteToWideChar(page, flags, bytes.data(), size, nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(page, flags, bytes.data(), size, wide.data(), count);
  return wide;
}

std::string bytes_of(UINT page, const std::wstring& wide) {
  const int size = static_cast<int>(wide.size());
  int count = WideCharToMultiByte(page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string bytes(static_cast<std::size_t>(count), '\0');
  // A character the code page lacks is written as its default, "?".
  WideCharToMultiByte(page, 0, wide.data(), size, bytes.data(), count, nullptr, nullptr);
  return bytes;
}

}  // namespace

void messages_system_open_conversions() {
  const UINT page = windows_text_page();
  g_page = page == CP_UTF8 || page == 20127 ? 0 : page;
  const UINT names = windows_names_page();
  g_names_page = names == CP_UTF8 || names == 20127 ? 0 : names;
}

std::string messages_system_to_locale(std::string_view utf8) {
  if (g_page == 0) return std::string(utf8);
  // Bytes that are no UTF-8 become U+FFFD on the way, and "?" in the end.
  return bytes_of(g_page, wide_of(CP_UTF8, 0, utf8));
}

std::string messages_system_from_locale(std::string_view bytes) {
  if (g_names_page == 0) return std::string(bytes);
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    std::size_t length = IsDBCSLeadByteEx(g_names_page, byte) && at + 1 < bytes.size() ? 2 : 1;
    std::wstring wide = wide_of(g_names_page, MB_ERR_INVALID_CHARS, bytes.substr(at, length));
    if (wide.empty()) {
      text_escape_append(&out, byte);
      at += 1;
      continue;
    }
    out += bytes_of(CP_UTF8, wide);
    at += length;
  }
  return out;
}
