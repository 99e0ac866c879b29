// The crypt(3) hashes of earlier builds are checked by their form, without
// hashing, for the methods libxcrypt makes; any other method is hashed once
// to be checked. Built where the build has libxcrypt.
#include <gtest/gtest.h>

#include <crypt.h>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include "password/crypt_hash.h"
#include "password/password_hash.h"

namespace {

// The form table holds every method this libxcrypt calls strong, so the
// check by hashing, there for methods a newer or otherwise built libxcrypt
// calls strong (sm3crypt, say), is reached through the crypt_checksalt
// below, which stands in for libcrypt's in the whole test program: it
// answers as libcrypt's does, except that a setting starting with
// `pretended_strong`, while that is set, is strong.
const char* pretended_strong = nullptr;

}  // namespace

extern "C" int crypt_checksalt(const char* setting) {
  using Checksalt = int (*)(const char*);
  static Checksalt real = reinterpret_cast<Checksalt>(dlsym(RTLD_NEXT, "crypt_checksalt"));
  if (pretended_strong && setting &&
      std::strncmp(setting, pretended_strong, std::strlen(pretended_strong)) == 0)
    return CRYPT_SALT_OK;
  return real ? real(setting) : CRYPT_SALT_INVALID;
}

namespace {

std::string hash_with(const char* prefix) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting)) return "";
  crypt_data area{};
  const char* hash = crypt_rn("password", setting, &area, sizeof area);
  return hash && hash[0] != '*' ? hash : "";
}

}  // namespace

TEST(CryptHash, WholeHashesOfEveryMethodPassAndCutOrGrownOnesFail) {
  for (const char* prefix : {"$y$", "$gy$", "$7$", "$6$", "$2b$", "$2y$", "$2a$"}) {
    SCOPED_TRACE(prefix);
    std::string hash = hash_with(prefix);
    if (hash.empty()) continue;  // a method this libxcrypt was built without
    EXPECT_TRUE(crypt_hash_is_whole(hash)) << hash;
    EXPECT_FALSE(crypt_hash_is_whole(hash.substr(0, hash.size() - 1)));
    EXPECT_FALSE(crypt_hash_is_whole(hash + "a"));
    EXPECT_FALSE(crypt_hash_is_whole(hash.substr(0, hash.rfind('$'))));  // the salt alone
    std::string bad_character = hash;
    bad_character.back() = '*';
    EXPECT_FALSE(crypt_hash_is_whole(bad_character));
  }
  // Legacy methods are refused whole.
  for (const char* prefix : {"$5$", "$1$"}) {
    std::string hash = hash_with(prefix);
    if (!hash.empty()) {
      EXPECT_FALSE(crypt_hash_is_whole(hash)) << hash;
    }
  }
  for (const char* not_hash : {"", "abc", "$y$", "$9$abc$def", "*0"})
    EXPECT_FALSE(crypt_hash_is_whole(not_hash)) << not_hash;
}

TEST(CryptHash, AStrongMethodOutsideTheFormTableIsCheckedByHashing) {
  for (const char* prefix : {"$5$", "$1$"}) {
    SCOPED_TRACE(prefix);
    std::string hash = hash_with(prefix);
    if (hash.empty()) continue;  // a method this libxcrypt was built without
    pretended_strong = prefix;
    EXPECT_TRUE(crypt_hash_is_whole(hash)) << hash;
    EXPECT_FALSE(crypt_hash_is_whole(hash.substr(0, hash.size() - 1)));
    EXPECT_FALSE(crypt_hash_is_whole(hash + "a"));
    EXPECT_FALSE(crypt_hash_is_whole(hash.substr(0, hash.rfind('$'))));  // the salt alone
    EXPECT_FALSE(crypt_hash_is_whole(hash.substr(0, hash.rfind('$') + 1)));
    // As long as a whole one, but the salt grown by a character that crypt
    // would cut and the hash shortened by one.
    std::size_t salt_end = hash.rfind('$');
    std::string longer_salt =
        hash.substr(0, salt_end) + "x" + hash.substr(salt_end, hash.size() - salt_end - 1);
    EXPECT_FALSE(crypt_hash_is_whole(longer_salt)) << longer_salt;
    pretended_strong = nullptr;
  }
  // A method crypt cannot compute is refused.
  pretended_strong = "$sm3$";
  EXPECT_FALSE(crypt_hash_is_whole("$sm3$abcdefghijklmnop$" + std::string(43, 'A')));
  pretended_strong = nullptr;
}

// Every method an earlier build could have written, checked through the
// password layer as the login checks it.
TEST(CryptHash, EveryStrongMethodUnlocksWithItsPasswordOnly) {
  for (const char* prefix : {"$y$", "$gy$", "$7$", "$6$", "$2b$", "$2y$", "$2a$"}) {
    SCOPED_TRACE(prefix);
    std::string hash = hash_with(prefix);
    if (hash.empty()) continue;  // a method this libxcrypt was built without
    EXPECT_EQ(password_hash_form(hash), PasswordHashForm::whole);
    EXPECT_EQ(password_hash_matches("password", 8, hash), PasswordMatch::matches);
    EXPECT_EQ(password_hash_matches("passworD", 8, hash), PasswordMatch::differs);
    EXPECT_EQ(password_hash_matches("password\0", 9, hash), PasswordMatch::differs);
  }
  // A legacy method is refused even where its form and password are right.
  std::string md5 = hash_with("$1$");
  if (!md5.empty()) {
    EXPECT_EQ(password_hash_form(md5), PasswordHashForm::malformed);
    EXPECT_EQ(password_hash_matches("password", 8, md5), PasswordMatch::differs);
  }
}
