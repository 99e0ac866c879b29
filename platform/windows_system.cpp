/*
 * Turns Windows error codes into errno values, converts paths and texts between code-page bytes
 * and UTF-16, and moves between system handles and C runtime descriptors. Each conversion asks the
 * system twice, first for the length and then for the text. The two path conversions refuse what
 * they cannot carry over exactly, while windows_bytes_of accepts a substitute. The only state
 * touched is errno, which windows_path_narrow does not set.
 */
#include "platform/windows_system.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

int windows_errno_of(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_CANNOT_MAKE:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE: return EBUSY;
    // A locked range stays apart from the sharing violations above, so a caller can tell a held
    // lock from a file open elsewhere.
    case ERROR_LOCK_VIOLATION: return EWOULDBLOCK;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_NO_UNICODE_TRANSLATION: return EILSEQ;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_TOO_MANY_LINKS: return EMLINK;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED: return ENOSYS;
    default: return EIO;
  }
}

int windows_fail() {
  // GetLastError has to be read before another system call overwrites it, so this belongs directly
  // after the failure.
  errno = windows_errno_of(GetLastError());
  return 0;
}

int windows_path_wide(const char* path, std::wstring* wide) {
  wide->clear();
  if (!path || !*path) {
    errno = ENOENT;
    return 0;
  }
  // The -1 makes the length count the ending NUL: a path of 4 single-byte characters gives 5. The
  // flag makes bad bytes fail here; replaced, they would name another file.
  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) {
    errno = EILSEQ;
    return 0;
  }
  wide->resize(static_cast<std::size_t>(length));
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide->data(), length) != length) {
    errno = EILSEQ;
    return 0;
  }
  wide->resize(static_cast<std::size_t>(length) - 1);  // its NUL
  return 1;
}

unsigned windows_text_page() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? CP_UTF8 : windows_names_page();
}

unsigned windows_names_page() {
  return GetACP();
}

int windows_path_narrow(const wchar_t* wide, std::string* path) {
  path->clear();
  // UTF-8 as the ANSI code page has every character, and takes neither the
  // flag nor the question.
  const bool utf8 = windows_names_page() == CP_UTF8;
  // Without this flag a character the page lacks could become a lookalike, and the bytes would
  // name a different file.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL lost = FALSE;
  BOOL* asked = utf8 ? nullptr : &lost;
  int length = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, asked);
  // For a page other than UTF-8, lost tells that a default character stood in for a missing one.
  if (length <= 0 || lost) return 0;
  path->resize(static_cast<std::size_t>(length));
  if (WideCharToMultiByte(CP_ACP, flags, wide, -1, path->data(), length, nullptr, asked) !=
          length ||
      lost)
    return 0;
  path->resize(static_cast<std::size_t>(length) - 1);
  return 1;
}

int windows_descriptor_from(void* handle, int* fd) {
  *fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_NOINHERIT);
  // The descriptor now owns the handle. On failure it is closed below, so the caller closes it in
  // neither case.
  if (*fd >= 0) return 1;
  CloseHandle(handle);
  errno = EMFILE;
  return 0;
}

void* windows_handle_of(int fd) {
  intptr_t handle = _get_osfhandle(fd);
  // -2 is a standard stream the program was started without.
  if (handle == -1 || handle == -2) {
    errno = EBADF;
    return nullptr;
  }
  return reinterpret_cast<void*>(handle);
}

std::wstring windows_wide_of(unsigned page, unsigned long flags, std::string_view bytes) {
  // With the size given instead of -1, no NUL is counted and zero bytes inside the text are
  // converted too. Empty input makes the call return 0, which ends as an empty string.
  const int size = static_cast<int>(bytes.size());
  int count = MultiByteToWideChar(page, flags, bytes.data(), size, nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(page, flags, bytes.data(), size, wide.data(), count);
  return wide;
}

std::string windows_bytes_of(unsigned page, const std::wstring& wide) {
  const int size = static_cast<int>(wide.size());
  int count = WideCharToMultiByte(page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string bytes(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(page, 0, wide.data(), size, bytes.data(), count, nullptr, nullptr);
  return bytes;
}
