#include "encoding/convert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

// The tables made at build time from the build machine's iconv
// (encoding/table_maker/make_tables.cpp): constant data, the same on every
// system the program is built for.
#include "gb18030_tables.h"

#include "encoding/shown_utf8.h"
#include "encoding/text_rules.h"

namespace {

constexpr std::string_view kEuro = "\xE2\x82\xAC";  // a lone 0x80, as in code page 936

// What takes the place of a byte that starts no character.
std::string_view unconvertible(unsigned char byte, std::string_view bad, std::size_t* replaced) {
  if (byte == 0x80) return kEuro;
  if (replaced) ++*replaced;
  return bad;
}

// The run of `runs` that holds `from`, or nullptr.
template <std::size_t count>
constexpr const FourByteRun* run_find(const FourByteRun (&runs)[count], std::uint32_t from) {
  const FourByteRun* after = std::upper_bound(
      runs, runs + count, from,
      [](std::uint32_t value, const FourByteRun& run) { return value < run.first_from; });
  if (after == runs) return nullptr;
  const FourByteRun* run = after - 1;
  return from - run->first_from < run->count ? run : nullptr;
}

// What the catalogue's bytes at s[0, size) begin with, as glibc's GB18030
// reads them: a character of *length bytes with its *code_point, a byte that
// starts none, or a character the end cuts (a lead byte last, or one of
// four bytes with fewer after it).
enum class Reading { character, none, cut };

Reading gb18030_read(const unsigned char* s, std::size_t size, std::uint32_t* code_point,
                     std::size_t* length) {
  unsigned char lead = s[0];
  if (lead < 0x80) {
    *code_point = lead;
    *length = 1;
    return Reading::character;
  }
  if (lead == 0x80 || lead == 0xFF) return Reading::none;
  if (size < 2) return Reading::cut;
  unsigned char second = s[1];
  if (second >= 0x30 && second <= 0x39) {
    if (size < 4) return Reading::cut;
    if (s[2] < 0x81 || s[2] > 0xFE || s[3] < 0x30 || s[3] > 0x39) return Reading::none;
    std::uint32_t index =
        ((static_cast<std::uint32_t>(lead - 0x81) * 10 + (second - 0x30)) * 126 + (s[2] - 0x81)) *
            10 +
        (s[3] - 0x30);
    const FourByteRun* run = run_find(kFourByteDecodeRuns, index);
    if (!run) return Reading::none;
    *code_point = run->first_to + (index - run->first_from);
    *length = 4;
    return Reading::character;
  }
  if (second < 0x40) return Reading::none;
  std::uint32_t found = kTwoByteCodePoints[(lead - 0x81) * 192 + (second - 0x40)];
  if (found == 0) return Reading::none;
  *code_point = found;
  *length = 2;
  return Reading::character;
}

// The two-byte codes' UTF-8 (encoding/shown_utf8.h), made by the compiler
// from kTwoByteCodePoints.
constexpr std::array<Utf8Code, kTwoByteUtf8Size> kTwoByteUtf8 = [] {
  std::array<Utf8Code, kTwoByteUtf8Size> codes{};
  for (std::uint32_t lead = 0x81; lead <= 0xFE; ++lead)
    for (std::uint32_t trail = 0x40; trail <= 0xFF; ++trail) {
      std::uint32_t code_point = kTwoByteCodePoints[(lead - 0x81) * 192 + (trail - 0x40)];
      if (code_point == 0) continue;
      Utf8Code& code = codes[lead << 8 | trail];
      code.length = static_cast<unsigned char>(utf8_write(code_point, code.bytes));
    }
  return codes;
}();

// The most bytes one character takes in the catalogue's encoding.
constexpr std::size_t kCodeRoom = 4;

// Room every step of the fast path may write without looking: a table code,
// a character of four bytes, or `bad`.
constexpr std::size_t kStepRoom = 16;

// The catalogue's bytes for a scalar value into to[0, 4): code page 936's
// where it has the character, the old code of encoding/old_codes.h, else
// GB18030's. Returns their count; 0 when the value has no code.
std::size_t catalogue_put(std::uint32_t code_point, char* to) {
  if (code_point < 0x80) {
    to[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x10000) {
    const BmpCode& entry = kBmpCodes[code_point];
    std::memcpy(to, entry.bytes, entry.length);
    return entry.length;
  }
  for (const SupplementaryTwoByte& wide : kSupplementaryTwoByte)
    if (wide.code_point == code_point) {
      to[0] = static_cast<char>(wide.code >> 8);
      to[1] = static_cast<char>(wide.code & 0xFF);
      return 2;
    }
  const FourByteRun* run = run_find(kFourByteEncodeRuns, code_point);
  if (!run) return 0;
  std::uint32_t index = run->first_to + (code_point - run->first_from);
  to[0] = static_cast<char>(0x81 + index / 12600);
  to[1] = static_cast<char>(0x30 + index / 1260 % 10);
  to[2] = static_cast<char>(0x81 + index / 10 % 126);
  to[3] = static_cast<char>(0x30 + index % 10);
  return 4;
}

// The whole two- or three-byte UTF-8 character at s[at], the only ones the
// fast paths take: its length, with *code its code point; 0 for anything
// else (ASCII, four bytes, a cut or broken sequence, an overlong form, a
// UTF-16 surrogate). As utf8_read reads them, spelt out for speed.
std::size_t table_sequence(const unsigned char* s, std::size_t at, std::size_t size,
                           std::uint32_t* code) {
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

// The bytes that begin one of kCodesNotKept.
constexpr std::array<bool, 256> kNotKeptLeads = [] {
  std::array<bool, 256> leads{};
  for (const CodeNotKept& code : kCodesNotKept) leads[code.bytes[0]] = true;
  return leads;
}();

bool not_kept(const unsigned char* code, std::size_t length) {
  for (const CodeNotKept& entry : kCodesNotKept)
    if (entry.length == length && std::memcmp(entry.bytes, code, length) == 0) return true;
  return false;
}

}  // namespace

std::size_t encoding_not_kept_count(const char* bytes, std::size_t size) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  if (std::none_of(s, s + size, [](unsigned char c) { return kNotKeptLeads[c]; })) return 0;
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < size) {
    std::uint32_t code_point = 0;
    std::size_t length = 1;
    if (gb18030_read(s + at, size - at, &code_point, &length) != Reading::character) length = 1;
    if (length > 1 && not_kept(s + at, length)) ++count;
    at += length;
  }
  return count;
}

