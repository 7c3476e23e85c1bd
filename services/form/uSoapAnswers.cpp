#include "services/form/uSoapAnswers.h"

#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlEscape.h"
#include "base/uXmlRead.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"

namespace qv {

std::shared_ptr<pugi::xml_document> ParseRequestXML(const std::string& text) {
  auto doc = std::make_shared<pugi::xml_document>();
  std::string error;
  if (!LoadXmlWithin(*doc, text, RequestXmlLimits(), error)) throw QvException("Invalid XML : " + error);
  return doc;
}

std::string FormatSoapError(const std::string& message, bool asXML) {
  const std::string text = TGeneralFunctions::FindAndReplace(
      TGeneralFunctions::FindAndReplace(message, "<error>", ""), "</error>", "");
  if (asXML) return "<error>" + XmlEscaped(text) + "</error>";
  // Clients read "^^dq" as a double quote; what else would break the JSON
  // (backslashes, control characters) is escaped.
  return "{\"error\":[{\"msg\":\"" + JsonEscaped(TGeneralFunctions::FindAndReplace(text, "\"", "^^dq")) + "\"}]}";
}

std::string AddSessionKeyToAnswer(const std::string& key, pugi::xml_document* doc, const std::string& reply,
                                  bool emptyStaysEmpty) {
  if (doc && doc->document_element()) {
    pugi::xml_node root = doc->document_element();
    if (!root.attribute("appsessionkey")) root.append_attribute("appsessionkey");
    root.attribute("appsessionkey").set_value(key.c_str());
    std::ostringstream out;
    doc->save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return Trim(out.str());
  }
  if (reply.empty() && emptyStaysEmpty) return reply;
  const std::string fragment = "{\"appsessionkey\":[{\"value\":\"" + JsonEscaped(key) + "\"}]}";
  return reply.empty() ? fragment : fragment + "#$#" + reply;
}

}  // namespace qv
