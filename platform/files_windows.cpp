// rand_s, the system's random numbers, is declared when asked for.
#define _CRT_RAND_S
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <windows.h>
#include <io.h>

#include "platform/signals.h"
#include "platform/windows_system.h"

namespace {

// The C runtime counts in unsigned ints and answers in ints.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

}  // namespace

long descriptor_write_some(int fd, const char* bytes, std::size_t size) {
  const unsigned int part = static_cast<unsigned int>(size < kMostAtOnce ? size : kMostAtOnce);
  _doserrno = 0;
  long written = _write(fd, bytes, part);
  // The C runtime says EINVAL for a system error it has no errno for, such
  // as a pipe whose reader has gone (ERROR_NO_DATA): the system's error
  // then gets the errno the layers above know, EPIPE for that one.
  if (written < 0 && errno == EINVAL && _doserrno != 0) errno = windows_errno_of(_doserrno);
  return written;
}

long descriptor_read(int fd, void* bytes, std::size_t room) {
  const unsigned int part = static_cast<unsigned int>(room < kMostAtOnce ? room : kMostAtOnce);
  return _read(fd, bytes, part);
}

namespace {

// Every file is opened sharing reading, writing and deleting, as a POSIX
// system shares them: another program may read the catalogue while it is
// replaced, and the temporary file may be removed while open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The one open of a file by its wide name, every file, folder, lock file,
// temporary and scratch file of the program's own: INVALID_HANDLE_VALUE with
// GetLastError set when it fails.
HANDLE handle_open(const wchar_t* path, DWORD access, DWORD disposition, DWORD flags) {
  return CreateFileW(path, access, kShareAll, nullptr, disposition, flags, nullptr);
}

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
  HANDLE handle = handle_open(wide.c_str(), access, disposition, flags);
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
  HANDLE handle =
      handle_open(wide.c_str(), FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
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
  HANDLE handle = handle_open(wide.c_str(), GENERIC_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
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

namespace {

// Windows' locks are of byte ranges and kept by the system: no other handle
// may read or write a locked byte. The lock is on one byte far past the end
// of any file, which no one reads or writes, so that it keeps out only
// another lock, as flock does, and a library may still write the file by
// its name (the export's workbook). It is the handle's: a second handle,
// even the same program's, is refused as flock refuses a second open file;
// and it ends when the handle closes, however the program ends.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;

int lock(int fd, DWORD flags) {
  HANDLE handle = windows_handle_of(fd);
  if (!handle) return 0;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at)) return 1;
  DWORD code = GetLastError();
  errno = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EWOULDBLOCK
                                                                   : windows_errno_of(code);
  return 0;
}

}  // namespace

int file_lock_wait(int fd) {
  return lock(fd, 0);
}

int file_lock_try(int fd) {
  return lock(fd, LOCKFILE_FAIL_IMMEDIATELY);
}

namespace {

// The temporary file made last, for temporary_file_remove_noted, which a
// console's control handler calls from a thread of its own: guarded by the
// lock, held from before the file is made until it is noted.
std::mutex noted_lock;
std::wstring noted_path;
bool noted = false;

constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 6;
// As mkstemp, tries at new names before giving up on a folder full of them.
constexpr int kTries = 100;

int fill_random(std::string* path) {
  if (path->size() < kRandomLength ||
      path->compare(path->size() - kRandomLength, kRandomLength, "XXXXXX") != 0) {
    errno = EINVAL;
    return 0;
  }
  for (std::size_t at = path->size() - kRandomLength; at < path->size(); ++at) {
    unsigned int random = 0;
    if (rand_s(&random) != 0) {
      errno = EIO;
      return 0;
    }
    (*path)[at] = kCharacters[random % (sizeof kCharacters - 1)];
  }
  return 1;
}

}  // namespace

int temporary_file_create(std::string* path, int* fd) {
  *fd = -1;
  const std::string pattern = *path;
  std::lock_guard<std::mutex> guard(noted_lock);
  for (int tries = 0; tries < kTries; ++tries) {
    *path = pattern;
    std::wstring wide;
    if (!fill_random(path) || !windows_path_wide(path->c_str(), &wide)) return 0;
    // Never over a name taken (CREATE_NEW), a link included; shared for
    // removing, as on POSIX, where a name goes while its file is open.
    HANDLE handle =
        handle_open(wide.c_str(), GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      errno = windows_errno_of(code);
      return 0;
    }
    if (!windows_descriptor_from(handle, fd)) {
      (void)DeleteFileW(wide.c_str());
      return 0;
    }
    noted_path = wide;
    noted = true;
    return 1;
  }
  errno = EEXIST;
  return 0;
}

void temporary_file_forget() {
  std::lock_guard<std::mutex> guard(noted_lock);
  noted = false;
}

void temporary_file_remove_noted() {
  std::lock_guard<std::mutex> guard(noted_lock);
  // Opened sharing deletion, the file loses its name now, or when the
  // program's last handle of it closes as it ends.
  if (noted) (void)DeleteFileW(noted_path.c_str());
  noted = false;
}

void temporary_file_remove_at_signal() {
  // Windows' Ctrl-C, Ctrl-Break, closed window, log-off and shut-down come
  // to the console's control routine, on a thread of its own: this handler
  // removes the file, then hands the event on to those set before it and at
  // last to the system, which ends the program, as the POSIX handler hands
  // the signal on (platform/signals.h). A program ended otherwise leaves its
  // temporary file unlocked, and the next one removes it
  // (store/atomic_file.h).
  signal_actions_catch_ending([](int signal_number) {
    temporary_file_remove_noted();
    signal_actions_pass_on(signal_number);
  });
}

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

namespace {

// A new file of a name of its own in `folder` (bkcXXXX.tmp), its name in
// `path`, opened for reading and writing with `flags`: the handle, or
// INVALID_HANDLE_VALUE with errno set and no file left.
HANDLE scratch_make(const wchar_t* folder, DWORD flags, wchar_t (&path)[MAX_PATH + 1]) {
  if (GetTempFileNameW(folder, L"bkc", 0, path) == 0) {
    (void)windows_fail();
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = handle_open(path, GENERIC_READ | GENERIC_WRITE, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY | flags);
  if (handle == INVALID_HANDLE_VALUE) {
    (void)windows_fail();
    DeleteFileW(path);
  }
  return handle;
}

// The temporary streams open now, and the first failure of any since
// file_streams_reset (global state: the streams are a library's, made,
// written and closed where no caller can be handed anything). Plain arrays,
// never destroyed, for a stream closed as the program ends.
constexpr std::size_t kStreamsAtOnce = 16;
std::mutex streams_lock;
std::FILE* streams_open[kStreamsAtOnce] = {};
int streams_failure = 0;

void stream_failure_note(int error) {
  if (streams_failure == 0) streams_failure = error != 0 ? error : EIO;
}

// Whether `stream` is one of them (streams_lock held), forgetting it when
// `forget`.
bool stream_ours(std::FILE* stream, bool forget) {
  for (std::FILE*& open : streams_open)
    if (open == stream) {
      if (forget) open = nullptr;
      return true;
    }
  return false;
}

// The C runtime's write to a stream answers only the library that made it,
// which does not look: what a failed write leaves is the stream's error
// flag, until the stream is rewound or closed, and its buffer, which a
// flush writes. Both are looked at (streams_lock held), `error` being errno
// as the caller found it, the failed write's own when it was the last.
void stream_check(std::FILE* stream, int error) {
  if (std::ferror(stream) != 0)
    stream_failure_note(error);
  else if (std::fflush(stream) != 0)
    stream_failure_note(errno);
}

}  // namespace

// The link (platform/CMakeLists.txt) sends every call of rewind and fclose
// in the programs, the libraries' included, to these, which look at the
// program's temporary streams first: a library rewinds a temporary stream
// to read back what it wrote, and closes it when done.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier): the names the link gives them
void __real_rewind(std::FILE* stream);
int __real_fclose(std::FILE* stream);

void __wrap_rewind(std::FILE* stream) {
  const int error = errno;
  {
    std::lock_guard<std::mutex> guard(streams_lock);
    if (stream_ours(stream, false)) stream_check(stream, error);
  }
  __real_rewind(stream);
}

int __wrap_fclose(std::FILE* stream) {
  const int error = errno;
  bool ours = false;
  {
    std::lock_guard<std::mutex> guard(streams_lock);
    ours = stream_ours(stream, true);
    if (ours) stream_check(stream, error);
  }
  const int closed = __real_fclose(stream);
  if (ours && closed != 0) {
    std::lock_guard<std::mutex> guard(streams_lock);
    stream_failure_note(errno);
  }
  return closed;
}
// NOLINTEND(bugprone-reserved-identifier)
}

std::FILE* file_stream_unnamed(const char* folder) {
  std::lock_guard<std::mutex> guard(streams_lock);
  std::FILE** slot = nullptr;
  for (std::FILE*& open : streams_open)
    if (!open) slot = &open;
  std::wstring wide;
  wchar_t path[MAX_PATH + 1];
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!slot)
    errno = EMFILE;
  else if (windows_path_wide(folder, &wide))
    // Its name goes when its last handle closes, the program's end included.
    handle = scratch_make(wide.c_str(), FILE_FLAG_DELETE_ON_CLOSE, path);
  int fd = -1;
  std::FILE* stream = nullptr;
  if (handle != INVALID_HANDLE_VALUE && windows_descriptor_from(handle, &fd)) {
    stream = _fdopen(fd, "w+b");
    if (!stream) {
      const int error = errno;
      (void)_close(fd);
      errno = error;
    }
  }
  if (!stream) {
    stream_failure_note(errno);
    return nullptr;
  }
  *slot = stream;
  return stream;
}

int file_streams_failure() {
  std::lock_guard<std::mutex> guard(streams_lock);
  const int error = errno;
  for (std::FILE* open : streams_open)
    if (open && std::ferror(open) != 0) stream_failure_note(error);
  return streams_failure;
}

void file_streams_reset() {
  std::lock_guard<std::mutex> guard(streams_lock);
  streams_failure = 0;
}

int file_scratch_open(FileScratch* scratch) {
  scratch->fd = -1;
  scratch->name.clear();
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return windows_fail();
  HANDLE handle = scratch_make(folder, 0, path);
  if (handle == INVALID_HANDLE_VALUE) return 0;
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
