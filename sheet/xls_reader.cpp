#include "sheet/xls_reader.h"

#include <freexl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "words/messages.h"
#include "encoding/utf8.h"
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
  return text_format(_("a damaged .xls workbook (%s)"), what);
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
      *why = text_format(_("cannot read it: %s"), file_error_code_words(errno));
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

// ---- The compound file libfreexl reads: of the reader's own making, its
// stream (workbook_made, below) in sectors one after the other, so that
// libfreexl reads the very records made here, whatever else the file held
// (other streams, a directory of many sectors, chains that the two would
// follow apart). Sectors of 4 KiB, so that the allocation table of a stream up to
// the file limit fits in the 109 sectors the header names; the stream at
// least 4 KiB and a byte, padded with records of nothing, so that it is not
// in the mini stream.

void put16(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, uint32_t value) {
  put16(at, value & 0xFFFF);
  put16(at + 2, value >> 16);
}

int compound_write(const Bytes& stream, int fd, std::string* why) {
  constexpr std::size_t kSector = 4096;
  constexpr uint32_t kFree = 0xFFFFFFFF;
  const std::size_t length = std::max<std::size_t>((stream.size() + 3) / 4 * 4, 4100);
  const uint32_t data = static_cast<uint32_t>((length + kSector - 1) / kSector);
  uint32_t tables = 1;
  while (data + 1 + tables > tables * (kSector / 4)) ++tables;
  Bytes header(kSector, 0);
  std::memcpy(header.data(), kSheetCompoundStart.data(), kSheetCompoundStart.size());
  put16(&header[0x18], 0x3E);
  put16(&header[0x1A], 4);
  put16(&header[0x1C], 0xFFFE);
  put16(&header[0x1E], 12);
  put16(&header[0x20], 6);
  put32(&header[0x28], 1);  // the directory's sectors
  put32(&header[0x2C], tables);
  put32(&header[0x30], data);  // the directory, after the stream
  put32(&header[0x38], 4096);
  put32(&header[0x3C], kEndOfChain);
  put32(&header[0x44], kEndOfChain);
  for (uint32_t k = 0; k < 109; ++k)
    put32(&header[0x4C + 4 * k], k < tables ? data + 1 + k : kFree);
  Bytes body = stream;
  body.resize(std::size_t{data} * kSector, 0);
  Bytes directory(kSector, 0);
  auto entry = [&](std::size_t at, std::string_view name, unsigned char kind, uint32_t start,
                   uint32_t size) {
    unsigned char* its = &directory[at * kDirectoryEntrySize];
    for (std::size_t k = 0; k < name.size(); ++k)
      put16(its + 2 * k, static_cast<unsigned char>(name[k]));
    put16(its + 0x40, static_cast<uint32_t>(2 * (name.size() + 1)));
    its[0x42] = kind;
    its[0x43] = 1;
    put32(its + 0x44, kFree);
    put32(its + 0x48, kFree);
    put32(its + 0x4C, kFree);
    put32(its + 0x74, start);
    put32(its + 0x78, size);
  };
  entry(0, "Root Entry", 5, kEndOfChain, 0);
  put32(&directory[0x4C], 1);  // the root's child: the workbook
  entry(1, "Workbook", 2, 0, static_cast<uint32_t>(length));
  Bytes table(std::size_t{tables} * kSector, 0xFF);
  for (uint32_t k = 0; k < data; ++k)
    put32(&table[4 * std::size_t{k}], k + 1 < data ? k + 1 : kEndOfChain);
  put32(&table[4 * std::size_t{data}], kEndOfChain);
  for (uint32_t k = 0; k < tables; ++k) put32(&table[4 * (std::size_t{data} + 1 + k)], 0xFFFFFFFD);
  for (const Bytes* part : {&header, &body, &directory, &table}) {
    if (!descriptor_write_all(fd, part->data(), part->size())) {
      *why = text_format(_("cannot read it: %s"), file_error_code_words(errno));
      return 0;
    }
  }
  return 1;
}

