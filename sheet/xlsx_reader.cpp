#include "sheet/xlsx_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>
#include <zip.h>

#include "encoding/text_rules.h"
#include "words/messages.h"
#include "sheet/number_format.h"
#include "sheet/xlsx_escape.h"
#include "sheet/xml_part.h"

namespace {

// The namespaces of the workbook's XML: transitional, as Excel and
// LibreOffice save it, and strict.
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kPackageRelations =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kRelations =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRelationsStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

// A shared string longer than a cell may be is kept as this mark alone.
constexpr uint32_t kLongString = uint32_t{1} << 31;

// The elements of the workbook's namespace that the readers act on, each
// known by its name once, where it starts and where it ends.
enum class Tag : unsigned char {
  other,  // any other element, or one of another namespace
  c,
  f,
  is,
  numFmt,
  numFmts,
  row,
  rPh,
  sheet,
  sheetData,
  si,
  t,
  v,
  workbookPr,
  cellXfs,
  xf,
};

// Whether the element is in the workbook's namespace, transitional or
// strict.
bool in_main(const XmlName& name) {
  if (!name.space) return name.uri == kMain || name.uri == kMainStrict;
  const char* same = name.space->same_as;
  if (same == kMain.data() || same == kMainStrict.data()) return true;
  return xml_namespace_is(name.space, kMain) || xml_namespace_is(name.space, kMainStrict);
}

Tag tag_of(const XmlName& name) {
  const std::string_view local = name.local;
  Tag tag = Tag::other;
  switch (local.size()) {
    case 1:
      tag = local[0] == 'c'   ? Tag::c
            : local[0] == 'v' ? Tag::v
            : local[0] == 't' ? Tag::t
            : local[0] == 'f' ? Tag::f
                              : Tag::other;
      break;
    case 2:
      tag = local == "is"   ? Tag::is
            : local == "si" ? Tag::si
            : local == "xf" ? Tag::xf
                            : Tag::other;
      break;
    case 3: tag = local == "row" ? Tag::row : local == "rPh" ? Tag::rPh : Tag::other; break;
    case 5: tag = local == "sheet" ? Tag::sheet : Tag::other; break;
    case 6: tag = local == "numFmt" ? Tag::numFmt : Tag::other; break;
    case 7:
      tag = local == "numFmts" ? Tag::numFmts : local == "cellXfs" ? Tag::cellXfs : Tag::other;
      break;
    case 9: tag = local == "sheetData" ? Tag::sheetData : Tag::other; break;
    case 10: tag = local == "workbookPr" ? Tag::workbookPr : Tag::other; break;
    default: break;
  }
  return tag != Tag::other && in_main(name) ? tag : Tag::other;
}

// Attributes without a prefix belong to no namespace in XML, even when their element does, hence
// the empty one here.
const char* main_attribute(const char** attributes, std::string_view local) {
  return xml_attribute(attributes, "", local);
}

// A whole number of decimal digits alone: no sign, no blank, nothing after,
// within 64 bits. Up to 19 digits are read here, for they cannot be more;
// longer ones by std::from_chars.
bool read_whole(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  if (text.size() > 19) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
  }
  uint64_t read = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    read = read * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = read;
  return true;
}

bool read_whole(const char* text, uint64_t* value) {
  if (!text) return false;
  // Read as its length is found, up to 19 digits; a longer one as above.
  uint64_t read = 0;
  std::size_t size = 0;
  for (; size < 20 && text[size] >= '0' && text[size] <= '9'; ++size)
    read = read * 10 + static_cast<uint64_t>(text[size] - '0');
  if (size == 20) return read_whole(std::string_view(text), value);
  if (size == 0 || text[size] != '\0') return false;
  *value = read;
  return true;
}

// ---- Relationships: which part is which.

struct Relation {
  std::string id;
  std::string type;
  std::string target;
};

struct Relations {
  std::vector<Relation> list;
};

