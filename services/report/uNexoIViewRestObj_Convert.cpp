// The request JSON turned into the request XML document that the session
// layer reads.
#include <cstring>
#include <memory>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "foundation/uFileUtils.h"
#include "foundation/uSecrets.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {
namespace {

const char* const kDefaultProps =
    "<qvprops getfrom=\" \" setto=\" \"><skin>DarkBlue</skin><login>local</login>"
    "<lastlogin>oracleproject</lastlogin><lastusername>admin</lastusername>"
    "<qvhelp>true</qvhelp></qvprops>";

std::string MemberText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() || v.is_array() || v.is_null()) return "";
  return v.dump();
}

// Element names come from the client: refuse what is no XML name rather than
// write a document that no reader can parse.
const std::string& CheckedName(const std::string& name) {
  // The C locale's letters and digits, tested in place.
  auto nameChar = [](unsigned char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) return true;
    return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
  };
  bool ok = !name.empty();
  for (size_t i = 0; ok && i < name.size(); ++i) ok = nameChar(static_cast<unsigned char>(name[i]), i == 0);
  if (!ok) throw QvException("'" + name + "' is not a valid XML name");
  return name;
}

void SetAttr(pugi::xml_node node, const std::string& name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name.c_str());
  if (!a) a = node.append_attribute(CheckedName(name).c_str());
  a.set_value(value.c_str());
}

// What fails the call rather than the conversion alone: an XML text over
// the limits, a value that cannot be read.
class RequestRefused : public QvException {
 public:
  using QvException::QvException;
};

// A text holding a NUL would be cut there by every reader after this one.
// `what` names the text, worked out only for the refusal.
template <class What>
const std::string& WithoutNul(const std::string& text, What what) {
  if (text.find('\0') != std::string::npos) throw RequestRefused(what() + " holds a NUL character");
  return text;
}

// A parameter's value is a text or a number; null, an array or an object
// would be read as an empty value, which runs the parameter's default.
std::string ParamText(const std::string& name, const Json& v) {
  const char* kind = v.is_null() ? "null" : v.is_array() ? "an array" : v.is_object() ? "an object" : nullptr;
  if (kind) throw RequestRefused("The value of parameter " + name + " is " + kind + ", not a text");
  return WithoutNul(MemberText(v), [&] { return "The parameter " + name; });
}

void AppendParsed(pugi::xml_node parent, const std::string& text) {
  pugi::xml_document doc;
  std::string error;
  if (!LoadXmlWithin(doc, text, RequestXmlLimits(), error)) {
    if (error.starts_with("The XML text is")) throw RequestRefused(error);
    throw QvException("The XML text of the request is not well formed");
  }
  if (doc.document_element()) parent.append_copy(doc.document_element());
}

// The properties a request without its own gets: read once, as every call
// would read the same text. Handed to the session they are shared: a call
// only reads its local properties.
const std::shared_ptr<const pugi::xml_document>& DefaultPropsDocument() {
  static const std::shared_ptr<const pugi::xml_document> props = [] {
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_buffer(kDefaultProps, std::strlen(kDefaultProps), pugi::parse_default, pugi::encoding_auto);
    return std::shared_ptr<const pugi::xml_document>(std::move(doc));
  }();
  return props;
}

bool IsDocumentMember(const std::string& lowerName) {
  return lowerName == "qvprops" || lowerName == "globalvars" || lowerName == "uservars" ||
         lowerName == "qvapps";
}

// The names of the request's document members (any after its first
// member), from the last one down: the order they are removed in.
std::vector<std::string> DocumentMembers(const Json& request) {
  std::vector<std::string> names;
  if (!request.is_object() || request.empty()) return names;
  for (auto it = std::prev(request.end()); it != request.begin(); --it)
    if (IsDocumentMember(LowerCase(it.key()))) names.push_back(it.key());
  return names;
}

}  // namespace

bool TNexoIViewObj::HoldsDocumentMembers(const Json& request) { return !DocumentMembers(request).empty(); }

std::shared_ptr<pugi::xml_document> TNexoIViewObj::ConvertJSONToXML(
    Json& request, std::shared_ptr<const pugi::xml_document>* propsApart) {
  return ConvertRequest(request, &request, propsApart);
}

