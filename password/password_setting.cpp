/*
 * Loads the hash, then judges its form only if the load succeeded.
 */
#include "password/password_setting.h"

#include <cerrno>

#include "password/password_hash.h"
#include "store/settings.h"

PasswordSetting password_setting_read(const char* folder, std::string* hash, FileError* error) {
  // ENOENT counts as absent only at the open step; EACCES there, say, gives unusable, so an
  // unreadable file is not taken for a missing password.
  if (!settings_load(folder, hash, error))
    return error->step == FileStep::open && error->code == ENOENT ? PasswordSetting::absent
                                                                  : PasswordSetting::unusable;
  switch (password_hash_form(*hash)) {
    case PasswordHashForm::whole: return PasswordSetting::ready;
    case PasswordHashForm::needs_crypt: return PasswordSetting::needs_crypt;
    case PasswordHashForm::malformed: break;
  }
  // Reached only by the malformed case: the load succeeded, so the reason must be set here.
  file_error_set(error, FileStep::malformed, 0);
  return PasswordSetting::unusable;
}
