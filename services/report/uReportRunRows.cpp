#include "services/report/uReportRunRows.h"

#include <string_view>

#include "foundation/uNumberText.h"
#include "metadata/uXmlText.h"

namespace qv {
namespace {

std::string Text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null() || v.is_object() || v.is_array()) return "";
  return v.dump();
}

int RowNo(std::string_view text) {
  int n = 0;
  return TryTextToInt(text, n) ? n : 0;
}

// The group headings as an XML run writes them: "head" children with
// "snno" and "enno" attributes and the texts "sn", "ghead", "en".
void AddGroupHeads(const Json& heads, pugi::xml_node headrow) {
  pugi::xml_node pg = headrow.append_child("pivotghead");
  for (const auto& [name, head] : heads.items()) {
    if (!head.is_object()) continue;
    pugi::xml_node h = pg.append_child("head");
    for (const char* attr : {"snno", "enno"}) SetAttribute(h, attr, Text(head.value(attr, Json())));
    for (const char* child : {"sn", "ghead", "en"}) h.append_child(child).text().set(Text(head.value(child, Json())).c_str());
  }
}

const std::string kNoText;

const std::string& MemberText(const TWebJsonRows::Members& row, std::string_view name) {
  const std::string* value = FindMember(row, name);
  return value ? *value : kNoText;
}

// Goes through the root's children in order with the data rows placed among
// them: row(members, before) for each data row, `before` the root child it
// goes in front of (null: after the last one), and child(node) for each of
// the root's own children, each row given before the child it precedes.
template <class Row, class Child>
void PlaceRows(pugi::xml_node root, const TWebJsonRows* rows, Row row, Child child) {
  const size_t count = rows ? rows->Count() : 0;
  TWebJsonRows::Members scratch;
  const TWebJsonRows::Members* pending = nullptr;  // the row read and not yet placed
  int pendingRowNo = 0;
  size_t next = 0;
  auto readNext = [&]() {
    pending = next < count ? &rows->Read(next++, scratch) : nullptr;
    if (pending) pendingRowNo = RowNo(MemberText(*pending, "rowno"));
  };
  readNext();
  for (pugi::xml_node c = root.first_child(); c;) {
    const pugi::xml_node after = c.next_sibling();
    if (c.type() == pugi::node_element && std::string_view(c.name()) == "row") {
      const int at = RowNo(c.child_value("rowno"));
      for (; pending && pendingRowNo <= at; readNext()) row(*pending, c);
    }
    child(c);
    c = after;
  }
  for (; pending; readNext()) row(*pending, pugi::xml_node());
}

// Text as the indented save writes an element's text: what stands before a
// NUL byte, with "&", "<", ">" and control characters other than tab, line
// feed and carriage return escaped.
void AppendXmlText(std::string& out, std::string_view text) {
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 ? c != '&' && c != '<' && c != '>' : c == '\t' || c == '\n' || c == '\r') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case 0: return;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        out += "&#";
        out += static_cast<char>('0' + c / 10);
        out += static_cast<char>('0' + c % 10);
        out += ';';
    }
  }
  out.append(text, plain, text.size() - plain);
}

// A data row as the indented save writes a "row" child of the root.
void AppendRow(std::string& out, const TWebJsonRows::Members& row, const std::vector<std::string>& columns) {
  out += "\t<row>\n\t\t<rowno>";
  AppendXmlText(out, MemberText(row, "rowno"));
  out += "</rowno>\n";
  for (const std::string& column : columns) {
    out += "\t\t<";
    out += column;
    if (const std::string* value = FindMember(row, column)) {
      out += '>';
      AppendXmlText(out, *value);
      out += "</";
      out += column;
      out += ">\n";
    } else {
      out += " />\n";
    }
  }
  out += "\t</row>\n";
}

class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

 private:
  std::string& out_;
};

constexpr const char* kIndent = "\t";

std::string SavedText(const pugi::xml_document& doc) {
  std::string text;
  StringWriter writer(text);
  doc.save(writer, kIndent, pugi::format_default);
  return text;
}

// The rows made as nodes and the document saved: for a root that holds text
// of its own, whose indenting depends on its neighbours.
std::string SavedWithRowNodes(const pugi::xml_document& doc, const std::vector<std::string>& columns,
                              const TWebJsonRows* rows) {
  pugi::xml_document copy;
  copy.reset(doc);
  pugi::xml_node root = copy.document_element();
  PlaceRows(
      root, rows,
      [&](const TWebJsonRows::Members& members, pugi::xml_node before) {
        pugi::xml_node r = before ? root.insert_child_before("row", before) : root.append_child("row");
        r.append_child("rowno").text().set(MemberText(members, "rowno").c_str());
        for (const std::string& column : columns) {
          pugi::xml_node cell = r.append_child(column.c_str());
          if (const std::string* value = FindMember(members, column)) cell.text().set(value->c_str());
        }
      },
      [](pugi::xml_node) {});
  return SavedText(copy);
}

}  // namespace

bool AddJsonRunHead(const Json& answer, pugi::xml_node root, std::vector<std::string>& columns) {
  columns.clear();
  const auto head = answer.find("headrow");
  if (head == answer.end() || !head->is_object() || root.child("headrow")) return false;
  pugi::xml_node headrow = root.prepend_child("headrow");
  for (const auto& [name, value] : head->items()) {
    if (!IsXmlName(name)) continue;
    if (!value.is_object()) {
      SetAttribute(headrow, name.c_str(), Text(value));
      continue;
    }
    if (name == "pivotghead") {
      AddGroupHeads(value, headrow);
      continue;
    }
    pugi::xml_node column = headrow.append_child(name.c_str());
    for (const auto& [property, setting] : value.items()) {
      if (property == name)
        column.text().set(Text(setting).c_str());
      else if (IsXmlName(property) && !setting.is_object() && !setting.is_array())
        SetAttribute(column, property.c_str(), Text(setting));
    }
    if (name != "rowno") columns.push_back(name);
  }
  return true;
}

std::string KeptReportText(const pugi::xml_document& doc, const std::vector<std::string>& columns,
                           const TWebJsonRows* rows) {
  const pugi::xml_node root = doc.document_element();
  const size_t count = rows ? rows->Count() : 0;
  if (!root || (count == 0 && !root.first_child())) return SavedText(doc);
  for (pugi::xml_node c : root.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) return SavedWithRowNodes(doc, columns, rows);

  // The document around the root's children: the root alone with one child
  // of a name of ours, whose line the children take.
  pugi::xml_document shell;
  for (pugi::xml_node top : doc.children()) {
    if (top != root) {
      shell.append_copy(top);
      continue;
    }
    pugi::xml_node element = shell.append_child(root.name());
    for (pugi::xml_attribute a : root.attributes()) element.append_copy(a);
    element.append_child("qvkeptrows");
  }
  const std::string around = SavedText(shell);
  constexpr std::string_view kLine = "\n\t<qvkeptrows />\n";
  const size_t line = around.find(kLine);
  if (line == std::string::npos) return SavedWithRowNodes(doc, columns, rows);

  std::string text;
  text.reserve(around.size() + count * (32 + columns.size() * 24));
  text.append(around, 0, line + 1);
  StringWriter writer(text);
  PlaceRows(
      root, rows, [&](const TWebJsonRows::Members& members, pugi::xml_node) { AppendRow(text, members, columns); },
      [&](pugi::xml_node c) { c.print(writer, kIndent, pugi::format_default, pugi::encoding_auto, 1); });
  text.append(around, line + kLine.size(), std::string::npos);
  return text;
}

}  // namespace qv