std::shared_ptr<pugi::xml_document> TNexoIViewObj::ConvertRequest(
    const Json& request, Json* takenOut, std::shared_ptr<const pugi::xml_document>* propsApart) {
  std::shared_ptr<pugi::xml_document> doc;
  bool propsGiven = false;
  bool converted = false;
  inputXmlLine_.clear();
  try {
    if (!request.is_object() || request.empty()) throw QvException("The request is not a JSON object");
    const std::vector<std::string> documentMembers = DocumentMembers(request);
    // Made only for a request that holds documents: most hold none.
    std::unique_ptr<pugi::xml_document> collect;
    pugi::xml_node collectRoot;
    if (!documentMembers.empty()) {
      collect = std::make_unique<pugi::xml_document>();
      collectRoot = collect->append_child("root");
    }
    for (auto it = documentMembers.rbegin(); it != documentMembers.rend(); ++it) {
      const std::string lower = LowerCase(*it);
      AppendParsed(collectRoot, MemberText(request.at(*it)));
      if (lower == "qvprops") propsGiven = true;
    }
    if (takenOut)
      for (const std::string& name : documentMembers) takenOut->erase(LowerCase(name));
    const Json& op = request.begin().value();
    if (!op.is_object()) throw QvException("The request's first member is not an operation object");

    doc = std::make_shared<pugi::xml_document>();
    pugi::xml_node root = doc->append_child("root");
    try {
      // Member names are unique, so each attribute is new: no search per member.
      for (auto it = op.begin(); it != op.end(); ++it)
        root.append_attribute(CheckedName(it.key()).c_str())
            .set_value(NexoCommonObj->ReplaceSepcialCharsInJSON(
                           WithoutNul(MemberText(it.value()), [&] { return "The request's " + it.key(); }))
                           .c_str());
      std::string project;
      for (auto it = op.begin(); it != op.end(); ++it) {
        const std::string& name = it.key();
        if (it.value().is_object()) {
          pugi::xml_node group = root.append_child(CheckedName(Trim(name)).c_str());
          const bool params = name == "params";
          for (auto m = it.value().begin(); m != it.value().end(); ++m) {
            const std::string text =
                params ? ParamText(m.key(), m.value())
                       : WithoutNul(MemberText(m.value()), [&] { return "The request's " + name + "." + m.key(); });
            group.append_child(CheckedName(Trim(m.key())).c_str()).text().set(text.c_str());
          }
          continue;
        }
        const std::string text = MemberText(it.value());
        const bool isProject = SameText(name, "qvpapp");
        if (isProject || SameText(name, "username") || SameText(name, "password") || SameText(name, "seed")) {
          SetAttr(root, name, text);
        } else if (!project.empty() && name == project) {
          AppendParsed(root, text);
        } else if (!text.empty()) {
          root.append_child(CheckedName(Trim(name)).c_str()).text().set(text.c_str());
        }
        if (isProject) project = text;
      }
      for (pugi::xml_node n : collectRoot.children()) root.append_copy(n);
      converted = true;
    } catch (const RequestRefused&) {
      throw;
    } catch (const std::exception& e) {
      WriteMobileLog(servicename + " Json conversion error :  " + e.what());
    }
  } catch (const RequestRefused&) {
    throw;
  } catch (const std::exception& e) {
    WriteMobileLog(servicename + " Json conversion error :  " + e.what());
    if (!doc) return nullptr;
  }
  if (!propsGiven) {
    // Limits set below even these properties refuse them, as they always did.
    const XmlLimits limits = RequestXmlLimits();
    if (std::strlen(kDefaultProps) <= limits.maxBytes && limits.maxDepth >= 2) {
      // The traced request line shows them where the request would hold them.
      if (propsApart && !(converted && tfile == "true")) {
        *propsApart = DefaultPropsDocument();
      } else {
        doc->document_element().append_copy(DefaultPropsDocument()->document_element());
      }
    } else
      AppendParsed(doc->document_element(), kDefaultProps);
  }
  // The line is traced only by a call that traces (the trace file is chosen
  // by the same test once the project is open): no masked copy otherwise.
  if (converted && tfile == "true")
    inputXmlLine_ = servicename + " input xml: " + MaskedXmlText(doc->document_element());
  return doc;
}

}  // namespace qv
