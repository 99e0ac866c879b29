#include "console/login.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "console/input.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "password/password_hash.h"
#include "store/settings.h"

namespace {

constexpr int kAttempts = 3;
constexpr std::size_t kMaxNewPassword = 64;

// Why bookcat.conf stops the program.
void show_setting_failure(const FileError& error) {
  switch (error.step) {
    case FileStep::malformed:
      if (error.code == EFBIG) {
        screen_printf(
            "错误！%s 超过了 %zu KiB 的大小上限,程序无法启动。"
            "删除该文件后重新启动,即可设置新密码(图书记录不受影响)。\n",
            kSettingsFileName, kMaxSettingsSize / 1024);
        return;
      }
      screen_printf(
          "错误！%s 中没有有效的 login_password 设置,程序无法启动。"
          "删除该文件后重新启动,即可设置新密码(图书记录不受影响)。\n",
          kSettingsFileName);
      return;
    case FileStep::not_regular:
      if (error.code == EISDIR) break;  // said as the system says it
      screen_printf("错误！无法读取 %s（它不是普通文件）,程序无法启动。\n", kSettingsFileName);
      return;
    case FileStep::dangling_link:
      screen_printf("错误！无法读取 %s（它是指向不存在的文件的链接）,程序无法启动。\n",
                    kSettingsFileName);
      return;
    default: break;
  }
  screen_printf("错误！无法读取 %s（%s）,程序无法启动。\n", kSettingsFileName,
                std::strerror(error.code));
}

// Why a hash that bookcat.conf holds stops the program.
void show_hash_failure(PasswordHashForm form) {
  if (form == PasswordHashForm::needs_crypt) {
    screen_printf(
        "错误！%s 中的密码是旧版 bookcat 在 Linux 上以 crypt 格式保存的,本版本无法核对,"
        "程序无法启动。删除该文件后重新启动,即可设置新密码(可与原密码相同,图书记录不受影响)。\n",
        kSettingsFileName);
    return;
  }
  show_setting_failure(FileError{FileStep::malformed, 0});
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
    if (first.invalid) {
      screen_text("密码含有无效的字符,请重新输入:\n");
      continue;
    }
    if (std::memchr(first.bytes, '\0', first.length)) {
      screen_text("密码不能含有空字符,请重新输入:\n");
      continue;
    }
    screen_text("   请再次输入新密码:");
    if (!read_password(&second)) break;
    if (second.invalid) {
      screen_text("密码含有无效的字符,请重新输入:\n");
      continue;
    }
    if (second.too_long || second.length != first.length ||
        std::memcmp(first.bytes, second.bytes, first.length) != 0) {
      screen_text("两次输入的密码不一致,请重新设置:\n");
      continue;
    }
    FileError error{};
    if (!password_hash_make(first.bytes, first.length, hash)) {
      screen_text("错误！无法生成密码的散列值,程序无法启动。\n");
      outcome = LoginOutcome::broken;
    } else if (!settings_save(folder, *hash, &error)) {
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

LoginOutcome login_run(const char* folder) {
  std::string hash;
  FileError error{};
  if (!settings_load(folder, &hash, &error)) {
    if (error.step == FileStep::open && error.code == ENOENT) {
      LoginOutcome outcome = set_new_password(folder, &hash);
      if (outcome != LoginOutcome::unlocked) return outcome;
    } else {
      show_setting_failure(error);
      return LoginOutcome::broken;
    }
  } else if (PasswordHashForm form = password_hash_form(hash); form != PasswordHashForm::whole) {
    show_hash_failure(form);
    return LoginOutcome::broken;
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
    // A word the console could not read whole is no password: its bytes
    // would otherwise stand for "?" and match a password of question marks.
    int right =
        !word.too_long && !word.invalid && password_hash_matches(word.bytes, word.length, hash);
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
