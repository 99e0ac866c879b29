#include "platform/console.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "encoding/text_rules.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/windows_system.h"

namespace {

LocaleEncoding encoding_of_page(UINT page) {
  if (page == CP_UTF8) return LocaleEncoding::utf8;
  if (page == 936 || page == 54936 || page == 20936) return LocaleEncoding::gbk;
  return LocaleEncoding::other;
}

}  // namespace

LocaleEncoding locale_encoding_console() {
  return encoding_of_page(windows_text_page());
}

LocaleEncoding locale_encoding_names() {
  return encoding_of_page(windows_names_page());
}

namespace {

// Text read but not yet handed out, for each standard descriptor.
struct ReadAhead {
  std::string text;        // ready, its CR LF already made LF
  bool carriage = false;   // a CR held back: an LF may follow in the next read
  wchar_t high = 0;        // the first half of a character typed, the second to come
  bool ended = false;      // the end of the input was seen
  bool line_start = true;  // the last byte read ended a line, or none was read
};

// By descriptor: the standard three, and the console opened by
// terminal_device_open.
std::map<int, ReadAhead> ahead;
// By descriptor of a console: the first bytes of a character that the end
// of a write cut, written with the rest of it by the next.
std::map<int, std::string> cut_short;
bool binary[3];  // the C runtime's own text mode turned off, once for each

// The descriptor as the bytes go, without the C runtime's text mode (which
// would end lines CR LF a second time and stop a read at a 0x1A): the text
// conventions are this file's.
void make_binary(int fd) {
  if (fd < 0 || fd > 2 || binary[fd]) return;
  binary[fd] = true;
  static_cast<void>(_setmode(fd, _O_BINARY));
}

// 1 when the handle (null for none) is a console's: it has a console mode.
int is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle && GetConsoleMode(handle, &mode);
}

// Opens the console's input (CONIN$) or screen (CONOUT$), whatever the
// standard descriptors are, to be read and written; not inherited.
HANDLE console_open(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// Appends `bytes` to the text ready, each CR LF as LF, a CR at the end held
// back until the next piece (or the end of the input) says what follows.
void append_text(ReadAhead* state, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (state->carriage) {
      state->carriage = false;
      if (bytes[i] != '\n') state->text.push_back('\r');
    }
    if (bytes[i] == '\r') {
      state->carriage = true;
      continue;
    }
    state->text.push_back(bytes[i]);
  }
  if (size > 0) state->line_start = bytes[size - 1] == '\n';
}

void end_text(ReadAhead* state) {
  if (state->carriage) state->text.push_back('\r');
  state->carriage = false;
  state->ended = true;
}

// Reads what is typed on the console, as wide characters, into the text
// ready. 1 when it read, 0 at the end of the input, -1 on failure.
int read_console(HANDLE handle, ReadAhead* state) {
  wchar_t wide[4096];
  std::size_t count = 0;
  if (state->high) {
    wide[count++] = state->high;
    state->high = 0;
  }
  DWORD got = 0;
  // Ctrl-C while the read waits ends it with nothing read; the console's
  // control routine then ends the program, so the read is tried again.
  do {
    if (!ReadConsoleW(handle, wide + count, static_cast<DWORD>(std::size(wide) - count), &got,
                      nullptr)) {
      errno = EIO;
      return -1;
    }
  } while (got == 0);
  count += got;
  // A character in two halves keeps its first until the second comes.
  if (wide[count - 1] >= 0xD800 && wide[count - 1] < 0xDC00) state->high = wide[--count];
  if (count == 0) return 1;
  // Ctrl-Z at the start of a line is the end of typed input.
  if (state->line_start && wide[0] == 0x1A) return 0;
  // In the program's code page: UTF-8 (windows_text_page) whenever its
  // output is a console, which has every character; a character another
  // code page lacks becomes its default, "?", never a look-alike.
  const UINT page = windows_text_page();
  const DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = static_cast<int>(count);
  int size = WideCharToMultiByte(page, flags, wide, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    errno = EILSEQ;
    return -1;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(page, flags, wide, length, bytes.data(), size, nullptr, nullptr);
  append_text(state, bytes.data(), bytes.size());
  return 1;
}

// Reads bytes from a pipe or a file into the text ready.
int read_bytes(int fd, std::size_t room, ReadAhead* state) {
  char bytes[1 << 16];
  long n = descriptor_read(fd, bytes, std::min(room, sizeof bytes));
  if (n < 0) return -1;
  if (n == 0) return 0;
  append_text(state, bytes, static_cast<std::size_t>(n));
  return 1;
}

// The console's screen, opened once and kept to the end.
HANDLE console_output() {
  static const HANDLE screen = console_open(L"CONOUT$");
  return screen;
}

}  // namespace

void console_io_forget(int fd) {
  ahead.erase(fd);
  cut_short.erase(fd);
}

