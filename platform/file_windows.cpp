#include "platform/file.h"

#include <cerrno>
#include <climits>
#include <io.h>
#include <windows.h>

#include "platform/windows_system.h"

namespace {

// Every file is opened sharing reading, writing and deleting, as a POSIX
// system shares them: another program may read the catalogue while it is
// replaced, and the temporary file may be removed while open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows' file times count 100 ns from 1601; the stamp's from 1970.
constexpr std::int64_t kEpochDifference = 116444736000000000;

// A replace waits this long in all for a file another program holds open
// (a virus scanner, an indexer, a backup), trying again after each pause.
constexpr ULONGLONG kReplaceWaitMs = 2000;
constexpr DWORD kReplacePauseMs = 50;

DWORD attributes_of(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

bool is_folder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// errno for a failed open of `path`, as on POSIX: a name taken, a folder
// included, is EEXIST to a create, and a folder opened for writing EISDIR;
// Windows calls either access denied.
int open_failed(const std::wstring& path, DWORD disposition) {
  DWORD code = GetLastError();
  DWORD attributes = attributes_of(path);
  if (disposition == CREATE_NEW && attributes != INVALID_FILE_ATTRIBUTES)
    errno = EEXIST;
  else if (code == ERROR_ACCESS_DENIED && is_folder(attributes))
    errno = EISDIR;
  else
    errno = windows_errno_of(code);
  return 0;
}

// Opens `path` into a C runtime descriptor. Folders open too, for reading,
// as on POSIX, to be told apart by their kind.
int open_path(const char* path, DWORD access, DWORD disposition, DWORD flags, int* fd) {
  *fd = -1;
  std::wstring wide;
  if (!windows_path_wide(path, &wide)) return 0;
  HANDLE handle =
      CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_failed(wide, disposition);
  return windows_descriptor_from(handle, fd);
}

int read_path(const char* path, DWORD flags, int* fd) {
  return open_path(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, fd);
}

std::int64_t joined(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

int info_of_handle(HANDLE handle, FileInfo* info) {
  *info = FileInfo{FileKind::other, 0, 0666, 0, 1, FileChangeStamp{0, 0, 0, 0}};
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return windows_fail();
  if (type == FILE_TYPE_PIPE) {
    info->kind = FileKind::fifo;
    return 1;
  }
  if (type == FILE_TYPE_CHAR) {
    info->kind = FileKind::device;
    return 1;
  }
  if (type != FILE_TYPE_DISK) return 1;
  BY_HANDLE_FILE_INFORMATION status;
  if (!GetFileInformationByHandle(handle, &status)) return windows_fail();
  // Links the program follows Windows has none: a reparse point is what it
  // leads to.
  const bool folder = status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  info->kind = folder ? FileKind::folder : FileKind::regular;
  info->mode = (status.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (folder) info->mode |= 0111;
  info->size = joined(status.nFileSizeHigh, status.nFileSizeLow);
  info->links = status.nNumberOfLinks;
  // A file removed while open keeps its name until its last handle closes.
  FILE_STANDARD_INFO standard;
  if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending)
    info->links = 0;
  const std::int64_t written =
      joined(status.ftLastWriteTime.dwHighDateTime, status.ftLastWriteTime.dwLowDateTime);
  info->stamp = FileChangeStamp{
      status.dwVolumeSerialNumber,
      static_cast<std::uint64_t>(joined(status.nFileIndexHigh, status.nFileIndexLow)), info->size,
      (written - kEpochDifference) * 100};
  return 1;
}

int info_of_path(const char* path, FileInfo* info) {
  std::wstring wide;
  if (!windows_path_wide(path, &wide)) return 0;
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_fail();
  int ok = info_of_handle(handle, info);
  int code = errno;
  CloseHandle(handle);
  errno = code;
  return ok;
}

// Whether a replace that failed with `code` may succeed when tried again:
// a sharing violation, or access denied to a target that is neither a
// folder nor read-only, is another program holding the file open.
bool held_by_another(DWORD code, const std::wstring& target) {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return true;
  if (code != ERROR_ACCESS_DENIED) return false;
  DWORD attributes = attributes_of(target);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

}  // namespace

int file_open_read(const char* path, int* fd) {
  return read_path(path, 0, fd);
}

int file_open_read_at_once(const char* path, int* fd) {
  // Windows has no FIFOs in its folders: every open of a name is at once.
  return read_path(path, 0, fd);
}

int file_open_look(const char* path, int* fd) {
  return read_path(path, FILE_FLAG_OPEN_REPARSE_POINT, fd);
}

int file_open_write(const char* path, int* fd) {
  return open_path(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, fd);
}

int file_create_new(const char* path, int mode, int* fd) {
  // CREATE_NEW fails on any name taken, a link included.
  const DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  return open_path(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, attributes, fd);
}

int file_open_discard(int* fd) {
  return open_path("NUL", GENERIC_WRITE, OPEN_EXISTING, 0, fd);
}

int file_duplicate(int fd, int* copy) {
  *copy = -1;
  HANDLE handle = windows_handle_of(fd);
  HANDLE duplicate;
  if (!handle) return 0;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return windows_fail();
  return windows_descriptor_from(duplicate, copy);
}

int file_duplicate_onto(int fd, int onto) {
  return _dup2(fd, onto) == 0;
}

int file_close(int fd) {
  return _close(fd) == 0;
}

long file_read_at(int fd, void* bytes, std::size_t room, std::int64_t offset) {
  HANDLE handle = windows_handle_of(fd);
  if (!handle) return -1;
  // A read at an offset moves the position of a handle that is not
  // overlapped; it is put back after.
  LARGE_INTEGER position;
  LARGE_INTEGER none{};
  if (!SetFilePointerEx(handle, none, &position, FILE_CURRENT)) {
    (void)windows_fail();
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  const DWORD wanted = room < (1u << 30) ? static_cast<DWORD>(room) : (1u << 30);
  DWORD got = 0;
  BOOL ok = ReadFile(handle, bytes, wanted, &got, &at);
  DWORD code = GetLastError();
  (void)SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (!ok && code != ERROR_HANDLE_EOF) {
    errno = windows_errno_of(code);
    return -1;
  }
  return ok ? static_cast<long>(got) : 0;
}

int file_info_of(int fd, FileInfo* info) {
  HANDLE handle = windows_handle_of(fd);
  return handle && info_of_handle(handle, info);
}

int file_info_at(const char* path, FileInfo* info) {
  return info_of_path(path, info);
}

int file_info_of_link(const char* path, FileInfo* info) {
  // No name is a link the program follows (file_read_link): what the name
  // leads to is what it is.
  return info_of_path(path, info);
}

int file_read_link(const char* path, std::string* target) {
  (void)path;
  target->clear();
  errno = EINVAL;
  return 0;
}

std::uint32_t file_owner_running() {
  // Every file is the running user's as far as the program can tell: a
  // file of another user is one it may not open, and says so.
  return 0;
}

int file_may_write(const char* path) {
  std::wstring wide;
  if (!windows_path_wide(path, &wide)) return 0;
  DWORD attributes = attributes_of(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows_fail();
  if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EACCES;
    return 0;
  }
  return 1;
}

int file_mode_for_new() {
  return 0666;
}

int file_set_mode(int fd, int mode) {
  HANDLE handle = windows_handle_of(fd);
  FILE_BASIC_INFO basic;
  if (!handle) return 0;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return windows_fail();
  DWORD attributes = basic.FileAttributes;
  if (mode & 0200)
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  else
    attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == basic.FileAttributes) return 1;
  // Times of 0 are left as they are; attributes of 0 would be too.
  basic = FILE_BASIC_INFO{};
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) ? 1
                                                                                 : windows_fail();
}

int file_set_blocking(int fd) {
  // Every descriptor here waits already (file_open_read_at_once).
  (void)fd;
  return 1;
}

int file_truncate(int fd, std::int64_t size) {
  HANDLE handle = windows_handle_of(fd);
  if (!handle) return 0;
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) ? 1
                                                                                 : windows_fail();
}

int file_sync(int fd) {
  HANDLE handle = windows_handle_of(fd);
  return handle && (FlushFileBuffers(handle) ? 1 : windows_fail());
}

void file_start_writing(int fd, std::int64_t offset, std::int64_t size) {
  // Windows takes no such advice; the flush writes everything.
  (void)fd;
  (void)offset;
  (void)size;
}

int file_rename(const char* from, const char* to) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!windows_path_wide(from, &wide_from) || !windows_path_wide(to, &wide_to)) return 0;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 1;
    DWORD code = GetLastError();
    if (!held_by_another(code, wide_to)) {
      errno = is_folder(attributes_of(wide_to)) ? EISDIR : windows_errno_of(code);
      return 0;
    }
    if (GetTickCount64() - start >= kReplaceWaitMs) {
      errno = EBUSY;
      return 0;
    }
    Sleep(kReplacePauseMs);
  }
}

