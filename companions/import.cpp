#include "companions/import.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "companions/book_columns.h"
#include "companions/companion_say.h"
#include "companions/escaped_text.h"
#include "companions/import_cell.h"
#include "companions/import_check.h"
#include "companions/import_listing.h"
#include "companions/import_replace.h"
#include "companions/import_password.h"
#include "companions/progress.h"
#include "csv/csv_encoding.h"
#include "csv/csv_reader.h"
#include "encoding/convert.h"
#include "encoding/text_decoder.h"
#include "encoding/utf8.h"
#include "password/password_hash.h"
#include "password/password_setting.h"
#include "platform/files.h"
#include "words/messages.h"
#include "platform/signals.h"
#include "platform/process.h"
#include "platform/console.h"
#include "sheet/sheet_reader.h"
#include "store/atomic_file.h"
#include "store/backup_file.h"
#include "store/data_file.h"
#include "store/folder_lock.h"
#include "store/plain_file.h"
#include "store/settings.h"
#include "words/file_error_words.h"

namespace {

constexpr std::size_t kReadSize = 1 << 20;
constexpr std::size_t kRowBytesAtLeast = 100;
constexpr std::size_t kRowBytesAtFewest = 40;
constexpr std::size_t kNumbersReservedAtMost = std::size_t{1} << 24;

// Everything read from the CSV: the header, the books and their numbers, and
// what is wrong with them. The books go to the one path of every run
// (ImportBooks, companions/import_replace.h) while no error has been met.
struct ImportRead {
  bool header_read;
  bool header_ok;
  ImportColumns columns;
  ImportBooks books;
  std::vector<NumberAt> numbers;
  ImportErrors errors;
  bool out_of_memory;
  bool rows_above_header;     // rows of a sheet passed over, looking for its header
  bool csv_header_later;      // a CSV file's header is below its first line
  const char* sheet_named;    // --sheet NAME, else nullptr: the first sheet with a header
  std::string sheets_passed;  // the sheets before it, without one, by name
  std::size_t sheets_looked;  // and how many
  bool rows_before_header;    // in those sheets
  // How typed cells were taken (for the dry run): the first cell_notes_kept
  // of them, and how many in all.
  std::vector<ImportError> cell_notes;
  std::size_t cell_notes_kept;
  std::size_t cell_notes_count;
  std::size_t rows;        // book rows so far, blank ones aside
  std::size_t rows_limit;  // the most the catalogue can take
  std::size_t books_held;  // by the catalogue already, which an import adds to
  bool too_many;           // a row past rows_limit: read no further
  long too_many_line;      // where that row is
  BookRecord row_book;     // each row read, before it is taken
  std::size_t unchecked;   // rows after the errors shown, counted and not checked
  // A sheet's row as text, the texts its number cells are given, and what
  // is wrong with its cells (by column).
  CsvRow sheet_row;
  std::vector<std::string> sheet_texts;
  std::vector<std::pair<std::size_t, std::string>> sheet_refusals;
  std::vector<std::pair<std::size_t, std::string>> sheet_notes;
};

// A row of the file, which a sheet's reader found `refused` cells in (each
// an error already, of the `errors_before` there were as the row began).
void row_check(const CsvRow& row, ImportRead* read, bool refused, std::size_t errors_before) {
  progress_book();
  if (!read->header_read) {
    read->header_read = true;
    read->header_ok = import_columns_read(&read->columns, row, &read->errors);
    return;
  }
  if (!read->header_ok || read->out_of_memory || read->too_many ||
      import_row_is_blank(read->columns, row))
    return;
  // Once there are as many errors as are shown, the rest is only counted.
  if (errors_before >= kErrorsShown) {
    read->unchecked += 1;
    return;
  }
  if (++read->rows > read->rows_limit) {
    read->too_many = true;
    read->too_many_line = row.line;
    return;
  }
  // Taken while no error has been met; once there is one, the rows are
  // only checked.
  BookRecord* record = &read->row_book;
  bool fine = import_row_read(read->columns, row, record, &read->errors) && !refused;
  if (fine) read->numbers.push_back(NumberAt{record->reg_no, row.line});
  if (fine && read->errors.count == 0 && !import_books_take(&read->books, *record))
    read->out_of_memory = true;
}

void on_row(const CsvRow& row, void* data) {
  ImportRead* read = static_cast<ImportRead*>(data);
  // Where the encoding's detection found the header below the first line,
  // the lines above it (a title) are passed over, as in a sheet.
  if (!read->header_read && read->csv_header_later &&
      import_row_names_columns(row) < kHeaderNamesAtFewest && row.line <= kHeaderRowsSearched) {
    read->rows_above_header = true;
    return;
  }
  row_check(row, read, false, read->errors.count);
}

// Why the CSV was not read to its end.
std::string stop_text(CsvStop stop) {
  switch (stop) {
    case CsvStop::long_field:
      return text_format(
          _("a field of more than %zu bytes, which no column can hold; the rest was not read"),
          static_cast<std::size_t>(kCsvFieldLimit));
    case CsvStop::too_many_fields:
      return text_format(_("a row of more than %zu fields; the rest was not read"),
                         static_cast<std::size_t>(kCsvFieldsLimit));
    case CsvStop::not_csv:
    case CsvStop::none: break;
  }
  return _(
      "not CSV from here on (a quote inside a field without quotes, something after a "
      "closing quote, or a quote never closed); the rest was not read");
}

// Line breaks that come before the header, which tell nothing of the
// file's format: taken out of what detection looks at, and counted, so that
// the reader is handed as many lines and numbers the rest as the file does.
struct BlankStart {
  std::size_t mark;   // bytes of a UTF-8 byte order mark kept before them
  std::size_t lines;  // lines they make
  std::size_t bytes;  // and their bytes
  bool after_cr;      // the last of them a CR, which a LF may still follow
  bool done;          // something else has come
};

// Takes the line breaks at start->substr(blank->mark) out, counting their
// lines, unless a NUL follows them (UTF-16 text, whose breaks are two bytes).
void blank_start_take(std::string* start, BlankStart* blank, bool whole) {
  if (blank->done) return;
  constexpr std::string_view kMark = kUtf8ByteOrderMark;
  if (start->size() < kMark.size() && !whole) return;  // a mark may still come
  if (blank->lines == 0 && std::string_view(*start).starts_with(kMark)) blank->mark = kMark.size();
  std::size_t end = blank->mark;
  while (end < start->size() && ((*start)[end] == '\r' || (*start)[end] == '\n')) ++end;
  if (end < start->size()) {
    blank->done = true;
    if ((*start)[end] == '\0') return;
  } else if (!whole && end > blank->mark) {
    end -= 1;  // kept until what follows it is known: it may be half of a UTF-16 break
  }
  for (std::size_t at = blank->mark; at < end; ++at) {
    if ((*start)[at] == '\r' || !blank->after_cr) blank->lines += 1;
    blank->after_cr = (*start)[at] == '\r';
  }
  blank->bytes += end - blank->mark;
  start->erase(blank->mark, end - blank->mark);
}

// Reads the file's first bytes, as many as detection looks at after the
// line breaks that may come first (taken out into *blank), into *start.
// 1 on success, *whole set when the file ended there; 0 with errno set.
int read_start(int fd, char* buffer, std::string* start, bool* whole, BlankStart* blank) {
  *whole = false;
  *blank = BlankStart{0, 0, 0, false, false};
  while (!blank->done || start->size() < blank->mark + kCsvDetectBytes) {
    long n = descriptor_read(fd, buffer, kReadSize);
    if (n < 0) return 0;
    if (n == 0) {
      *whole = true;
      blank_start_take(start, blank, true);
      break;
    }
    start->append(buffer, static_cast<std::size_t>(n));
    blank_start_take(start, blank, false);
  }
  return 1;
}

// 1 when the file was read and all it held kept; 0, said, when memory ran
// out on the way.
int read_kept(const ImportRead* read, const char* name) {
  if (read->out_of_memory) {
    companion_say(_("out of memory while reading %s; nothing imported"), name);
    return 0;
  }
  return 1;
}

// 1 when the file's first bytes may be CSV; 0, said, when they begin a
// workbook: a zip archive (.xlsx, .ods), which is read from its end and so
// cannot come on standard input, or an Excel 97-2003 compound file (.xls).
int not_a_workbook(std::string_view start, bool on_stdin, const char* name) {
  const bool zip = start.starts_with(kSheetZipStart);
  const bool compound = start.starts_with(kSheetCompoundStart);
  if (!zip && !compound) return 1;
  if (on_stdin)
    companion_say(
        _("standard input holds a workbook, which cannot come on standard input: give the "
          "workbook's file name instead; nothing imported"));
  else if (zip)
    companion_say(_("%s is a workbook, not CSV: give it the name its kind ends in (.xlsx or "
                    ".ods); nothing imported"),
                  name);
  else
    companion_say(_("%s is an Excel 97-2003 workbook, not CSV: give it a name ending in .xls; "
                    "nothing imported"),
                  name);
  return 0;
}

// Reads and checks the whole CSV. 1 when it could be read to its end (its
// errors are in read->errors); 0 with a message when it could not.
int read_csv(int fd, const char* name, const ImportOptions& options, ImportRead* read) {
  CsvReader reader;
  if (!csv_reader_init(&reader, on_row, read)) {
    companion_say(_("libcsv cannot start"));
    return 0;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadSize]);
  if (!buffer) {
    csv_reader_release(&reader);
    companion_say(_("out of memory"));
    return 0;
  }
  std::string start;
  bool whole = false;
  BlankStart blank;
  if (!read_start(fd, buffer.get(), &start, &whole, &blank)) {
    companion_say(_("cannot read %s: %s; nothing imported"), name,
                  file_error_reason(FileError{FileStep::read, errno}));
    csv_reader_release(&reader);
    return 0;
  }
  if (!not_a_workbook(start, std::strcmp(options.csv_path, "-") == 0, name)) {
    csv_reader_release(&reader);
    return 0;
  }
  CsvFormat format;
  std::string tried;
  std::string_view looked_at(start.data(),
                             start.size() < kCsvDetectBytes ? start.size() : kCsvDetectBytes);
  if (!csv_encoding_detect(looked_at, whole && looked_at.size() == start.size(), options.encoding,
                           options.separator, kBookCsvColumns, &format, &tried)) {
    companion_say(_("%s: the header row is %s; nothing imported"), name, tried.c_str());
    csv_reader_release(&reader);
    return 0;
  }
  csv_reader_set_separator(&reader, format.separator);
  read->csv_header_later = format.header_later;
  CsvDecoder decoder{};
  if (!format.utf8 && !csv_decoder_open(&decoder, format.encoding.c_str())) {
    companion_say(_("iconv cannot convert from %s to UTF-8; nothing imported"),
                  format.encoding.c_str());
    csv_reader_release(&reader);
    return 0;
  }
  // A row of a catalogue's CSV takes 70 to 100 bytes: the heap is readied
  // at once for a record per 100 bytes of the file (store/record_heap.h),
  // and grows again the same way should that be short.
  FileInfo info;
  const std::size_t size = file_info_of(fd, &info) && info.kind == FileKind::regular
                               ? static_cast<std::size_t>(info.size)
                               : 0;
  import_books_expect(&read->books, size / kRowBytesAtLeast);
  // Room for the numbers at once, for rows as short as they come in a
  // catalogue: room not used is never touched, so costs no memory.
  read->numbers.reserve(std::min(size / kRowBytesAtFewest, kNumbersReservedAtMost));
  bool csv = true;
  bool text = true;  // every byte so far is text in the file's encoding
  // Hands the next piece of the file to the reader, converted to UTF-8
  // unless it is UTF-8 already.
  auto feed = [&](const char* bytes, std::size_t size, bool final) {
    if (!format.utf8) {
      text = csv_decoder_feed(&decoder, bytes, size, final);
      bytes = decoder.out.data();
      size = decoder.out.size();
    }
    if (size > 0 && !csv_reader_feed(&reader, bytes, size)) return false;
    if (!text) return false;
    return !final || csv_reader_finish(&reader);
  };
  bool failed_read = false;
  progress_begin(size, ProgressBy::bytes);
  std::uint64_t bytes_read = start.size() + blank.bytes;
  // The byte order mark, the line breaks taken out (as LFs), the rest.
  if (blank.lines > 0) {
    csv = feed(start.data(), blank.mark, false);
    const std::string breaks(std::min(blank.lines, kReadSize), '\n');
    for (std::size_t left = blank.lines; csv && left > 0; left -= std::min(left, kReadSize))
      csv = feed(breaks.data(), std::min(left, kReadSize), false);
    start.erase(0, blank.mark);
  }
  if (csv && (!start.empty() || whole)) csv = feed(start.data(), start.size(), whole);
  std::string().swap(start);
  // Rows past the catalogue's limit, or memory run out, end the reading:
  // what follows could only cost more time and memory.
  while (csv && !whole && !read->too_many && !read->out_of_memory) {
    progress_at(bytes_read);
    long n = descriptor_read(fd, buffer.get(), kReadSize);
    if (n < 0) {
      failed_read = true;
      break;
    }
    bytes_read += static_cast<std::uint64_t>(n);
    whole = n == 0;
    csv = feed(buffer.get(), static_cast<std::size_t>(n), whole);
  }
  import_books_expect_end(&read->books);
  if (failed_read) {
    companion_say(_("cannot read %s: %s; nothing imported"), name,
                  file_error_reason(FileError{FileStep::read, errno}));
    csv_reader_release(&reader);
    if (!format.utf8) csv_decoder_release(&decoder);
    return 0;
  }
  if (!text && reader.stop == CsvStop::none)
    import_errors_add(
        &read->errors, reader.line, 0, nullptr,
        text_format(_("not %s text from here on; the rest was not read"), format.encoding.c_str()));
  else if (!csv)
    import_errors_add(&read->errors, reader.error_line, 0, nullptr, stop_text(reader.stop));
  csv_reader_release(&reader);
  if (!format.utf8) csv_decoder_release(&decoder);
  if (csv && !read->header_read)
    import_errors_add(&read->errors, 1, 0, nullptr, _("no header row: the file is empty"));
  return read_kept(read, name);
}

