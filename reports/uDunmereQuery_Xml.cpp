// The XML family: the result document `Data` with its head row, data rows,
// sub-heading, sub-total, advanced and grand-total rows, the head row's
// counts and column-group headings (also the smart-view form), the font text of a cell and the action
// attributes of a column.
#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "base/uStrUtils.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNumbers.h"

namespace qv {

namespace {
// Attributes such as hide take the whole words, while the font text that GetFontDetails builds
// takes the single letters of the next helper.
const char* Flag(bool on) { return on ? "true" : "false"; }
const char* Letter(bool on) { return on ? "t" : "f"; }

// Sets the attribute, adding it when missing (a later value replaces an earlier one).
void SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}
void SetAttr(pugi::xml_node node, const char* name, int value) { SetAttr(node, name, std::to_string(value)); }

// An empty text leaves the element without content.
void AppendText(pugi::xml_node parent, const std::string& name, const std::string& text) {
  // The element is added even for an empty text, so a row keeps one element per column and a
  // reader can tell an empty cell from a missing one.
  pugi::xml_node e = parent.append_child(name.c_str());
  if (!text.empty()) e.text().set(text.c_str());
}
}  // namespace

// Opens the next row at the end of the document and leaves it in rownode, which the callers then
// fill cell by cell. An empty rowType still writes an empty qvrowtype element, as data rows do; a
// null one writes none.
pugi::xml_node TDunmereQuery::AppendXmlRow(const char* rowType) {
  rownode = DataDoc().document_element().append_child("row");
  rownode.append_child("rowno").text().set(xmlrow);
  // xmlrow is the number the next row will get, so the last one handed out is xmlrow - 1, which
  // FinishXmlHeadRow reports as the record count.
  ++xmlrow;
  if (rowType) AppendText(rownode, "qvrowtype", rowType);
  return rownode;
}

// Writes the head row: one element per column, named after the column, with the caption as text
// and the display settings as attributes. It has to come before the rows, because AddColXML finds
// the head row as the first child of the document element.
void TDunmereQuery::CreateColumnsXML() {
  StartColumns();
  rownode = DataDoc().document_element().append_child("headrow");
  // A placeholder that keeps the group headings in front of the columns. Whether any exist is
  // known only at the end, when the FinishHeadRow methods fill it or take it out.
  rownode.append_child("pivotghead");
  rownode.append_child("rowno").append_attribute("hide") = Flag(hideFirstCol);
  // Two service columns that data rows also carry. They are always hidden, and qvp__font shows a
  // text that differs from its element name.
  for (const char* name : {"qvrowtype", "qvp__font"}) {
    pugi::xml_node n = rownode.append_child(name);
    n.text().set(std::string_view(name) == "qvrowtype" ? "qvrowtype" : "qvp__fontdetails");
    n.append_attribute("hide") = "true";
    n.append_attribute("width") = "80";
    n.append_attribute("dec") = "0";
    n.append_attribute("type") = "c";
  }
  // Counts from one because RunningTotals holds column numbers, not indexes: a running total in
  // the third column is stored as "3".
  for (size_t n = 1; n <= Cols.size(); ++n) {
    ColData = Cols[n - 1].get();
    const TColData& c = *ColData;
    Trace("Creating " + c.columnname);
    if (c.RunningTotal) RunningTotals.Add(std::to_string(n));
    // Only a caption with a brace goes through RePlaceCaption, which would change a plain one too:
    // "Sales report" would come back with two blanks in front.
    const std::string caption = c.ColumnHeading.find('{') != std::string::npos
                                    ? RePlaceCaption("columncaption", c.ColumnHeading)
                                    : c.ColumnHeading;
    colnode = rownode.append_child(c.columnname.c_str());
    colnode.text().set(caption.c_str());
    SetAttr(colnode, "hide", Flag(c.hidden));
    SetAttr(colnode, "width", c.width);
    SetAttr(colnode, "dec", c.decimals);
    SetAttr(colnode, "align", c.alignment);
    // app_desc is declared as character data whatever type its definition gives.
    SetAttr(colnode, "type", c.columnname == "app_desc" ? std::string("c") : c.datatype);
    if (!c.actname.empty()) {
      SetAttr(colnode, "hlaction", c.actname);
      getActionProps(c.actname, colnode);
    }
    // SetAttr replaces, so if several links are handed over for one column the values of the last
    // one stand.
    ForEachHyperlink(c.columnname, [&](pugi::xml_node link) {
      SetAttr(colnode, "hlink", link.attribute("sname").value());
      SetAttr(colnode, "pop", link.attribute("pop").value());
      // Only the exact text "False" gives "open"; a missing attribute or another spelling gives
      // "load". The refresh test below ignores case instead.
      SetAttr(colnode, "hltype", std::string_view(link.attribute("load").value()) == "False" ? "open" : "load");
      SetAttr(colnode, "parentrefresh", Flag(LowerCase(link.attribute("refresh").value()) == "true"));
      SetAttr(colnode, "map", HyperlinkMap(link, c.columnname));
    });
  }
  PrepareRowFilter(parser->GetVarValue("ActiveCol"));
}