void relations_start(XmlPart* part, const XmlName& name, const char** attributes) {
  Relations* relations = static_cast<Relations*>(part->data);
  if (!xml_in(name, kPackageRelations, "Relationship")) return;
  const char* id = xml_attribute(attributes, "", "Id");
  const char* type = xml_attribute(attributes, "", "Type");
  const char* target = xml_attribute(attributes, "", "Target");
  const char* mode = xml_attribute(attributes, "", "TargetMode");
  // An external target lies outside the archive and could not be found as a part. A relationship
  // lacking one of its three attributes is passed over, not treated as a failure.
  if (!id || !type || !target || (mode && std::strcmp(mode, "External") == 0)) return;
  // No part of a workbook has a name or type of that length.
  if (std::strlen(id) + std::strlen(type) + std::strlen(target) > 4096) return;
  // Bounds the memory that one relationships part can claim, however many elements it holds.
  if (relations->list.size() >= kSheetEntriesLimit) {
    xml_part_stop(part, _("more relationships than the archive has members"));
    return;
  }
  relations->list.push_back(Relation{id, type, target});
}

// A relationship is complete in its start tag, so nothing is left to do at its end.
void relations_end(XmlPart*, const XmlName&) {
}

// The relationship of a type (by the end of its URI), or of an id.
const Relation* relation_of_type(const Relations& relations, std::string_view type) {
  // Comparing only the last segment accepts the transitional and the strict URI alike. The slash
  // before it is required, so "styles" does not match a type that ends in "/mystyles". The pointer
  // returned points into the list and lasts only as long as the list is unchanged.
  for (const Relation& relation : relations.list) {
    std::string_view its = relation.type;
    if (its.size() > type.size() && its.substr(its.size() - type.size()) == type &&
        its[its.size() - type.size() - 1] == '/')
      return &relation;
  }
  return nullptr;
}

const Relation* relation_of_id(const Relations& relations, std::string_view id) {
  for (const Relation& relation : relations.list)
    if (relation.id == id) return &relation;
  return nullptr;
}

// A target as a URI writes it: %20 is a blank, and so on.
std::string percent_decoded(const std::string& target) {
  std::string out;
  for (std::size_t at = 0; at < target.size(); ++at) {
    if (target[at] == '%' && at + 2 < target.size() && xlsx_hex_digit(target[at + 1]) &&
        xlsx_hex_digit(target[at + 2])) {
      out.push_back(static_cast<char>(std::strtoul(target.substr(at + 1, 2).c_str(), nullptr, 16)));
      at += 2;
    } else {
      out.push_back(target[at]);
    }
  }
  return out;
}

// A target named from the part `from`: from the archive's root when it
// starts with a slash, else from the part's folder, with ".." taken back.
std::string part_path(const std::string& from, const std::string& encoded) {
  const std::string target = percent_decoded(encoded);
  if (target.empty()) return from.substr(0, from.rfind('/') + 1);
  std::string path = target[0] == '/' ? "" : from.substr(0, from.rfind('/') + 1);
  path += target[0] == '/' ? target.substr(1) : target;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string piece = path.substr(start, slash - start);
    if (piece == "..") {
      if (!pieces.empty()) pieces.pop_back();
    } else if (!piece.empty() && piece != ".") {
      pieces.push_back(piece);
    }
    start = slash + 1;
  }
  std::string joined;
  for (const std::string& piece : pieces) joined += (joined.empty() ? "" : "/") + piece;
  return joined;
}

// The relationships of a part, from the .rels beside it; none when there is
// no such file.
int relations_read(zip_t* zip, const std::string& of, Relations* relations, std::string* why) {
  // For "xl/workbook.xml" this leads to "xl/_rels/workbook.xml.rels"; for the empty name, which
  // stands for the package itself, to "_rels/.rels".
  std::size_t slash = of.rfind('/');
  std::string folder = slash == std::string::npos ? "" : of.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? of : of.substr(slash + 1);
  zip_uint64_t index;
  // Finding no such part is a success with an empty list; the caller then fails on the
  // relationship it needs, with a message that fits.
  if (!xml_part_find(zip, folder + "_rels/" + name + ".rels", &index)) return 1;
  return xml_part_read(zip, index, kSheetOtherPartLimit, {relations_start, relations_end, nullptr},
                       relations, why);
}

// ---- The workbook: its sheets, in order, and how it counts days.

struct SheetEntry {
  std::string name;
  std::string relation;  // its relationship's id
  bool hidden;           // hidden, or very hidden
};

struct Workbook {
  std::vector<SheetEntry> sheets;
  bool from_1904;
};

