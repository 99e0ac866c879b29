// The login dialogue: the password that unlocks the program, asked up to
// three times, or chosen on a first start (hashing: password/password_hash.h).
// The password itself is never written or shown.
#pragma once

enum class LoginOutcome {
  unlocked,
  refused,  // three wrong passwords
  ended,    // the input ended before a right password came
  broken,   // bookcat.conf is unreadable or malformed, or cannot be written, or
            // the password cannot be checked
};

// Asks for the password, up to three times, after the banner has been shown.
// Without a bookcat.conf in the folder, first asks for a new password twice
// and stores its hash there. Prints every text of the login, the refusal and
// the reason a broken setting stops the program included.
[[nodiscard]] LoginOutcome login_run(const char* folder);