// Writes the current record. Each column's value goes into its cell, and the font texts are
// gathered on the way and stored once at the end, in the row's qvp__font element.
void TDunmereQuery::CopyNewValuesToXML() {
  const bool tracing = Tracing();
  if (tracing) Trace("Creating Row");
  // A plain report opens a row for every record. A pivot report opens one only when pivotchanged
  // is set; otherwise the values join the row that rownode still points to.
  if (pivot < 0 || pivotchanged) {
    if (tracing) Trace("Row No" + std::to_string(xmlrow) + " Created");
    AppendXmlRow("");
    // Counts only the rows opened here, whereas xmlrow also numbers sub-headings, totals and
    // spacers.
    ++xmlrc;
    rownode.append_child("qvp__font");
    if (tracing) Trace("Displaying columns");
  }
  std::string fonts;
  for (size_t i = 0; i < Cols.size(); ++i) {
    ColData = Cols[i].get();
    const TColData& c = *ColData;
    DoEvalExprSet("beforedisplaycol", c.columnname);
    if (tracing && c.displayexprn >= 0) Trace(c.columnname + "- evaluating dDisplay expression");
    const std::string v = DataCellValue(i, false);
    if (tracing) {
      Trace("Column Name : " + c.columnname);
      // An encrypted column's value must not reach the trace; the cell itself still gets it.
      Trace("Column Value : " + (c.encrypted ? std::string("<encrypted>") : v));
    }
    // In a pivot row the cell may exist from an earlier record. A new value then replaces its
    // text, but an empty one leaves what is there.
    pugi::xml_node cell = rownode.child(c.columnname.c_str());
    if (!cell)
      AppendText(rownode, c.columnname, v);
    else if (!v.empty())
      cell.text().set(v.c_str());
    if (!HasFontDetails(c)) continue;
    const std::string s = GetFontDetails(ColData);
    // Entries are joined by "~", as in
    // "amount,Tahoma,9,t,f,f,f,clRed~party,Arial,8,f,f,f,f,clBlack"; the last "~" is dropped
    // below.
    if (!s.empty()) fonts += s + "~";
  }
  if (!fonts.empty()) {
    fonts.pop_back();
    pugi::xml_node font = rownode.child("qvp__font");
    if (!font) font = rownode.append_child("qvp__font");
    font.text().set(fonts.c_str());
  }
  if (lineSpaced_) AdvanceLine(1);
}

