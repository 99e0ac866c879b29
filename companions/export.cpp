#include "companions/export.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "companions/book_columns.h"
#include "companions/companion_say.h"
#include "companions/escaped_text.h"
#include "companions/progress.h"
#include "companions/html_catalogue.h"
#include "companions/field_rule.h"
#include "csv/csv_writer.h"
#include "encoding/convert.h"
#include "encoding/utf8.h"
#include "platform/console.h"
#include "platform/files.h"
#include "words/messages.h"
#include "platform/signals.h"
#include "platform/process.h"
#include "sheet/xlsx_writer.h"
#include "store/atomic_file.h"
#include "store/book_fields.h"
#include "store/data_file.h"
#include "store/settings.h"
#include "words/file_error_words.h"

namespace {

constexpr std::size_t kFlushSize = 1 << 20;
constexpr std::size_t kReportedRecords = 20;

// Where the CSV goes: a stream written as it goes (standard output, or an
// -o FILE that is a FIFO, a terminal or a device), or a new file that
// replaces the named one when it is complete.
struct Sink {
  int stream;  // -1 when the CSV goes to `file`
  AtomicFile file;
  std::string name;  // for messages, escaped
};

// Writes the bytes where the sink goes. 1 on success; 0 with *error set
// (step write and its errno).
int sink_write(Sink* sink, const char* bytes, std::size_t size, FileError* error) {
  if (sink->stream < 0) return atomic_file_write(&sink->file, bytes, size, error);
  if (console_io_write_utf8(sink->stream, bytes, size)) return 1;
  file_error_set(error, FileStep::write, errno);
  return 0;
}

bool same_file(const std::string& a, const std::string& b) {
  FileInfo first, second;
  return file_info_at(a.c_str(), &first) && file_info_at(b.c_str(), &second) &&
         first.stamp.device == second.stamp.device && first.stamp.inode == second.stamp.inode;
}

// A FIFO, a terminal or a device (such as /dev/null) is written as it goes:
// there is no file to replace. 1 with sink->stream open on it, or left -1
// when `path` is no such thing (a plain file, or nothing yet); 0, said, when
// it is a folder or cannot be opened, or the format is a workbook, which
// goes to a plain file only (said before the open, which on a FIFO would
// wait for a reader).
int sink_open_stream(Sink* sink, const char* path, ExportFormat format) {
  const char* shown = sink->name.c_str();
  FileInfo info;
  if (!file_info_at(path, &info) || info.kind == FileKind::regular) return 1;
  if (info.kind == FileKind::folder) {
    companion_say(_("%s names a folder, not a file"), shown);
    return 0;
  }
  if (format == ExportFormat::xlsx) {
    companion_say(_("cannot write %s: an .xlsx workbook goes to a plain file only"), shown);
    return 0;
  }
  int fd = -1;
  if (!file_open_write(path, &fd)) {
    companion_say(_("cannot open %s: %s"), shown,
                  file_error_reason(FileError{FileStep::open, errno}));
    return 0;
  }
  // Still no plain file, which writing as it goes would change in part.
  if (file_info_of(fd, &info) && info.kind != FileKind::regular) {
    sink->stream = fd;
    return 1;
  }
  (void)file_close(fd);
  return 1;
}

// 0, said, when `path` is the catalogue's own text.txt or bookcat.conf.
int sink_not_own_file(const Sink& sink, const char* folder, const char* path) {
  for (const char* own : {kDataFileName, kSettingsFileName}) {
    std::string own_path = folder;
    own_path.append("/").append(own);
    if (same_file(path, own_path)) {
      companion_say(_("%s is the catalogue's own %s; choose another name"), sink.name.c_str(), own);
      return 0;
    }
  }
  return 1;
}

// Where the replace writes: the file a link of that name leads to, as the
// catalogue is saved. 1 with *place set; 0, said, for a link to nothing, a
// link of another user, or a name that is no file's.
int sink_locate(const Sink& sink, const char* path, FilePlace* place) {
  const char* shown = sink.name.c_str();
  FileError error{};
  if (!atomic_file_locate(path, place, &error)) {
    if (error.step == FileStep::dangling_link)
      companion_say(_("cannot write %s: it is a link to nothing"), shown);
    else if (error.step == FileStep::foreign_link)
      companion_say(
          _("cannot write %s: it is a link of another user, or leads to another user's file"),
          shown);
    else
      companion_say(_("cannot write %s: %s"), shown, file_error_reason(error));
    return 0;
  }
  if (place->name.empty() || place->name == "." || place->name == "..") {
    companion_say(_("%s names a folder, not a file"), shown);
    return 0;
  }
  return 1;
}

// Makes the new file that replaces the one at `place` once complete, with
// the old file's mode, after the leftovers of an export killed there. 1 with
// sink->file open; 0, said, when the user may not write the old file or no
// new one can be made.
int sink_open_replacement(Sink* sink, const FilePlace& place) {
  const char* shown = sink->name.c_str();
  const std::string target = file_place_path(place);
  FileInfo info;
  const bool replacing = file_info_at(target.c_str(), &info);
  FileError error{};
  if (replacing && !atomic_file_writable(target.c_str(), &error)) {
    companion_say(_("cannot write %s: %s"), shown, file_error_reason(error));
    return 0;
  }
  const int mode = atomic_file_mode_for(target.c_str());
  // What an export killed before its end left here, by this export's
  // naming, goes now; a file another export is writing stays.
  atomic_file_remove_leftovers(place.folder.c_str(), place.name.c_str());
  if (!atomic_file_open(&sink->file, place.folder.c_str(), place.name.c_str(), mode, &error)) {
    // The file is there, but no new one can be made beside it to replace
    // it (as in /proc), where the system's reason would say "No such file".
    if (replacing && error.code == ENOENT)
      companion_say(
          _("cannot write %s: it cannot be replaced, as no new file can be made in its folder"),
          shown);
    else if (replacing)
      companion_say(_("cannot write %s: no new file can be made in its folder to replace it (%s)"),
                    shown, file_error_reason(error));
    else
      companion_say(_("cannot create %s: %s"), shown, file_error_reason(error));
    return 0;
  }
  return 1;
}

// Opens where -o sends the CSV: written as it goes, or replaced whole once
// the CSV is complete; never the catalogue's own files, and never a file the
// user may not write; a workbook only into a plain file. 0, said, when it
// cannot be.
int sink_open(Sink* sink, const char* folder, const char* path, ExportFormat format) {
  if (!sink_open_stream(sink, path, format)) return 0;
  if (sink->stream >= 0) return 1;
  FilePlace place;
  return sink_not_own_file(*sink, folder, path) && sink_locate(*sink, path, &place) &&
         sink_open_replacement(sink, place);
}

// Rows are assembled in place in one buffer and flushed once it holds
// kFlushSize bytes; it grows should a row not fit in what is left.
struct RowBuffer {
  std::string bytes;   // its size is the room, kFlushSize and some to begin with
  std::size_t filled;  // bytes of it in use
};

char* room_for(RowBuffer* out, std::size_t size) {
  if (out->bytes.size() - out->filled < size)
    out->bytes.resize(out->filled + size + kFlushSize / 4);
  return out->bytes.data() + out->filled;
}

void put_bytes(RowBuffer* out, const char* bytes, std::size_t size) {
  std::memcpy(room_for(out, size), bytes, size);
  out->filled += size;
}

// What keeps a record from coming back in through bookcat-import as it is,
// by column where a field is the cause (companions/field_rule.h).
struct RecordFaults {
  std::size_t replaced[kBookFieldCount];  // bytes that do not decode
  std::size_t changed[kBookFieldCount];   // characters an import writes in other bytes
  unsigned text[kBookFieldCount];         // FieldFault bits
  bool zero;                              // a number the field may not hold
  long first_with_number;                 // the record that had its number first, else 0
};

bool record_faults_any(const RecordFaults& faults) {
  bool any = faults.zero || faults.first_with_number > 0;
  for (std::size_t column = 0; column < kBookFieldCount; ++column)
    any = any || faults.text[column] != kFieldFine || faults.changed[column] > 0;
  return any;
}

// What a byte of UTF-8 text asks for: quotes around the field (a comma, a
// quote, a line break), or a look by the field rule (a byte it looks at,
// companions/field_rule.h). One pass over a field tells both.
constexpr unsigned char kQuote = 1;
constexpr unsigned char kLook = 2;

constexpr struct ExportByteKinds {
  unsigned char of[256];
  constexpr ExportByteKinds() : of() {
    for (int c = 0; c < 256; ++c) of[c] = kFieldByteKinds.of[c] != 0 ? kLook : 0;
    for (int c = 0; c < 256; ++c)
      if (csv_byte_needs_quotes(static_cast<char>(c))) of[c] |= kQuote;
  }
} kExportByteKinds;

unsigned char text_kinds(const char* text, std::size_t size) {
  unsigned char kinds = 0;
  for (std::size_t i = 0; i < size; ++i)
    kinds |= kExportByteKinds.of[static_cast<unsigned char>(text[i])];
  return kinds;
}

// Notes in *faults what an import would refuse in the record's numbers.
void note_numbers(const BookRecord& record, RecordFaults* faults) {
  faults->zero = false;
  for (const BookFieldInfo& field : kBookFields)
    if (field.number && !field_number_allowed(field, *book_field_number(record, field)))
      faults->zero = true;
}

// Notes in *faults what an import would refuse or change in the text field
// `info` of `length` bytes at `field`, shown as `utf8` with `bad` bytes that
// do not decode: the field rule asked unless `fine` (what a pass over the
// bytes can tell, as put_text's does).
void note_text(const BookFieldInfo& info, const char* field, std::size_t length,
               std::string_view utf8, std::size_t bad, bool fine, RecordFaults* faults) {
  const auto index = static_cast<std::size_t>(info.field);
  faults->replaced[index] += bad;
  faults->changed[index] = encoding_not_kept_count(field, length);
  faults->text[index] = fine ? kFieldFine : field_text_stored(length, utf8, bad, info).faults;
}

// Puts a text field as UTF-8, quoted when it must be; notes in *faults what
// an import would refuse in it.
void put_text(RowBuffer* out, const char* field, const BookFieldInfo& info, RecordFaults* faults) {
  std::size_t length = strnlen(field, info.width);
  // A byte becomes at most three bytes of UTF-8 (U+FFFD, the euro sign).
  char* text = room_for(out, 3 * length + 64);
  std::size_t used = 0;
  std::size_t size = 0;
  std::size_t bad = 0;
  while (!encoding_to_utf8_into(field, length, true, kUtf8Replacement, text,
                                out->bytes.size() - out->filled, &used, &size, &bad)) {
    text = room_for(out, out->bytes.size() - out->filled + 3 * length + 64);
    bad = 0;
  }
  const unsigned char kinds = text_kinds(text, size);
  // The field rule is asked only of a field that may break it.
  note_text(info, field, length, std::string_view(text, size), bad,
            !(kinds & kLook) && bad == 0 && length <= field_text_room(info), faults);
  if (!(kinds & kQuote)) {
    out->filled += size;
    return;
  }
  std::string quoted;
  csv_field_append(&quoted, text, size);
  put_bytes(out, quoted.data(), quoted.size());
}

void put_number(RowBuffer* out, int32_t value) {
  char* at = room_for(out, kBookNumberChars);
  out->filled += static_cast<std::size_t>(std::to_chars(at, at + kBookNumberChars, value).ptr - at);
}

void put_char(RowBuffer* out, char c) {
  *room_for(out, 1) = c;
  out->filled += 1;
}

// What an import would refuse or change in the record, noted without a
// row being made, for the exports that write no CSV: each text field as
// UTF-8 in *utf8 (its room kept from call to call), asked of the field rule
// as put_text asks it.
void record_faults_note(const BookRecord& record, RecordFaults* faults, std::string* utf8) {
  note_numbers(record, faults);
  for (const BookFieldInfo& field : kBookFields) {
    if (field.number) continue;
    const char* text = book_field_text(record, field);
    const std::size_t length = strnlen(text, field.width);
    std::size_t bad = 0;
    utf8->clear();
    (void)encoding_to_utf8(text, length, true, kUtf8Replacement, utf8, &bad);
    note_text(field, text, length, *utf8, bad, false, faults);
  }
}

// The record as a row; notes in *faults what an import would refuse or
// change.
void put_record(RowBuffer* out, const BookRecord& record, RecordFaults* faults) {
  note_numbers(record, faults);
  for (const BookFieldInfo& field : kBookFields) {
    if (field.field != BookField::reg_no) put_char(out, ',');
    if (field.number)
      put_number(out, *book_field_number(record, field));
    else
      put_text(out, book_field_text(record, field), field, faults);
  }
  put_bytes(out, "\r\n", 2);
}

// The registration numbers met so far, to find one that comes again. While
// they ascend, as the console keeps them, a sorted list does; from the
// first that does not, a table.
struct NumbersSeen {
  std::vector<int32_t> ascending;             // the numbers of records 1, 2, ... while they ascend
  std::unordered_map<int32_t, long> records;  // number to record, once they do not
  bool in_order;
};

// The record that had `reg_no` before record `index`, else 0; notes it.
long numbers_seen_note(NumbersSeen* seen, int32_t reg_no, long index) {
  if (seen->in_order) {
    if (seen->ascending.empty() || reg_no > seen->ascending.back()) {
      seen->ascending.push_back(reg_no);
      return 0;
    }
    seen->in_order = false;
    seen->records.reserve(seen->ascending.size() * 2);
    for (std::size_t i = 0; i < seen->ascending.size(); ++i)
      seen->records.emplace(seen->ascending[i], static_cast<long>(i) + 1);
    std::vector<int32_t>().swap(seen->ascending);
  }
  auto [at, added] = seen->records.emplace(reg_no, index);
  return added ? 0 : at->second;
}

void report_faults(long index, const BookRecord& record, const RecordFaults& faults) {
  std::string why;
  auto reason = [&](const std::string& text) {
    if (!why.empty()) why += "; ";
    why += text;
  };
  // The columns where `has` holds, with their counts of bytes when given.
  auto columns = [&](const char* format, const bool(&has)[kBookFieldCount],
                     const std::size_t* counts) {
    std::string where;
    for (std::size_t column = 0; column < kBookFieldCount; ++column) {
      if (!has[column]) continue;
      if (!where.empty()) where += ", ";
      where += kBookFields[column].name;
      if (counts) where.append(" (").append(std::to_string(counts[column])).append(")");
    }
    if (!where.empty()) reason(text_format(format, where.c_str()));
  };
  bool full[kBookFieldCount];
  bool refused[kBookFieldCount];
  bool replaced[kBookFieldCount];
  bool changed[kBookFieldCount];
  for (std::size_t column = 0; column < kBookFieldCount; ++column) {
    full[column] = faults.text[column] & kFieldTooLong;
    refused[column] = faults.text[column] & kFieldRefused;
    replaced[column] = faults.text[column] & kFieldUndecodable;
    changed[column] = faults.changed[column] > 0;
  }
  if (faults.zero) reason("登录号 0");
  if (faults.first_with_number > 0)
    reason(text_format(_("登录号 again (first in record %ld)"), faults.first_with_number));
  columns(_("the whole width filled in %s"), full, nullptr);
  columns(_("blanks or control characters in %s"), refused, nullptr);
  columns(_("bytes that do not decode, written as U+FFFD, in %s"), replaced, faults.replaced);
  columns(_("characters an import stores in other bytes in %s"), changed, faults.changed);
  companion_say(_("record %ld (登录号 %d) cannot be imported back: %s"), index, record.reg_no,
                why.c_str());
}

void report_open_failure(const FileError& error) {
  if (error.step == FileStep::open && error.code == ENOENT)
    companion_say(_("there is no %s in this folder: run bookcat-export where the catalogue is"),
                  kDataFileName);
  else if (error.step == FileStep::not_regular)
    companion_say(_("cannot read %s: it is not a regular file"), kDataFileName);
  else
    companion_say(_("cannot read %s: %s"), kDataFileName, file_error_reason(error));
}

// What the export has met so far: records, those an import would refuse or
// change (the first kReportedRecords of them noted as they come), and the
// registration numbers.
struct ExportTally {
  long index;   // records read
  long faulty;  // records that cannot be imported back as they are
  NumbersSeen seen;
};

// Counts the record, whose row has been made with *faults noted, and says
// what keeps it from coming back in, if anything does.
void export_tally_note(ExportTally* tally, const BookRecord& record, RecordFaults* faults) {
  ++tally->index;
  faults->first_with_number = numbers_seen_note(&tally->seen, record.reg_no, tally->index);
  if (record_faults_any(*faults) && ++tally->faulty <= static_cast<long>(kReportedRecords))
    report_faults(tally->index, record, *faults);
}

// What an export that succeeded says last: the records not noted one by one,
// and bytes at the end of text.txt that make no record.
void export_tally_report(const ExportTally& tally, const BookReader& reader) {
  if (tally.faulty > static_cast<long>(kReportedRecords))
    companion_say(ngettext("and %ld more record that cannot be imported back",
                           "and %ld more records that cannot be imported back",
                           static_cast<unsigned long>(tally.faulty) - kReportedRecords),
                  tally.faulty - static_cast<long>(kReportedRecords));
  if (reader.fragment > 0)
    companion_say(
        ngettext("%s ends in %zu byte that is no whole record, after record %ld; it was not "
                 "exported",
                 "%s ends in %zu bytes that are no whole record, after record %ld; they were not "
                 "exported",
                 reader.fragment),
        kDataFileName, reader.fragment, tally.index);
}

// Ends the sink: the new file put in place when everything before went well
// (`status` 0), else removed; a stream other than standard output closed.
// Returns the exit status, 1 when the end itself fails (said).
int sink_finish(Sink* sink, int status) {
  FileError error{};
  if (sink->stream < 0 && status == 0) {
    if (!atomic_file_commit(&sink->file, &error)) {
      companion_say(_("cannot write %s: %s"), sink->name.c_str(), file_error_reason(error));
      return 1;
    }
  } else if (sink->stream < 0) {
    atomic_file_abandon(&sink->file);
  } else if (sink->stream != kStandardOutput && !file_close(sink->stream) && status == 0) {
    companion_say(_("cannot write %s: %s"), sink->name.c_str(),
                  file_error_reason(FileError{FileStep::write, errno}));
    return 1;
  }
  return status;
}

// A catalogue larger than a sheet is refused before anything is written.
// 1 when it fits; 0, said, when not.
int xlsx_fits(const BookReader& reader, const Sink& sink) {
  FileInfo info;
  if (!file_info_of(reader.fd, &info) ||
      static_cast<uint64_t>(info.size) / kRecordImageSize <= kXlsxRowsLimit)
    return 1;
  companion_say(
      _("cannot write %s: a sheet holds at most %u books, and %s holds %llu; export it as CSV"),
      sink.name.c_str(), kXlsxRowsLimit, kDataFileName,
      static_cast<unsigned long long>(info.size) / kRecordImageSize);
  return 0;
}

// The record as a row of the sheet (kBookSheetColumns): its numbers as
// they are, its texts converted to UTF-8 into `texts`, which the cells
// point into. Bytes that do not decode become U+FFFD.
void sheet_row_make(const BookRecord& record, std::string (&texts)[kBookFieldCount],
                    XlsxCell (&cells)[kBookFieldCount]) {
  for (const BookFieldInfo& field : kBookFields) {
    const auto at = static_cast<std::size_t>(field.field);
    if (field.number) {
      cells[at] = XlsxCell{"", *book_field_number(record, field)};
      continue;
    }
    const char* bytes = book_field_text(record, field);
    texts[at].clear();
    (void)encoding_to_utf8(bytes, strnlen(bytes, field.width), true, kUtf8Replacement, &texts[at],
                           nullptr);
    cells[at] = XlsxCell{texts[at].c_str(), 0};
  }
}

// What failed in the writer, for a message.
const char* sheet_failure(const XlsxWriter& writer) {
  if (xlsx_writer_full(writer))
    return _("a sheet holds at most 1048575 books; export this catalogue as CSV");
  return xlsx_writer_error(writer);
}

// The records as an .xlsx workbook into the sink's new file, which
// libxlsxwriter writes through a name of the open file (file_name_of_open):
// the very file created for the replace, whatever happens to names in its
// folder. On failure the new file is removed and the old one stays. Returns
// the exit status.
int export_xlsx(BookReader* reader, Sink* sink) {
  if (!xlsx_fits(*reader, *sink)) return sink_finish(sink, 1);
  const std::string path = file_name_of_open(sink->file.fd);
  XlsxWriter writer;
  if (!xlsx_writer_open(&writer, path.c_str(), sink->file.folder.c_str(), kBookSheetColumns)) {
    companion_say(_("cannot write %s: %s"), sink->name.c_str(), sheet_failure(writer));
    return sink_finish(sink, 1);
  }
  ExportTally tally{0, 0, {{}, {}, true}};
  std::string utf8;  // a field's text, to note what an import would refuse or change
  bool written = true;
  BookRecord record;
  std::string texts[kBookFieldCount];
  XlsxCell cells[kBookFieldCount];
  FileError error{};
  while (written && book_reader_next(reader, &record, &error)) {
    progress_book();
    sheet_row_make(record, texts, cells);
    written = xlsx_writer_add(&writer, cells);
    RecordFaults faults{};
    record_faults_note(record, &faults, &utf8);
    export_tally_note(&tally, record, &faults);
  }
  if (!written || error.step != FileStep::none) {
    if (!written)
      companion_say(_("cannot write %s: %s"), sink->name.c_str(), sheet_failure(writer));
    else
      companion_say(_("cannot read %s after record %ld: %s"), kDataFileName, tally.index,
                    file_error_reason(error));
    xlsx_writer_abandon(&writer);
    return sink_finish(sink, 1);
  }
  if (!xlsx_writer_close(&writer)) {
    companion_say(_("cannot write %s: %s"), sink->name.c_str(), sheet_failure(writer));
    return sink_finish(sink, 1);
  }
  if (sink_finish(sink, 0) != 0) return 1;
  export_tally_report(tally, *reader);
  return 0;
}

// Ends an export whose rows are all made: says a failed write
// (`write_error`) or read, else what the tally has to report, and ends the
// sink. Returns the exit status.
int export_end(Sink* sink, const BookReader& reader, const ExportTally& tally,
               const FileError* write_error, const FileError& read_error) {
  int status = 0;
  if (write_error) {
    companion_say(_("cannot write %s: %s"), sink->name.c_str(), file_error_reason(*write_error));
    status = 1;
  } else if (read_error.step != FileStep::none) {
    companion_say(_("cannot read %s after record %ld: %s"), kDataFileName, tally.index,
                  file_error_reason(read_error));
    status = 1;
  }
  status = sink_finish(sink, status);
  if (status == 0) export_tally_report(tally, reader);
  return status;
}

// The CSV's first bytes: the byte order mark when asked for, and the header
// row.
void put_header(RowBuffer* out, bool byte_order_mark) {
  std::string start(byte_order_mark ? kUtf8ByteOrderMark : "");
  std::string header[kBookFieldCount];
  for (std::size_t i = 0; i < kBookFieldCount; ++i) header[i] = kBookFields[i].name;
  csv_row_append(&start, header, kBookFieldCount);
  put_bytes(out, start.data(), start.size());
}

// The records as CSV into the sink, written each time kFlushSize bytes are
// made. Returns the exit status.
int export_csv(BookReader* reader, Sink* sink, bool byte_order_mark) {
  RowBuffer out{std::string(kFlushSize + kFlushSize / 4, '\0'), 0};
  put_header(&out, byte_order_mark);
  ExportTally tally{0, 0, {{}, {}, true}};
  FileError read_error{};
  FileError write_error{};
  bool written = true;
  BookRecord record;
  while (written && book_reader_next(reader, &record, &read_error)) {
    progress_book();
    RecordFaults faults{};
    put_record(&out, record, &faults);
    export_tally_note(&tally, record, &faults);
    if (out.filled >= kFlushSize) {
      written = sink_write(sink, out.bytes.data(), out.filled, &write_error);
      out.filled = 0;
    }
  }
  if (written) written = sink_write(sink, out.bytes.data(), out.filled, &write_error);
  return export_end(sink, *reader, tally, written ? nullptr : &write_error, read_error);
}

// The records as the catalogue's HTML page (companions/html_catalogue.h)
// into the sink, written each time kFlushSize bytes are made. Returns the
// exit status.
int export_html(BookReader* reader, Sink* sink, const char* title) {
  HtmlCatalogue page{};
  page.out.reserve(kFlushSize + kFlushSize / 4);
  html_catalogue_start(&page, title ? text_escaped(title, EscapeAs::locale) : std::string());
  ExportTally tally{0, 0, {{}, {}, true}};
  FileError read_error{};
  FileError write_error{};
  bool written = true;
  BookRecord record;
  while (written && book_reader_next(reader, &record, &read_error)) {
    progress_book();
    html_catalogue_add(&page, record);
    ++tally.index;
    if (page.out.size() >= kFlushSize) {
      written = sink_write(sink, page.out.data(), page.out.size(), &write_error);
      page.out.clear();
    }
  }
  if (written) {
    html_catalogue_finish(&page);
    written = sink_write(sink, page.out.data(), page.out.size(), &write_error);
  }
  return export_end(sink, *reader, tally, written ? nullptr : &write_error, read_error);
}

}  // namespace

