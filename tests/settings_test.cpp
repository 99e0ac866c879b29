// bookcat.conf's hash is checked by its form, without hashing, for the
// methods libxcrypt makes; any other method is hashed once to be checked.
#include <gtest/gtest.h>

#include <crypt.h>
#include <string>

#include "store/settings.h"

namespace {

std::string hash_with(const char* prefix) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting)) return "";
  crypt_data area{};
  const char* hash = crypt_rn("password", setting, &area, sizeof area);
  return hash && hash[0] != '*' ? hash : "";
}

}  // namespace

TEST(SettingsHash, WholeHashesOfEveryMethodPassAndCutOrGrownOnesFail) {
  for (const char* prefix : {"$y$", "$gy$", "$7$", "$6$", "$2b$", "$2y$", "$2a$"}) {
    SCOPED_TRACE(prefix);
    std::string hash = hash_with(prefix);
    if (hash.empty()) continue;  // a method this libxcrypt was built without
    EXPECT_TRUE(settings_hash_is_whole(hash)) << hash;
    EXPECT_FALSE(settings_hash_is_whole(hash.substr(0, hash.size() - 1)));
    EXPECT_FALSE(settings_hash_is_whole(hash + "a"));
    EXPECT_FALSE(settings_hash_is_whole(hash.substr(0, hash.rfind('$'))));  // the salt alone
    std::string bad_character = hash;
    bad_character.back() = '*';
    EXPECT_FALSE(settings_hash_is_whole(bad_character));
  }
  // Legacy methods are refused whole.
  for (const char* prefix : {"$5$", "$1$"}) {
    std::string hash = hash_with(prefix);
    if (!hash.empty()) {
      EXPECT_FALSE(settings_hash_is_whole(hash)) << hash;
    }
  }
  for (const char* not_hash : {"", "abc", "$y$", "$9$abc$def", "*0"})
    EXPECT_FALSE(settings_hash_is_whole(not_hash)) << not_hash;
}
