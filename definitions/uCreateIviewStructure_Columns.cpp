// The column and sub-total nodes of the report structure builder.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uCreateIviewStructure.h"
#include "definitions/uDesignRows.h"
#include "definitions/uReportValueForms.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// The type word of a design data-type letter.
std::string TypeWord(std::string_view letter) {
  // The match is exact: "D" and "C" have their own words, and any other text, including an empty
  // one or a small "c", counts as numeric.
  if (letter == "D") return kTypeDateTime;
  if (letter == "C") return kTypeCharacter;
  return kTypeNumeric;
}

// A double-click value "name(args)" keeps the name alone.
std::string ClickName(const std::string& value) {
  // "openit(1,2)" becomes "openit"; a value without a parenthesis is returned unchanged, not even
  // trimmed.
  const size_t paren = value.find('(');
  return paren == std::string::npos ? value : Trim(value.substr(0, paren));
}

std::string LetterFlag(const std::string& value) {
  return FlagText(DesignFlagSet(value), TFlagForm::Letter);
}

}  // namespace

// Works in three stages: a requested column order is first written to the design rows, then the
// rows are read back in that order and turned into nodes, and last the merged headings are tidied.
// It also leaves the column names in sList_IvwColNames, which AddAdvSubTotalProps matches by
// position, so the columns have to be built before the sub-totals.
void TCreateIviewStructure::AddColumnNodes() {
  gf().DoDebug.Msg("AddColumnNodes Method Starts");
  TblName = TblPrefix + "iviewcols";
  Step("AddColumnNodes", [&] {
    // Each entry reads "column=width|group|heading". For "qty=80,amt=120|1|Totals", qty gets ordno
    // 1 and width 80, and amt gets ordno 2 and width 120. This writes to the design table itself;
    // columns the request doesn't name keep their old ordno and width.
    if (ChangedColumnOrder) {
      const std::vector<std::string> entries = SplitText(ColumnOrder, ',');
      for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& entry = entries[i];
        const size_t eq = entry.find('=');
        const std::string column = entry.substr(0, eq);
        const std::vector<std::string> parts =
            SplitText(eq == std::string::npos ? std::string() : entry.substr(eq + 1), '|');
        // A non-blank group makes the column part of a merged heading. The whole entry is kept,
        // because AddColumnMergingDetails looks it up and splits it again when the column's node
        // is built.
        if (parts.size() > 1 && !Trim(parts[1]).empty()) {
          grpColList.push_back(entry);
          IsColumnMerged = true;
        }
        // The width comes from the request: it is bound, never pasted, and a
        // text that is no number fails the step as the database would.
        double width = 0;
        if (!Trim(parts[0]).empty() && !TryTextToFloat(parts[0], width))
          throw QvException("'" + parts[0] + "' is not a valid column width of " + column);
        Qvpro->ExecSQL("update " + TblName + " set ordno = " + std::to_string(i + 1) +
                           ", column_width = :width where iname = " + Quoted(iviewname) +
                           " and f_name = " + Quoted(column),
                       std::vector<std::string>{parts[0]}, "n", false);
      }
    }
    // Emptied first so that the list holds exactly the columns of this pass, in node order.
    sList_IvwColNames.clear();
    OpenOn(*vxds, "select * from " + TblName + " where iname = " + Quoted(iviewname) +
                      " order by ordno");
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      const std::string name = DesignText(*vxds, "f_name");
      sList_IvwColNames.push_back(name);
      const std::string category = DesignText(*vxds, "colcat");
      pugi::xml_node node = enode.append_child(name.c_str());
      node.append_attribute("cat").set_value(category.c_str());
      // The template values go in before LoadColProps, so that the design row has the last word.
      CopyTemplateDefaults(category.c_str(), node);
      LoadColProps(node);
    }
    // LoadColProps puts a comma before each name it adds, so the list starts with one that the SQL
    // below can't take.
    if (!MergedCols.empty() && MergedCols[0] == ',') MergedCols.erase(0, 1);
    // Removes the stored merge rows of columns that are no longer merged. The delete is skipped
    // for an empty list, since "not in ()" is not valid SQL on the common engines.
    if (!Trim(MergedCols).empty())
      Qvpro->ExecSQL("Delete from dwb_iviewcolsmerge where " + gf().SQLLower + "(iname) = " +
                         Quoted(LowerCase(iviewname)) + " and colname not in (" + MergedCols + ")",
                     "", "", false);
    // Set after the loop on the iview node, which has to be in the tree already.
    if (IsColumnMerged) SetProperty(enode.child("iview"), "a60", "2");
  });
  vxds->close();
  gf().DoDebug.Msg("AddColumnNodes Method Ends");
}

