// The converters of the parameter operations: query rows to a JSON array or to
// XML "row" elements, and the attributes of a definition root to JSON.
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "metadata/uSqlXmlValues.h"
#include "metadata/uXmlText.h"
#include "services/report/uNexoIViewRestObj.h"

namespace qv {
namespace {

// The row number that paged queries add; never part of an answer.
bool IsRowNumber(const std::string& name) { return LowerCase(name) == "qvrnum"; }

// An empty value is written as "*" by both converters.
std::string Marked(std::string text) { return text.empty() ? "*" : text; }

}  // namespace

std::string TNexoIViewObj::FieldValueText(const TXDS& cds, size_t index) {
  const TXField field = cds.Fields(index);
  if (field.IsNull()) return "";
  const std::string raw = field.AsString();
  if (raw.empty()) return "";
  const TGeneralFunctions& gf = cds.gf();
  const std::string dbType = cds.Connection() ? cds.Connection()->DbType : "";
  return ColumnValueText(field.Column(), dbType, raw, gf.ShortDateFormat, gf.LocDecimalSeparator);
}

Json TNexoIViewObj::DatasetToJSONArray(TXDS& cds) {
  Trace("CDS Record Count : " + std::to_string(cds.RecordCount()));
  Json rows = Json::array();
  if (cds.RecordCount() == 0) return rows;
  const size_t fields = cds.FieldCount();
  for (cds.first(); !cds.eof(); cds.next()) {
    Json row = Json::object();
    for (size_t i = 0; i < fields; ++i) {
      const std::string& name = cds.Fields(i).FieldName();
      if (!IsRowNumber(name)) row[name] = Marked(FieldValueText(cds, i));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void TNexoIViewObj::DatasetToXMLRows(TXDS& cds, pugi::xml_node node) {
  Trace("CDS Record Count : " + std::to_string(cds.RecordCount()));
  if (cds.RecordCount() == 0) return;
  const size_t fields = cds.FieldCount();
  for (cds.first(); !cds.eof(); cds.next()) {
    pugi::xml_node row = node.append_child("row");
    for (size_t i = 0; i < fields; ++i) {
      const std::string& name = cds.Fields(i).FieldName();
      if (IsRowNumber(name)) continue;
      // A column name that is no element name raises: no malformed document.
      AppendElement(row, name).text().set(Marked(FieldValueText(cds, i)).c_str());
    }
  }
}

Json TNexoIViewObj::XMLToJSON(const pugi::xml_document& doc) {
  // The texts go in as they are: the JSON writer escapes them once, so the
  // client reads back exactly the definition's text.
  Json inner = Json::object();
  for (pugi::xml_attribute a : doc.document_element().attributes()) inner[a.name()] = a.value();
  Json result = Json::object();
  result["root"] = std::move(inner);
  return result;
}

}  // namespace qv
