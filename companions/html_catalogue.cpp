#include "companions/html_catalogue.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "catalogue_page.h"
#include "encoding/convert.h"
#include "encoding/utf8.h"
#include "words/messages.h"
#include "store/book_fields.h"

namespace {

// The page's texts, by the name its template and its script know them by.
struct PageText {
  std::string_view name;
  const char* text;
};

constexpr PageText kPageTexts[] = {
    {"sections", N_("Sections of the page")},
    {"books_heading", N_("Books")},
    {"search_label", N_("Search")},
    {"search_hint",
     N_("A title, author or press that holds the text, or a registration or class number")},
    {"column_reg_no", N_("Reg. no.")},
    {"column_title", N_("Title")},
    {"column_author", N_("Author")},
    {"column_class_no", N_("Class no.")},
    {"column_press", N_("Press")},
    {"column_date", N_("Published")},
    {"column_price", N_("Price")},
    // TRANSLATORS: %s is the number of books, as the page shows numbers.
    {"count_all", N_("Books: %s")},
    // TRANSLATORS: the books found, then the books in the catalogue.
    {"count_found", N_("Found: %s of %s books")},
    {"no_books", N_("The catalogue holds no books.")},
    {"no_match", N_("No book matches.")},
    {"pages_label", N_("Pages of the list")},
    // TRANSLATORS: this page's number, then how many pages there are.
    {"page_status", N_("Page %s of %s")},
    {"page_first", N_("First page")},
    {"page_previous", N_("Previous page")},
    {"page_next", N_("Next page")},
    {"page_last", N_("Last page")},
    {"page_size_label", N_("Books on a page")},
    // TRANSLATORS: %s is an author's name.
    {"filter_author", N_("All books by %s")},
    // TRANSLATORS: %s is a press's name.
    {"filter_press", N_("All books from %s")},
    {"filter_clear", N_("Show every book")},
    // TRANSLATORS: the tooltip of an author's name in the list; %s is the name.
    {"show_author", N_("Show all books by %s")},
    // TRANSLATORS: the tooltip of a press's name in the list; %s is the name.
    {"show_press", N_("Show all books from %s")},
    {"figures_heading", N_("The collection in figures")},
    {"total_books", N_("Books")},
    {"total_value", N_("Total value (the prices that are numbers)")},
    {"total_not_numbers", N_("Prices that are not numbers")},
    {"by_class", N_("By class number")},
    {"by_decade", N_("By decade of publication")},
    {"by_press", N_("By press")},
    {"figure_books", N_("Books")},
    {"figure_value", N_("Value")},
    {"figure_decade", N_("Decade")},
    // TRANSLATORS: a decade, such as 1980s; %s is its first year.
    {"decade", N_("%ss")},
    {"no_year", N_("No year given")},
    {"no_press", N_("No press given")},
    // TRANSLATORS: the last row of a figure; %s is how many groups it holds.
    {"figure_rest", N_("All the others (%s)")},
};

// How each ASCII byte stands in JSON text inside a script element: as it
// is (an empty escape), or escaped.
struct JsonEscapes {
  char of[128][7];
  constexpr JsonEscapes() : of() {
    constexpr char kDigits[] = "0123456789abcdef";
    for (int c = 0; c < 128; ++c) {
      if (c >= 0x20 && c != '<' && c != '>' && c != '&') continue;
      const char escape[] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 0x0F]};
      for (int i = 0; i < 6; ++i) of[c][i] = escape[i];
    }
    const char* named[][2] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\r", "\\r"},
                              {"\t", "\\t"},  {"\b", "\\b"},  {"\f", "\\f"}};
    for (const auto& pair : named) {
      char* escape = of[static_cast<unsigned char>(pair[0][0])];
      for (int i = 0; i < 7; ++i) escape[i] = '\0';
      for (int i = 0; pair[1][i] != '\0'; ++i) escape[i] = pair[1][i];
    }
  }
};
constexpr JsonEscapes kJsonEscapes;

void put_texts(std::string* out) {
  out->push_back('{');
  bool first = true;
  for (const PageText& text : kPageTexts) {
    if (!first) out->push_back(',');
    first = false;
    html_json_string_append(out, text.name);
    out->push_back(':');
    html_json_string_append(out, _(text.text));
  }
  out->push_back('}');
}

