// Words of any length at every prompt that reads a word: the program keeps
// only what a field, a search key or a password can use, stores and finds
// exactly what it would with the whole word in memory, and a word of 150 MB
// costs it no more memory than an ordinary one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <filesystem>
#include <vector>

#include "console/console_encoding.h"
#include "encoding/char_boundary.h"
#include "session.h"

namespace {

struct Console {
  const char* name;
  const char* locale;
  ConsoleEncoding encoding;
};
void PrintTo(const Console& console, std::ostream* out) {
  *out << console.name;
}

std::string repeat(const std::string& s, std::size_t times) {
  std::string out;
  out.reserve(s.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

// Typed bytes in the file's encoding, converted whole as the console
// converts them, by the conversion the program uses for a short word.
std::string whole_conversion(ConsoleEncoding console, const std::string& typed) {
  console_encoding_init(console);
  std::string out;
  console_encoding_from_typed(typed.data(), typed.size(), &out);
  console_encoding_init(ConsoleEncoding::passthrough);
  return out;
}

// What a field of `width` keeps of a word converted whole.
std::string field_of(const std::string& word, std::size_t width) {
  return word.substr(0, encoding_char_prefix(word.data(), word.size(), width - 1));
}

// The image of a book whose text fields are the given bytes, as stored.
std::string image_of(int reg_no, const std::vector<std::string>& fields) {
  std::string image = record_image(reg_no, "", "", 1, "", "", "");
  const std::size_t at[] = {4, 24, 36, 86, 94};
  for (std::size_t i = 0; i < fields.size(); ++i) image.replace(at[i], fields[i].size(), fields[i]);
  return image;
}

const std::size_t kWidths[] = {20, 8, 50, 8, 10};  // title, author, publisher, date, price

struct LongWords : TestFolder, ::testing::WithParamInterface<Console> {
  SessionOptions options() const {
    SessionOptions o;
    o.locale = GetParam().locale;
    o.cpu_time_limit = 60;
    return o;
  }
  bool utf8() const { return GetParam().encoding == ConsoleEncoding::utf8; }
};

INSTANTIATE_TEST_SUITE_P(Consoles, LongWords,
                         ::testing::Values(Console{"Gbk", "C", ConsoleEncoding::passthrough},
                                           Console{"Utf8", "C.UTF-8", ConsoleEncoding::utf8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Words far longer than one read of the input, made of characters that
// shrink, keep their size, grow or vanish on their way into the file's
// encoding, and of bytes that are no character: each field holds exactly
// what cutting the whole converted word gives, and a search key finds a book
// exactly when the whole word would.
TEST_P(LongWords, FieldsAndKeysAreWhatTheWholeWordGives) {
  session_set_password(folder, "abc");
  const std::string tag = "\xF3\xA0\x80\x81";  // U+E0001: nothing in GB18030
  const std::string wide = utf8() ? "中" : "\xD6\xD0";
  const std::string four = utf8() ? "😀" : "\x94\x39\xFC\x36";
  std::vector<std::string> words = {
      repeat("a", 70000), "a" + repeat(wide, 40000), repeat(four, 20000),
      repeat("\xFF\x80" + wide, 30000), wide + repeat("x", 100000) + four,
      // Pieces of characters at and around every width.
      "\xE4\xB8" + repeat("b", 30) + "\xF0\x9F\x98", repeat("c", 17) + four + repeat("d", 70000),
      repeat(wide, 3) + "e" + four + repeat("f", 66000),
      wide + "z",  // and one short enough to find
  };
  if (utf8()) {
    // Characters that take three bytes typed and one or none stored.
    words.push_back(repeat(tag, 70000) + "书名" + tag);
    words.push_back(repeat("€", 50000));
    words.push_back(repeat(tag, 20000) + "ab" + repeat(tag, 20000) + "中" + repeat(tag, 30000));
  }
  // One book per word, the word in each of its five text fields by turns.
  const std::size_t n = words.size();
  std::vector<std::string> converted;
  for (const std::string& word : words)
    converted.push_back(whole_conversion(GetParam().encoding, word));
  std::vector<std::vector<std::string>> kept(n, std::vector<std::string>(5));
  std::string input = "abc\n1\n";
  std::string images;
  for (std::size_t i = 0; i < n; ++i) {
    input += std::to_string(i + 1);
    for (std::size_t f = 0; f < 5; ++f) {
      kept[i][f] = field_of(converted[(i + f) % n], kWidths[f]);
      input += " " + words[(i + f) % n] + (f == 1 ? " 1" : "");
    }
    input += "\n1\n";
    images += image_of(static_cast<int>(i + 1), kept[i]);
  }
  SessionResult entered = session_run(folder, input + "0\n0\n", options());
  EXPECT_EQ(entered.status, 0);
  EXPECT_EQ(file_read(folder + "/text.txt"), images);

  // Every word as a title key and as an author key, against these books.
  input = "abc\n3\n";
  std::string counts;
  for (std::size_t w = 0; w < n; ++w) {
    const std::string& key = converted[w];
    for (std::size_t f : {0u, 1u}) {
      int found = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (key.size() < kWidths[f] && key == kept[i][f]) found += 1;
      input += std::to_string(f + 1) + "\n" + words[w] + "\n";
      counts += std::to_string(found) + " ";
    }
  }
  SessionResult searched = session_run(folder, input + "0\n0\n", options());
  EXPECT_EQ(searched.status, 0);
  std::string shown_counts;
  const std::string closing = utf8() ? "一共有" : gbk("一共有");
  for (std::size_t at = searched.output.find(closing); at != std::string::npos;
       at = searched.output.find(closing, at + 1))
    shown_counts += std::to_string(std::atoi(searched.output.c_str() + at + closing.size())) + " ";
  EXPECT_EQ(shown_counts, counts);
  EXPECT_NE(counts.find_first_not_of("0 "), std::string::npos) << "no key found a book";
}

namespace {

// A prompt that reads a word, and the input around the word typed there.
struct WordPrompt {
  const char* name;
  bool with_password;  // bookcat.conf holds the password "abc"
  std::string before;
  std::string after;
};

const WordPrompt kWordPrompts[] = {
    {"title", true, "abc\n1\n7\n", " a 1 p d 9\n0\n0\n"},
    {"author", true, "abc\n1\n7 t\n", " 1 p d 9\n0\n0\n"},
    {"publisher", true, "abc\n1\n7 t a 1 ", " d 9\n0\n0\n"},
    {"publication date", true, "abc\n1\n7 t a 1 p ", " 9\n0\n0\n"},
    {"price", true, "abc\n1\n7 t a 1 p d ", "\n0\n0\n"},
    {"title key", true, "abc\n3\n1\n", "\n0\n0\n"},
    {"author key", true, "abc\n3\n2\n", "\n0\n0\n"},
    {"password", true, "", "\nabc\n0\n"},
    {"new password", false, "", "\nabc\nabc\nabc\n0\n"},
    {"new password again", false, "abc\n", "\nabc\nabc\nabc\n0\n"},
};

}  // namespace

// A 150 MB word at each prompt is read to its end and acted on exactly as a
// word of a thousand bytes of the same characters, and the program's peak
// memory stays within a few MB of that ordinary run's.
TEST_P(LongWords, HugeWordAtEveryPromptTakesNoMoreMemory) {
  const std::string unit = utf8() ? "中" : "a";  // a character of the word
  const std::size_t units_per_piece = (1 << 20) / unit.size();
  const std::string piece = repeat(unit, units_per_piece);
  const std::size_t pieces = 150;
#if defined(_WIN32)
  // Under wine, on a busy machine, what the test has written ahead into the
  // pipe shows in the program's peak as well: 11 to 13 MB over the ordinary
  // run's were seen. Still a tenth of the word.
  constexpr long kSlackKib = 16 << 10;
#else
  constexpr long kSlackKib = 4 << 10;
#endif
  for (const WordPrompt& p : kWordPrompts) {
    SCOPED_TRACE(p.name);
    auto fresh = [&] {
      session_folder_remove(folder);
      ASSERT_TRUE(std::filesystem::create_directory(folder));
      // A book whose fields begin as the word does, for the keys to miss.
      file_write(folder + "/text.txt",
                 image_of(3, {repeat("a", 19), repeat("a", 7), "a", "a", "a"}) +
                     image_of(4, {gbk(repeat("中", 9)), gbk(repeat("中", 3)), "a", "a", "a"}));
      if (p.with_password) session_set_password(folder, "abc");
    };
    fresh();
    SessionResult ordinary =
        session_run_pieces(folder, {{p.before}, {repeat(unit, 1000)}, {p.after}}, options());
    const std::string ordinary_file = file_read(folder + "/text.txt");
    fresh();
    SessionResult huge =
        session_run_pieces(folder, {{p.before}, {piece, pieces}, {p.after}}, options());
    EXPECT_EQ(huge.status, 0);
    EXPECT_EQ(huge.output, ordinary.output);
    EXPECT_EQ(file_read(folder + "/text.txt"), ordinary_file);
    EXPECT_GT(ordinary.peak_kib, 0);
    EXPECT_LE(huge.peak_kib, ordinary.peak_kib + kSlackKib)
        << "ordinary run " << ordinary.peak_kib << " KiB";
  }
}
