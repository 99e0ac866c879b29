// The terminal and the console's text: the encoding the console speaks; its
// text read from standard input and written to standard output and error, as
// the system hands text over; and the terminal as a device (is a descriptor
// one, its echo off and back, the controlling terminal opened, the console
// cleared). The terminal layer (terminal/terminal.h) decides when; these
// calls only do. Its POSIX side is console_posix.cpp, its Windows side
// console_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// ---- The console's encoding ---------------------------------------------------
// Which encoding the console speaks, as the system tells it: on a POSIX
// system the locale the environment names (LC_ALL, LC_CTYPE, LANG), or the
// name alone where that locale is not installed; on Windows UTF-8 when the
// output is a console, which is read and written as its characters (below),
// or the ANSI code page when it is not.

enum class LocaleEncoding {
  gbk,    // GBK or a relative it shares its two-byte codes with (GB18030, code
          // page 936, GB2312): the catalogue's bytes show as they are
  utf8,   // UTF-8
  other,  // anything else, such as the ASCII of the C locale
};

// Sets the program's character type from the environment as it looks (on a
// POSIX system, setlocale(LC_CTYPE, "")).
[[nodiscard]] LocaleEncoding locale_encoding_console();

// The encoding of the text the system hands over as bytes (the command
// line, file names): on a POSIX system the console's, as
// locale_encoding_console tells it; on Windows the ANSI code page, whatever
// the console.
[[nodiscard]] LocaleEncoding locale_encoding_names();

// ---- The console's text in and out --------------------------------------------
// On a POSIX system the bytes as they are (descriptor_read and
// descriptor_write_all, platform/files.h). On Windows a console is read as
// the wide characters typed and written as wide characters, so that any
// character typed comes through and any character shows, whatever the
// console's code page: the program speaks UTF-8 whenever its output is a
// console (platform/windows_system.h, windows_text_page), which has every
// character, and is never given a look-alike (no best fit). Ctrl-Z at the
// start of a line ends the input; a CR LF read, from a console or a pipe,
// comes in as the LF alone; and every line written ends CR LF, as Windows
// text does.
//
// The console that terminal_device_open gives is read the same way, and
// what is written to it goes to the console's screen.
//
// What was read ahead of the caller (a character longer than the room left,
// a CR waiting to see whether an LF follows) is global state, one for each
// descriptor read, because each is one for the process.

// Reads up to `room` bytes of text from fd (one of the standard
// descriptors, or the terminal terminal_device_open gave). The count read,
// 0 at the end of the input, -1 with errno set when the read fails.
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

// ---- The terminal as a device -------------------------------------------------
// One terminal's echo at a time: the settings to put back are kept here, so
// that a signal handler can put them back with no argument.

// 1 when the descriptor is a terminal.
[[nodiscard]] int terminal_device_is_terminal(int fd);

// Keeps the settings of the terminal open as fd, to be put back by
// terminal_device_echo_show, and makes from them the same settings without
// echo (the line feed's echo included). Changes nothing on the terminal.
// 1 on success; 0 with errno set when fd is no terminal or cannot be read.
[[nodiscard]] int terminal_device_echo_save(int fd);

// Sets the terminal saved last to its settings without echo. 1 on success;
// 0 with errno set. Safe in a signal handler.
[[nodiscard]] int terminal_device_echo_hide();

// Puts back the settings saved last, also from the background, where
// setting the terminal would otherwise stop the program. 1 on success; 0
// with errno set. Safe in a signal handler.
[[nodiscard]] int terminal_device_echo_show();

// Opens the program's controlling terminal for reading and writing, not
// inherited by programs it starts and never made the controlling terminal
// (on Windows the console's input, CONIN$, which console_io_write writes to
// as the console's screen). 1 with *fd set; 0 with errno set when the
// program has none.
[[nodiscard]] int terminal_device_open(int* fd);

// Closes a descriptor terminal_device_open gave.
void terminal_device_close(int fd);

// Clears the console behind fd as the system's own clear does where it is a
// call, not a string written (Windows: every cell blank, the cursor at the
// top left). 1 when cleared; 0 with errno set when fd is no console, or, on
// a POSIX system, always (ENOTSUP): a terminal there is cleared by the
// string terminal/terminal.h gives.
[[nodiscard]] int terminal_device_clear(int fd);

// ---- Text in the locale's encoding -----------------------------------------------
// Texts are made in UTF-8 inside the program and turned into the locale's
// encoding where they are printed. The conversions are global state, opened
// once by locale_text_open, because the locale is the same for the whole run.

// Chooses the conversions for the locale's encoding, once the locale is set
// (words/messages.h, messages_open).
void locale_text_open();

// UTF-8 text in the locale's encoding, a character it cannot write as "?";
// the bytes as they are where the encoding is UTF-8 or ASCII (the C locale),
// or before locale_text_open.
std::string locale_text_shown(std::string_view utf8);

// Text in the encoding of names (the locale's; on Windows the ANSI code
// page) as UTF-8, each byte that is no character of it as \xHH; the bytes
// as they are where the encoding is UTF-8 or ASCII.
std::string locale_text_from_names(std::string_view bytes);

// Writes `text`, already in the locale's encoding, to the stream: standard
// output and error as the console's text (console_io_write), after what the
// stream holds; any other stream through the C library, unchecked. 1 when
// written; 0 with errno set when a write to standard output or error fails.
[[nodiscard]] int console_io_print(std::FILE* stream, const std::string& text);

// ---- Other encodings, by name --------------------------------------------------
// Text in encodings other than those encoding/text_decoder.h reads itself,
// through the system's iconv: the whole of what a system with iconv knows,
// nothing on a system without (Windows).

struct IconvDecoder;

// 1 where the system has an iconv to read encodings through; 0 where it has
// none, and every encoding beyond the program's own is unknown.
[[nodiscard]] int iconv_decoder_present();

// 1 with *decoder a new conversion from `name` to UTF-8; 0 when there is
// none, *decoder then nullptr.
[[nodiscard]] int iconv_decoder_open(IconvDecoder** decoder, const char* name);

// As text_decoder_feed, bytes[0, size) being the whole piece with what
// waited before it; a character cut by the end goes to *waiting.
[[nodiscard]] int iconv_decoder_feed(IconvDecoder* decoder, const char* bytes, std::size_t size,
                                     bool final, std::string* waiting, std::string* out);

// Frees a conversion; nullptr is none.
void iconv_decoder_release(IconvDecoder* decoder);