bool is_true(const char* text) {
  return text && (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0);
}

void workbook_start(XmlPart* part, const XmlName& name, const char** attributes) {
  Workbook* workbook = static_cast<Workbook*>(part->data);
  const Tag tag = tag_of(name);
  if (tag == Tag::workbookPr) {
    workbook->from_1904 = is_true(main_attribute(attributes, "date1904"));
    return;
  }
  if (tag != Tag::sheet) return;
  const char* id = xml_attribute(attributes, kRelations, "id");
  if (!id) id = xml_attribute(attributes, kRelationsStrict, "id");
  const char* sheet_name = main_attribute(attributes, "name");
  const char* state = main_attribute(attributes, "state");
  if (!id) return;
  if (workbook->sheets.size() >= kSheetEntriesLimit) {
    xml_part_stop(part, _("more sheets than the archive has members"));
    return;
  }
  std::string shown_name = sheet_name ? std::string(sheet_name).substr(0, 256) : "";
  workbook->sheets.push_back(SheetEntry{
      shown_name, std::string(id).substr(0, 256),
      state && (std::strcmp(state, "hidden") == 0 || std::strcmp(state, "veryHidden") == 0)});
}

void workbook_end(XmlPart*, const XmlName&) {
}

// ---- Styles: the number format of each cell format.

struct Styles {
  std::map<uint64_t, std::string> codes;  // the workbook's own number formats
  std::vector<uint64_t> cell_formats;     // each cell format's number format
  bool in_cell_formats;
  bool in_number_formats;  // <numFmts>: those of the cells (<dxfs> has others)
};

void styles_start(XmlPart* part, const XmlName& name, const char** attributes) {
  Styles* styles = static_cast<Styles*>(part->data);
  const Tag tag = tag_of(name);
  part->tag = static_cast<int>(tag);
  if (tag == Tag::cellXfs) {
    styles->in_cell_formats = true;
  } else if (tag == Tag::numFmts) {
    styles->in_number_formats = true;
  } else if (styles->in_number_formats && tag == Tag::numFmt) {
    uint64_t id;
    const char* code = main_attribute(attributes, "formatCode");
    if (!read_whole(main_attribute(attributes, "numFmtId"), &id) || !code) return;
    if (styles->codes.size() >= kCellFormatsLimit) {
      xml_part_stop(part, text_format(_("more than %zu number formats"), kCellFormatsLimit));
      return;
    }
    styles->codes[id] = std::string(code).substr(0, 256);
  } else if (styles->in_cell_formats && tag == Tag::xf) {
    uint64_t id = 0;
    if (!read_whole(main_attribute(attributes, "numFmtId"), &id)) id = 0;
    if (styles->cell_formats.size() >= kCellFormatsLimit) {
      xml_part_stop(part, text_format(_("more than %zu cell formats"), kCellFormatsLimit));
      return;
    }
    styles->cell_formats.push_back(id);
  }
}

void styles_end(XmlPart* part, const XmlName&) {
  Styles* styles = static_cast<Styles*>(part->data);
  // The element as its start knew it.
  const Tag tag = static_cast<Tag>(part->tag);
  if (tag == Tag::cellXfs) styles->in_cell_formats = false;
  if (tag == Tag::numFmts) styles->in_number_formats = false;
}

// The code of a number format: the workbook's own, or one that is built in
// and the same in every locale; null for the others.
const char* format_code(const Styles& styles, uint64_t id) {
  auto own = styles.codes.find(id);
  if (own != styles.codes.end()) return own->second.c_str();
  return number_format_builtin(id);
}

// ---- Text: _xHHHH_ is the character U+HHHH (how control characters are
// written), and _x005F_ the underscore itself.

void append_utf8(std::string* out, uint32_t code) {
  char bytes[4];
  out->append(bytes, utf8_write(code, bytes));
}

void unescape(std::string* text, std::size_t from) {
  std::size_t at = text->find("_x", from);
  if (at == std::string::npos) return;
  std::string out = text->substr(from, at - from);
  while (at < text->size()) {
    if (xlsx_escape_at(*text, at)) {
      append_utf8(
          &out, static_cast<uint32_t>(std::strtoul(text->substr(at + 2, 4).c_str(), nullptr, 16)));
      at += 7;
    } else {
      out.push_back((*text)[at++]);
    }
  }
  text->replace(from, std::string::npos, out);
}

