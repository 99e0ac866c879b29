#include "console/login.h"

#include <cerrno>
#include <crypt.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

#include "console/input.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "store/atomic_file.h"

namespace {

constexpr int kAttempts = 3;
constexpr std::size_t kMaxNewPassword = 64;
constexpr std::size_t kMaxSettingsSize = 1 << 16;
constexpr const char* kSettingName = "login_password";

// crypt's work area is about 32 kB: kept off the stack and wiped after use.
struct CryptArea {
  std::unique_ptr<crypt_data> data{new (std::nothrow) crypt_data{}};
  ~CryptArea() {
    if (data) explicit_bzero(data.get(), sizeof(crypt_data));
  }
};

// crypt_rn takes a NUL-terminated phrase, so the password is copied into a
// buffer that is wiped afterwards. A typed NUL would cut the phrase short and
// let "pw\0anything" pass for "pw": such a word never hashes. Returns the
// hash, or nullptr on failure.
const char* crypt_password(const char* password, std::size_t size, const char* setting,
                           CryptArea* area) {
  if (!area->data || size >= sizeof SecretWord{}.bytes || std::memchr(password, '\0', size))
    return nullptr;
  char phrase[sizeof SecretWord{}.bytes];
  std::memcpy(phrase, password, size);
  phrase[size] = '\0';
  const char* result = crypt_rn(phrase, setting, area->data.get(), sizeof(crypt_data));
  explicit_bzero(phrase, sizeof phrase);
  if (!result || result[0] == '*') return nullptr;
  return result;
}

bool equal_in_constant_time(const char* a, const char* b) {
  std::size_t length = std::strlen(a);
  if (length != std::strlen(b)) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < length; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// A salt alone ("$6$salt", "$y$j9T$salt") passes crypt_checksalt, yet no
// password can ever match it. A whole hash is exactly as long as what crypt
// makes of any password with it, and keeps its salt part.
bool hash_is_whole(const std::string& hash) {
  CryptArea area;
  const char* result = crypt_password("", 0, hash.c_str(), &area);
  std::size_t salt_end = hash.rfind('$');
  return result && salt_end != std::string::npos && std::strlen(result) == hash.size() &&
         hash.compare(0, salt_end, result, salt_end) == 0;
}

std::string trim(const std::string& s) {
  std::size_t from = s.find_first_not_of(" \t\r");
  if (from == std::string::npos) return "";
  std::size_t to = s.find_last_not_of(" \t\r");
  return s.substr(from, to - from + 1);
}

// Reads one password with the echo off on a terminal, and shows the line
// feed that the hidden Enter did not.
int read_password(SecretWord* word) {
  int hidden = terminal_echo_off();
  int ok = input_secret(word);
  if (hidden) {
    terminal_echo_restore();
    screen_text("\n");
  }
  return ok;
}

int save_setting(const char* folder, const std::string& hash, FileError* error) {
  std::string content = std::string(kSettingName) + " = " + hash + "\n";
  return atomic_file_replace(folder, kSettingsFileName, 0600, content.data(), content.size(),
                             error);
}

// Asks for a new password twice and stores its hash. Returns the outcome that
// ends the login when it cannot go on, or unlocked when the hash is stored.
LoginOutcome set_new_password(const char* folder, std::string* hash) {
  screen_text("首次使用,请设置登录密码(1到64个字节,不含空格)。\n");
  SecretWord first;
  SecretWord second;
  LoginOutcome outcome = LoginOutcome::ended;
  for (;;) {
    screen_text("   请输入新密码:");
    if (!read_password(&first)) break;
    if (first.too_long || first.length > kMaxNewPassword) {
      screen_text("密码太长,请输入1到64个字节:\n");
      continue;
    }
    if (std::memchr(first.bytes, '\0', first.length)) {
      screen_text("密码不能含有空字符,请重新输入:\n");
      continue;
    }
    screen_text("   请再次输入新密码:");
    if (!read_password(&second)) break;
    if (second.too_long || second.length != first.length ||
        std::memcmp(first.bytes, second.bytes, first.length) != 0) {
      screen_text("两次输入的密码不一致,请重新设置:\n");
      continue;
    }
    FileError error{};
    if (!login_password_hash(first.bytes, first.length, hash)) {
      screen_text("错误！无法生成密码的散列值,程序无法启动。\n");
      outcome = LoginOutcome::broken;
    } else if (!save_setting(folder, *hash, &error)) {
      screen_printf("错误！无法保存 %s（%s）,程序无法启动。\n", kSettingsFileName,
                    std::strerror(error.code));
      outcome = LoginOutcome::broken;
    } else {
      screen_printf("密码已设置,保存在 %s 中。\n", kSettingsFileName);
      outcome = LoginOutcome::unlocked;
    }
    break;
  }
  secret_word_wipe(&first);
  secret_word_wipe(&second);
  return outcome;
}

}  // namespace

int login_password_hash(const char* password, std::size_t size, std::string* hash) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting)) return 0;
  CryptArea area;
  const char* result = crypt_password(password, size, setting, &area);
  if (!result) return 0;
  *hash = result;
  return 1;
}

