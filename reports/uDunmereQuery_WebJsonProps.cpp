// After a web JSON run: the report's heading and footer properties copied
// from an XML node into the result object, the paging trailer, and the
// result's text with its rows from the buffer they were written into.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/uJsonEscape.h"
#include "foundation/uGeneralFunctions.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"
#include "reports/uWebJsonRows.h"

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

void AddNodeProperties(ordered_json& target, pugi::xml_node cnode) {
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

void TDunmereQuery::SetCompPropsJSONforWeb(pugi::xml_node cnode) {
  if (!JsonData || !JsonData->is_object() || JsonData->empty()) return;
  ordered_json& target = JsonData->get_ref<ordered_json::object_t&>().front().second;
  if (target.is_object()) AddNodeProperties(target, cnode);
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
  if (JsonData) member("data", WebJsonText());
  if (pagesize != -1) member("pagesize", Counter("pagesize", gf().pagination_pagesize));
  member("reccount", Counter("reccount", PageRows(true)));
  member("actualrows", Counter("actualrows", actualrows));
  if (pivot >= 0) member("pivot", ReportJsonText(ordered_json::object({{"pivot", "true"}})));
  return text + "}";
}

namespace {
// The binary subtype of the rows' mark: no JSON text reads as a binary value.
constexpr std::uint64_t kRowsMark = 0x5157;  // "QW"
}  // namespace

qv::Json TDunmereQuery::WebRowsMark() { return qv::Json::binary({}, kRowsMark); }

bool TDunmereQuery::IsWebRowsMark(const qv::Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kRowsMark;
}

std::string TDunmereQuery::WebJsonText(const TWebJsonForm& form) const { return WebJsonTextOf(form, nullptr); }

std::string TDunmereQuery::TakeWebJsonText(const TWebJsonForm& form) { return WebJsonTextOf(form, webRows_.get()); }

bool TDunmereQuery::TakeWebJsonTextIfUtf8(std::string& text) {
  if (JsonData && JsonData->is_object() && !webRows_->OpenRowsAreUtf8()) return false;
  bool utf8 = true;
  std::string written = WebJsonTextOf({}, webRows_.get(), &utf8);
  if (!utf8) return false;
  text = std::move(written);
  return true;
}

qv::Json TDunmereQuery::JsonResult() const {
  if (!JsonData) return qv::Json::object();
  qv::Json result = *JsonData;
  JsonExpandWritten(result);
  if (!result.is_object()) return result;
  qv::Json rows = qv::Json::array();
  TWebJsonRows::Members scratch;
  for (size_t r = 0; r < webRows_->Count(); ++r) {
    qv::Json row = qv::Json::object();
    for (const auto& [name, value] : webRows_->Read(r, scratch)) JsonAdd(row, name, value);
    rows.push_back(std::move(row));
  }
  for (auto& member : result.get_ref<ordered_json::object_t&>())
    if (IsWebRowsMark(member.second)) member.second = rows;
  return result;
}

const TWebJsonRows* TDunmereQuery::JsonRunRows() const {
  if (!JsonData || !JsonData->is_object()) return nullptr;
  const auto rows = JsonData->find("row");
  return rows != JsonData->end() && IsWebRowsMark(*rows) ? webRows_.get() : nullptr;
}

std::string TDunmereQuery::WebJsonTextOf(const TWebJsonForm& form, TWebJsonRows* taken, bool* utf8) const {
  if (!JsonData) return "{}";
  const bool onceEverywhere = form.names == TWebJsonForm::Names::kOnceEverywhere;
  // Whether every text written so far was UTF-8, where the caller asks.
  bool allUtf8 = true;
  auto append = [onceEverywhere, &allUtf8](std::string& out, const ordered_json& value) {
    // What reading the text back makes of it, repeated names and all.
    if (onceEverywhere) {
      std::string once;
      allUtf8 &= AppendReportJsonText(once, value);
      AppendReportJsonText(out, ordered_json::parse(once));
    } else {
      allUtf8 &= AppendReportJsonText(out, value);
    }
  };
  if (!JsonData->is_object()) {
    std::string whole;
    append(whole, *JsonData);
    if (utf8) *utf8 = allUtf8;
    return whole;
  }
  // The members in the order written: a name repeated in the result object,
  // unless it is written as it stands, once where it first stood, with its
  // last value.
  std::vector<std::pair<std::string, const ordered_json*>> members;
  for (const auto& [name, value] : JsonData->get_ref<const ordered_json::object_t&>()) {
    std::string written = name == "headrow" ? form.headrowName : name;
    auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == written; });
    if (form.names != TWebJsonForm::Names::kAsWritten && same != members.end())
      same->second = &value;
    else
      members.emplace_back(std::move(written), &value);
  }
  std::string head = "{", tail;
  std::string* out = &head;
  bool rowsTaken = false;
  for (size_t m = 0; m < members.size(); ++m) {
    if (m > 0) *out += ',';
    if (!AppendJsonStringAsDumped(*out, members[m].first)) {
      AppendReportJsonText(*out, ordered_json(members[m].first));
      allUtf8 = false;
    }
    *out += ':';
    if (!IsWebRowsMark(*members[m].second)) {
      append(*out, *members[m].second);
    } else if (taken && !rowsTaken) {
      // The rows' buffer becomes the text: what stands before them is put in
      // front of it, what follows after.
      rowsTaken = true;
      out = &tail;
    } else {
      webRows_->AppendText(*out, onceEverywhere);
    }
  }
  *out += '}';
  if (utf8) {
    *utf8 = allUtf8;
    // Not UTF-8: the rows stay for the caller's other road.
    if (!allUtf8) return {};
  }
  if (!rowsTaken) return head;
  return taken->TakeText(onceEverywhere, head, tail);
}

}  // namespace qv