// ---- The workbook's records: its sheets, formats and text, and the
// worksheets' cells, those that libfreexl gives no value or format of
// (numbers, formulas' results, booleans, error values) decoded here.

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSharedStrings = 0x00FC;
constexpr uint16_t kContinue = 0x003C;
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

// The characters of a text kept for libfreexl: more than any column holds.
constexpr std::size_t kTextUnitsKept = 4000;
// The shared strings libfreexl takes at most.
constexpr std::size_t kSharedStringsRead = std::size_t{1} << 20;

struct SheetEntry {
  uint32_t offset;  // of its BOF record in the stream
  uint8_t state;    // 0 visible, 1 hidden, 2 very hidden
  uint8_t type;     // 0 a worksheet (else a chart, a macro sheet, ...)
  Bytes name;       // UTF-16LE in BIFF8, the code page's bytes in BIFF5
  uint32_t rows;    // its cells' extent: the last row and column that hold one, plus one
  uint32_t columns;
};

enum class CellKind : uint8_t { number, boolean, error, text, empty, text_unread, no_string };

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

// A cell of text, for libfreexl to read: a string of Scan::strings.
struct TextCell {
  uint16_t sheet;
  uint32_t row;
  uint16_t column;
  uint32_t string;
};

struct Scan {
  int biff;            // 8 or 5
  uint16_t code_page;  // of Excel 5's texts
  std::vector<SheetEntry> sheets;
  std::map<uint16_t, std::string> formats;  // the workbook's own number formats
  std::vector<uint16_t> cell_formats;       // each XF record's number format
  bool from_1904;                           // dates count their days from 1904
  std::vector<CellExtra> cells;             // the worksheets', by sheet, row and column
  std::vector<std::string> texts;           // formulas' text results
  std::vector<Bytes> strings;  // the texts of text cells: UTF-16LE (BIFF8), bytes (BIFF5)
  std::size_t shared;          // the first of them that the shared strings hold
  std::size_t shared_count;    // and how many
  std::vector<TextCell> text_cells;
};

void append_utf8(std::string* out, uint32_t code) {
  char bytes[4];
  out->append(bytes, utf8_write(code, bytes));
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

const char* too_many_cells() {
  return _("the workbook's sheets claim more cells than this import reads (a damaged file?)");
}

// The data of a record and of the CONTINUE records after it, read across
// them: a shared string may start in one and end in another.
struct Pieces {
  std::vector<std::pair<const unsigned char*, std::size_t>> list;
  std::size_t part;
  std::size_t at;

  // Bytes left in the current piece, moving to the next one at an end.
  std::size_t left() {
    while (part < list.size() && at >= list[part].second) {
      ++part;
      at = 0;
    }
    return part < list.size() ? list[part].second - at : 0;
  }
  bool take(std::size_t count, uint32_t* value) {
    *value = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (left() == 0) return false;
      *value |= static_cast<uint32_t>(list[part].first[at++]) << (8 * k);
    }
    return true;
  }
  bool skip(uint64_t count) {
    while (count > 0) {
      const std::size_t here = left();
      if (here == 0) return false;
      const std::size_t step = static_cast<std::size_t>(std::min<uint64_t>(here, count));
      at += step;
      count -= step;
    }
    return true;
  }
};

