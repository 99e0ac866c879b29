// The folder the import's tests run bookcat-import in: a password set and a
// catalogue of one book, number 500, made afresh for each test and removed
// after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "companion_run.h"
#include "session.h"

struct ImportFolder : ::testing::Test {
  std::string folder = session_folder_make();
  const std::string existing = record_image(500, "旧书", "", 1, "", "", "");

  void SetUp() override {
    session_set_password(folder, kPassword);
    file_write(folder + "/text.txt", existing);
  }
  void TearDown() override { session_folder_remove(folder); }

  // bookcat-import on the file of that name in the folder, the password typed.
  CompanionResult import_file(const std::string& name, const std::string& input = kPassword + "\n",
                              const CompanionOptions& options = {}) {
    return companion_run(BOOKCAT_IMPORT_BINARY, {name}, folder, input, options);
  }
  std::string catalogue() const { return file_read(folder + "/text.txt"); }
};
