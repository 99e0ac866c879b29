#include "encoding/convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);
iconv_t to_utf8 = kNotOpen;         // GB18030 -> UTF-8
iconv_t from_utf8_gbk = kNotOpen;   // UTF-8 -> code page 936
iconv_t from_utf8_wide = kNotOpen;  // UTF-8 -> GB18030, for what 936 lacks

constexpr std::string_view kEuro = "\xE2\x82\xAC";  // a lone 0x80, as in code page 936

bool failed(std::size_t result) {
  return result == static_cast<std::size_t>(-1);
}

// What takes the place of the byte at `at`, which starts no character.
std::string_view unconvertible(unsigned char byte, std::string_view bad, std::size_t* replaced) {
  if (byte == 0x80) return kEuro;
  if (replaced) ++*replaced;
  return bad;
}

// The two-byte codes, indexed by lead byte << 8 | trail byte: their UTF-8
// bytes and count, filled in by iconv the first time a code is met.
struct alignas(8) Utf8Code {
  char bytes[4];
  unsigned char length;  // 0 until asked
};
constexpr unsigned char kIconvOnly = 0xFF;  // not a two-byte code iconv converts alone
Utf8Code two_byte_codes[1 << 16];

const Utf8Code& two_byte_ask(unsigned char lead, unsigned char trail) {
  Utf8Code& code = two_byte_codes[lead << 8 | trail];
  code.length = kIconvOnly;
  char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char* in = pair;
  std::size_t in_left = sizeof pair;
  char* to = code.bytes;
  std::size_t to_left = sizeof code.bytes;
  iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
  if (!failed(iconv(to_utf8, &in, &in_left, &to, &to_left)) && in_left == 0)
    code.length = static_cast<unsigned char>(to - code.bytes);
  return code;
}

// Room every step of the fast path may write without looking: a table code,
// an iconv step over four bytes, or `bad`.
constexpr std::size_t kStepRoom = 16;

// One iconv step over at most four bytes at the start of the text, writing
// into `to`, which has `room` bytes. Converts at least one character, or
// writes what replaces a byte that starts none. Returns the bytes used and
// sets *written; uses nothing when the text starts with a character cut by
// its end and `final` is false, or when `room` is too small (*short_of_room).
std::size_t to_utf8_step(const char* bytes, std::size_t size, bool final, std::string_view bad,
                         char* to, std::size_t room, std::size_t* written, bool* short_of_room,
                         std::size_t* replaced) {
  iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  std::size_t window = size < 4 ? size : 4;
  std::size_t in_left = window;
  char* end = to;
  std::size_t to_left = room;
  std::size_t result = iconv(to_utf8, &in, &in_left, &end, &to_left);
  int failure = errno;
  *written = static_cast<std::size_t>(end - to);
  std::size_t used = window - in_left;
  // Converted characters first; a failing one is met again by the next step.
  if (!failed(result) || used > 0) return used;
  if (failure == E2BIG) {
    *short_of_room = true;
    return 0;
  }
  if (failure == EINVAL && !final) return 0;
  if (room < bad.size() || room < kEuro.size()) {
    *short_of_room = true;
    return 0;
  }
  std::string_view instead = unconvertible(static_cast<unsigned char>(*bytes), bad, replaced);
  std::memcpy(to, instead.data(), instead.size());
  *written = instead.size();
  return 1;
}

// The characters of two- and three-byte UTF-8, indexed by code point: their
// bytes in the catalogue's encoding and count, filled in by the plain
// conversion the first time a character is met.
struct CatalogueCode {
  char bytes[4];
  unsigned char length;  // 0 until asked
};
constexpr unsigned char kPlainOnly = 0xFF;  // not converted alone to at most 4 bytes
CatalogueCode catalogue_codes[1 << 16];

const CatalogueCode& catalogue_ask(uint32_t code, const char* utf8, std::size_t size) {
  CatalogueCode& entry = catalogue_codes[code];
  entry.length = kPlainOnly;
  std::size_t length = 0;
  bool valid = false;
  if (encoding_from_utf8_into(utf8, size, entry.bytes, sizeof entry.bytes, &length, &valid) &&
      valid && length > 0)
    entry.length = static_cast<unsigned char>(length);
  return entry;
}

