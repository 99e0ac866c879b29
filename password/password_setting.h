// The password's setting as a program finds it: bookcat.conf read
// (store/settings.h) and its hash told checkable or not here
// (password/password_hash.h). One reading for the console's login and the
// import's, so that the two never disagree about a catalogue; each says
// what it found in its own words.
#pragma once

#include <string>

#include "store/file_error.h"

enum class PasswordSetting {
  ready,        // *hash can be checked against
  absent,       // there is no bookcat.conf: the catalogue has no password yet
  unusable,     // bookcat.conf cannot be read or holds no whole hash: *error says why
  needs_crypt,  // the crypt(3) form of earlier builds, which this build cannot check
};

// Reads folder/bookcat.conf (settings_load: call it holding the folder's
// lock) into *hash and tells what it is. *error is set for `unusable`: as
// settings_load sets it, or step malformed with code 0 for a value that is
// no whole hash.
[[nodiscard]] PasswordSetting password_setting_read(const char* folder, std::string* hash,
                                                    FileError* error);