// ---- Spreadsheet files: their rows go through the same checks as CSV rows.

// Why no row of a sheet is taken as its header.
std::string no_header_text() {
  return text_format(
      _("no header in rows 1 to %ld: no row names two of the columns %s, %s, %s, %s, %s, %s, %s; "
        "put the header at the top of the sheet"),
      kHeaderRowsSearched, kBookFields[0].name, kBookFields[1].name, kBookFields[2].name,
      kBookFields[3].name, kBookFields[4].name, kBookFields[5].name, kBookFields[6].name);
}

// The field of the header's column, or null (before the header, or in a
// column left out).
const BookFieldInfo* field_of_column(const ImportRead* read, std::size_t column) {
  for (std::size_t field = 0; read->header_ok && field < kBookFieldCount; ++field)
    if (read->columns.at[field] == column) return &kBookFields[field];
  return nullptr;
}

// No header in the first rows of the sheet named: an error, and the sheet
// read no further.
SheetGo no_header(ImportRead* read, const SheetRow& row) {
  read->errors.sheet = std::string(row.sheet);
  read->header_read = true;
  read->header_ok = false;
  import_errors_add(&read->errors, 1, 0, nullptr, no_header_text());
  return SheetGo::on;
}

// No header in the first rows of this sheet: on to the next visible one.
SheetGo next_sheet(ImportRead* read, const SheetRow& row) {
  if (!read->sheets_passed.empty()) read->sheets_passed += _(", ");
  read->sheets_passed += std::string(row.sheet);
  read->sheets_looked += 1;
  read->rows_before_header = read->rows_before_header || read->rows_above_header;
  read->rows_above_header = false;
  return SheetGo::next_sheet;
}

