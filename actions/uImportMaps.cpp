#include "actions/uImportMaps.h"

#include "import/uHeaderMap.h"

namespace qv {

TStringList CsvHeaderMap(std::string_view line, std::string_view separator) {
  std::vector<std::string> columns;
  std::string_view rest = line;
  for (;;) {
    const size_t at = separator.empty() ? std::string_view::npos : rest.find(separator);
    std::string_view column = rest.substr(0, at);
    if (column.empty()) column = rest;
    columns.emplace_back(column);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + separator.size());
  }
  return FileHeaderMap(columns, 1);
}

TStringList FieldValuesMap(pugi::xml_node fieldvalues, std::string_view prefix) {
  TStringList map;
  for (pugi::xml_node child : fieldvalues.children())
    if (child.type() == pugi::node_element)
      map.Add(std::string(child.attribute("v").value()) + "=" + std::string(prefix) +
              child.attribute("n").value());
  return map;
}

TStringList ExcelMap(const std::vector<std::string>& columns, pugi::xml_node fieldvalues,
                     bool mapInFile) {
  if (mapInFile) return FileHeaderMap(columns, 0);
  TStringList map;
  size_t k = 0;
  for (pugi::xml_node child : fieldvalues.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string v = child.attribute("v").value();
    if (!v.empty()) map.Add(v + "=" + (k < columns.size() ? columns[k] : std::string()));
    ++k;
  }
  return map;
}

}  // namespace qv
