#include "csv/csv_encoding.h"

#include <cerrno>
#include <vector>

#include "encoding/ascii_case.h"
#include "platform/messages.h"
#include "store/book_fields.h"

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::string_view kEuro = "\xE2\x82\xAC";

bool is_utf8_name(const char* name) {
  return ascii_case_equal(name, "UTF-8") || ascii_case_equal(name, "UTF8");
}

// The first line of UTF-8 text that is not blank, without its line break,
// after a byte order mark. 0 when no line ends within the text and the text
// is not the whole file; `any` says whether there was a line that is not
// blank.
int header_line(std::string_view text, bool whole, std::string_view* line, bool* any) {
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) text.remove_prefix(kUtf8Mark.size());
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
std::size_t names_found(std::string_view line, char separator) {
  bool found[kBookFieldCount] = {};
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
    for (std::size_t i = 0; i < kBookFieldCount; ++i)
      if (!found[i] && field == kBookFields[i].name) {
        found[i] = true;
        ++count;
      }
    if (end == std::string_view::npos) return count;
    at = end + 1;
  }
}

std::string separator_words(char separator) {
  switch (separator) {
    case 0: return _("commas, semicolons or tabs");
    case ',': return _("commas");
    case ';': return _("semicolons");
    case '\t': return _("tabs");
    default: break;
  }
  return messages_format(_("'%c' characters"), separator);
}

}  // namespace

int csv_encoding_known(const char* encoding) {
  iconv_t conversion = iconv_open("UTF-8", encoding);
  if (conversion == kNotOpen) return 0;
  iconv_close(conversion);
  return 1;
}

int csv_decoder_open(CsvDecoder* decoder, const char* encoding) {
  decoder->conversion = iconv_open("UTF-8", encoding);
  decoder->euro_0x80 = ascii_case_equal(encoding, "GB18030");
  decoder->waiting.clear();
  decoder->out.clear();
  return decoder->conversion != kNotOpen;
}

namespace {

// Doubles the room of `out`, keeping what is written and where writing goes on.
void grow(std::string* out, char** to, std::size_t* to_left) {
  std::size_t written = out->size() - *to_left;
  out->resize(out->size() * 2);
  *to = out->data() + written;
  *to_left = out->size() - written;
}

}  // namespace

int csv_decoder_feed(CsvDecoder* decoder, const char* bytes, std::size_t size, bool final) {
  std::string joined;
  if (!decoder->waiting.empty()) {
    joined = decoder->waiting;
    joined.append(bytes, size);
    decoder->waiting.clear();
    bytes = joined.data();
    size = joined.size();
  }
  std::string& out = decoder->out;
  // Every encoding meant here takes at most twice as many bytes in UTF-8;
  // should one take more, the room grows.
  out.resize(2 * size + 64);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  char* to = out.data();
  std::size_t to_left = out.size();
  int converted = 1;
  for (;;) {
    if (iconv(decoder->conversion, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1)) {
      // A conversion with a state of its own ends it.
      while (final &&
             iconv(decoder->conversion, nullptr, nullptr, &to, &to_left) ==
                 static_cast<std::size_t>(-1) &&
             errno == E2BIG)
        grow(&out, &to, &to_left);
      break;
    }
    if (errno == E2BIG) {
      grow(&out, &to, &to_left);
    } else if (errno == EILSEQ && decoder->euro_0x80 && *in == '\x80') {
      if (to_left < kEuro.size()) grow(&out, &to, &to_left);
      kEuro.copy(to, kEuro.size());
      to += kEuro.size();
      to_left -= kEuro.size();
      ++in;
      --in_left;
    } else {
      if (errno == EINVAL && !final)
        decoder->waiting.assign(in, in_left);
      else
        converted = 0;
      break;
    }
  }
  out.resize(out.size() - to_left);
  return converted;
}

void csv_decoder_release(CsvDecoder* decoder) {
  if (decoder->conversion != kNotOpen) iconv_close(decoder->conversion);
  decoder->conversion = kNotOpen;
}

int csv_encoding_detect(std::string_view start, bool whole, const char* encoding, char separator,
                        CsvFormat* format, std::string* tried) {
  std::vector<const char*> encodings;
  if (encoding)
    encodings.push_back(encoding);
  else if (start.substr(0, kUtf8Mark.size()) == kUtf8Mark)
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
  std::size_t best = 0;
  bool undecided = false;  // a candidate without a whole header row to look at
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
    for (char candidate_separator : separators) {
      std::size_t found = names_found(line, candidate_separator);
      if (found > best) {
        best = found;
        format->encoding = candidate;
        format->utf8 = is_utf8_name(candidate);
        format->separator = candidate_separator;
      }
    }
  }
  if (best > 0 || undecided) return 1;
  const std::string between = separator_words(separator);
  if (encodings.size() == 1)
    *tried = messages_format(_("not %s text naming the columns %s … %s between %s"), encodings[0],
                             kBookFields[0].name, kBookFields[kBookFieldCount - 1].name,
                             between.c_str());
  else
    *tried = messages_format(_("neither UTF-8 nor GB18030 text naming the columns %s … %s "
                               "between %s"),
                             kBookFields[0].name, kBookFields[kBookFieldCount - 1].name,
                             between.c_str());
  return 0;
}