// A sheet's row, as the CSV row it stands for. A cell refused here or by the
// reader is an error of its own, and its field is one that passes its
// column's check, so that it is not refused twice.
SheetGo on_sheet_row(const SheetRow& row, void* data) {
  ImportRead* read = static_cast<ImportRead*>(data);
  // A sheet that ends without a header is passed over for the next one,
  // unless it was named.
  if (row.number == 0)
    return read->header_read || read->sheet_named ? SheetGo::on : next_sheet(read, row);
  // Under a header that is wrong no row is checked, as in CSV; after as
  // many errors as are shown rows are only counted.
  if (read->header_read && !read->header_ok) return SheetGo::on;
  if (read->header_read && read->errors.count >= kErrorsShown) {
    read->unchecked += 1;
    return SheetGo::on;
  }
  const std::size_t fields =
      read->header_read && read->columns.count > row.count ? read->columns.count : row.count;
  CsvRow& csv = read->sheet_row;
  csv.fields.assign(fields, std::string_view());
  csv.count = fields;
  csv.line = static_cast<long>(row.number);
  if (read->sheet_texts.size() < row.count) read->sheet_texts.resize(row.count);
  read->sheet_refusals.clear();
  read->sheet_notes.clear();
  for (std::size_t at = 0; at < row.count; ++at) {
    const BookFieldInfo* field = field_of_column(read, at);
    CellTaken taken =
        import_cell_take(row.cells[at], field, &read->sheet_texts[at], &csv.fields[at]);
    if (!taken.note.empty() && field) read->sheet_notes.emplace_back(at, std::move(taken.note));
    if (taken.refusal.empty()) continue;
    csv.fields[at] = field && field->number ? "1" : "";
    read->sheet_refusals.emplace_back(at, std::move(taken.refusal));
  }
  // The header is the first of the sheet's first rows that names columns: a
  // title or a note may stand above it.
  if (!read->header_read && import_row_names_columns(csv) < kHeaderNamesAtFewest) {
    if (csv.line <= kHeaderRowsSearched) {
      read->rows_above_header = true;
      return SheetGo::on;
    }
    return read->sheet_named ? no_header(read, row) : next_sheet(read, row);
  }
  if (!read->header_read) read->errors.sheet = std::string(row.sheet);
  const std::size_t errors_before = read->errors.count;
  for (auto& [at, refusal] : read->sheet_refusals) {
    const BookFieldInfo* field = field_of_column(read, at);
    import_errors_add(&read->errors, csv.line, at + 1, field ? field->name : nullptr,
                      std::move(refusal));
  }
  const bool header = !read->header_read;
  row_check(csv, read, !read->sheet_refusals.empty(), errors_before);
  // How the row's typed cells were taken, for the dry run to list.
  if (!header && read->errors.count == 0)
    for (auto& [at, note] : read->sheet_notes) {
      read->cell_notes_count += 1;
      if (read->cell_notes.size() < read->cell_notes_kept)
        read->cell_notes.push_back(
            ImportError{csv.line, at + 1, field_of_column(read, at)->name, std::move(note)});
    }
  return SheetGo::on;
}