// ---- Shared strings.

// A shared string longer than the cell limit: kept by its length alone.
struct LongString {
  uint32_t index;
  uint32_t length;  // a part is less than 4 GiB
  uint32_t characters;
};

struct SharedStrings {
  std::string text;               // every string, one after the other
  std::vector<uint32_t> ends;     // where each ends in `text`, kLongString set when long
  std::vector<LongString> longs;  // the long ones, by index
  std::size_t limit;              // the cell limit
  std::size_t start;              // where the current one starts
  std::size_t length;             // bytes of the current one, counted also once cut
  std::size_t characters;
  bool in_string;
  bool in_text;
  int in_phonetic;  // inside <rPh>, whose text is a reading aid, no part of it
  bool long_string;
};

void shared_start(XmlPart* part, const XmlName& name, const char**) {
  SharedStrings* shared = static_cast<SharedStrings*>(part->data);
  const Tag tag = tag_of(name);
  part->tag = static_cast<int>(tag);
  if (tag == Tag::si) {
    if (shared->ends.size() >= kSharedStringsLimit) {
      xml_part_stop(part, text_format(_("more than %zu shared strings"), kSharedStringsLimit));
      return;
    }
    shared->in_string = true;
    shared->long_string = false;
    shared->start = shared->text.size();
    shared->length = 0;
    shared->characters = 0;
  } else if (tag == Tag::rPh) {
    shared->in_phonetic += 1;
  } else if (tag == Tag::t && shared->in_string) {
    shared->in_text = true;
  }
}

void shared_text(XmlPart* part, std::string_view text) {
  SharedStrings* shared = static_cast<SharedStrings*>(part->data);
  if (!shared->in_text || shared->in_phonetic > 0) return;
  shared->length += text.size();
  shared->characters += sheet_characters(text);
  if (shared->long_string) return;
  if (shared->text.size() - shared->start + text.size() > shared->limit + std::size_t{8} * 7) {
    // Longer than the limit even with every _xHHHH_ taken back.
    shared->long_string = true;
    shared->text.resize(shared->start);
    return;
  }
  if (shared->text.size() + text.size() > kSharedTextLimit) {
    xml_part_stop(part, text_format(_("the shared strings hold more than %zu bytes of text"),
                                    kSharedTextLimit));
    return;
  }
  shared->text.append(text);
}

void shared_end(XmlPart* part, const XmlName&) {
  SharedStrings* shared = static_cast<SharedStrings*>(part->data);
  // The element as its start knew it.
  const Tag tag = static_cast<Tag>(part->tag);
  if (tag == Tag::si && shared->in_string) {
    if (!shared->long_string) {
      unescape(&shared->text, shared->start);
      std::string_view kept = std::string_view(shared->text).substr(shared->start);
      if (kept.size() > shared->limit) {
        shared->length = kept.size();
        shared->characters = sheet_characters(kept);
        shared->long_string = true;
        shared->text.resize(shared->start);
      }
    }
    if (shared->long_string)
      shared->longs.push_back(LongString{static_cast<uint32_t>(shared->ends.size()),
                                         static_cast<uint32_t>(shared->length),
                                         static_cast<uint32_t>(shared->characters)});
    shared->ends.push_back(static_cast<uint32_t>(shared->text.size()) |
                           (shared->long_string ? kLongString : 0));
    shared->in_string = false;
  } else if (tag == Tag::rPh) {
    shared->in_phonetic -= 1;
  } else if (tag == Tag::t) {
    shared->in_text = false;
  }
}

const LongString* long_string_of(const SharedStrings& shared, uint32_t index) {
  auto found = std::lower_bound(shared.longs.begin(), shared.longs.end(), index,
                                [](const LongString& a, uint32_t b) { return a.index < b; });
  return found != shared.longs.end() && found->index == index ? &*found : nullptr;
}

// ---- The sheet.

// A cell's type, its t attribute: n (a number, also when it has none), s
// (a shared string), inlineStr, str (a formula's text), e (an error), b
// (true or false), d (a date in ISO 8601), or another.
enum class CellType : unsigned char { n, s, inline_string, str, e, b, d, other };

