// The console's text in and out: what the program reads from standard input
// and writes to standard output and error, as the system hands text over.
// On a POSIX system the bytes as they are (platform/files.h). On
// Windows a console is read as the wide characters typed and written as
// wide characters, so that any character typed comes through and any
// character shows, whatever the console's code page: the program speaks
// UTF-8 whenever its output is a console (platform/windows_system.h,
// windows_text_page), which has every character, and is never given a
// look-alike (no best fit). Ctrl-Z at the start of a line ends the input; a
// CR LF read, from a console or a pipe, comes in as the LF alone; and every
// line written ends CR LF, as Windows text does.
//
// The console that terminal_device_open gives is read the same way, and
// what is written to it goes to the console's screen.
//
// What was read ahead of the caller (a character longer than the room left,
// a CR waiting to see whether an LF follows) is global state, one for each
// descriptor read, because each is one for the process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads up to `room` bytes of text from fd (one of the standard
// descriptors, or the terminal terminal_device_open gave). The count read, 0 at the end of the
// input, -1 with errno set when the read fails.
[[nodiscard]] long console_io_read(int fd, void* bytes, std::size_t room);

// Writes all `size` bytes of text to fd. 1 when all is written; 0 with
// errno set when a write fails.
[[nodiscard]] int console_io_write(int fd, const void* bytes, std::size_t size);

// How a line of text written ends on this system: "\r\n" on Windows, "\n"
// elsewhere; at most two bytes.
[[nodiscard]] std::string_view console_io_line_end();

// Makes each LF of (*text)[from, end) the system's line end, in place, as
// console_io_write makes them on the way out (Windows: CR LF; elsewhere
// nothing changes).
void console_io_lines_make(std::string* text, std::size_t from);

// Writes all `size` bytes of text whose line ends are already the system's
// (console_io_lines_make, console_io_line_end) to fd: what console_io_write
// writes of the same text before its line ends were made, without a pass
// over it. 1 when all is written; 0 with errno set when a write fails.
[[nodiscard]] int console_io_write_lines(int fd, const void* bytes, std::size_t size);

// Writes all `size` bytes of UTF-8 data (the export's CSV) to fd as they
// are, line ends untouched; on a Windows console as the characters they are,
// so that the console shows the text. 1 when all is written; 0 with errno
// set when a write fails.
[[nodiscard]] int console_io_write_utf8(int fd, const void* bytes, std::size_t size);

// Forgets what was read ahead from fd, which is about to be closed
// (terminal_device_close does it).
void console_io_forget(int fd);
