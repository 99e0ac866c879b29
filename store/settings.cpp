/*
 * Loads and saves the one setting kept in bookcat.conf. A load clears leftovers, opens the file
 * through plain_file_open, gathers it whole in memory and hands it to parse, which accepts the
 * text only when exactly one line sets login_password. A save builds that single line and leaves
 * the replacing to atomic_file_replace, so comments and blank lines in the old file do not outlive
 * it.
 */
#include "store/settings.h"

#include <cerrno>

#include "platform/files.h"
#include "store/atomic_file.h"
#include "store/plain_file.h"

namespace {

constexpr const char* kSettingName = "login_password";

std::string trim(const std::string& s) {
  std::size_t from = s.find_first_not_of(" \t\r");
  if (from == std::string::npos) return "";
  std::size_t to = s.find_last_not_of(" \t\r");
  return s.substr(from, to - from + 1);
}

// The value of the one login_password line, or 0 when there is none, more
// than one, or a line that is no setting of this program.
int parse(const std::string& content, std::string* hash) {
  // Counted rather than stopped at the first: a second setting line makes this 2 and the result 0,
  // with *hash already overwritten, so *hash counts only on 1.
  int found = 0;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t line_end = content.find('\n', at);
    if (line_end == std::string::npos) line_end = content.size();
    std::string line = trim(content.substr(at, line_end - at));
    at = line_end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos || trim(line.substr(0, equals)) != kSettingName) return 0;
    *hash = trim(line.substr(equals + 1));
    found += 1;
  }
  return found == 1;
}

}  // namespace

int settings_load(const char* folder, std::string* hash, FileError* error) {
  atomic_file_remove_leftovers(folder, kSettingsFileName);
  const std::string path = std::string(folder) + "/" + kSettingsFileName;
  int fd;
  if (!plain_file_open(path.c_str(), PlainFileMissing::fail, &fd, error)) return 0;
  std::string content;
  char chunk[4096];
  // Checked before each read, so at most one chunk past the limit is held: 65536 bytes still pass,
  // 65537 do not.
  while (content.size() <= kMaxSettingsSize) {
    long n = descriptor_read(fd, chunk, sizeof chunk);
    if (n < 0) {
      file_error_set(error, FileStep::read, errno);
      (void)file_close(fd);
      return 0;
    }
    if (n == 0) break;
    content.append(chunk, static_cast<std::size_t>(n));
  }
  (void)file_close(fd);
  if (content.size() > kMaxSettingsSize) {
    file_error_set(error, FileStep::malformed, EFBIG);
    return 0;
  }
  if (!parse(content, hash)) {
    file_error_set(error, FileStep::malformed, 0);
    return 0;
  }
  return 1;
}

int settings_save(const char* folder, const std::string& hash, FileError* error) {
  std::string content = std::string(kSettingName) + " = " + hash + "\n";
  return atomic_file_replace(folder, kSettingsFileName, 0600, content.data(), content.size(),
                             error);
}
