// A report made from its SQL into the design tables: the run's frame and the
// report's main, component, button, SQL and sub-total head rows.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uNestedTransaction.h"
#include "database/uXDS.h"
#include "definitions/uCreateIview.h"
#include "definitions/uDefinitionNames.h"
#include "definitions/uDesignRows.h"
#include "definitions/uReportValueForms.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

// How a main-row column is read from the "iview" element.
enum class TFrom {
  Code,        // the property element
  Flag,        // the same as "T"/"F"
  Attribute,   // an attribute of "iview"
  PTable,      // the attribute ptable of a3
  IfCode,      // the property element, only when it exists
  IfFlag,      // the same as "T"/"F", only when it exists
  ParRange,    // the attribute parrange, trimmed, "1" when empty
};

// One column of dwb_iviewmain and where its value comes from. code names a child element of
// "iview", except for Attribute and ParRange, where it names an attribute of "iview" itself. type
// goes to Submit as it stands, "c" for text and "n" for numbers. Columns may share a code, as
// LOAD_TSTRUCT and pTable do with a3.
struct TMainColumn {
  const char* column;
  const char* code;
  const char* type;
  TFrom from;
};

// clang-format off
const TMainColumn kMainColumns[] = {
    {"HEADER1", "b9", "c", TFrom::Code}, {"HEADER2", "b10", "c", TFrom::Code},
    {"HEADER3", "b11", "c", TFrom::Code}, {"FOOTER1", "b15", "c", TFrom::Code},
    {"FOOTER2", "b16", "c", TFrom::Code},
    {"HIDEPROJNAME", "hideprojname", "c", TFrom::Attribute},
    {"HIDEREPORTDATE", "hidereportdate", "c", TFrom::Attribute},
    {"GRAND_TOTAL", "a11", "c", TFrom::Flag}, {"DISPLAY_PARAMS", "a57", "c", TFrom::Flag},
    {"LOAD_TSTRUCT", "a3", "c", TFrom::Code}, {"pTable", "a3", "c", TFrom::PTable},
    {"TRAILING_PAGE", "a4", "n", TFrom::Code}, {"PRINTPAGE_TOTAL", "a5", "c", TFrom::Flag},
    {"EXPRESSION_SET", "a6", "c", TFrom::Code}, {"GROUP_FIELD", "a7", "c", TFrom::Code},
    {"LINES_PER_PAGE", "a8", "n", TFrom::Code}, {"FONT", "a9", "c", TFrom::Code},
    {"ROW_SEPERATOR", "a10", "c", TFrom::Flag}, {"CAPTION_COLUMN", "a12", "c", TFrom::Code},
    {"FOLDER", "a13", "c", TFrom::Code}, {"PRINTER_SETTINGS", "a14", "c", TFrom::Code},
    {"OPTION_TYPE", "a15", "c", TFrom::Code}, {"TOTAL_SEPERATOR", "a16", "c", TFrom::Code},
    {"DOS_GRAPHIC_MODE", "a17", "c", TFrom::Code}, {"LINE_SPACE", "a18", "c", TFrom::Flag},
    {"CONDENSED", "a19", "c", TFrom::Flag}, {"PAGE_FOOTER1", "b12", "c", TFrom::Code},
    {"PAGE_FOOTER2", "b13", "c", TFrom::Code}, {"PAGE_FOOTER3", "b14", "c", TFrom::Code},
    {"REPORT_FOOTER3", "b17", "c", TFrom::Code}, {"RECORDID_COLUMN", "a35", "n", TFrom::Code},
    {"FILTER_EXPRESSION", "a31", "c", TFrom::Code}, {"FACTOR", "a32", "n", TFrom::Code},
    {"PRINT_LOGO", "a33", "c", TFrom::Flag}, {"HEADING_LINE_SPACE", "a34", "c", TFrom::Flag},
    {"DETAILS_IN_FOOTER", "b35", "c", TFrom::Flag}, {"HEADER_ALIGN", "b36", "c", TFrom::IfCode},
    {"FOOTER_ALIGN", "b37", "c", TFrom::IfCode}, {"NEXT_QUERYNAME", "a36", "c", TFrom::Code},
    {"TRANSID", "a37", "c", TFrom::Code}, {"PRINTER_NAME", "a38", "c", TFrom::Code},
    {"REPORT_STYLE", "a39", "c", TFrom::Flag}, {"PRINT_INDEXPAGE", "a40", "c", TFrom::Flag},
    {"HIDDEN", "a21", "c", TFrom::Flag}, {"ABSOLUTE_CHECK", "a41", "c", TFrom::Flag},
    {"HEADING_COLOR", "a42", "c", TFrom::Code}, {"HEADING1_FONT", "a43", "c", TFrom::Code},
    {"HEADING2_FONT", "a44", "c", TFrom::Code}, {"HEADING3_FONT", "a45", "c", TFrom::Code},
    {"HEAD_ROWCOLOR", "a46", "c", TFrom::Code}, {"HEAD_ROWFONT", "a47", "c", TFrom::Code},
    {"ODD_COLOR", "a48", "c", TFrom::Code}, {"EVEN_COLOR", "a49", "c", TFrom::Code},
    {"ROW_HEIGHT", "a50", "n", TFrom::Code}, {"FIXED_ROWS", "a60", "n", TFrom::Code},
    {"PAPER_SIZE", "b18", "c", TFrom::Code}, {"SOURCE_KEY", "b21", "c", TFrom::Code},
    {"ORIENTATION", "b23", "c", TFrom::Code}, {"NO_OF_COPIES", "b22", "n", TFrom::Code},
    {"OPEN_FORM", "a51", "c", TFrom::Code}, {"EXTRACT_DATA", "a52", "c", TFrom::Code},
    {"BEFORE_FILL", "a53", "c", TFrom::Code}, {"CLICK", "a54", "c", TFrom::Code},
    {"DBLCLICK", "a55", "c", TFrom::Code}, {"HIDE_FIRSTCOL", "a63", "c", TFrom::Flag},
    {"HIDE_COLUMN_LINES", "a64", "c", TFrom::Flag}, {"SH_GRAPH", "a65", "c", TFrom::IfFlag},
    {"FITTOPAGE", "a66", "c", TFrom::IfFlag}, {"parrange", "parrange", "n", TFrom::ParRange},
    {"ViewType", "b38", "c", TFrom::IfCode}, {"Caching_Type", "b39", "c", TFrom::IfCode},
    // The page size is read from the open form's code, as the designer keeps it.
    {"Page_Size", "a51", "n", TFrom::IfCode},
};
// clang-format on