// One BIFF8 string (XLUnicodeRichExtendedString) into *out as UTF-16LE,
// its first kTextUnitsKept characters: a character count, flags, the runs
// and the extension's sizes, the characters (one byte or two each, as the
// flags say, and anew at the start of each CONTINUE), then the runs and
// the extension, passed over.
bool shared_string_read(Pieces* pieces, Bytes* out) {
  uint32_t count = 0;
  uint32_t flags = 0;
  uint32_t runs = 0;
  uint32_t extension = 0;
  if (!pieces->take(2, &count) || !pieces->take(1, &flags)) return false;
  if ((flags & 8) && !pieces->take(2, &runs)) return false;
  if ((flags & 4) && !pieces->take(4, &extension)) return false;
  bool wide = flags & 1;
  out->clear();
  for (uint32_t remaining = count; remaining > 0;) {
    if (pieces->part < pieces->list.size() && pieces->at >= pieces->list[pieces->part].second) {
      // A CONTINUE: its first byte says how its characters are written.
      uint32_t again = 0;
      if (!pieces->take(1, &again)) return false;
      wide = again & 1;
      continue;
    }
    if (pieces->part >= pieces->list.size()) return false;
    const std::size_t here = pieces->list[pieces->part].second - pieces->at;
    const std::size_t fit = std::min<std::size_t>(remaining, wide ? here / 2 : here);
    if (fit == 0) return false;
    const unsigned char* at = pieces->list[pieces->part].first + pieces->at;
    for (std::size_t k = 0; k < fit && out->size() < 2 * kTextUnitsKept; ++k) {
      out->push_back(at[wide ? 2 * k : k]);
      out->push_back(wide ? at[2 * k + 1] : 0);
    }
    pieces->at += fit * (wide ? 2 : 1);
    remaining -= static_cast<uint32_t>(fit);
  }
  return pieces->skip(uint64_t{runs} * 4 + extension);
}

// A BIFF8 string of a record (LABEL, RSTRING, a sheet's name): `count`
// characters after a flags byte at `at`, as UTF-16LE.
Bytes record_string(const unsigned char* at, const unsigned char* end, std::size_t count) {
  Bytes out;
  if (at >= end) return out;
  const bool wide = *at++ & 1;
  for (std::size_t k = 0; k < count && out.size() < 2 * kTextUnitsKept; ++k) {
    if (end - at < (wide ? 2 : 1)) break;
    out.push_back(at[0]);
    out.push_back(wide ? at[1] : 0);
    at += wide ? 2 : 1;
  }
  return out;
}

