#include "sheet/xls_reader.h"

#include <freexl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_extra.h"
#include "platform/messages.h"
#include "sheet/number_format.h"
#include "words/file_error_words.h"

namespace {

using Bytes = std::basic_string<unsigned char>;

uint16_t u16(const unsigned char* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t u32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

std::string damaged(const char* what) {
  return messages_format(_("a damaged .xls workbook (%s)"), what);
}

// ---- The compound file: a file of sectors, chained by its allocation
// table, holding the Workbook stream.

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kDirectoryEntrySize = 128;

struct Compound {
  int fd;
  uint64_t size;
  unsigned shift;    // a sector is 1 << shift bytes
  uint64_t sectors;  // sectors after the header, the last one perhaps cut
  std::vector<uint32_t> table;
};

// Reads `size` bytes at `offset`, zeros past the end of the file.
int read_at(const Compound& file, unsigned char* bytes, std::size_t size, uint64_t offset,
            std::string* why) {
  std::memset(bytes, 0, size);
  std::size_t done = 0;
  while (done < size && offset + done < file.size) {
    long n = file_read_at(file.fd, bytes + done, size - done, static_cast<int64_t>(offset + done));
    if (n < 0) {
      *why = messages_format(_("cannot read it: %s"), file_error_code_words(errno));
      return 0;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return 1;
}

int sector_append(const Compound& file, uint32_t sector, Bytes* out, std::string* why) {
  std::size_t at = out->size();
  out->resize(at + (std::size_t{1} << file.shift));
  return read_at(file, out->data() + at, std::size_t{1} << file.shift,
                 (uint64_t{sector} + 1) << file.shift, why);
}

// The chain of sectors from `start`, appended to *out until it ends or
// holds `wanted` bytes.
int chain_read(const Compound& file, uint32_t start, uint64_t wanted, Bytes* out,
               std::string* why) {
  uint64_t steps = 0;
  for (uint32_t sector = start; sector != kEndOfChain && out->size() < wanted;
       sector = file.table[sector]) {
    if (sector >= file.sectors || sector >= file.table.size()) {
      *why = damaged(_("a chain of sectors leads out of the file"));
      return 0;
    }
    if (++steps > file.sectors) {
      *why = damaged(_("a chain of sectors loops"));
      return 0;
    }
    if (!sector_append(file, sector, out, why)) return 0;
  }
  return 1;
}

int compound_open(int fd, uint64_t size, Compound* file, unsigned char* header, std::string* why) {
  file->fd = fd;
  file->size = size;
  file->shift = 9;
  if (!read_at(*file, header, kHeaderSize, 0, why)) return 0;
  file->shift = u16(header + 0x1E);
  if ((file->shift != 9 && file->shift != 12) || u16(header + 0x1C) != 0xFFFE ||
      u16(header + 0x20) != 6) {
    *why = damaged(_("its header names no sector size it may have"));
    return 0;
  }
  const uint64_t sector_size = uint64_t{1} << file->shift;
  file->sectors = size <= sector_size ? 0 : (size + sector_size - 1) / sector_size - 1;
  // The sectors of the allocation table: the first 109 named in the
  // header, the rest in a chain of sectors of their own.
  const uint32_t table_sectors = u32(header + 0x2C);
  if (table_sectors == 0 || table_sectors > file->sectors) {
    *why = damaged(_("its allocation table is larger than the file"));
    return 0;
  }
  std::vector<uint32_t> ids;
  for (std::size_t k = 0; k < 109 && ids.size() < table_sectors; ++k)
    ids.push_back(u32(header + 0x4C + 4 * k));
  uint32_t more = u32(header + 0x44);
  Bytes sector;
  uint64_t steps = 0;
  while (ids.size() < table_sectors) {
    if (more >= file->sectors || ++steps > file->sectors) {
      *why = damaged(_("its allocation table is cut short"));
      return 0;
    }
    sector.clear();
    if (!sector_append(*file, more, &sector, why)) return 0;
    const std::size_t per = sector.size() / 4 - 1;
    for (std::size_t k = 0; k < per && ids.size() < table_sectors; ++k)
      ids.push_back(u32(sector.data() + 4 * k));
    more = u32(sector.data() + 4 * per);
  }
  file->table.reserve(ids.size() * (sector_size / 4));
  for (uint32_t id : ids) {
    if (id >= file->sectors) {
      *why = damaged(_("its allocation table is cut short"));
      return 0;
    }
    sector.clear();
    if (!sector_append(*file, id, &sector, why)) return 0;
    for (std::size_t k = 0; k + 4 <= sector.size(); k += 4)
      file->table.push_back(u32(sector.data() + k));
  }
  return 1;
}

// A directory entry's name is this ASCII one, in any case.
bool entry_named(const unsigned char* entry, std::string_view name) {
  const std::size_t length = u16(entry + 0x40);
  if (length != 2 * (name.size() + 1)) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    const uint16_t unit = u16(entry + 2 * k);
    const auto lower = [](uint16_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(unit) != lower(static_cast<unsigned char>(name[k]))) return false;
  }
  return true;
}

// The Workbook stream (Book in Excel 5's files) into *stream.
int workbook_stream(int fd, uint64_t size, Bytes* stream, std::string* why) {
  Compound file{};
  unsigned char header[kHeaderSize];
  if (!compound_open(fd, size, &file, header, why)) return 0;
  Bytes directory;
  if (!chain_read(file, u32(header + 0x30), file.sectors << file.shift, &directory, why)) return 0;
  const std::size_t entries = directory.size() / kDirectoryEntrySize;
  if (entries == 0 || directory[0x42] != 5) {
    *why = damaged(_("no root in its directory"));
    return 0;
  }
  const unsigned char* found = nullptr;
  for (const char* name : {"Workbook", "Book"}) {
    for (std::size_t k = 1; k < entries && !found; ++k) {
      const unsigned char* entry = directory.data() + k * kDirectoryEntrySize;
      if (entry[0x42] == 2 && entry_named(entry, name)) found = entry;
    }
  }
  if (!found) {
    *why =
        _("not an .xls workbook (a compound file with no workbook in it: a Word or "
          "PowerPoint file?)");
    return 0;
  }
  const uint32_t start = u32(found + 0x74);
  const uint64_t length = u32(found + 0x78);
  if (length > size) {
    *why = damaged(_("its workbook is larger than the file"));
    return 0;
  }
  if (length < u32(header + 0x38)) {
    // A short stream lives in the mini stream, in sectors of 64 bytes
    // chained by the mini allocation table.
    Bytes table_bytes;
    Bytes mini;
    const unsigned char* root = directory.data();
    if (!chain_read(file, u32(header + 0x3C), file.sectors << file.shift, &table_bytes, why) ||
        !chain_read(file, u32(root + 0x74), std::min<uint64_t>(u32(root + 0x78), size), &mini, why))
      return 0;
    const std::size_t mini_sectors = std::min(table_bytes.size() / 4, mini.size() / 64);
    uint64_t steps = 0;
    for (uint32_t sector = start; sector != kEndOfChain && stream->size() < length;
         sector = u32(table_bytes.data() + 4 * std::size_t{sector})) {
      if (sector >= mini_sectors || ++steps > mini_sectors) {
        *why = damaged(_("a chain of sectors leads out of the file"));
        return 0;
      }
      stream->append(mini.data() + 64 * std::size_t{sector}, 64);
    }
  } else if (!chain_read(file, start, length, stream, why)) {
    return 0;
  }
  if (stream->size() < length) {
    *why = damaged(_("its workbook is cut short"));
    return 0;
  }
  stream->resize(static_cast<std::size_t>(length));
  return 1;
}

// ---- The workbook's records: its sheets, formats, the cells' claims, and
// the worksheets' cells that libfreexl gives no value or format of.

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kExtendedFormat = 0x00E0;
constexpr uint16_t kDimension = 0x0200;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kRichString = 0x00D6;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kMulBlank = 0x00BE;

struct SheetEntry {
  uint32_t offset;  // of its BOF record in the stream
  uint8_t state;    // 0 visible, 1 hidden, 2 very hidden
  uint8_t type;     // 0 a worksheet (else a chart, a macro sheet, ...)
};

enum class CellKind : uint8_t { number, boolean, error, text, empty, text_unread };

struct CellExtra {
  uint16_t sheet;  // into Scan::sheets
  uint32_t row;
  uint16_t column;
  uint16_t format;  // the cell's XF record
  CellKind kind;
  uint8_t code;  // a boolean's value, an error's code
  double number;
  uint32_t text;  // into Scan::texts
};

struct Scan {
  int biff;  // 8 or 5
  std::vector<SheetEntry> sheets;
  std::map<uint16_t, std::string> formats;  // the workbook's own number formats
  std::vector<uint16_t> cell_formats;       // each XF record's number format
  uint64_t claimed;                         // cells libfreexl will make room for
  uint64_t largest;                         // the largest claim of one sheet
  bool from_1904;                           // dates count their days from 1904
  std::vector<CellExtra> cells;             // the worksheets', by sheet, row and column
  std::vector<std::string> texts;
};

void append_utf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A BIFF8 string of `count` characters at `at` (before `end`): one byte
// each (the first 256 code points) or UTF-16LE, as `wide` says; cut where
// the record ends or past what a cell may hold.
std::string biff8_text(const unsigned char* at, const unsigned char* end, std::size_t count,
                       bool wide) {
  std::string out;
  for (std::size_t k = 0; k < count && out.size() <= kSheetCellBytesLimit; ++k) {
    if (!wide) {
      if (at >= end) break;
      append_utf8(&out, *at++);
      continue;
    }
    if (end - at < 2) break;
    uint32_t unit = u16(at);
    at += 2;
    if (unit >= 0xD800 && unit < 0xDC00 && k + 1 < count && end - at >= 2 && u16(at) >= 0xDC00 &&
        u16(at) < 0xE000) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (u16(at) - 0xDC00);
      at += 2;
      ++k;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      unit = 0xFFFD;
    }
    append_utf8(&out, unit);
  }
  return out;
}

double rk_number(uint32_t rk) {
  double value;
  if (rk & 2) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = uint64_t{rk & 0xFFFFFFFCu} << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return rk & 1 ? value / 100 : value;
}

double ieee_number(const unsigned char* at) {
  uint64_t bits = uint64_t{u32(at)} | uint64_t{u32(at + 4)} << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void claim(Scan* scan, uint64_t rows, uint64_t columns) {
  const uint64_t cells = rows * columns;  // each at most 2^32, so no overflow
  scan->claimed = std::min(scan->claimed + cells, kXlsCellsLimit + 1);
  scan->largest = std::max(scan->largest, cells);
}

const char* too_many_cells() {
  return _("the workbook's sheets claim more cells than this import reads (a damaged file?)");
}

int workbook_scan(const Bytes& stream, Scan* scan, std::string* why) {
  const unsigned char* base = stream.data();
  const std::size_t size = stream.size();
  int depth = 0;           // BOF records open
  bool globals = true;     // in the workbook's own part, before its sheets
  int in_sheet = -1;       // the worksheet whose part this is, into scan->sheets
  bool dimension = false;  // the current sheet's part has a DIMENSION
  uint32_t most_row = 0;   // the farthest cell of the current sheet's part
  uint32_t most_column = 0;
  bool any_cell = false;
  std::set<uint32_t> measured;      // sheets' parts with a DIMENSION, by offset
  std::size_t awaiting = SIZE_MAX;  // the formula cell whose text comes next
  uint32_t part_offset = 0;
  for (std::size_t at = 0; at + 4 <= size;) {
    const uint16_t type = u16(base + at);
    const std::size_t length = u16(base + at + 2);
    const unsigned char* data = base + at + 4;
    const std::size_t here = at;
    if (at + 4 + length > size) {
      *why = damaged(_("a record runs past its end"));
      return 0;
    }
    at += 4 + length;
    if (type == kBof) {
      if (length < 4) {
        *why = damaged(_("a record too short for its kind"));
        return 0;
      }
      if (scan->biff == 0) {
        const uint16_t version = u16(data);
        if (version != 0x0600 && version != 0x0500) {
          *why =
              _("an Excel workbook older than Excel 5, which this import does not read; save "
                "it as .xlsx");
          return 0;
        }
        scan->biff = version == 0x0600 ? 8 : 5;
      }
      if (depth++ == 0) {
        part_offset = static_cast<uint32_t>(here);
        in_sheet = -1;
        for (std::size_t k = 0; !globals && k < scan->sheets.size() && in_sheet < 0; ++k)
          if (scan->sheets[k].offset == here && scan->sheets[k].type == 0)
            in_sheet = static_cast<int>(k);
        dimension = false;
        any_cell = false;
        most_row = 0;
        most_column = 0;
      }
      continue;
    }
    if (scan->biff == 0) {
      *why = _("not an .xls workbook (its workbook does not start as one)");
      return 0;
    }
    if (type == kEof) {
      if (depth > 0 && --depth == 0) {
        if (!globals && !dimension && any_cell)
          claim(scan, uint64_t{most_row} + 2, uint64_t{most_column} + 2);
        globals = false;
        in_sheet = -1;
      }
      continue;
    }
    if (type == kFilePass) {
      *why =
          _("the workbook is protected by a password, which this import cannot open; save "
            "it without one");
      return 0;
    }
    if (globals) {
      if (type == kBoundSheet && length >= 6) {
        if (scan->sheets.size() >= kSheetEntriesLimit) {
          *why = messages_format(_("more than %llu sheets"),
                                 static_cast<unsigned long long>(kSheetEntriesLimit));
          return 0;
        }
        scan->sheets.push_back(SheetEntry{u32(data), static_cast<uint8_t>(data[4] & 3), data[5]});
      } else if (type == kFormat && length >= 3) {
        if (scan->formats.size() >= kCellFormatsLimit) {
          *why = messages_format(_("more than %zu number formats"), kCellFormatsLimit);
          return 0;
        }
        const unsigned char* end = data + length;
        std::string code = scan->biff == 8 && length >= 5
                               ? biff8_text(data + 5, end, u16(data + 2), data[4] & 1)
                               : biff8_text(data + 3, end, data[2], false);
        scan->formats[u16(data)] = code.substr(0, 256);
      } else if (type == kDateMode && length >= 2) {
        scan->from_1904 = u16(data) == 1;
      } else if (type == kExtendedFormat && length >= 4) {
        if (scan->cell_formats.size() >= kCellFormatsLimit) {
          *why = messages_format(_("more than %zu cell formats"), kCellFormatsLimit);
          return 0;
        }
        scan->cell_formats.push_back(u16(data + 2));
      }
      continue;
    }
    if (type == kDimension) {
      // libfreexl makes room for the cells at every DIMENSION it meets.
      if (scan->biff == 8 && length >= 12)
        claim(scan, u32(data + 4), u16(data + 10));
      else if (length >= 8)
        claim(scan, u16(data + 2), u16(data + 6));
      if (depth == 1) {
        dimension = true;
        measured.insert(part_offset);
      }
      continue;
    }
    // A cell: its row and column, and the last column of a run of them.
    const bool run = type == kMulRk || type == kMulBlank;
    const bool cell = run || type == kNumber || type == kRk || type == kFormula ||
                      type == kBoolErr || type == kLabelSst || type == kLabel ||
                      type == kRichString || type == kBlank;
    if (type == kString && awaiting != SIZE_MAX && in_sheet >= 0 && depth == 1) {
      CellExtra& extra = scan->cells[awaiting];
      if (scan->biff == 8 && length >= 3) {
        extra.kind = CellKind::text;
        extra.text = static_cast<uint32_t>(scan->texts.size());
        scan->texts.push_back(biff8_text(data + 3, data + length, u16(data), data[2] & 1));
      }
      awaiting = SIZE_MAX;
      continue;
    }
    if (!cell || length < 6) continue;
    const uint32_t row = u16(data);
    const uint32_t first = u16(data + 2);
    const uint32_t last = run && length >= 8 ? u16(data + length - 2) : first;
    most_row = std::max(most_row, row);
    most_column = std::max(most_column, last);
    any_cell = true;
    if (in_sheet < 0 || depth != 1) continue;
    if (type != kNumber && type != kRk && type != kMulRk && type != kFormula && type != kBoolErr)
      continue;
    if (scan->cells.size() >= kXlsCellsLimit) {
      *why = too_many_cells();
      return 0;
    }
    const auto sheet = static_cast<uint16_t>(in_sheet);
    CellExtra extra{sheet, row, static_cast<uint16_t>(first), u16(data + 4), CellKind::number, 0,
                    0,     0};
    if (type == kNumber && length >= 14) {
      extra.number = ieee_number(data + 6);
    } else if (type == kRk && length >= 10) {
      extra.number = rk_number(u32(data + 6));
    } else if (type == kMulRk) {
      for (std::size_t k = 0; 6 + 6 * k + 6 <= length && scan->cells.size() < kXlsCellsLimit; ++k) {
        const unsigned char* item = data + 4 + 6 * k;
        scan->cells.push_back(CellExtra{sheet, row, static_cast<uint16_t>(first + k), u16(item),
                                        CellKind::number, 0, rk_number(u32(item + 2)), 0});
      }
      continue;
    } else if (type == kBoolErr && length >= 8) {
      extra.kind = data[7] ? CellKind::error : CellKind::boolean;
      extra.code = data[6];
    } else if (type == kFormula && length >= 14) {
      const unsigned char* result = data + 6;
      if (u16(result + 6) != 0xFFFF) {
        extra.number = ieee_number(result);
      } else if (result[0] == 0) {
        // The text comes in the STRING record after it (Excel 5's in its
        // code page, which is not read).
        extra.kind = scan->biff == 8 ? CellKind::empty : CellKind::text_unread;
        awaiting = scan->biff == 8 ? scan->cells.size() : SIZE_MAX;
      } else if (result[0] == 1 || result[0] == 2) {
        extra.kind = result[0] == 1 ? CellKind::boolean : CellKind::error;
        extra.code = result[2];
      } else {
        extra.kind = CellKind::empty;
      }
    } else {
      continue;
    }
    scan->cells.push_back(extra);
  }
  if (scan->biff == 0) {
    *why = _("not an .xls workbook (its workbook is empty)");
    return 0;
  }
  // A sheet whose part has no DIMENSION is given room again, at the size of
  // the last sheet read, once libfreexl has read them all.
  uint64_t unmeasured = 0;
  for (const SheetEntry& sheet : scan->sheets)
    if (!measured.count(sheet.offset)) unmeasured += 1;
  if (unmeasured > 0) claim(scan, unmeasured, scan->largest + 1);
  if (scan->claimed > kXlsCellsLimit) {
    *why = too_many_cells();
    return 0;
  }
  std::stable_sort(scan->cells.begin(), scan->cells.end(),
                   [](const CellExtra& a, const CellExtra& b) {
                     if (a.sheet != b.sheet) return a.sheet < b.sheet;
                     return a.row != b.row ? a.row < b.row : a.column < b.column;
                   });
  return 1;
}

const char* error_text(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    default: return "#N/A";
  }
}

std::string freexl_failure(int code) {
  switch (code) {
    case FREEXL_INSUFFICIENT_MEMORY: return _("out of memory");
    case FREEXL_INVALID_CHARACTER:
      return damaged(_("a text that is not in the workbook's own character set"));
    case FREEXL_UNSUPPORTED_CHARSET:
      return _("a workbook in a character set this import does not read; save it as .xlsx");
    case FREEXL_FILE_NOT_FOUND:
      return messages_format(_("cannot read it: %s"), file_error_code_words(errno));
    default: return damaged(messages_format(_("libfreexl's error %d"), code).c_str());
  }
}

// The worksheet `sheet`'s cells, from libfreexl and the scan, into the rows.
int sheet_put(const void* handle, const Scan& scan, std::size_t sheet, SheetRows* rows) {
  unsigned int row_count = 0;
  unsigned short column_count = 0;
  if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(sheet)) != FREEXL_OK ||
      freexl_worksheet_dimensions(handle, &row_count, &column_count) != FREEXL_OK)
    return sheet_rows_fail(rows, damaged(_("its sheet cannot be read")));
  // Its cells in the scan, from the first of them on.
  std::size_t next = static_cast<std::size_t>(
      std::lower_bound(scan.cells.begin(), scan.cells.end(), sheet,
                       [](const CellExtra& a, std::size_t b) { return a.sheet < b; }) -
      scan.cells.begin());
  std::string shown;  // a number's text
  for (uint32_t row = 0; row < row_count; ++row) {
    if (!sheet_rows_start(rows, uint64_t{row} + 1)) return 0;
    for (uint16_t column = 0; column < column_count; ++column) {
      while (next < scan.cells.size() && scan.cells[next].sheet == sheet &&
             (scan.cells[next].row < row ||
              (scan.cells[next].row == row && scan.cells[next].column < column)))
        ++next;
      const CellExtra* extra = next < scan.cells.size() && scan.cells[next].sheet == sheet &&
                                       scan.cells[next].row == row &&
                                       scan.cells[next].column == column
                                   ? &scan.cells[next]
                                   : nullptr;
      int going = 1;
      if (extra) {
        switch (extra->kind) {
          case CellKind::number: {
            const uint16_t id =
                extra->format < scan.cell_formats.size() ? scan.cell_formats[extra->format] : 0;
            auto own = scan.formats.find(id);
            const char* code =
                own != scan.formats.end() ? own->second.c_str() : number_format_builtin(id);
            going = sheet_rows_cell(
                rows, column, 1,
                sheet_cell_number(rows, extra->number, code, id, scan.from_1904, &shown), false);
            break;
          }
          case CellKind::boolean: {
            SheetCell cell = sheet_cell_of_text(extra->code ? "TRUE" : "FALSE", extra->code ? 4 : 5,
                                                extra->code ? 4 : 5);
            cell.kind = SheetCellKind::boolean;
            cell.value = extra->code ? 1 : 0;
            going = sheet_rows_cell(rows, column, 1, cell, true);
            break;
          }
          case CellKind::error: {
            std::string_view code = error_text(extra->code);
            going = sheet_rows_cell(rows, column, 1,
                                    sheet_cell_of_text(code, code.size(), code.size()), true);
            break;
          }
          case CellKind::text: {
            const std::string& text = scan.texts[extra->text];
            going = sheet_rows_cell(rows, column, 1,
                                    sheet_cell_of_text(text, text.size(), sheet_characters(text)),
                                    true);
            break;
          }
          case CellKind::empty: break;
          case CellKind::text_unread: {
            SheetCell cell = sheet_cell_empty();
            cell.kind = SheetCellKind::text;
            cell.issue = SheetIssue::text_result_unread;
            going = sheet_rows_cell(rows, column, 1, cell, true);
            break;
          }
        }
      } else {
        FreeXL_CellValue value;
        if (freexl_get_cell_value(handle, row, column, &value) == FREEXL_OK &&
            (value.type == FREEXL_CELL_TEXT || value.type == FREEXL_CELL_SST_TEXT)) {
          std::string_view text = value.value.text_value;
          going =
              sheet_rows_cell(rows, column, 1,
                              sheet_cell_of_text(text, text.size(), sheet_characters(text)), false);
        }
      }
      if (!going || rows->stopped) return 0;
    }
    if (!sheet_rows_end(rows, 1)) return 0;
  }
  return 1;
}

}  // namespace

