// Delimited text (CSV) read and written the one way every import, export and
// conversion of the system does it. Quoted text reads as RFC 4180 reads it:
// a value in double quotes may hold the separator, doubled quotes and line
// breaks; unquoted values stand beside quoted ones. Plain text splits each
// line at every separator and gives quotes no meaning. A record that breaks
// the quoting rules, or holds a NUL byte (which would cut its value short
// further on), is handed back with the reason, never read as something else.
// Free functions and one reader per text; safe across threads.
#pragma once

#include <functional>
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

  // True for a record whose values are all blank (nothing but blanks and
  // control characters: an empty line, or separators alone), which readers
  // pass over; an unreadable record only when its text is blank.
  bool Blank() const;
};

// The records of `text`, which ends each record at CR, LF or CR LF outside
// quotes. An unreadable record (a quote inside an unquoted value, text after
// a closing quote, a quote never closed, a NUL byte) ends at the end of its
// line, or of the text for an unclosed quote, and holds no fields.
std::vector<TCsvRecord> ReadCsvRecords(std::string_view text, const TCsvRules& rules);

// The records of a text that comes in pieces (a file read as it goes), each
// as ReadCsvRecords reads it; only the record being read and the piece that
// holds its end are kept. Not safe for concurrent use.
class TCsvReader {
 public:
  // `more` appends the next piece of the text to its argument and answers
  // false once the text has no more (a failure to read raises from it); the
  // reader asks for at least `step` bytes at a time.
  TCsvReader(TCsvRules rules, std::function<bool(std::string&)> more, size_t step = size_t{1} << 18);
  TCsvReader(const TCsvReader&) = delete;
  TCsvReader& operator=(const TCsvReader&) = delete;
  // The next record into `record`; false at the end of the text.
  bool Next(TCsvRecord& record);

 private:
  // Appends at least `bytes` more of the text (all that is left when less).
  void Fill(size_t bytes);

  TCsvRules rules_;
  std::function<bool(std::string&)> more_;
  size_t step_;
  std::string buffer_;  // the text from the record being read on
  size_t at_ = 0;       // where that record starts in buffer_
  size_t line_ = 1;     // its line
  bool ended_ = false;  // buffer_ holds the rest of the text
};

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

// A text value as a spreadsheet takes it for text, whichever separator it
// opens the file with: wherever a cell could start (at the start of the
// value, after a comma, a semicolon, a tab, the file's `separator` or a line
// break, past any double quotes) a "=", "+", "-", "@", tab or carriage
// return, which the spreadsheet would run as a formula, gets an apostrophe
// in front; one that has apostrophes in front already gets one more, so
// that the mark can be taken off again.
std::string SpreadsheetText(std::string_view value, std::string_view separator);
// The value SpreadsheetText was given: one apostrophe taken off wherever it
// put one.
std::string WithoutSpreadsheetMark(std::string_view value, std::string_view separator);

}  // namespace qv
