// XML documents from and to text for the provider's stored definitions and
// results. Free functions; safe across threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv {

// The document parsed from `text`; raises QvException with the parser's
// description when it is not well-formed.
std::unique_ptr<pugi::xml_document> ParseXmlText(std::string_view text);
// The node's XML text without indentation (a document without an added
// declaration).
std::string XmlText(const pugi::xml_node& node);
// Whether `text`, lower-cased (ASCII), holds one of `words` (given in lower
// case); the text is read once for all the words, and not copied.
bool LoweredTextHolds(std::string_view text, const std::vector<std::string>& words);
// The same for XmlText(node), searched as it is printed: the print is never
// made into one text.
bool LoweredXmlTextHolds(const pugi::xml_node& node, const std::vector<std::string>& words);
// True when `name` is a valid XML element name (ASCII letters, digits, "_",
// "-", "." and ":"; bytes of non-ASCII characters are allowed; not starting
// with a digit, "-" or ".").
bool IsXmlName(std::string_view name);
// Appends an element named `name` under `parent`; raises QvException when the
// name is not a valid element name, so no malformed document is built.
pugi::xml_node AppendElement(pugi::xml_node parent, std::string_view name);

// The first child element of `parent` named `name`, appended when missing.
pugi::xml_node ChildOrAdded(pugi::xml_node parent, const char* name);

// Appends an element named `name` holding `text` (no text node when empty).
pugi::xml_node AppendTextElement(pugi::xml_node parent, const char* name, const std::string& text);
// Replaces what the element holds by `text` (nothing when empty).
void SetElementText(pugi::xml_node node, const std::string& text);

// Sets the attribute `name` of `node`, adding it when missing.
void SetAttribute(pugi::xml_node node, const char* name, std::string_view value);

}  // namespace qv