int encoding_character_read(const char* bytes, std::size_t size, std::uint32_t* code_point,
                            std::size_t* length, bool* cut) {
  Reading reading =
      gb18030_read(reinterpret_cast<const unsigned char*>(bytes), size, code_point, length);
  *cut = reading == Reading::cut;
  return reading == Reading::character;
}

std::size_t encoding_to_utf8_plain(const char* bytes, std::size_t size, bool final,
                                   std::string_view bad, std::string* out, std::size_t* replaced) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t at = 0;
  while (at < size) {
    std::uint32_t code_point = 0;
    std::size_t length = 0;
    Reading reading = gb18030_read(s + at, size - at, &code_point, &length);
    if (reading == Reading::character) {
      char utf8[4];
      out->append(utf8, utf8_write(code_point, utf8));
      at += length;
      continue;
    }
    if (reading == Reading::cut && !final) break;
    out->append(unconvertible(s[at], bad, replaced));
    ++at;
  }
  return at;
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
      for (std::uint64_t word; at + 8 <= size && end - to >= 8; at += 8, to += 8) {
        std::memcpy(&word, s + at, 8);
        if (word & 0x8080808080808080u) break;
        std::memcpy(to, &word, 8);
      }
      while (at < size && s[at] < 0x80 && to < end) *to++ = static_cast<char>(s[at++]);
      continue;
    }
    if (at + 1 < size) {
      const Utf8Code& code = kTwoByteUtf8[lead << 8 | s[at + 1]];
      if (code.length != 0) {
        std::memcpy(to, code.bytes, sizeof code.bytes);
        to += code.length;
        at += 2;
        continue;
      }
    }
    std::uint32_t code_point = 0;
    std::size_t length = 0;
    Reading reading = gb18030_read(s + at, size - at, &code_point, &length);
    if (reading == Reading::character) {
      to += utf8_write(code_point, to);
      at += length;
      continue;
    }
    if (reading == Reading::cut && !final) break;  // a character cut by the end waits
    std::string_view instead = unconvertible(lead, bad, replaced);
    std::memcpy(to, instead.data(), instead.size());
    to += instead.size();
    ++at;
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
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t at = 0;
  std::size_t put = 0;
  *valid = true;
  while (at < size) {
    std::uint32_t code_point = 0;
    std::size_t read = utf8_read(s + at, size - at, &code_point);
    char code[4];
    std::size_t code_length = read > 0 ? catalogue_put(code_point, code) : 0;
    if (code_length == 0) {
      // A byte that starts no character, or one without a code, becomes "?".
      code[0] = '?';
      code_length = 1;
      read = 1;
      *valid = false;
    }
    if (cap - put < code_length) return 0;
    std::memcpy(out + put, code, code_length);
    put += code_length;
    at += read;
  }
  *length = put;
  return 1;
}