int export_run(const char* folder, const ExportOptions& options) {
  companion_say_as("bookcat-export");
  // Past a file-size limit a write then fails with EFBIG, which is reported
  // and leaves the old file whole.
  signal_actions_ignore_file_size_limit();
  // Killed by a signal, the export leaves no temporary file behind.
  atomic_file_remove_at_signal();
  BookReader reader;
  FileError error{};
  if (!book_reader_open(&reader, folder, &error)) {
    report_open_failure(error);
    return 1;
  }
  Sink sink{
      options.output ? -1 : kStandardOutput, AtomicFile{-1, "", "", ""},
      options.output ? text_escaped(options.output, EscapeAs::locale) : std::string(_("the CSV"))};
  int status = 1;
  FileInfo info;
  progress_begin(
      file_info_of(reader.fd, &info) ? static_cast<uint64_t>(info.size) / kRecordImageSize : 0,
      ProgressBy::books, !options.output);
  if (!options.output || sink_open(&sink, folder, options.output, options.format))
    status = options.format == ExportFormat::xlsx ? export_xlsx(&reader, &sink)
             : options.format == ExportFormat::html
                 ? export_html(&reader, &sink, options.title)
                 : export_csv(&reader, &sink, options.byte_order_mark);
  progress_end();
  book_reader_close(&reader);
  return status;
}
