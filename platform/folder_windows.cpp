#include "platform/folder.h"

#include <cerrno>
#include <windows.h>

#include "platform/windows_system.h"

namespace {

// Windows locks files, not folders (LockFileEx on a folder's handle is
// refused), so a folder is opened as its lock file: a hidden file of this
// name in it, made the first time and left there. Every descriptor of the
// same folder is one of the same file, with the same volume and index.
constexpr char kLockName[] = ".bookcat.lock";

}  // namespace

const char* folder_lock_file_name() {
  return kLockName;
}

int folder_open(const char* path, int* fd) {
  *fd = -1;
  std::wstring wide;
  if (!windows_path_wide(path, &wide)) return 0;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows_fail();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return 0;
  }
  wide += L'/';
  for (const char* c = kLockName; *c; ++c) wide += static_cast<wchar_t>(*c);
  // Reading is all a lock needs; anyone may open it while it is locked.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_fail();
  return windows_descriptor_from(handle, fd);
}

int folder_sync(const char* path) {
  // Nothing to do: NTFS journals its folders' entries, so a rename made
  // with MOVEFILE_WRITE_THROUGH is on the disk when the call returns; and a
  // folder's handle can be flushed only with the backup privilege, which a
  // user's program does not hold.
  (void)path;
  return 1;
}

int folder_list(const char* path, std::vector<std::string>* names) {
  names->clear();
  std::wstring pattern;
  if (!windows_path_wide(path, &pattern)) return 0;
  pattern += L"/*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return windows_fail();
  DWORD code = ERROR_NO_MORE_FILES;
  do {
    std::string name;
    // A name the ANSI code page has no bytes for could not be opened by
    // the program anyway.
    if (windows_path_narrow(found.cFileName, &name) && name != "." && name != "..")
      names->push_back(name);
  } while (FindNextFileW(search, &found) || (code = GetLastError()) != ERROR_NO_MORE_FILES);
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    errno = windows_errno_of(code);
    return 0;
  }
  return 1;
}
