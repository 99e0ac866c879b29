#include "platform/terminal_device.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/console_io.h"

// The terminal is the console: a descriptor is one when its handle has a
// console mode, and the echo is the input mode's ENABLE_ECHO_INPUT.

namespace {

std::atomic<HANDLE> saved_handle{INVALID_HANDLE_VALUE};  // the console input both modes belong to
DWORD saved_mode = 0;
DWORD quiet_mode = 0;

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int set_mode(DWORD mode) {
  if (SetConsoleMode(saved_handle, mode)) return 1;
  errno = EIO;
  return 0;
}

}  // namespace

int terminal_device_is_terminal(int fd) {
  DWORD mode = 0;
  HANDLE handle = handle_of(fd);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? 1 : 0;
}

int terminal_device_echo_save(int fd) {
  HANDLE handle = handle_of(fd);
  DWORD mode = 0;
  DWORD events = 0;
  // The console's input alone: an output handle has a mode too, in which
  // the same bit means something else.
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode) ||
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
  HANDLE handle =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ENXIO;
    return 0;
  }
  int opened = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (opened < 0) {
    CloseHandle(handle);
    return 0;
  }
  *fd = opened;
  return 1;
}

void terminal_device_close(int fd) {
  console_io_forget(fd);
  _close(fd);
}

int terminal_device_clear(int fd) {
  HANDLE handle = handle_of(fd);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &screen)) {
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
