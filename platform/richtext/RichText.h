// qv::richtext::RichText: a rich-text buffer without a window, in place of
// the invisible rich-text edit controls the print forms fill: lines of text
// in which every character has a face, a size, a colour and the bold, italic
// and underline styles. It offers what the print-form filler uses: the lines
// (count, read, append, delete the first), the whole text, a search without
// regard to case, a selection (read it, replace it, make it bold) and the
// format of one character. Plain text loads in a default format; an RTF
// template loads through a small reader of the controls that carry those
// formats (RtfReader.cpp).
//
// Text is UTF-8 at the interface; positions and lengths count characters
// (code points), lines end with "\n" (no "\r" is kept). Word wrap is off: a
// line is the text between two line breaks. Not safe for concurrent use: one
// owner per buffer; buffers share nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::richtext {

// The format of one character. Colour as the platform writes it: 0x00BBGGRR.
struct CharFormat {
  std::string face = "Arial";
  int size = 10;  // points
  int colour = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const CharFormat&) const = default;
};

class RichText {
 public:
  RichText() = default;

  // ---- Loading

  // Replaces the content by plain text (UTF-8; "\r\n", "\r" and "\n" end
  // lines), every character in `format`.
  void SetText(std::string_view text, const CharFormat& format = CharFormat());
  // Replaces the content by an RTF document read for its text, fonts, sizes,
  // colours and styles; a text that does not begin with "{\rtf" loads as
  // plain text. Raises QvException "The RTF template is damaged: <why>"
  // when a group is left open.
  void LoadRtf(std::string_view rtf, const CharFormat& defaultFormat = CharFormat());
  // LoadRtf for a text that begins with "{\rtf", else SetText.
  void Load(std::string_view text, const CharFormat& defaultFormat = CharFormat());
  void Clear();

  // ---- Lines

  size_t LineCount() const;
  // Line `i` (from 0) without its line break; "" past the last line.
  std::string Line(size_t i) const;
  // The position of the first character of line `i`.
  size_t LineStart(size_t i) const;
  // Appends `text` as one or more lines (a line break is put before it when
  // the buffer is not empty), in `format`.
  void AddLine(std::string_view text, const CharFormat& format = CharFormat());
  // Appends the lines of `other` with their formats.
  void AddLines(const RichText& other);
  // Removes the first line and its line break.
  void DeleteFirstLine();

  // ---- Text, search and editing

  size_t Length() const { return text_.size(); }
  // The whole text, lines joined by "\n".
  std::string Text() const;
  // The characters from `start`, `length` of them (fewer at the end).
  std::string TextRange(size_t start, size_t length) const;
  // The position of the first occurrence of `what` at or after `from`,
  // letters compared without regard to case; npos when there is none.
  size_t Find(std::string_view what, size_t from = 0) const;
  // The characters from `start`, `length` of them, with their formats.
  RichText Slice(size_t start, size_t length) const;
  // Inserts `text` at `at`; the new characters take the format of the
  // character they replace or follow (the default when the buffer is empty).
  void Insert(size_t at, std::string_view text);
  // Inserts the characters of `other` with their formats.
  void InsertRich(size_t at, const RichText& other);
  void Erase(size_t start, size_t length);

  // The selection, as an edit control keeps it.
  size_t SelStart = 0;
  size_t SelLength = 0;
  std::string SelText() const { return TextRange(SelStart, SelLength); }
  // Replaces the selected characters by `text` in the format of the first
  // selected character; the selection becomes empty after the new text.
  void ReplaceSel(std::string_view text);
  // Makes the selected characters bold.
  void BoldSel();

  // The format of the character at `pos` (the last character's past the
  // end, the default format of an empty buffer).
  const CharFormat& FormatAt(size_t pos) const;

 private:
  void Append(std::u32string_view text, size_t format);
  size_t FormatIndex(const CharFormat& format);
  std::u32string text_;
  std::vector<unsigned short> formats_;  // per character, into table_
  std::vector<CharFormat> table_{CharFormat()};
  friend class RtfReader;
};

// UTF-8 and code points (invalid bytes read as U+FFFD).
std::u32string ToCodePoints(std::string_view utf8);
std::string ToUtf8(std::u32string_view text);
// The character count of UTF-8 text.
size_t CharCount(std::string_view utf8);

}  // namespace qv::richtext
