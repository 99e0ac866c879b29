#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <time.h>
#include <winternl.h>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/windows_system.h"

// The C runtime starts the standard descriptors in text mode, which would
// make a line end two bytes and stop a read at the byte 0x1A; every
// descriptor here is binary, and the console's side writes its own line
// ends.
int standard_streams_fill_if_closed(int fd, bool writing) {
  int filled = 0;
  if (windows_handle_of(fd) == nullptr) {
    filled = -1;
    int null_fd = _open("NUL", (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY | _O_NOINHERIT);
    if (null_fd >= 0) {
      if (null_fd == fd || _dup2(null_fd, fd) == 0) filled = 1;
      if (null_fd != fd) _close(null_fd);
    }
  }
  (void)_setmode(fd, _O_BINARY);
  return filled;
}

int standard_streams_writable(int fd) {
  HANDLE handle = windows_handle_of(fd);
  if (!handle) return 0;
  // The access the handle was opened with; when the system does not say,
  // a write will.
  PUBLIC_OBJECT_BASIC_INFORMATION basic;
  ULONG length = 0;
  if (NtQueryObject(handle, ObjectBasicInformation, &basic, sizeof basic, &length) != 0) return 1;
  const ACCESS_MASK writing = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL;
  return (basic.GrantedAccess & writing) != 0 ? 1 : 0;
}

// The catalogues beside the program, in its folder's locale/, where the
// build compiles them and the package puts them; else where an install
// under a prefix puts them, by the way from the programs' folder.
std::string process_catalogue_folder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return BOOKCAT_LOCALEDIR;
  std::wstring folder(path, length);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  // libintl takes the folder in the ANSI code page.
  std::string beside = windows_bytes_of(CP_ACP, folder + L"locale");
  DWORD kind = GetFileAttributesA(beside.c_str());
  if (kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY)) return beside;
  return windows_bytes_of(CP_ACP, folder) + BOOKCAT_LOCALEDIR_FROM_BINDIR;
}

int local_time_now(std::tm* local) {
  *local = std::tm{};
  __time64_t now = _time64(nullptr);
  return now != -1 && _localtime64_s(local, &now) == 0;
}

// The C runtime's heap takes no padding and has no single end to watch;
// with no end, store/record_heap.h gives no advice, and only the speed of
// a large load differs.

void memory_heap_pad(std::size_t bytes) {
  (void)bytes;
}

void memory_heap_pad_default() {
}

char* memory_heap_end() {
  return nullptr;
}

std::size_t memory_page_size() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwPageSize > 0 ? system.dwPageSize : 4096;
}

void memory_advise_fill(void* start, std::size_t size) {
  (void)start;
  (void)size;
}

void secret_wipe(void* bytes, std::size_t size) {
  SecureZeroMemory(bytes, size);
}
