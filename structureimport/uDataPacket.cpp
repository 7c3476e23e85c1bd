/*
 * Turns a client-dataset XML packet into a field list and rows of text. LoadFromFile only fetches
 * the text; Parse reads the field definitions first, because each row's values are then picked by
 * field name and converted by that field's kind. Rows and fields share one order, so a position
 * from FieldIndex serves as the column for Value.
 */
#include "structureimport/uDataPacket.h"

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"

namespace qv {

namespace {

using qv::sql::FieldKind;

// The subtype counts only for bin.hex, where a missing or unlisted one gives Blob.
std::optional<FieldKind> KindOf(const std::string& type, const std::string& subtype) {
  const std::string t = LowerCase(type);
  if (t == "string" || t == "string.uni") return FieldKind::Character;
  if (t == "i1" || t == "i2" || t == "i4" || t == "i8" || t == "ui1" || t == "ui2" || t == "ui4" || t == "ui8" ||
      t == "r8" || t == "fixed" || t == "fixedfmt")
    return FieldKind::Numeric;
  if (t == "date" || t == "datetime" || t == "time" || t == "sqldatetime") return FieldKind::DateTime;
  if (t == "boolean") return FieldKind::Boolean;
  if (t == "bin.hex") {
    const std::string s = LowerCase(subtype);
    if (s == "text" || s == "widetext" || s == "formatted") return FieldKind::Memo;
    return FieldKind::Blob;
  }
  return std::nullopt;
}

// "yyyymmdd" and "yyyymmddThh:nn:ss..." as the system writes dates; any
// other text unchanged.
std::string DateText(const std::string& value) {
  // Only a value starting with eight digits is rewritten: "20240315T10:20:30" gives "15/03/2024
  // 10:20:30"; under 17 characters only the date part is kept.
  if (value.size() < 8) return value;
  for (size_t i = 0; i < 8; ++i)
    if (value[i] < '0' || value[i] > '9') return value;
  std::string out = value.substr(6, 2) + "/" + value.substr(4, 2) + "/" + value.substr(0, 4);
  if (value.size() >= 17 && value[8] == 'T') out += " " + value.substr(9, 8);
  return out;
}

}  // namespace

TDataPacket TDataPacket::LoadFromFile(const std::string& path) {
  std::string text;
  if (!ReadFileText(path, text)) throw QvException("The data file " + FileNameOfPath(path) + " cannot be read");
  return Parse(text, FileNameOfPath(path));
}

TDataPacket TDataPacket::Parse(std::string_view text, const std::string& source) {
  // The last three bytes are the UTF-8 byte order mark, skipped like white space.
  const size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start == std::string_view::npos || text[start] != '<')
    throw QvException(source + " is a binary data packet; only the XML form can be read");
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size()) || !SameText(doc.document_element().name(), "DATAPACKET"))
    throw QvException(source + " is not a data packet");
  TDataPacket packet;
  pugi::xml_node root = doc.document_element();
  for (pugi::xml_node f : root.child("METADATA").child("FIELDS").children("FIELD"))
    packet.fields_.push_back({f.attribute("attrname").value(),
                              KindOf(f.attribute("fieldtype").value(), f.attribute("SUBTYPE").value())});
  for (pugi::xml_node r : root.child("ROWDATA").children("ROW")) {
    // A row the dataset kept only as deleted is no row of the table.
    if (r.attribute("RowState").as_int() & 4) continue;
    std::vector<std::string> row;
    // Each field adds one entry even when the row lacks the attribute (pugixml then gives empty
    // text), which keeps positions aligned.
    for (const TField& f : packet.fields_) {
      std::string v = r.attribute(f.name.c_str()).value();
      // An empty boolean stays empty instead of becoming "False", so an unset value can still be
      // told apart.
      if (f.kind == FieldKind::DateTime) v = DateText(v);
      else if (f.kind == FieldKind::Boolean) v = SameText(v, "TRUE") ? "True" : v.empty() ? v : "False";
      row.push_back(std::move(v));
    }
    packet.rows_.push_back(std::move(row));
  }
  return packet;
}

std::optional<size_t> TDataPacket::FieldIndex(std::string_view name) const {
  // With duplicate names the first field wins.
  for (size_t i = 0; i < fields_.size(); ++i)
    if (SameText(fields_[i].name, name)) return i;
  return std::nullopt;
}

}  // namespace qv
