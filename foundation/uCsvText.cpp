#include "foundation/uCsvText.h"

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
// its values. Answers where the record ends (before its line break).
size_t ReadQuoted(std::string_view text, size_t i, const TCsvRules& rules, TCsvRecord& r, size_t& line) {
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

}  // namespace

bool TCsvRecord::Blank() const { return TrimView(text).empty(); }

std::vector<TCsvRecord> ReadCsvRecords(std::string_view text, const TCsvRules& rules) {
  std::vector<TCsvRecord> records;
  size_t line = 1;
  for (size_t i = 0; i < text.size();) {
    TCsvRecord r;
    r.line = line;
    const size_t start = i;
    const size_t end = rules.Quoted ? ReadQuoted(text, i, rules, r, line) : ReadPlain(text, i, rules, r);
    if (rules.Quoted) r.text = std::string(text.substr(start, end - start));
    i = PastLineBreak(text, end);
    ++line;
    records.push_back(std::move(r));
  }
  return records;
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

std::string SpreadsheetText(std::string_view value) {
  if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos)
    return "'" + std::string(value);
  return std::string(value);
}

}  // namespace qv
