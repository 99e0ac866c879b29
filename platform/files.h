// Files and folders, for the store, the companions and every layer that
// reads or writes: an open descriptor read and written (the one loop that
// writes a whole buffer); files by name and by descriptor (opening, always
// binary and never inherited by a program started later; what a name is;
// where a link leads; the changes a replace is made of: rename, remove, hard
// link, flush); folders; their advisory locks; the temporary file a signal
// takes away with it; and what libraries need beyond these (a name for an
// open descriptor, scratch files, checked temporary streams, the manual's
// place). Every function that can fail returns 1 on success and 0 with errno
// set, unless its line says otherwise; descriptors are plain ints, closed
// with file_close. Its POSIX side is files_posix.cpp, its Windows side
// files_windows.cpp.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- Reading and writing an open descriptor -------------------------------

// Writes up to `size` bytes of `bytes` (at least 1) to `fd` with one write
// that succeeds, retried when a signal interrupts it and waiting while a
// descriptor that does not block is full (Windows: at most 1 GiB at once).
// The count written, 0 when the system wrote nothing and gave no reason, -1
// with errno set when the write (or the wait) fails.
[[nodiscard]] long descriptor_write_some(int fd, const char* bytes, std::size_t size);

// Writes all `size` bytes of `bytes` to `fd`, retried when a signal
// interrupts the write and waiting while a descriptor that does not block is
// full. 1 when every byte is written (at once when `size` is 0); 0 with
// errno set when a write fails, EIO when the system wrote nothing and gave
// no reason.
[[nodiscard]] inline int descriptor_write_all(int fd, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    long n = descriptor_write_some(fd, next, size);
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return 0;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return 1;
}

// Reads up to `room` bytes from `fd` into `bytes`, retried when a signal
// interrupts the read. The count read, 0 at the end of the input, -1 with
// errno set when the read fails.
[[nodiscard]] long descriptor_read(int fd, void* bytes, std::size_t room);

// ---- Files by name and by descriptor --------------------------------------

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

// ---- Folders: opened for their lock and identity, flushed, listed ---------

// Opens the folder itself, for a lock (file_lock_wait, file_lock_try) and
// for what it is (file_info_of): two descriptors of the same folder give the
// same device and inode. 0 with ENOTDIR when `path` is no folder. Closed
// with file_close.
[[nodiscard]] int folder_open(const char* path, int* fd);

// The file of its own that folder_open makes in a folder and leaves there,
// where a folder cannot be opened as itself (Windows: ".bookcat.lock",
// hidden); "" where it can. Not one of the user's files.
const char* folder_lock_file_name();

// Flushes the folder's entries (a rename, a new name, a name removed) to the
// disk, so that a power cut cannot bring back the old ones.
[[nodiscard]] int folder_sync(const char* path);

// The names in the folder, "." and ".." left out, in the system's order.
[[nodiscard]] int folder_list(const char* path, std::vector<std::string>* names);

// ---- Locks ----------------------------------------------------------------
// Advisory locks on open files and folders: a lock keeps out only another
// program that asks for the same lock, and ends when its descriptor is
// closed or the program ends, however it ends. A folder's lock is taken on
// the descriptor folder_open gives.

// Takes the exclusive lock of the open file or folder, waiting while another
// descriptor holds it. 1 when taken; 0 with errno set.
[[nodiscard]] int file_lock_wait(int fd);

// Takes the exclusive lock without waiting. 1 when taken; 0 with errno
// EWOULDBLOCK when another descriptor holds it, or another errno.
[[nodiscard]] int file_lock_try(int fd);

// ---- Temporary files ------------------------------------------------------
// Temporary files that a signal ending the program takes away with it: one
// at a time, the one being written before it replaces another (as
// store/atomic_file.h does).

// Creates a new file from `*path`, whose last six characters are XXXXXX and
// become letters and digits; opened for reading and writing, readable by its
// owner only, never over a name taken or through a link there. It becomes
// the file removed at a signal (see temporary_file_remove_at_signal), with
// no signal in between. 1 with *fd open; 0 with errno set.
[[nodiscard]] int temporary_file_create(std::string* path, int* fd);

// The file made last is no longer removed at a signal: it has been renamed
// or removed.
void temporary_file_forget();

// From now on, a signal that ends the program removes the temporary file
// made last, unless forgotten, before it ends the program as it would have
// (through the action it had before, such as a sanitizer's). Covers every
// signal that can be caught and whose default action ends the program,
// except those ignored when this is called. Call once, early. The path of
// the temporary file made last, and the actions the signals had before, are
// then global state, because a signal handler can reach nothing else.
void temporary_file_remove_at_signal();

// Removes the temporary file made last, unless forgotten, now. For the
// handler of a console's Ctrl-C, Ctrl-Break or closed window on Windows,
// which runs on a thread of its own while the program goes on; safe in a
// POSIX signal handler too. temporary_file_remove_at_signal sets up the
// call: a signal handler on POSIX, a console control routine on Windows.
void temporary_file_remove_noted();

// ---- What libraries need beyond these -------------------------------------
// A name by which a library opens the very file a descriptor is open on (the
// export's and the .xls reader's), where a program's manual is (each
// --help), and temporary streams for a library that writes through stdio
// without looking at what its writes return (the export's).

// A name that opens the very file `fd` is open on, whatever happens to the
// names in its folder meanwhile, for a library that takes a name.
std::string file_name_of_open(int fd);

// Where the manual of `program` is, as its --help names it: on Windows the
// HTML manual FOLDER\PROGRAM.html in the folder of the running program, the
// package's (`folder` being manual, or manual\zh_CN for the Chinese one),
// as a full path in UTF-8; elsewhere the manual page, PROGRAM(1).
std::string file_manual_of(const char* program, const char* folder);

// A file of the program's own scratch bytes, open for reading and writing,
// which a library may open by file_name_of_open(fd): on Linux one with no
// name at all, in memory; on Windows a new file in the user's temporary
// folder, whose name is kept in `name` for file_scratch_close.
struct FileScratch {
  int fd;
  std::string name;  // "" when it has none
};
// 1 with scratch->fd open; 0 with errno set.
[[nodiscard]] int file_scratch_open(FileScratch* scratch);
// Closes it, and removes it where it has a name.
void file_scratch_close(FileScratch* scratch);

// A temporary stream, open for reading and writing, on a file in `folder`
// that nothing is left of however the program ends: on Linux one that has
// no name from the start (O_TMPFILE; where the file system has none, a name
// removed at once), each of its writes checked; on Windows a bkcXXXX.tmp
// that goes when the stream closes or the program ends, whose writes show
// their failure in the stream's error flag and buffer, looked at when the
// stream is rewound (before what was written is read back), closed, or
// asked about by file_streams_failure. The first failure, or a stream that
// cannot be made, is kept for file_streams_failure. Null with errno set
// when it cannot be made.
std::FILE* file_stream_unnamed(const char* folder);

// errno of the first failure of those streams since file_streams_reset
// (EIO where the system kept no reason); 0 while there is none.
int file_streams_failure();
void file_streams_reset();
