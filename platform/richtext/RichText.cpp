/*
 * Holds text as code points beside an equally long list of format numbers, each an index into a
 * table of distinct formats. UTF-8 is decoded on the way in and encoded on the way out, so the
 * work in between counts whole characters. An edit must change the text and the format list at the
 * same place by the same count, or later characters take the wrong format. The table grows as new
 * formats turn up and starts afresh on a load.
 */
#include "platform/richtext/RichText.h"

#include <algorithm>

#include "base/uQvException.h"
#include "platform/print/CodePage.h"

namespace qv::richtext {

namespace {

// Letters of ASCII and Latin-1 in lower case: the case-blind search.
char32_t Folded(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  // 0xD7 is the multiplication sign, not a letter. Folding maps one character to one, so Ä (0xC4)
  // becomes ä (0xE4) and match positions stay true; ß has no partner here and matches only itself.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

}  // namespace

std::u32string ToCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += c;
      ++i;
      continue;
    }
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // character, such as a stray continuation byte.
    const int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. E2 82 AC gives 2, then 0x82, then 0x20AC, the euro sign.
    char32_t cp = c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size()) {
        ok = false;
        break;
      }
      const unsigned char n = static_cast<unsigned char>(s[i + k]);
      if ((n & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (n & 0x3F);
    }
    // Only the lead byte is given up, so the bytes after it are looked at again: E2 41 reads as
    // U+FFFD and "A", and no good character is lost.
    if (!ok) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += cp;
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) out += static_cast<char>(c);
    else out += qv::print::Utf8Of(static_cast<unsigned>(c));
  }
  return out;
}

size_t CharCount(std::string_view utf8) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx; counting the others counts characters, so the two
  // bytes of "é" count once.
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Returns the index of an equal format, adding it if there is none. The search runs backwards, so
// a format added lately is found quickly.
size_t RichText::FormatIndex(const CharFormat& format) {
  for (size_t i = table_.size(); i-- > 0;)
    if (table_[i] == format) return i;
  // Indexes are stored as unsigned short; the limit keeps the highest at 0xFFFE, so the narrowing
  // casts lose nothing.
  if (table_.size() >= 0xFFFF) throw QvException("The rich text holds too many character formats");
  table_.push_back(format);
  return table_.size() - 1;
}

// The format must already be an index into table_, as FormatIndex returns it.
void RichText::Append(std::u32string_view text, size_t format) {
  text_.append(text);
  formats_.insert(formats_.end(), text.size(), static_cast<unsigned short>(format));
}

// The format table stays, because FormatAt reads entry 0 even when the buffer is empty.
void RichText::Clear() {
  text_.clear();
  formats_.clear();
  SelStart = SelLength = 0;
}

void RichText::SetText(std::string_view text, const CharFormat& format) {
  Clear();
  // Replacing the table is possible only after Clear, when no character refers to an old entry.
  // The new format becomes entry 0, which the Append below uses.
  table_.assign(1, format);
  std::u32string cps = ToCodePoints(text);
  std::u32string lines;
  lines.reserve(cps.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U'\r') {
      lines += U'\n';
      // The "\n" of a "\r\n" pair is stepped over, so the pair makes one break, while "\r\r" makes
      // two.
      if (i + 1 < cps.size() && cps[i + 1] == U'\n') ++i;
    } else {
      lines += cps[i];
    }
  }
  Append(lines, 0);
}

void RichText::Load(std::string_view text, const CharFormat& defaultFormat) {
  if (text.substr(0, 5) == "{\\rtf") LoadRtf(text, defaultFormat);
  else SetText(text, defaultFormat);
}

size_t RichText::LineCount() const {
  if (text_.empty()) return 0;
  // "a\nb" and "a\nb\n" both count two lines; "\n" alone counts one, an empty line.
  size_t n = static_cast<size_t>(std::count(text_.begin(), text_.end(), U'\n'));
  // A final line break ends the last line; it starts no empty line of its own.
  return text_.back() == U'\n' ? n : n + 1;
}

// Walks over `i` breaks from the start, so the cost grows with the position. With fewer breaks
// than that it returns the text length, which Line takes as past the end.
size_t RichText::LineStart(size_t i) const {
  size_t pos = 0;
  for (size_t k = 0; k < i; ++k) {
    const size_t nl = text_.find(U'\n', pos);
    if (nl == std::u32string::npos) return text_.size();
    pos = nl + 1;
  }
  return pos;
}

std::string RichText::Line(size_t i) const {
  const size_t start = LineStart(i);
  // An empty result therefore means either a blank line or no such line; LineCount tells them
  // apart.
  if (start >= text_.size()) return "";
  const size_t nl = text_.find(U'\n', start);
  return ToUtf8(std::u32string_view(text_).substr(start, nl == std::u32string::npos ? std::u32string::npos : nl - start));
}

void RichText::AddLine(std::string_view text, const CharFormat& format) {
  const size_t f = FormatIndex(format);
  // A break goes in only if the last line is still open: "a" plus "b" gives "a\nb\n", and "a\n"
  // plus "b" gives the same.
  if (!text_.empty() && text_.back() != U'\n') Append(U"\n", f);
  Append(ToCodePoints(text), f);
  Append(U"\n", f);
}

void RichText::AddLines(const RichText& other) {
  // Both added breaks borrow the format of the character before them, so they bring in no new
  // format.
  if (!text_.empty() && text_.back() != U'\n') Append(U"\n", formats_.back());
  InsertRich(text_.size(), other);
  if (!text_.empty() && text_.back() != U'\n') Append(U"\n", formats_.back());
}

