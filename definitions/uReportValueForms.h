// The value forms of report definitions, in one place for every reader and
// writer of them: flags ("true"/"false", "True"/"False", "T"/"F" and the
// tables' "T"/"F"), the data-type words and their letters, multi-line texts
// held as child elements "l0", "l1", ..., fonts and colours. Free functions;
// safe across threads.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace qv {

// ---- Flags

// A flag of the definition as a table column: "T" when the text, lower-cased,
// is "true"; "F" for anything else, the empty text included.
std::string FlagColumn(std::string_view xmlText);
// A design-table flag is set when its lower-cased value is "t".
bool DesignFlagSet(std::string_view designValue);
// How a node kind writes its flags.
enum class TFlagForm {
  Lower,    // "true" / "false": iview, column and parameter nodes
  Capital,  // "True" / "False": sub-total nodes, hyperlink attributes, template defaults
  Letter,   // "T" / "F": the column attributes encrypted, freezecol, customdecimal
};
std::string FlagText(bool on, TFlagForm form);

// ---- Data types

inline constexpr const char* kTypeCharacter = "Character";
inline constexpr const char* kTypeNumeric = "Numeric";
inline constexpr const char* kTypeDateTime = "Date/Time";
// The one-letter type of a type word, compared exactly: "C" for "Character",
// "D" for "Date/Time", "N" for anything else.
std::string DataTypeLetter(std::string_view word);

// ---- Multi-line texts

// The text of a multi-line property: when `node` has a child element "l0",
// the text of every child element in order, each followed by CR LF;
// otherwise the node's own text.
std::string LinesText(pugi::xml_node node);
// Writes `text` into `node` as one child "l0", "l1", ... per line (lines end
// at CR LF, LF or CR; a final line break adds no line; an empty line is an
// element without text), after removing what the node held. An empty text
// writes no line. Answers the number of lines.
int SetLines(pugi::xml_node node, std::string_view text);

// ---- Fonts and colours

// The default font and colour of a report column.
inline constexpr const char* kColumnFont = "[Arial,8,clBlack,,False,False,False,False]";
inline constexpr const char* kColumnColour = "Clwindow";
// A column font or colour from the design tables: `fallback` when the design
// value is blank, else "~" followed by the design value.
std::string DesignStyleValue(std::string_view designValue, std::string_view fallback);
// A font text without its surrounding "[" and "]" (the style of a
// conditional format); other texts as they are.
std::string FontWithoutBrackets(std::string_view font);

}  // namespace qv
