// What every Windows half of the layer shares: the system's error codes as
// the errno values the layers above know, and the program's narrow paths as
// the wide ones the system's calls take. Windows only (built on WIN32).
#pragma once

#include <string>
#include <string_view>

// The code page of the program's text, chosen here once for every part that
// prints or reads it: UTF-8 when standard output is a console, which
// console_windows.cpp writes and reads as its characters, so that every
// character shows and every key typed comes through, whatever the console's
// code page (936, 65001) and with no best fit; else the ANSI code page, as
// a file would have it.
[[nodiscard]] unsigned windows_text_page();

// The code page of the text the system hands over as bytes (the command
// line, file names, the narrow calls): the ANSI code page, whatever the
// console.
[[nodiscard]] unsigned windows_names_page();

// The errno value for a Windows error code (GetLastError): ENOENT, EACCES,
// EEXIST, ENOSPC, EBUSY, ... and EIO for one with no closer meaning.
[[nodiscard]] int windows_errno_of(unsigned long code);

// Sets errno from GetLastError; returns 0, so that a failing call ends
// with `return windows_fail();`.
int windows_fail();

// A path as the program holds it (the ANSI code page's bytes, as the
// command line and the system's narrow calls give them) in UTF-16. 0 with
// errno EILSEQ when it is no text of that code page, ENOENT when empty.
[[nodiscard]] int windows_path_wide(const char* path, std::wstring* wide);

// A name the system gave in UTF-16 in the ANSI code page's bytes; 0 when
// that code page has no bytes for one of its characters.
[[nodiscard]] int windows_path_narrow(const wchar_t* wide, std::string* path);

// The C runtime's descriptor for an open system handle, which it then owns
// (closed with file_close): always binary, never inherited. 0 with errno
// set, and the handle closed, when no descriptor is free.
[[nodiscard]] int windows_descriptor_from(void* handle, int* fd);

// The system handle a descriptor is open on; null with errno EBADF when
// it is open on none.
[[nodiscard]] void* windows_handle_of(int fd);

// Bytes of the code page `page` in UTF-16, MultiByteToWideChar's `flags`
// given (MB_ERR_INVALID_CHARS: "" for bytes that are no text of it).
[[nodiscard]] std::wstring windows_wide_of(unsigned page, unsigned long flags,
                                           std::string_view bytes);

// UTF-16 in the code page `page`, a character it lacks as its default, "?".
[[nodiscard]] std::string windows_bytes_of(unsigned page, const std::wstring& wide);
