#include "platform/file_extra.h"

#include <cerrno>
#include <io.h>

#include <windows.h>

#include "platform/windows_system.h"

std::string file_name_of_open(int fd) {
  // Windows has no name for a descriptor itself: the full path of the file
  // the handle is open on, as the system knows it now. The temporary file
  // it names is the program's own and locked, so no other program renames
  // it meanwhile.
  HANDLE handle = windows_handle_of(fd);
  if (!handle) return std::string();
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::string();
    if (length < wide.size()) {
      wide.resize(length);
      break;
    }
    wide.resize(length);
  }
  // The \\?\ before a drive letter, or \\?\UNC\ before a share, is for wide
  // calls only; a library's narrow open takes the plain path.
  const std::wstring local = L"\\\\?\\";
  const std::wstring share = L"\\\\?\\UNC\\";
  if (wide.compare(0, share.size(), share) == 0)
    wide = L"\\\\" + wide.substr(share.size());
  else if (wide.compare(0, local.size(), local) == 0)
    wide = wide.substr(local.size());
  std::string path;
  return windows_path_narrow(wide.c_str(), &path) ? path : std::string();
}

std::string file_manual_of(const char* program, const char* folder) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string(folder) + "\\" + program + ".html";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.erase(path.find_last_of(L"\\/") + 1);
  const int size = static_cast<int>(path.size());
  int count = WideCharToMultiByte(CP_UTF8, 0, path.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
  if (count > 0)
    WideCharToMultiByte(CP_UTF8, 0, path.data(), size, utf8.data(), count, nullptr, nullptr);
  return utf8 + folder + "\\" + program + ".html";
}

std::FILE* file_stream_unnamed(const char*) {
  errno = ENOSYS;
  return nullptr;
}

int file_streams_failure() {
  return 0;
}

void file_streams_reset() {
}

int file_scratch_open(FileScratch* scratch) {
  scratch->fd = -1;
  scratch->name.clear();
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"bkc", 0, path) == 0)
    return windows_fail();
  HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    int failed = windows_fail();
    DeleteFileW(path);
    return failed;
  }
  if (!windows_descriptor_from(handle, &scratch->fd) ||
      !windows_path_narrow(path, &scratch->name)) {
    if (scratch->fd >= 0) (void)_close(scratch->fd);
    scratch->fd = -1;
    DeleteFileW(path);
    errno = EILSEQ;
    return 0;
  }
  return 1;
}

void file_scratch_close(FileScratch* scratch) {
  if (scratch->fd >= 0) (void)_close(scratch->fd);
  scratch->fd = -1;
  std::wstring wide;
  if (!scratch->name.empty() && windows_path_wide(scratch->name.c_str(), &wide))
    DeleteFileW(wide.c_str());
  scratch->name.clear();
}