void RichText::DeleteFirstLine() {
  const size_t nl = text_.find(U'\n');
  // Without a break the whole text is the first line and goes; on an empty buffer Erase returns at
  // once.
  Erase(0, nl == std::u32string::npos ? text_.size() : nl + 1);
}

std::string RichText::Text() const {
  // The last line's break is the buffer's own; the text ends with that line.
  std::u32string_view all(text_);
  // Just one break is dropped: "a\n\n" gives "a\n", so a blank last line still shows.
  if (!all.empty() && all.back() == U'\n') all.remove_suffix(1);
  return ToUtf8(all);
}

std::string RichText::TextRange(size_t start, size_t length) const {
  if (start >= text_.size()) return "";
  return ToUtf8(std::u32string_view(text_).substr(start, length));
}

size_t RichText::Find(std::string_view what, size_t from) const {
  const std::u32string needle = ToCodePoints(what);
  // An empty search text counts as not found, where std::search would report a match at `from`.
  if (needle.empty() || from >= text_.size()) return std::u32string::npos;
  const auto it = std::search(text_.begin() + static_cast<std::ptrdiff_t>(from), text_.end(), needle.begin(),
                              needle.end(), [](char32_t a, char32_t b) { return Folded(a) == Folded(b); });
  return it == text_.end() ? std::u32string::npos : static_cast<size_t>(it - text_.begin());
}

RichText RichText::Slice(size_t start, size_t length) const {
  RichText out;
  // With the whole table copied, the format numbers can be taken over unchanged.
  out.table_ = table_;
  if (start >= text_.size()) return out;
  // Limiting the length to what is left first keeps start + length from running past the end or
  // overflowing.
  length = std::min(length, text_.size() - start);
  out.text_ = text_.substr(start, length);
  out.formats_.assign(formats_.begin() + static_cast<std::ptrdiff_t>(start),
                      formats_.begin() + static_cast<std::ptrdiff_t>(start + length));
  return out;
}

void RichText::Insert(size_t at, std::string_view text) {
  at = std::min(at, text_.size());
  const std::u32string cps = ToCodePoints(text);
  // Past the last character the new text continues that character's format; in an empty buffer it
  // takes entry 0.
  const unsigned short f = formats_.empty() ? 0 : at < formats_.size() ? formats_[at] : formats_.back();
  text_.insert(at, cps);
  formats_.insert(formats_.begin() + static_cast<std::ptrdiff_t>(at), cps.size(), f);
}

void RichText::InsertRich(size_t at, const RichText& other) {
  at = std::min(at, text_.size());
  std::vector<unsigned short> mapped;
  mapped.reserve(other.formats_.size());
  // Translates the other buffer's format numbers into this table's, looking up each used format
  // once; -1 means not yet translated. If "Courier New" is entry 1 there and entry 0 here, each 1
  // becomes 0. Formats no character uses are not added.
  std::vector<int> cache(other.table_.size(), -1);
  for (unsigned short f : other.formats_) {
    if (cache[f] < 0) cache[f] = static_cast<int>(FormatIndex(other.table_[f]));
    mapped.push_back(static_cast<unsigned short>(cache[f]));
  }
  // FormatIndex can throw, so the numbers are all worked out before the text changes; a failure
  // leaves text and formats equally long.
  text_.insert(at, other.text_);
  formats_.insert(formats_.begin() + static_cast<std::ptrdiff_t>(at), mapped.begin(), mapped.end());
}

void RichText::Erase(size_t start, size_t length) {
  if (start >= text_.size()) return;
  length = std::min(length, text_.size() - start);
  text_.erase(start, length);
  formats_.erase(formats_.begin() + static_cast<std::ptrdiff_t>(start),
                 formats_.begin() + static_cast<std::ptrdiff_t>(start + length));
}

void RichText::ReplaceSel(std::string_view text) {
  const size_t start = std::min(SelStart, text_.size());
  const size_t length = std::min(SelLength, text_.size() - start);
  // The format must be read before Erase removes the character that carries it.
  const unsigned short f = formats_.empty() ? 0 : start < formats_.size() ? formats_[start] : formats_.back();
  Erase(start, length);
  const std::u32string cps = ToCodePoints(text);
  text_.insert(start, cps);
  formats_.insert(formats_.begin() + static_cast<std::ptrdiff_t>(start), cps.size(), f);
  // The caret ends behind the new text: replacing from 5 with "Jo" leaves SelStart at 7, so a
  // further call goes on from there.
  SelStart = start + cps.size();
  SelLength = 0;
}

void RichText::BoldSel() {
  const size_t start = std::min(SelStart, text_.size());
  const size_t end = std::min(start + SelLength, text_.size());
  for (size_t i = start; i < end; ++i) {
    // Works on a copy, since other characters may share the table entry and FormatIndex may move
    // the table as it grows. The character is then pointed at the bold variant.
    CharFormat f = table_[formats_[i]];
    if (f.bold) continue;
    f.bold = true;
    formats_[i] = static_cast<unsigned short>(FormatIndex(f));
  }
}

// The reference points into the table, so a later edit that adds a format may invalidate it; copy
// the value to keep it.
const CharFormat& RichText::FormatAt(size_t pos) const {
  if (formats_.empty()) return table_[0];
  return table_[formats_[std::min(pos, formats_.size() - 1)]];
}

}  // namespace qv::richtext