// Before Unicode had them, 24 characters of GB18030's two-byte area were
// read as private-use code points: ten vertical punctuation marks in row
// A6 and fourteen components and radicals in row FE. Input methods and
// fonts of that time produce these code points for those characters still.
// Unicode has since coded the characters, and the GB18030 table glibc
// follows (the 2022 edition) reads the two-byte codes as them, leaving the
// private-use points without any code. Typed, each is stored as the code
// GB18030-2005 gave it, which lists as the character it stood for.
struct OldCode {
  uint32_t code_point;
  char bytes[2];
};
constexpr std::size_t kOldCodeSize = sizeof OldCode{}.bytes;
constexpr OldCode kOldCodes[] = {
    {0xE78D, {'\xA6', '\xD9'}}, {0xE78E, {'\xA6', '\xDA'}}, {0xE78F, {'\xA6', '\xDB'}},
    {0xE790, {'\xA6', '\xDC'}}, {0xE791, {'\xA6', '\xDD'}}, {0xE792, {'\xA6', '\xDE'}},
    {0xE793, {'\xA6', '\xDF'}}, {0xE794, {'\xA6', '\xEC'}}, {0xE795, {'\xA6', '\xED'}},
    {0xE796, {'\xA6', '\xF3'}}, {0xE816, {'\xFE', '\x51'}}, {0xE817, {'\xFE', '\x52'}},
    {0xE818, {'\xFE', '\x53'}}, {0xE81E, {'\xFE', '\x59'}}, {0xE826, {'\xFE', '\x61'}},
    {0xE82B, {'\xFE', '\x66'}}, {0xE82C, {'\xFE', '\x67'}}, {0xE831, {'\xFE', '\x6C'}},
    {0xE832, {'\xFE', '\x6D'}}, {0xE83B, {'\xFE', '\x76'}}, {0xE843, {'\xFE', '\x7E'}},
    {0xE854, {'\xFE', '\x90'}}, {0xE855, {'\xFE', '\x91'}}, {0xE864, {'\xFE', '\xA0'}},
};

// The old two-byte code of the UTF-8 character utf8[0, size), or nullptr
// when it has none.
const char* old_code_find(const char* utf8, std::size_t size) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
  if (size != 3 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) return nullptr;
  uint32_t code = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
  for (const OldCode& old : kOldCodes)
    if (old.code_point == code) return old.bytes;
  return nullptr;
}

// The whole two- or three-byte UTF-8 character at s[at], the only ones the
// table holds: its length, with *code its code point; 0 for anything else
// (ASCII, four bytes, a cut or broken sequence, an overlong form, a UTF-16
// surrogate).
std::size_t table_sequence(const unsigned char* s, std::size_t at, std::size_t size,
                           uint32_t* code) {
  unsigned char lead = s[at];
  if (lead >= 0xC2 && lead <= 0xDF && at + 1 < size && (s[at + 1] & 0xC0) == 0x80) {
    *code = (lead & 0x1Fu) << 6 | (s[at + 1] & 0x3Fu);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF && at + 2 < size && (s[at + 1] & 0xC0) == 0x80 &&
      (s[at + 2] & 0xC0) == 0x80) {
    *code = (lead & 0x0Fu) << 12 | (s[at + 1] & 0x3Fu) << 6 | (s[at + 2] & 0x3Fu);
    if (*code >= 0x800 && (*code < 0xD800 || *code > 0xDFFF)) return 3;
  }
  return 0;
}

}  // namespace

int encoding_open() {
  auto open_once = [](iconv_t* cd, const char* to, const char* from) {
    if (*cd == kNotOpen) *cd = iconv_open(to, from);
    return *cd != kNotOpen;
  };
  return open_once(&to_utf8, "UTF-8", "GB18030") && open_once(&from_utf8_gbk, "CP936", "UTF-8") &&
         open_once(&from_utf8_wide, "GB18030", "UTF-8");
}

std::size_t encoding_to_utf8_plain(const char* bytes, std::size_t size, bool final,
                                   std::string_view bad, std::string* out, std::size_t* replaced) {
  iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  char chunk[4096];
  while (in_left > 0) {
    char* to = chunk;
    std::size_t to_left = sizeof chunk;
    std::size_t result = iconv(to_utf8, &in, &in_left, &to, &to_left);
    int failure = errno;
    out->append(chunk, static_cast<std::size_t>(to - chunk));
    if (!failed(result)) break;
    if (failure == E2BIG) continue;
    if (failure == EINVAL && !final) break;
    // A byte that starts no character, or a character cut by the end.
    out->append(unconvertible(static_cast<unsigned char>(*in), bad, replaced));
    ++in;
    --in_left;
  }
  return size - in_left;
}

