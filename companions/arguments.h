// What the companions' command lines share: an argument shown in a message,
// the option getopt_long did not know, and the refusal of a command line.
#pragma once

#include <string>

// The argument with its control bytes escaped, as a message shows it.
std::string argument_shown(const char* argument);

// The option getopt_long just refused, as it was given: "-x" for a short
// one, the whole word for a long one.
std::string argument_unknown_option(char** argv);

// Prints "PROGRAM: WHY" and the usage on standard error. Returns the exit
// status of a command line not understood, 2.
int arguments_refused(const char* program, const std::string& why, const char* usage);