// Copies the current vxds row into the column's node. The helpers called at the end work on dxds
// or on a dataset of their own, so vxds stays on this row and the loop in AddColumnNodes can go
// on.
void TCreateIviewStructure::LoadColProps(pugi::xml_node node) {
  gf().DoDebug.Msg("LoadColProps Method Starts");
  const TXDS& row = *vxds;
  auto text = [&](const char* column) { return DesignText(row, column); };
  auto flag = [&](const char* column) {
    return FlagText(DesignFlagSet(DesignText(row, column)), TFlagForm::Lower);
  };
  SetProperty(node, "a2", text("f_Name"));
  SetProperty(node, "a3", text("f_Caption"));
  SetProperty(node, "a4", TypeWord(text("DataType")));
  // Written just when the row has a query name, so a default from the template isn't overwritten
  // with an empty text.
  if (!text("QUERY_NAME").empty()) SetProperty(node, "a1", text("QUERY_NAME"));
  SetProperty(node, "a5", text("Decimals"));
  SetProperty(node, "a6", text("Expression"));
  SetProperty(node, "a18", text("DISP_EXPR"));
  SetProperty(node, "a53", text("BEFORE_FILL"));
  SetProperty(node, "a54", text("CLICK"));
  SetProperty(node, "a55", ClickName(text("DBLCLICK")));
  SetProperty(node, "a58", text("TABLE_NAME"));
  SetProperty(node, "a59", text("SEARCH_NAME"));
  SetProperty(node, "a9", DesignStyleValue(text("FONT"), kColumnFont));
  SetProperty(node, "a12", DesignStyleValue(text("COLOR"), kColumnColour));
  SetProperty(node, "a7", flag("RUNNING_TOTAL"));
  SetProperty(node, "a8", flag("DISPLAY_TOTAL"));
  SetProperty(node, "a21", flag("HIDDEN"));
  SetProperty(node, "a13", flag("NO_REPEAT"));
  SetProperty(node, "a10", flag("APPLY_COMMA"));
  SetProperty(node, "a11", flag("SET_FACTOR"));
  SetProperty(node, "a14", text("ALIGNMENT"));
  SetProperty(node, "a15", flag("COL_SEPERATOR"));
  SetProperty(node, "a16", flag("ZERO_OFF"));
  SetProperty(node, "a17", text("COLUMN_WIDTH"));
  SetProperty(node, "a19", flag("COMPUTE_POST"));
  if (!FormService()) LoadColumnMasking(node);
  const std::string name = text("f_Name");
  // A column enters the list only when its merge row was written; AddColumnNodes spares the listed
  // columns in its clean-up.
  if (AddColumnMergingDetails(node, name)) MergedCols += "," + Quoted(name);
  CheckAndAddConditionalFormat(node, name);
  gf().DoDebug.Msg("LoadColProps Method Ends");
}

// Called for reports outside the form service. The masking settings go on the a69 element, the
// other four values on the column node itself.
void TCreateIviewStructure::LoadColumnMasking(pugi::xml_node node) {
  const TXDS& row = *vxds;
  auto text = [&](const char* column) { return DesignText(row, column); };
  // A category without a template kind has no a69 yet: masking gets one all the same.
  pugi::xml_node masking = node.child("a69") ? node.child("a69") : node.append_child("a69");
  SetAttribute(masking, "masking", text("masking"));
  // The details are written only for a column whose mask flag is set; otherwise a69 carries the
  // masking attribute and whatever the template gave it.
  if (DesignFlagSet(text("mask")))
    for (const char* attribute : {"lastcharmask", "firstcharmask", "maskchar", "maskroles"})
      SetAttribute(masking, attribute, text(attribute));
  SetAttribute(node, "encrypted", LetterFlag(text("encryption")));
  SetAttribute(node, "freezecol", LetterFlag(text("freezecol")));
  // Passed on as stored, unlike its neighbours, which are turned into letter flags.
  SetAttribute(node, "negativenorep", text("negativenorep"));
  SetAttribute(node, "customdecimal", LetterFlag(text("customdecimal")));
}

