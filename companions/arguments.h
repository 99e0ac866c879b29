// What the companions' command lines share: an argument shown in a message,
// the option getopt_long did not know, the refusal of a command line, and
// the help with its manual named where it is.
#pragma once

#include <string>

// The argument with its control bytes escaped, as a message shows it.
std::string argument_shown(const char* argument);

// The option getopt_long just refused, as it was given: "-x" for a short
// one, the whole word for a long one.
std::string argument_unknown_option(char** argv);

// Whether getopt_long's ':' means a value missing, as it does where the C
// library is GNU's, and not a value given to a long option that takes none
// ("--bom=yes"), which the BSDs' getopt_long (mingw-w64's, on Windows) also
// answers with ':' where GNU's answers '?'. The program then says the same
// on both: an unknown option.
bool argument_value_missing(char** argv);

// Prints "PROGRAM: WHY" and the usage on standard error. Returns the exit
// status of a command line not understood, 2.
int arguments_refused(const char* program, const std::string& why, const char* usage);

// The (translated) help text of `program`, with the manual it names,
// PROGRAM(1), named where it is on this system (platform/files.h): on
// Windows the HTML manual in the package's manual folder, in the help's
// language.
std::string arguments_help(const char* program, const char* help);
