// TPropsXML: the builder of the property catalogue of form definitions: for
// each kind of component of a structure XML (form header, DC, field, fill
// grid, generation map, master-detail map) every property code with its
// caption ("cap"), edit kind ("type": accept, select or others), choices or
// dialog ("desc"), hidden flag ("hide": t/f) and default value (the text).
// Each builder is used by one thread; separate builders are independent.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <pugixml.hpp>

namespace qv {

// One row of a property template, and a named section of such rows; the form
// and the report templates are tables of these.
struct TemplateProp {
  const char* code;
  const char* cap;
  const char* type;
  const char* desc;
  const char* value;
  const char* hide;
};

struct TemplateSection {
  const char* name;
  const TemplateProp* props;
  size_t count;
};

template <size_t N>
constexpr TemplateSection SectionOf(const char* name, const TemplateProp (&props)[N]) {
  return {name, props, N};
}

// Sets the property `code` of a template section (adding it at the end when
// missing): its attributes cap, type, desc and hide in that order and the
// default as its text. A second call for the same code replaces the first's
// values in place. Shared by the form and the report property templates.
void SetTemplateProperty(pugi::xml_node section, std::string_view code, std::string_view cap,
                         std::string_view type, std::string_view desc, std::string_view value,
                         std::string_view hide);

inline void SetTemplateProperty(pugi::xml_node section, const TemplateProp& p) {
  SetTemplateProperty(section, p.code, p.cap, p.type, p.desc, p.value, p.hide);
}

class TPropsXML {
 public:
  TPropsXML() = default;
  TPropsXML(const TPropsXML&) = delete;
  TPropsXML& operator=(const TPropsXML&) = delete;

  // A new catalogue document: root with the sections "tstruct", "dc",
  // "field", "fillgrid", "genmap" and "mdmap" in that order. The caller owns
  // the document; the builder keeps a reference in xml until it is freed.
  std::shared_ptr<pugi::xml_document> ConstructXML();

  std::shared_ptr<pugi::xml_document> xml;  // the document being built
  pugi::xml_node pnode;                     // the section being filled
};

}  // namespace qv