// The attributes of a button element in the order of the button row's columns.
const std::pair<const char*, const char*> kButtonColumns[] = {
    {"CAPTION", "caption"}, {"HINT", "hint"},     {"IMG", "img"},          {"POSITION", "position"},
    {"FLAT", "flat"},       {"DOWN", "down"},     {"SNAME", "sname"},      {"BCONTAINER", "container"},
    {"ACTION", "action"},   {"BTASK", "task"},    {"BDEF", "def"},         {"CAT", "cat"},
    {"BPARENT", "parent"},  {"TLHW", "tlhw"},     {"FONT", "font"},        {"BFILE", "file"},
    {"BALIGN", "align"},
};

}  // namespace

// Makes or renews the design rows of report ivName. The store steps run in one unit of work, so a
// failure in one takes back the others. They share vxds, cxds and venode, which is why their order
// matters. Returns an empty string on success; a failure is thrown as QvException.
std::string TCreateIview::CreateIview(const std::string& ivName, const std::string& ivCap,
                                      const std::string& sqltext, const std::string& paramtext) {
  gf().DoDebug.Msg("CreateIview module starts");
  // Stays false until IviewExists has answered, so that an earlier failure, a refused name for
  // instance, cannot lead to the deletion in the handler.
  wNewIview = false;
  bool committed = false;
  try {
    LoadIViewPropsXML();
    vxml = std::make_unique<pugi::xml_document>();
    vxml->load_string("<root></root>");
    venode = vxml->document_element();
    iViewName = ivName;
    iViewCap = ivCap;
    // An empty answer means the name may be used; otherwise it is the message to throw. The check
    // stands before the unit of work, so a refused name has stored no design row.
    if (const std::string refused = ReportNameRefusal(*Qvpro, ivName); !refused.empty())
      throw QvException(refused);
    // Declared inside the try block so that its destructor has run when the handler starts:
    // without Commit the work is taken back, and the deletion made in the handler is not part of
    // it.
    TNestedTransaction unit(*Qvpro->dbm, gf().connectionname);
    StoreIviewDetails();
    // StoreIviewDetails has to come first, because it sets wNewIview. An existing report keeps the
    // buttons it has; at most its title changes, in UpdateTitleCaption.
    if (wNewIview) StoreDefaultButtons();
    StoreSqlDetails(sqltext);
    StoreParams(paramtext);
    // SqlExists left its own query in vxds, so it is closed and given the report's SQL here.
    // SubTotalExists changes the text again, which is why the sub-total step comes after the
    // columns are stored.
    vxds->close();
    vxds->SetBuffered(true);
    vxds->SetSqlText(sqltext);
    ExecuteIviewSQL(paramtext);
    StoreQueryCols();
    StoreSubTotalDetails();
    // The page caption goes with the rest, so that a failure there is no
    // failure answered after a commit.
    if (CheckPageExist("PageIv" + iViewName)) UpdatePageCaption();
    unit.Commit();
    committed = true;
  } catch (const std::exception& e) {
    // The unit of work is taken back by now.
    const std::string message = e.what();
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uCreateIView\\CreateIview - " + message);
    gf().DoDebug.Msg("Error in CreateIview - " + message);
    // Only a report this call began loses its designer rows; an existing or
    // committed one keeps them.
    if (!committed && wNewIview && recid == "0") {
      // A failure of the clean-up is traced and dropped, so the caller still gets the message of
      // the first failure.
      try {
        DeleteIviewRows(iViewName);
      } catch (const std::exception& cleanup) {
        gf().DoDebug.Msg(std::string("Error in DeleteIviewRows - ") + cleanup.what());
      }
    }
    throw QvException(message);
  }
  gf().DoDebug.Msg("CreateIview module ends");
  return "";
}

