#include "companions/password_prompt.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "terminal/terminal.h"
#include "encoding/convert.h"
#include "encoding/locale.h"
#include "password/password_hash.h"
#include "platform/messages.h"

namespace {

constexpr int kAttempts = 3;
// As many bytes as the console reads for a password before it is too long.
constexpr std::size_t kTypedMaxSize = kPasswordMaxSize + 1;

void show(int out, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(out, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One word: whitespace skipped, then bytes up to the next whitespace, read
// one at a time so that nothing after it is taken. 0 when the input ends
// before a word. A word longer than any password is read whole and marked.
int read_word(int in, char* word, std::size_t* length, bool* too_long) {
  *length = 0;
  *too_long = false;
  bool started = false;
  for (;;) {
    char c;
    ssize_t n = read(in, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (is_space(c)) {
      if (started) break;
      continue;
    }
    started = true;
    if (*length < kTypedMaxSize)
      word[(*length)++] = c;
    else
      *too_long = true;
    explicit_bzero(&c, sizeof c);
  }
  return started;
}

// The word in the catalogue's encoding, as the console turns what it reads
// into it. 0 when it does not fit, or when it holds bytes that are no UTF-8
// on a UTF-8 console: those would be stored as "?", and such a password
// never matches, as on the console.
int word_to_catalogue(ConsoleEncoding encoding, const char* word, std::size_t length, char* out,
                      std::size_t cap, std::size_t* out_length) {
  if (encoding == ConsoleEncoding::passthrough) {
    std::memcpy(out, word, length);
    *out_length = length;
    return 1;
  }
  bool valid = true;
  return encoding_from_utf8_into(word, length, out, cap, out_length, &valid) && valid;
}

}  // namespace

PasswordOutcome password_prompt_run(int in, int out, const std::string& hash, int* wrong) {
  *wrong = 0;
  ConsoleEncoding encoding = encoding_detect();
  char typed[kTypedMaxSize];
  char converted[kTypedMaxSize];
  PasswordOutcome outcome = PasswordOutcome::refused;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // The echo goes off before the prompt shows, so that nothing typed once
    // the prompt is there can be seen.
    int hidden = terminal_echo_off_fd(in);
    show(out, messages_shown(_("Password: ")).c_str());
    std::size_t length = 0;
    bool too_long = false;
    int got = read_word(in, typed, &length, &too_long);
    if (hidden) {
      terminal_echo_restore();
      show(out, "\n");
    }
    if (!got) {
      outcome = PasswordOutcome::ended;
      break;
    }
    std::size_t converted_length = 0;
    bool right = !too_long &&
                 word_to_catalogue(encoding, typed, length, converted, sizeof converted,
                                   &converted_length) &&
                 password_hash_matches(converted, converted_length, hash);
    explicit_bzero(typed, sizeof typed);
    explicit_bzero(converted, sizeof converted);
    if (right) {
      outcome = PasswordOutcome::right;
      break;
    }
    *wrong += 1;
    show(out, messages_shown(_("Wrong password.\n")).c_str());
  }
  return outcome;
}