// Reads and checks the first sheet of an .xlsx or .ods file, as read_csv
// does a CSV file.
int read_sheet(int fd, const char* name, SheetKind kind, ImportRead* read) {
  read->errors.in_sheet = true;
  progress_begin(0, ProgressBy::books);
  SheetOutcome outcome;
  const SheetOptions options{read->sheet_named, import_cell_limit()};
  int whole = sheet_read(fd, kind, options, on_sheet_row, read, &outcome);
  if (!whole && outcome.row == 0) {
    companion_say(_("%s: %s; nothing imported"), name,
                  text_escaped(outcome.text, EscapeAs::utf8).c_str());
    return 0;
  }
  if (!whole) import_errors_add(&read->errors, outcome.row, 0, nullptr, outcome.text);
  if (whole && !read->header_read && read->sheets_looked <= 1) {
    read->errors.sheet = outcome.sheet;
    import_errors_add(&read->errors, 1, 0, nullptr,
                      read->rows_above_header || read->rows_before_header
                          ? no_header_text()
                          : std::string(_("no header row: the sheet is empty")));
  } else if (whole && !read->header_read) {
    companion_say(_("%s: no sheet has a header in its first %ld rows (none names two of the "
                    "columns %s, %s, %s, %s, %s, %s, %s): sheets %s; put the header at the top "
                    "of the sheet of books, or name that sheet with --sheet; nothing imported"),
                  name, kHeaderRowsSearched, kBookFields[0].name, kBookFields[1].name,
                  kBookFields[2].name, kBookFields[3].name, kBookFields[4].name,
                  kBookFields[5].name, kBookFields[6].name,
                  text_escaped(read->sheets_passed, EscapeAs::utf8).c_str());
    return 0;
  }
  return read_kept(read, name);
}