// Besides answering, it keeps the row's id, caption and heading in members, because
// StoreIviewDetails and UpdateTitleCaption need the values from before the write. When no row is
// found those members are left as they were, so they mean something only after true.
bool TCreateIview::IviewExists(const std::string& name) {
  bool found = false;
  Routine("IviewExists", "begins", true, [&] {
    vxds->close();
    vxds->SetBuffered(true);
    vxds->SetSqlText("select dwb_iviewmainid, iname, caption, header1 from dwb_iviewmain  where iname = " +
                     Quoted(name));
    vxds->open();
    found = !vxds->isempty();
    if (found) {
      IviewMainid = vxds->fieldbyname("dwb_iviewmainid").AsString();
      IviewCaption = vxds->fieldbyname("caption").AsString();
      IviewHeading = vxds->fieldbyname("header1").AsString();
    }
    // Decided only once the table has answered: a failed look-up is no new report.
    wNewIview = !found;
  });
  return found;
}

// An existing row is changed only in CAPTION, modifiedon and perhaps HEADER1, so the designer's
// other settings stay. A new row is filled from the "iview" element that AddIviewNode puts under
// venode, column by column as kMainColumns tells.
void TCreateIview::StoreIviewDetails() {
  Routine("StoreIviewDetails", "starts", true, [&] {
    const bool exists = IviewExists(iViewName);
    TXDS& ds = *cxds;
    ds.close();
    ds.ClearEdit();
    if (exists) {
      ds.Submit("CAPTION", iViewCap, "c");
      // The heading this builder gave follows the new caption; one the
      // designer wrote stays.
      if (IsGivenHeading(IviewHeading, IviewCaption)) ds.Submit("HEADER1", DefaultHeading(), "c");
      ds.Submit("modifiedon", ServerNow(), "d");
      ds.AddOrEdit("dwb_iviewmain", "dwb_iviewmainid = :id",
                   {qv::sql::Param{"id", qv::sql::ParamType::Number, IviewMainid}});
      ds.close();
      UpdateTitleCaption();
      return;
    }
    AddIviewNode();
    pugi::xml_node iview = venode.child("iview");
    const bool formService = gf().CallService == "NexoTStruct";
    ds.Submit("INAME", iViewName, "c");
    ds.Submit("CAPTION", iViewCap, "c");
    ds.Submit("STYPE", "iview", "c");
    for (const TMainColumn& c : kMainColumns) {
      // child_value gives an empty string for a missing element as well as for an empty one; has
      // tells the two apart for IfCode and IfFlag, which leave the column out when the element is
      // missing.
      const bool has = static_cast<bool>(iview.child(c.code));
      const std::string value = iview.child_value(c.code);
      switch (c.from) {
        case TFrom::Code: ds.Submit(c.column, value, c.type); break;
        case TFrom::Flag: ds.Submit(c.column, FlagColumn(value), c.type); break;
        case TFrom::Attribute:
          // For the form service HIDEPROJNAME and HIDEREPORTDATE are left out of the row.
          if (!formService) ds.Submit(c.column, iview.attribute(c.code).value(), c.type);
          break;
        case TFrom::PTable: ds.Submit(c.column, iview.child(c.code).attribute("ptable").value(), c.type); break;
        case TFrom::IfCode:
          if (has) ds.Submit(c.column, value, c.type);
          break;
        case TFrom::IfFlag:
          if (has) ds.Submit(c.column, FlagColumn(value), c.type);
          break;
        case TFrom::ParRange: {
          const std::string range = Trim(iview.attribute(c.code).value());
          // A missing attribute reads as empty too, so an absent or blank parrange is stored as 1,
          // while " 3 " is stored as 3.
          ds.Submit(c.column, range.empty() ? "1" : range, c.type);
          break;
        }
      }
    }
    ds.Submit("dwb_iviewmainid", NewRecordId(), "n");
    StandardColumns(ds);
    ds.AddOrEdit("dwb_iviewmain", "INAME = :iname", {TextParam("iname", iViewName)});
    ds.close();
  });
}

