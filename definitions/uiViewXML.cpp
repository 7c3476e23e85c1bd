#include "definitions/uiViewXML.h"

namespace qv {

std::unique_ptr<pugi::xml_document> TiViewXML::ConstructXML() const {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("root");
  for (const char* kind : {"iview", "sql", "querycol", "column", "params", "subtotals", "buttons"})
    root.append_child(kind);
  return doc;
}

}  // namespace qv
