#include "password/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits a character stands for, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(const unsigned char* bytes, std::size_t size) {
  std::string text;
  text.reserve((size * 4 + 2) / 3);
  unsigned bits = 0;
  int held = 0;  // bits waiting in `bits`
  for (std::size_t i = 0; i < size; ++i) {
    bits = ((bits << 8) | bytes[i]) & 0xffff;  // never more than 14 bits wait
    held += 8;
    while (held >= 6) {
      held -= 6;
      text += kAlphabet[(bits >> held) & 0x3f];
    }
  }
  if (held > 0) text += kAlphabet[(bits << (6 - held)) & 0x3f];
  return text;
}

int base64_decode(const std::string& text, unsigned char* bytes, std::size_t cap,
                  std::size_t* size) {
  // Four characters make three bytes; a last group of one makes none.
  if (text.size() % 4 == 1) return 0;
  std::size_t decoded = text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1);
  if (decoded > cap) return 0;
  unsigned bits = 0;
  int held = 0;
  std::size_t at = 0;
  for (char c : text) {
    int value = sextet(c);
    if (value < 0) return 0;
    bits = ((bits << 6) | static_cast<unsigned>(value)) & 0xffff;
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes[at++] = static_cast<unsigned char>(bits >> held);
    }
  }
  // What is left over pads the last byte, and a canonical text pads with 0.
  if ((bits & ((1u << held) - 1)) != 0) return 0;
  *size = at;
  return 1;
}