// Returns name, font, size, bold, italic, underline, strike and colour, separated by commas. With
// cellFont rules the text comes from the rules and the column's font fields are overwritten on the
// way; without them it comes from the fields as they are.
std::string TDunmereQuery::GetFontDetails(pColData Col) {
  TColData& c = *Col;
  std::string result;
  if (!HasFontDetails(c)) return result;
  if (c.cellFont) {
    for (pugi::xml_node rule : c.cellFont.children()) {
      if (rule.type() != pugi::node_element) continue;
      // A rule whose expression cannot be evaluated counts as not holding. The result is compared
      // without regard to case.
      const bool holds = parser->Evaluate(rule.text().get()) && UpperCase(parser->Value) == "T";
      if (holds) {
        const std::string style = rule.attribute("textstyle").value();
        // The items are name, bold, italic, underline, colour, strike and size. Colour and size
        // stand elsewhere in the result, so the order must not be copied across.
        auto item = [&](int n) { return TGeneralFunctions::GetNthString(style, n); };
        c.fontname = item(1);
        const std::string size = item(7);
        c.fontbold = item(2) == "t";
        c.fontitalic = item(3) == "t";
        c.fontunderline = item(4) == "t";
        c.fontstrike = item(6) == "t";
        c.fontcolor = item(5);
        result += c.columnname + "," + c.fontname + "," + (size.empty() ? "8" : size) + "," +
                  Letter(c.fontbold) + "," + Letter(c.fontitalic) + "," + Letter(c.fontunderline) + "," +
                  Letter(c.fontstrike) + "," + c.fontcolor;
      } else if (!gf().IsService) {
        // Outside a service run, a rule that does not hold puts the column back to the plain font
        // and says so, as in "amount,,8,f,f,f,f,clBlack". In a service run it adds nothing.
        c.fontname.clear();
        c.fontcolor.clear();
        c.fontbold = c.fontitalic = c.fontunderline = c.fontstrike = false;
        c.fontsize = 8;
        result += c.columnname + ",,8,f,f,f,f,clBlack";
      }
    }
    // May be empty, in which case CopyNewValuesToXML adds no entry for the column.
    return result;
  }
  return c.columnname + "," + c.fontname + "," + std::to_string(c.fontsize) + "," + Letter(c.fontbold) +
         "," + Letter(c.fontitalic) + "," + Letter(c.fontunderline) + "," + Letter(c.fontstrike) + "," +
         c.fontcolor;
}

// Copies desc and apply from the action's node in the report definition to anode. Without a
// definition, an actions node or the named action, anode stays as it was; an attribute missing on
// a found action is written empty.
void TDunmereQuery::getActionProps(const std::string& actname, pugi::xml_node anode) {
  pugi::xml_node actions = xml ? xml->document_element().child("actions") : pugi::xml_node();
  Trace("Action Name : " + actname);
  if (!actions) return;
  pugi::xml_node a = actions.child(actname.c_str());
  Trace("Action Name : " + actname);
  if (!a) return;
  SetAttr(anode, "desc", a.attribute("desc").value());
  SetAttr(anode, "apply", a.attribute("apply").value());
}

// Writes the sub-heading row of total level k, with the caption in the column that a12 names and
// an empty cell in every other column.
void TDunmereQuery::WriteSubHeadXML(int k, const std::string& caption) {
  rownode = DataDoc().document_element().append_child("row");
  rownode.append_child("rowno").text().set(xmlrow);
  // With totals on top, the row is remembered as level=row number, for example "1=7", so that
  // DisplayFooterXML can put the totals into it later. This has to happen before xmlrow moves on.
  if (totalontop) headrows.Add(std::to_string(k) + "=" + std::to_string(xmlrow));
  ++xmlrow;
  rownode.append_child("qvrowtype").text().set("subhead");
  const std::string target = ResolveParentVar(LowerCase(XTotal.child("a12").text().get()));
  for (const auto& c : Cols) AppendText(rownode, c->columnname, c->columnname == target ? caption : "");
}

// Writes the sub-heading of a level after a break. XTotal must already be the node of level
// totcnt, since the caption and target column are read from it.
void TDunmereQuery::DisplayHeaderXML(int totcnt) {
  EvalAdvExpr("h");
  if (LowerCase(XTotal.child("a12").text().get()) == "true") {
    pugi::xml_node spacer = DataDoc().document_element().append_child("row");
    spacer.append_attribute("type") = "empty";
    spacer.append_child("rowno").text().set(xmlrow);
    // The spacer uses up a row number too, so numbers stay unique across all kinds of row.
    ++xmlrow;
  }
  std::string caption = XTotal.child("a4").text().get();
  if (!TrimView(caption).empty()) {
    if (caption.find('{') != std::string::npos) caption = RePlaceCaption("headercaption", caption);
    // A caption that its placeholders leave empty gets no row, yet the advanced header lines still
    // follow. PrintFirstHeadingXML skips those as well in that case.
    if (!caption.empty()) WriteSubHeadXML(totcnt, caption);
  }
  DispAdvHeader();
}