int workbook_scan(const Bytes& stream, Scan* scan, std::string* why) {
  const unsigned char* base = stream.data();
  const std::size_t size = stream.size();
  int depth = 0;                    // BOF records open
  bool globals = true;              // in the workbook's own part, before its sheets
  int in_sheet = -1;                // the worksheet whose part this is, into scan->sheets
  std::size_t awaiting = SIZE_MAX;  // the formula cell whose text comes next
  uint64_t cells = 0;               // cells kept, of either kind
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
        scan->code_page = scan->biff == 8 ? 1200 : 1252;
      }
      if (depth++ == 0) {
        in_sheet = -1;
        for (std::size_t k = 0; !globals && k < scan->sheets.size() && in_sheet < 0; ++k)
          if (scan->sheets[k].offset == here && scan->sheets[k].type == 0)
            in_sheet = static_cast<int>(k);
      }
      continue;
    }
    if (scan->biff == 0) {
      *why = _("not an .xls workbook (its workbook does not start as one)");
      return 0;
    }
    if (type == kEof) {
      if (depth > 0 && --depth == 0) {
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
      if (type == kBoundSheet && length >= 7) {
        if (scan->sheets.size() >= kSheetEntriesLimit) {
          *why = text_format(_("more than %llu sheets"),
                             static_cast<unsigned long long>(kSheetEntriesLimit));
          return 0;
        }
        const unsigned char* end = data + length;
        Bytes name = scan->biff == 8
                         ? record_string(data + 7, end, data[6])
                         : Bytes(data + 7, data + 7 + std::min<std::size_t>(data[6], length - 7));
        scan->sheets.push_back(
            SheetEntry{u32(data), static_cast<uint8_t>(data[4] & 3), data[5], name, 0, 0});
      } else if (type == kCodePage && length >= 2 && scan->biff == 5) {
        scan->code_page = u16(data);
      } else if (type == kSharedStrings && length >= 8 && scan->biff == 8) {
        Pieces pieces{{{data + 8, length - 8}}, 0, 0};
        for (std::size_t next = at; next + 4 <= size && u16(base + next) == kContinue;) {
          const std::size_t more = u16(base + next + 2);
          if (next + 4 + more > size) break;
          pieces.list.emplace_back(base + next + 4, more);
          next += 4 + more;
        }
        const uint32_t count = u32(data + 4);
        if (count > kSharedStringsRead) {
          *why = text_format(_("more than %zu shared strings"), kSharedStringsRead);
          return 0;
        }
        scan->shared = scan->strings.size();
        scan->shared_count = count;
        Bytes text;
        for (uint32_t k = 0; k < count; ++k) {
          if (!shared_string_read(&pieces, &text)) {
            *why = damaged(_("its shared strings are cut short"));
            return 0;
          }
          scan->strings.push_back(text);
        }
      } else if (type == kFormat && length >= 3) {
        if (scan->formats.size() >= kCellFormatsLimit) {
          *why = text_format(_("more than %zu number formats"), kCellFormatsLimit);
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
          *why = text_format(_("more than %zu cell formats"), kCellFormatsLimit);
          return 0;
        }
        scan->cell_formats.push_back(u16(data + 2));
      }
      continue;
    }
    if (in_sheet < 0 || depth != 1) continue;
    const auto sheet = static_cast<uint16_t>(in_sheet);
    if (type == kString && awaiting != SIZE_MAX) {
      CellExtra& extra = scan->cells[awaiting];
      if (scan->biff == 8 && length >= 3) {
        extra.kind = CellKind::text;
        extra.text = static_cast<uint32_t>(scan->texts.size());
        scan->texts.push_back(biff8_text(data + 3, data + length, u16(data), data[2] & 1));
      }
      awaiting = SIZE_MAX;
      continue;
    }
    // A cell: its row and column, and the last column of a run of them.
    const bool run = type == kMulRk || type == kMulBlank;
    const bool text = type == kLabelSst || type == kLabel || type == kRichString;
    const bool value = run || type == kNumber || type == kRk || type == kFormula ||
                       type == kBoolErr || type == kBlank;
    if ((!text && !value) || length < 6) continue;
    const uint32_t row = u16(data);
    const uint32_t first = u16(data + 2);
    const uint32_t last = run && length >= 8 ? u16(data + length - 2) : first;
    if (type == kBlank || type == kMulBlank) continue;  // a format, no value
    if (last < first || last >= 0xFFFF || (scan->biff == 5 && row >= 0xFFFF)) {
      *why = damaged(_("a cell beyond the last a sheet has"));
      return 0;
    }
    cells += last - first + 1;
    if (cells > kXlsCellsLimit) {
      *why = too_many_cells();
      return 0;
    }
    SheetEntry& entry = scan->sheets[sheet];
    entry.rows = std::max(entry.rows, row + 1);
    entry.columns = std::max(entry.columns, last + 1);
    if (text) {
      uint32_t string = 0;
      if (type == kLabelSst) {
        if (length < 10) continue;
        const uint32_t index = u32(data + 6);
        if (index >= scan->shared_count) {
          scan->cells.push_back(
              CellExtra{sheet, row, static_cast<uint16_t>(first), 0, CellKind::no_string, 0, 0, 0});
          continue;
        }
        string = static_cast<uint32_t>(scan->shared + index);
      } else {
        if (length < 8) continue;
        const unsigned char* end = data + length;
        const std::size_t count = u16(data + 6);
        string = static_cast<uint32_t>(scan->strings.size());
        // An Excel 5 record holds at most 2,080 bytes, as libfreexl reads it.
        scan->strings.push_back(
            scan->biff == 8
                ? record_string(data + 8, end, count)
                : Bytes(data + 8, data + 8 + std::min({count, length - 8, std::size_t{2000}})));
      }
      scan->text_cells.push_back(TextCell{sheet, row, static_cast<uint16_t>(first), string});
      continue;
    }
    CellExtra extra{sheet, row, static_cast<uint16_t>(first), u16(data + 4), CellKind::number, 0,
                    0,     0};
    if (type == kNumber && length >= 14) {
      extra.number = ieee_number(data + 6);
    } else if (type == kRk && length >= 10) {
      extra.number = rk_number(u32(data + 6));
    } else if (type == kMulRk) {
      for (std::size_t k = 0; 6 + 6 * k + 6 <= length; ++k) {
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
  // libfreexl makes room for every cell of each sheet's extent.
  uint64_t claimed = 0;
  for (const SheetEntry& entry : scan->sheets) claimed += uint64_t{entry.rows} * entry.columns;
  if (claimed > kXlsCellsLimit) {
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

// ---- The workbook as libfreexl reads it: a stream of the reader's own
// making from what was read above, which holds only what libfreexl is to
// read (the sheets, their extents and their text cells, the texts in a
// shared string table of whole strings, or in Excel 5's LABEL records),
// every length in it true; libfreexl 1.0.6 trusts the lengths of a file's
// strings, and reads past its buffers on a file whose lengths lie.

void record_put(Bytes* out, uint16_t type, const Bytes& data) {
  unsigned char head[4];
  put16(head, type);
  put16(head + 2, static_cast<uint32_t>(data.size()));
  out->append(head, 4);
  out->append(data);
}

Bytes le_bytes(std::initializer_list<std::pair<uint32_t, int>> fields) {
  Bytes out;
  for (const auto& [value, size] : fields)
    for (int k = 0; k < size; ++k) out.push_back(static_cast<unsigned char>(value >> (8 * k)));
  return out;
}

Bytes workbook_made(const Scan& scan) {
  const bool biff8 = scan.biff == 8;
  constexpr std::size_t kRecordData = 8224;
  Bytes out;
  record_put(&out, kBof,
             biff8 ? le_bytes({{0x0600, 2}, {0x0005, 2}, {0, 4}, {0, 4}, {6, 4}})
                   : le_bytes({{0x0500, 2}, {0x0005, 2}, {0, 4}}));
  record_put(&out, kCodePage, le_bytes({{scan.code_page, 2}}));
  std::vector<std::size_t> offsets;  // where each sheet's offset is written
  for (const SheetEntry& entry : scan.sheets) {
    Bytes name = entry.name;
    const std::size_t unit = biff8 ? 2 : 1;
    if (name.empty()) name = biff8 ? Bytes{'-', 0} : Bytes{'-'};
    name.resize(std::min<std::size_t>(name.size(), 255 * unit));
    Bytes data = le_bytes({{0, 4}, {entry.state, 1}, {entry.type, 1}});
    data.push_back(static_cast<unsigned char>(name.size() / unit));
    if (biff8) data.push_back(1);
    data.append(name);
    offsets.push_back(out.size() + 4);
    record_put(&out, kBoundSheet, data);
  }
  // The shared strings: each text whole in one record, none empty (which
  // libfreexl refuses); `index` gives each text its place there.
  std::vector<uint32_t> index(scan.strings.size(), UINT32_MAX);
  if (biff8) {
    uint32_t count = 0;
    for (std::size_t k = 0; k < scan.strings.size(); ++k)
      if (!scan.strings[k].empty()) index[k] = count++;
    Bytes data = le_bytes({{count, 4}, {count, 4}});
    uint16_t type = kSharedStrings;
    for (const Bytes& text : scan.strings) {
      if (text.empty()) continue;
      if (data.size() + 3 + text.size() > kRecordData) {
        record_put(&out, type, data);
        type = kContinue;
        data.clear();
      }
      data.append(le_bytes({{static_cast<uint32_t>(text.size() / 2), 2}, {1, 1}}));
      data.append(text);
    }
    record_put(&out, type, data);
  }
  record_put(&out, kEof, {});
  std::size_t next = 0;  // into the text cells, which come sheet by sheet
  std::vector<TextCell> texts = scan.text_cells;
  std::stable_sort(texts.begin(), texts.end(),
                   [](const TextCell& a, const TextCell& b) { return a.sheet < b.sheet; });
  for (std::size_t sheet = 0; sheet < scan.sheets.size(); ++sheet) {
    put32(&out[offsets[sheet]], static_cast<uint32_t>(out.size()));
    const SheetEntry& entry = scan.sheets[sheet];
    record_put(&out, kBof,
               biff8 ? le_bytes({{0x0600, 2}, {0x0010, 2}, {0, 4}, {0, 4}, {6, 4}})
                     : le_bytes({{0x0500, 2}, {0x0010, 2}, {0, 4}}));
    record_put(&out, kDimension,
               biff8 ? le_bytes({{0, 4}, {entry.rows, 4}, {0, 2}, {entry.columns, 2}, {0, 2}})
                     : le_bytes({{0, 2}, {entry.rows, 2}, {0, 2}, {entry.columns, 2}, {0, 2}}));
    for (; next < texts.size() && texts[next].sheet == sheet; ++next) {
      const TextCell& cell = texts[next];
      const Bytes& text = scan.strings[cell.string];
      if (text.empty()) continue;
      if (biff8)
        record_put(&out, kLabelSst,
                   le_bytes({{cell.row, 2}, {cell.column, 2}, {0, 2}, {index[cell.string], 4}}));
      else
        record_put(&out, kLabel,
                   le_bytes({{cell.row, 2},
                             {cell.column, 2},
                             {0, 2},
                             {static_cast<uint32_t>(text.size()), 2}}) +
                       text);
    }
    record_put(&out, kEof, {});
  }
  return out;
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
      return text_format(_("cannot read it: %s"), file_error_code_words(errno));
    default: return damaged(text_format(_("libfreexl's error %d"), code).c_str());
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
          case CellKind::no_string: {
            SheetCell cell = sheet_cell_empty();
            cell.kind = SheetCellKind::text;
            cell.issue = SheetIssue::no_shared_string;
            going = sheet_rows_cell(rows, column, 1, cell, true);
            break;
          }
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
                           text_format(_("cannot read it: %s"), file_error_code_words(errno)));
  if (info.size > static_cast<int64_t>(kXlsFileLimit))
    return sheet_rows_fail(
        rows, text_format(_("an .xls file of more than %llu MiB, more than Excel 97-2003 "
                            "saves"),
                          static_cast<unsigned long long>(kXlsFileLimit >> 20)));
  const uint64_t size = static_cast<uint64_t>(info.size);
  unsigned char start[8] = {};
  long n = size >= 8 ? file_read_at(fd, start, sizeof start, 0) : 0;
  if (n < 0)
    return sheet_rows_fail(rows,
                           text_format(_("cannot read it: %s"), file_error_code_words(errno)));
  const std::string_view first(reinterpret_cast<const char*>(start), static_cast<std::size_t>(n));
  if (!first.starts_with(kSheetCompoundStart)) {
    if (first.starts_with(kSheetZipStart))
      return sheet_rows_fail(rows, _("not an .xls workbook but a zip archive, as .xlsx and .ods "
                                     "files are; name it so"));
    return sheet_rows_fail(rows, _("not an .xls workbook (Excel 97-2003)"));
  }
  std::string why;
  Scan scan{};
  FileScratch copy{-1, ""};
  {
    Bytes stream;
    if (!workbook_stream(fd, size, &stream, &why) || !workbook_scan(stream, &scan, &why))
      return sheet_rows_fail(rows, why);
    Bytes().swap(stream);
    if (!file_scratch_open(&copy))
      return sheet_rows_fail(rows,
                             text_format(_("cannot read it: %s"), file_error_code_words(errno)));
    if (!compound_write(workbook_made(scan), copy.fd, &why)) {
      file_scratch_close(&copy);
      return sheet_rows_fail(rows, why);
    }
  }
  const std::string name = file_name_of_open(copy.fd);
  const void* handle = nullptr;
  errno = 0;
  const int code = name.empty() ? FREEXL_FILE_NOT_FOUND : freexl_open(name.c_str(), &handle);
  if (code != FREEXL_OK) {
    file_scratch_close(&copy);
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
    whole = sheet_rows_fail(
        rows, sheet_name
                  ? text_format(_("no sheet named %s (the sheets: %s)"), sheet_name, listed.c_str())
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
  file_scratch_close(&copy);
  return whole;
}
