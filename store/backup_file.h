// Keeping a file under a new name before it is replaced: NAME.2026-12-25T10-30-00
// (the local date and time) in the file's own folder, then NAME.…-2, -3 when
// that name is taken. A name is only ever claimed when free, so no backup is
// ever written over, and a backup appears whole or not at all: a hard link of
// the file, or where the file cannot be linked, a copy flushed to the disk
// under a temporary name and then given the free name.
#pragma once

#include <string>

#include "store/atomic_file.h"
#include "store/file_error.h"

// Names tried for one second: NAME.STAMP, then NAME.STAMP-2 up to this.
constexpr int kBackupNamesPerSecond = 1000;

// Keeps folder/name as it is now under the first free backup name for the
// present second, and flushes the folder. 1 on success, with *backup_name the
// name given in `folder`. 0 with *error set, nothing left behind: step
// create_temp (code EEXIST when all kBackupNamesPerSecond names of the
// second are taken), write, sync, rename, sync_folder, or open and read for
// a copy that could not read the file.
[[nodiscard]] int backup_file_make(const char* folder, const char* name, std::string* backup_name,
                                   FileError* error);

// 1 when `name` (without a folder) has the form backup_file_make gives a
// backup of `of`: of.YYYY-MM-DDTHH-MM-SS, or that and -2 up to
// -kBackupNamesPerSecond.
[[nodiscard]] int backup_file_name_is_of(const std::string& name, const char* of);

// Removes a backup made by backup_file_make, for a replace that did not
// happen. Keeps errno as it was.
void backup_file_remove(const FilePlace& backup);
