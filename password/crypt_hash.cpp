#include "password/crypt_hash.h"

#include <crypt.h>
#include <cstring>
#include <memory>
#include <new>

#include "password/password_hash.h"
#include "platform/process.h"

namespace {

// crypt's work area is about 32 kB: kept off the stack and wiped after use.
struct CryptArea {
  std::unique_ptr<crypt_data> data{new (std::nothrow) crypt_data{}};
  ~CryptArea() {
    if (data) secret_wipe(data.get(), sizeof(crypt_data));
  }
};

// crypt_rn takes a NUL-terminated phrase, so the password is copied into a
// buffer that is wiped afterwards. A typed NUL would cut the phrase short and
// let "pw\0anything" pass for "pw": such a word never hashes. Returns the
// hash, or nullptr on failure.
const char* crypt_password(const char* password, std::size_t size, const char* setting,
                           CryptArea* area) {
  if (!area->data || size > kPasswordMaxSize || std::memchr(password, '\0', size)) return nullptr;
  char phrase[kPasswordMaxSize + 1];
  std::memcpy(phrase, password, size);
  phrase[size] = '\0';
  const char* result = crypt_rn(phrase, setting, area->data.get(), sizeof(crypt_data));
  secret_wipe(phrase, sizeof phrase);
  if (!result || result[0] == '*') return nullptr;
  return result;
}

// For methods outside the form table: a whole hash is exactly as long as
// what crypt makes of any word with it, and keeps its salt part.
bool hash_is_whole_by_hashing(const std::string& hash) {
  CryptArea area;
  if (!area.data) return false;
  const char* result = crypt_rn("", hash.c_str(), area.data.get(), sizeof(crypt_data));
  std::size_t salt_end = hash.rfind('$');
  return result && result[0] != '*' && salt_end != std::string::npos &&
         std::strlen(result) == hash.size() && hash.compare(0, salt_end, result, salt_end) == 0;
}

}  // namespace

int crypt_hash_checkable() {
  return 1;
}

int crypt_hash_is_whole(const std::string& hash) {
  if (crypt_checksalt(hash.c_str()) != CRYPT_SALT_OK) return 0;
  if (crypt_hash_form_known(hash)) return crypt_hash_form_looks_whole(hash);
  return hash_is_whole_by_hashing(hash);
}

int crypt_hash_matches(const char* password, std::size_t size, const std::string& hash) {
  if (crypt_checksalt(hash.c_str()) != CRYPT_SALT_OK) return 0;
  CryptArea area;
  const char* result = crypt_password(password, size, hash.c_str(), &area);
  if (!result) return 0;
  // The lengths are no secret: the stored hash's form gives its length.
  const std::size_t length = std::strlen(result);
  return length == std::strlen(hash.c_str()) && secret_equal(result, hash.c_str(), length);
}