int encoding_to_utf8_into(const char* bytes, std::size_t size, bool final, std::string_view bad,
                          char* out, std::size_t room, std::size_t* used, std::size_t* written,
                          std::size_t* replaced) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  // Every step below writes at most this much, and the room left is checked
  // against it before each one.
  const std::size_t least_room = std::max(kStepRoom, bad.size());
  char* to = out;
  char* const end = out + room;
  std::size_t at = 0;
  int done = 1;
  while (at < size) {
    if (static_cast<std::size_t>(end - to) < least_room) {
      done = 0;
      break;
    }
    unsigned char lead = s[at];
    if (lead < 0x80) {
      // ASCII, eight bytes at a time while it lasts.
      for (uint64_t word; at + 8 <= size && end - to >= 8; at += 8, to += 8) {
        std::memcpy(&word, s + at, 8);
        if (word & 0x8080808080808080u) break;
        std::memcpy(to, &word, 8);
      }
      while (at < size && s[at] < 0x80 && to < end) *to++ = static_cast<char>(s[at++]);
      continue;
    }
    if (at + 1 < size) {
      const Utf8Code* code = &two_byte_codes[lead << 8 | s[at + 1]];
      if (code->length == 0) code = &two_byte_ask(lead, s[at + 1]);
      if (code->length != kIconvOnly) {
        std::memcpy(to, code->bytes, sizeof code->bytes);
        to += code->length;
        at += 2;
        continue;
      }
    }
    std::size_t step_written = 0;
    bool short_of_room = false;
    std::size_t step_used =
        to_utf8_step(bytes + at, size - at, final, bad, to, static_cast<std::size_t>(end - to),
                     &step_written, &short_of_room, replaced);
    if (short_of_room) {
      done = 0;
      break;
    }
    if (step_used == 0) break;  // a character cut by the end waits
    to += step_written;
    at += step_used;
  }
  *used = at;
  *written = static_cast<std::size_t>(to - out);
  return done;
}

std::size_t encoding_to_utf8(const char* bytes, std::size_t size, bool final, std::string_view bad,
                             std::string* out, std::size_t* replaced) {
  // Written straight into room made beforehand, a guess that fits text of
  // two-byte codes; when the guess is short, the room grows and the rest
  // goes on.
  std::size_t at = 0;
  std::size_t room = size + size / 2 + kStepRoom;
  for (;;) {
    std::size_t length = out->size();
    out->resize(length + room);
    std::size_t used = 0;
    std::size_t written = 0;
    int done = encoding_to_utf8_into(bytes + at, size - at, final, bad, out->data() + length, room,
                                     &used, &written, replaced);
    out->resize(length + written);
    at += used;
    if (done) return at;
    room = room * 2 + bad.size();
  }
}

