#include "services/report/uReportRunRows.h"

#include <string>
#include <vector>

#include "base/uJson.h"
#include "foundation/uNumberText.h"
#include "metadata/uXmlText.h"

namespace qv {
namespace {


std::string Text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null() || v.is_object() || v.is_array()) return "";
  return v.dump();
}

int RowNo(const std::string& text) {
  int n = 0;
  return TryTextToInt(text, n) ? n : 0;
}

// The group headings as an XML run writes them: "head" children with
// "snno" and "enno" attributes and the texts "sn", "ghead", "en".
void AddGroupHeads(const Json& heads, pugi::xml_node headrow) {
  pugi::xml_node pg = headrow.append_child("pivotghead");
  for (const auto& [name, head] : heads.items()) {
    if (!head.is_object()) continue;
    pugi::xml_node h = pg.append_child("head");
    for (const char* attr : {"snno", "enno"}) SetAttribute(h, attr, Text(head.value(attr, Json())));
    for (const char* child : {"sn", "ghead", "en"}) h.append_child(child).text().set(Text(head.value(child, Json())).c_str());
  }
}

}  // namespace

void AddJsonRunRows(const Json& answer, pugi::xml_node root) {
  const auto head = answer.find("headrow");
  if (head == answer.end() || !head->is_object() || root.child("headrow")) return;
  pugi::xml_node headrow = root.prepend_child("headrow");
  std::vector<std::string> columns;  // the row children after "rowno", in order
  for (const auto& [name, value] : head->items()) {
    if (!IsXmlName(name)) continue;
    if (!value.is_object()) {
      SetAttribute(headrow, name.c_str(), Text(value));
      continue;
    }
    if (name == "pivotghead") {
      AddGroupHeads(value, headrow);
      continue;
    }
    pugi::xml_node column = headrow.append_child(name.c_str());
    for (const auto& [property, setting] : value.items()) {
      if (property == name)
        column.text().set(Text(setting).c_str());
      else if (IsXmlName(property) && !setting.is_object() && !setting.is_array())
        SetAttribute(column, property.c_str(), Text(setting));
    }
    if (name != "rowno") columns.push_back(name);
  }

  const auto rows = answer.find("row");
  if (rows == answer.end() || !rows->is_array()) return;
  // The rows the run wrote itself, in order: the data rows go between them.
  std::vector<std::pair<int, pugi::xml_node>> written;
  for (pugi::xml_node r : root.children("row")) written.emplace_back(RowNo(r.child_value("rowno")), r);
  size_t next = 0;
  for (const Json& row : *rows) {
    if (!row.is_object()) continue;
    const std::string rowno = Text(row.value("rowno", Json()));
    const int at = RowNo(rowno);
    while (next < written.size() && written[next].first < at) ++next;
    pugi::xml_node r = next < written.size() ? root.insert_child_before("row", written[next].second)
                                             : root.append_child("row");
    r.append_child("rowno").text().set(rowno.c_str());
    for (const std::string& column : columns) {
      pugi::xml_node cell = r.append_child(column.c_str());
      const auto value = row.find(column);
      if (value != row.end()) cell.text().set(Text(*value).c_str());
    }
  }
}

}  // namespace qv