std::string_view page_text(std::string_view name) {
  for (const PageText& text : kPageTexts)
    if (text.name == name) return _(text.text);
  return {};
}

// Appends the template's text from `from` on, each {{name}} in it made what
// it names, up to the end or to {{books}}. Returns what follows {{books}},
// or an empty view at the end.
std::string_view put_template(std::string* out, std::string_view from, std::string_view title) {
  while (!from.empty()) {
    const std::size_t open = from.find("{{");
    const std::size_t close = open == std::string_view::npos ? open : from.find("}}", open);
    if (close == std::string_view::npos) {
      out->append(from);
      return {};
    }
    out->append(from.substr(0, open));
    const std::string_view name = from.substr(open + 2, close - open - 2);
    from.remove_prefix(close + 2);
    if (name == "books") return from;
    if (name == "lang") {
      // TRANSLATORS: the language of this translation as a web page names
      // it (BCP 47), such as zh-CN.
      html_text_append(out, _("en"));
    } else if (name == "title") {
      html_text_append(out, title);
    } else if (name == "policy") {
      out->append("default-src 'none'; script-src '")
          .append(kCataloguePageScriptHash)
          .append("'; style-src '")
          .append(kCataloguePageStyleHash)
          .append("'; base-uri 'none'; form-action 'none'");
    } else if (name == "style") {
      out->append(kCataloguePageStyle);
    } else if (name == "script") {
      out->append(kCataloguePageScript);
    } else if (name == "texts") {
      put_texts(out);
    } else if (name.substr(0, 2) == "t:") {
      html_text_append(out, page_text(name.substr(2)));
    }
  }
  return {};
}

void put_number(std::string* out, int32_t value) {
  char digits[kBookNumberChars];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

void html_json_string_append(std::string* out, std::string_view text) {
  out->push_back('"');
  std::size_t plain = 0;  // where the bytes not yet appended begin
  for (std::size_t at = 0; at < text.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80 && kJsonEscapes.of[byte][0] != '\0') {
      out->append(text.substr(plain, at - plain)).append(kJsonEscapes.of[byte]);
      plain = at + 1;
    } else if (byte == 0xE2 && text.size() - at >= 3 && text[at + 1] == '\x80' &&
               (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
      // U+2028 and U+2029, which end a line in older JavaScript.
      out->append(text.substr(plain, at - plain))
          .append(text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      at += 2;
      plain = at + 1;
    }
  }
  out->append(text.substr(plain));
  out->push_back('"');
}

void html_text_append(std::string* out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (bytes[at] >= 0x80) {
      // A title in the C locale comes as it was typed, UTF-8 or not.
      std::uint32_t code_point = 0;
      const std::size_t length = utf8_read(bytes + at, text.size() - at, &code_point);
      out->append(length == 0 ? kUtf8Replacement : text.substr(at, length));
      at += length == 0 ? 1 : length;
      continue;
    }
    switch (c) {
      case '&': out->append("&amp;"); break;
      case '<': out->append("&lt;"); break;
      case '>': out->append("&gt;"); break;
      case '"': out->append("&quot;"); break;
      case '\'': out->append("&#39;"); break;
      default: out->push_back(c);
    }
    ++at;
  }
}

void html_catalogue_start(HtmlCatalogue* page, std::string_view title) {
  page->books = 0;
  page->rest = put_template(&page->out, kCataloguePageHtml,
                            title.empty() ? std::string_view(_("Library catalogue")) : title);
  page->out.push_back('[');
}

void html_catalogue_add(HtmlCatalogue* page, const BookRecord& record) {
  std::string* out = &page->out;
  for (const BookFieldInfo& field : kBookFields) {
    if (page->books > 0 || field.field != BookField::reg_no) out->push_back(',');
    if (field.number) {
      put_number(out, *book_field_number(record, field));
      continue;
    }
    const char* bytes = book_field_text(record, field);
    page->text.clear();
    encoding_to_utf8(bytes, strnlen(bytes, field.width), true, kUtf8Replacement, &page->text);
    html_json_string_append(out, page->text);
  }
  ++page->books;
}

void html_catalogue_finish(HtmlCatalogue* page) {
  page->out.push_back(']');
  // What follows the books is the script, and no title.
  (void)put_template(&page->out, page->rest, {});
}
