// bookcat.conf beside text.txt: the settings, as lines "name = value" with
// blank lines and lines starting with # as comments. Its one setting is
// login_password, the hash of the password that unlocks the catalogue
// (password/password_hash.h); the password itself is never written.
#pragma once

#include <cstddef>
#include <string>

#include "store/file_error.h"

constexpr const char* kSettingsFileName = "bookcat.conf";

// The largest bookcat.conf read; the program writes one of about 100 bytes.
constexpr std::size_t kMaxSettingsSize = std::size_t{64} * 1024;

// Reads the hash from folder/bookcat.conf. Also removes leftovers of an
// interrupted save, so call it holding the folder's lock. 1 on success.
// 0 with *error set otherwise:
//   step open, code ENOENT: there is no bookcat.conf (a first start);
//   step open or read with another code: it cannot be read;
//   step not_regular or dangling_link: the name is a folder, a FIFO, a
//     device, a socket or a link to nothing, which is never opened for
//     reading (store/plain_file.h);
//   step malformed, code EFBIG: it is larger than kMaxSettingsSize;
//   step malformed, code 0: it holds no single login_password.
// Whether the value is a hash a password can be checked against is for
// password/password_hash.h to say.
[[nodiscard]] int settings_load(const char* folder, std::string* hash, FileError* error);

// Replaces folder/bookcat.conf with one holding the hash, readable by its
// owner only. 1 on success; 0 with *error set, the old file whole.
[[nodiscard]] int settings_save(const char* folder, const std::string& hash, FileError* error);
