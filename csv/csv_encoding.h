// Which encoding and separator a CSV file is written in, told from its
// header row, and the file's text turned into UTF-8 as it is read, so that
// the CSV reader and every check after it see UTF-8 whatever the file holds.
//
// A byte order mark tells UTF-8, UTF-16LE or UTF-16BE; without one the
// header row is tried as UTF-8, then as GB18030 (of which GBK is a part),
// each split at commas, semicolons and tabs. Either may be forced. Which
// names a header row may hold is the caller's to say (CsvColumns): the
// reading knows no column of its own.
//
// Call csv_encoding_detect on the first bytes of the file, then, unless the
// file is UTF-8, csv_decoder_open, csv_decoder_feed for each piece in order,
// csv_decoder_release always.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "encoding/text_decoder.h"

// How many bytes of the start of a file detection looks at: the header row
// should end within them.
constexpr std::size_t kCsvDetectBytes = 1 << 16;

struct CsvFormat {
  std::string encoding;  // an iconv name
  bool utf8;             // the bytes are UTF-8 and go to the reader as they are
  char separator;
  bool header_later;  // the first line names fewer columns than one after it (a title above)
};

// The columns a header row may name, as the caller knows them.
struct CsvColumns {
  // The column a header cell names, from 0 to count - 1, or -1 for none.
  int (*column_of)(std::string_view cell);
  std::size_t count;
  // The first column's name and the last's, for the message that a header
  // row names none (UTF-8).
  const char* first;
  const char* last;
};

// The lines looked at for the header, the first of them and those after it
// while none names two columns.
constexpr int kCsvHeaderLinesLooked = 10;

// Tells the format from `start`, the first bytes of the file (as many as
// kCsvDetectBytes, fewer when the file is shorter: `whole` says it ended
// there).
// `encoding` (an iconv name) and `separator` force either when not nullptr
// and not 0. The chosen pair is the one whose header row names most of the
// `columns`. 1 with *format set; also when there is no whole header row to
// look at (an empty file, or a first line longer than `start`), with the
// first encoding tried and the comma, for the reader to report. 0 when no
// pair tried makes the header row name any column, with *tried saying what
// was tried ("neither UTF-8 nor GB18030 text", "not UTF-16LE text", and the
// separators).
[[nodiscard]] int csv_encoding_detect(std::string_view start, bool whole, const char* encoding,
                                      char separator, const CsvColumns& columns, CsvFormat* format,
                                      std::string* tried);

// 1 when text in `encoding` converts to UTF-8 (encoding/text_decoder.h).
[[nodiscard]] int csv_encoding_known(const char* encoding);

// A conversion to UTF-8 under way. Memory stays within about three times
// the largest piece fed.
struct CsvDecoder {
  TextDecoder text;
  std::string out;  // the UTF-8 of the last piece
};

// 1 on success; 0 when `encoding` is not known. GB18030 is read by the
// program's own tables (encoding/text_decoder.h), a lone byte 0x80 being
// the euro sign as in code page 936 (GBK as Windows saves it).
[[nodiscard]] int csv_decoder_open(CsvDecoder* decoder, const char* encoding);

// Converts the next piece into decoder->out, replacing what it held; unless
// `final`, a character cut by the end waits for the next piece. 1 when every
// byte was converted; 0 at the first bytes that are no text in the
// encoding (or a character cut by the end of the input), with what came
// before them in out.
[[nodiscard]] int csv_decoder_feed(CsvDecoder* decoder, const char* bytes, std::size_t size,
                                   bool final);

void csv_decoder_release(CsvDecoder* decoder);
