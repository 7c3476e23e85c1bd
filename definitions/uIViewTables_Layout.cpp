// The column, sub-total, button and component rows of the report mirror.
#include "database/uXDS.h"
#include "definitions/uIViewTables.h"
#include "definitions/uIViewTables_Read.h"
#include "definitions/uReportValueForms.h"

namespace qv {

using iviewtables::Attr;
using iviewtables::EachOfCat;
using iviewtables::NeedText;

namespace {

constexpr const char* kColsLabel = "\\uIViewTables\\InsertIntoIViewColsTable - ";
constexpr const char* kSubTotalsLabel = "\\uIViewTables\\InsertIntoIviewSubTotalsTable - ";
constexpr const char* kButtonsLabel = "\\uIViewTables\\InsertIntoIviewButtonsTable - ";
constexpr const char* kCompsLabel = "\\uIViewTables\\InsertIntoIviewCompsTable - ";

// The conditional formats of a column: per child of a22 its condition, "~",
// its style and "@#".
std::string CellFonts(pugi::xml_node column) {
  std::string fonts;
  for (pugi::xml_node format : column.child("a22").children()) {
    if (format.type() != pugi::node_element) continue;
    fonts += std::string(format.text().get()) + "~" + Attr(format, "textstyle") + "@#";
  }
  return fonts;
}

}  // namespace

void TIViewTables::InsertIntoIViewColsTable() {
  int ordno = 0;
  const bool report = variant_ == TVariant::Report;
  EachOfCat(enode, {"querycol", "column"}, [&](pugi::xml_node node, const std::string& cat) {
    ++ordno;  // a failing node still uses up its number
    Unit(kColsLabel, [&] {
      auto text = [&](const char* code) { return NeedText(node, code); };
      auto flag = [&](const char* code) { return FlagColumn(NeedText(node, code)); };
      const std::string name = text("a2");
      Column("INAME", iname, "c");
      Column("ICAPTION", icaption, "c");
      Column("F_NAME", name, "c");
      Column("F_CAPTION", text("a3"), "c");
      Column("DECIMALS", text("a5"), "n");
      Column("DATATYPE", DataTypeLetter(text("a4")), "c");
      Column("HIDDEN", flag("a21"), "c");
      Column("EXPRESSION", text("a6"), "c");
      Column("RUNNING_TOTAL", flag("a7"), "c");
      Column("DISPLAY_TOTAL", flag("a8"), "c");
      if (!report) {
        Column("Colcat", cat, "c");
        Column("ordno", std::to_string(ordno), "n");
      }
      if (cat == "querycol") Column("QUERY_NAME", text("a1"), "c");
      Column("NO_REPEAT", flag("a13"), "c");
      Column("APPLY_COMMA", flag("a10"), "c");
      Column("SET_FACTOR", flag("a11"), "c");
      Column("ALIGNMENT", text("a14"), "c");
      Column("COL_SEPERATOR", flag("a15"), "c");
      Column("ZERO_OFF", flag("a16"), "c");
      if (!report) Column("COMPUTE_POST", flag("a19"), "c");
      Column("COLOR", text("a12"), "c");
      Column("FONT", text("a9"), "c");
      if (report) {
        // The report service keeps width and display expression in the older columns.
        Column("DOS_GRAPHICMODE", text("a17"), "n");
        Column("LINESPACE", text("a18"), "c");
      } else {
        Column("COLUMN_WIDTH", text("a17"), "n");
        Column("DISP_EXPR", text("a18"), "c");
      }
      Column("BEFORE_FILL", text("a53"), "c");
      Column("CLICK", text("a54"), "c");
      Column("DBLCLICK", text("a55"), "c");
      Column("TABLE_NAME", text("a58"), "c");
      Column("SEARCH_NAME", text("a59"), "c");
      Column("GROUP_NO", text("a61"), "n");
      Column("GROUP_HEADING", text("a62"), "c");
      if (!report) Column("SET_CELLFONT", CellFonts(node), "c");
      Store("IVIEWCOLS", "INAME = " + Quoted(iname) + "and F_NAME = " + Quoted(name));
    });
  });
}

void TIViewTables::InsertIntoIviewSubTotalsTable() {
  int ordno = 0;
  const bool report = variant_ == TVariant::Report;
  EachOfCat(enode, {"subtotals"}, [&](pugi::xml_node node, const std::string&) {
    ++ordno;
    Unit(kSubTotalsLabel, [&] {
      const std::string key = NeedText(node, "a1");
      Column("INAME", iname, "c");
      Column("KEY_COLUMN", key, "c");
      Column("HEADER", NeedText(node, "a4"), "c");
      if (!report) Column("HEADER_COLOR", Attr(node.child("a4"), "fcolor"), "c");
      Column("FOOTER", NeedText(node, "a5"), "c");
      if (!report) Column("FOOTER_COLOR", Attr(node.child("a5"), "fcolor"), "c");
      Column("CAPTION", NeedText(node, "a12"), "c");
      Column("SUBTOTAL_ORDER", NeedText(node, "a13"), "c");
      if (!report) Column("ordno", std::to_string(ordno), "n");
      Column("LINE_SPACE", FlagColumn(NeedText(node, "a18")), "c");
      Column("PAGESKIP", FlagColumn(NeedText(node, "a7")), "c");
      if (!report) Column("Total_Ontop", FlagColumn(Attr(node, "totalontop")), "c");
      Store("IVIEWSUBTOTALS", "INAME = " + Quoted(iname) + "and KEY_COLUMN = " + Quoted(key));
    });
  });
}

void TIViewTables::InsertIntoIviewButtonsTable() {
  // Without a components node there are no button and component rows.
  pugi::xml_node comps = enode.child("comps");
  if (!comps) return;
  const bool report = variant_ == TVariant::Report;
  if (!report) InsertIntoIviewCompsTable(comps);
  int ordno = 0;
  for (pugi::xml_node button = comps.first_child(); button; button = button.next_sibling()) {
    if (button.type() != pugi::node_element) continue;
    ++ordno;
    Unit(kButtonsLabel, [&] {
      const std::string name = button.name();
      auto attr = [&](const char* attribute) { return Attr(button, attribute); };
      Column("INAME", iname, "c");
      Column("BUTTON_NAME", name, "c");
      Column("CAPTION", attr("caption"), "c");
      Column("HINT", attr("hint"), "c");
      if (!report) Column("ordno", std::to_string(ordno), "n");
      Column("IMG", attr("img"), "c");
      Column("POSITION", attr("position"), "c");
      Column("FLAT", attr("flat"), "c");
      if (!report) Column("DOWN", attr("down"), "c");
      Column("SNAME", attr("sname"), "c");
      Column("BCONTAINER", attr("container"), "c");
      Column("ACTION", attr("action"), "c");
      Column("BTASK", attr("task"), "c");
      Column("BDEF", attr("def"), "c");
      Column("CAT", attr("cat"), "c");
      Column("BPARENT", attr("parent"), "c");
      Column("TLHW", attr("tlhw"), "c");
      Column("FONT", attr("font"), "c");
      if (!report) {
        Column("BFILE", attr("file"), "c");
        Column("BALIGN", attr("align"), "c");
      }
      Store("IVIEWBUTTONS", "INAME = " + Quoted(iname) + "and BUTTON_NAME =" + Quoted(name));
    });
  }
}

void TIViewTables::InsertIntoIviewCompsTable(pugi::xml_node comps) {
  Unit(kCompsLabel, [&] {
    Column("INAME", iname, "c");
    Column("LocalNum", Attr(comps, "LocalNum"), "n");
    Column("ABTN", Attr(comps, "btn"), "n");
    Column("VUPD", Attr(comps, "vupd"), "c");
    Column("pnl_height", Attr(comps, "pnlheight"), "n");
    Store("IVIEWCOMPS", "INAME = " + Quoted(iname));
  });
}

}  // namespace qv
