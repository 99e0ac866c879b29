// crypt(3) hashes, the form bookcat.conf kept before Argon2id: yescrypt
// ("$y$...") as libxcrypt makes it by default. A build with libxcrypt (the
// CMake option BOOKCAT_CRYPT, on where the system has it) checks them
// (crypt_hash.cpp); one without (crypt_hash_absent.cpp) only tells them
// apart from what is no hash, so that the user can be told what to do.
#pragma once

#include <cstddef>
#include <string>

// 1 when this build checks crypt(3) hashes.
[[nodiscard]] int crypt_hash_checkable();

// 1 when the hash starts with the prefix of a method whose hashes' length is
// known without hashing: yescrypt, gost-yescrypt, scrypt, SHA-512, bcrypt.
[[nodiscard]] int crypt_hash_form_known(const std::string& hash);

// 1 when the hash is of such a method and what follows its last "$" has
// that method's length and characters. Needs no library: a salt alone, or a
// hash cut or grown, fails; a salt that libxcrypt would refuse may pass.
[[nodiscard]] int crypt_hash_form_looks_whole(const std::string& hash);

// 1 when the hash has the whole form its method gives: a method libxcrypt
// deems fit for new hashes (not a legacy one such as MD5 or SHA-256) and a
// valid salt, followed by a hash of the method's length. Checked by the form
// for the methods above; any other is hashed once. 0 without libxcrypt.
[[nodiscard]] int crypt_hash_is_whole(const std::string& hash);

// 1 when crypt(3) of the password (size bytes, no NUL among them) with the
// hash as its setting gives the hash, compared in constant time. 0 without
// libxcrypt.
[[nodiscard]] int crypt_hash_matches(const char* password, std::size_t size,
                                     const std::string& hash);