// Makes one node for each sub-total row with st_col "yes" in any case. It relies on the column
// names gathered by AddColumnNodes for the advanced rows.
void TCreateIviewStructure::AddSubTotalNodes() {
  gf().DoDebug.Msg("AddSubTotalNodes Method Starts");
  TblName = TblPrefix + "iviewsubtotals";
  Step("AddSubTotalNodes", [&] {
    OpenOn(*vxds, "select * from " + TblName + " where iname = " + Quoted(iviewname) + " and " +
                      gf().SQLLower + "(st_col) = 'yes' order by ordno");
    for (vxds->first(); !vxds->eof(); vxds->next()) {
      const std::string key = DesignText(*vxds, "KEY_COLUMN");
      // The suffix keeps the name apart from the column's own node under the same parent: key
      // column "region" gives "regionst".
      pugi::xml_node node = enode.append_child((key + "st").c_str());
      node.append_attribute("cat").set_value("subtotals");
      CopyTemplateDefaults("subtotals", node);
      LoadSobTotalProps(node);
      if (!FormService()) AddAdvSubTotalProps(node, key);
    }
  });
  vxds->close();
  gf().DoDebug.Msg("AddSubTotalNodes Method Ends");
}

// Flags use the capital form here, where the column nodes use the lower one.
void TCreateIviewStructure::LoadSobTotalProps(pugi::xml_node node) {
  gf().DoDebug.Msg("LoadSobTotalProps Method Starts");
  const TXDS& row = *vxds;
  auto text = [&](const char* column) { return DesignText(row, column); };
  auto flag = [&](const char* column) {
    return FlagText(DesignFlagSet(DesignText(row, column)), TFlagForm::Capital);
  };
  SetProperty(node, "a1", text("KEY_COLUMN"));
  const std::string caption = text("CAPTION");
  // A blank caption is replaced by the word TEXT, so a12 is not left empty.
  SetProperty(node, "a12", Trim(caption).empty() ? "TEXT" : caption);
  SetProperty(node, "a4", text("HEADER"));
  SetProperty(node, "a5", text("FOOTER"));
  SetProperty(node, "a13", text("SUBTOTAL_ORDER"));
  SetProperty(node, "a18", flag("LINE_SPACE"));
  SetProperty(node, "a7", flag("PAGESKIP"));
  SetAttribute(node, "totalontop", flag("Total_Ontop"));
  // The colours are attributes of the a4 and a5 elements, so they follow the calls that fill
  // those. A blank colour adds no attribute.
  if (!Trim(text("HEADER_COLOR")).empty()) SetAttribute(node.child("a4"), "fcolor", text("HEADER_COLOR"));
  if (!Trim(text("FOOTER_COLOR")).empty()) SetAttribute(node.child("a5"), "fcolor", text("FOOTER_COLOR"));
  gf().DoDebug.Msg("LoadSobTotalProps Method Ends");
}

// Reads through dxds, because AddSubTotalNodes is still stepping through vxds. Without a matching
// row the node gets no adv element at all.
void TCreateIviewStructure::AddAdvSubTotalProps(pugi::xml_node node, const std::string& keyColumn) {
  gf().DoDebug.Msg("AddAdvSubTotalProps Method Starts");
  const std::string table = TblPrefix + "iviewadvsubtotal";
  Step("AddAdvSubTotalProps", [&] {
    OpenOn(*dxds, "select * from " + table + " where iname = " + Quoted(iviewname) + " and " +
                      gf().SQLLower + "(key_column) = " + Quoted(LowerCase(keyColumn)));
    if (dxds->isempty()) return;
    pugi::xml_node adv = node.append_child("adv");
    SetProperty(adv, "expr", DesignText(*dxds, "exp_editor_exp"));
    for (const char* part : {"header", "footer"}) {
      pugi::xml_node rows = adv.append_child(part);
      // Rows are parted by "~" and cells by "|". With columns region, qty and amt, the header
      // "Total|5~Mean" gives l1 with region "Total", qty "5" and an empty amt, and l2 with region
      // "Mean" and the other two empty.
      const std::vector<std::string> items = SplitText(DesignText(*dxds, ("tbl_" + std::string(part)).c_str()), '~');
      for (size_t n = 1; n <= items.size(); ++n) {
        const std::string item = Trim(items[n - 1]);
        if (item.empty()) break;  // an empty item ends the rows
        pugi::xml_node line = rows.append_child(("l" + std::to_string(n)).c_str());
        const std::vector<std::string> cells = SplitText(item, '|');
        // Cells are matched to columns by position alone, so changing the column order changes
        // which column a stored cell lands on. Missing cells are written as empty and surplus ones
        // are dropped.
        for (size_t j = 0; j < sList_IvwColNames.size(); ++j)
          SetProperty(line, sList_IvwColNames[j].c_str(), j < cells.size() ? cells[j] : "");
      }
    }
  });
  dxds->close();
  gf().DoDebug.Msg("AddAdvSubTotalProps Method Ends");
}

}  // namespace qv
