// The report-template model: a template is XML text with one element per
// component, named by its class (TfrxReport at the root, pages, bands,
// memos, pictures, queries ...), nested by owner, the component's properties
// as attributes. Loading never raises: what does not read as a template is
// collected in the error list, as the runner expects of a silent engine.
// Anything the model does not know is kept and saved back as it was. Not safe
// for concurrent use: one print owns its template.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qv::reporttemplate {

// The class name of the root component.
inline constexpr const char* kReportClass = "TfrxReport";

class Template {
 public:
  // Replaces the template by `text`; answers whether it loaded without
  // errors. A failed load leaves an empty template and its errors.
  bool LoadFromText(std::string_view text);
  // The template as text (empty for an empty template).
  std::string SaveToText() const;
  bool Empty() const { return !doc_.document_element(); }

  // The errors collected since the last ClearErrors, one a line.
  std::string ErrorText() const;
  const std::vector<std::string>& Errors() const { return errors_; }
  void ClearErrors() { errors_.clear(); }
  void AddError(std::string error) { errors_.push_back(std::move(error)); }

  pugi::xml_node Root() const { return doc_.document_element(); }

 private:
  pugi::xml_document doc_;
  std::vector<std::string> errors_;
};

}  // namespace qv::reporttemplate
