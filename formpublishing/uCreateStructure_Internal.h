// Helpers the units of TCreateStructure share: running a designer query with
// bound text values, the 199-character cut of a builder's message and the
// check of element names taken from designer rows. Not part of the
// publishing object's contract.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TXDS;

// The values of one QvToolBar row a toolbar button is built from.
struct TToolbarRow {
  std::string key, icon, title, action, script, task, api, folder, haschildren, footer, visible, position;
};

// "True" when the value lower-cased is "true", else "False".
const char* TrueFalse(const std::string& value);
// "T" when the value lower-cased is "t", else "F".
const char* TF(const std::string& value);
// Sets the text of node; an empty value leaves it without a text node.
void SetText(pugi::xml_node node, const std::string& value);
// Sets the text of node's child `code`, appending the child when missing.
void SetChild(pugi::xml_node node, const char* code, const std::string& value);
// The text of column `name` of the current row; raises for a missing column.
std::string Column(TXDS& ds, const char* name);
// The same, "" when the view has no such column.
std::string OptionalColumn(TXDS& ds, const char* name);

// Closes ds, sets its text and binds `values` to its parameters in order,
// each as text ("c"), then opens it.
void OpenBound(TXDS& ds, const std::string& sql, const std::vector<std::string>& values);

// A builder keeps at most the first 199 characters of a failure's message,
// cut between UTF-8 characters.
std::string CutMessage(std::string_view message);

// The message, or for an empty one a text naming what failed, so that an
// empty failure is never taken for success.
std::string NamedFailure(std::string_view message, std::string_view component);


}  // namespace qv
