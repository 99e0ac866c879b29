/*
 * Sends a stored hash by its prefix to the Argon2id or the crypt(3) code, both to judge its form
 * and to check a password. A damaged Argon2id string stays on the Argon2id side. New hashes are
 * Argon2id only.
 */
#include "password/password_hash.h"

#include <cstring>

#include "password/argon2id.h"
#include "password/crypt_hash.h"

PasswordHashForm password_hash_form(const std::string& hash) {
  if (argon2id_hash_is_named(hash)) {
    Argon2Hash parts{};
    return argon2id_hash_parse(hash, &parts) ? PasswordHashForm::whole
                                             : PasswordHashForm::malformed;
  }
  if (crypt_hash_checkable())
    return crypt_hash_is_whole(hash) ? PasswordHashForm::whole : PasswordHashForm::malformed;
  // Without libxcrypt the shape decides: "$6$" with 86 hash characters after the last "$" gives
  // needs_crypt, with 85 malformed.
  return crypt_hash_form_looks_whole(hash) ? PasswordHashForm::needs_crypt
                                           : PasswordHashForm::malformed;
}

PasswordMatch password_hash_matches(const char* password, std::size_t size,
                                    const std::string& hash) {
  if (size > kPasswordMaxSize || std::memchr(password, '\0', size)) return PasswordMatch::differs;
  if (argon2id_hash_is_named(hash)) {
    bool unchecked = false;
    const int right = argon2id_hash_matches(password, size, hash, &unchecked);
    // A 0 in `right` may also mean that no key was computed, so `unchecked` is asked before
    // answering differs.
    return right       ? PasswordMatch::matches
           : unchecked ? PasswordMatch::unchecked
                       : PasswordMatch::differs;
  }
  return crypt_hash_matches(password, size, hash) ? PasswordMatch::matches : PasswordMatch::differs;
}

int password_hash_make(const char* password, std::size_t size, std::string* hash) {
  // Same limits as in password_hash_matches, or a hash could be made that no password matches.
  if (size > kPasswordMaxSize || std::memchr(password, '\0', size)) return 0;
  return argon2id_hash_make(password, size, kArgon2Cost, hash);
}
