#include "password/password_prompt.h"

#include <cstring>

#include "encoding/convert.h"
#include "encoding/typed_word.h"
#include "platform/process.h"
#include "terminal/terminal.h"

namespace {

// One word: whitespace skipped, then bytes up to the next whitespace, which
// stays unread. 0 when the input ends before a word. A word longer than
// `room` is read whole and marked.
int read_word(const PasswordPrompt& prompt, char* typed, std::size_t room, std::size_t* length,
              bool* too_long) {
  *length = 0;
  *too_long = false;
  bool started = false;
  for (int c = prompt.peek(prompt.context); c >= 0; c = prompt.peek(prompt.context)) {
    if (typed_word_is_space(c)) {
      if (started) break;
    } else {
      started = true;
      if (*length < room)
        typed[(*length)++] = static_cast<char>(c);
      else
        *too_long = true;
    }
    prompt.take(prompt.context);
  }
  return started;
}

}  // namespace

int password_prompt_read(const PasswordPrompt& prompt, PasswordWord* word) {
  // The echo goes off before the question shows, so that nothing typed once
  // it is there can be seen.
  int hidden = terminal_echo_off_fd(prompt.terminal);
  prompt.show(prompt.context, PasswordShown::ask);
  // The typed bytes gather here; anything past its size makes the word too
  // long to be any password.
  char typed[sizeof word->bytes];
  std::size_t typed_length = 0;
  bool too_long = false;
  int got = read_word(prompt, typed, sizeof typed, &typed_length, &too_long);
  if (hidden) {
    terminal_echo_restore();
    prompt.show(prompt.context, PasswordShown::line_feed);
  }
  word->length = 0;
  word->too_long = too_long;
  word->invalid = false;
  if (got && !too_long) {
    bool valid = true;
    if (!password_word_to_catalogue(prompt.encoding, typed, typed_length, word->bytes,
                                    sizeof word->bytes, &word->length, &valid)) {
      word->length = 0;
      word->too_long = true;
    }
    word->invalid = !valid;
  }
  secret_wipe(typed, sizeof typed);
  return got;
}

int password_word_to_catalogue(ConsoleEncoding encoding, const char* typed, std::size_t size,
                               char* out, std::size_t cap, std::size_t* length, bool* valid) {
  *valid = true;
  if (encoding == ConsoleEncoding::passthrough) {
    if (size > cap) return 0;
    std::memcpy(out, typed, size);
    *length = size;
    return 1;
  }
  return encoding_from_utf8_into(typed, size, out, cap, length, valid);
}

void password_word_wipe(PasswordWord* word) {
  secret_wipe(word->bytes, sizeof word->bytes);
  word->length = 0;
}

PasswordOutcome password_prompt_check(const PasswordPrompt& prompt, const std::string& hash,
                                      int* wrong) {
  *wrong = 0;
  PasswordWord word;
  PasswordOutcome outcome = PasswordOutcome::refused;
  for (int attempt = 0; attempt < kPasswordAttempts; ++attempt) {
    if (!password_prompt_read(prompt, &word)) {
      outcome = PasswordOutcome::ended;
      break;
    }
    // A word that could not be read whole is no password: its bytes would
    // otherwise stand for "?" and match a password of question marks.
    const PasswordMatch match = word.too_long || word.invalid
                                    ? PasswordMatch::differs
                                    : password_hash_matches(word.bytes, word.length, hash);
    password_word_wipe(&word);
    if (match == PasswordMatch::matches) {
      outcome = PasswordOutcome::right;
      break;
    }
    if (match == PasswordMatch::unchecked) {
      outcome = PasswordOutcome::unchecked;
      break;
    }
    *wrong += 1;
    prompt.show(prompt.context, PasswordShown::wrong);
  }
  password_word_wipe(&word);
  return outcome;
}
