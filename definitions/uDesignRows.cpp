#include "definitions/uDesignRows.h"

#include "database/uXDS.h"

namespace qv {

std::string DesignText(const TXDS& ds, std::string_view column) {
  return ds.fieldbyname(column).AsString();
}

bool HasDesignColumn(const TXDS& ds, std::string_view column) {
  return ds.findfield(column).has_value();
}

pugi::xml_node SetProperty(pugi::xml_node node, const char* code, const std::string& value) {
  pugi::xml_node property = node.child(code);
  if (!property) property = node.append_child(code);
  property.text().set(value.c_str());
  return property;
}

std::vector<std::string> SplitText(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace qv
