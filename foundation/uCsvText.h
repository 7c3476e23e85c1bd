// Delimited text (CSV) read and written the one way every import, export and
// conversion of the system does it. Quoted text reads as RFC 4180 reads it:
// a value in double quotes may hold the separator, doubled quotes and line
// breaks; unquoted values stand beside quoted ones. Plain text splits each
// line at every separator and gives quotes no meaning. A record that breaks
// the quoting rules is handed back with the reason, never read as something
// else. Free functions; safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TCsvRules {
  // The one character that separates values; any other text (none, or
  // longer) separates nothing and each record is one value.
  std::string Separator = ",";
  // Values may be enclosed in double quotes (RFC 4180); otherwise a quote is
  // an ordinary character.
  bool Quoted = true;
};

// One record of the text.
struct TCsvRecord {
  std::vector<std::string> fields;  // the values, quotes taken off
  std::string text;                 // the record as the text holds it, its inner line breaks kept
  size_t line = 0;                  // the text's line (from 1) the record starts on
  std::string error;                // why the record cannot be read; "" when it can

  // True for a record of nothing but blanks and control characters, which
  // readers pass over.
  bool Blank() const;
};

// The records of `text`, which ends each record at CR, LF or CR LF outside
// quotes. An unreadable record (a quote inside an unquoted value, text after
// a closing quote, a quote never closed) ends at the end of its line, or of
// the text for an unclosed quote, and holds no fields.
std::vector<TCsvRecord> ReadCsvRecords(std::string_view text, const TCsvRules& rules);

// How a record is written.
struct TCsvWriting {
  std::string Separator = ",";
  // Every value in quotes; otherwise only a value holding the separator, a
  // quote or a line break (inner quotes are always doubled).
  bool QuoteAll = false;
};
// One value as a record holds it.
std::string CsvField(std::string_view value, const TCsvWriting& how);
// The values joined into one record, without a line end.
std::string CsvRecordText(const std::vector<std::string>& values, const TCsvWriting& how);
// A text value as a spreadsheet takes it for text: one that starts with
// "=", "+", "-", "@", a tab or a carriage return, which a spreadsheet would
// run as a formula, gets an apostrophe in front.
std::string SpreadsheetText(std::string_view value);

}  // namespace qv
