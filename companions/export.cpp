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

#include "companions/book_columns.h"
#include "companions/csv_writer.h"
#include "encoding/convert.h"
#include "sheet/xlsx_writer.h"
#include "store/atomic_file.h"
#include "store/data_file.h"
#include "store/settings.h"

namespace {

constexpr std::size_t kFlushSize = 1 << 20;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::size_t kReportedRecords = 20;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  std::fputs("bookcat-export: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

// Where the CSV goes: a stream written as it goes (standard output, or an
// -o FILE that is a FIFO, a terminal or a device), or a new file that
// replaces the named one when it is complete.
struct Sink {
  int stream;        // -1 when the CSV goes to `file`
  AtomicFile file;
  const char* name;  // for messages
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
  struct stat info;
  const bool exists = stat(path, &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    say("%s names a folder, not a file", path);
    return 0;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      say("cannot open %s: %s", path, std::strerror(errno));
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
      say("%s is the catalogue's own %s; choose another name", path, own);
      return 0;
    }
  }
  FilePlace place;
  FileError error{};
  if (!atomic_file_locate(path, &place, &error)) {
    if (error.step == FileStep::dangling_link)
      say("cannot write %s: it is a link to nothing", path);
    else if (error.step == FileStep::foreign_link)
      say("cannot write %s: it is a link of another user, or leads to another user's file", path);
    else
      say("cannot write %s: %s", path, std::strerror(error.code));
    return 0;
  }
  if (place.name.empty() || place.name == "." || place.name == "..") {
    say("%s names a folder, not a file", path);
    return 0;
  }
  const std::string target = file_place_path(place);
  mode_t mode;
  if (stat(target.c_str(), &info) == 0) {
    // Replacing a file takes only the folder's permission. Root may write any.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM)) {
      say("cannot write %s: %s", path, std::strerror(errno));
      return 0;
    }
    mode = info.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (!atomic_file_open(&sink->file, place.folder.c_str(), place.name.c_str(), mode, &error)) {
    say("cannot create %s: %s", path, std::strerror(error.code));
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
  if (out->bytes.size() - out->filled < size) out->bytes.resize(out->filled + size + kFlushSize / 4);
  return out->bytes.data() + out->filled;
}

void put_bytes(RowBuffer* out, const char* bytes, std::size_t size) {
  std::memcpy(room_for(out, size), bytes, size);
  out->filled += size;
}

// Puts a text field as UTF-8, quoted when it must be; counts the bytes that
// do not decode.
void put_text(RowBuffer* out, const char* field, std::size_t width, std::size_t* replaced) {
  std::size_t length = strnlen(field, width);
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
  *replaced += bad;
  bool plain = true;
  for (std::size_t i = 0; i < size && plain; ++i)
    plain = text[i] != ',' && text[i] != '"' && text[i] != '\r' && text[i] != '\n';
  if (plain) {
    out->filled += size;
    return;
  }
  std::string quoted;
  csv_field_append(&quoted, text, size);
  put_bytes(out, quoted.data(), quoted.size());
}

void put_number(RowBuffer* out, int32_t value) {
  char* at = room_for(out, 11);
  out->filled += static_cast<std::size_t>(std::to_chars(at, at + 11, value).ptr - at);
}

void put_char(RowBuffer* out, char c) {
  *room_for(out, 1) = c;
  out->filled += 1;
}

// The record as a row; returns the columns whose text had bytes that do not
// decode, and how many, in `replaced`.
void put_record(RowBuffer* out, const BookRecord& record, std::size_t (&replaced)[kBookColumnCount]) {
  put_number(out, record.reg_no);
  put_char(out, ',');
  put_text(out, record.title, kTitleWidth, &replaced[static_cast<int>(BookColumn::title)]);
  put_char(out, ',');
  put_text(out, record.author, kAuthorWidth, &replaced[static_cast<int>(BookColumn::author)]);
  put_char(out, ',');
  put_number(out, record.class_no);
  put_char(out, ',');
  put_text(out, record.publisher, kPublisherWidth, &replaced[static_cast<int>(BookColumn::publisher)]);
  put_char(out, ',');
  put_text(out, record.pub_date, kPubDateWidth, &replaced[static_cast<int>(BookColumn::pub_date)]);
  put_char(out, ',');
  put_text(out, record.price, kPriceWidth, &replaced[static_cast<int>(BookColumn::price)]);
  put_bytes(out, "\r\n", 2);
}

void report_replaced(long index, const BookRecord& record,
                     const std::size_t (&replaced)[kBookColumnCount]) {
  std::string where;
  for (std::size_t column = 0; column < kBookColumnCount; ++column) {
    if (replaced[column] == 0) continue;
    if (!where.empty()) where += ", ";
    where.append(kBookColumnNames[column]).append(" (").append(std::to_string(replaced[column])).append(")");
  }
  say("record %ld (登录号 %d): bytes that do not decode, written as U+FFFD, in %s", index,
      record.reg_no, where.c_str());
}

void report_open_failure(const FileError& error) {
  if (error.step == FileStep::open && error.code == ENOENT)
    say("there is no %s in this folder: run bookcat-export where the catalogue is", kDataFileName);
  else if (error.step == FileStep::not_regular)
    say("cannot read %s: it is not a regular file", kDataFileName);
  else
    say("cannot read %s: %s", kDataFileName, std::strerror(error.code));
}

// The records as an .xlsx workbook into the sink's new file, which
// libxlsxwriter writes through its name in /proc/self/fd: the very file
// created for the replace, whatever happens to names in its folder. On
// failure the new file is removed and the old one stays. Returns the exit
// status.
int export_xlsx(BookReader* reader, Sink* sink) {
  if (sink->stream >= 0) {
    say("cannot write %s: an .xlsx workbook goes to a plain file only", sink->name);
    close(sink->stream);
    return 1;
  }
  // A catalogue larger than a sheet is refused before anything is written.
  struct stat info;
  if (fstat(reader->fd, &info) == 0 &&
      static_cast<uint64_t>(info.st_size) / kRecordImageSize > kXlsxBooksLimit) {
    say("cannot write %s: a sheet holds at most %u books, and %s holds %llu; export it as CSV",
        sink->name, kXlsxBooksLimit, kDataFileName,
        static_cast<unsigned long long>(info.st_size) / kRecordImageSize);
    atomic_file_abandon(&sink->file);
    return 1;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(sink->file.fd);
  XlsxWriter writer;
  if (!xlsx_writer_open(&writer, path.c_str(), sink->file.folder.c_str())) {
    say("cannot write %s: %s", sink->name, xlsx_writer_error(writer));
    atomic_file_abandon(&sink->file);
    return 1;
  }
  long index = 0;
  long undecodable = 0;
  bool written = true;
  BookRecord record;
  FileError error{};
  while (written && book_reader_next(reader, &record, &error)) {
    ++index;
    std::size_t replaced[kBookColumnCount] = {};
    written = xlsx_writer_add(&writer, record, replaced);
    bool any = false;
    for (std::size_t count : replaced) any = any || count > 0;
    if (any && ++undecodable <= static_cast<long>(kReportedRecords))
      report_replaced(index, record, replaced);
  }
  if (!written || error.step != FileStep::none) {
    if (!written)
      say("cannot write %s: %s", sink->name, xlsx_writer_error(writer));
    else
      say("cannot read %s after record %ld: %s", kDataFileName, index, std::strerror(error.code));
    xlsx_writer_abandon(&writer);
    atomic_file_abandon(&sink->file);
    return 1;
  }
  if (!xlsx_writer_close(&writer)) {
    say("cannot write %s: %s", sink->name, xlsx_writer_error(writer));
    atomic_file_abandon(&sink->file);
    return 1;
  }
  if (!atomic_file_commit(&sink->file, &error)) {
    say("cannot write %s: %s", sink->name, std::strerror(error.code));
    return 1;
  }
  if (undecodable > static_cast<long>(kReportedRecords))
    say("and %ld more records with bytes that do not decode", undecodable - static_cast<long>(kReportedRecords));
  if (reader->fragment > 0)
    say("%s ends in %zu bytes that are no whole record, after record %ld; they were not exported",
        kDataFileName, reader->fragment, index);
  return 0;
}

}  // namespace

int export_run(const char* folder, const ExportOptions& options) {
  // Past a file-size limit a write then fails with EFBIG, which is reported
  // and leaves the old file whole, instead of the signal ending the program
  // without a word and with its temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!encoding_open()) {
    say("iconv cannot convert between GB18030 and UTF-8");
    return 1;
  }
  BookReader reader;
  FileError error{};
  if (!book_reader_open(&reader, folder, &error)) {
    report_open_failure(error);
    return 1;
  }
  Sink sink{options.output ? -1 : STDOUT_FILENO, AtomicFile{-1, "", "", ""}, options.output};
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
  std::string header[kBookColumnCount];
  for (std::size_t i = 0; i < kBookColumnCount; ++i) header[i] = kBookColumnNames[i];
  csv_row_append(&start, header, kBookColumnCount);
  put_bytes(&out, start.data(), start.size());

  long index = 0;
  long undecodable = 0;  // records with bytes that do not decode
  bool written = true;
  BookRecord record;
  while (written && book_reader_next(&reader, &record, &error)) {
    ++index;
    std::size_t replaced[kBookColumnCount] = {};
    put_record(&out, record, replaced);
    bool any = false;
    for (std::size_t count : replaced) any = any || count > 0;
    if (any && ++undecodable <= static_cast<long>(kReportedRecords))
      report_replaced(index, record, replaced);
    if (out.filled >= kFlushSize) {
      written = sink_write(&sink, out.bytes.data(), out.filled);
      out.filled = 0;
    }
  }
  int status = 0;
  if (written) written = sink_write(&sink, out.bytes.data(), out.filled);
  if (!written) {
    say("cannot write %s: %s", sink.name ? sink.name : "the CSV", std::strerror(errno));
    status = 1;
  } else if (error.step != FileStep::none) {
    say("cannot read %s after record %ld: %s", kDataFileName, index, std::strerror(error.code));
    status = 1;
  }
  if (sink.stream < 0 && status == 0) {
    if (!atomic_file_commit(&sink.file, &error)) {
      say("cannot write %s: %s", sink.name, std::strerror(error.code));
      status = 1;
    }
  } else if (sink.stream < 0) {
    atomic_file_abandon(&sink.file);
  } else if (sink.stream != STDOUT_FILENO && close(sink.stream) != 0 && status == 0) {
    say("cannot write %s: %s", sink.name, std::strerror(errno));
    status = 1;
  }
  if (status == 0) {
    if (undecodable > static_cast<long>(kReportedRecords))
      say("and %ld more records with bytes that do not decode", undecodable - static_cast<long>(kReportedRecords));
    if (reader.fragment > 0)
      say("%s ends in %zu bytes that are no whole record, after record %ld; they were not exported",
          kDataFileName, reader.fragment, index);
  }
  book_reader_close(&reader);
  return status;
}