long console_io_read(int fd, void* bytes, std::size_t room) {
  HANDLE handle = windows_handle_of(fd);
  const bool console = is_console(handle);
  // Any other file is read as it is.
  if (!console && (fd < 0 || fd > 2)) return descriptor_read(fd, bytes, room);
  ReadAhead* state = &ahead[fd];
  if (room == 0) return 0;
  make_binary(fd);
  // A read that gives only a held-back CR is read past.
  while (state->text.empty() && !state->ended) {
    int outcome = console ? read_console(handle, state) : read_bytes(fd, room, state);
    if (outcome < 0) return -1;
    if (outcome == 0) end_text(state);
  }
  const std::size_t size = std::min(room, state->text.size());
  std::memcpy(bytes, state->text.data(), size);
  state->text.erase(0, size);
  return static_cast<long>(size);
}

namespace {

// `text` with CR before each LF, as Windows text ends its lines, into
// to[0, 2 * size): eight bytes at a time where they hold no LF, and from
// each LF found in them on to the next eight. Returns the size written.
std::size_t lines_made(char* to, const char* text, std::size_t size) {
  char* const start = to;
  const char* from = text;
  const char* const end = text + size;
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kLineFeeds = kOnes * '\n';
  while (end - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, from, 8);
    const std::uint64_t feeds = word ^ kLineFeeds;
    const std::uint64_t found = (feeds - kOnes) & ~feeds & (kOnes << 7);
    if (found == 0) {
      from += 8;
      to += 8;
      continue;
    }
    // The first LF of the eight (the lowest byte found is always one).
    const int at = __builtin_ctzll(found) / 8;
    to[at] = '\r';
    to[at + 1] = '\n';
    from += at + 1;
    to += at + 2;
  }
  for (; from < end; ++from) {
    if (*from == '\n') *to++ = '\r';
    *to++ = *from;
  }
  return static_cast<std::size_t>(to - start);
}

// Room for the lines of one write, kept for the next: grown, never filled.
struct LinesRoom {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

char* lines_room(LinesRoom* room, std::size_t size) {
  if (room->size < size || !room->bytes) {
    room->bytes.reset(new char[size]);
    room->size = size;
  }
  return room->bytes.get();
}

// Writes text in the code page `page` to the console as its characters.
int console_write(HANDLE handle, int fd, UINT page, std::string lines) {
  std::string& held = cut_short[fd];
  if (page == CP_UTF8) {
    lines.insert(0, held);
    const std::size_t cut =
        lines.size() -
        utf8_complete_prefix(reinterpret_cast<const unsigned char*>(lines.data()), lines.size());
    held.assign(lines, lines.size() - cut, cut);
    lines.resize(lines.size() - cut);
  }
  if (lines.empty()) return 1;
  const int length = static_cast<int>(lines.size());
  int count = MultiByteToWideChar(page, 0, lines.data(), length, nullptr, 0);
  if (count <= 0) return descriptor_write_all(fd, lines.data(), lines.size());
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(page, 0, lines.data(), length, wide.data(), count);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 1 << 15));
    if (!WriteConsoleW(handle, wide.data() + done, piece, &written, nullptr) || written == 0) {
      errno = EIO;
      return 0;
    }
    done += written;
  }
  return 1;
}

// The console's screen where fd is a console, else INVALID_HANDLE_VALUE.
HANDLE console_screen_of(int fd) {
  HANDLE handle = windows_handle_of(fd);
  if (!is_console(handle)) return INVALID_HANDLE_VALUE;
  // The console's input, opened by terminal_device_open to be read and
  // written: what is written goes to the console's screen.
  DWORD events = 0;
  if (GetNumberOfConsoleInputEvents(handle, &events)) handle = console_output();
  return handle;
}

// Writes text whose lines end CR LF: to a console as its characters, to
// anything else as the bytes they are.
int lines_write(int fd, const char* lines, std::size_t length) {
  make_binary(fd);
  if (!is_console(windows_handle_of(fd))) return descriptor_write_all(fd, lines, length);
  HANDLE screen = console_screen_of(fd);
  if (screen == INVALID_HANDLE_VALUE) {
    errno = EIO;
    return 0;
  }
  return console_write(screen, fd, windows_text_page(), std::string(lines, length));
}

}  // namespace

std::string_view console_io_line_end() {
  return "\r\n";
}

void console_io_lines_make(std::string* text, std::size_t from) {
  if (from >= text->size()) return;
  const std::string tail(*text, from);
  text->resize(from + 2 * tail.size());
  text->resize(from + lines_made(text->data() + from, tail.data(), tail.size()));
}

int console_io_write_lines(int fd, const void* bytes, std::size_t size) {
  return lines_write(fd, static_cast<const char*>(bytes), size);
}

