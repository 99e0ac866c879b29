/*
 * Runs the login: it reads the stored password hash from the folder, has a new password chosen
 * when there is none, then checks what is typed against that hash. Both the choosing and the
 * checking go through one PasswordPrompt, whose callbacks read from the shared console input and
 * write to the screen. Any problem with the stored setting ends the login before a password is
 * asked. A newly chosen password does not skip the check: its hash stays in memory and the normal
 * login question follows.
 */
#include "console/login.h"

#include <cerrno>
#include <cstring>

#include "console/console_encoding.h"
#include "console/input.h"
#include "console/screen.h"
#include "password/password_hash.h"
#include "password/password_prompt.h"
#include "password/password_setting.h"
#include "platform/process.h"
#include "store/settings.h"
#include "words/file_error_words.h"

namespace {

// Counts bytes, not characters: in UTF-8, 21 three-byte characters (63 bytes) fit and 22 (66
// bytes) do not.
constexpr std::size_t kMaxNewPassword = 64;

// The question the login asks before each password.
constexpr const char kLoginAsk[] =
    "************************************************************\n"
    "\t欢迎您使用本信息管理系统!\n"
    "   请输入您的密码:";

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
      // Leaves the switch for the general message at the end, which gives the system's reason
      // instead of the words for the step.
      if (error.code == EISDIR) break;  // said as the system says it
      screen_printf("错误！无法读取 %s（%s）,程序无法启动。\n", kSettingsFileName,
                    text(file_step_words_zh(error.step)).c_str());
      return;
    case FileStep::dangling_link:
      screen_printf("错误！无法读取 %s（%s）,程序无法启动。\n", kSettingsFileName,
                    text(file_step_words_zh(error.step)).c_str());
      return;
    default: break;
  }
  screen_printf("错误！无法读取 %s（%s）,程序无法启动。\n", kSettingsFileName,
                file_error_reason(error));
}

// Why a crypt(3) hash that bookcat.conf holds stops the program.
void show_crypt_failure() {
  screen_printf(
      "错误！%s 中的密码是旧版 bookcat 在 Linux 上以 crypt 格式保存的,本版本无法核对,"
      "程序无法启动。删除该文件后重新启动,即可设置新密码(可与原密码相同,图书记录不受影响)。\n",
      kSettingsFileName);
}

// The password prompt on the console: words from the shared input, so that
// answers typed ahead stay for the menu; `context` is the question asked.
int peek_typed(void*) {
  return input_peek();
}

void take_typed(void*) {
  input_take_secret();
}

// The context is read only for ask, where it must be the question's text that console_prompt
// stored.
void show_prompt(void* context, PasswordShown what) {
  switch (what) {
    case PasswordShown::ask: screen_text(static_cast<const char*>(context)); return;
    case PasswordShown::line_feed: screen_text("\n"); return;
    case PasswordShown::wrong:
      // Clearing also removes the banner, so it is drawn again before the error text.
      clear_screen();
      show_banner();
      screen_text("************************************************************\n");
      screen_text("密码错误,请重新输入:\n");
      return;
  }
}

// The const_cast only fits the question into the untyped context; show_prompt casts it back to
// const and nothing here writes through it. The prompt keeps the pointer, not a copy, so the text
// must outlive it.
PasswordPrompt console_prompt(const char* ask) {
  return PasswordPrompt{peek_typed,     take_typed,
                        show_prompt,    const_cast<char*>(ask),
                        kStandardInput, console_encoding_current()};
}

// Reads one password after the question `ask`, with the echo off on a
// terminal.
int read_password(const char* ask, PasswordWord* word) {
  return password_prompt_read(console_prompt(ask), word);
}

// Asks for a new password twice and stores its hash. Returns the outcome that
// ends the login when it cannot go on, or unlocked when the hash is stored.
LoginOutcome set_new_password(const char* folder, std::string* hash) {
  screen_printf("首次使用,请设置登录密码(1到%zu个字节,不含空格)。\n", kMaxNewPassword);
  PasswordWord first;
  PasswordWord second;
  // Holds for both breaks taken when the input ends; every other way out of the loop sets its own
  // outcome.
  LoginOutcome outcome = LoginOutcome::ended;
  for (;;) {
    if (!read_password("   请输入新密码:", &first)) break;
    if (first.too_long || first.length > kMaxNewPassword) {
      screen_printf("密码太长,请输入1到%zu个字节:\n", kMaxNewPassword);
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
    if (!read_password("   请再次输入新密码:", &second)) break;
    // A rejected second word returns to the first question, so both words are typed again.
    if (second.invalid) {
      screen_text("密码含有无效的字符,请重新输入:\n");
      continue;
    }
    // The lengths are compared first, so memcmp never reads past the shorter word: "abc" and
    // "abcd" differ as 3 and 4 already. Equal length also holds the second word to
    // kMaxNewPassword.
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
                    file_error_reason(error));
      outcome = LoginOutcome::broken;
    } else {
      screen_printf("密码已设置,保存在 %s 中。\n", kSettingsFileName);
      outcome = LoginOutcome::unlocked;
    }
    // Reached whether storing worked or not: a failed hash or save is not retried.
    break;
  }
  // Every exit from the loop passes here, so neither typed password stays behind in these
  // variables.
  password_word_wipe(&first);
  password_word_wipe(&second);
  return outcome;
}

}  // namespace

LoginOutcome login_run(const char* folder) {
  std::string hash;
  FileError error{};
  switch (password_setting_read(folder, &hash, &error)) {
    case PasswordSetting::ready: break;
    case PasswordSetting::absent: {
      LoginOutcome outcome = set_new_password(folder, &hash);
      // Unlocked only means the hash was stored; the password is still asked below.
      if (outcome != LoginOutcome::unlocked) return outcome;
      break;
    }
    case PasswordSetting::unusable: show_setting_failure(error); return LoginOutcome::broken;
    case PasswordSetting::needs_crypt: show_crypt_failure(); return LoginOutcome::broken;
  }

  int wrong = 0;
  // Starting as refused means that an outcome matching no case would not unlock the program.
  LoginOutcome outcome = LoginOutcome::refused;
  switch (password_prompt_check(console_prompt(kLoginAsk), hash, &wrong)) {
    case PasswordOutcome::right:
      screen_text("登陆成功\n");
      outcome = LoginOutcome::unlocked;
      break;
    case PasswordOutcome::refused: outcome = LoginOutcome::refused; break;
    case PasswordOutcome::ended: outcome = LoginOutcome::ended; break;
    case PasswordOutcome::unchecked:
      screen_text("错误！无法计算密码的散列值,无法校验密码,程序无法启动。\n");
      outcome = LoginOutcome::broken;
      break;
  }
  if (outcome == LoginOutcome::refused)
    screen_printf("对不起!输入错误已经达到%d次,您没有权限进入本系统……\n", kPasswordAttempts);
  return outcome;
}
