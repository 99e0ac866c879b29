// The login's hash as the reference implementation of Argon2 computes it
// (libargon2, Debian's libargon2-dev), the peer bench/whole_process.py holds
// the start of an empty catalogue against: one whole process that reads a
// password on standard input and prints its Argon2id key in hexadecimal,
// at the cost new passwords get, its lanes on as many threads.
//
//   build/bench/argon2_reference SALT < PASSWORD
#include <argon2.h>

#include <cstdio>
#include <cstring>

#include "password/argon2id.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: argon2_reference SALT < PASSWORD\n", stderr);
    return 2;
  }
  char password[256];
  std::size_t size = std::fread(password, 1, sizeof password, stdin);
  unsigned char key[kArgon2KeySize];
  int status = argon2id_hash_raw(kArgon2Cost.passes, kArgon2Cost.memory_kib, kArgon2Cost.lanes,
                                 password, size, argv[1], std::strlen(argv[1]), key, sizeof key);
  if (status != ARGON2_OK) {
    std::fprintf(stderr, "argon2_reference: %s\n", argon2_error_message(status));
    return 1;
  }
  for (unsigned char byte : key) std::printf("%02x", byte);
  std::printf("\n");
  return 0;
}