// Where the header was found when rows were passed over above it, and the
// columns it names that are left out.
void say_header_taken(const char* name, const ImportRead& read) {
  if (!read.header_ok) return;
  const ImportError header{read.columns.line, 0, nullptr, {}};
  const std::string place = import_error_place(read.errors, header);
  const std::string passed = text_escaped(read.sheets_passed, EscapeAs::utf8);
  if (read.rows_above_header && !passed.empty())
    companion_say(_("%s: %s is taken as the header; the rows above it, and the sheets before it "
                    "(%s), have none and are not read"),
                  name, place.c_str(), passed.c_str());
  else if (!passed.empty())
    companion_say(_("%s: %s is taken as the header; the sheets before it (%s) have none and are "
                    "not read"),
                  name, place.c_str(), passed.c_str());
  else if (read.rows_above_header)
    companion_say(_("%s: %s is taken as the header; the rows above it are not read"), name,
                  place.c_str());
  if (read.columns.ignored_count > 0)
    companion_say(ngettext("%s: column %s is not imported: the catalogue has no such column",
                           "%s: columns %s are not imported: the catalogue has no such columns",
                           read.columns.ignored_count),
                  name, text_escaped(read.columns.ignored, EscapeAs::utf8).c_str());
}

void show_errors(const char* name, ImportErrors* errors, std::size_t unchecked) {
  import_errors_settle(errors);
  for (const ImportError& error : errors->earliest) {
    // The text may quote the file's bytes, a NUL or an escape among them.
    const std::string text = text_escaped(error.text, EscapeAs::utf8);
    companion_say(_("%s: %s: %s"), name, import_error_place(*errors, error).c_str(), text.c_str());
  }
  if (errors->count > errors->earliest.size())
    companion_say(ngettext("%s: and %zu more error", "%s: and %zu more errors",
                           errors->count - errors->earliest.size()),
                  name, errors->count - errors->earliest.size());
  if (unchecked > 0)
    companion_say(ngettext("%s: and %zu more row, not checked",
                           "%s: and %zu more rows, not checked", unchecked),
                  name, unchecked);
  companion_say(ngettext("%s: %zu error; nothing imported", "%s: %zu errors; nothing imported",
                         errors->count),
                name, errors->count);
}

// Where the password is asked: the terminal itself when standard input is
// the CSV, else standard input with the prompts on standard error.
PasswordOutcome ask_password(bool csv_on_stdin, const std::string& hash, bool* no_terminal,
                             int* wrong) {
  *no_terminal = false;
  *wrong = 0;
  if (!csv_on_stdin) return import_password_ask(kStandardInput, kStandardError, hash, wrong);
  int tty = -1;
  if (!terminal_device_open(&tty)) {
    *no_terminal = true;
    return PasswordOutcome::ended;
  }
  PasswordOutcome outcome = import_password_ask(tty, tty, hash, wrong);
  terminal_device_close(tty);
  return outcome;
}

// Why the old text.txt was not kept as a backup, so not replaced.
void say_not_kept(const FileError& error) {
  if (error.step == FileStep::create_temp && error.code == EEXIST)
    companion_say(
        _("cannot keep the old %s as a backup: all %d backup names of this second are taken "
          "(%s.DATE, then -2 to -%d); try again in a second, or move some away; it is as it "
          "was, nothing imported"),
        kDataFileName, kBackupNamesPerSecond, kDataFileName, kBackupNamesPerSecond);
  else
    companion_say(_("cannot keep the old %s as a backup: %s; it is as it was, nothing imported"),
                  kDataFileName, file_error_words(error).c_str());
}

// Why text.txt was not saved, of an import or a replace: as it was, or as
// the program that changed it while the password was asked left it.
void say_not_saved(const FileError& error) {
  if (error.step == FileStep::changed)
    companion_say(
        _("cannot save %s: another program changed it since it was read, while the password "
          "was asked; it is as that program left it, nothing imported"),
        kDataFileName);
  else
    companion_say(_("cannot save %s: %s; it is as it was, nothing imported"), kDataFileName,
                  file_error_words(error).c_str());
}

// Why the save cannot be made, told before it: the backup's failure, or
// the save's.
void say_not_possible(bool for_backup, const FileError& error) {
  if (for_backup)
    say_not_kept(error);
  else
    say_not_saved(error);
}

// Whether text.txt can be saved with the changes, and the old one kept for
// a replace, as far as can be told before the save
// (import_books_save_possible): 1 when it seems so; 0, said as the save
// would say it, when not.
int save_possible(const ImportBooks& books, const ImportChanges& changes) {
  bool for_backup = false;
  FileError error{};
  if (import_books_save_possible(books, changes, &for_backup, &error)) return 1;
  say_not_possible(for_backup, error);
  return 0;
}

// Asks the password (ask_password). 1 when it is right; 0, said, when not.
int password_given(bool on_stdin, const std::string& hash) {
  bool no_terminal = false;
  int wrong = 0;
  PasswordOutcome outcome = ask_password(on_stdin, hash, &no_terminal, &wrong);
  // The refusal below names the attempts in words, as its translations do.
  static_assert(kPasswordAttempts == 3, "the refusal says \"three wrong passwords\"");
  if (outcome == PasswordOutcome::right) return 1;
  if (no_terminal)
    companion_say(
        _("the CSV comes on standard input and there is no terminal to ask the password on; "
          "give the file's name instead; nothing imported"));
  else if (outcome == PasswordOutcome::refused)
    companion_say(_("three wrong passwords; nothing imported"));
  else if (outcome == PasswordOutcome::unchecked)
    companion_say(
        _("cannot check the password: its hash could not be computed (out of "
          "memory?); nothing imported"));
  else if (wrong > 0)
    companion_say(ngettext("%d wrong password, then the input ended; nothing imported",
                           "%d wrong passwords, then the input ended; nothing imported",
                           static_cast<unsigned long>(wrong)),
                  wrong);
  else
    companion_say(_("no password given; nothing imported"));
  return 0;
}