CellType cell_type_of(const char* type) {
  if (!type) return CellType::n;
  if (type[0] != '\0' && type[1] == '\0') {
    switch (type[0]) {
      case 'n': return CellType::n;
      case 's': return CellType::s;
      case 'e': return CellType::e;
      case 'b': return CellType::b;
      case 'd': return CellType::d;
      default: return CellType::other;
    }
  }
  return std::strcmp(type, "inlineStr") == 0 ? CellType::inline_string
         : std::strcmp(type, "str") == 0     ? CellType::str
                                             : CellType::other;
}

struct SheetState {
  SheetRows* rows;
  const SharedStrings* shared;
  const Styles* styles;
  bool from_1904;
  bool in_data;
  bool in_row;
  uint64_t row_number;  // the current row's, or the last one's
  bool in_cell;
  uint64_t column;      // the current cell's, from 0, or the last one's
  bool started_column;  // a cell was met in this row
  CellType type;        // the cell's t attribute
  uint64_t style;
  bool has_value;
  bool has_formula;
  bool in_value;  // <v>, or <t> of an inline string
  bool in_inline;
  int in_phonetic;
  std::string value;
  std::size_t length;              // bytes of the value, counted also once cut
  std::size_t characters_dropped;  // the characters of what was cut off the value
  std::string shown;
};

// "C5": column 2 (from 0) and row 5; the row is 0 when the reference has
// none. False when it is no reference.
bool reference_read(const char* reference, uint64_t* column, uint64_t* row) {
  uint64_t value = 0;
  const char* at = reference;
  for (; *at >= 'A' && *at <= 'Z'; ++at) {
    value = value * 26 + static_cast<uint64_t>(*at - 'A' + 1);
    if (value > (uint64_t{1} << 40)) return false;
  }
  if (at == reference || value == 0) return false;
  *column = value - 1;
  *row = 0;
  return !*at || read_whole(at, row);
}

void damaged(XmlPart* part, SheetState* state, std::string text) {
  sheet_rows_stop(state->rows, std::move(text));
  xml_part_stop(part, "");
}

void sheet_start(XmlPart* part, const XmlName& name, const char** attributes) {
  SheetState* state = static_cast<SheetState*>(part->data);
  const Tag tag = tag_of(name);
  part->tag = static_cast<int>(tag);
  if (tag == Tag::sheetData) {
    state->in_data = true;
  } else if (!state->in_data || tag == Tag::other) {
    return;
  } else if (tag == Tag::row) {
    sheet_rows_earn(state->rows, part->parsed);
    uint64_t number;
    const char* given = main_attribute(attributes, "r");
    if (!given) {
      number = state->row_number + 1;
    } else if (!read_whole(given, &number) || number == 0) {
      state->rows->number = state->row_number + 1;
      damaged(part, state,
              text_format(_("a row numbered \"%s\", which no sheet has; the file is damaged"),
                          std::string(given).substr(0, 20).c_str()));
      return;
    }
    if (number <= state->row_number) {
      state->rows->number = number;
      damaged(part, state, _("rows out of order; the rest was not read"));
      return;
    }
    state->row_number = number;
    state->in_row = true;
    state->started_column = false;
    if (!sheet_rows_start(state->rows, number)) xml_part_stop(part, "");
  } else if (state->in_row && tag == Tag::c) {
    static constexpr std::string_view kCellAttributes[] = {"r", "t", "s"};
    const char* values[3];
    xml_attributes(attributes, "", kCellAttributes, 3, values);
    const char* reference = values[0];
    uint64_t column = state->started_column ? state->column + 1 : 0;
    uint64_t row = 0;
    if (reference && reference_read(reference, &column, &row)) {
      if (row != 0 && row != state->row_number) {
        damaged(part, state,
                text_format(_("cell %s in row %llu; the file is damaged"),
                            std::string(reference).substr(0, 20).c_str(),
                            static_cast<unsigned long long>(state->row_number)));
        return;
      }
      if (state->started_column && column <= state->column) {
        std::string cell =
            sheet_cell_reference(static_cast<std::size_t>(column), state->row_number);
        std::string last =
            sheet_cell_reference(static_cast<std::size_t>(state->column), state->row_number);
        damaged(part, state,
                column == state->column
                    ? text_format(_("cell %s twice; the file is damaged"), cell.c_str())
                    : text_format(_("cell %s after %s, out of order; the file is damaged"),
                                  cell.c_str(), last.c_str()));
        return;
      }
    }
    state->column = column;
    state->started_column = true;
    state->type = cell_type_of(values[1]);
    if (!read_whole(values[2], &state->style)) state->style = 0;
    state->in_cell = true;
    state->has_value = false;
    state->has_formula = false;
    state->in_inline = false;
    state->in_phonetic = 0;
    state->value.clear();
    state->length = 0;
    state->characters_dropped = 0;
  } else if (state->in_cell && tag == Tag::v) {
    state->in_value = true;
    state->has_value = true;
  } else if (state->in_cell && tag == Tag::f) {
    state->has_formula = true;
  } else if (state->in_cell && tag == Tag::is) {
    state->in_inline = true;
    state->has_value = true;
  } else if (state->in_inline && tag == Tag::rPh) {
    state->in_phonetic += 1;
  } else if (state->in_inline && tag == Tag::t) {
    state->in_value = true;
  }
}

