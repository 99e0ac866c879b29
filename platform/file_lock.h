// Advisory locks on open files and folders: a lock keeps out only another
// program that asks for the same lock, and ends when its descriptor is
// closed or the program ends, however it ends. A folder's lock is taken on
// the descriptor folder_open gives (platform/folder.h).
#pragma once

// Takes the exclusive lock of the open file or folder, waiting while another
// descriptor holds it. 1 when taken; 0 with errno set.
[[nodiscard]] int file_lock_wait(int fd);

// Takes the exclusive lock without waiting. 1 when taken; 0 with errno
// EWOULDBLOCK when another descriptor holds it, or another errno.
[[nodiscard]] int file_lock_try(int fd);
