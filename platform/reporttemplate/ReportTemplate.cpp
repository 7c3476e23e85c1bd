/*
 * Wraps one pugixml document and a list of load errors that grows from load to load until the
 * caller clears it.
 */
#include "platform/reporttemplate/ReportTemplate.h"

#include <sstream>

namespace qv::reporttemplate {

bool Template::LoadFromText(std::string_view text) {
  doc_.reset();
  // Earlier errors may still be in the list, so success means that this load added none, not that
  // the list is empty.
  const size_t before = errors_.size();
  const pugi::xml_parse_result r =
      doc_.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                       pugi::encoding_utf8);
  if (!r) {
    errors_.push_back(std::string("Template text is not XML: ") + r.description() + " at offset " +
                      std::to_string(r.offset));
  } else if (std::string_view(doc_.document_element().name()) != kReportClass) {
    errors_.push_back(std::string("The template's root component is not a ") + kReportClass + ".");
  }
  if (errors_.size() == before) return true;
  // A document that parsed but has the wrong root is dropped too, so Empty() holds after either
  // failure.
  doc_.reset();
  return false;
}

std::string Template::SaveToText() const {
  if (Empty()) return "";
  std::ostringstream out;
  doc_.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

std::string Template::ErrorText() const {
  std::string text;
  for (const std::string& e : errors_) text += (text.empty() ? "" : "\n") + e;
  return text;
}

}  // namespace qv::reporttemplate
