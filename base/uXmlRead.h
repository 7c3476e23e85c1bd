// The one reader of XML that comes from outside (SOAP envelopes, the XML
// texts of requests): within a size and a nesting limit, so that no request
// document can exhaust a thread's stack in the code that walks it. The
// process-wide limits are set once at start-up and then only read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace qv {

struct XmlLimits {
  size_t maxBytes = 8u << 20;  // the whole text
  int maxDepth = 64;           // elements inside each other
};

// The limits of request documents (the defaults until the service sets its own).
XmlLimits RequestXmlLimits();
void SetRequestXmlLimits(const XmlLimits& limits);

// LoadXmlWithin's error for a UTF-8 text whose character reference names no
// Unicode character (beyond U+10FFFF, or a surrogate): its value would not
// be UTF-8.
inline constexpr const char* kXmlReferenceNotUnicode =
    "The XML text holds a character reference to no Unicode character";

// Parses `text` into `doc` (pugixml `options`, encoding detected) within
// `limits`. False with `error` saying which limit was passed ("The XML text
// is ...") or why the text does not parse, or kXmlReferenceNotUnicode; `doc`
// is then empty.
bool LoadXmlWithin(pugi::xml_document& doc, std::string_view text, const XmlLimits& limits, std::string& error,
                   unsigned options = pugi::parse_default);

// Refuses a definition's XML `text` that is not well-formed UTF-8, which the
// database would refuse at its first write: raises QvException "<what>
// holds text that is not UTF-8 in <part>", the part naming the element
// below the root (the field, frame or property) and the one below that whose
// name, text or attribute it is. Nothing for UTF-8 text.
void RefuseDefinitionNotUtf8(std::string_view text, std::string_view what);

// The text of `node`'s first child element `name`; "" when it has none.
inline std::string ChildText(pugi::xml_node node, const char* name) { return node.child(name).text().get(); }

}  // namespace qv
