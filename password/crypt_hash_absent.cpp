// The build without libxcrypt: crypt(3) hashes are recognised by their form
// (crypt_hash_form.cpp), never checked.
#include "password/crypt_hash.h"

int crypt_hash_checkable() {
  return 0;
}

int crypt_hash_is_whole(const std::string&) {
  return 0;
}

int crypt_hash_matches(const char*, std::size_t, const std::string&) {
  return 0;
}
