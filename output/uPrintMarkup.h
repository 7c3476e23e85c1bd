// The print markup's command syntax: the command word and parameters of a
// "{/WORD KEY = value; ...}" command, key values, font styles and colours.
// Free functions; safe across threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::markup {

// The command word: the text from the "{" to the first blank, trimmed and
// in upper case; without a blank the text up to the "}" ("{/NewLine}" gives
// "{/NEWLINE"); "" with neither.
std::string CommandWord(std::string_view command);
// The command whose "{" stands at `at` of `text`: up to the first "}" after
// it, or to the end of the text; `at` moves past it.
std::string CommandAt(std::string_view text, size_t& at);
// The text after the command's first blank ("" without one).
std::string CommandParams(std::string_view command);
// The text after the first "=" of `params` up to the next ";" (or "}", or
// the end), trimmed and in upper case: the alignment of "{/ALIGN}".
std::string FirstValue(std::string_view params);

// The value of `key` in `params`: the key is the first occurrence of its
// text (in an upper-cased copy, or as written when `anyCase` is off), the
// value the text after the next "=" up to the next ";" (or the next "}" when
// no ";" follows, or the end), trimmed when `trim`, with its case. Nothing
// when the key is absent.
std::optional<std::string> KeyValue(std::string_view params, std::string_view key, bool trim = true,
                                    bool anyCase = true);
// Where the key stands (npos when absent), found as KeyValue finds it.
size_t KeyAt(std::string_view params, std::string_view key, bool anyCase = true);

struct FontStyles {
  bool bold = false, italic = false, underline = false, strikeout = false;
  bool Any() const { return bold || italic || underline || strikeout; }
};
// The style names ("FSBOLD", "FSITALIC", "FSUNDERLINE", "FSSTRIKOUT") found
// in `text` (in an upper-cased copy when `anyCase`).
FontStyles ParseFontStyle(std::string_view text, bool anyCase = true);

// A colour (0x00BBGGRR) from a colour name ("clRed", any case) or an
// integer, decimal or hexadecimal after "$" or "0x". Raises QvException
// "'<text>' is not a valid integer value" for anything else.
int ColourOf(std::string_view text);
// The colour's name, or "$" and eight hexadecimal digits.
std::string ColourName(int colour);

}  // namespace qv::markup
