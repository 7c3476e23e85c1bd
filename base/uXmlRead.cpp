#include "base/uXmlRead.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/uByteScan.h"
#include "base/uQvException.h"
#include "base/uUtf8.h"

namespace qv {

namespace {

std::mutex limitsMutex;
XmlLimits requestLimits;

// The deepest element nesting below `root`, counted by the parser's own walk
// (which does not recurse); stops once past `limit`.
int Depth(pugi::xml_node root, int limit) {
  struct Deepest : pugi::xml_tree_walker {
    explicit Deepest(int l) : limit(l) {}
    bool for_each(pugi::xml_node& n) override {
      if (n.type() == pugi::node_element) deepest = std::max(deepest, depth() + 1);
      return deepest <= limit;
    }
    int limit, deepest = 0;
  } walker(limit);
  root.traverse(walker);
  return walker.deepest;
}

// Whether the elements of `text` nest deeper than `limit`, read from the
// markup alone so that a text that deep is refused before its tree exists
// (pugixml frees a removed node's children recursively). Comments, CDATA,
// processing instructions, the document type and quoted attribute values
// are passed over; a text this scan misreads is left to the parser and the
// tree's own check.
bool MarkupDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  size_t at = 0;
  const size_t n = text.size();
  auto skipPast = [&](std::string_view end) {
    const size_t found = text.find(end, at);
    at = found == std::string_view::npos ? n : found + end.size();
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      at += 4;
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      at += 9;
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      at += 2;
      skipPast("?>");
    } else if (rest.starts_with("<!")) {
      // A document type, with its internal subset in brackets.
      int brackets = 0;
      for (++at; at < n; ++at) {
        if (text[at] == '[') ++brackets;
        else if (text[at] == ']') --brackets;
        else if (text[at] == '>' && brackets <= 0) break;
      }
      ++at;
    } else if (rest.starts_with("</")) {
      --depth;
      at += 2;
      skipPast(">");
    } else {
      bool selfClosing = false;
      for (++at; (at = FirstOfThree(text, at, '"', '\'', '>')) < n;) {
        if (text[at] == '>') {
          selfClosing = text[at - 1] == '/';
          break;
        }
        const size_t close = text.find(text[at], at + 1);
        at = close == std::string_view::npos ? n : close + 1;
      }
      ++at;
      if (!selfClosing && ++depth > limit) return true;
    }
  }
  return false;
}

// Whether "&#" is in the text, looked for from the '#', which an envelope
// holding escaped markup has far fewer of than '&'.
bool HoldsCharacterReference(std::string_view text) {
  for (size_t p = text.find('#', 1); p != std::string_view::npos; p = text.find('#', p + 1))
    if (text[p - 1] == '&') return true;
  return false;
}

// True when the node's name, value and attributes are UTF-8.
bool NodeIsUtf8(const pugi::xml_node& n) {
  if (!IsValidUtf8(n.name()) || !IsValidUtf8(n.value())) return false;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (!IsValidUtf8(a.name()) || !IsValidUtf8(a.value())) return false;
  return true;
}

// True when every name and value below `root` is UTF-8, walked without
// recursion.
bool TextsAreUtf8(const pugi::xml_node& root) {
  for (pugi::xml_node n = root.first_child(); n;) {
    if (!NodeIsUtf8(n)) return false;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling() && n != root) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return true;
}

}  // namespace

void RefuseDefinitionNotUtf8(std::string_view text, std::string_view what) {
  if (IsValidUtf8(text)) return;
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  // The first node, in the text's order, whose name, text or attributes are no UTF-8.
  struct FirstNotUtf8 : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& n) override {
      if (NodeIsUtf8(n)) return true;
      found = n;
      return false;
    }
    pugi::xml_node found;
  } walker;
  pugi::xml_node root = doc.document_element();
  if (root && NodeIsUtf8(root)) root.traverse(walker);
  // The element that holds it, named by the two elements below the root on its way.
  std::vector<std::string> names;
  pugi::xml_node at = walker.found && walker.found.type() != pugi::node_element ? walker.found.parent() : walker.found;
  for (; at && at != root; at = at.parent()) names.push_back(ValidUtf8(at.name()));
  std::string part = root ? ValidUtf8(root.name()) : std::string("the text");
  if (!names.empty()) part = names.back() + (names.size() > 1 ? "/" + names[names.size() - 2] : std::string());
  throw QvException(std::string(what) + " holds text that is not UTF-8 in " + part);
}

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
  const auto tooDeep = [&] { return "The XML text is nested deeper than " + std::to_string(limits.maxDepth) + " levels"; };
  if (MarkupDeeperThan(text, limits.maxDepth)) {
    error = tooDeep();
    return false;
  }
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto);
  if (!parsed) {
    error = parsed.description();
    doc.reset();
    return false;
  }
  if (Depth(doc, limits.maxDepth) > limits.maxDepth) {
    error = tooDeep();
    doc.reset();
    return false;
  }
  // The parser writes a reference to a code beyond Unicode as bytes that are
  // no UTF-8: a text that was UTF-8 must stay so. (A text that was not is
  // its reader's to refuse.)
  if (HoldsCharacterReference(text) && IsValidUtf8(text) && !TextsAreUtf8(doc)) {
    error = kXmlReferenceNotUnicode;
    doc.reset();
    return false;
  }
  return true;
}

}  // namespace qv