// 1 when the save (an import's, or a replace's) was made; 0, said, when
// not, or not safely.
int save_said(ReplaceOutcome replaced, const FileError& error, const std::string& backup) {
  switch (replaced) {
    case ReplaceOutcome::done: return 1;
    case ReplaceOutcome::no_memory: companion_say(_("out of memory; nothing imported")); break;
    case ReplaceOutcome::not_kept: say_not_kept(error); break;
    case ReplaceOutcome::not_saved: say_not_saved(error); break;
    case ReplaceOutcome::unflushed:
      if (backup.empty())
        companion_say(_("%s is replaced, but %s: a power cut may still bring back the old one"),
                      kDataFileName, file_error_words(error).c_str());
      else
        companion_say(
            _("%s is replaced, but %s: a power cut may still bring back the old one, which "
              "is kept as %s"),
            kDataFileName, file_error_words(error).c_str(),
            text_escaped(backup, EscapeAs::locale).c_str());
      break;
  }
  return 0;
}

// Bytes at the end of text.txt as loaded that make no whole record, which
// the load passed over and a save does not keep.
struct LoadedFragment {
  std::size_t bytes;
  long after;  // the record they follow
};

LoadedFragment loaded_fragment(const BookList& catalogue) {
  if (!catalogue.file.known || catalogue.file.absent || catalogue.file.stamp.size <= 0)
    return {0, 0};
  const auto size = static_cast<std::size_t>(catalogue.file.stamp.size);
  return {size % kRecordImageSize, static_cast<long>(size / kRecordImageSize)};
}

// Says that the fragment is not in the text.txt saved, or in a dry run would
// not be.
void say_fragment_dropped(const LoadedFragment& fragment, bool dry_run) {
  if (fragment.bytes == 0) return;
  if (dry_run)
    companion_say(ngettext("%s ends in %zu byte that is no whole record, after record %ld; the "
                           "import would not keep it",
                           "%s ends in %zu bytes that are no whole record, after record %ld; the "
                           "import would not keep them",
                           fragment.bytes),
                  kDataFileName, fragment.bytes, fragment.after);
  else
    companion_say(ngettext("%s ended in %zu byte that is no whole record, after record %ld; it is "
                           "not saved",
                           "%s ended in %zu bytes that are no whole record, after record %ld; "
                           "they are not saved",
                           fragment.bytes),
                  kDataFileName, fragment.bytes, fragment.after);
}

// The import once the folder is locked and the catalogue loaded.
int import_locked(BookList* catalogue, const std::string& hash, const ImportOptions& options) {
  const char* csv_path = options.csv_path;
  bool on_stdin = std::strcmp(csv_path, "-") == 0;
  const std::string shown_name =
      on_stdin ? std::string(_("standard input")) : text_escaped(csv_path, EscapeAs::locale);
  const char* name = shown_name.c_str();
  const SheetKind kind = on_stdin ? SheetKind::none : sheet_kind_of_name(csv_path);
  const LoadedFragment fragment = loaded_fragment(*catalogue);
  // A spreadsheet must be a plain file, which the reader checks; opened
  // without waiting, a FIFO of that name gets there instead of hanging the
  // open until something writes to it.
  int fd = kStandardInput;
  if (!on_stdin && !(kind == SheetKind::none ? file_open_read(csv_path, &fd)
                                             : file_open_read_at_once(csv_path, &fd))) {
    companion_say(_("cannot open %s: %s; nothing imported"), name,
                  file_error_reason(FileError{FileStep::open, errno}));
    return 1;
  }
  ImportRead read{};
  read.sheet_named = options.sheet_name;
  read.cell_notes_kept = !options.dry_run ? 0 : options.list_all ? SIZE_MAX : kListedCells;
  read.books_held = options.replace ? 0 : static_cast<std::size_t>(catalogue->count);
  read.rows_limit =
      read.books_held < kCatalogueBooksLimit ? kCatalogueBooksLimit - read.books_held : 0;
  if (!import_books_start(&read.books, catalogue, options.replace, !options.dry_run)) {
    companion_say(_("out of memory; nothing imported"));
    if (!on_stdin) (void)file_close(fd);
    return 1;
  }
  int whole = kind == SheetKind::none ? read_csv(fd, name, options, &read)
                                      : read_sheet(fd, name, kind, &read);
  progress_end();
  if (!on_stdin) (void)file_close(fd);
  if (!whole) {
    import_books_release(&read.books);
    return 1;
  }
  say_header_taken(name, read);
  // More books than the catalogue can hold: the one thing to say of the file.
  if (read.too_many) {
    const std::string place =
        import_error_place(read.errors, ImportError{read.too_many_line, 0, nullptr, {}});
    if (read.books_held == 0)
      companion_say(_("%s: %s: more books than a catalogue can hold (at most %zu); the rest "
                      "was not read, nothing imported"),
                    name, place.c_str(), kCatalogueBooksLimit);
    else
      companion_say(_("%s: %s: more books than the catalogue can take (it holds %zu, at "
                      "most %zu); the rest was not read, nothing imported"),
                    name, place.c_str(), read.books_held, kCatalogueBooksLimit);
    import_books_release(&read.books);
    return 1;
  }
  // A replace takes the place of every number, so the file's numbers need
  // only differ among themselves.
  BookList no_books;
  book_list_init(&no_books);
  no_books.count = 0;
  if (read.header_ok)
    import_numbers_check(&read.numbers, options.replace ? no_books : *catalogue, read.columns,
                         &read.errors);
  if (read.errors.count > 0) {
    show_errors(name, &read.errors, read.unchecked);
    import_books_release(&read.books);
    return 1;
  }
  ImportChanges changes;
  std::vector<BookChange> listing;
  FileError error{};
  if (!import_books_end(&read.books, &changes, options.dry_run ? &listing : nullptr, &error)) {
    if (error.step == FileStep::memory)
      companion_say(_("out of memory; nothing imported"));
    else
      companion_say(_("cannot read back the books written to the new %s: %s; nothing imported"),
                    kDataFileName, file_error_words(error).c_str());
    import_books_release(&read.books);
    return 1;
  }
  if (read.books.taken == 0 && options.replace) {
    companion_say(
        _("%s holds no books, and --replace never leaves the catalogue empty; nothing changed"),
        name);
    import_books_release(&read.books);
    return 1;
  }
  if (read.books.taken == 0) {
    companion_say(_("%s holds no books; nothing to import"), name);
    import_books_release(&read.books);
    return 0;
  }
  // What the save will need, looked at before the password is asked, in a
  // dry run as in the real run.
  if (!save_possible(read.books, changes)) {
    import_books_release(&read.books);
    return 1;
  }
  if (options.dry_run) {
    import_listing_show_cells(read.errors, read.cell_notes, read.cell_notes_count);
    import_listing_show(listing, options.list_all, read.cell_notes.size());
    import_changes_show(changes, options, "");
    say_fragment_dropped(fragment, true);
    import_books_release(&read.books);
    return 0;
  }

  if (!password_given(on_stdin, hash)) {
    import_books_release(&read.books);
    return 1;
  }

  std::string backup;
  const ReplaceOutcome saved = import_books_save(&read.books, &backup, &error);
  import_books_release(&read.books);
  if (!save_said(saved, error, backup)) return 1;
  import_changes_show(changes, options, backup);
  say_fragment_dropped(fragment, false);
  return companion_exit(0, _("the books are imported all the same"));
}

