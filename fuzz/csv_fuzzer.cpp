// libFuzzer target for the companions' CSV reading: any bytes as a CSV file
// for bookcat-import. Its encoding and separator are told from its header
// row as the import tells them; a file that is not UTF-8 is converted whole
// and in two pieces, which must agree, and read converted. The reader
// splits plain lines itself and hands the
// rest to libcsv; read so and read wholly by libcsv, in two pieces cut where
// the first input byte says, the file must give the same rows, the same end
// and the same line numbers. The limits on a field's size and a row's fields
// are set low enough for the fuzzer's inputs to reach them. Every row then goes through the
// import's checks (header, fields, numbers), which must stay within their bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companions/book_columns.h"
#include "csv/csv_encoding.h"
#include "csv/csv_reader.h"
#include "companions/import_check.h"
#include "encoding/convert.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Rows {
  std::vector<std::vector<std::string>> fields;
  std::vector<long> lines;
};

void keep_row(const CsvRow& row, void* data) {
  Rows* rows = static_cast<Rows*>(data);
  rows->fields.emplace_back();
  for (std::size_t i = 0; i < row.count; ++i) rows->fields.back().emplace_back(row.fields[i]);
  rows->lines.push_back(row.line);
}

// Reads the text in two pieces; returns whether it was CSV to its end.
int read_rows(const char* text, std::size_t size, std::size_t cut, bool libcsv_only, char separator,
              Rows* rows, long* error_line, CsvStop* stop) {
  CsvReader reader;
  if (!csv_reader_init(&reader, keep_row, rows)) fuzz_fail("libcsv cannot start");
  csv_reader_set_separator(&reader, separator);
  reader.libcsv_only = libcsv_only;
  reader.field_limit = 256;
  reader.fields_limit = 32;
  int ok = csv_reader_feed(&reader, text, cut) && csv_reader_feed(&reader, text + cut, size - cut);
  ok = csv_reader_finish(&reader) && ok;
  *error_line = reader.error_line;
  *stop = reader.stop;
  csv_reader_release(&reader);
  return ok;
}

// The import's checks over the rows, as bookcat-import runs them.
void check_rows(const Rows& rows) {
  ImportErrors errors{};
  ImportColumns columns{};
  std::vector<NumberAt> numbers;
  bool header = false;
  for (std::size_t r = 0; r < rows.fields.size(); ++r) {
    CsvRow row;
    for (const std::string& field : rows.fields[r]) row.fields.emplace_back(field);
    row.count = row.fields.size();
    row.line = rows.lines[r];
    if (!header) {
      header = true;
      if (!import_columns_read(&columns, row, &errors)) return;
      continue;
    }
    if (import_row_is_blank(columns, row)) continue;
    BookRecord record{};
    if (import_row_read(columns, row, &record, &errors))
      numbers.push_back(NumberAt{record.reg_no, row.line});
  }
  BookList empty{};
  import_numbers_check(&numbers, empty, columns, &errors);
  import_errors_settle(&errors);
  if (errors.earliest.size() > kErrorsShown || errors.earliest.size() > errors.count)
    fuzz_fail("more errors kept than counted or shown");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  std::size_t text_size = size - 1;
  std::size_t cut = text_size == 0 ? 0 : data[0] % (text_size + 1);
  CsvFormat format;
  std::string tried;
  char separator = ',';
  std::string decoded;
  if (csv_encoding_detect(std::string_view(text, text_size), true, nullptr, 0, kBookCsvColumns,
                          &format, &tried)) {
    separator = format.separator;
    if (!format.utf8) {
      CsvDecoder whole_decoder;
      CsvDecoder piece_decoder;
      if (!csv_decoder_open(&whole_decoder, format.encoding.c_str()) ||
          !csv_decoder_open(&piece_decoder, format.encoding.c_str()))
        fuzz_fail("iconv cannot convert what was detected");
      int whole_text = csv_decoder_feed(&whole_decoder, text, text_size, true);
      std::string pieces;
      int piece_text = csv_decoder_feed(&piece_decoder, text, cut, false);
      pieces = piece_decoder.out;
      if (piece_text) {
        piece_text = csv_decoder_feed(&piece_decoder, text + cut, text_size - cut, true);
        pieces += piece_decoder.out;
      }
      if (piece_text != whole_text || pieces != whole_decoder.out)
        fuzz_fail("the conversion in two pieces differs from the whole");
      decoded = whole_decoder.out;
      csv_decoder_release(&whole_decoder);
      csv_decoder_release(&piece_decoder);
      text = decoded.data();
      text_size = decoded.size();
      cut = cut < text_size ? cut : text_size;
    }
  }
  Rows split;
  Rows whole;
  long split_error = 0;
  long whole_error = 0;
  CsvStop split_stop = CsvStop::none;
  CsvStop whole_stop = CsvStop::none;
  int split_ok =
      read_rows(text, text_size, cut, false, separator, &split, &split_error, &split_stop);
  int whole_ok =
      read_rows(text, text_size, text_size, true, separator, &whole, &whole_error, &whole_stop);
  if (split_ok != whole_ok || split_error != whole_error || split_stop != whole_stop)
    fuzz_fail("the reader and libcsv end differently");
  if (split.fields != whole.fields) fuzz_fail("the reader and libcsv give other fields");
  if (split.lines != whole.lines) fuzz_fail("the reader and libcsv give other lines");
  check_rows(split);
  return 0;
}
