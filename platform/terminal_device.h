// The terminal as a device: whether a descriptor is one, its echo turned
// off and back on, and the controlling terminal opened when standard input
// is taken by something else. The terminal layer (terminal/terminal.h)
// decides when; these calls only do. One terminal's echo at a time: the
// settings to put back are kept here, so that a signal handler can put them
// back with no argument.
#pragma once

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
// (on Windows the console's input, CONIN$, which platform/console_io.h
// writes to as the console's screen). 1 with *fd set; 0 with errno set when
// the program has none.
[[nodiscard]] int terminal_device_open(int* fd);

// Closes a descriptor terminal_device_open gave.
void terminal_device_close(int fd);

// Clears the console behind fd as the system's own clear does where it is a
// call, not a string written (Windows: every cell blank, the cursor at the
// top left). 1 when cleared; 0 with errno set when fd is no console, or, on
// a POSIX system, always (ENOTSUP): a terminal there is cleared by the
// string terminal/terminal.h gives.
[[nodiscard]] int terminal_device_clear(int fd);