void sheet_text(XmlPart* part, std::string_view text) {
  SheetState* state = static_cast<SheetState*>(part->data);
  if (!state->in_value || state->in_phonetic > 0) return;
  state->length += text.size();
  // One byte past what a cell may hold is enough to know it is too long;
  // the characters of what is kept are counted when the cell ends.
  std::size_t room = kSheetCellBytesLimit + std::size_t{8} * 7 + 1;
  std::size_t kept = state->value.size() < room ? room - state->value.size() : 0;
  if (kept >= text.size()) {
    state->value.append(text);
    return;
  }
  state->value.append(text.substr(0, kept));
  state->characters_dropped += sheet_characters(text.substr(kept));
}

SheetCell issue_cell(SheetIssue issue) {
  SheetCell cell = sheet_cell_empty();
  cell.kind = SheetCellKind::text;
  cell.issue = issue;
  return cell;
}

// A number cell's value in the format of its style.
SheetCell number_cell(SheetState* state, double value) {
  uint64_t id = state->style < state->styles->cell_formats.size()
                    ? state->styles->cell_formats[state->style]
                    : 0;
  return sheet_cell_number(state->rows, value, format_code(*state->styles, id), id,
                           state->from_1904, &state->shown);
}

// The cell that has ended, into the row.
void cell_put(XmlPart* part, SheetState* state) {
  SheetRows* rows = state->rows;
  const CellType type = state->type;
  uint64_t column = state->column;
  int going = 1;
  // A number formula's result is its <v>; an empty one was never worked out.
  if (state->has_formula && state->value.empty() && (type == CellType::n || !state->has_value)) {
    going = sheet_rows_cell(rows, column, 1, issue_cell(SheetIssue::no_result), true);
  } else if (!state->has_value) {
    // An empty cell, with a format only.
  } else if (type == CellType::s) {
    uint64_t index;
    const SharedStrings& shared = *state->shared;
    if (!read_whole(std::string_view(state->value), &index) || index >= shared.ends.size()) {
      going = sheet_rows_cell(rows, column, 1, issue_cell(SheetIssue::no_shared_string), true);
    } else if (shared.ends[index] & kLongString) {
      const LongString* long_string = long_string_of(shared, static_cast<uint32_t>(index));
      SheetCell cell = sheet_cell_of_text({}, long_string->length, long_string->characters);
      going = sheet_rows_cell(rows, column, 1, cell, true);
    } else {
      std::size_t begin = index == 0 ? 0 : shared.ends[index - 1] & ~kLongString;
      std::size_t end = shared.ends[index];
      std::string_view text = std::string_view(shared.text).substr(begin, end - begin);
      going = sheet_rows_cell(rows, column, 1,
                              sheet_cell_of_text(text, text.size(), sheet_characters(text)), true);
    }
  } else if (type == CellType::inline_string || type == CellType::str || type == CellType::e) {
    std::size_t length = state->length;
    std::size_t characters = 0;
    if (state->value.size() == length && type != CellType::e) {
      unescape(&state->value, 0);
      length = state->value.size();
      characters = sheet_characters(state->value);
    } else {
      characters = sheet_characters(state->value) + state->characters_dropped;
    }
    going = sheet_rows_cell(rows, column, 1, sheet_cell_of_text(state->value, length, characters),
                            false);
  } else if (type == CellType::b) {
    const std::string& value = state->value;
    bool yes = value == "1" || value == "true";
    if (!yes && value != "0" && value != "false") {
      going = sheet_rows_cell(rows, column, 1, issue_cell(SheetIssue::not_boolean), true);
    } else {
      SheetCell cell = sheet_cell_of_text(yes ? "TRUE" : "FALSE", yes ? 4 : 5, yes ? 4 : 5);
      cell.kind = SheetCellKind::boolean;
      cell.value = yes ? 1 : 0;
      going = sheet_rows_cell(rows, column, 1, cell, true);
    }
  } else if (type == CellType::d) {
    SheetCell cell = sheet_cell_empty();
    if (!number_date_of_iso(state->value, &cell.year, &cell.month, &cell.day, &cell.value)) {
      going = sheet_rows_cell(rows, column, 1, issue_cell(SheetIssue::not_date), true);
    } else {
      cell.kind = SheetCellKind::date;
      cell.format = SheetFormat::date;
      if (state->from_1904) cell.value -= 1462;
      uint64_t id = state->style < state->styles->cell_formats.size()
                        ? state->styles->cell_formats[state->style]
                        : 0;
      const char* code = format_code(*state->styles, id);
      // Its style's format, when that is a date's.
      if (code && sheet_rows_format(rows, code).kind == SheetFormat::date) cell.format_code = code;
      going = sheet_rows_cell(rows, column, 1, cell, true);
    }
  } else if (state->value.empty()) {
    // <v/>: nothing.
  } else {
    double value = 0;
    if (!sheet_number_read(state->value, &value) || !std::isfinite(value))
      going = sheet_rows_cell(rows, column, 1, issue_cell(SheetIssue::not_number), true);
    else
      going = sheet_rows_cell(rows, column, 1, number_cell(state, value), false);
  }
  if (!going || rows->stopped) xml_part_stop(part, "");
}