// The title component follows the new caption only while it still shows the old one: if the old
// caption is "Sales register", a title with that text is replaced, but "Own title" stays. It
// compares with the value IviewExists kept, so it has to run after that look-up in the same call.
// Without such a component nothing is written.
void TCreateIview::UpdateTitleCaption() {
  vxds->close();
  vxds->SetBuffered(true);
  vxds->SetSqlText("select dwb_iviewbuttonsid, caption from dwb_iviewbuttons where iname = :iname and "
                   "button_name = 'x__head'");
  vxds->AssignParams({TextParam("iname", iViewName)});
  vxds->open();
  const bool given = !vxds->isempty() && vxds->fieldbyname("caption").AsString() == IviewCaption;
  const std::string id = given ? vxds->fieldbyname("dwb_iviewbuttonsid").AsString() : std::string();
  vxds->close();
  if (!given) return;
  TXDS& ds = *cxds;
  ds.ClearEdit();
  ds.Submit("CAPTION", iViewCap, "c");
  ds.Submit("modifiedon", ServerNow(), "d");
  ds.AddOrEdit("dwb_iviewbuttons", "dwb_iviewbuttonsid = :id",
               {qv::sql::Param{"id", qv::sql::ParamType::Number, id}});
  ds.close();
}

// Stores the attributes of the "comps" element made by AddCompNode, then one row for each element
// below it.
void TCreateIview::StoreDefaultButtons() {
  Routine("StoreDefaultButtons", nullptr, true, [&] {
    AddCompNode();
    pugi::xml_node comps = venode.child("comps");
    StoreCompsDetails(comps);
    int ordno = 0;
    for (pugi::xml_node button : comps.children()) {
      // Text and comments between the elements are no buttons and get no ordno, so the numbers run
      // from 1 without gaps.
      if (button.type() != pugi::node_element) continue;
      TXDS& ds = *cxds;
      // cxds serves the buttons in turn; clearing it keeps one button's values out of the next
      // row.
      ds.ClearEdit();
      ds.Submit("INAME", iViewName, "c");
      ds.Submit("BUTTON_NAME", button.name(), "c");
      ds.Submit("ordno", std::to_string(++ordno), "n");
      for (const auto& [column, attribute] : kButtonColumns) ds.Submit(column, button.attribute(attribute).value(), "c");
      ds.Submit("dwb_iviewbuttonsid", NewRecordId(), "n");
      StandardColumns(ds);
      ds.AddOrEdit("dwb_iviewbuttons", "INAME = :iname and BUTTON_NAME = :button",
                   {TextParam("iname", iViewName), TextParam("button", button.name())});
      ds.close();
    }
  });
}