// Writes the opening sub-headings of all active levels, outermost index first, before any break
// has occurred.
void TDunmereQuery::PrintFirstHeadingXML() {
  if (XTotals.empty()) return;
  // Registers the first record's values as variables, so that captions and header expressions can
  // use them. The loop stops at the shorter list, and a missing or blank type counts as character.
  for (size_t p = 0; p < ColNames.Count() && p < NewValues.Count(); ++p)
    parser->RegisterVar(ColNames[p], p < ColTypes.size() && ColTypes[p] != ' ' ? ColTypes[p] : 'c',
                        NewValues[p]);
  Trace("First Heading");
  for (size_t k = 0; k < XTotals.size(); ++k) {
    XTotal = XTotals[k].TNode;
    if (std::string_view(XTotal.attribute("active").value()) == "F") continue;
    if (std::string_view(XTotal.child("a12").text().get()).empty()) continue;
    // Must be set before WriteSubHeadXML, which reads it to decide whether to remember the row.
    totalontop = std::string_view(XTotal.attribute("totalontop").value()) == "True";
    std::string caption = XTotal.child("a4").text().get();
    if (!TrimView(caption).empty()) {
      if (caption.find('{') != std::string::npos) caption = RePlaceCaption("headercaption", caption);
      if (caption.empty()) continue;
      WriteSubHeadXML(static_cast<int>(k), caption);
    }
    EvalAdvExpr("h");
    DispAdvHeader();
  }
  Trace("Headrow : " + headrows.Text());
}

// Writes the sub-totals of level totcnt, either into a row of their own or, with totals on top,
// into the sub-heading row written earlier.
void TDunmereQuery::DisplayFooterXML(int totcnt) {
  // Levels count from zero here but from one in the script, so level 0 runs the set "beforeprintst
  // 1".
  DoEvalExprSet("beforeprintst " + std::to_string(totcnt + 1), "");
  EvalAdvExpr("f");
  // Read after both evaluations, so that either of them can suppress the footer by setting
  // displaytotal to F.
  if (UpperCase(ParserVar("displaytotal")) == "F") return;
  TotalPrinted = false;
  std::string caption = XTotal.child("a5").text().get();
  if (!TrimView(caption).empty() && caption.find('{') != std::string::npos)
    caption = RePlaceCaption("footercaption", caption);
  // No caption, or the caption "0", means no total row and no advanced footer lines.
  if (caption.empty() || caption == "0") return;
  if (!totalontop) AppendXmlRow("stot");
  const std::string target = ResolveParentVar(LowerCase(XTotal.child("a12").text().get()));
  pugi::xml_node root = DataDoc().document_element();
  for (size_t i = 0; i < Cols.size(); ++i) {
    const TColData& c = *Cols[i];
    const bool total = c.displaytotal && IsNumeric(c);
    std::string t;
    if (total) {
      TotalPrinted = true;
      t = FooterTotalText(i, totcnt, "DisplayFooterXML");
    }
    // In the target column the caption takes the place of a total.
    if (c.columnname == target) t = caption;
    if (!totalontop) {
      AppendText(rownode, c.columnname, t);
      continue;
    }
    for (size_t h = headrows.Count(); h-- > 0;) {
      int level = 0, rowno = 0;
      if (!TryTextToInt(headrows.Names(h), level) || level != totcnt) continue;
      if (!TryTextToInt(headrows.ValueFromIndex(h), rowno)) continue;
      for (pugi::xml_node row : root.children("row")) {
        // A row without a number reads as -1.
        if (row.child("rowno").text().as_int(-1) != rowno) continue;
        if (total) {
          pugi::xml_node cell = row.child(c.columnname.c_str());
          if (!cell) cell = row.append_child(c.columnname.c_str());
          cell.text().set(t.c_str());
        }
        break;
      }
    }
  }
  DispAdvFooter();
}

void TDunmereQuery::DisplayGrandTotalXML() {
  if (!GrandTotalShown()) return;
  AppendXmlRow("gtot");
  // The predicate accepts every column, hidden ones included.
  for (const auto& [i, text] : GrandTotalCells([](const TColData&) { return true; }))
    AppendText(rownode, Cols[i]->columnname, text);
}

// Each element below n becomes one sub-total row; comments and loose text between them are passed
// over.
void TDunmereQuery::DispAdvLineXML(pugi::xml_node n) {
  for (pugi::xml_node line : n.children()) {
    if (line.type() != pugi::node_element) continue;
    AppendXmlRow("stot");
    for (const auto& c : Cols) AppendText(rownode, c->columnname, AdvLineCellValue(line, *c, false));
  }
}

