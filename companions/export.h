// bookcat-export: the catalogue in text.txt written as CSV, one row per
// record in file order under a header of the column names, text in UTF-8;
// or to a file as an .xlsx workbook of the same rows (sheet/xlsx_writer.h),
// or as one HTML page for readers (companions/html_catalogue.h).
// It only reads text.txt, so it needs neither the password nor the folder's
// lock. What it reports goes to standard error, among it each record that
// bookcat-import would refuse or change (still written): a field filling its
// width, a blank or control character, bytes that do not decode, a
// registration number 0 or one met before.
#pragma once

enum class ExportFormat { csv, xlsx, html };

struct ExportOptions {
  const char* output;  // the file for -o, replaced whole; nullptr for standard output
  bool byte_order_mark;
  ExportFormat format;  // xlsx only with an output file
  const char* title;  // the HTML page's heading, in the locale's encoding; nullptr for the default
};

// Exports folder/text.txt. Returns the exit status: 0 when every record was
// written (records that cannot be imported back and a trailing fragment
// are reported, not failures), 1 when text.txt cannot be read or the CSV cannot be written.
int export_run(const char* folder, const ExportOptions& options);