// Stores the attributes of "comps" in the report's dwb_iviewcomps row. The key is INAME alone, so
// a row that was there before the call is edited and no second one appears.
void TCreateIview::StoreCompsDetails(pugi::xml_node comps) {
  Routine("StoreCompsDetails", "starts", true, [&] {
    TXDS& ds = *cxds;
    ds.ClearEdit();
    ds.Submit("INAME", iViewName, "c");
    ds.Submit("LocalNum", comps.attribute("LocalNum").value(), "n");
    ds.Submit("ABTN", comps.attribute("btn").value(), "n");
    ds.Submit("VUPD", comps.attribute("vupd").value(), "c");
    ds.Submit("pnl_height", comps.attribute("pnlheight").value(), "n");
    ds.Submit("dwb_iviewcompsid", NewRecordId(), "n");
    StandardColumns(ds);
    ds.AddOrEdit("dwb_iviewcomps", "INAME = :iname", {TextParam("iname", iViewName)});
    ds.close();
  });
}

namespace {

// Shared by the look-up and the write, so that both mean the same row. A new row takes TASK and
// TYPE from a1 and a4 of the node AddSqlNode builds; these must be 'Task1' and 'reportsql', or a
// later call would not find the row again.
const char kSqlRowKey[] = "INAME = :iname and TASK = 'Task1' and TYPE = 'reportsql'";

}  // namespace

// Leaves vxds closed but still holding this query, so a step that wants to run something else in
// it must set the text anew.
bool TCreateIview::SqlExists() {
  bool found = false;
  Routine("SqlExists", "begins", true, [&] {
    vxds->close();
    vxds->SetBuffered(true);
    vxds->SetSqlText(std::string("select dwb_iviewsqlid from dwb_iviewsql  where ") + kSqlRowKey);
    vxds->AssignParams({TextParam("iname", iViewName)});
    vxds->open();
    found = !vxds->isempty();
    if (found) Iviewsqld = vxds->fieldbyname("dwb_iviewsqlid").AsString();
    vxds->close();
  });
  return found;
}

// An existing row gets the SQL as passed, a new one gets it from the node AddSqlNode builds. The
// same SQL can therefore end in a line break after the first call and have none after the second.
void TCreateIview::StoreSqlDetails(const std::string& sqltext) {
  Routine("StoreSqlDetails", "starts", true, [&] {
    TXDS& ds = *cxds;
    ds.ClearEdit();
    ds.close();
    if (SqlExists()) {
      ds.Submit("SCRIPTTEXT", sqltext, "c");
      ds.Submit("username", gf().username, "c");
      ds.Submit("modifiedon", ServerNow(), "d");
    } else {
      AddSqlNode(sqltext);
      pugi::xml_node row = venode.child("row1");
      pugi::xml_node lines = row.child("a2");
      std::string script;
      // a2 holds either one element for each line or plain text. Elements are joined with a line
      // break after each, the last included: the lines "select a" and "from t" become "select
      // a\nfrom t\n".
      if (lines.first_child() && lines.first_child().type() == pugi::node_element) {
        for (pugi::xml_node line : lines.children()) script += std::string(line.text().get()) + "\n";
      } else {
        script = lines.text().get();
      }
      ds.Submit("INAME", iViewName, "c");
      ds.Submit("SNAME", row.name(), "c");
      ds.Submit("STYPE", "iview", "c");
      ds.Submit("ORDNO", "1", "n");  // the report's one SQL row
      ds.Submit("SCRIPTTEXT", script, "c");
      ds.Submit("CAT", row.attribute("cat").value(), "c");
      ds.Submit("TYPE", row.child_value("a4"), "c");
      ds.Submit("TASK", row.child_value("a1"), "c");
      ds.Submit("BLOBNO", "1", "n");
      ds.Submit("RELATION_FIELD", row.child_value("a3"), "c");
      ds.Submit("dwb_iviewsqlid", NewRecordId(), "n");
      StandardColumns(ds);
    }
    ds.AddOrEdit("dwb_iviewsql", kSqlRowKey, {TextParam("iname", iViewName)});
    ds.close();
  });
}

