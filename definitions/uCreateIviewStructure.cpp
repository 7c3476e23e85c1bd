/*
 * Builds a report's definition tree from its design rows and hands it on to be published.
 * CreateAndSaveIviewStructure loads the property template, starts an empty root in ivxml and runs
 * the node loaders, which append to that root through the shared handle enode. Loading steps run
 * through Step, which keeps the first failure in loaderFailure_ rather than raising it, and the
 * publishing path looks at that member once the loaders are done. The main row is mapped by a
 * table, kMainProps, so a further main-row property is normally one more entry there. Node handles
 * such as enode, xenode and actnode point into documents this object owns, so those documents must
 * outlive their use.
 */
#include "definitions/uCreateIviewStructure.h"

#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "definitions/uDefinitionNames.h"
#include "definitions/uDesignRows.h"
#include "definitions/uReportValueForms.h"
#include "definitions/uiViewXML.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// How a main design column reaches the "iview" node.
enum class TTarget {
  Code,           // the property element `target`
  Flag,           // the same, as "true"/"false"
  IviewAttr,      // the attribute `target` of "iview"
  IviewAttrOpt,   // the same, only when the row has the column
  PTable,         // the attribute ptable of a3
};

// One mapping from a design column to the definition. The field how decides what target means:
// {"caption", "a2", Code} puts the column's text into element a2 of the iview node, while
// {"parrange", "parrange", IviewAttr} sets an attribute on the iview node itself.
struct TMainProp {
  const char* column;
  const char* target;
  TTarget how;
};

// clang-format off
const TMainProp kMainProps[] = {
    {"hideprojname", "hideprojname", TTarget::IviewAttrOpt},
    {"hidereportdate", "hidereportdate", TTarget::IviewAttrOpt},
    {"iname", "a0", TTarget::Code}, {"caption", "a2", TTarget::Code},
    {"header1", "b9", TTarget::Code}, {"header2", "b10", TTarget::Code},
    {"header3", "b11", TTarget::Code}, {"header_align", "b36", TTarget::Code},
    {"footer1", "b15", TTarget::Code}, {"footer2", "b16", TTarget::Code},
    {"footer_align", "b37", TTarget::Code}, {"ROW_SEPERATOR", "a10", TTarget::Flag},
    {"ROW_HEIGHT", "a50", TTarget::Code}, {"grand_total", "a11", TTarget::Flag},
    {"display_params", "a57", TTarget::Flag}, {"HIDE_FIRSTCOL", "a63", TTarget::Flag},
    {"HIDE_COLUMN_LINES", "a64", TTarget::Flag}, {"SH_GRAPH", "a65", TTarget::Flag},
    {"FITTOPAGE", "a66", TTarget::Flag}, {"DETAILS_IN_FOOTER", "b35", TTarget::Flag},
    {"GROUP_FIELD", "a7", TTarget::Code}, {"CAPTION_COLUMN", "a12", TTarget::Code},
    {"load_tstruct", "a3", TTarget::Code}, {"pTable", "ptable", TTarget::PTable},
    {"CLICK", "a54", TTarget::Code}, {"DBLCLICK", "a55", TTarget::Code},
    {"parrange", "parrange", TTarget::IviewAttr}, {"OPTION_TYPE", "a15", TTarget::Code},
    {"ViewType", "b38", TTarget::Code}, {"Caching_Type", "b39", TTarget::Code},
    {"Page_Size", "a51", TTarget::Code},  // the page size; the open form is not written over it
    {"TRAILING_PAGE", "a4", TTarget::Code}, {"PRINTPAGE_TOTAL", "a5", TTarget::Flag},
    {"EXPRESSION_SET", "a6", TTarget::Code}, {"LINES_PER_PAGE", "a8", TTarget::Code},
    {"FONT", "a9", TTarget::Code}, {"FOLDER", "a13", TTarget::Code},
    {"PRINTER_SETTINGS", "a14", TTarget::Code}, {"TOTAL_SEPERATOR", "a16", TTarget::Code},
    {"DOS_GRAPHIC_MODE", "a17", TTarget::Code}, {"LINE_SPACE", "a18", TTarget::Flag},
    {"CONDENSED", "a19", TTarget::Flag}, {"PAGE_FOOTER1", "b12", TTarget::Code},
    {"PAGE_FOOTER2", "b13", TTarget::Code}, {"PAGE_FOOTER3", "b14", TTarget::Code},
    {"REPORT_FOOTER3", "b17", TTarget::Code}, {"RECORDID_COLUMN", "a35", TTarget::Code},
    {"FILTER_EXPRESSION", "a31", TTarget::Code}, {"FACTOR", "a32", TTarget::Code},
    {"PRINT_LOGO", "a33", TTarget::Flag}, {"HEADING_LINE_SPACE", "a34", TTarget::Flag},
    {"NEXT_QUERYNAME", "a36", TTarget::Code}, {"TRANSID", "a37", TTarget::Code},
    {"PRINTER_NAME", "a38", TTarget::Code}, {"REPORT_STYLE", "a39", TTarget::Flag},
    {"PRINT_INDEXPAGE", "a40", TTarget::Flag}, {"HIDDEN", "a21", TTarget::Flag},
    {"ABSOLUTE_CHECK", "a41", TTarget::Flag}, {"HEADING_COLOR", "a42", TTarget::Code},
    {"HEADING1_FONT", "a43", TTarget::Code}, {"HEADING2_FONT", "a44", TTarget::Code},
    {"HEADING3_FONT", "a45", TTarget::Code}, {"HEAD_ROWCOLOR", "a46", TTarget::Code},
    {"HEAD_ROWFONT", "a47", TTarget::Code}, {"ODD_COLOR", "a48", TTarget::Code},
    {"EVEN_COLOR", "a49", TTarget::Code}, {"FIXED_ROWS", "a60", TTarget::Code},
    {"PAPER_SIZE", "b18", TTarget::Code}, {"SOURCE_KEY", "b21", TTarget::Code},
    {"ORIENTATION", "b23", TTarget::Code}, {"NO_OF_COPIES", "b22", TTarget::Code},
    {"EXTRACT_DATA", "a52", TTarget::Code}, {"BEFORE_FILL", "a53", TTarget::Code},
};
// clang-format on

