#include "reports/uReportHeadFoot.h"

#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uNumberText.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"
#include "reports/uReportNode.h"

namespace qv {

namespace {
// What an XML node keeps of a text: up to its first NUL.
std::string_view AsStored(const std::string& text) { return std::string_view(text.c_str()); }

std::string Attribute(const std::string& value) {
  const std::string_view stored = AsStored(value);
  std::string text;
  text.reserve(stored.size() + 1);
  text += '@';
  text += stored;
  return text;
}

void SetAttr(pugi::xml_node n, const char* name, const std::string& value) {
  (n.attribute(name) ? n.attribute(name) : n.append_attribute(name)).set_value(value.c_str());
}
}  // namespace

ReportHeadFoot ReadReportHeadFoot(TDunmereQuery& query, std::string& failure) {
  ReportHeadFoot parts;
  failure.clear();
  try {
    pugi::xml_node m = query.XMaster;
    const auto [b9, b10, b11, b36, b37, b2Node, b1] =
        FirstChildrenNamed<7>(m, {"b9", "b10", "b11", "b36", "b37", "b2", "b1"});
    const std::string h1 = b9.text().get(), h2 = b10.text().get(), h3 = b11.text().get();
    std::string hideProj = LowerCase(m.attribute("hideprojname").value());
    std::string hideDate = LowerCase(m.attribute("hidereportdate").value());
    const std::string headAlign = LowerCase(b36.text().get());
    const std::string footAlign = LowerCase(b37.text().get());
    const std::string b2 = b2Node.text().get();
    const int size = b2.empty() ? 12 : TextToInt(b2);
    const std::string fontName = b1.text().get();
    auto font = [&fontName](int s, const char* flag) {
      return "clBlack," + std::to_string(s) + "," + fontName + "," + flag;
    };
    parts.hideProj = std::move(hideProj);
    parts.hideDate = std::move(hideDate);
    parts.hidesSet = true;
    parts.lines.reserve(5);
    auto line = [&parts](bool footer, const char* name, const char* alignName) -> ReportHeadFoot::Line& {
      ReportHeadFoot::Line& l = parts.lines.emplace_back();
      l.footer = footer;
      l.name = name;
      l.alignName = alignName;
      return l;
    };
    if (!h1.empty()) {
      ReportHeadFoot::Line& l = line(false, "h1", "header_aline");
      l.text = query.RePlaceCaption("headercaption", h1);
      l.font = font(size, "T");
      l.align = headAlign;
    }
    if (!h2.empty()) {
      ReportHeadFoot::Line& l = line(false, "h2", "");
      l.text = query.RePlaceCaption("headercaption", h2);
      l.font = font(size - 2, "T");
    }
    if (!h3.empty()) {
      ReportHeadFoot::Line& l = line(false, "h3", "");
      l.text = query.RePlaceCaption("headercaption", h3);
      l.font = font(size - 4, "T");
    }
    const std::string b15 = m.child("b15").text().get(), b16 = m.child("b16").text().get();
    if (!Trim(b15).empty()) query.Summary1 = b15;
    if (!Trim(b16).empty()) query.Summary2 = b16;
    if (!query.Summary1.empty()) {
      query.Summary1 = query.RePlaceCaption("footercaption", query.Summary1);
      ReportHeadFoot::Line& l = line(true, "f1", "footer_aline");
      l.text = query.Summary1;
      l.font = font(size - 4, "F");
      l.align = footAlign;
    }
    if (!query.Summary2.empty()) {
      query.Summary2 = query.RePlaceCaption("footercaption", query.Summary2);
      ReportHeadFoot::Line& l = line(true, "f2", "");
      l.text = query.Summary2;
      l.font = font(size - 4, "F");
    }
  } catch (...) {
    failure = CurrentFailureText();
  }
  return parts;
}

void WriteReportHeadFootXml(pugi::xml_node target, const ReportHeadFoot& parts) {
  if (!parts.hidesSet) return;
  SetAttr(target, "hideprojname", parts.hideProj);
  SetAttr(target, "hidereportdate", parts.hideDate);
  for (const ReportHeadFoot::Line& l : parts.lines) {
    const char* section = l.footer ? "footer" : "header";
    // The first line of each opens a section of its own; the others join
    // the first one there is.
    pugi::xml_node parent;
    if (std::string_view(l.name) != "h1" && std::string_view(l.name) != "f1") parent = target.child(section);
    if (!parent) parent = target.append_child(section);
    pugi::xml_node n = parent.append_child(l.name);
    if (l.text) n.text().set(l.text->c_str());
    if (l.font) SetAttr(n, "font", *l.font);
    if (l.align) SetAttr(n, l.alignName, *l.align);
  }
}

void AddReportHeadFootJson(TDunmereQuery& query, const ReportHeadFoot& parts) {
  if (!query.JsonData || !query.JsonData->is_object() || query.JsonData->empty()) return;
  ordered_json& target = query.JsonData->get_ref<ordered_json::object_t&>().front().second;
  if (target.is_object()) AddReportHeadFootJson(target, parts);
}

void AddReportHeadFootJson(ordered_json& target, const ReportHeadFoot& parts) {
  if (!parts.hidesSet) return;
  JsonAdd(target, "hideprojname", Attribute(parts.hideProj));
  JsonAdd(target, "hidereportdate", Attribute(parts.hideDate));
  // Written into an empty node, the header's lines all stand in one header
  // element and the footer's in one footer element after it.
  for (const bool footer : {false, true}) {
    ordered_json* section = nullptr;
    for (const ReportHeadFoot::Line& l : parts.lines) {
      if (l.footer != footer) continue;
      if (!section) section = &JsonAdd(target, footer ? "footer" : "header", JsonObjectWithRoom(3));
      // A line is written as text when it is made: nothing reads it again.
      auto members = [&l](auto&& add, auto&& addText) {
        if (l.font) add("font", Attribute(*l.font));
        if (l.align) add(l.alignName, Attribute(*l.align));
        if (l.text) addText("text", AsStored(*l.text));
      };
      TJsonWrittenObject written;
      members([&](std::string_view n, std::string_view t) { written.Add(n, t); },
              [&](std::string_view n, std::string_view t) { written.AddText(n, t); });
      if (written.Utf8() && std::string_view(l.alignName) != "font" && std::string_view(l.alignName) != "text") {
        JsonAdd(*section, l.name, written.Take());
        continue;
      }
      ordered_json& o = JsonAdd(*section, l.name, JsonObjectWithRoom(3));
      members([&](std::string_view n, std::string_view t) { JsonAdd(o, n, std::string(t)); },
              [&](std::string_view n, std::string_view t) { JsonAddText(o, n, t); });
    }
  }
}

}  // namespace qv
