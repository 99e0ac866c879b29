#include "companions/import_password.h"

#include "platform/console.h"
#include "words/messages.h"
#include "platform/process.h"

namespace {

// Where the words come from, a byte at a time so that nothing after the
// password is taken, and where the prompts go.
struct DescriptorPrompt {
  int in;
  int out;
  char byte;  // read but not yet taken, when `waiting`
  bool waiting;
  bool ended;  // the input ended, or failed
};

int peek_byte(void* context) {
  auto* prompt = static_cast<DescriptorPrompt*>(context);
  if (!prompt->waiting && !prompt->ended) {
    if (console_io_read(prompt->in, &prompt->byte, 1) == 1)
      prompt->waiting = true;
    else
      prompt->ended = true;
  }
  return prompt->waiting ? static_cast<unsigned char>(prompt->byte) : -1;
}

void take_byte(void* context) {
  auto* prompt = static_cast<DescriptorPrompt*>(context);
  secret_wipe(&prompt->byte, sizeof prompt->byte);
  prompt->waiting = false;
}

// A prompt that cannot be shown (standard error closed, say) does not stop
// the reading: the password can still be typed, and a wrong one is still
// counted, so the import ends as it would have.
void show_text(int out, const std::string& text) {
  static_cast<void>(console_io_write(out, text.data(), text.size()));
}

void show(void* context, PasswordShown what) {
  int out = static_cast<DescriptorPrompt*>(context)->out;
  switch (what) {
    case PasswordShown::ask: show_text(out, messages_shown(_("Password: "))); return;
    case PasswordShown::line_feed: show_text(out, "\n"); return;
    case PasswordShown::wrong: show_text(out, messages_shown(_("Wrong password.\n"))); return;
  }
}

}  // namespace

PasswordOutcome import_password_ask(int in, int out, const std::string& hash, int* wrong) {
  DescriptorPrompt source{in, out, 0, false, false};
  PasswordPrompt prompt{peek_byte, take_byte, show, &source, in, system_encoding_console()};
  PasswordOutcome outcome = password_prompt_check(prompt, hash, wrong);
  take_byte(&source);
  return outcome;
}
