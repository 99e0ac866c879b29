// The catalogue's password asked by bookcat-import: the console's prompt
// (password/password_prompt.h) on any terminal or file, with the
// companions' own texts in the user's language.
#pragma once

#include <string>

#include "password/password_prompt.h"

// Reads words from `in` (a terminal, whose echo is turned off meanwhile, or
// any file), showing the prompts on `out`, until one matches `hash`; sets
// *wrong to the number of wrong ones read. The
// words read are wiped.
[[nodiscard]] PasswordOutcome import_password_ask(int in, int out, const std::string& hash,
                                                  int* wrong);
