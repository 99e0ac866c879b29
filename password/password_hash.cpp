#include "password/password_hash.h"

#include <cstring>

#include "password/crypt_hash.h"

PasswordHashForm password_hash_form(const std::string& hash) {
  return crypt_hash_is_whole(hash) ? PasswordHashForm::whole : PasswordHashForm::malformed;
}

int password_hash_matches(const char* password, std::size_t size, const std::string& hash) {
  if (size > kPasswordMaxSize || std::memchr(password, '\0', size)) return 0;
  return crypt_hash_matches(password, size, hash);
}

int password_hash_make(const char* password, std::size_t size, std::string* hash) {
  if (size > kPasswordMaxSize || std::memchr(password, '\0', size)) return 0;
  return crypt_hash_make(password, size, hash);
}
