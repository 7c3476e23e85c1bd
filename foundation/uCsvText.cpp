#include "foundation/uCsvText.h"

#include <algorithm>

#include "base/uStrUtils.h"

namespace qv {

namespace {

bool LineBreak(char c) { return c == '\r' || c == '\n'; }

// Past the line break at `i` (CR LF counts once); `i` itself at none.
size_t PastLineBreak(std::string_view text, size_t i) {
  if (i < text.size() && text[i] == '\r') ++i;
  else if (i < text.size() && text[i] == '\n') return i + 1;
  else return i;
  return i < text.size() && text[i] == '\n' ? i + 1 : i;
}

size_t LineEnd(std::string_view text, size_t from) {
  const size_t end = text.find_first_of("\r\n", from);
  return end == std::string_view::npos ? text.size() : end;
}

// One plain record from `i`: the line split at every separator.
size_t ReadPlain(std::string_view text, size_t i, const TCsvRules& rules, TCsvRecord& r) {
  const size_t end = LineEnd(text, i);
  const std::string_view body = text.substr(i, end - i);
  r.text = std::string(body);
  if (rules.Separator.size() != 1) {
    r.fields.emplace_back(body);
  } else {
    size_t from = 0;
    for (size_t at; (at = body.find(rules.Separator[0], from)) != std::string_view::npos; from = at + 1)
      r.fields.emplace_back(body.substr(from, at - from));
    r.fields.emplace_back(body.substr(from));
  }
  return end;
}

// One quoted record from `i`; `line` advances past the line breaks inside
// its values, `unclosed` tells a quote that the text does not close. Answers
// where the record ends (before its line break).
size_t ReadQuoted(std::string_view text, size_t i, const TCsvRules& rules, TCsvRecord& r, size_t& line,
                  bool& unclosed) {
  const size_t n = text.size();
  const bool separates = rules.Separator.size() == 1 && rules.Separator[0] != '"';
  const char sep = separates ? rules.Separator[0] : '\0';
  auto fail = [&](const std::string& why) {
    r.error = why;
    r.fields.clear();
    return LineEnd(text, i);
  };
  for (;;) {
    const std::string number = std::to_string(r.fields.size() + 1);
    if (i < n && text[i] == '"') {
      const size_t opened = i;
      std::string value;
      bool closed = false;
      for (++i; i < n;) {
        const char c = text[i];
        if (c == '"' && i + 1 < n && text[i + 1] == '"') {
          value += '"';
          i += 2;
        } else if (c == '"') {
          ++i;
          closed = true;
          break;
        } else {
          if (c == '\n' || (c == '\r' && (i + 1 >= n || text[i + 1] != '\n'))) ++line;
          value += c;
          ++i;
        }
      }
      if (!closed) {
        unclosed = true;
        r.error = "the quoted value " + number + " is not closed";
        r.fields.clear();
        // The record runs to the end of the text, less its last line break.
        size_t end = n;
        while (end > opened + 1 && LineBreak(text[end - 1])) --end;
        return end;
      }
      r.fields.push_back(std::move(value));
      if (i >= n || LineBreak(text[i])) return i;
      if (separates && text[i] == sep) {
        ++i;
        continue;
      }
      return fail("text follows the closing quote of value " + number);
    }
    size_t j = i;
    while (j < n && !LineBreak(text[j]) && !(separates && text[j] == sep)) {
      if (text[j] == '"') {
        i = j;
        return fail("a double quote stands inside the unquoted value " + number);
      }
      ++j;
    }
    r.fields.emplace_back(text.substr(i, j - i));
    i = j;
    if (i < n && separates && text[i] == sep) {
      ++i;
      continue;
    }
    return i;
  }
}

// A NUL byte goes no further than the reader: it would end the value there.
void RefuseNul(TCsvRecord& r) {
  if (r.text.find('\0') == std::string::npos) return;
  size_t value = 1;
  for (; value <= r.fields.size() && r.fields[value - 1].find('\0') == std::string::npos; ++value) {
  }
  r.error = "value " + std::to_string(value) + " holds a NUL byte (0x00)";
  r.fields.clear();
}

// One record from `i` into `r`, its text kept; `line` advances past the line
// breaks inside its values, `unclosed` as ReadQuoted sets it. Answers where
// it ends (before its line break).
size_t ReadRecord(std::string_view text, size_t i, const TCsvRules& rules, TCsvRecord& r, size_t& line,
                  bool& unclosed) {
  r.line = line;
  unclosed = false;
  const size_t end = rules.Quoted ? ReadQuoted(text, i, rules, r, line, unclosed) : ReadPlain(text, i, rules, r);
  if (rules.Quoted) r.text = std::string(text.substr(i, end - i));
  if (r.error.empty()) RefuseNul(r);
  return end;
}

}  // namespace

bool TCsvRecord::Blank() const {
  if (!error.empty()) return TrimView(text).empty();
  for (const std::string& f : fields)
    if (!TrimView(f).empty()) return false;
  return true;
}

std::vector<TCsvRecord> ReadCsvRecords(std::string_view text, const TCsvRules& rules) {
  std::vector<TCsvRecord> records;
  size_t line = 1;
  for (size_t i = 0; i < text.size();) {
    TCsvRecord r;
    bool unclosed = false;
    const size_t end = ReadRecord(text, i, rules, r, line, unclosed);
    i = PastLineBreak(text, end);
    ++line;
    records.push_back(std::move(r));
  }
  return records;
}

TCsvReader::TCsvReader(TCsvRules rules, std::function<bool(std::string&)> more, size_t step)
    : rules_(std::move(rules)), more_(std::move(more)), step_(std::max<size_t>(step, 1)) {}

void TCsvReader::Fill(size_t bytes) {
  const size_t goal = buffer_.size() + bytes;
  while (!ended_ && buffer_.size() < goal)
    if (!more_(buffer_)) ended_ = true;
}

bool TCsvReader::Next(TCsvRecord& record) {
  for (;;) {
    if (at_ >= buffer_.size()) {
      if (ended_) return false;
      Fill(step_);
      continue;
    }
    record = TCsvRecord();
    size_t line = line_;
    bool unclosed = false;
    const size_t end = ReadRecord(buffer_, at_, rules_, record, line, unclosed);
    // A record that reaches the end of what is read may go on in the next
    // piece (a CR there may have its LF in it, a quote its closing one):
    // read on, at least as much again as the record holds, so that a long
    // one is read over only a few times.
    const bool open =
        unclosed || end >= buffer_.size() || (buffer_[end] == '\r' && end + 1 >= buffer_.size());
    if (open && !ended_) {
      Fill(std::max(step_, buffer_.size() - at_));
      continue;
    }
    at_ = PastLineBreak(buffer_, end);
    line_ = line + 1;
    if (at_ >= step_ && at_ * 2 >= buffer_.size()) {
      buffer_.erase(0, at_);
      at_ = 0;
    }
    return true;
  }
}

std::string CsvField(std::string_view value, const TCsvWriting& how) {
  const bool plain = value.find_first_of("\"\r\n") == std::string_view::npos &&
                     (how.Separator.empty() || value.find(how.Separator) == std::string_view::npos);
  if (!how.QuoteAll && plain) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string CsvRecordText(const std::vector<std::string>& values, const TCsvWriting& how) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += how.Separator;
    out += CsvField(values[i], how);
  }
  return out;
}

