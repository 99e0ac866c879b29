// The folders the import's tests run bookcat-import in: one with a
// password set, and one that also holds a catalogue of one book, number
// 500; each made afresh for its test and removed after it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion_run.h"
#include "session.h"

struct PasswordFolder : ::testing::Test {
  std::string folder = session_folder_make();

  void SetUp() override { session_set_password(folder, kPassword); }
  void TearDown() override { session_folder_remove(folder); }

  // bookcat-import run in the folder with these arguments, the password typed.
  CompanionResult import_with(const std::vector<std::string>& arguments,
                              const std::string& input = kPassword + "\n",
                              const CompanionOptions& options = {}) {
    return companion_run(BOOKCAT_IMPORT_BINARY, arguments, folder, input, options);
  }
  std::string catalogue() const { return file_read(folder + "/text.txt"); }
};

struct ImportFolder : PasswordFolder {
  const std::string existing = record_image(500, "旧书", "", 1, "", "", "");

  void SetUp() override {
    PasswordFolder::SetUp();
    file_write(folder + "/text.txt", existing);
  }
};
