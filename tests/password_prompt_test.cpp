// The one password prompt, driven through its own interface: words read from
// typed bytes as the console and the import read them, the attempts counted,
// and what the prompt asks its caller to show, in order. The terminal side
// (the echo) is tested on the real programs in terminal_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/convert.h"
#include "password/argon2id.h"
#include "password/password_prompt.h"
#include "session.h"

namespace {

// Typed bytes handed out one at a time, and what was shown.
struct Typed {
  std::string bytes;
  std::size_t next = 0;
  std::vector<PasswordShown> shown;
};

int peek(void* context) {
  auto* typed = static_cast<Typed*>(context);
  if (typed->next == typed->bytes.size()) return -1;
  return static_cast<unsigned char>(typed->bytes[typed->next]);
}

void take(void* context) {
  auto* typed = static_cast<Typed*>(context);
  typed->bytes[typed->next++] = '\0';  // wiped, as both callers wipe theirs
}

void show(void* context, PasswordShown what) {
  static_cast<Typed*>(context)->shown.push_back(what);
}

// A prompt with no terminal behind it, so the echo is never touched.
PasswordPrompt prompt_on(Typed* typed, ConsoleEncoding encoding = ConsoleEncoding::passthrough) {
  return PasswordPrompt{peek, take, show, typed, -1, encoding};
}

std::string word_of(const PasswordWord& word) {
  return std::string(word.bytes, word.length);
}

}  // namespace

// One word as scanf's "%s" takes it: whitespace before it skipped, the
// whitespace after it left for whoever reads next (the console's menu), and
// a word too long for any password read to its end and kept in no part.
TEST(PasswordPrompt, ReadsOneWordAndLeavesWhatFollows) {
  const std::string longest(kPasswordMaxSize + 1, 'x');
  struct Case {
    std::string typed;
    int got;
    std::string word;
    bool too_long;
    std::string left;  // what is still unread after the word
  } cases[] = {
      {"pw\n0\n", 1, "pw", false, "\n0\n"},
      {" \t\r\n\v\fpw rest", 1, "pw", false, " rest"},
      {"pw", 1, "pw", false, ""},
      {"\xC4\xE3\x80\xFF", 1, "\xC4\xE3\x80\xFF", false, ""},
      {longest + "\n", 1, longest, false, "\n"},
      {longest + "yy\nnext", 1, "", true, "\nnext"},
      {"", 0, "", false, ""},
      {" \n\t", 0, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed.substr(0, 20)));
    Typed typed{c.typed, 0, {}};
    PasswordWord word{};
    EXPECT_EQ(password_prompt_read(prompt_on(&typed), &word), c.got);
    EXPECT_EQ(word_of(word), c.word);
    EXPECT_EQ(word.too_long, c.too_long);
    EXPECT_FALSE(word.invalid);
    EXPECT_EQ(c.typed.substr(typed.next), c.left);
    // Every byte taken was wiped where it was kept.
    EXPECT_EQ(typed.bytes.substr(0, typed.next), std::string(typed.next, '\0'));
    EXPECT_EQ(typed.shown, std::vector<PasswordShown>{PasswordShown::ask});
  }
}

// On a UTF-8 console the word is stored in GBK; bytes that are no UTF-8
// make it invalid, and a word that grows past the room when converted is too
// long, as on the console.
TEST(PasswordPrompt, Utf8ConsoleWordsComeInTheCataloguesEncoding) {
  Typed typed{
      "你好 a\xFF"
      "b ",
      0,
      {}};
  PasswordPrompt prompt = prompt_on(&typed, ConsoleEncoding::utf8);
  PasswordWord word{};
  ASSERT_TRUE(password_prompt_read(prompt, &word));
  EXPECT_EQ(word_of(word), gbk("你好"));
  EXPECT_FALSE(word.invalid);
  ASSERT_TRUE(password_prompt_read(prompt, &word));
  EXPECT_TRUE(word.invalid);
  // U+0080 takes two bytes in UTF-8 and four in GB18030: 64 of them fill
  // the 256 bytes, one more does not fit once converted.
  std::string grows;
  for (int i = 0; i < 64; ++i) grows += "\xC2\x80";
  Typed fits{grows, 0, {}};
  ASSERT_TRUE(password_prompt_read(prompt_on(&fits, ConsoleEncoding::utf8), &word));
  EXPECT_FALSE(word.too_long);
  EXPECT_EQ(word.length, 256u);
  Typed too_many{grows + "\xC2\x80", 0, {}};
  ASSERT_TRUE(password_prompt_read(prompt_on(&too_many, ConsoleEncoding::utf8), &word));
  EXPECT_TRUE(word.too_long);
  EXPECT_EQ(word.length, 0u);
}

// Up to three attempts: each wrong word counted and followed by `wrong`, the
// input's end ending the prompt at once; a word that is too long or invalid
// never matches, not even a hash of what it would be stored as.
TEST(PasswordPrompt, ThreeAttemptsThenRefused) {
  // Hashes at the least cost: the prompt is under test here, not the hash.
  std::string hash;
  ASSERT_TRUE(argon2id_hash_make("pw", 2, kArgon2LeastCost, &hash));
  std::string question_marks;
  ASSERT_TRUE(argon2id_hash_make("?", 1, kArgon2LeastCost, &question_marks));
  using S = PasswordShown;
  struct Case {
    std::string typed;
    const std::string* hash;
    PasswordOutcome outcome;
    int wrong;
    std::vector<S> shown;
    std::string left;
  } cases[] = {
      {"pw\nmenu", &hash, PasswordOutcome::right, 0, {S::ask}, "\nmenu"},
      {"a b pw c",
       &hash,
       PasswordOutcome::right,
       2,
       {S::ask, S::wrong, S::ask, S::wrong, S::ask},
       " c"},
      {"a b c pw",
       &hash,
       PasswordOutcome::refused,
       3,
       {S::ask, S::wrong, S::ask, S::wrong, S::ask, S::wrong},
       " pw"},
      {"a ", &hash, PasswordOutcome::ended, 1, {S::ask, S::wrong, S::ask}, ""},
      {"", &hash, PasswordOutcome::ended, 0, {S::ask}, ""},
      {std::string(kPasswordMaxSize + 2, 'p') + " pw",
       &hash,
       PasswordOutcome::right,
       1,
       {S::ask, S::wrong, S::ask},
       ""},
      {"\xFF", &question_marks, PasswordOutcome::ended, 1, {S::ask, S::wrong, S::ask}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed.substr(0, 20)));
    Typed typed{c.typed, 0, {}};
    int wrong = -1;
    EXPECT_EQ(password_prompt_check(prompt_on(&typed, ConsoleEncoding::utf8), *c.hash, &wrong),
              c.outcome);
    EXPECT_EQ(wrong, c.wrong);
    EXPECT_EQ(typed.shown, c.shown);
    EXPECT_EQ(c.typed.substr(typed.next), c.left);
  }
}
