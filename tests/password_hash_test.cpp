// The password's hashes: Argon2id through libgcrypt against known answers
// (RFC 9106's own vector, and strings the reference implementation of
// Argon2 wrote), the PHC string's form and its near misses, the base64 it
// is written in, and what each build makes of the crypt(3) hashes earlier
// builds wrote.
#include <gtest/gtest.h>

#include <gcrypt.h>
#include <string>
#include <vector>

#include "password/argon2id.h"
#include "password/base64.h"
#include "password/crypt_hash.h"
#include "password/password_hash.h"

namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// A crypt(3) hash of "abc" as an earlier Linux build wrote it: libxcrypt's
// default, yescrypt.
const std::string kOldHash =
    "$y$j9T$RwogJ0BHOwd2/Rm/kA4kL/$8KmqejHMfXzZB5Gcb8eKUh3ePh28GMqw/KMh0RAEKmB";

// Strings written by the reference implementation of Argon2 (the argon2
// command of its 20171227 release): its password bytes, and what it printed
// for them.
struct Reference {
  std::string password;
  std::string salt;
  Argon2Cost cost;
  const char* key;  // in hexadecimal
  const char* encoded;
};
const Reference kReferences[] = {
    // The cost new passwords get.
    {"书目 password", "bookcat salt 16b", kArgon2Cost,
     "e0effbbdc1a5c8fffaaade67b1e902790235ce8fb8a4e19138eaa009a47133d1",
     "$argon2id$v=19$m=65536,t=3,p=4$Ym9va2NhdCBzYWx0IDE2Yg$4O/7vcGlyP/"
     "6qt5nsekCeQI1zo+4pOGROOqgCaRxM9E"},
    // The least cost, which the tests' own settings have.
    {"pw", "saltsalt", kArgon2LeastCost,
     "5781f71ed4cec7f392175307d00382eea60fc32c7b1127004175921a168b6fb4",
     "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$V4H3HtTOx/OSF1MH0AOC7qYPwyx7EScAQXWSGhaLb7Q"},
    // A GBK password ("密码"), memory not a multiple of four lanes' blocks
    // (Argon2 rounds it down), three lanes, the shortest salt.
    {"\xc3\xdc\xc2\xeb", "8bytes!!", Argon2Cost{100, 2, 3},
     "8d6c037b31506186ac8e61f0069694eeddd526139e2bcf6f12f306379adefff6",
     "$argon2id$v=19$m=100,t=2,p=3$OGJ5dGVzISE$jWwDezFQYYasjmHwBpaU7t3VJhOeK89vEvMGN5re//Y"},
};

}  // namespace

// RFC 9106, section 5.3: Argon2id with a secret and associated data, which
// bookcat does not use, straight through libgcrypt: the library the hash
// stands on computes the RFC's function.
TEST(Argon2id, LibgcryptGivesRfc9106sTag) {
  ASSERT_NE(gcry_check_version(nullptr), nullptr);
  const std::string password(32, '\x01');
  const std::string salt(16, '\x02');
  const std::string secret(8, '\x03');
  const std::string associated(12, '\x04');
  const unsigned long parameters[4] = {32, 3, 32, 4};  // tag size, passes, KiB, lanes
  gcry_kdf_hd_t handle = nullptr;
  ASSERT_EQ(gcry_kdf_open(&handle, GCRY_KDF_ARGON2, GCRY_KDF_ARGON2ID, parameters, 4,
                          password.data(), password.size(), salt.data(), salt.size(), secret.data(),
                          secret.size(), associated.data(), associated.size()),
            0u);
  unsigned char tag[32];
  EXPECT_EQ(gcry_kdf_compute(handle, nullptr), 0u);
  EXPECT_EQ(gcry_kdf_final(handle, sizeof tag, tag), 0u);
  gcry_kdf_close(handle);
  EXPECT_EQ(hex(tag, sizeof tag),
            "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, KeysAndStringsAreThoseOfTheReferenceImplementation) {
  for (const Reference& r : kReferences) {
    SCOPED_TRACE(r.encoded);
    unsigned char key[kArgon2KeySize];
    ASSERT_TRUE(argon2id_derive(r.password.data(), r.password.size(),
                                reinterpret_cast<const unsigned char*>(r.salt.data()),
                                r.salt.size(), r.cost, key, sizeof key));
    EXPECT_EQ(hex(key, sizeof key), r.key);

    // Its string is read as whole, written back the same, and unlocks with
    // its password only.
    Argon2Hash parts{};
    ASSERT_TRUE(argon2id_hash_parse(r.encoded, &parts));
    EXPECT_EQ(parts.cost.memory_kib, r.cost.memory_kib);
    EXPECT_EQ(parts.cost.passes, r.cost.passes);
    EXPECT_EQ(parts.cost.lanes, r.cost.lanes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parts.salt), parts.salt_size), r.salt);
    EXPECT_EQ(hex(parts.key, sizeof parts.key), r.key);
    EXPECT_EQ(argon2id_hash_format(parts), r.encoded);
    EXPECT_EQ(password_hash_form(r.encoded), PasswordHashForm::whole);
    EXPECT_EQ(password_hash_matches(r.password.data(), r.password.size(), r.encoded),
              PasswordMatch::matches);
    std::string other = r.password;
    other.back() ^= 1;
    EXPECT_EQ(password_hash_matches(other.data(), other.size(), r.encoded), PasswordMatch::differs);
    EXPECT_EQ(password_hash_matches(r.password.data(), r.password.size() - 1, r.encoded),
              PasswordMatch::differs);
  }
}