// True when a "sql" node of the built definition holds an SQL text.
bool HasReportSql(pugi::xml_node root) {
  for (pugi::xml_node node : root.children()) {
    if (std::string_view(node.attribute("cat").value()) != "sql") continue;
    pugi::xml_node lines = node.child("a2");
    // The SQL may sit directly in a2 or be spread over its child elements, so both are gathered.
    // The pieces are joined without separators because the result is only tested for being blank,
    // never run.
    std::string text = lines.text().get();
    for (pugi::xml_node line : lines.children()) text += line.text().get();
    if (!Trim(text).empty()) return true;
  }
  return false;
}

}  // namespace

TCreateIviewStructure::TCreateIviewStructure(TQvProvider* Qvp) : Qvpro(Qvp) {}

TCreateIviewStructure::~TCreateIviewStructure() {
  // Either pointer is still null when no run got as far as asking for its datasets, for instance
  // after a refused name.
  for (TXDS* ds : {vxds.get(), dxds.get()})
    if (ds) ds->close();
}

TGeneralFunctions& TCreateIviewStructure::gf() const { return Qvpro->dbm->gf; }

// The comparison is exact, case included. The answer selects the property template and decides
// whether the optional iview attributes are written.
bool TCreateIviewStructure::FormService() const { return gf().CallService == "NexoTStruct"; }

std::string TCreateIviewStructure::Quoted(const std::string& text) const {
  return QuotedSqlText(Qvpro->dbm->Connection->DbType, text);
}

void TCreateIviewStructure::OpenOn(TXDS& ds, const std::string& sql) {
  // Loaders share the same dataset for one statement after another, so the previous result is
  // closed before the text changes.
  ds.close();
  ds.SetBuffered(true);
  ds.SetSqlText(sql);
  ds.open();
}

// Only exceptions derived from std::exception are held back here. Whatever the work wrote before
// it failed stays in the tree, and code placed after the call still runs.
void TCreateIviewStructure::Step(const char* step, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    TGeneralFunctions& g = gf();
    g.DoDebug.Log(g.Qvp_logstr + "\\uCreateIviewStructure\\" + step + " - " + e.what());
    g.DoDebug.Msg(e.what());
    // Later failures are logged but do not replace the first, which is the one a publishing run
    // reports.
    if (loaderFailure_.empty()) loaderFailure_ = e.what();
  }
}

// The order matters: template first, then the stored actions, the empty root and the datasets,
// then the loaders, and only then the checks that guard SaveIview. A QvException thrown inside the
// try block ends up in errormsg.
void TCreateIviewStructure::CreateAndSaveIviewStructure(const std::string& sName,
                                                        const std::string& DefPg) {
  gf().DoDebug.Msg("CreateAndSaveIviewStructure Method Starts");
  LoadPropertyTemplate();
  try {
    // The name is checked only when the result is to be stored; a build-only run goes on without
    // this check.
    if (!bSkipSaveStructureToDB) {
      if (const std::string refused = ReportNameRefusal(*Qvpro, sName); !refused.empty())
        throw QvException(refused);
    }
    try {
      stored_ = Qvpro->GetStructure("iviews", sName, "", "");
      // actnode is a handle into stored_, which is why the document is kept as a member and not as
      // a local. It stays a null node when the stored definition has no actions element.
      if (stored_ && stored_->document_element()) actnode = stored_->document_element().child("actions");
    } catch (const std::exception&) {
      // A stored definition that cannot be read leaves the run without kept actions.
    }
    ivxml = std::make_unique<pugi::xml_document>();
    ivxml->load_string("<root pform=\"yes\"></root>");
    // Must be set before LoadNodes, since the loaders append below this root.
    enode = ivxml->document_element();
    iviewname = sName;
    vxds = Qvpro->dbm->GetXDS();
    dxds = Qvpro->dbm->GetXDS();
    vxds->SetBuffered(true);
    dxds->SetBuffered(true);
    LoadNodes();
    // A build-only run ends here with the tree left in ivxml; neither the loading failure nor the
    // SQL text is checked.
    if (bSkipSaveStructureToDB) return;
    // A build that publishes stops at its first loading failure, so that a
    // truncated definition never replaces the stored one.
    if (!loaderFailure_.empty()) throw QvException(loaderFailure_);
    // A design without SQL would publish a report that answers nothing, or
    // stand in for the stored one.
    if (!HasReportSql(enode))
      throw QvException("The design of report " + sName + " holds no SQL; the report is not published");
    // Read only after LoadNodes, because the SQL loader supplies the value. With "T" SaveIview
    // receives "T" whatever DefPg says; with "f" or an empty text it receives DefPg.
    const std::string include = LowerCase(sIncludePage);
    SaveIview(include == "t" || include == "true" ? sIncludePage : DefPg);
  } catch (const QvException& e) {
    errormsg = e.Message();
  }
  gf().DoDebug.Msg("CreateAndSaveIviewStructure Method ends");
}