int encoding_from_utf8_plain(const char* bytes, std::size_t size, std::string* out) {
  // No character grows by more than twice in GB18030.
  std::size_t length = out->size();
  out->resize(length + size * 2);
  std::size_t converted = 0;
  bool valid = true;
  (void)encoding_from_utf8_into(bytes, size, out->data() + length, size * 2, &converted, &valid);
  out->resize(length + converted);
  return valid ? 1 : 0;
}

int encoding_from_utf8_fits(const char* bytes, std::size_t size, char* out, std::size_t cap,
                            std::size_t* length) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t at = 0;
  std::size_t put = 0;
  while (at < size) {
    unsigned char lead = s[at];
    if (lead < 0x80) {
      if (put == cap || text_blank_or_control_byte(lead)) return 0;
      out[put++] = static_cast<char>(lead);
      ++at;
      continue;
    }
    // As encoding_from_utf8 reads its sequences; C1 controls (U+0080 to
    // U+009F) are refused too.
    std::uint32_t code = 0;
    std::size_t sequence = table_sequence(s, at, size, &code);
    if (sequence == 0 || text_control(code)) return 0;
    const BmpCode& entry = kBmpCodes[code];
    if (entry.length == 0 || cap - put < entry.length) return 0;
    // A code's four bytes copied whole where there is room (the bytes
    // past its length are zeros, and the next code writes over them).
    if (cap - put >= sizeof entry.bytes)
      std::memcpy(out + put, entry.bytes, sizeof entry.bytes);
    else
      std::memcpy(out + put, entry.bytes, entry.length);
    put += entry.length;
    at += sequence;
  }
  *length = put;
  return 1;
}

int encoding_from_utf8(const char* bytes, std::size_t size, std::string* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t length = out->size();
  // Room made once, a guess of two bytes out for every byte in and a code;
  // the room left is checked before every write, and when it is short the
  // rest goes through the plain conversion, which makes its own.
  out->resize(length + size * 2 + kCodeRoom);
  char* to = out->data() + length;
  char* const end = out->data() + out->size();
  std::size_t at = 0;
  while (at < size) {
    if (static_cast<std::size_t>(end - to) < kCodeRoom) {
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
    std::uint32_t code = 0;
    std::size_t sequence = table_sequence(s, at, size, &code);
    const BmpCode* entry = sequence > 0 ? &kBmpCodes[code] : nullptr;
    if (!entry || entry->length == 0) {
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

const std::array<Utf8Code, kTwoByteUtf8Size>& encoding_two_byte_utf8 = kTwoByteUtf8;

namespace {

constexpr bool two_byte_codes_shown() {
  for (std::uint32_t code_point : kTwoByteCodePoints)
    if (code_point != 0 && encoding_shown_as_unknown(code_point)) return false;
  return true;
}
static_assert(two_byte_codes_shown(), "a two-byte code is a control: the listing's table shows it");

}  // namespace

EncodingShownStep encoding_shown_rare(const unsigned char* s, std::size_t size, char* to) {
  std::uint32_t code_point = 0;
  std::size_t length = 0;
  if (gb18030_read(s, size, &code_point, &length) == Reading::character) {
    if (!encoding_shown_as_unknown(code_point)) return {length, utf8_write(code_point, to)};
    to[0] = '?';
    return {length, 1};
  }
  std::string_view instead = unconvertible(s[0], "?", nullptr);
  std::memcpy(to, instead.data(), instead.size());
  return {1, instead.size()};
}

void encoding_to_shown_utf8_plain(const char* bytes, std::size_t size, std::string* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t at = 0;
  while (at < size) {
    std::uint32_t code_point = 0;
    std::size_t length = 0;
    if (gb18030_read(s + at, size - at, &code_point, &length) != Reading::character) {
      out->append(unconvertible(s[at], "?", nullptr));
      ++at;
      continue;
    }
    if (encoding_shown_as_unknown(code_point)) {
      out->push_back('?');
    } else {
      char utf8[4];
      out->append(utf8, utf8_write(code_point, utf8));
    }
    at += length;
  }
}
