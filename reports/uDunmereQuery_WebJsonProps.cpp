// After a web JSON run: the report's heading and footer properties copied
// from an XML node into the result object, and the paging trailer.
#include "foundation/uGeneralFunctions.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"

namespace qv {

namespace {
std::string NodeName(pugi::xml_node n) {
  if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) return "#text";
  if (n.type() == pugi::node_comment) return "#comment";
  return n.name();
}

// The text of a node: a text node's value, or the text an element holds
// when it has no child elements (an element with child elements: empty).
std::string NodeText(pugi::xml_node n) {
  if (n.type() != pugi::node_element) return n.value();
  std::string text;
  for (pugi::xml_node child : n.children()) {
    if (child.type() == pugi::node_element) return {};
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

void AddAttributes(ordered_json& obj, pugi::xml_node n) {
  for (pugi::xml_attribute a : n.attributes())
    if (*a.name()) JsonAdd(obj, a.name(), std::string("@") + a.value());
}

std::string Counter(const char* name, int value) {
  return ReportJsonText(ordered_json::object({{name, std::to_string(value)}}));
}
}  // namespace

void TDunmereQuery::SetCompPropsJSONforWeb(pugi::xml_node cnode) {
  if (!JsonData || !JsonData->is_object() || JsonData->empty()) return;
  ordered_json& target = JsonData->get_ref<ordered_json::object_t&>().front().second;
  if (!target.is_object()) return;
  AddAttributes(target, cnode);
  for (pugi::xml_node c : cnode.children()) {
    const std::string name = NodeName(c);
    if (name.empty()) continue;
    ordered_json& o = JsonAdd(target, name, ordered_json::object());
    AddAttributes(o, c);
    if (!c.first_child()) {
      JsonAddText(o, "text", NodeText(c));
      continue;
    }
    for (pugi::xml_node g : c.children()) {
      const std::string gname = NodeName(g);
      if (gname.empty()) continue;
      ordered_json& p = JsonAdd(o, gname, ordered_json::object());
      AddAttributes(p, g);
      JsonAddText(p, "text", NodeText(g));
    }
  }
}

std::string TDunmereQuery::SetTotalRowsJSONforWeb() const {
  // Written piece by piece, so that the result object is not copied.
  std::string text = "{";
  auto member = [&](const char* name, const std::string& value) {
    if (text.size() > 1) text += ',';
    text += '"';
    text += name;
    text += "\":" + value;
  };
  if (JsonData) member("data", ReportJsonText(*JsonData));
  if (pagesize != -1) member("pagesize", Counter("pagesize", gf().pagination_pagesize));
  member("reccount", Counter("reccount", PageRows(true)));
  member("actualrows", Counter("actualrows", actualrows));
  if (pivot >= 0) member("pivot", ReportJsonText(ordered_json::object({{"pivot", "true"}})));
  return text + "}";
}

}  // namespace qv
