#include "base/uXmlRead.h"

#include <mutex>

namespace qv {

namespace {

std::mutex limitsMutex;
XmlLimits requestLimits;

// The deepest element nesting below `root`, counted without recursion;
// stops once past `limit`.
int Depth(const pugi::xml_node& root, int limit) {
  int depth = 0, deepest = 0;
  pugi::xml_node n = root.first_child();
  while (n && deepest <= limit) {
    if (n.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    while (n && !n.next_sibling() && n != root) {
      n = n.parent();
      --depth;
    }
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return deepest;
}

}  // namespace

XmlLimits RequestXmlLimits() {
  std::lock_guard<std::mutex> lock(limitsMutex);
  return requestLimits;
}

void SetRequestXmlLimits(const XmlLimits& limits) {
  std::lock_guard<std::mutex> lock(limitsMutex);
  requestLimits = limits;
}

bool LoadXmlWithin(pugi::xml_document& doc, std::string_view text, const XmlLimits& limits, std::string& error,
                   unsigned options) {
  doc.reset();
  error.clear();
  if (text.size() > limits.maxBytes) {
    error = "The XML text is larger than " + std::to_string(limits.maxBytes) + " bytes";
    return false;
  }
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto);
  if (!parsed) {
    error = parsed.description();
    doc.reset();
    return false;
  }
  if (Depth(doc, limits.maxDepth) > limits.maxDepth) {
    error = "The XML text is nested deeper than " + std::to_string(limits.maxDepth) + " levels";
    doc.reset();
    return false;
  }
  return true;
}

}  // namespace qv