void sheet_end(XmlPart* part, const XmlName&) {
  SheetState* state = static_cast<SheetState*>(part->data);
  if (!state->in_data) return;
  // The element as its start knew it.
  const Tag tag = static_cast<Tag>(part->tag);
  if (tag == Tag::sheetData) {
    state->in_data = false;
  } else if (state->in_cell && (tag == Tag::v || tag == Tag::t)) {
    state->in_value = false;
  } else if (state->in_cell && tag == Tag::rPh) {
    state->in_phonetic -= 1;
  } else if (state->in_cell && tag == Tag::is) {
    state->in_inline = false;
  } else if (state->in_cell && tag == Tag::c) {
    state->in_cell = false;
    cell_put(part, state);
  } else if (state->in_row && tag == Tag::row) {
    state->in_row = false;
    if (!sheet_rows_end(state->rows, 1)) xml_part_stop(part, "");
  }
}

// The first sheet to read: the one named, or the first visible one from
// `from`; the sheets' count when there is none.
std::size_t sheet_choose(const Workbook& workbook, const char* name, std::size_t from) {
  for (std::size_t at = from; at < workbook.sheets.size(); ++at) {
    const SheetEntry& sheet = workbook.sheets[at];
    if (name ? sheet.name == name : !sheet.hidden) return at;
  }
  return workbook.sheets.size();
}

// The names of the workbook's sheets, for a message.
std::string sheet_names(const Workbook& workbook) {
  std::string names;
  for (const SheetEntry& sheet : workbook.sheets) {
    if (names.size() > 200) return names + ", ...";
    names += (names.empty() ? "" : ", ") + sheet.name;
  }
  return names;
}

}  // namespace

