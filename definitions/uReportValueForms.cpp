/*
 * Converts single values between their definition, design-table and column forms, without shared
 * state. SetLines and LinesText are a pair, but the way back normalises: each line returns with CR
 * LF, so "a" is read back as "a\r\n".
 */
#include "definitions/uReportValueForms.h"

#include "base/uStrUtils.h"

namespace qv {

std::string FlagColumn(std::string_view xmlText) {
  return LowerCase(xmlText) == "true" ? "T" : "F";
}

bool DesignFlagSet(std::string_view designValue) { return LowerCase(designValue) == "t"; }

std::string FlagText(bool on, TFlagForm form) {
  switch (form) {
    case TFlagForm::Lower: return on ? "true" : "false";
    case TFlagForm::Capital: return on ? "True" : "False";
    case TFlagForm::Letter: return on ? "T" : "F";
  }
  // Reached only with a value outside the enumeration; the switch returns for each named form.
  return {};
}

std::string DataTypeLetter(std::string_view word) {
  if (word == kTypeCharacter) return "C";
  if (word == kTypeDateTime) return "D";
  return "N";
}

std::string LinesText(pugi::xml_node node) {
  if (!node.child("l0")) return node.text().get();
  std::string text;
  for (pugi::xml_node line : node.children()) {
    if (line.type() != pugi::node_element) continue;  // blanks between the lines are no lines
    text += line.text().get();
    text += "\r\n";
  }
  return text;
}

int SetLines(pugi::xml_node node, std::string_view text) {
  while (node.first_child()) node.remove_child(node.first_child());
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    pugi::xml_node line = node.append_child(("l" + std::to_string(number++)).c_str());
    // An empty line is an empty element, as it reads back from a stored document.
    if (end > start) line.text().set(std::string(text.substr(start, end - start)).c_str());
    start = end;
    // CR and then LF are skipped at most once each, so CR LF is one break while a second pair
    // makes an empty line: "a\r\n\r\nb" gives l0 "a", l1 empty, l2 "b" and the answer 3.
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return number;
}

std::string DesignStyleValue(std::string_view designValue, std::string_view fallback) {
  if (Trim(designValue).empty()) return std::string(fallback);
  // Only the blank test trims; the value itself keeps its spaces.
  return "~" + std::string(designValue);
}

std::string FontWithoutBrackets(std::string_view font) {
  // The size test comes first because front and back need a non-empty text; "[]" gives "".
  if (font.size() >= 2 && font.front() == '[' && font.back() == ']')
    return std::string(font.substr(1, font.size() - 2));
  return std::string(font);
}

}  // namespace qv