int encoding_from_utf8_into(const char* bytes, std::size_t size, char* out, std::size_t cap,
                            std::size_t* length, bool* valid) {
  char* in = const_cast<char*>(bytes);
  char* const in_end = in + size;
  char* to = out;
  std::size_t to_left = cap;
  *valid = true;
  // Code page 936 takes the text up to the next lead byte of four-byte
  // UTF-8, run_end: it has no character beyond the Basic Multilingual
  // Plane, and glibc's converter passes over some of them (the tag
  // characters U+E0000 to U+E007F) as if they were not there instead of
  // failing. Each four-byte character goes through GB18030 alone.
  char* run_end = in;
  while (in < in_end) {
    if (run_end <= in)
      run_end =
          std::find_if(in, in_end, [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
    std::size_t run_left = static_cast<std::size_t>(run_end - in);
    if (run_left > 0) {
      iconv(from_utf8_gbk, nullptr, nullptr, nullptr, nullptr);
      if (!failed(iconv(from_utf8_gbk, &in, &run_left, &to, &to_left))) continue;
      if (errno == E2BIG) return 0;
    }
    // A character code page 936 lacks goes through GB18030 alone, or the
    // table of old codes; a byte that starts no character becomes "?".
    unsigned char lead = static_cast<unsigned char>(*in);
    std::size_t char_size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (char_size <= static_cast<std::size_t>(in_end - in)) {
      if (const char* old = old_code_find(in, char_size)) {
        if (to_left < kOldCodeSize) return 0;
        std::memcpy(to, old, kOldCodeSize);
        to += kOldCodeSize;
        to_left -= kOldCodeSize;
        in += char_size;
        continue;
      }
      char* one = in;
      std::size_t one_left = char_size;
      iconv(from_utf8_wide, nullptr, nullptr, nullptr, nullptr);
      if (!failed(iconv(from_utf8_wide, &one, &one_left, &to, &to_left))) {
        in = one;
        continue;
      }
      if (errno == E2BIG) return 0;
    }
    if (to_left == 0) return 0;
    *to++ = '?';
    --to_left;
    ++in;
    *valid = false;
  }
  *length = static_cast<std::size_t>(to - out);
  return 1;
}

int encoding_from_utf8_plain(const char* bytes, std::size_t size, std::string* out) {
  // No character grows by more than twice in GB18030; when that guess is
  // short, the room grows and the conversion runs again.
  std::size_t length = out->size();
  std::size_t room = size * 2 + 4;
  for (;;) {
    out->resize(length + room);
    std::size_t converted = 0;
    bool valid = true;
    if (encoding_from_utf8_into(bytes, size, out->data() + length, room, &converted, &valid)) {
      out->resize(length + converted);
      return valid ? 1 : 0;
    }
    room *= 2;
  }
}

int encoding_from_utf8_fits(const char* bytes, std::size_t size, char* out, std::size_t cap,
                            std::size_t* length) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t at = 0;
  std::size_t put = 0;
  while (at < size) {
    unsigned char lead = s[at];
    if (lead < 0x80) {
      if (put == cap || lead <= ' ' || lead == 0x7F) return 0;
      out[put++] = static_cast<char>(lead);
      ++at;
      continue;
    }
    // As encoding_from_utf8 reads its sequences; C1 controls (U+0080 to
    // U+009F) are refused too.
    uint32_t code = 0;
    std::size_t sequence = table_sequence(s, at, size, &code);
    if (sequence == 0 || code < 0xA0) return 0;
    const CatalogueCode* entry = &catalogue_codes[code];
    if (entry->length == 0) entry = &catalogue_ask(code, bytes + at, sequence);
    if (entry->length == kPlainOnly || cap - put < entry->length) return 0;
    // A code's four bytes copied whole where there is room (the bytes
    // past its length are zeros, and the next code writes over them).
    if (cap - put >= sizeof entry->bytes)
      std::memcpy(out + put, entry->bytes, sizeof entry->bytes);
    else
      std::memcpy(out + put, entry->bytes, entry->length);
    put += entry->length;
    at += sequence;
  }
  *length = put;
  return 1;
}

int encoding_from_utf8(const char* bytes, std::size_t size, std::string* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t length = out->size();
  // Room made once, a guess of two bytes out for every byte in and a code's
  // copy; the room left is checked before every write, and when it is short
  // the rest goes through the plain conversion, which makes its own.
  out->resize(length + size * 2 + sizeof CatalogueCode{}.bytes);
  char* to = out->data() + length;
  char* const end = out->data() + out->size();
  std::size_t at = 0;
  while (at < size) {
    if (static_cast<std::size_t>(end - to) < sizeof CatalogueCode{}.bytes) {
      out->resize(static_cast<std::size_t>(to - out->data()));
      return encoding_from_utf8_plain(bytes + at, size - at, out);
    }
    unsigned char lead = s[at];
    if (lead < 0x80) {
      *to++ = static_cast<char>(lead);
      ++at;
      continue;
    }
    // Only whole two- and three-byte sequences of UTF-8 come from the table;
    // anything else, and what follows it, goes through the plain conversion.
    uint32_t code = 0;
    std::size_t sequence = table_sequence(s, at, size, &code);
    const CatalogueCode* entry = nullptr;
    if (sequence > 0) {
      entry = &catalogue_codes[code];
      if (entry->length == 0) entry = &catalogue_ask(code, bytes + at, sequence);
    }
    if (!entry || entry->length == kPlainOnly) {
      out->resize(static_cast<std::size_t>(to - out->data()));
      return encoding_from_utf8_plain(bytes + at, size - at, out);
    }
    std::memcpy(to, entry->bytes, sizeof entry->bytes);
    to += entry->length;
    at += sequence;
  }
  out->resize(static_cast<std::size_t>(to - out->data()));
  return 1;
}
