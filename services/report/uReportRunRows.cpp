#include "services/report/uReportRunRows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string_view>

#include "foundation/uFileUtils.h"
#include "foundation/uNumberText.h"
#include "metadata/uXmlText.h"

namespace qv {
namespace {

// Takes one piece of a text after the other; false stops the writing.
using KeptTextSink = std::function<bool(std::string_view)>;

// A sink that appends every piece to `text`.
KeptTextSink AppendingTo(std::string& text) {
  return [&text](std::string_view piece) {
    text += piece;
    return true;
  };
}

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

// One data row at a time, read from the row buffer as views.
class RowReader {
 public:
  explicit RowReader(const TWebJsonRows& rows) : rows_(rows) {}
  void Read(size_t i) {
    distinct_ = rows_.ReadViews(i, members_, unescaped_);
    from_ = 0;
  }
  // The row's first member named `name`, or nullptr. The names of a row
  // come mostly in the order they are asked for: with names that differ
  // the search begins after the member found last.
  const std::string_view* Find(std::string_view name) {
    const size_t count = members_.size();
    const size_t start = distinct_ ? from_ : 0;
    for (size_t k = 0; k < count; ++k) {
      const size_t at = start + k < count ? start + k : start + k - count;
      if (members_[at].first == name) {
        from_ = at + 1;
        return &members_[at].second;
      }
    }
    return nullptr;
  }
  std::string_view Text(std::string_view name) {
    const std::string_view* value = Find(name);
    return value ? *value : std::string_view();
  }

