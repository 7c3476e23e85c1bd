// The report engine's JSON object model: members are appended in order and
// names are not made unique (clients read repeated "head" members), a member
// given as a name and a text is left out when the text is empty, and the
// compact text form is valid JSON for a strict parser. Values are held as
// the client reads them; the text form escapes them. Free functions; safe
// across threads.
#pragma once

#include <string>
#include <string_view>

#include "base/uJson.h"

namespace qv {

using ordered_json = qv::Json;

// Appends the member (name, value) to the object obj, also when the name is
// present already; answers the new member's value. The reference lasts
// until obj gets its next member.
ordered_json& JsonAdd(ordered_json& obj, std::string_view name, ordered_json value);
// An empty object with room for `members` members, for an object whose
// members are known to come: no moves of the members while it grows.
ordered_json JsonObjectWithRoom(size_t members);
// Appends (name, text) only when both are not empty.
void JsonAddText(ordered_json& obj, std::string_view name, std::string_view text);
// The first member named so, or nullptr.
ordered_json* JsonFind(ordered_json& obj, std::string_view name);
// The text of the first member named so; empty when absent or no string.
std::string JsonText(const ordered_json& obj, std::string_view name);
// Removes the first member named so; false when there is none.
bool JsonRemove(ordered_json& obj, std::string_view name);
// Removes the first member named so and appends (name, value) at the end;
// also in a written object (below), for a text value.
void JsonReplace(ordered_json& obj, std::string_view name, ordered_json value);

// An object of text members kept as its text, written once when it is made:
// for an object that is written out and hardly read, it costs no member
// objects to make, copy or free. Its text form is that text; JsonReplace
// changes it in place; JsonFind and the other readers see no object, so
// JsonExpandWritten makes objects of them where members are to be read.
class TJsonWrittenObject {
 public:
  TJsonWrittenObject() { text_.reserve(160); }  // a heading entry's room
  // The value standing for the object of that text, the object of text
  // members that AppendReportJsonText writes so.
  static ordered_json OfText(std::string_view text);
  // Appends the member (name, text).
  void Add(std::string_view name, std::string_view text);
  // Appends (name, text) only when both are not empty, as JsonAddText.
  void AddText(std::string_view name, std::string_view text) {
    if (!name.empty() && !text.empty()) Add(name, text);
  }
  // False when a text was no UTF-8: the object is then to be made as values.
  bool Utf8() const { return utf8_; }
  // The value standing for the object.
  ordered_json Take();
  // The text written so far (the object's whole text once taken).
  std::string_view Text() const { return text_; }

 private:
  std::string text_ = "{";
  bool utf8_ = true;
};
bool IsJsonWritten(const ordered_json& value);
// Replaces every written object within `value` by the object it stands for.
void JsonExpandWritten(ordered_json& value);

// True when every text in the value, member names included, is well-formed
// UTF-8: when the value's dump() with the strict error handler would not
// raise. Binary values hold no text.
bool JsonTextsAreUtf8(const ordered_json& value);

// The compact text: no blanks, quotes, backslashes and control characters
// escaped, bytes that are no UTF-8 replaced.
std::string ReportJsonText(const ordered_json& value);
// Appends the same text to `out`, written in place; answers whether every
// text was UTF-8, as JsonTextsAreUtf8 answers.
bool AppendReportJsonText(std::string& out, const ordered_json& value);

// A data cell as the web client reads it: every line break (CR LF, LF or
// CR) becomes one line feed.
std::string WebCellText(std::string_view text);

}  // namespace qv
