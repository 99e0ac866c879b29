// Files by name and by open descriptor, for the store and the companions:
// opening (always binary, never inherited by a program started later), what
// a name is (a plain file, a folder, a FIFO, a link, ...), where a link
// leads, and the changes a replace is made of (rename, remove, hard link,
// flush). Every function that can fail returns 1 on success and 0 with errno
// set; descriptors are plain ints, closed with file_close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class FileKind { regular, folder, fifo, device, socket, link, other };

// Which file a name was at one moment: a file replaced, or changed in
// place, gives another stamp.
struct FileChangeStamp {
  std::uint64_t device;
  std::uint64_t inode;
  std::int64_t size;
  std::int64_t modified_ns;  // last modification, in nanoseconds since 1970
};

struct FileInfo {
  FileKind kind;
  std::int64_t size;
  int mode;             // the permission bits, as 0644
  std::uint32_t owner;  // the user it belongs to (file_owner_running compares)
  std::int64_t links;   // names it has; 0 once removed while still open
  FileChangeStamp stamp;
};

// Opens for reading. Closes on a program started later, as every open here.
[[nodiscard]] int file_open_read(const char* path, int* fd);

// Opens for reading without waiting: a FIFO opens at once, with no writer.
// Call file_set_blocking once the name is known to be a plain file.
[[nodiscard]] int file_open_read_at_once(const char* path, int* fd);

// Opens to look at what is there and never act on it: not through a link,
// not waiting on a FIFO, never becoming the program's terminal.
[[nodiscard]] int file_open_look(const char* path, int* fd);

// Opens an existing name for writing, never becoming the program's terminal.
[[nodiscard]] int file_open_write(const char* path, int* fd);

// Creates a new file for reading and writing with `mode` (less the umask);
// 0 with EEXIST when the name is taken, never following a link there.
[[nodiscard]] int file_create_new(const char* path, int mode, int* fd);

// Opens the system's device that takes any bytes written and keeps none,
// for writing.
[[nodiscard]] int file_open_discard(int* fd);

// A second descriptor of the same open file, *copy. Closes on a program
// started later.
[[nodiscard]] int file_duplicate(int fd, int* copy);

// Makes descriptor `onto` another descriptor of the file `fd` is open on,
// closing what `onto` was before (as standard error, sent elsewhere for a
// while).
[[nodiscard]] int file_duplicate_onto(int fd, int onto);

// Closes the descriptor. 0 with errno when the system reports a write it
// could not finish; the descriptor is closed either way.
[[nodiscard]] int file_close(int fd);

// Reads up to `room` bytes at `offset` without moving the descriptor's
// position, retried when a signal interrupts it. The count read, 0 at the
// end, -1 with errno set.
[[nodiscard]] long file_read_at(int fd, void* bytes, std::size_t room, std::int64_t offset);

// What the open descriptor is.
[[nodiscard]] int file_info_of(int fd, FileInfo* info);

// What `path` is, through any links.
[[nodiscard]] int file_info_at(const char* path, FileInfo* info);

// What `path` itself is: a link is kind link, not what it leads to.
[[nodiscard]] int file_info_of_link(const char* path, FileInfo* info);

// Where the link `path` leads, as written in it (perhaps relative to its
// folder). 0 with EINVAL when `path` is no link.
[[nodiscard]] int file_read_link(const char* path, std::string* target);

// The owner that a file made now would have: the user the program runs as.
std::uint32_t file_owner_running();

// 1 when the user the program runs as may write the existing `path`; 0 with
// errno EACCES or EPERM when not, or another errno when it cannot be told.
[[nodiscard]] int file_may_write(const char* path);

// The permission bits a new file gets when asked for 0666: less the umask.
int file_mode_for_new();

// Sets the permission bits.
[[nodiscard]] int file_set_mode(int fd, int mode);

// Makes reads on a descriptor opened by file_open_read_at_once wait again.
[[nodiscard]] int file_set_blocking(int fd);

// Cuts or extends the file to `size` bytes.
[[nodiscard]] int file_truncate(int fd, std::int64_t size);

// Flushes the file's bytes to the disk.
[[nodiscard]] int file_sync(int fd);

// Asks the system to start writing `size` bytes from `offset` to the disk
// now, so that a later file_sync finds less to wait for. Advice only.
void file_start_writing(int fd, std::int64_t offset, std::int64_t size);

// Gives `from` the name `to`, replacing a file `to` names, in one step.
[[nodiscard]] int file_rename(const char* from, const char* to);

// As file_rename, but only when `to` is free: 0 with EEXIST otherwise.
[[nodiscard]] int file_rename_if_free(const char* from, const char* to);

// Gives the file `existing` a second name `name`, which must be free (0 with
// EEXIST otherwise); a link at `existing` is not followed.
[[nodiscard]] int file_link(const char* existing, const char* name);

// Removes the name; the file goes once no name and no descriptor is left.
[[nodiscard]] int file_remove(const char* path);

// Sets the file's last modification to `modified_ns` (nanoseconds since
// 1970, as FileChangeStamp), its last access too.
[[nodiscard]] int file_set_modified(int fd, std::int64_t modified_ns);

// What a new file in `folder` may take: the bytes free on its file system
// for the user the program runs as (*room), and the size any one file may
// have, the program's file-size limit (*largest; INT64_MAX for none).
[[nodiscard]] int file_room_in(const char* folder, std::int64_t* room, std::int64_t* largest);

// The most names one file in `folder` may have on its file system (1 where
// it takes no hard links); 0 with errno set when it cannot be told.
[[nodiscard]] std::int64_t file_links_allowed(const char* folder);
