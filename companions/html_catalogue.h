// The catalogue as one HTML page for readers, to search, browse, print and
// count the collection in any browser, with nothing fetched: the page's own
// HTML, style and script (companions/page/, made part of the program at
// build time), its texts in the user's language, and the books as one JSON
// array inside it. Every field is escaped so that it stays data: no field
// ends the element that holds it or is ever read as markup or script.
//
// Call html_catalogue_start, html_catalogue_add for each record in file
// order, then html_catalogue_finish; each appends the page's next bytes to
// `out`, which the caller writes and empties as it goes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "store/book_list.h"

struct HtmlCatalogue {
  std::string out;        // bytes made and not yet taken
  std::size_t books;      // records added
  std::string_view rest;  // the page's template after the books
  std::string text;       // a field in UTF-8, reused
};

// Begins the page, titled `title` (UTF-8, shown as text; empty for the
// catalogue's name in the user's language), up to where the books go.
void html_catalogue_start(HtmlCatalogue* page, std::string_view title);

// Adds the record. A text field's bytes that do not decode become U+FFFD,
// as in the CSV export.
void html_catalogue_add(HtmlCatalogue* page, const BookRecord& record);

// Ends the page after the last record.
void html_catalogue_finish(HtmlCatalogue* page);

// Appends UTF-8 text as a JSON string that may stand inside an HTML script
// element: quotes, backslashes and controls escaped as JSON has them, and
// '<', '>', '&', U+2028 and U+2029 as \u escapes.
void html_json_string_append(std::string* out, std::string_view text);

// Appends UTF-8 text as HTML text, also fit for a quoted attribute: '&',
// '<', '>', '"' and '\'' as character references, a byte that starts no
// UTF-8 character as U+FFFD.
void html_text_append(std::string* out, std::string_view text);
