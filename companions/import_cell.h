// How a spreadsheet's cell becomes the text of its field, as a librarian
// meant it: a text cell as it is; in 登录号 and 分类号 a number cell's value;
// a date cell in 出版时间 in the catalogue's own form, year.month (1999.10);
// any other number, currency, percent or date cell as the spreadsheet shows
// it. Each cell taken from a typed value is noted, for the dry run to list,
// with a warning where the text shown may have lost digits; each cell that
// cannot be taken says why and what to do in the spreadsheet.
#pragma once

#include <string>
#include <string_view>

#include "sheet/sheet_reader.h"
#include "store/book_fields.h"

struct CellTaken {
  std::string refusal;  // why the cell cannot be its field's; empty when it can
  std::string note;     // how a typed cell was taken; empty for a text cell
};

// The text of the cell in the column of `field` (nullptr: before the header,
// or a column left out) into *field_text, which is `text` or the cell's own
// text (valid while the cell is). `text` keeps its room between calls.
CellTaken import_cell_take(const SheetCell& cell, const BookFieldInfo* field, std::string* text,
                           std::string_view* field_text);

// The longest text a field takes, in UTF-8: a longer cell is refused by its
// length alone. A character of the catalogue's encoding takes at most half as
// many bytes again in UTF-8 (two bytes, three).
std::size_t import_cell_limit();