// The call order is also the order of the nodes below the root as far as each loader appends
// there. The iview node comes first.
void TCreateIviewStructure::LoadNodes() {
  AddIViewNode();
  AddScriptNodes();
  AddButtonNodes();
  AddSQLNodes();
  AddParamNodes();
  AddColumnNodes();
  AddSubTotalNodes();
  AddHyperLinkNodes();
  // The node belongs to the caller's document, so a deep copy is added and the caller's own stays
  // untouched.
  if (dtasknode) enode.append_copy(dtasknode);
}

void TCreateIviewStructure::LoadPropertyTemplate() {
  pxml = TiViewXML().ConstructXML(!FormService());
  // A handle into pxml, valid as long as that document is held.
  xenode = pxml->document_element();
}

// Copies one level only: element names and their text, without attributes or nested elements. A
// kind the template lacks adds nothing.
void TCreateIviewStructure::CopyTemplateDefaults(const char* kind, pugi::xml_node node) const {
  pugi::xml_node templ = xenode.child(kind);
  if (!templ) return;
  for (pugi::xml_node p : templ.children()) {
    pugi::xml_node copy = node.append_child(p.name());
    // An element without text is still created, so the node carries the template's full set of
    // elements.
    if (*p.text().get()) copy.text().set(p.text().get());
  }
}

void TCreateIviewStructure::AddIViewNode() {
  gf().DoDebug.Msg("AddIViewNode Method Starts");
  pugi::xml_node node = enode.append_child("iview");
  node.append_attribute("cat").set_value("iview");
  // Defaults go in before the row's values so that the row can overwrite them; with no main row,
  // the defaults are what remains.
  CopyTemplateDefaults("iview", node);
  LoadIViewProps();
  gf().DoDebug.Msg("AddIViewNode Method Ends");
}

void TCreateIviewStructure::LoadIViewProps() {
  gf().DoDebug.Msg("LoadIViewProps Method Starts");
  TblName = TblPrefix + "iviewmain";
  Step("LoadIViewProps", [&] {
    OpenOn(*vxds, "select * from " + TblName + " where iname = " + Quoted(iviewname));
    // Leaves only the lambda, so the dataset is still closed below.
    if (vxds->isempty()) return;
    pugi::xml_node iview = enode.child("iview");
    for (const TMainProp& p : kMainProps) {
      // Optional attributes are left out altogether for the form service and for design tables
      // without the column, rather than written empty.
      if (p.how == TTarget::IviewAttrOpt && (FormService() || !HasDesignColumn(*vxds, p.column))) continue;
      const std::string value = DesignText(*vxds, p.column);
      switch (p.how) {
        case TTarget::Code: SetProperty(iview, p.target, value); break;
        case TTarget::Flag:
          // The stored flag is normalised first, so a column that counts as set gives "true" and
          // any other gives "false", whichever form the row uses.
          SetProperty(iview, p.target, FlagText(DesignFlagSet(value), TFlagForm::Lower));
          break;
        case TTarget::IviewAttr:
        case TTarget::IviewAttrOpt: SetAttribute(iview, p.target, value); break;
        // Writes a3 back with the text it already has, just to obtain the element that carries the
        // attribute. The load_tstruct entry stands earlier in the table, so that text is already
        // the row's.
        case TTarget::PTable: SetAttribute(SetProperty(iview, "a3", iview.child("a3").text().get()),
                                           p.target, value);
          break;
      }
      // The caption is also kept in a member, besides its place in a2.
      if (std::string_view(p.column) == "caption") iviewCap = value;
    }
  });
  // Reached after a failed load too, because Step does not pass the failure on.
  vxds->close();
  gf().DoDebug.Msg("LoadIViewProps Method Ends");
}

}  // namespace qv