bool TCreateIview::SubTotalExists() {
  bool found = false;
  Routine("SubTotalExists", "begins", true, [&] {
    vxds->close();
    vxds->SetBuffered(true);
    vxds->SetSqlText("select dwb_iviewsubtotalshdrsid from dwb_iviewsubtotalshdrs  where HINAME =" +
                     Quoted(iViewName));
    vxds->open();
    found = !vxds->isempty();
    vxds->close();
  });
  return found;
}

// The head row is made once and then left alone: a second call finds it and writes nothing, while
// one deleted in between is made again.
void TCreateIview::StoreSubTotalDetails() {
  Routine("StoreSubTotalDetails", "starts", true, [&] {
    if (!SubTotalExists()) {
      // Read once, so that createdon and modifiedon of the new row are equal.
      const std::string now = ServerNow();
      TXDS& ds = *cxds;
      ds.ClearEdit();
      ds.Submit("dwb_iviewsubtotalshdrsid", NewRecordId(), "n");
      ds.Submit("stype", "iview", "c");
      ds.Submit("HINAME", iViewName, "c");
      ds.Submit("Cancel", "F", "c");
      ds.Submit("createdon", now, "d");
      ds.Submit("modifiedon", now, "d");
      ds.Submit("username", gf().username, "c");
      ds.Submit("createdby", gf().username, "c");
      ds.Submit("app_level", "1", "n");
      ds.Submit("app_desc", "1", "n");
      ds.AddOrEdit("dwb_iviewsubtotalshdrs", "HINAME = :hiname", {TextParam("hiname", iViewName)});
    }
    cxds->close();
  });
}

bool TCreateIview::CheckPageExist(const std::string& page) {
  gf().DoDebug.Msg("CheckPageExist module starts");
  std::unique_ptr<TXDS> ds = Qvpro->dbm->GetXDS();
  ds->SetBuffered(true);
  ds->SetSqlText("select name from qvpages where name=" + Quoted(page));
  ds->open();
  const bool found = !ds->isempty();
  ds->close();
  gf().DoDebug.Msg("CheckPageExist module ends");
  return found;
}

// Gives the published page and the stored definition the new caption. The definition is read and
// handed back unchanged; the caption goes to SetStructure as an argument of its own, and this
// method does not edit captions inside the XML.
void TCreateIview::UpdatePageCaption() {
  TXmlDoc def = Qvpro->GetStructure("iviews", iViewName, iViewCap, "");
  // Both sides are lowered, the column by the engine's function and the name here, so a page
  // stored as 'PageIvsalesreg' is found by 'pageivsalesreg'.
  Qvpro->ExecSQL("update qvpages set caption = " + Quoted(iViewCap) + " where " + gf().SQLLower +
                     "(name) = " + Quoted("pageiv" + LowerCase(iViewName)),
                 "", "", false);
  Qvpro->SetStructure("iviews", iViewName, iViewCap, *def, false);
}

// Called after the unit of work is taken back, when the rows the call wrote are gone; what it
// removes are rows that stood in these two tables before the call.
void TCreateIview::DeleteIviewRows(const std::string& name) {
  Qvpro->ExecSQL("delete from dwb_iviews where name = " + Quoted(name), "", "", false);
  Qvpro->ExecSQL("delete from dwb_iviewcomps where iname = " + Quoted(name), "", "", false);
}

}  // namespace qv
