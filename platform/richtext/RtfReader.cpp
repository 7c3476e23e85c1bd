// A small reader of RTF for print templates: the text with its paragraph
// and line breaks and tabs, and per character the font (from the font
// table), the size, the colour (from the colour table) and bold, italic and
// underline. Every other control is passed over, and groups marked "\*" or
// holding a destination the text does not need are skipped whole.
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "platform/richtext/RichText.h"

namespace qv::richtext {

namespace {

// The characters Windows-1252 puts at 0x80 to 0x9F; Latin-1 elsewhere.
char32_t Ansi(unsigned char b) {
  static const char32_t k80[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                   0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  // The table is indexed by the byte less 0x80; bytes without a character in the code page give
  // U+FFFD.
  return b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : static_cast<char32_t>(b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Reads the document in one pass, with a stack of states for nested groups, and writes straight
// into the buffer as its friend. Read does not empty the font and colour tables, so each document
// needs a reader of its own, as LoadRtf makes it.
class RtfReader {
 public:
  RtfReader(RichText& out, const CharFormat& defaultFormat) : out_(out), default_(defaultFormat) {}

  void Read(std::string_view rtf) {
    out_.Clear();
    // Entry 0 becomes the default format, which FormatAt returns when the template yields no text.
    out_.table_.assign(1, default_);
    std::vector<State> stack;
    State st{default_, Dest::Text, 1, 0};
    std::string tableText;  // the font name being read in the font table
    int fontNo = 0;
    int red = 0, green = 0, blue = 0;
    size_t i = 0;
    const size_t n = rtf.size();
    auto emit = [&](char32_t c) {
      // Every character comes through here, whether raw, escaped or from a control word, so
      // fallback characters are counted off before the destination is looked at.
      if (st.skipChars > 0) {
        --st.skipChars;
        return;
      }
      if (st.dest == Dest::FontTable) {
        // A semicolon ends a font name; until then the characters collect under the number the
        // last \f gave.
        if (c == U';') {
          fonts_[fontNo] = tableText;
          tableText.clear();
        } else {
          tableText += static_cast<char>(c < 0x80 ? c : '?');
        }
        return;
      }
      if (st.dest == Dest::ColourTable) {
        if (c == U';') {
          // Packs the parts as 0x00BBGGRR, so red 255 alone gives 0x0000FF. An entry without
          // parts, such as the usual empty first one, is stored as 0 and keeps later indexes in
          // step.
          colours_.push_back(red | (green << 8) | (blue << 16));
          red = green = blue = 0;
        }
        return;
      }
      if (st.dest != Dest::Text) return;
      out_.Append(std::u32string(1, c), out_.FormatIndex(st.format));
    };
    while (i < n) {
      const char c = rtf[i];
      if (c == '{') {
        // Saving the whole state is what ends a group's formats with the group. The inner group
        // starts as a copy, so groups nested in a skipped one are skipped too.
        stack.push_back(st);
        st.skipChars = 0;
        ++i;
        // "\*" marks a destination a reader may pass over. Its contents are still parsed, so that
        // braces balance, but emit drops the characters.
        if (i + 1 < n && rtf[i] == '\\' && rtf[i + 1] == '*') {
          st.dest = Dest::Skip;
          i += 2;
        }
        continue;
      }
      if (c == '}') {
        if (stack.empty()) throw QvException("The RTF template is damaged: a group closes that was not opened");
        // Stores a font name that lacks its closing semicolon. This must come before the state is
        // restored, since the outer group may have another destination.
        const bool endedFontTable = st.dest == Dest::FontTable && !tableText.empty();
        if (endedFontTable) {
          fonts_[fontNo] = tableText;
          tableText.clear();
        }
        st = stack.back();
        stack.pop_back();
        ++i;
        // The document ends with its outermost group; whatever follows is ignored.
        if (stack.empty()) break;
        continue;
      }
      // Raw line breaks only wrap the source; breaks in the text come from \par, \line or a
      // backslash before the line end.
      if (c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      if (c != '\\') {
        emit(Ansi(static_cast<unsigned char>(c)));
        ++i;
        continue;
      }
      // A control symbol or a control word.
      if (i + 1 >= n) break;
      const char s = rtf[i + 1];
      if (!std::isalpha(static_cast<unsigned char>(s))) {
        // Steps over the backslash and the symbol first, so rtf[i] is now the first hex digit of a
        // \'hh escape. For \'e9 that is 14 * 16 + 9 = 233, "é".
        i += 2;
        if (s == '\'' && i + 1 < n && HexDigit(rtf[i]) >= 0 && HexDigit(rtf[i + 1]) >= 0) {
          emit(Ansi(static_cast<unsigned char>(HexDigit(rtf[i]) * 16 + HexDigit(rtf[i + 1]))));
          i += 2;
        } else if (s == '\\' || s == '{' || s == '}') {
          emit(static_cast<char32_t>(s));
        } else if (s == '~') {
          emit(U' ');
        } else if (s == '_') {
          emit(U'-');
        } else if (s == '\r' || s == '\n') {
          // With "\r\n" after the backslash the "\r" makes the break, and the "\n" is then passed
          // over as a raw line end.
          emit(U'\n');
        }
        continue;
      }
      size_t j = i + 1;
      while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
      const std::string word(rtf.substr(i + 1, j - i - 1));
      bool hasNumber = false;
      long number = 0;
      bool negative = false;
      if (j < n && rtf[j] == '-') {
        negative = true;
        ++j;
      }
      while (j < n && std::isdigit(static_cast<unsigned char>(rtf[j]))) {
        hasNumber = true;
        number = number * 10 + (rtf[j] - '0');
        // The cap keeps a long run of digits from overflowing while all its digits are still
        // consumed.
        if (number > 1000000) number = 1000000;
        ++j;
      }
      if (negative) number = -number;
      // One space after a control word belongs to the word; a second one is text.
      if (j < n && rtf[j] == ' ') ++j;
      i = j;
      // A style word without a number switches on, as does a number other than 0: \b and \b1 set
      // bold, \b0 clears it.
      const bool on = !hasNumber || number != 0;
      // The order of the tests matters: in the font table \f names the entry being defined,
      // elsewhere it selects a font, and in the colour table words that reach its branch never
      // touch the format.
      if (word == "fonttbl") {
        st.dest = Dest::FontTable;
      } else if (word == "colortbl") {
        st.dest = Dest::ColourTable;
      } else if (word == "stylesheet" || word == "info" || word == "pict" || word == "header" ||
                 word == "footer" || word == "object" || word == "listtable" || word == "listoverridetable" ||
                 word == "generator" || word == "themedata" || word == "latentstyles" || word == "rsidtbl" ||
                 word == "xmlnstbl" || word == "datastore" || word == "filetbl" || word == "revtbl") {
        // The destination lasts until the group closes and the saved state returns.
        st.dest = Dest::Skip;
      } else if (st.dest == Dest::FontTable && word == "f") {
        fontNo = static_cast<int>(number);
        tableText.clear();
      } else if (st.dest == Dest::ColourTable) {
        if (word == "red") red = static_cast<int>(number) & 0xFF;
        else if (word == "green") green = static_cast<int>(number) & 0xFF;
        else if (word == "blue") blue = static_cast<int>(number) & 0xFF;
      } else if (word == "par" || word == "line") {
        emit(U'\n');
      } else if (word == "tab") {
        emit(U'\t');
      } else if (word == "b") {
        st.format.bold = on;
      } else if (word == "i") {
        st.format.italic = on;
      } else if (word == "ul") {
        st.format.underline = on;
      } else if (word == "ulnone") {
        st.format.underline = false;
      } else if (word == "plain") {
        // Goes back to the caller's default format, not to the format at the start of the group.
        st.format = default_;
      } else if (word == "f") {
        // A number the font table does not hold leaves the face as it was.
        if (auto f = fonts_.find(static_cast<int>(number)); f != fonts_.end()) st.format.face = f->second;
      } else if (word == "fs") {
        // The number counts half points: \fs24 is 12 points, and \fs21 is cut to 10.
        if (number > 0) st.format.size = static_cast<int>(number / 2);
      } else if (word == "cf") {
        // \cf0 means the default colour even though the table has an entry 0; an index past the
        // table falls back to it as well.
        st.format.colour = number > 0 && static_cast<size_t>(number) < colours_.size() ? colours_[number]
                                                                                     : default_.colour;
      } else if (word == "uc") {
        st.uc = static_cast<int>(number);
      } else if (word == "u") {
        // RTF writes the code as a signed 16-bit number, so values above 32767 arrive negative:
        // -3913 stands for 61623 (0xF0B7).
        emit(static_cast<char32_t>(number < 0 ? number + 65536 : number));
        // Set after emit, or the character itself would be swallowed as its own fallback.
        st.skipChars = st.uc;
      } else if (word == "emdash") {
        emit(0x2014);
      } else if (word == "endash") {
        emit(0x2013);
      } else if (word == "bullet") {
        emit(0x2022);
      }
    }
    if (!stack.empty()) throw QvException("The RTF template is damaged: a group is left open");
  }

 private:
  enum class Dest { Text, FontTable, ColourTable, Skip };
  struct State {
    CharFormat format;
    Dest dest;
    int uc;
    int skipChars;
  };
  RichText& out_;
  CharFormat default_;
  // Keyed by number, since font numbers may have gaps, whereas colours go by their position.
  std::map<int, std::string> fonts_;
  std::vector<int> colours_;
};

void RichText::LoadRtf(std::string_view rtf, const CharFormat& defaultFormat) {
  if (rtf.substr(0, 5) != "{\\rtf") {
    SetText(rtf, defaultFormat);
    return;
  }
  // The buffer is filled while reading, so when Read throws, the old content is gone and the text
  // read so far remains.
  RtfReader(*this, defaultFormat).Read(rtf);
}

}  // namespace qv::richtext