int xls_read(int fd, const char* sheet_name, SheetRows* rows) {
  FileInfo info;
  if (!file_info_of(fd, &info))
    return sheet_rows_fail(rows,
                           messages_format(_("cannot read it: %s"), file_error_code_words(errno)));
  if (info.size > static_cast<int64_t>(kXlsFileLimit))
    return sheet_rows_fail(
        rows, messages_format(_("an .xls file of more than %llu MiB, more than Excel 97-2003 "
                                "saves"),
                              static_cast<unsigned long long>(kXlsFileLimit >> 20)));
  const uint64_t size = static_cast<uint64_t>(info.size);
  unsigned char start[8] = {};
  long n = size >= 8 ? file_read_at(fd, start, sizeof start, 0) : 0;
  if (n < 0)
    return sheet_rows_fail(rows,
                           messages_format(_("cannot read it: %s"), file_error_code_words(errno)));
  static const unsigned char kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (n < 8 || std::memcmp(start, kCompound, 8) != 0) {
    if (n >= 4 && std::memcmp(start, "PK\3\4", 4) == 0)
      return sheet_rows_fail(rows, _("not an .xls workbook but a zip archive, as .xlsx and .ods "
                                     "files are; name it so"));
    return sheet_rows_fail(rows, _("not an .xls workbook (Excel 97-2003)"));
  }
  std::string why;
  Scan scan{};
  {
    Bytes stream;
    if (!workbook_stream(fd, size, &stream, &why) || !workbook_scan(stream, &scan, &why))
      return sheet_rows_fail(rows, why);
  }
  const std::string name = file_name_of_open(fd);
  const void* handle = nullptr;
  errno = 0;
  const int code = name.empty() ? FREEXL_FILE_NOT_FOUND : freexl_open(name.c_str(), &handle);
  if (code != FREEXL_OK) {
    if (handle) freexl_close(handle);
    return sheet_rows_fail(rows, freexl_failure(code));
  }
  // The worksheets' names, as libfreexl reads them.
  std::vector<std::string> names;
  for (std::size_t at = 0; at < scan.sheets.size(); ++at) {
    const char* its = nullptr;
    if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(at), &its) != FREEXL_OK ||
        !its)
      its = "";
    names.emplace_back(std::string(its).substr(0, 256));
  }
  // The sheet named, or the first visible worksheet from `from`; the
  // sheets' count when there is none.
  auto choose = [&](std::size_t from) {
    for (std::size_t at = from; at < scan.sheets.size(); ++at) {
      const SheetEntry& sheet = scan.sheets[at];
      if (sheet.type == 0 && (sheet_name ? names[at] == sheet_name : sheet.state == 0)) return at;
    }
    return scan.sheets.size();
  };
  std::size_t at = choose(0);
  int whole = 1;
  if (at == scan.sheets.size()) {
    std::string listed;
    for (std::size_t k = 0; k < names.size() && listed.size() <= 200; ++k)
      if (scan.sheets[k].type == 0) listed += (listed.empty() ? "" : ", ") + names[k];
    whole =
        sheet_rows_fail(rows, sheet_name ? messages_format(_("no sheet named %s (the sheets: %s)"),
                                                           sheet_name, listed.c_str())
                                         : std::string(_("the workbook has no visible worksheet")));
  }
  for (; at < scan.sheets.size(); at = sheet_name ? scan.sheets.size() : choose(at + 1)) {
    sheet_rows_sheet(rows, names[at]);
    // Read to its end, the handler is told so, and may ask for the next.
    whole = sheet_put(handle, scan, at, rows);
    if (whole) (void)sheet_rows_finish(rows);
    if (rows->go == SheetGo::next_sheet) {
      whole = 1;
      continue;
    }
    if (rows->go == SheetGo::stop) whole = 1;
    break;
  }
  freexl_close(handle);
  return whole;
}
