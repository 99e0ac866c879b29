// The password that unlocks the program. Only its crypt(3) hash is kept, as
// the line "login_password = HASH" in bookcat.conf beside text.txt; the
// password itself is never written or shown.
#pragma once

#include <string>

constexpr const char* kSettingsFileName = "bookcat.conf";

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

// Reads the hash from folder/bookcat.conf. Returns 1 on success; 0 with
// *error the errno (ENOENT when there is no file), or 0 with *error 0 when the
// file holds no valid login_password.
int login_setting_load(const char* folder, std::string* hash, int* error);
