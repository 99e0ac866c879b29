#include "companions/export.h"

#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "store/book_fields.h"
#include "companions/csv_writer.h"
#include "companions/escaped_text.h"
#include "encoding/convert.h"
#include "platform/messages.h"
#include "sheet/xlsx_writer.h"
#include "store/atomic_file.h"
#include "store/data_file.h"
#include "store/settings.h"
#include "words/file_error_words.h"

namespace {

constexpr std::size_t kFlushSize = 1 << 20;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::size_t kReportedRecords = 20;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = messages_vformat(format, arguments);
  va_end(arguments);
  messages_print(stderr, "bookcat-export: %s\n", text.c_str());
}

// Where the CSV goes: a stream written as it goes (standard output, or an
// -o FILE that is a FIFO, a terminal or a device), or a new file that
// replaces the named one when it is complete.
struct Sink {
  int stream;  // -1 when the CSV goes to `file`
  AtomicFile file;
  std::string name;  // for messages, escaped
};

int sink_write(Sink* sink, const char* bytes, std::size_t size) {
  if (sink->stream < 0) {
    FileError error{};
    if (atomic_file_write(&sink->file, bytes, size, &error)) return 1;
    errno = error.code;
    return 0;
  }
  const char* at = bytes;
  std::size_t left = size;
  while (left > 0) {
    ssize_t n = write(sink->stream, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return 1;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Opens where -o sends the CSV. A FIFO, a terminal or a device (such as
// /dev/null) is written as it goes: there is no file to replace. Anything
// else is replaced whole once the CSV is complete, in the file a link of
// that name leads to, as the catalogue is saved, with the old file's mode;
// never the catalogue's own files, and never a file the user may not write.
int sink_open(Sink* sink, const char* folder, const char* path) {
  const char* shown = sink->name.c_str();
  struct stat info;
  const bool exists = stat(path, &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    say(_("%s names a folder, not a file"), shown);
    return 0;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      say(_("cannot open %s: %s"), shown, std::strerror(errno));
      return 0;
    }
    // Still no plain file, which writing as it goes would change in part.
    if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
      sink->stream = fd;
      return 1;
    }
    close(fd);
  }
  for (const char* own : {kDataFileName, kSettingsFileName}) {
    std::string own_path = folder;
    own_path.append("/").append(own);
    if (same_file(path, own_path)) {
      say(_("%s is the catalogue's own %s; choose another name"), shown, own);
      return 0;
    }
  }
  FilePlace place;
  FileError error{};
  if (!atomic_file_locate(path, &place, &error)) {
    if (error.step == FileStep::dangling_link)
      say(_("cannot write %s: it is a link to nothing"), shown);
    else if (error.step == FileStep::foreign_link)
      say(_("cannot write %s: it is a link of another user, or leads to another user's file"),
          shown);
    else
      say(_("cannot write %s: %s"), shown, file_error_reason(error));
    return 0;
  }
  if (place.name.empty() || place.name == "." || place.name == "..") {
    say(_("%s names a folder, not a file"), shown);
    return 0;
  }
  const std::string target = file_place_path(place);
  mode_t mode;
  const bool replacing = stat(target.c_str(), &info) == 0;
  if (replacing) {
    // Replacing a file takes only the folder's permission. Root may write any.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM)) {
      say(_("cannot write %s: %s"), shown, std::strerror(errno));
      return 0;
    }
    mode = info.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // What an export killed before its end left here, by this export's
  // naming, goes now; a file another export is writing stays.
  atomic_file_remove_leftovers(place.folder.c_str(), place.name.c_str());
  if (!atomic_file_open(&sink->file, place.folder.c_str(), place.name.c_str(), mode, &error)) {
    // The file is there, but no new one can be made beside it to replace
    // it (as in /proc), where the system's reason would say "No such file".
    if (replacing && error.code == ENOENT)
      say(_("cannot write %s: it cannot be replaced, as no new file can be made in its folder"),
          shown);
    else if (replacing)
      say(_("cannot write %s: no new file can be made in its folder to replace it (%s)"), shown,
          file_error_reason(error));
    else
      say(_("cannot create %s: %s"), shown, file_error_reason(error));
    return 0;
  }
  return 1;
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
// by column where a field is the cause.
struct RecordFaults {
  std::size_t replaced[kBookFieldCount];  // bytes that do not decode
  bool full[kBookFieldCount];             // the field fills its width, with no NUL
  bool refused[kBookFieldCount];          // a blank or control character
  bool zero;                              // registration number 0
  long first_with_number;                 // the record that had its number first, else 0
};

bool record_faults_any(const RecordFaults& faults) {
  bool any = faults.zero || faults.first_with_number > 0;
  for (std::size_t column = 0; column < kBookFieldCount; ++column)
    any = any || faults.replaced[column] > 0 || faults.full[column] || faults.refused[column];
  return any;
}

// What a byte of UTF-8 text asks for: quotes around the field (a comma, a
// quote, a line break), a note (a character below U+0021 or DEL, which no
// field the console can find holds), or a look at the next byte (0xC2 may
// start one of U+0080 to U+009F, which it holds neither).
constexpr unsigned char kQuote = 1;
constexpr unsigned char kRefused = 2;
constexpr unsigned char kMaybeC1 = 4;

constexpr struct ByteKinds {
  unsigned char of[256];
  constexpr ByteKinds() : of() {
    for (int c = 0; c <= ' '; ++c) of[c] = kRefused;
    of[0x7F] = kRefused;
    of[static_cast<unsigned char>(',')] = kQuote;
    of[static_cast<unsigned char>('"')] = kQuote;
    of[static_cast<unsigned char>('\r')] = kQuote | kRefused;
    of[static_cast<unsigned char>('\n')] = kQuote | kRefused;
    of[0xC2] = kMaybeC1;
  }
} kByteKinds;

// The kinds of the bytes of the text, together; a 0xC2 counts only when it
// starts one of U+0080 to U+009F.
unsigned char text_kinds(const char* text, std::size_t size) {
  unsigned char kinds = 0;
  for (std::size_t i = 0; i < size; ++i)
    kinds |= kByteKinds.of[static_cast<unsigned char>(text[i])];
  if (kinds & kMaybeC1) {
    kinds &= static_cast<unsigned char>(~kMaybeC1);
    for (std::size_t i = 0; i + 1 < size; ++i)
      if (text[i] == '\xC2' && static_cast<unsigned char>(text[i + 1]) <= 0x9F) kinds |= kRefused;
  }
  return kinds;
}

// Puts a text field as UTF-8, quoted when it must be; notes in *faults the
// bytes that do not decode and what else an import would refuse.
void put_text(RowBuffer* out, const char* field, std::size_t width, BookField column,
              RecordFaults* faults) {
  std::size_t length = strnlen(field, width);
  std::size_t index = static_cast<std::size_t>(column);
  faults->full[index] = length == width;
  // A byte becomes at most three bytes of UTF-8 (U+FFFD, the euro sign).
  char* text = room_for(out, 3 * length + 64);
  std::size_t used = 0;
  std::size_t size = 0;
  std::size_t bad = 0;
  while (!encoding_to_utf8_into(field, length, true, kReplacement, text,
                                out->bytes.size() - out->filled, &used, &size, &bad)) {
    text = room_for(out, out->bytes.size() - out->filled + 3 * length + 64);
    bad = 0;
  }
  faults->replaced[index] += bad;
  unsigned char kinds = text_kinds(text, size);
  faults->refused[index] = kinds & kRefused;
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

// The record as a row; notes in *faults what an import would refuse or
// change.
void put_record(RowBuffer* out, const BookRecord& record, RecordFaults* faults) {
  faults->zero = record.reg_no == 0;
  for (const BookFieldInfo& field : kBookFields) {
    if (field.field != BookField::reg_no) put_char(out, ',');
    if (field.number)
      put_number(out, *book_field_number(record, field));
    else
      put_text(out, book_field_text(record, field), field.width, field.field, faults);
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
    if (!where.empty()) reason(messages_format(format, where.c_str()));
  };
  bool replaced[kBookFieldCount];
  for (std::size_t column = 0; column < kBookFieldCount; ++column)
    replaced[column] = faults.replaced[column] > 0;
  if (faults.zero) reason("登录号 0");
  if (faults.first_with_number > 0)
    reason(messages_format(_("登录号 again (first in record %ld)"), faults.first_with_number));
  columns(_("the whole width filled in %s"), faults.full, nullptr);
  columns(_("blanks or control characters in %s"), faults.refused, nullptr);
  columns(_("bytes that do not decode, written as U+FFFD, in %s"), replaced, faults.replaced);
  say(_("record %ld (登录号 %d) cannot be imported back: %s"), index, record.reg_no, why.c_str());
}

void report_open_failure(const FileError& error) {
  if (error.step == FileStep::open && error.code == ENOENT)
    say(_("there is no %s in this folder: run bookcat-export where the catalogue is"),
        kDataFileName);
  else if (error.step == FileStep::not_regular)
    say(_("cannot read %s: it is not a regular file"), kDataFileName);
  else
    say(_("cannot read %s: %s"), kDataFileName, file_error_reason(error));
}

// The records as an .xlsx workbook into the sink's new file, which
// libxlsxwriter writes through its name in /proc/self/fd: the very file
// created for the replace, whatever happens to names in its folder. On
// failure the new file is removed and the old one stays. Returns the exit
// status.
int export_xlsx(BookReader* reader, Sink* sink) {
  if (sink->stream >= 0) {
    say(_("cannot write %s: an .xlsx workbook goes to a plain file only"), sink->name.c_str());
    close(sink->stream);
    return 1;
  }
  // A catalogue larger than a sheet is refused before anything is written.
  struct stat info;
  if (fstat(reader->fd, &info) == 0 &&
      static_cast<uint64_t>(info.st_size) / kRecordImageSize > kXlsxBooksLimit) {
    say(_("cannot write %s: a sheet holds at most %u books, and %s holds %llu; export it as CSV"),
        sink->name.c_str(), kXlsxBooksLimit, kDataFileName,
        static_cast<unsigned long long>(info.st_size) / kRecordImageSize);
    atomic_file_abandon(&sink->file);
    return 1;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(sink->file.fd);
  XlsxWriter writer;
  if (!xlsx_writer_open(&writer, path.c_str(), sink->file.folder.c_str())) {
    say(_("cannot write %s: %s"), sink->name.c_str(), xlsx_writer_error(writer));
    atomic_file_abandon(&sink->file);
    return 1;
  }
  long index = 0;
  long faulty = 0;  // records that cannot be imported back as they are
  NumbersSeen seen{{}, {}, true};
  // Each record's row as CSV would have it, made only to note what an
  // import would refuse or change, as the CSV export notes it.
  RowBuffer scratch{std::string(kFlushSize / 4, '\0'), 0};
  bool written = true;
  BookRecord record;
  FileError error{};
  while (written && book_reader_next(reader, &record, &error)) {
    ++index;
    std::size_t replaced[kBookFieldCount] = {};
    written = xlsx_writer_add(&writer, record, replaced);
    RecordFaults faults{};
    scratch.filled = 0;
    put_record(&scratch, record, &faults);
    faults.first_with_number = numbers_seen_note(&seen, record.reg_no, index);
    if (record_faults_any(faults) && ++faulty <= static_cast<long>(kReportedRecords))
      report_faults(index, record, faults);
  }
  if (!written || error.step != FileStep::none) {
    if (!written)
      say(_("cannot write %s: %s"), sink->name.c_str(), xlsx_writer_error(writer));
    else
      say(_("cannot read %s after record %ld: %s"), kDataFileName, index, file_error_reason(error));
    xlsx_writer_abandon(&writer);
    atomic_file_abandon(&sink->file);
    return 1;
  }
  if (!xlsx_writer_close(&writer)) {
    say(_("cannot write %s: %s"), sink->name.c_str(), xlsx_writer_error(writer));
    atomic_file_abandon(&sink->file);
    return 1;
  }
  if (!atomic_file_commit(&sink->file, &error)) {
    say(_("cannot write %s: %s"), sink->name.c_str(), file_error_reason(error));
    return 1;
  }
  if (faulty > static_cast<long>(kReportedRecords))
    say(ngettext("and %ld more record that cannot be imported back",
                 "and %ld more records that cannot be imported back",
                 static_cast<unsigned long>(faulty) - kReportedRecords),
        faulty - static_cast<long>(kReportedRecords));
  if (reader->fragment > 0)
    say(ngettext("%s ends in %zu byte that is no whole record, after record %ld; it was not "
                 "exported",
                 "%s ends in %zu bytes that are no whole record, after record %ld; they were not "
                 "exported",
                 reader->fragment),
        kDataFileName, reader->fragment, index);
  return 0;
}

}  // namespace

int export_run(const char* folder, const ExportOptions& options) {
  // Past a file-size limit a write then fails with EFBIG, which is reported
  // and leaves the old file whole, instead of the signal ending the program
  // without a word and with its temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // Killed by a signal, the export leaves no temporary file behind.
  atomic_file_remove_at_signal();
  if (!encoding_open()) {
    say(_("iconv cannot convert between GB18030 and UTF-8"));
    return 1;
  }
  BookReader reader;
  FileError error{};
  if (!book_reader_open(&reader, folder, &error)) {
    report_open_failure(error);
    return 1;
  }
  Sink sink{
      options.output ? -1 : STDOUT_FILENO, AtomicFile{-1, "", "", ""},
      options.output ? text_escaped(options.output, EscapeAs::locale) : std::string(_("the CSV"))};
  if (options.output && !sink_open(&sink, folder, options.output)) {
    book_reader_close(&reader);
    return 1;
  }
  if (options.format == ExportFormat::xlsx) {
    int status = export_xlsx(&reader, &sink);
    book_reader_close(&reader);
    return status;
  }

  RowBuffer out{std::string(kFlushSize + kFlushSize / 4, '\0'), 0};
  std::string start = options.byte_order_mark ? "\xEF\xBB\xBF" : "";
  std::string header[kBookFieldCount];
  for (std::size_t i = 0; i < kBookFieldCount; ++i) header[i] = kBookFields[i].name;
  csv_row_append(&start, header, kBookFieldCount);
  put_bytes(&out, start.data(), start.size());

  long index = 0;
  long faulty = 0;  // records that cannot be imported back as they are
  NumbersSeen seen{{}, {}, true};
  bool written = true;
  BookRecord record;
  while (written && book_reader_next(&reader, &record, &error)) {
    ++index;
    RecordFaults faults{};
    put_record(&out, record, &faults);
    faults.first_with_number = numbers_seen_note(&seen, record.reg_no, index);
    if (record_faults_any(faults) && ++faulty <= static_cast<long>(kReportedRecords))
      report_faults(index, record, faults);
    if (out.filled >= kFlushSize) {
      written = sink_write(&sink, out.bytes.data(), out.filled);
      out.filled = 0;
    }
  }
  int status = 0;
  if (written) written = sink_write(&sink, out.bytes.data(), out.filled);
  if (!written) {
    say(_("cannot write %s: %s"), sink.name.c_str(), std::strerror(errno));
    status = 1;
  } else if (error.step != FileStep::none) {
    say(_("cannot read %s after record %ld: %s"), kDataFileName, index, file_error_reason(error));
    status = 1;
  }
  if (sink.stream < 0 && status == 0) {
    if (!atomic_file_commit(&sink.file, &error)) {
      say(_("cannot write %s: %s"), sink.name.c_str(), file_error_reason(error));
      status = 1;
    }
  } else if (sink.stream < 0) {
    atomic_file_abandon(&sink.file);
  } else if (sink.stream != STDOUT_FILENO && close(sink.stream) != 0 && status == 0) {
    say(_("cannot write %s: %s"), sink.name.c_str(), std::strerror(errno));
    status = 1;
  }
  if (status == 0) {
    if (faulty > static_cast<long>(kReportedRecords))
      say(ngettext("and %ld more record that cannot be imported back",
                   "and %ld more records that cannot be imported back",
                   static_cast<unsigned long>(faulty) - kReportedRecords),
          faulty - static_cast<long>(kReportedRecords));
    if (reader.fragment > 0)
      say(ngettext("%s ends in %zu byte that is no whole record, after record %ld; it was not "
                   "exported",
                   "%s ends in %zu bytes that are no whole record, after record %ld; they were not "
                   "exported",
                   reader.fragment),
          kDataFileName, reader.fragment, index);
  }
  book_reader_close(&reader);
  return status;
}
