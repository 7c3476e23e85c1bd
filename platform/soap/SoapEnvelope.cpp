/*
 * Turns SOAP envelopes into calls and results or faults back into envelopes. A reading goes first
 * to the plain reader and, when that declines, to the pugixml document reader, both under the same
 * limits. The document path finds Envelope, Body and operation in turn, then copies names and text
 * into the call, so nothing in it points into the parsed document. Each writer lists its parts and
 * hands them to one shared routine that adds the common opening and closing text.
 */
#include "platform/soap/SoapEnvelope.h"

#include <pugixml.hpp>

#include <cstring>
#include <initializer_list>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlEscape.h"
#include "base/uXmlRead.h"
#include "platform/soap/PlainEnvelope.h"
#include "platform/web/WebRequest.h"

namespace qv::soap {

namespace {

constexpr std::string_view kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">";
// Closes a Body that the opening text does not open: the first part given to Enveloped must hold
// the Body start tag, since an answer's Body carries an encodingStyle and a fault's does not.
constexpr std::string_view kEnvelopeClose = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// One part of an envelope's text: written as it is, or escaped.
struct TPart {
  std::string_view text;
  bool escaped = false;
};

// The envelope around `parts` in `out`, in place of what it held. The
// escaped parts are written in one pass, growing the answer as they need:
// an answer kept from the call before has the room, and a new one is made
// with half as much again as its parts to begin with.
void Enveloped(std::string& out, std::initializer_list<TPart> parts) {
  size_t total = kEnvelopeOpen.size() + kEnvelopeClose.size() + kXmlEscapeSlack;
  for (const TPart& part : parts) total += part.text.size();
  out.clear();
  out.reserve(total + total / 2);
  out += kEnvelopeOpen;
  for (const TPart& part : parts) {
    if (part.escaped) {
      AppendXmlEscaped(out, part.text);
    } else {
      out += part.text;
    }
  }
  out += kEnvelopeClose;
}

// Splits at the first colon: "q:Go" gives "Go", and a name without a colon is returned whole. The
// view points into `name` and lives no longer than it.
std::string_view LocalName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

std::string_view Prefix(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string_view(name, colon - name) : std::string_view();
}

// The namespace URI that the element's prefix stands for, looked up through
// its ancestors.
std::string NamespaceOf(pugi::xml_node element) {
  // The nearest declaration wins. The test is whether the attribute exists, not whether it has a
  // value, so xmlns="" ends the walk with "". A prefix declared nowhere gives "" too.
  std::string_view prefix = Prefix(element.name());
  std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (pugi::xml_node node = element; node; node = node.parent()) {
    if (pugi::xml_attribute declared = node.attribute(attribute.c_str())) return declared.value();
  }
  return {};
}

pugi::xml_node FirstElement(pugi::xml_node parent) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    // Whitespace between tags is kept as text nodes by the parse flags used here, so the first
    // child is often not an element.
    if (child.type() == pugi::node_element) return child;
  }
  return {};
}

pugi::xml_node ChildElement(pugi::xml_node parent, std::string_view localName) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && LocalName(child.name()) == localName) return child;
  }
  return {};
}

std::string TextOf(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    // Only the element's own text counts, joined across its children: "a<b>inner</b>c" gives "ac".
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

}  // namespace

const std::string* SoapCall::Param(std::string_view name) const {
  // Two passes, so that an exact match further down the list beats an earlier one differing in
  // case. Among equal names the first wins. The pointer leads into `params` and is good only while
  // that list is unchanged.
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  for (const auto& [key, value] : params) {
    if (SameText(key, name)) return &value;
  }
  return nullptr;
}

SoapCall ReadSoapCall(std::string_view envelope) {
  const XmlLimits limits = RequestXmlLimits();
  // A declined reading drops this `call` with whatever it holds; the document reader starts from a
  // fresh one.
  if (SoapCall call; ReadPlainSoapCall(envelope, limits, call)) return call;
  return ReadSoapCallByDocument(envelope, limits);
}

SoapCall ReadSoapCallByDocument(std::string_view envelope, const XmlLimits& limits) {
  pugi::xml_document document;
  std::string error;
  // Without parse_ws_pcdata pugixml drops text made of whitespace alone, and a parameter of three
  // spaces would read as "".
  if (!LoadXmlWithin(document, envelope, limits, error, pugi::parse_default | pugi::parse_ws_pcdata))
    throw QvException("Unreadable SOAP envelope: " + error);
  pugi::xml_node root = document.document_element();
  // Envelope and Body are matched by local name, so the sender may choose any prefix. A document
  // without a root has an empty name and is refused here as well.
  if (LocalName(root.name()) != "Envelope") throw QvException("Unreadable SOAP envelope: the root is not Envelope");
  pugi::xml_node body = ChildElement(root, "Body");
  if (!body) throw QvException("Unreadable SOAP envelope: it has no Body");
  pugi::xml_node operation = FirstElement(body);
  if (!operation) throw QvException("Unreadable SOAP envelope: the Body names no operation");

  SoapCall call;
  call.operation = LocalName(operation.name());
  call.nameSpace = NamespaceOf(operation);
  // The list is made once with room for every parameter.
  size_t count = 0;
  for (pugi::xml_node param = operation.first_child(); param; param = param.next_sibling())
    count += param.type() == pugi::node_element;
  call.params.reserve(count);
  for (pugi::xml_node param = operation.first_child(); param; param = param.next_sibling()) {
    if (param.type() == pugi::node_element) call.params.emplace_back(LocalName(param.name()), TextOf(param));
  }
  return call;
}

std::string WriteSoapResponse(std::string_view nameSpace, std::string_view operation, std::string_view result) {
  std::string out;
  WriteSoapResponse(out, nameSpace, operation, result);
  return out;
}

void WriteSoapResponse(std::string& out, std::string_view nameSpace, std::string_view operation,
                       std::string_view result) {
  // For "Echo" this gives NS1:EchoResponse around a string "return". The operation becomes part of
  // element names, where XML allows no references, so it is written as it is and must already be a
  // valid name.
  Enveloped(out, {{"<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:"},
                    {operation},
                    {"Response xmlns:NS1=\""},
                    {nameSpace, true},
                    {"\"><return xsi:type=\"xsd:string\">"},
                    {result, true},
                    {"</return></NS1:"},
                    {operation},
                    {"Response>"}});
}

std::string WriteSoapFault(FaultCode code, std::string_view faultString) {
  std::string out;
  Enveloped(out, {{"<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>"},
                    {code == FaultCode::Client ? "SOAP-ENV:Client" : "SOAP-ENV:Server"},
                    {"</faultcode><faultstring>"},
                    {faultString, true},
                    {"</faultstring></SOAP-ENV:Fault>"}});
  return out;
}

}  // namespace qv::soap
