// Argon2id (RFC 9106), the memory-hard hash new passwords get, computed by
// libgcrypt, and the PHC string that keeps it in bookcat.conf:
//   $argon2id$v=19$m=MEMORY,t=PASSES,p=LANES$SALT$KEY
// MEMORY in KiB, SALT and KEY in the PHC's unpadded base64. The first call
// initialises libgcrypt for the whole program (it is the only user).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Argon2Cost {
  std::uint32_t memory_kib;
  std::uint32_t passes;
  std::uint32_t lanes;
};

// What a new hash costs: RFC 9106's choice for where memory is scarce,
// 64 MiB, three passes, four lanes.
constexpr Argon2Cost kArgon2Cost{65536, 3, 4};
constexpr std::size_t kArgon2SaltSize = 16;  // new salts, from the system's random source
// Every key, new or stored: a stored hash cut or grown at its end is then
// never taken for a whole one with a shorter or longer key.
constexpr std::size_t kArgon2KeySize = 32;

// What a stored hash may hold and still be checked; a string beyond these is
// not whole. Lanes 1 to 64, memory from 8 KiB a lane to 2 GiB, passes 1 to
// 1024, salts of 8 to 64 bytes. The least cost costs nothing: tests,
// benchmarks and fuzzing give their sessions such hashes, so that a login
// there costs what the dialogue costs.
constexpr Argon2Cost kArgon2LeastCost{8, 1, 1};
constexpr std::uint32_t kArgon2MaxLanes = 64;
constexpr std::uint32_t kArgon2MaxMemoryKib = std::uint32_t{2} * 1024 * 1024;
constexpr std::uint32_t kArgon2MaxPasses = 1024;
constexpr std::size_t kArgon2MinSaltSize = 8;
constexpr std::size_t kArgon2MaxSaltSize = 64;

// A stored hash taken apart.
struct Argon2Hash {
  Argon2Cost cost;
  unsigned char salt[kArgon2MaxSaltSize];
  std::size_t salt_size;
  unsigned char key[kArgon2KeySize];
};

// 1 when `text` starts as an Argon2id PHC string does ("$argon2id$"), whole or not.
[[nodiscard]] int argon2id_hash_is_named(const std::string& text);

// Takes a PHC string apart. 1 when it is whole: exactly the form above, with
// v=19, numbers in decimal without leading zeros, everything within the
// limits above and a key of kArgon2KeySize bytes; 0 otherwise.
[[nodiscard]] int argon2id_hash_parse(const std::string& text, Argon2Hash* hash);

// The PHC string of a hash.
[[nodiscard]] std::string argon2id_hash_format(const Argon2Hash& hash);

// The Argon2id key of the password (size bytes) with the salt and the cost,
// key_size bytes into `key`, the lanes computed side by side on as many
// threads as there are processors. 1 on success; 0 when libgcrypt refuses
// or cannot get the memory.
[[nodiscard]] int argon2id_derive(const char* password, std::size_t size, const unsigned char* salt,
                                  std::size_t salt_size, const Argon2Cost& cost, unsigned char* key,
                                  std::size_t key_size);

// The same key computed on at most `threads` threads (1: the lanes one after
// the other on the calling thread, as the plain twin the tests compare with).
// 0 also when `threads` is 0.
[[nodiscard]] int argon2id_derive_on(const char* password, std::size_t size,
                                     const unsigned char* salt, std::size_t salt_size,
                                     const Argon2Cost& cost, std::size_t threads,
                                     unsigned char* key, std::size_t key_size);

// A new PHC string for the password, with a new random salt of
// kArgon2SaltSize bytes. 1 on success.
[[nodiscard]] int argon2id_hash_make(const char* password, std::size_t size, const Argon2Cost& cost,
                                     std::string* text);

// 1 when the password's key with the string's salt and cost equals the
// string's key, compared in constant time; 0 when it does not, or the
// string is not whole, or the key could not be computed (argon2id_derive),
// which last sets *unchecked.
[[nodiscard]] int argon2id_hash_matches(const char* password, std::size_t size,
                                        const std::string& text, bool* unchecked);