int xlsx_read(zip_t* zip, const char* sheet_name, SheetRows* rows) {
  std::string why;
  Relations package;
  if (!relations_read(zip, "", &package, &why)) return sheet_rows_fail(rows, why);
  const Relation* document = relation_of_type(package, "officeDocument");
  if (!document) return sheet_rows_fail(rows, _("not an .xlsx workbook (it names no workbook)"));
  const std::string workbook_path = part_path("", document->target);

  zip_uint64_t index;
  if (!xml_part_find(zip, workbook_path, &index))
    return sheet_rows_fail(rows,
                           text_format(_("not an .xlsx workbook (no %s)"), workbook_path.c_str()));
  Workbook workbook{{}, false};
  if (!xml_part_read(zip, index, kSheetOtherPartLimit, {workbook_start, workbook_end, nullptr},
                     &workbook, &why))
    return sheet_rows_fail(rows, why);
  Relations parts;
  if (!relations_read(zip, workbook_path, &parts, &why)) return sheet_rows_fail(rows, why);
  std::size_t at = sheet_choose(workbook, sheet_name, 0);
  if (at == workbook.sheets.size()) {
    if (sheet_name)
      return sheet_rows_fail(rows, text_format(_("no sheet named %s (the sheets: %s)"), sheet_name,
                                               sheet_names(workbook).c_str()));
    return sheet_rows_fail(rows, workbook.sheets.empty() ? _("the workbook has no sheet")
                                                         : _("the workbook has no visible sheet"));
  }

  Styles styles{{}, {}, false, false};
  uint64_t read_before = 0;
  if (const Relation* relation = relation_of_type(parts, "styles")) {
    if (xml_part_find(zip, part_path(workbook_path, relation->target), &index) &&
        !xml_part_read(zip, index, kSheetOtherPartLimit, {styles_start, styles_end, nullptr},
                       &styles, &why))
      return sheet_rows_fail(rows, why);
  }
  SharedStrings shared{"", {}, {}, rows->cell_limit, 0, 0, 0, false, false, 0, false};
  if (const Relation* relation = relation_of_type(parts, "sharedStrings")) {
    if (xml_part_find(zip, part_path(workbook_path, relation->target), &index) &&
        !xml_part_read(zip, index, kSheetOtherPartLimit, {shared_start, shared_end, shared_text},
                       &shared, &why))
      return sheet_rows_fail(rows, why);
    read_before = shared.text.size() + shared.ends.size() * 8;
  }

  // The parts read: a part named for two sheets is read once, and refused
  // the second time, so that a small file naming a large sheet for each of
  // its thousands of sheets is not read thousands of times.
  std::vector<zip_uint64_t> read_parts;
  for (; at < workbook.sheets.size();
       at = sheet_name ? workbook.sheets.size() : sheet_choose(workbook, nullptr, at + 1)) {
    const SheetEntry& entry = workbook.sheets[at];
    sheet_rows_sheet(rows, entry.name);
    rows->read_before = read_before;
    const Relation* sheet = relation_of_id(parts, entry.relation);
    if (!sheet)
      return sheet_rows_fail(
          rows, text_format(_("the workbook's sheet %s is not in the file"), entry.name.c_str()));
    if (!relation_of_type(Relations{{*sheet}}, "worksheet")) {
      // A chart, unless asked for by name, is passed over.
      if (!sheet_name) continue;
      return sheet_rows_fail(
          rows, text_format(_("the sheet %s is not a worksheet (a chart?)"), entry.name.c_str()));
    }
    const std::string sheet_path = part_path(workbook_path, sheet->target);
    if (!xml_part_find(zip, sheet_path, &index))
      return sheet_rows_fail(rows,
                             text_format(_("not an .xlsx workbook (no %s)"), sheet_path.c_str()));
    if (std::find(read_parts.begin(), read_parts.end(), index) != read_parts.end())
      return sheet_rows_fail(rows, text_format(_("the part %s is named for two sheets; the "
                                                 "file is damaged"),
                                               sheet_path.c_str()));
    read_parts.push_back(index);
    SheetState state{};
    state.rows = rows;
    state.shared = &shared;
    state.styles = &styles;
    state.from_1904 = workbook.from_1904;
    if (!xml_part_read(zip, index, kSheetPartLimit, {sheet_start, sheet_end, sheet_text}, &state,
                       &why)) {
      if (rows->go == SheetGo::next_sheet) continue;
      if (rows->go == SheetGo::stop) return 1;
      if (rows->stopped) return 0;
      return sheet_rows_fail(rows, why);
    }
    if (!sheet_rows_finish(rows)) {
      if (rows->go == SheetGo::next_sheet) continue;
      return 1;
    }
    return 1;
  }
  if (read_parts.empty()) return sheet_rows_fail(rows, _("the workbook has no visible worksheet"));
  return 1;
}