 private:
  const TWebJsonRows& rows_;
  std::vector<TWebJsonRows::MemberView> members_;
  std::string unescaped_;
  bool distinct_ = false;
  size_t from_ = 0;
};

// Goes through the root's children in order with the data rows placed among
// them: row(reader, before) for each data row, `before` the root child it
// goes in front of (null: after the last one), and child(node) for each of
// the root's own children, each row given before the child it precedes.
template <class Row, class Child>
void PlaceRows(pugi::xml_node root, const TWebJsonRows* rows, Row row, Child child) {
  static const TWebJsonRows kNoRows;
  const size_t count = rows ? rows->Count() : 0;
  RowReader reader(rows ? *rows : kNoRows);
  bool pending = false;  // a row read and not yet placed
  int pendingRowNo = 0;
  size_t next = 0;
  auto readNext = [&]() {
    pending = next < count;
    if (!pending) return;
    reader.Read(next++);
    pendingRowNo = RowNo(reader.Text("rowno"));
  };
  readNext();
  for (pugi::xml_node c = root.first_child(); c;) {
    const pugi::xml_node after = c.next_sibling();
    if (c.type() == pugi::node_element && std::string_view(c.name()) == "row") {
      const int at = RowNo(c.child_value("rowno"));
      for (; pending && pendingRowNo <= at; readNext()) row(reader, c);
    }
    child(c);
    c = after;
  }
  for (; pending; readNext()) row(reader, pugi::xml_node());
}

// The kept text as it is made, handed on in pieces of one buffer that stays
// in the cache rather than held whole: a report's file runs to many
// megabytes.
class KeptOut : public pugi::xml_writer {
 public:
  explicit KeptOut(const KeptTextSink& sink) : sink_(sink), buffer_(kPiece), at_(buffer_.data()) {}
  // Room for n bytes from the pointer answered; Keep(end) takes them.
  char* Room(size_t n) {
    if (static_cast<size_t>(buffer_.data() + buffer_.size() - at_) < n) {
      Flush();
      if (buffer_.size() < n) {
        buffer_.resize(n);
        at_ = buffer_.data();
      }
    }
    return at_;
  }
  void Keep(char* end) { at_ = end; }
  void Put(std::string_view text) {
    if (text.size() > buffer_.size()) {
      Flush();
      Pass(text);
      return;
    }
    char* p = Room(text.size());
    std::memcpy(p, text.data(), text.size());
    at_ = p + text.size();
  }
  void write(const void* data, size_t size) override { Put(std::string_view(static_cast<const char*>(data), size)); }
  // False when the sink failed on a piece; it gets none after that.
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  static constexpr size_t kPiece = 256 * 1024;
  void Flush() {
    Pass(std::string_view(buffer_.data(), static_cast<size_t>(at_ - buffer_.data())));
    at_ = buffer_.data();
  }
  void Pass(std::string_view piece) {
    if (ok_ && !piece.empty()) ok_ = sink_(piece);
  }
  const KeptTextSink& sink_;
  std::vector<char> buffer_;
  char* at_;
  bool ok_ = true;
};

// Bytes an element's text holds as they are: all but "&", "<", ">" and the
// control characters other than tab, line feed and carriage return.
constexpr std::array<bool, 256> kPlainXmlText = [] {
  std::array<bool, 256> plain{};
  for (int c = 0; c < 256; ++c) plain[c] = c >= 32 ? c != '&' && c != '<' && c != '>' : c == '\t' || c == '\n' || c == '\r';
  return plain;
}();
// Room PutXmlText needs per byte of text.
constexpr size_t kXmlTextGrowth = 5;

// Text as the indented save writes an element's text: what stands before a
// NUL byte, the other bytes that are not plain escaped. Answers the end.
char* PutXmlText(char* p, std::string_view text) {
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (kPlainXmlText[c]) {
      *p++ = ch;
      continue;
    }
    switch (c) {
      case 0: return p;
      case '&': p = std::copy_n("&amp;", 5, p); break;
      case '<': p = std::copy_n("&lt;", 4, p); break;
      case '>': p = std::copy_n("&gt;", 4, p); break;
      default:
        *p++ = '&';
        *p++ = '#';
        *p++ = static_cast<char>('0' + c / 10);
        *p++ = static_cast<char>('0' + c % 10);
        *p++ = ';';
    }
  }
  return p;
}

// A column's lines in a data row: with a value, and without one.
struct RowCell {
  explicit RowCell(const std::string& column)
      : name(column), open("\t\t<" + column + ">"), close("</" + column + ">\n"), empty("\t\t<" + column + " />\n") {}
  std::string name, open, close, empty;
};

char* PutPiece(char* p, std::string_view piece) { return std::copy(piece.begin(), piece.end(), p); }

// A data row as the indented save writes a "row" child of the root.
void PutRow(KeptOut& out, RowReader& row, const std::vector<RowCell>& cells) {
  constexpr std::string_view kHead = "\t<row>\n\t\t<rowno>", kRowno = "</rowno>\n", kEnd = "\t</row>\n";
  const std::string_view rowno = row.Text("rowno");
  char* p = out.Room(kHead.size() + rowno.size() * kXmlTextGrowth + kRowno.size());
  p = PutPiece(p, kHead);
  p = PutXmlText(p, rowno);
  out.Keep(PutPiece(p, kRowno));
  for (const RowCell& cell : cells) {
    if (const std::string_view* value = row.Find(cell.name)) {
      p = out.Room(cell.open.size() + value->size() * kXmlTextGrowth + cell.close.size());
      p = PutPiece(p, cell.open);
      p = PutXmlText(p, *value);
      out.Keep(PutPiece(p, cell.close));
    } else {
      out.Put(cell.empty);
    }
  }
  out.Put(kEnd);
}

constexpr const char* kIndent = "\t";

std::string SavedText(const pugi::xml_document& doc) {
  std::string text;
  const KeptTextSink sink = AppendingTo(text);
  KeptOut out(sink);
  doc.save(out, kIndent, pugi::format_default);
  out.Finish();
  return text;
}

// The rows made as nodes and the document saved: for a root that holds text
// of its own, whose indenting depends on its neighbours.
void PutWithRowNodes(KeptOut& out, const pugi::xml_document& doc, const std::vector<std::string>& columns,
                     const TWebJsonRows* rows) {
  pugi::xml_document copy;
  copy.reset(doc);
  pugi::xml_node root = copy.document_element();
  PlaceRows(
      root, rows,
      [&](RowReader& reader, pugi::xml_node before) {
        pugi::xml_node r = before ? root.insert_child_before("row", before) : root.append_child("row");
        r.append_child("rowno").text().set(std::string(reader.Text("rowno")).c_str());
        for (const std::string& column : columns) {
          pugi::xml_node cell = r.append_child(column.c_str());
          if (const std::string_view* value = reader.Find(column)) cell.text().set(std::string(*value).c_str());
        }
      },
      [](pugi::xml_node) {});
  copy.save(out, kIndent, pugi::format_default);
}

void PutKeptReport(KeptOut& out, const pugi::xml_document& doc, const std::vector<std::string>& columns,
                   const TWebJsonRows* rows) {
  const pugi::xml_node root = doc.document_element();
  const size_t count = rows ? rows->Count() : 0;
  if (!root || (count == 0 && !root.first_child())) return doc.save(out, kIndent, pugi::format_default);
  for (pugi::xml_node c : root.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) return PutWithRowNodes(out, doc, columns, rows);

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
  if (line == std::string::npos) return PutWithRowNodes(out, doc, columns, rows);

  std::vector<RowCell> cells(columns.begin(), columns.end());
  out.Put(std::string_view(around).substr(0, line + 1));
  PlaceRows(
      root, rows, [&](RowReader& reader, pugi::xml_node) { PutRow(out, reader, cells); },
      [&](pugi::xml_node c) { c.print(out, kIndent, pugi::format_default, pugi::encoding_auto, 1); });
  out.Put(std::string_view(around).substr(line + kLine.size()));
}

// The kept text handed to `sink` in pieces as it is made; false when the
// sink answered false.
bool WriteKeptReportText(const pugi::xml_document& doc, const std::vector<std::string>& columns,
                         const TWebJsonRows* rows, const KeptTextSink& sink) {
  KeptOut out(sink);
  PutKeptReport(out, doc, columns, rows);
  return out.Finish();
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

bool WriteKeptReportFile(const std::string& file, const pugi::xml_document& doc,
                         const std::vector<std::string>& columns, const TWebJsonRows* rows) {
  TAtomicFileWriter writer(file);
  return WriteKeptReportText(doc, columns, rows, [&writer](std::string_view piece) { return writer.Write(piece); }) &&
         writer.Commit();
}

std::string KeptReportText(const pugi::xml_document& doc, const std::vector<std::string>& columns,
                           const TWebJsonRows* rows) {
  std::string text;
  WriteKeptReportText(doc, columns, rows, AppendingTo(text));
  return text;
}

}  // namespace qv