// The lanes on threads give the key they give one after the other: the
// references above, and costs with more lanes than threads (a thread takes
// several lanes of a slice), more threads than lanes, and the most lanes.
TEST(Argon2id, TheLanesOnThreadsGiveTheKeyOfOneThread) {
  struct Case {
    std::string password;
    std::string salt;
    Argon2Cost cost;
    const char* key;  // in hexadecimal, or null: the one-thread key
  };
  std::vector<Case> cases;
  for (const Reference& r : kReferences) cases.push_back({r.password, r.salt, r.cost, r.key});
  cases.push_back({"five lanes", "saltsaltsalt", Argon2Cost{5 * 64, 2, 5}, nullptr});
  cases.push_back(
      {"most lanes", "saltsaltsalt", Argon2Cost{8 * kArgon2MaxLanes, 1, kArgon2MaxLanes}, nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    const auto* salt = reinterpret_cast<const unsigned char*>(c.salt.data());
    unsigned char alone[kArgon2KeySize];
    ASSERT_TRUE(argon2id_derive_on(c.password.data(), c.password.size(), salt, c.salt.size(),
                                   c.cost, 1, alone, sizeof alone));
    if (c.key) {
      EXPECT_EQ(hex(alone, sizeof alone), c.key);
    }
    for (std::size_t threads : {2, 3, 4, 7, 64}) {
      SCOPED_TRACE(threads);
      unsigned char key[kArgon2KeySize];
      ASSERT_TRUE(argon2id_derive_on(c.password.data(), c.password.size(), salt, c.salt.size(),
                                     c.cost, threads, key, sizeof key));
      EXPECT_EQ(hex(key, sizeof key), hex(alone, sizeof alone));
    }
    unsigned char key[kArgon2KeySize];
    ASSERT_TRUE(argon2id_derive(c.password.data(), c.password.size(), salt, c.salt.size(), c.cost,
                                key, sizeof key));
    EXPECT_EQ(hex(key, sizeof key), hex(alone, sizeof alone));
  }
  unsigned char key[kArgon2KeySize];
  EXPECT_FALSE(argon2id_derive_on("pw", 2, reinterpret_cast<const unsigned char*>("saltsalt"), 8,
                                  kArgon2LeastCost, 0, key, sizeof key));
}

TEST(Argon2id, NewHashesHaveTheStatedCostAndASaltOfTheirOwn) {
  std::string first;
  std::string second;
  ASSERT_TRUE(password_hash_make("s3cret", 6, &first));
  ASSERT_TRUE(password_hash_make("s3cret", 6, &second));
  const std::string head = "$argon2id$v=19$m=65536,t=3,p=4$";
  for (const std::string& hash : {first, second}) {
    SCOPED_TRACE(hash);
    ASSERT_EQ(hash.compare(0, head.size(), head), 0);
    // 16 bytes of salt are 22 characters, 32 of key 43.
    EXPECT_EQ(hash.size(), head.size() + 22 + 1 + 43);
    EXPECT_EQ(hash[head.size() + 22], '$');
    EXPECT_EQ(password_hash_form(hash), PasswordHashForm::whole);
    EXPECT_EQ(password_hash_matches("s3cret", 6, hash), PasswordMatch::matches);
    EXPECT_EQ(password_hash_matches("s3creT", 6, hash), PasswordMatch::differs);
  }
  EXPECT_NE(first.substr(head.size(), 22), second.substr(head.size(), 22));

  // A password that could never be typed back is not hashed, and such a
  // word never matches.
  std::string hash;
  EXPECT_FALSE(password_hash_make("ab\0c", 4, &hash));
  const std::string longest(kPasswordMaxSize, 'p');
  ASSERT_TRUE(argon2id_hash_make(longest.data(), longest.size(), kArgon2LeastCost, &hash));
  EXPECT_EQ(password_hash_matches(longest.data(), longest.size(), hash), PasswordMatch::matches);
  const std::string longer = longest + "p";
  EXPECT_FALSE(password_hash_make(longer.data(), longer.size(), &hash));
  ASSERT_TRUE(argon2id_hash_make("ab", 2, kArgon2LeastCost, &hash));
  EXPECT_EQ(password_hash_matches("ab\0c", 4, hash), PasswordMatch::differs);
}

// Each string one step from a whole one: none can be checked.
TEST(Argon2id, NearMissesOfTheStringAreNotWhole) {
  const std::string salt = "$c2FsdHNhbHQ";                                 // 8 bytes
  const std::string key = "$V4H3HtTOx/OSF1MH0AOC7qYPwyx7EScAQXWSGhaLb7Q";  // 32 bytes
  const std::string whole = "$argon2id$v=19$m=8,t=1,p=1" + salt + key;
  ASSERT_EQ(password_hash_form(whole), PasswordHashForm::whole);
  const std::string near_misses[] = {
      "$argon2id$v=16$m=8,t=1,p=1" + salt + key,  // the older version
      "$argon2id$m=8,t=1,p=1" + salt + key,       // no version
      "$argon2i$v=19$m=8,t=1,p=1" + salt + key,
      "$argon2d$v=19$m=8,t=1,p=1" + salt + key,
      "$Argon2id$v=19$m=8,t=1,p=1" + salt + key,
      "argon2id$v=19$m=8,t=1,p=1" + salt + key,
      "$argon2id$v=19$t=1,m=8,p=1" + salt + key,  // out of order
      "$argon2id$v=19$m=08,t=1,p=1" + salt + key,
      "$argon2id$v=19$m=8,t=01,p=1" + salt + key,
      "$argon2id$v=19$m=8,t=1,p=+1" + salt + key,
      "$argon2id$v=19$m=8,t=1,p=1,k=2" + salt + key,
      "$argon2id$v=19$m=8,t=1" + salt + key,
      "$argon2id$v=19$m=8,t=0,p=1" + salt + key,
      "$argon2id$v=19$m=8,t=1,p=0" + salt + key,
      "$argon2id$v=19$m=7,t=1,p=1" + salt + key,        // under 8 KiB a lane
      "$argon2id$v=19$m=31,t=1,p=4" + salt + key,       // the same with four lanes
      "$argon2id$v=19$m=2097153,t=1,p=1" + salt + key,  // over 2 GiB
      "$argon2id$v=19$m=99999999999999999999,t=1,p=1" + salt + key,
      "$argon2id$v=19$m=8,t=1025,p=1" + salt + key,
      "$argon2id$v=19$m=520,t=1,p=65" + salt + key,
      "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbA" + key,               // a salt of 7 bytes
      "$argon2id$v=19$m=8,t=1,p=1$" + std::string(87, 'A') + key,  // of 65 bytes
      "$argon2id$v=19$m=8,t=1,p=1" + key,                          // no salt
      "$argon2id$v=19$m=8,t=1,p=1" + salt,                         // no key
      "$argon2id$v=19$m=8,t=1,p=1" + salt + "$",                   // an empty key
      whole.substr(0, whole.size() - 1),                           // a key of 31 bytes
      whole.substr(0, whole.size() - 2),
      whole + "A",  // longer than 32 bytes
      whole + "AAAA",
      whole.substr(0, whole.size() - 1) + "R",  // bits past the key's last byte
      whole + "=",                              // padding
      "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ=" + key,
      whole.substr(0, whole.size() - 1) + "*",
      whole.substr(0, whole.size() - 1) + "_",  // the URL alphabet's
      whole + "$",
      whole + " ",
      "$argon2id$v=19$m=8,t=1,p=1" + salt + "$" + key,
      "$argon2id$",
      "$argon2id",
  };
  for (const std::string& text : near_misses) {
    SCOPED_TRACE(text);
    EXPECT_EQ(password_hash_form(text), PasswordHashForm::malformed);
    EXPECT_EQ(password_hash_matches("pw", 2, text), PasswordMatch::differs);
  }
}

TEST(Base64, EveryLengthRoundTripsAndOnlyTheCanonicalTextDecodes) {
  unsigned char bytes[70];
  for (std::size_t i = 0; i < sizeof bytes; ++i)
    bytes[i] = static_cast<unsigned char>(i * 37 + 255);
  for (std::size_t size = 0; size <= sizeof bytes; ++size) {
    SCOPED_TRACE(size);
    std::string text = base64_encode(bytes, size);
    EXPECT_EQ(text.size(), (size * 4 + 2) / 3);
    unsigned char back[70];
    std::size_t back_size = 0;
    ASSERT_TRUE(base64_decode(text, back, sizeof back, &back_size));
    EXPECT_EQ(hex(back, back_size), hex(bytes, size));
    if (size > 0) {
      EXPECT_FALSE(base64_decode(text, back, size - 1, &back_size));
    }
  }
  // RFC 4648's examples, unpadded.
  const char* const words[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  const char* const texts[] = {"", "Zg", "Zm8", "Zm9v", "Zm9vYg", "Zm9vYmE", "Zm9vYmFy"};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(words[i]),
                            std::char_traits<char>::length(words[i])),
              texts[i]);
  unsigned char out[8];
  std::size_t out_size = 0;
  for (const char* text : {"Z", "Zh", "Zm9", "Zm8=", "Zm 8", "Zm-8", "Zm_8", "Zm9vY"})
    EXPECT_FALSE(base64_decode(text, out, sizeof out, &out_size)) << text;
  EXPECT_TRUE(base64_decode("+/+/", out, sizeof out, &out_size));
  EXPECT_EQ(hex(out, out_size), "fbffbf");
}

