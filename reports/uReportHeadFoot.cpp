/*
 * Turns the caption codes of a report's master node into a list of header and footer lines, then
 * writes that list into an XML node or a JSON object. Reading changes the query: its two summaries
 * come out with their captions filled in. Both writers depend on hidesSet, so a reading that
 * failed before that flag was set adds nothing. The JSON writer builds each section as finished
 * text first and goes back to ordinary values for a section whose texts can't be written that way.
 */
#include "reports/uReportHeadFoot.h"

#include <charconv>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uNumberText.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"
#include "reports/uReportNode.h"

namespace qv {

namespace {
// What an XML node keeps of a text: up to its first NUL.
std::string_view AsStored(const std::string& text) { return std::string_view(text.c_str()); }

// The value cut at its first NUL and marked as an attribute: "true" gives "@true", an empty value
// gives "@" alone.
std::string Attribute(const std::string& value) {
  const std::string_view stored = AsStored(value);
  std::string text;
  text.reserve(stored.size() + 1);
  text += '@';
  text += stored;
  return text;
}

// Overwrites an attribute the node already has, so a target with its own hideprojname doesn't end
// up with two.
void SetAttr(pugi::xml_node n, const char* name, const std::string& value) {
  (n.attribute(name) ? n.attribute(name) : n.append_attribute(name)).set_value(value.c_str());
}
}  // namespace

ReportHeadFoot ReadReportHeadFoot(TDunmereQuery& query, std::string& failure) {
  ReportHeadFoot parts;
  failure.clear();
  try {
    pugi::xml_node m = query.XMaster;
    // The names are matched to the bindings by position, so both lists must keep the same order.
    const auto [b9, b10, b11, b36, b37, b2Node, b1] =
        FirstChildrenNamed<7>(m, {"b9", "b10", "b11", "b36", "b37", "b2", "b1"});
    const std::string h1 = b9.text().get(), h2 = b10.text().get(), h3 = b11.text().get();
    std::string hideProj = LowerCase(m.attribute("hideprojname").value());
    std::string hideDate = LowerCase(m.attribute("hidereportdate").value());
    const std::string headAlign = LowerCase(b36.text().get());
    const std::string footAlign = LowerCase(b37.text().get());
    const std::string b2 = b2Node.text().get();
    // A conversion that throws here leaves hidesSet false and no lines, so neither writer adds
    // anything.
    const int size = b2.empty() ? 12 : TextToInt(b2);
    const std::string fontName = b1.text().get();
    auto font = [&fontName](int s, const char* flag) {
      // Twelve bytes hold any 32-bit int, the longest being -2147483648 with 11 characters.
      // to_chars writes no closing NUL, hence the append by range.
      char digits[12];
      char* end = std::to_chars(digits, digits + sizeof digits, s).ptr;
      std::string text;
      text.reserve(12 + static_cast<size_t>(end - digits) + fontName.size());
      text += "clBlack,";
      text.append(digits, end);
      text += ',';
      text += fontName;
      text += ',';
      text += flag;
      return text;
    };
    parts.hideProj = std::move(hideProj);
    parts.hideDate = std::move(hideDate);
    parts.hidesSet = true;
    parts.lines.reserve(5);
    // The line joins the list before its caption is made. When a header caption throws, its line
    // therefore stays with a name but no text, font or alignment, and is written as an empty
    // element.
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
      // Sizes step down from the first line's: 12 gives 10 here and 8 for h3 and both footer
      // lines.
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
    // Trim only decides whether the code counts as blank; the text is kept with its spaces. A
    // blank code leaves the summary the query already holds, which can still make a footer line
    // below.
    if (!Trim(b15).empty()) query.Summary1 = b15;
    if (!Trim(b16).empty()) query.Summary2 = b16;
    if (!query.Summary1.empty()) {
      // Made before the line is added, unlike the header captions: a failure here leaves no f1 at
      // all, and Summary1 keeps its text from before the replacement.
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
    // Also reached by h2, h3 or f2 when the target has no such section: h2 alone in an empty node
    // makes the header, and h3 then joins it.
    if (!parent) parent = target.append_child(section);
    pugi::xml_node n = parent.append_child(l.name);
    if (l.text) n.text().set(l.text->c_str());
    if (l.font) SetAttr(n, "font", *l.font);
    // An alignment is set only on h1 and f1, the lines with an attribute name, so no attribute
    // gets an empty name.
    if (l.align) SetAttr(n, l.alignName, *l.align);
  }
}

void AddReportHeadFootJson(TDunmereQuery& query, const ReportHeadFoot& parts) {
  // The emptiness test must come before front(), which needs a first member.
  if (!query.JsonData || !query.JsonData->is_object() || query.JsonData->empty()) return;
  ordered_json& target = query.JsonData->get_ref<ordered_json::object_t&>().front().second;
  if (target.is_object()) AddReportHeadFootJson(target, parts);
}

namespace {
// A section's lines as the text of one object of objects, written where the
// lines are made: nothing reads them again. False when a text is no UTF-8:
// the section is then made as values, which write such bytes replaced.
// `attribute` is room for an attribute's text, "@" and its value.
bool WriteSection(std::string& out, std::string& attribute, const ReportHeadFoot& parts, bool footer) {
  out += '{';
  for (const ReportHeadFoot::Line& l : parts.lines) {
    if (l.footer != footer) continue;
    // Holds only if the caller passes an empty buffer: its length is 1 just after the opening
    // brace, so the first line gets no comma.
    if (out.size() > 1) out += ',';
    if (!AppendJsonStringAsDumped(out, l.name)) return false;
    out += ":{";
    bool first = true;
    auto member = [&](std::string_view name, std::string_view text) {
      if (!first) out += ',';
      first = false;
      if (!AppendJsonStringAsDumped(out, name)) return false;
      out += ':';
      return AppendJsonStringAsDumped(out, text);
    };
    auto attr = [&](std::string_view name, const std::string& value) {
      attribute.assign(1, '@');
      attribute += AsStored(value);
      return member(name, attribute);
    };
    // Attributes come before the text, the same member order as in the fallback by values.
    if (l.font && !attr("font", *l.font)) return false;
    if (l.align && !attr(l.alignName, *l.align)) return false;
    // A text that is empty, or starts with a NUL, gets no member, as JsonAddText does in the
    // fallback.
    if (l.text && !AsStored(*l.text).empty() && !member("text", AsStored(*l.text))) return false;
    out += '}';
  }
  out += '}';
  return true;
}
}  // namespace

void AddReportHeadFootJson(ordered_json& target, const ReportHeadFoot& parts) {
  if (!parts.hidesSet) return;
  // JsonAdd appends without looking for an equal name, so the target must not hold these members
  // yet.
  JsonAdd(target, "hideprojname", Attribute(parts.hideProj));
  JsonAdd(target, "hidereportdate", Attribute(parts.hideDate));
  // Written into an empty node, the header's lines all stand in one header
  // element and the footer's in one footer element after it.
  std::string text, attribute;
  text.reserve(256);  // a section of the usual lines, without growing
  attribute.reserve(64);
  for (const bool footer : {false, true}) {
    bool any = false;
    // A section without lines is left out rather than written as an empty object.
    for (const ReportHeadFoot::Line& l : parts.lines) any = any || l.footer == footer;
    if (!any) continue;
    const char* name = footer ? "footer" : "header";
    text.clear();
    if (WriteSection(text, attribute, parts, footer)) {
      // OfText copies the bytes, so the buffer is free for the footer.
      JsonAdd(target, name, TJsonWrittenObject::OfText(text));
      continue;
    }
    // Reached with a half-written text, which is dropped. Only this section is built from values;
    // the other may still go in as text.
    ordered_json& section = JsonAdd(target, name, JsonObjectWithRoom(3));
    for (const ReportHeadFoot::Line& l : parts.lines) {
      if (l.footer != footer) continue;
      ordered_json& o = JsonAdd(section, l.name, JsonObjectWithRoom(3));
      if (l.font) JsonAdd(o, "font", Attribute(*l.font));
      if (l.align) JsonAdd(o, l.alignName, Attribute(*l.align));
      if (l.text) JsonAddText(o, "text", AsStored(*l.text));
    }
  }
}

}  // namespace qv
