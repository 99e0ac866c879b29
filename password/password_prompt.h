// The catalogue's password asked as the console asks it, for the console's
// login and bookcat-import alike: one word, not echoed on a terminal, up to
// three attempts. The typed bytes are taken in the console's encoding and
// compared in the catalogue's, so the same password unlocks both programs.
// Where the bytes come from and what the prompt shows are the caller's.
#pragma once

#include <cstddef>
#include <string>

#include "encoding/system_encoding.h"
#include "password/password_hash.h"

// Wrong passwords before the prompt gives up.
constexpr int kPasswordAttempts = 3;

// What the prompt asks its caller to show.
enum class PasswordShown {
  ask,        // the question, before each word
  line_feed,  // after a word read with the echo off: the Enter that was not shown
  wrong,      // after each wrong password
};

// Where a prompt reads and what it shows through; `context` is handed to
// each of the three.
struct PasswordPrompt {
  // The next typed byte without taking it; -1 at the end of the input.
  int (*peek)(void* context);
  // Takes the byte peek gave, wiping the copy it was kept in.
  void (*take)(void* context);
  void (*show)(void* context, PasswordShown what);
  void* context;
  int terminal;              // whose echo goes off while a word is typed, when it is a terminal
  ConsoleEncoding encoding;  // the encoding the bytes are typed in
};

// A password as typed, in the catalogue's encoding. A word longer than
// `bytes` holds is read to its end and marked too long, keeping none of it;
// one with bytes that are no character of the console's encoding is marked
// invalid. Neither ever matches a hash.
struct PasswordWord {
  char bytes[kPasswordMaxSize + 1];
  std::size_t length;
  bool too_long;
  bool invalid;
};

// Shows the question and reads one word (whitespace before it skipped, the
// whitespace after it left unread), with the echo off on the prompt's
// terminal. 0 when the input ends before a word. The copies the reading made
// are wiped.
[[nodiscard]] int password_prompt_read(const PasswordPrompt& prompt, PasswordWord* word);

// Typed bytes in the catalogue's encoding, as the console turns what it
// reads into it, into out[0, cap) and nowhere else. 1 with *length set when
// they fit; 0 when not. *valid says whether every byte was part of a
// character of the console's encoding: on a UTF-8 console, bytes that are
// no UTF-8 are stored as "?".
[[nodiscard]] int password_word_to_catalogue(ConsoleEncoding encoding, const char* typed,
                                             std::size_t size, char* out, std::size_t cap,
                                             std::size_t* length, bool* valid);

// Overwrites a word.
void password_word_wipe(PasswordWord* word);

enum class PasswordOutcome {
  right,
  refused,    // kPasswordAttempts wrong passwords
  ended,      // the input ended before a right password came
  unchecked,  // a word could not be checked: the hash could not be computed
};

// Reads words until one matches `hash`, showing `wrong` after each that
// does not, at most kPasswordAttempts times; sets *wrong to the number of
// wrong ones read. A word that cannot be checked ends the prompt at once,
// neither right nor wrong. The words read are wiped.
[[nodiscard]] PasswordOutcome password_prompt_check(const PasswordPrompt& prompt,
                                                    const std::string& hash, int* wrong);
