// The terminal behind standard input and output: whether there is one, how
// to clear it, and hiding what is typed while a password is read. The one
// terminal layer of the console and the companions alike, over the system's
// calls in platform/console.h and platform/signals.h.
#pragma once

#include <string>

// 1 when the descriptor is a terminal.
[[nodiscard]] int terminal_is_tty(int fd);

// What clears the screen on the terminal behind standard output, leaving
// its scroll-back: the terminal's own clear string from terminfo (without
// E3), or the common ANSI one when terminfo has no entry. Empty when
// standard output is not a terminal or TERM is "dumb", so that a session
// written to a file stays clean.
// Empty on Windows, whose console is cleared by a call instead.
const std::string& terminal_clear_sequence();

// 1 where the terminal behind standard output is cleared by a call, not by
// a string: a Windows console, cleared as cls does (every cell blank, the
// scroll-back too, the cursor at the top left). Then whatever is waiting to
// be shown is written first, and terminal_clear_console clears at once; 1
// when it did.
[[nodiscard]] int terminal_clears_by_call();
[[nodiscard]] int terminal_clear_console();

// Turns echo off on the terminal open as fd (standard input, or /dev/tty
// when standard input is a file), when it is one, until
// terminal_echo_restore; one terminal at a time. The echo also comes back
// when the program exits meanwhile, or is ended by any signal whose default
// ends it and that can be caught (SIGINT, SIGTERM, SIGALRM, SIGSEGV, the
// real-time ones, ...); it comes back while the program is stopped by
// SIGTSTP, SIGTTIN or SIGTTOU, and goes off again when it is continued. A
// signal ignored when the echo goes off stays ignored. Returns 1 when echo
// was turned off.
[[nodiscard]] int terminal_echo_off_fd(int fd);
void terminal_echo_restore();