// The crypt(3) hash of an earlier build: checked where the build has
// libxcrypt, recognised and not checked where it has not. Its form needs
// no library either way.
TEST(PasswordHash, AnEarlierBuildsCryptHashIsCheckedOnlyWithLibxcrypt) {
  EXPECT_TRUE(crypt_hash_form_looks_whole(kOldHash));
  EXPECT_FALSE(crypt_hash_form_looks_whole(kOldHash.substr(0, kOldHash.size() - 1)));
  EXPECT_FALSE(crypt_hash_form_looks_whole(kOldHash + "a"));
  EXPECT_FALSE(crypt_hash_form_looks_whole(kOldHash.substr(0, kOldHash.rfind('$'))));
  EXPECT_FALSE(crypt_hash_form_looks_whole("$1$abcdefgh$" + std::string(22, 'a')));  // MD5
  if (crypt_hash_checkable()) {
    EXPECT_EQ(password_hash_form(kOldHash), PasswordHashForm::whole);
    EXPECT_EQ(password_hash_matches("abc", 3, kOldHash), PasswordMatch::matches);
  } else {
    EXPECT_EQ(password_hash_form(kOldHash), PasswordHashForm::needs_crypt);
    EXPECT_EQ(password_hash_matches("abc", 3, kOldHash), PasswordMatch::differs);
  }
  EXPECT_EQ(password_hash_matches("abd", 3, kOldHash), PasswordMatch::differs);
  EXPECT_EQ(password_hash_matches("abc\0", 4, kOldHash), PasswordMatch::differs);
  // What is not whole is malformed on every build.
  for (const std::string& text : {kOldHash.substr(0, kOldHash.size() - 1), kOldHash + "a",
                                  std::string("$y$"), std::string(""), std::string("abc")})
    EXPECT_EQ(password_hash_form(text), PasswordHashForm::malformed) << text;
}
