#include "csv/csv_encoding.h"

#include <vector>

#include "encoding/ascii_case.h"
#include "encoding/utf8.h"
#include "words/messages.h"

namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool is_utf8_name(const char* name) {
  return ascii_case_equal(name, "UTF-8") || ascii_case_equal(name, "UTF8");
}

// The first line of UTF-8 text that is not blank, without its line break,
// after a byte order mark. 0 when no line ends within the text and the text
// is not the whole file; `any` says whether there was a line that is not
// blank.
int header_line(std::string_view text, bool whole, std::string_view* line, bool* any) {
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark)
    text.remove_prefix(kUtf8ByteOrderMark.size());
  std::size_t from = text.find_first_not_of("\r\n");
  *any = from != std::string_view::npos;
  if (!*any) return whole;
  std::size_t end = text.find_first_of("\r\n", from);
  if (end == std::string_view::npos && !whole) return 0;
  *line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
  return 1;
}

// How many of the columns the header line names, split at `separator`;
// a field in quotes counts without them.
std::size_t names_found(std::string_view line, char separator, const CsvColumns& columns) {
  std::vector<bool> found(columns.count);
  std::size_t count = 0;
  std::size_t at = 0;
  for (;;) {
    std::string field;
    if (at < line.size() && line[at] == '"') {
      for (++at; at < line.size(); ++at) {
        if (line[at] == '"' && at + 1 < line.size() && line[at + 1] == '"') {
          field.push_back('"');
          ++at;
        } else if (line[at] == '"') {
          ++at;
          break;
        } else {
          field.push_back(line[at]);
        }
      }
    }
    std::size_t end = line.find(separator, at);
    field.append(
        line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (const int named = columns.column_of(field);
        named >= 0 && static_cast<std::size_t>(named) < columns.count &&
        !found[static_cast<std::size_t>(named)]) {
      found[static_cast<std::size_t>(named)] = true;
      ++count;
    }
    if (end == std::string_view::npos) return count;
    at = end + 1;
  }
}

// Whether the line is question marks, with the separators, quotes and
// blanks between them: what a program writes for each character the
// character set it saves in lacks.
bool line_is_question_marks(std::string_view line) {
  return line.find('?') != std::string_view::npos &&
         line.find_first_not_of("?,;\t\" ") == std::string_view::npos;
}

std::string separator_words(char separator) {
  switch (separator) {
    case 0: return _("commas, semicolons or tabs");
    case ',': return _("commas");
    case ';': return _("semicolons");
    case '\t': return _("tabs");
    default: break;
  }
  return text_format(_("'%c' characters"), separator);
}

}  // namespace

int csv_encoding_known(const char* encoding) {
  return text_encoding_known(encoding);
}

int csv_decoder_open(CsvDecoder* decoder, const char* encoding) {
  decoder->out.clear();
  return text_decoder_open(&decoder->text, encoding);
}

int csv_decoder_feed(CsvDecoder* decoder, const char* bytes, std::size_t size, bool final) {
  return text_decoder_feed(&decoder->text, bytes, size, final, &decoder->out);
}

void csv_decoder_release(CsvDecoder* decoder) {
  text_decoder_release(&decoder->text);
}

int csv_encoding_detect(std::string_view start, bool whole, const char* encoding, char separator,
                        const CsvColumns& columns, CsvFormat* format, std::string* tried) {
  std::vector<const char*> encodings;
  if (encoding)
    encodings.push_back(encoding);
  else if (start.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark)
    encodings.push_back("UTF-8");
  else if (start.substr(0, kUtf16LeMark.size()) == kUtf16LeMark)
    encodings.push_back("UTF-16LE");
  else if (start.substr(0, kUtf16BeMark.size()) == kUtf16BeMark)
    encodings.push_back("UTF-16BE");
  else
    encodings = {"UTF-8", "GB18030"};
  std::vector<char> separators;
  if (separator)
    separators.push_back(separator);
  else
    separators = {',', ';', '\t'};

  format->encoding = encodings[0];
  format->utf8 = is_utf8_name(encodings[0]);
  format->separator = separators[0];
  format->header_later = false;
  std::size_t best = 0;
  bool undecided = false;       // a candidate without a whole header row to look at
  bool question_marks = false;  // a header row of question marks where its names were
  for (const char* candidate : encodings) {
    CsvDecoder decoder;
    if (!csv_decoder_open(&decoder, candidate)) continue;
    // Bytes that are no text in the encoding end what is looked at; only
    // the header row must be text.
    bool converted = csv_decoder_feed(&decoder, start.data(), start.size(), whole);
    csv_decoder_release(&decoder);
    std::string_view line;
    bool any = false;
    if (!header_line(decoder.out, whole && converted, &line, &any) || !any) {
      undecided = undecided || converted;
      continue;
    }
    question_marks = question_marks || line_is_question_marks(line);
    // The first line, then, when it names fewer than two columns, the lines
    // after it: a title may stand above the header.
    std::string_view text = decoder.out;
    for (int looked = 0; looked < kCsvHeaderLinesLooked; ++looked) {
      for (char candidate_separator : separators) {
        std::size_t found = names_found(line, candidate_separator, columns);
        if (found > best) {
          best = found;
          format->encoding = candidate;
          format->utf8 = is_utf8_name(candidate);
          format->separator = candidate_separator;
          format->header_later = looked > 0;
        }
      }
      if (best >= 2) break;
      const std::size_t after = static_cast<std::size_t>(line.data() + line.size() - text.data());
      text.remove_prefix(after);
      if (!header_line(text, whole && converted, &line, &any) || !any) break;
    }
  }
  if (best > 0 || undecided) return 1;
  if (question_marks) {
    *tried =
        _("question marks where the names should be: the program that saved the file could not "
          "write Chinese in the character set it was given; save it again as CSV in UTF-8 (in "
          "LibreOffice: File, Save As, Text CSV, Edit filter settings, Character set Unicode "
          "(UTF-8))");
    return 0;
  }
  const std::string between = separator_words(separator);
  if (encodings.size() == 1)
    *tried = text_format(_("not %s text naming the columns %s … %s between %s"), encodings[0],
                         columns.first, columns.last, between.c_str());
  else
    *tried = text_format(_("neither UTF-8 nor GB18030 text naming the columns %s … %s "
                           "between %s"),
                         columns.first, columns.last, between.c_str());
  return 0;
}
