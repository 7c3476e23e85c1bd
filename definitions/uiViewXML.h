// TiViewXML: the builder of the report property template: for each kind of
// report definition node (iview, sql, querycol, column, params, subtotals,
// buttons) every property code with its caption ("cap"), editor kind
// ("type"), choices or editor name ("desc"), hidden flag ("hide": t/f) and
// default value (the text). The report builders give new nodes these codes
// and defaults. Plain object; one thread at a time; builders are independent.
#pragma once

#include <memory>

#include <pugixml.hpp>

namespace qv {

class TiViewXML {
 public:
  TiViewXML() = default;
  TiViewXML(const TiViewXML&) = delete;
  TiViewXML& operator=(const TiViewXML&) = delete;

  // A new template document: a root with the seven kind elements in the order
  // above, each holding one element per property code in template order. A
  // code given twice by the template keeps one element, at the place of its
  // first row, with the later row's values. The caller owns the document.
  // Without masking (the form service's template) the column kinds have no
  // a69 element.
  std::unique_ptr<pugi::xml_document> ConstructXML(bool withMasking = true) const;
};

}  // namespace qv
