// bookcat's command line: the program takes no arguments, only --help and
// --version, which print and end it before it touches the folder.
#pragma once

// Reads the command line. 1 when the program is to run; 0 when it is done
// with *status its exit status: 0 after the help or the version (on standard
// output; 1, said on standard error, when they cannot be written there), 2
// after any other argument (the usage on standard error).
[[nodiscard]] int command_line_read(int argc, char** argv, int* status);