// The name of a path without its folders (a backslash ends one too, as
// on Windows; no backup's name holds one).
std::string name_alone(const char* path) {
  std::string name = path;
  std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Every whole record of the catalogue file open on `fd`, appended as new
// records; the reader owns and closes the file. 1 on success; 0 with *error
// set.
int read_records(int fd, std::vector<BookRecord*>* records, FileError* error) {
  BookReader reader;
  if (!book_reader_start(&reader, fd, error)) return 0;
  BookRecord record;
  while (book_reader_next(&reader, &record, error)) {
    BookRecord* kept = new (std::nothrow) BookRecord(record);
    if (!kept) {
      file_error_set(error, FileStep::memory, ENOMEM);
      break;
    }
    records->push_back(kept);
  }
  book_reader_close(&reader);
  return error->step == FileStep::none;
}

// --restore: the backup put back as the catalogue once the folder is locked
// and the catalogue loaded, byte for byte, through the replace's own steps
// (the text.txt it replaces kept as a new backup); the summary is the
// replace's.
int restore_locked(BookList* catalogue, const std::string& hash, const ImportOptions& options) {
  const std::string shown_name = text_escaped(options.restore, EscapeAs::locale);
  const char* name = shown_name.c_str();
  if (!backup_file_name_is_of(name_alone(options.restore), kDataFileName)) {
    companion_say(_("%s is no backup of %s: --restore takes one by the name --replace gives it "
                    "(%s.DATE); nothing changed"),
                  name, kDataFileName, kDataFileName);
    return 1;
  }
  int fd = -1;
  FileError error{};
  FileInfo info;
  if (!plain_file_open(options.restore, PlainFileMissing::fail, &fd, &error)) {
    companion_say(_("cannot read %s: %s; nothing changed"), name, file_error_words(error).c_str());
    return 1;
  }
  const std::int64_t size = file_info_of(fd, &info) ? info.size : 0;
  // What the save will need, looked at before the copy is made.
  ImportOptions as_replace = options;
  as_replace.replace = true;
  bool for_backup = false;
  if (!data_file_replace_possible(catalogue->folder, size, true, &for_backup, &error)) {
    (void)file_close(fd);
    say_not_possible(for_backup, error);
    return 1;
  }
  BookWriter writer{};
  writer.file.fd = -1;  // none open, for book_writer_abandon
  error = FileError{FileStep::none, 0};
  std::vector<BookRecord*> records;
  auto release = [&records] {
    for (BookRecord* record : records) delete record;
    records.clear();
  };
  // A dry run reads the records alone; the real run copies the file into
  // the new text.txt as it reads them.
  const int opened = !options.dry_run && book_writer_open(&writer, catalogue->folder);
  const int copied = options.dry_run ? read_records(fd, &records, &error)
                                     : opened && book_writer_copy(&writer, fd, &records, &error);
  if (!options.dry_run) (void)file_close(fd);
  if ((!options.dry_run && !opened) || !copied) {
    if (!opened) error = writer.failed;
    book_writer_abandon(&writer);
    release();
    if (error.step == FileStep::read)
      companion_say(_("cannot read %s: %s; nothing changed"), name,
                    file_error_words(error).c_str());
    else
      say_not_saved(error);
    return 1;
  }
  if (records.empty()) {
    book_writer_abandon(&writer);
    companion_say(_("%s holds no books, and a restore never leaves the catalogue empty; nothing "
                    "changed"),
                  name);
    return 1;
  }
  ImportChanges changes;
  std::vector<BookChange> listing;
  if (!import_changes_count(*catalogue, records, true, &changes,
                            options.dry_run ? &listing : nullptr)) {
    release();
    book_writer_abandon(&writer);
    companion_say(_("out of memory; nothing imported"));
    return 1;
  }
  if (options.dry_run) {
    // Book by book, as a replace's dry run lists them.
    import_listing_show(listing, options.list_all);
    import_changes_show(changes, as_replace, "");
    release();
    return 0;
  }
  release();
  if (!password_given(false, hash)) {
    book_writer_abandon(&writer);
    return 1;
  }
  std::string backup;
  if (!save_said(import_replace_commit(catalogue, &writer, &backup, &error), error, backup))
    return 1;
  import_changes_show(changes, as_replace, backup);
  return companion_exit(0, _("the backup is restored all the same"));
}

// The password's setting, for an import: 1 when it can be checked; 0, said,
// when not.
int settings_ready(const char* folder, std::string* hash) {
  FileError error{};
  switch (password_setting_read(folder, hash, &error)) {
    case PasswordSetting::ready: return 1;
    case PasswordSetting::absent:
      companion_say(
          _("this catalogue has no password yet (no %s): start bookcat here once to choose one; "
            "nothing imported"),
          kSettingsFileName);
      return 0;
    case PasswordSetting::unusable:
      companion_say(_("cannot use %s: %s; nothing imported"), kSettingsFileName,
                    file_error_words(error).c_str());
      return 0;
    case PasswordSetting::needs_crypt:
      companion_say(
          _("the password in %s was saved in the crypt form of an earlier bookcat on Linux, "
            "which this build cannot check: remove %s and start bookcat here to set a new one "
            "(it may be the old one); nothing imported"),
          kSettingsFileName, kSettingsFileName);
      return 0;
  }
  return 0;
}

// A dry run needs no password, but says when the real import will lack one.
// Returns 1.
int dry_run_settings(const char* folder) {
  std::string hash;
  FileError error{};
  if (password_setting_read(folder, &hash, &error) == PasswordSetting::absent)
    companion_say(
        _("this catalogue has no password yet (no %s): the real import needs one, so start "
          "bookcat here once to choose it"),
        kSettingsFileName);
  return 1;
}

}  // namespace