namespace {

bool RunsAsFormula(char c) { return std::string_view("=+-@\t\r").find(c) != std::string_view::npos; }

// The characters after which a spreadsheet may start a cell.
bool StartsCell(char c, std::string_view separator) {
  return c == ',' || c == ';' || c == '\t' || c == '\r' || c == '\n' || (separator.size() == 1 && c == separator[0]);
}

// `value` with one apostrophe more (`add`) or less wherever a cell starts
// with apostrophes and a formula character, past any double quotes.
std::string Remarked(std::string_view value, std::string_view separator, bool add) {
  std::string out;
  out.reserve(value.size() + 1);
  bool cellStart = true;
  for (size_t i = 0; i < value.size();) {
    if (cellStart) {
      cellStart = false;
      size_t quotes = i;
      while (quotes < value.size() && value[quotes] == '"') ++quotes;
      size_t marks = quotes;
      while (marks < value.size() && value[marks] == '\'') ++marks;
      if (marks < value.size() && RunsAsFormula(value[marks]) && (add || marks > quotes)) {
        out.append(value.substr(i, quotes - i));
        if (add) out += '\'';
        i = add ? quotes : quotes + 1;
        continue;
      }
    }
    const char c = value[i++];
    out += c;
    cellStart = StartsCell(c, separator);
  }
  return out;
}

}  // namespace

std::string SpreadsheetText(std::string_view value, std::string_view separator) {
  return Remarked(value, separator, true);
}

std::string WithoutSpreadsheetMark(std::string_view value, std::string_view separator) {
  return Remarked(value, separator, false);
}

}  // namespace qv
