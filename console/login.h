// The password that unlocks the program: the dialogue, and the crypt(3)
// hashing. Only the hash is kept, in bookcat.conf (store/settings.h); the
// password itself is never written or shown.
#pragma once

#include <cstddef>
#include <string>

enum class LoginOutcome {
  unlocked,
  refused,   // three wrong passwords
  ended,     // the input ended before a right password came
  broken,    // bookcat.conf is unreadable or malformed, or cannot be written
};

// Asks for the password, up to three times, after the banner has been shown.
// Without a bookcat.conf in the folder, first asks for a new password twice
// and stores its hash there. Prints every text of the login, the refusal and
// the reason a broken setting stops the program included.
LoginOutcome login_run(const char* folder);

// 1 when a crypt(3) hash of `password` (size bytes) with its own salt method
// equals `hash` in full. A hash that is not a valid setting never matches.
int login_password_matches(const char* password, std::size_t size, const std::string& hash);

// A new crypt(3) hash of the password with the default method and a random
// salt; 1 on success.
int login_password_hash(const char* password, std::size_t size, std::string* hash);
