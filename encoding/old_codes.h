// Before Unicode had them, 24 characters of GB18030's two-byte area were
// read as private-use code points: ten vertical punctuation marks in row
// A6 and fourteen components and radicals in row FE. Input methods and
// fonts of that time produce these code points for those characters still.
// Unicode has since coded the characters, and the GB18030 table glibc
// follows (the 2022 edition) reads the two-byte codes as them, leaving the
// private-use points without any code. Typed, each is stored as the code
// GB18030-2005 gave it, which lists as the character it stood for.
//
// The tables made at build time hold these codes beside iconv's own
// (encoding/table_maker/), so the conversion looks them up as any other.
#pragma once

#include <cstdint>

struct OldCode {
  std::uint32_t code_point;
  unsigned char lead;
  unsigned char trail;
};

inline constexpr OldCode kOldCodes[] = {
    {0xE78D, 0xA6, 0xD9}, {0xE78E, 0xA6, 0xDA}, {0xE78F, 0xA6, 0xDB}, {0xE790, 0xA6, 0xDC},
    {0xE791, 0xA6, 0xDD}, {0xE792, 0xA6, 0xDE}, {0xE793, 0xA6, 0xDF}, {0xE794, 0xA6, 0xEC},
    {0xE795, 0xA6, 0xED}, {0xE796, 0xA6, 0xF3}, {0xE816, 0xFE, 0x51}, {0xE817, 0xFE, 0x52},
    {0xE818, 0xFE, 0x53}, {0xE81E, 0xFE, 0x59}, {0xE826, 0xFE, 0x61}, {0xE82B, 0xFE, 0x66},
    {0xE82C, 0xFE, 0x67}, {0xE831, 0xFE, 0x6C}, {0xE832, 0xFE, 0x6D}, {0xE83B, 0xFE, 0x76},
    {0xE843, 0xFE, 0x7E}, {0xE854, 0xFE, 0x90}, {0xE855, 0xFE, 0x91}, {0xE864, 0xFE, 0xA0},
};
