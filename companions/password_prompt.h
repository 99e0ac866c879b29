// The catalogue's password asked as the console asks it: one word, not
// echoed on a terminal, up to three attempts. The typed bytes are taken in
// the locale's encoding and compared in the catalogue's, as the console
// does, so the same password unlocks both.
#pragma once

#include <string>

enum class PasswordOutcome {
  right,
  refused,  // three wrong passwords
  ended,    // the input ended before a right password came
};

// Reads words from `in` (a terminal, whose echo is turned off meanwhile, or
// any file), showing the prompts on `out`, until one matches `hash`; sets
// *wrong to the number of wrong ones read. Needs encoding_open() first. The
// words read are wiped.
[[nodiscard]] PasswordOutcome password_prompt_run(int in, int out, const std::string& hash,
                                                  int* wrong);
