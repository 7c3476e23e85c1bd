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

void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) attribute = node.append_attribute(name);
  attribute.set_value(value.c_str());
}

}  // namespace qv