int login_password_matches(const char* password, std::size_t size, const std::string& hash) {
  if (crypt_checksalt(hash.c_str()) != CRYPT_SALT_OK) return 0;
  CryptArea area;
  const char* result = crypt_password(password, size, hash.c_str(), &area);
  return result && equal_in_constant_time(result, hash.c_str());
}

int login_setting_load(const char* folder, std::string* hash, int* error) {
  std::string path = std::string(folder) + "/" + kSettingsFileName;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return 0;
  }
  std::string content;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      close(fd);
      return 0;
    }
    if (n == 0) break;
    content.append(chunk, static_cast<std::size_t>(n));
    if (content.size() > kMaxSettingsSize) break;
  }
  close(fd);

  // Lines are "name = value"; blank lines and lines starting with # are
  // comments. The one setting must appear exactly once and be a valid hash.
  *error = 0;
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
  return found == 1 && crypt_checksalt(hash->c_str()) == CRYPT_SALT_OK && hash_is_whole(*hash);
}

LoginOutcome login_run(const char* folder) {
  // A first start killed while storing the new password may have left its
  // temporary file behind.
  atomic_file_remove_leftovers(folder, kSettingsFileName);
  std::string hash;
  int error = 0;
  if (!login_setting_load(folder, &hash, &error)) {
    if (error == ENOENT) {
      LoginOutcome outcome = set_new_password(folder, &hash);
      if (outcome != LoginOutcome::unlocked) return outcome;
    } else if (error != 0) {
      screen_printf("错误！无法读取 %s（%s）,程序无法启动。\n", kSettingsFileName,
                    std::strerror(error));
      return LoginOutcome::broken;
    } else {
      screen_printf(
          "错误！%s 中没有有效的 login_password 设置,程序无法启动。"
          "删除该文件后重新启动,即可设置新密码(图书记录不受影响)。\n",
          kSettingsFileName);
      return LoginOutcome::broken;
    }
  }

  SecretWord word;
  LoginOutcome outcome = LoginOutcome::refused;
  for (int attempts_left = kAttempts; attempts_left > 0; --attempts_left) {
    screen_text("************************************************************\n");
    screen_text("\t欢迎您使用本信息管理系统!\n");
    screen_text("   请输入您的密码:");
    if (!read_password(&word)) {
      outcome = LoginOutcome::ended;
      break;
    }
    int right = !word.too_long && login_password_matches(word.bytes, word.length, hash);
    secret_word_wipe(&word);
    if (right) {
      screen_text("登陆成功\n");
      outcome = LoginOutcome::unlocked;
      break;
    }
    clear_screen();
    show_banner();
    screen_text("************************************************************\n");
    screen_text("密码错误,请重新输入:\n");
  }
  secret_word_wipe(&word);
  if (outcome == LoginOutcome::refused)
    screen_text("对不起!输入错误已经达到3次,您没有权限进入本系统……\n");
  return outcome;
}
