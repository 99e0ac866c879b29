// The password that unlocks a catalogue, as crypt(3) hashes it: making a new
// hash and checking a password against one. Only the hash is kept, in
// bookcat.conf (store/settings.h); the console's login and bookcat-import
// both check passwords here.
#pragma once

#include <cstddef>
#include <string>

// The longest password that can hash, in bytes. A longer one never matches.
constexpr std::size_t kPasswordMaxSize = 255;

// 1 when a crypt(3) hash of `password` (size bytes) with its own salt method
// equals `hash` in full. A hash that is not a valid setting never matches,
// nor does a password holding a NUL byte.
[[nodiscard]] int password_hash_matches(const char* password, std::size_t size,
                                        const std::string& hash);

// A new crypt(3) hash of the password with the default method and a random
// salt; 1 on success.
[[nodiscard]] int password_hash_make(const char* password, std::size_t size, std::string* hash);