int import_run(const char* folder, const ImportOptions& options, BookList* catalogue) {
  companion_say_as("bookcat-import");
  // Past a file-size limit a write then fails with EFBIG, which is reported
  // and leaves the old file whole.
  signal_actions_ignore_file_size_limit();
  // The new text.txt may be written while the CSV is read, before the
  // password is asked: a signal that ends the import takes it along.
  atomic_file_remove_at_signal();
  if (options.encoding && !csv_encoding_known(options.encoding)) {
    const std::string name = text_escaped(options.encoding, EscapeAs::locale);
    if (text_encodings_through_iconv())
      companion_say(_("iconv knows no encoding %s to read the file in; nothing imported"),
                    name.c_str());
    else
      companion_say(
          // TRANSLATORS: the second %s lists the encodings the program reads
          // itself, with the text of ", " between them.
          _("this build knows no encoding %s to read the file in: it reads %s only; nothing "
            "imported"),
          name.c_str(), text_encodings_own(_(", ")).c_str());
    return 1;
  }
  CatalogueLock lock{};
  FileError error{};
  if (!catalogue_lock_take(&lock, folder, &error)) {
    if (options.dry_run && error.step == FileStep::lock)
      // A dry run changes nothing: it reads the catalogue as it is.
      companion_say(
          _("another program is working in this folder (bookcat, or another import): the dry run "
            "reads the catalogue as it is now, and it may change before the real import"));
    else if (error.step == FileStep::lock)
      companion_say(
          _("another program is working in this folder (bookcat, or another import); quit it "
            "first; nothing imported"));
    else if (error.step == FileStep::folder && error.code == ENOENT)
      companion_say(_("the folder worked in is gone (it was removed); nothing imported"));
    else if (error.step == FileStep::folder)
      companion_say(_("cannot read the folder worked in: %s; nothing imported"),
                    file_error_reason(error));
    else
      companion_say(_("cannot use %s: %s; nothing imported"), kDataFileName,
                    file_error_words(error).c_str());
    if (!(options.dry_run && error.step == FileStep::lock)) return 1;
  }
  int status = 1;
  std::string hash;
  book_list_init(catalogue);
  catalogue->count = 0;
  // A dry run asks no password, and reads a catalogue whatever its order.
  if (options.dry_run ? dry_run_settings(folder) : settings_ready(folder, &hash)) {
    if (options.dry_run ? books_load_as_is(catalogue, folder, &error)
                        : books_load_existing(catalogue, folder, &error))
      status = options.restore ? restore_locked(catalogue, hash, options)
                               : import_locked(catalogue, hash, options);
    else
      companion_say(_("cannot read %s: %s; nothing imported"), kDataFileName,
                    file_error_words(error).c_str());
  }
  catalogue_lock_release(&lock);
  return status;
}
