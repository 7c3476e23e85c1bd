// The database-side XML path of MS SQL and Oracle: the statement that lets
// the database answer the rows as one XML text, and the result document
// filled from that text with a template row and the head row's counts.
#include <iterator>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "reports/uDunmereQuery.h"
#include "foundation/uCommaText.h"

namespace qv {

namespace {
// An order clause without its table qualifiers: each "." goes with the
// name part before it, back to the nearest "," or blank.
std::string WithoutQualifiers(std::string clause) {
  // Working from the right keeps the positions still to be searched valid after an erase. One step
  // removes a qualifier of several parts: in "order by dbo.items.code" the last dot leads back to
  // the blank before "dbo", leaving "order by code".
  for (size_t dot = clause.rfind('.'); dot != std::string::npos;
       dot = dot == 0 ? std::string::npos : clause.rfind('.', dot - 1)) {
    const size_t stop = clause.find_last_of(", ", dot);
    const size_t from = stop == std::string::npos ? 0 : stop + 1;
    clause.erase(from, dot - from + 1);
    dot = from;
  }
  return clause;
}

// These head row children are not report columns, so they get no attribute in the template row.
bool IsHeadRowMeta(std::string_view name) {
  return name == "pivotghead" || name == "rowno" || name == "qvrowtype" || name == "qvp__font";
}

// Overwrites an existing attribute instead of adding a second of the same name; PopulateXMLData
// relies on this when it sets totalrows twice.
template <typename T>
void SetAttr(pugi::xml_node node, const char* name, T value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value);
}
}  // namespace

// Gives the 1-based position of the last Str in Text, or 0. The comparison is case-sensitive, so
// callers pass lower-case text. A "from" or "where" after the match means it belongs to an inner
// query, and 0 is returned.
int TDunmereQuery::FindOrderByPos(const std::string& Str, const std::string& Text) {
  if (Str.empty() || Text.size() <= Str.size()) return 0;
  // Starts one place short of the end, so an "order by" with nothing after it is not matched.
  for (size_t p = Text.size() - Str.size(); p >= 1; --p) {
    if (Text.compare(p - 1, Str.size(), Str) != 0) continue;
    const std::string_view rest = std::string_view(Text).substr(p - 1);
    return rest.find("from") == std::string_view::npos && rest.find("where") == std::string_view::npos
               ? static_cast<int>(p)
               : 0;
  }
  return 0;
}

void TDunmereQuery::ChangeSqlForXML(TXDS& Query) {
  // Cleared first, so it stays empty for databases whose statement is left unchanged.
  QueryChanges_sql.clear();
  const std::string type = DbType();
  const std::string t = Query.GetSqlText();
  std::string sql;
  if (type == "ms sql") {
    const std::string tail = " for xml raw, root('rowdata')) as text) as xmlcol ";
    if (gf().IViewSQLPagination) {
      sql = "select cast(( " + t + tail;
    } else if (const int p = FindOrderByPos("order by", LowerCase(t)); p < 1) {
      sql = "select cast(( select * from ( " + t + " ) QvXML " + tail;
    } else {
      // SQL Server refuses a plain order clause inside a derived table, so it moves outside, where
      // the inner table aliases are unknown and have to be stripped.
      const size_t at = static_cast<size_t>(p - 1);
      sql = "select cast(( select * from ( " + t.substr(0, at) + " ) QvXML " +
            WithoutQualifiers(t.substr(at)) + tail;
    }
  } else if (type == "oracle") {
    Query.close();
    sql = "select (XMLELEMENT(\"rowdata\",XMLAGG (XMLELEMENT(\"row\", XMLATTRIBUTES(" + CommaText(ColNames) +
          ")) ))).getClobVal() as xmlcol from ( " + t + " ) QvXML ";
  } else {
    return;
  }
  Query.SetSqlText(sql);
  // A re-run after a reconnection runs this same statement again.
  QueryChanges_sql = sql;
}

// Expects the whole result as one XML text in the first field of the first row. An inactive
// dataset is reported through Errorstr, malformed XML by an exception.
void TDunmereQuery::PopulateXMLData() {
  TGeneralFunctions& g = gf();
  if (QueryList.empty() || !QueryList.front()->Active()) {
    Errorstr = "CDS object is not assigned";
    return;
  }
  TXDS& q = *QueryList.front();
  const std::string text = q.eof() || q.FieldCount() == 0 ? std::string() : q.Fields(0).AsString();
  pugi::xml_document doc;
  // pugixml reports an error for a text without a root element, so a blank result skips the parser
  // and counts as no rows.
  if (!TrimView(text).empty()) {
    const pugi::xml_parse_result parsed = doc.load_string(text.c_str());
    if (!parsed) throw QvException(std::string("The XML of the report rows is not well formed: ") + parsed.description());
  }
  xmlrow = 0;
  pugi::xml_document templateDoc;
  pugi::xml_node tmpl = templateDoc.append_child("row");
  pugi::xml_node root = DataDoc().document_element();
  pugi::xml_node hr = root.child("headrow");
  pugi::xml_node rows = doc.document_element();
  if (rows && rows.first_child()) {
    // Counted before the template row is put in front, so that row is not part of any total.
    xmlrow = static_cast<int>(std::distance(rows.children().begin(), rows.children().end()));
    pugi::xml_node first = rows.first_child();
    bool upper = false;
    for (pugi::xml_node h : hr.children()) {
      if (IsHeadRowMeta(h.name())) continue;
      const std::string name = h.name();
      pugi::xml_attribute found;
      // Names are compared without case because Oracle returns unquoted names in capitals.
      for (pugi::xml_attribute a : first.attributes())
        if (LowerCase(a.name()) == LowerCase(name)) {
          found = a;
          break;
        }
      if (found) {
        tmpl.append_attribute(found.name()) = "";
        if (!upper && UpperCase(name) == found.name()) upper = true;
      } else {
        // A null value can leave its attribute out of the first record. The name then follows the
        // case seen so far: after CODE was found, a missing qty is added as QTY.
        tmpl.append_attribute((upper ? UpperCase(name) : name).c_str()) = "";
      }
    }
  } else {
    for (pugi::xml_node h : hr.children())
      if (!IsHeadRowMeta(h.name())) tmpl.append_attribute(h.name()) = "";
    doc.reset();
    rows = doc.append_child("rowdata");
  }
  rows.prepend_copy(tmpl);
  SetAttr(root, "perfxml", "true");
  root.append_copy(rows);
  if (!hr) return;
  int reccount = xmlrow;
  if (g.IViewSQLPagination) {
    reccount = g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow;
    // A short page counts its real rows: 12 rows with a page size of 50 give 12, while a full page
    // gives 50.
    if (xmlrow < g.pagination_pagesize) reccount = xmlrow;
    SetAttr(hr, "reccount", reccount);
    if (pagesize != -1) SetAttr(hr, "pagesize", g.pagination_pagesize);
  } else {
    SetAttr(hr, "reccount", reccount);
  }
  // A total above 1 is kept, so a page's own row count does not replace it.
  if (g.pagination_totalrows <= 1) g.pagination_totalrows = xmlrow;
  if (g.pagination_totalrows > 0) {
    SetAttr(hr, "totalrows", g.pagination_totalrows);
    SetAttr(hr, "datarows", g.pagination_totalrows);
  }
  // Runs last so that an empty page shows zeros even if a total was written just above.
  if (reccount == 0) {
    SetAttr(hr, "totalrows", 0);
    SetAttr(hr, "datarows", 0);
  }
}

}  // namespace qv