int file_rename_if_free(const char* from, const char* to) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!windows_path_wide(from, &wide_from) || !windows_path_wide(to, &wide_to)) return 0;
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH) ? 1
                                                                                 : windows_fail();
}

int file_link(const char* existing, const char* name) {
  std::wstring wide_existing;
  std::wstring wide_name;
  if (!windows_path_wide(existing, &wide_existing) || !windows_path_wide(name, &wide_name))
    return 0;
  return CreateHardLinkW(wide_name.c_str(), wide_existing.c_str(), nullptr) ? 1 : windows_fail();
}

int file_remove(const char* path) {
  std::wstring wide;
  if (!windows_path_wide(path, &wide)) return 0;
  if (DeleteFileW(wide.c_str())) return 1;
  DWORD code = GetLastError();
  // A read-only file is removed as on POSIX, where its mode does not keep
  // its name.
  DWORD attributes = attributes_of(wide);
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    if (DeleteFileW(wide.c_str())) return 1;
    code = GetLastError();
    (void)SetFileAttributesW(wide.c_str(), attributes);
  }
  errno = is_folder(attributes) ? EISDIR : windows_errno_of(code);
  return 0;
}

int file_set_modified(int fd, std::int64_t modified_ns) {
  HANDLE handle = windows_handle_of(fd);
  if (!handle) return 0;
  // FILETIME counts 100 ns from 1601.
  const std::int64_t ticks = modified_ns / 100 + 116444736000000000LL;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  if (!SetFileTime(handle, nullptr, &time, &time)) return windows_fail();
  return 1;
}

int file_room_in(const char* folder, std::int64_t* room, std::int64_t* largest) {
  std::wstring wide;
  if (!windows_path_wide(folder, &wide)) return 0;
  ULARGE_INTEGER free_to_user;
  if (!GetDiskFreeSpaceExW(wide.c_str(), &free_to_user, nullptr, nullptr)) return windows_fail();
  *room = free_to_user.QuadPart > static_cast<unsigned long long>(INT64_MAX)
              ? INT64_MAX
              : static_cast<std::int64_t>(free_to_user.QuadPart);
  *largest = INT64_MAX;  // Windows has no file-size limit of a program's own
  return 1;
}

std::int64_t file_links_allowed(const char* folder) {
  std::wstring wide;
  if (!windows_path_wide(folder, &wide)) return 0;
  // The volume's root, which GetVolumeInformationW asks about.
  wchar_t root[MAX_PATH];
  if (!GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) return windows_fail();
  DWORD flags = 0;
  if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
    return windows_fail();
  // NTFS allows 1024 names to a file.
  return (flags & FILE_SUPPORTS_HARD_LINKS) ? 1024 : 1;
}
