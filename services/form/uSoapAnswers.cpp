#include "services/form/uSoapAnswers.h"

#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uUtf8.h"
#include "base/uXmlEscape.h"
#include "base/uXmlRead.h"
#include "foundation/uClientText.h"
#include "foundation/uErrorField.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uSecrets.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

std::shared_ptr<pugi::xml_document> ParseRequestXML(const std::string& text) {
  if (!IsValidUtf8(text)) throw QvException("The request is not valid UTF-8");
  auto doc = std::make_shared<pugi::xml_document>();
  std::string error;
  if (!LoadXmlWithin(*doc, text, RequestXmlLimits(), error)) {
    // Refused as raw bytes are: the text names what is no UTF-8.
    if (error == kXmlReferenceNotUnicode) throw QvException("The request is not valid UTF-8");
    throw QvException("Invalid XML : " + error);
  }
  return doc;
}

std::string ClientFailureMessage(const std::exception& failure, const std::string& operation,
                                 const std::string& servicesFolder) {
  std::string message = failure.what();
  // The database's own text goes to the host's log with the call's failure
  // line (WriteCallFailure), which the operation's frame writes.
  if (dynamic_cast<const qv::sql::SqlError*>(&failure)) message = operation + " failed on the database";
  return RelativeToFolder(message, servicesFolder);
}

std::string ErrorMembers(const std::string& text) {
  // Clients read "^^dq" as a double quote; what else would break the JSON
  // (backslashes, control characters) is escaped. The field a validation
  // named is a member of its own, beside the message.
  const auto [message, field] = SplitErrorField(text);
  return "{\"msg\":\"" + JsonEscaped(TGeneralFunctions::FindAndReplace(message, "\"", "^^dq")) + "\"" +
         ErrorFieldMember(field) + "}";
}

std::string FormatSoapError(const std::string& message, bool asXML) {
  const std::string text = TGeneralFunctions::FindAndReplace(
      TGeneralFunctions::FindAndReplace(message, "<error>", ""), "</error>", "");
  // The XML form has no place for a second member: the field a validation
  // named is left out rather than shown as part of the message.
  if (asXML) return "<error>" + XmlEscaped(SplitErrorField(text).first) + "</error>";
  return "{\"error\":[" + ErrorMembers(text) + "]}";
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
  return SessionKeyAnswer(key, {}, reply);
}

std::string SessionKeyAnswer(const std::string& key, std::string_view head, std::string_view reply) {
  static constexpr std::string_view open = "{\"appsessionkey\":[{\"value\":\"", close = "\"}]}", joint = "#$#";
  const std::string value = JsonEscaped(key);
  std::string out;
  out.reserve(open.size() + value.size() + close.size() + joint.size() + head.size() + reply.size());
  out += open;
  out += value;
  out += close;
  if (head.empty() && reply.empty()) return out;
  out += joint;
  out += head;
  out += reply;
  return out;
}

}  // namespace qv
