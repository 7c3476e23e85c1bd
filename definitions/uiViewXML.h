// TiViewXML: the report property template of the report definition builder,
// which fills missing properties of a report definition with their
// defaults. Plain object; safe to use from one thread at a time.
#pragma once

#include <memory>

#include <pugixml.hpp>

namespace qv {

class TiViewXML {
 public:
  TiViewXML() = default;
  // The template: a root with one element per component kind (iview, sql,
  // querycol, column, params, subtotals, buttons), each meant to hold one
  // child per property with its default value. The caller owns it. The
  // property defaults come with the report definition builder; until then
  // each kind element is empty.
  std::unique_ptr<pugi::xml_document> ConstructXML() const;
};

}  // namespace qv
