// The password that unlocks a catalogue, as bookcat.conf keeps it: only a
// hash (store/settings.h reads and writes the line). New hashes are Argon2id
// PHC strings (password/argon2id.h), which every build makes and checks;
// the crypt(3) hashes of earlier Linux builds (password/crypt_hash.h) are
// checked where the build has libxcrypt. The console's login and
// bookcat-import both check passwords here.
#pragma once

#include <cstddef>
#include <string>

// The longest password that can hash, in bytes. A longer one never matches.
constexpr std::size_t kPasswordMaxSize = 255;

// What a stored hash is to this build.
enum class PasswordHashForm {
  whole,        // a hash this build checks passwords against
  needs_crypt,  // a crypt(3) hash of an earlier build, which this one cannot check
  malformed,    // no hash that any password could match
};

// Tells, without hashing (but for a rare crypt(3) method), whether the hash
// is one a password can be checked against here: an Argon2id string whole
// as argon2id_hash_parse says, or a crypt(3) hash whole as
// crypt_hash_is_whole says.
[[nodiscard]] PasswordHashForm password_hash_form(const std::string& hash);

// What checking a password against a hash found.
enum class PasswordMatch {
  matches,    // the password matches the hash in full
  differs,    // it does not; a hash that is not whole here never matches, nor
              // does a password holding a NUL byte or longer than kPasswordMaxSize
  unchecked,  // the hash could not be computed: its memory could not be had, or
              // the library refused; nothing is known of the password
};

// Checks the password (size bytes) against the hash.
[[nodiscard]] PasswordMatch password_hash_matches(const char* password, std::size_t size,
                                                  const std::string& hash);

// A new hash of the password: Argon2id at kArgon2Cost with a random salt.
// 1 on success.
[[nodiscard]] int password_hash_make(const char* password, std::size_t size, std::string* hash);
