// The JSON family: the result object's header with one entry per column,
// the data rows with the list view's text template, the grand-total row,
// and the header's completion at the end of the data.
#include <string>
#include <string_view>
#include <vector>

#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"
#include "reports/uWebJsonRows.h"

namespace qv {

namespace {
const char* Flag(bool on) { return on ? "true" : "false"; }
bool NoMetadata(const TDunmereQuery& q) { return q.bIsPublishApi && !q.bExportMetaData; }

// The heading's entries are written as text when they are made: they are
// read again only to move "hide" to their end.
constexpr const char* kRowType = R"({"hide":"true","width":"80","dec":"0","type":"c"})";
constexpr const char* kFont = R"({"font":"fontdetails","hide":"true","width":"80","dec":"0","type":"c"})";
constexpr const char* kQvFont = R"({"qvp__font":"qvp__fontdetails","hide":"true","width":"80","dec":"0","type":"c"})";

// A column's heading entry, as text where it holds texts only under names
// of its own, else as an object.
struct ColumnEntry {
  std::string caption, translated, width, dec, ordno;
  const char* hide = "false";
  const char* running = "False";
  std::string_view align, type;
  bool english = true;

  template <class Add, class AddText>
  void Members(const std::string& column, Add&& add, AddText&& addText) const {
    add(column, caption);
    if (!english) add("caption_french", translated);
    add("hide", hide);
    add("width", width);
    add("dec", dec);
    addText("align", align);
    add("ordno", ordno);
    add("runningtotal", running);
    addText("type", type);
  }
  static bool NamedAsAMember(std::string_view column) {
    for (std::string_view name : {"caption_french", "hide", "width", "dec", "align", "ordno", "runningtotal", "type"})
      if (column == name) return true;
    return false;
  }
};
// The entries of text a thread last wrote, by their place in the heading,
// with all they were written from: the next page of a report writes the
// same ones again.
struct TWrittenEntry {
  std::string column, caption, translated, width, dec, ordno, align, type, text;
  std::string_view hide, running;
  bool english = true;
  bool WrittenFrom(const std::string& name, const ColumnEntry& e) const {
    return !text.empty() && column == name && e.caption == caption && e.width == width && e.dec == dec &&
           e.ordno == ordno && e.align == align && e.type == type && e.hide == hide && e.running == running &&
           e.english == english && (english || e.translated == translated);
  }
  void Keep(const std::string& name, const ColumnEntry& e, std::string_view written) {
    column = name;
    caption = e.caption;
    translated = e.translated;
    width = e.width;
    dec = e.dec;
    ordno = e.ordno;
    align = e.align;
    type = e.type;
    hide = e.hide;
    running = e.running;
    english = e.english;
    text = written;
  }
};
constexpr size_t kEntryPlacesKept = 256;
TWrittenEntry* WrittenEntryAt(size_t place) {
  thread_local std::vector<TWrittenEntry> entries;
  if (place >= kEntryPlacesKept) return nullptr;
  if (place >= entries.size()) entries.resize(place + 1);
  return &entries[place];
}
}  // namespace

void TDunmereQuery::CreateColumnsJSON() {
  StartColumns();
  if (!JsonData || NoMetadata(*this)) return;
  // The four heads, a member per column, the page's counts at its end (up
  // to four) and the header and footer's four members after them.
  ordered_json h = JsonObjectWithRoom(Cols.size() + 12);
  JsonAdd(h, "pivotghead", ordered_json::object());
  JsonAdd(h, "rowno", TJsonWrittenObject::OfText(hideFirstCol ? R"({"hide":"true"})" : R"({"hide":"false"})"));
  JsonAdd(h, bIsPublishApi ? "rowtype" : "qvrowtype", TJsonWrittenObject::OfText(kRowType));
  JsonAdd(h, bIsPublishApi ? "font" : "qvp__font", TJsonWrittenObject::OfText(bIsPublishApi ? kFont : kQvFont));
  const bool english = LowerCase(gf().Applanguage) == "english";
  int ordno = 1;
  for (const auto& col : Cols) {
    ColData = col.get();
    const TColData& c = *col;
    if (IsTemplateOnly(c)) continue;
    Trace("Creating ", c.columnname);
    if (c.RunningTotal) RunningTotals.Add(std::to_string(ordno));
    std::string caption = c.ColumnHeading;
    if (caption.find('{') != std::string::npos) caption = RePlaceCaption("columncaption", c.ColumnHeading);
    ColumnEntry entry;
    entry.english = english;
    entry.caption = english ? caption : c.langcaption;
    if (!english) entry.translated = TranslatedCaption(c.columnname);
    entry.hide = Flag(c.hidden);
    entry.width = std::to_string(c.width);
    entry.dec = std::to_string(c.decimals);
    entry.align = c.alignment;
    entry.ordno = std::to_string(ordno);
    entry.running = c.RunningTotal ? "True" : "False";
    entry.type = c.columnname == "app_desc" ? std::string_view("c") : std::string_view(c.datatype);
    bool linked = false;
    ForEachHyperlink(c.columnname, [&linked](pugi::xml_node) { linked = true; });
    if (c.actname.empty() && !linked && !ColumnEntry::NamedAsAMember(c.columnname)) {
      TWrittenEntry* before = WrittenEntryAt(static_cast<size_t>(ordno - 1));
      if (before && before->WrittenFrom(c.columnname, entry)) {
        JsonAdd(h, c.columnname, TJsonWrittenObject::OfText(before->text));
        ++ordno;
        continue;
      }
      TJsonWrittenObject written;
      entry.Members(
          c.columnname, [&](std::string_view n, std::string_view t) { written.Add(n, t); },
          [&](std::string_view n, std::string_view t) { written.AddText(n, t); });
      if (written.Utf8()) {
        JsonAdd(h, c.columnname, written.Take());
        if (before) before->Keep(c.columnname, entry, written.Text());
        ++ordno;
        continue;
      }
    }
    ordered_json& e = JsonAdd(h, c.columnname, JsonObjectWithRoom(12));
    entry.Members(
        c.columnname, [&](std::string_view n, std::string_view t) { JsonAdd(e, n, std::string(t)); },
        [&](std::string_view n, std::string_view t) { JsonAddText(e, n, t); });
    if (!c.actname.empty()) {
      JsonAdd(e, "hlaction", c.actname);
      GetActionPropsJSON(c.actname, e);
    }
    ForEachHyperlink(c.columnname, [&](pugi::xml_node link) {
      JsonAddText(e, "hlink", link.attribute("sname").value());
      JsonAddText(e, "pop", link.attribute("pop").value());
      JsonAdd(e, "hltype", std::string_view(link.attribute("load").value()) == "False" ? "open" : "load");
      JsonAdd(e, "map", HyperlinkMap(link, c.columnname));
    });
    ++ordno;
  }
  JsonAdd(*JsonData, "headrow", std::move(h));
  PrepareRowFilter(parser->GetVarValue("ActiveCol"));
}

void TDunmereQuery::GetActionPropsJSON(const std::string& actname, ordered_json& obj) {
  ordered_json* actions = JsonFind(obj, "actions");
  if (!actions) return;
  Trace("Action Name : " + actname);
  ordered_json* a = JsonFind(*actions, actname);
  if (!a || !a->is_object()) return;
  const std::string desc = JsonText(*a, "desc"), apply = JsonText(*a, "apply");
  JsonAddText(obj, "desc", desc);
  JsonAddText(obj, "apply", apply);
}

void TDunmereQuery::CopyNewValuesToJSON() {
  if (!JsonData) return;
  if (WriteWholeRow(false)) {
    if (lineSpaced_) AdvanceLine(1);
    return;
  }
  const bool tracing = Tracing();
  if (tracing) Trace("Creating Row");
  // A new row whose columns all have names of their own (none "rowno")
  // meets each name once: its members need no look-up.
  bool freshRow = false;
  auto startRow = [&] {
    jsonRow_ = -1;  // the row before this one is complete
    jsonRow_ = static_cast<int>(NewWebRow());
    freshRow = ColumnNamesDistinct();
  };
  if (pivot < 0 || pivotchanged) {
    startRow();
    if (tracing) Trace("Row No" + std::to_string(xmlrow) + " Created");
    ++xmlrow;
    ++xmlrc;
    if (tracing) Trace("Displaying columns");
  }
  std::string text = QvTextList;
  const bool templated = !text.empty();
  for (size_t i = 0; i < Cols.size(); ++i) {
    ColData = Cols[i].get();
    const TColData& c = *ColData;
    const bool last = i + 1 == Cols.size();
    DoEvalExprSet("beforedisplaycol", c.columnname);
    if (tracing && c.displayexprn >= 0) Trace(c.columnname + "- evaluating dDisplay expression");
    std::string v = DataCellValue(i, true);
    if (templated) {
      const std::string token = ":" + LowerCase(c.columnname);
      text = TGeneralFunctions::FindAndReplace(text, token + " ", v);
      text = TGeneralFunctions::FindAndReplace(text, token, v);
    }
    if (IsTemplateOnly(c)) {
      if (last && jsonRow_ >= 0 && static_cast<size_t>(jsonRow_) < webRows_->Count() && !TrimView(text).empty())
        AddMember(webRows_->Open(static_cast<size_t>(jsonRow_)), "qvtxtlist", text);
      continue;
    }
    if (tracing) {
      Trace("Column Name : " + c.columnname);
      Trace("Column Value : " + (c.encrypted ? std::string("<encrypted>") : v));
    }
    if (jsonRow_ < 0 || static_cast<size_t>(jsonRow_) >= webRows_->Count()) startRow();
    TWebJsonRows::Members& row = webRows_->Open(static_cast<size_t>(jsonRow_));
    if (std::string* member = freshRow ? nullptr : FindMember(row, c.columnname)) {
      if (!v.empty() && *member != v) ReplaceMember(row, c.columnname, std::move(v));
    } else {
      AddMember(row, c.columnname, std::move(v));
    }
    if (last && !TrimView(text).empty()) AddMember(row, "qvtxtlist", text);
  }
  if (lineSpaced_) AdvanceLine(1);
}

void TDunmereQuery::AddColJSON() {
  if (!JsonData || NoMetadata(*this) || Cols.empty()) return;
  ordered_json* h = JsonFind(*JsonData, "headrow");
  if (!h) return;
  const TColData& c = *Cols.back();
  ordered_json e = ordered_json::object();
  JsonAdd(e, c.columnname, c.ColumnHeading);
  JsonAdd(e, "hide", Flag(c.hidden));
  JsonAdd(e, "width", std::to_string(c.width));
  JsonAdd(e, "dec", std::to_string(c.decimals));
  JsonAdd(e, "type", c.datatype);
  JsonAdd(*h, c.columnname, std::move(e));
}

void TDunmereQuery::DisplayGrandTotalJSON() {
  if (!JsonData || !GrandTotalShown()) return;
  const size_t r = NewWebRow();
  ++xmlrow;
  const std::string rowtype = std::to_string(xmlrow);
  const auto cells = GrandTotalCells([](const TColData&) { return true; });
  TWebJsonRows::Members& gt = webRows_->Open(r);
  AddMember(gt, "qvrowtype", rowtype);
  for (const auto& [i, text] : cells) AddMember(gt, Cols[i]->columnname, text);
  // The client reads the same rows under both names.
  JsonAdd(*JsonData, "GrandTotal", WebRowsMark());
}

void TDunmereQuery::FinishHeadRowJSON() {
  if (!JsonData || NoMetadata(*this)) return;
  ordered_json* h = JsonFind(*JsonData, "headrow");
  if (!h || !h->is_object()) return;
  TGeneralFunctions& g = gf();
  if (g.IViewSQLPagination) {
    JsonAdd(*h, "reccount", std::to_string(PageRows(false)));
    if (pagesize != -1) JsonAdd(*h, "pagesize", std::to_string(g.pagination_pagesize));
  } else {
    JsonAdd(*h, "reccount", std::to_string(xmlrow - 1));
  }
  if (g.pagination_totalrows > 0 || g.pagination_pageno == 1) {
    JsonAdd(*h, "totalrows", std::to_string(g.pagination_totalrows));
    JsonAdd(*h, "datarows", std::to_string(g.pagination_totalrows));
  }
  for (const auto& c : Cols) {
    Trace("Rehiding column ", c->columnname);
    if (ordered_json* e = JsonFind(*h, c->columnname); e && (e->is_object() || IsJsonWritten(*e)))
      JsonReplace(*e, "hide", Flag(c->hidden));
  }
  ordered_json* pg = JsonFind(*h, "pivotghead");
  if (!pg) return;
  if (pivot < 0 && rfixedrow < 2) {
    JsonRemove(*h, "pivotghead");
    return;
  }
  Trace("Creating Pivot Group Heading");
  auto visible = [](const TColData& c) { return !c.hidden; };
  bool anyGroup = false;
  for (const HeadSpan& s : HeadingSpans(visible, visible, [](const TColData&) { return false; }, anyGroup)) {
    ordered_json head = ordered_json::object();
    JsonAdd(head, "sn", std::to_string(s.sn));
    JsonAdd(head, "snno", std::to_string(s.snno));
    if (s.grouped) {
      const std::string& heading = Cols[s.col]->groupheading;
      JsonAddText(head, "ghead", pivot >= 0 ? RePlaceCaption("groupcaption", heading) : heading);
    }
    JsonAdd(head, "en", std::to_string(s.en));
    JsonAdd(head, "enno", std::to_string(s.enno));
    JsonAdd(*pg, "head", std::move(head));
  }
  if (!anyGroup) JsonRemove(*h, "pivotghead");
}

}  // namespace qv
