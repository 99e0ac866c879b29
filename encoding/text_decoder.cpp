/*
 * Turns text in a named encoding into UTF-8, piece by piece. The name picks a form once, at
 * opening: the table's forms are decoded here one character at a time, and any other name is
 * handed whole to an iconv decoder. The decoder must be opened before it is fed and released at
 * the end; between feeds it carries the bytes of a character the last piece cut, which are put in
 * front of the next piece.
 */
#include "encoding/text_decoder.h"

#include <cstdint>

#include "encoding/ascii_case.h"
#include "encoding/convert.h"
#include "platform/console.h"
#include "encoding/utf8.h"

namespace {

constexpr std::string_view kEuro = "\xE2\x82\xAC";

struct Name {
  const char* name;
  TextForm form;
};
constexpr Name kOwnForms[] = {
    {"UTF-8", TextForm::utf8},       {"UTF-16LE", TextForm::utf16le},
    {"UTF-16BE", TextForm::utf16be}, {"GB18030", TextForm::gb18030},
    {"GBK", TextForm::gb18030},      {"CP936", TextForm::gb18030},
};

TextForm form_of(const char* name) {
  for (const Name& own : kOwnForms)
    if (ascii_case_equal(name, own.name)) return own.form;
  return TextForm::other;
}

// The UTF-16 unit at s, in the byte order of `form`.
std::uint32_t utf16_unit(TextForm form, const unsigned char* s) {
  // The bytes 41 00 are 0x0041 in UTF-16LE and 0x4100 in UTF-16BE.
  return form == TextForm::utf16le ? static_cast<std::uint32_t>(s[0] | s[1] << 8)
                                   : static_cast<std::uint32_t>(s[0] << 8 | s[1]);
}

// The character of UTF-16 at s[0, size) (size > 0), as iconv reads it: 1
// with *code_point and *length; 0 when there is none, with *cut when more
// bytes could make one (an odd byte, a high surrogate at the end).
int utf16_read(TextForm form, const unsigned char* s, std::size_t size, std::uint32_t* code_point,
               std::size_t* length, bool* cut) {
  *cut = false;
  if (size < 2) {
    *cut = true;
    return 0;
  }
  std::uint32_t unit = utf16_unit(form, s);
  if (unit < 0xD800 || unit > 0xDFFF) {
    *code_point = unit;
    *length = 2;
    return 1;
  }
  // A low surrogate cannot come first, and no further byte would mend that, so *cut stays false
  // and the feed fails at once instead of waiting.
  if (unit >= 0xDC00) return 0;
  if (size < 4) {
    *cut = true;
    return 0;
  }
  // Each surrogate gives ten bits: D83D DE00 leaves 0x3D and 0x200, so 0x10000 + (0x3D << 10 |
  // 0x200) = 0x1F600.
  std::uint32_t low = utf16_unit(form, s + 2);
  if (low < 0xDC00 || low > 0xDFFF) return 0;
  *code_point = 0x10000 + ((unit - 0xD800) << 10 | (low - 0xDC00));
  *length = 4;
  return 1;
}

// The character at s[0, size) in the decoder's encoding, as character_read
// of each one: 1 with its UTF-8 in utf8[0, *written) and *length; 0 when
// there is none, with *cut when more bytes could make one.
int character_read(TextForm form, const unsigned char* s, std::size_t size, char* utf8,
                   std::size_t* written, std::size_t* length, bool* cut) {
  std::uint32_t code_point = 0;
  int read = 0;
  switch (form) {
    case TextForm::utf8:
      *length = utf8_read(s, size, &code_point, kUtf8LargestOfFourBytes);
      read = *length > 0;
      *cut = !read && utf8_cut(s, size);
      break;
    case TextForm::utf16le:
    case TextForm::utf16be: read = utf16_read(form, s, size, &code_point, length, cut); break;
    case TextForm::gb18030:
      read =
          encoding_character_read(reinterpret_cast<const char*>(s), size, &code_point, length, cut);
      // Tried only after the reader has refused the bytes. It returns before utf8_write, since the
      // euro's UTF-8 is copied ready made and code_point holds nothing for it.
      if (!read && s[0] == 0x80) {
        kEuro.copy(utf8, kEuro.size());
        *written = kEuro.size();
        *length = 1;
        return 1;
      }
      break;
    case TextForm::other: break;
  }
  if (read) *written = utf8_write(code_point, utf8);
  return read;
}

}  // namespace

int text_encoding_known(const char* name) {
  if (form_of(name) != TextForm::other) return 1;
  IconvDecoder* other = nullptr;
  int known = iconv_decoder_open(&other, name);
  iconv_decoder_release(other);
  return known;
}

int text_encodings_through_iconv() {
  return iconv_decoder_present();
}

std::string text_encodings_own(const char* separator) {
  std::string names;
  for (const Name& own : kOwnForms) {
    if (!names.empty()) names += separator;
    names += own.name;
  }
  return names;
}

int text_decoder_open(TextDecoder* decoder, const char* name) {
  decoder->form = form_of(name);
  // Set before anything can fail, because the release that follows even a failed opening reads it.
  decoder->other = nullptr;
  decoder->waiting.clear();
  return decoder->form != TextForm::other || iconv_decoder_open(&decoder->other, name);
}

int text_decoder_feed(TextDecoder* decoder, const char* bytes, std::size_t size, bool final,
                      std::string* out) {
  // Must live as long as the loop below: once bytes have waited, `bytes` points into it.
  std::string joined;
  if (!decoder->waiting.empty()) {
    joined = decoder->waiting;
    joined.append(bytes, size);
    // Emptied only after the copy; what is left over from this feed is then stored afresh.
    decoder->waiting.clear();
    bytes = joined.data();
    size = joined.size();
  }
  if (decoder->form == TextForm::other)
    return iconv_decoder_feed(decoder->other, bytes, size, final, &decoder->waiting, out);
  out->clear();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t at = 0;
  while (at < size) {
    char utf8[4];
    std::size_t written = 0;
    std::size_t length = 0;
    bool cut = false;
    if (!character_read(decoder->form, s + at, size - at, utf8, &written, &length, &cut)) {
      // With E2 82 at the end of a UTF-8 piece, both bytes wait and the feed succeeds; AC in the
      // next piece completes E2 82 AC. If the piece was final, the same two bytes are an error,
      // even when they waited and the last piece is empty.
      if (!cut || final) return 0;
      decoder->waiting.assign(bytes + at, size - at);
      return 1;
    }
    out->append(utf8, written);
    at += length;
  }
  return 1;
}

void text_decoder_release(TextDecoder* decoder) {
  iconv_decoder_release(decoder->other);
  decoder->other = nullptr;
}
