// The folders the import's tests run bookcat-import in: one with a
// password set, and one that also holds a catalogue of one book, number
// 500; each made afresh for its test and removed after it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion_run.h"
#include "session.h"

struct PasswordFolder : TestFolder {
  void SetUp() override { session_set_password(folder, kPassword); }

  // bookcat-import run in the folder with these arguments, the password typed.
  CompanionResult import_with(const std::vector<std::string>& arguments,
                              const std::string& input = kPassword + "\n",
                              const CompanionOptions& options = {}) {
    return companion_run(BOOKCAT_IMPORT_BINARY, arguments, folder, input, options);
  }
  std::string catalogue() const { return file_read(data); }
};

struct ImportFolder : PasswordFolder {
  const std::string existing = record_image(500, "旧书", "", 1, "", "", "");

  void SetUp() override {
    PasswordFolder::SetUp();
    file_write(data, existing);
  }
};