int console_io_write(int fd, const void* bytes, std::size_t size) {
  static LinesRoom room;
  char* lines = lines_room(&room, 2 * size + 1);
  return lines_write(fd, lines, lines_made(lines, static_cast<const char*>(bytes), size));
}

int console_io_write_utf8(int fd, const void* bytes, std::size_t size) {
  make_binary(fd);
  if (!is_console(windows_handle_of(fd))) return descriptor_write_all(fd, bytes, size);
  HANDLE screen = console_screen_of(fd);
  if (screen == INVALID_HANDLE_VALUE) {
    errno = EIO;
    return 0;
  }
  return console_write(screen, fd, CP_UTF8, std::string(static_cast<const char*>(bytes), size));
}

// The terminal is the console: a descriptor is one when its handle has a
// console mode, and the echo is the input mode's ENABLE_ECHO_INPUT.

namespace {

std::atomic<HANDLE> saved_handle{INVALID_HANDLE_VALUE};  // the console input both modes belong to
DWORD saved_mode = 0;
DWORD quiet_mode = 0;

int set_mode(DWORD mode) {
  if (SetConsoleMode(saved_handle, mode)) return 1;
  errno = EIO;
  return 0;
}

}  // namespace

int terminal_device_is_terminal(int fd) {
  return is_console(windows_handle_of(fd));
}

int terminal_device_echo_save(int fd) {
  HANDLE handle = windows_handle_of(fd);
  DWORD mode = 0;
  DWORD events = 0;
  // The console's input alone: an output handle has a mode too, in which
  // the same bit means something else.
  if (!handle || !GetConsoleMode(handle, &mode) ||
      !GetNumberOfConsoleInputEvents(handle, &events)) {
    errno = ENOTTY;
    return 0;
  }
  saved_mode = mode;
  quiet_mode = mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  saved_handle = handle;
  return 1;
}

int terminal_device_echo_hide() {
  return set_mode(quiet_mode);
}

int terminal_device_echo_show() {
  return set_mode(saved_mode);
}

int terminal_device_open(int* fd) {
  // The console's input, whatever standard input is; not inherited.
  HANDLE handle = console_open(L"CONIN$");
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ENXIO;
    return 0;
  }
  return windows_descriptor_from(handle, fd);
}

void terminal_device_close(int fd) {
  console_io_forget(fd);
  _close(fd);
}

int terminal_device_clear(int fd) {
  HANDLE handle = windows_handle_of(fd);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!handle || !GetConsoleScreenBufferInfo(handle, &screen)) {
    errno = ENOTTY;
    return 0;
  }
  // What cls does: every cell of the buffer a blank in the present colours,
  // the cursor at the top left.
  const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  const COORD origin{0, 0};
  DWORD written = 0;
  if (!FillConsoleOutputCharacterW(handle, L' ', cells, origin, &written) ||
      !FillConsoleOutputAttribute(handle, screen.wAttributes, cells, origin, &written) ||
      !SetConsoleCursorPosition(handle, origin)) {
    errno = EIO;
    return 0;
  }
  return 1;
}

namespace {

// The code page messages are printed in (windows_text_page), and the one
// the system hands names over in (the ANSI code page), which a console's
// UTF-8 does not change. 0 when its bytes pass as they are (UTF-8, ASCII).
UINT g_page = 0;
UINT g_names_page = 0;

}  // namespace

void locale_text_open() {
  const UINT page = windows_text_page();
  g_page = page == CP_UTF8 || page == 20127 ? 0 : page;
  const UINT names = windows_names_page();
  g_names_page = names == CP_UTF8 || names == 20127 ? 0 : names;
}

std::string locale_text_shown(std::string_view utf8) {
  if (g_page == 0) return std::string(utf8);
  // Bytes that are no UTF-8 become U+FFFD on the way, and "?" in the end.
  return windows_bytes_of(g_page, windows_wide_of(CP_UTF8, 0, utf8));
}

std::string locale_text_from_names(std::string_view bytes) {
  if (g_names_page == 0) return std::string(bytes);
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    std::size_t length = IsDBCSLeadByteEx(g_names_page, byte) && at + 1 < bytes.size() ? 2 : 1;
    std::wstring wide =
        windows_wide_of(g_names_page, MB_ERR_INVALID_CHARS, bytes.substr(at, length));
    if (wide.empty()) {
      text_escape_append(&out, byte);
      at += 1;
      continue;
    }
    out += windows_bytes_of(CP_UTF8, wide);
    at += length;
  }
  return out;
}

// Windows has no iconv: no encoding beyond the program's own.
int iconv_decoder_present() {
  return 0;
}

int iconv_decoder_open(IconvDecoder** decoder, const char*) {
  *decoder = nullptr;
  return 0;
}

int iconv_decoder_feed(IconvDecoder*, const char*, std::size_t, bool, std::string*, std::string*) {
  return 0;
}

void iconv_decoder_release(IconvDecoder*) {
}