// Adds the head cell for the column most recently appended to Cols. The heading is written as it
// stands, without replacing placeholders.
void TDunmereQuery::AddColXML() {
  if (Cols.empty()) return;
  const TColData& c = *Cols.back();
  pugi::xml_node head = DataDoc().document_element().first_child();
  pugi::xml_node e = head.append_child(c.columnname.c_str());
  e.text().set(c.ColumnHeading.c_str());
  SetAttr(e, "hide", Flag(c.hidden));
  SetAttr(e, "width", c.width);
  SetAttr(e, "dec", c.decimals);
  SetAttr(e, "type", c.datatype);
}

// Completes the head row once all rows exist, and returns the group heading placeholder for the
// caller to fill. An empty node means there is nothing to fill.
pugi::xml_node TDunmereQuery::FinishXmlHeadRow() {
  TGeneralFunctions& g = gf();
  pugi::xml_node hr = DataDoc().document_element().child("headrow");
  if (!hr) return {};
  // Under SQL pagination this is the page's row count; otherwise it is the last row number, which
  // includes sub-heading and total rows.
  SetAttr(hr, "reccount", g.IViewSQLPagination ? PageRows(true) : xmlrow - 1);
  if (g.pagination_totalrows > 0) {
    SetAttr(hr, "totalrows", g.pagination_totalrows);
    SetAttr(hr, "datarows", g.pagination_totalrows);
  }
  if (g.IViewSQLPagination && pagesize != -1) SetAttr(hr, "pagesize", g.pagination_pagesize);
  for (const auto& c : Cols) {
    Trace("Rehiding column " + c->columnname);
    // The hidden flag may have changed since the head row was written, so it is written again from
    // the column's present state.
    if (pugi::xml_node e = hr.child(c->columnname.c_str())) SetAttr(e, "hide", Flag(c->hidden));
  }
  pugi::xml_node pg = hr.child("pivotghead");
  if (!pg) return {};
  if (pivot < 0 && rfixedrow < 2) {
    hr.remove_child(pg);
    return {};
  }
  Trace("Creating Pivot Group Heading");
  return pg;
}

// Writes one head element per span of visible columns, with the group caption where the span has
// one. HeadingSpans reports through anyGroup whether there was a group at all.
void TDunmereQuery::FinishHeadRowXML() {
  pugi::xml_node pg = FinishXmlHeadRow();
  if (!pg) return;
  auto visible = [](const TColData& c) { return !c.hidden; };
  bool anyGroup = false;
  for (const HeadSpan& s : HeadingSpans(visible, visible, [](const TColData&) { return false; }, anyGroup)) {
    pugi::xml_node head = pg.append_child("head");
    SetAttr(head, "snno", s.snno);
    SetAttr(head, "enno", s.enno);
    AppendText(head, "sn", std::to_string(s.sn));
    AppendText(head, "ghead", s.grouped ? RePlaceCaption("groupcaption", Cols[s.col]->groupheading) : "");
    AppendText(head, "en", std::to_string(s.en));
  }
  // With no grouped column the spans say nothing, so the whole element goes.
  if (!anyGroup) pg.parent().remove_child(pg);
}

// Unlike the plain form, spans are built over hidden columns too, and in a pivot report each head
// carries its column's hide flag. A publish call that does not ask for metadata leaves even the
// counts unwritten.
void TDunmereQuery::FinishHeadRowSmartXML() {
  if (bIsPublishApi && !bExportMetaData) return;
  pugi::xml_node pg = FinishXmlHeadRow();
  if (!pg) return;
  bool anyGroup = false;
  const auto spans = HeadingSpans([](const TColData&) { return true; },
                                  [](const TColData& c) { return !c.hidden; },
                                  [](const TColData&) { return false; }, anyGroup);
  for (const HeadSpan& s : spans) {
    pugi::xml_node head = pg.append_child("head");
    head.append_child("sn").text().set(s.sn);
    SetAttr(head, "snno", std::to_string(s.snno));
    pugi::xml_node ghead = head.append_child("ghead");
    if (s.grouped) {
      const std::string caption = RePlaceCaption("groupcaption", Cols[s.col]->groupheading);
      if (!caption.empty()) ghead.text().set(caption.c_str());
    }
    head.append_child("en").text().set(s.en);
    SetAttr(head, "enno", std::to_string(s.enno));
    if (pivot >= 0) SetAttr(head, "hide", Flag(Cols[s.col]->hidden));
  }
  if (!anyGroup) pg.parent().remove_child(pg);
}

}  // namespace qv
