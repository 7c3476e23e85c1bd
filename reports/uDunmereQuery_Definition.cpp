// Reading a report or list-view definition: the master's settings and page
// size, the node lists of SQLs, parameters and sub-totals, the column model,
// the event script and the columns kept out of view.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "database/uDBManager.h"
#include "foundation/uNumberText.h"
#include "expression/uParse.h"
#include "foundation/uFileUtils.h"
#include "foundation/uWatchedStat.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportNode.h"
#include "structure/uStructDef.h"

namespace qv {

namespace {
// Turns a definition document into the engine's working state. SetQueryName and Open both run
// OpenTables and then LoadExprSet, in that order because LoadExprSet reads the XMaster node that
// OpenTables finds. OpenTables sorts the root's children by their cat attribute into node lists
// and master settings, then builds columns, hyperlinks, pivot and total columns from them. The
// lists and node members are handles into the document held by xml, so they stay usable only while
// that document lives.
std::string_view Cat(pugi::xml_node node) { return node.attribute("cat").value(); }

// Every report run asks, mostly of a file that is not there: answered from
// the change notices, within the call's `round` when it has one. A failure
// other than absence is raised as the library raises it.
bool PathExists(const std::string& file, TStatRound* round) {
  struct stat st;
  if (WatchedStat(file, st, round) == 0) return true;
  // ENOTDIR means that a part of the path is a plain file, which is absence too. Both tests must
  // read errno before another call can change it.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::filesystem::exists(file);
}
}  // namespace

// Setting the name already held does nothing, so the definition is not read again; Open has no
// such check and takes its own caption, where this one uses the name.
void TDunmereQuery::SetQueryName(const std::string& Value) {
  if (Value == fQueryName) return;
  fQueryCaption = Value;
  fQueryName = Value;
  parser->qvp = QvProvider;
  if (parser->valuestock) parser->valuestock->SetQueryMode(true);
  Trace(">>Reading defintion - ", Value);
  OpenTables();
  LoadExprSet();
}

void TDunmereQuery::Open(const std::string& pName, const std::string& pCaption) {
  fQueryName = pName;
  fQueryCaption = pCaption;
  parser->qvp = QvProvider;
  Trace("Reading definition " + pName + "-" + pCaption);
  OpenTables();
  LoadExprSet();
}

// OpenTables appends to these lists, so without the clearing a second read would hold the first
// read's nodes as well.
void TDunmereQuery::ClearNodeLists() {
  XSQLs.clear();
  XTotals.clear();
  XBalances.clear();
  XParams.clear();
}

void TDunmereQuery::OpenTables() {
  TGeneralFunctions& g = gf();
  ClearNodeLists();
  // A document already in xml is used as it is; only an empty xml leads to a fetch.
  if (!xml) {
    if (purpose != "list") {
      xml = QvProvider->GetStructure("iviews", fQueryName, fQueryCaption, purpose);
    } else {
      xml = tname.empty()
                ? QvProvider->GetStructure("lviews", fQueryName, fQueryCaption, purpose, g.username)
                : QvProvider->GetStructure("lviews", fQueryName, fQueryCaption, purpose,
                                           g.username, tname);
      // For a list view an empty root is refused here, before the more general check for a missing
      // master further down.
      if (!xml || !xml->document_element().first_child())
        throw QvException("Parent List View not found for the structure [" + fQueryName +
                          "]. Please check structure definition");
    }
    // The name taken over here also goes into the .niv and page size file names built later, so it
    // has to be settled before the master is read.
    if (!g.IsService) {
      fQueryName = QvProvider->GetStructName;
      fQueryCaption = QvProvider->GetStructCaption;
    }
  }
  pugi::xml_node root = xml->document_element();
  cnode = root.child("comps");
  if (btnaccessnode && cnode && cnode.first_child()) ApplyButtonAccess();
  // A missing comps node is added to the loaded document itself, so cnode is set from here on. The
  // loop below meets it too, but no branch there takes the cat "comps".
  if (!cnode) {
    cnode = root.append_child("comps");
    cnode.append_attribute("cat") = "comps";
    cnode.append_attribute("localnum") = "0";
  }
  // The loop below changes no child of the root: its named nodes are found
  // in one pass.
  const auto [actions, fontColor, popupMenu, splView] =
      FirstChildrenNamed<4>(root, {"actions", "fontcolor", "popupmenu", "splview"});
  actnode = actions;
  eNode = root;
  // Reset first, so that a definition without hyperlinks does not keep a node from an earlier
  // read.
  hnode = pugi::xml_node();
  HLinkColColor = Trim(ParserVar("Qvp_HyperLinkColColor"));
  bool masterFound = false;
  for (pugi::xml_node child : root.children()) {
    const std::string_view cat = Cat(child);
    if (cat == "hyperlinks" || std::string_view(child.name()) == "hyperlinks") hnode = child;
    if (cat == "iview") {
      masterFound = true;
      XMaster = child;
      hideFirstCol = false;
      hideColLines = false;
      if (pugi::xml_attribute b = child.attribute("block")) block = b.value();
      const auto [a0, a2, a11, a63, a64, a60, a10, a50] =
          FirstChildrenNamed<8>(child, {"a0", "a2", "a11", "a63", "a64", "a60", "a10", "a50"});
      QueryMasterName = a0.text().get();
      QueryCaption = a2.text().get();
      GTotal = CodeIsTrue(a11);
      hideFirstCol = CodeIsTrue(a63);
      hideColLines = CodeIsTrue(a64);
      if (QueryCaption.empty()) QueryCaption = fQueryCaption;
      const std::string_view fixedRows = a60.text().get();
      // An empty a60 gives 1 fixed row, while a stored "0" gives 0.
      rfixedrow = fixedRows.empty() ? 1 : TextToInt(fixedRows);
      rowseparator = CodeIsTrue(a10) || purpose == "list";
      // Needs XMaster, set above, since it reads a51 from that node.
      PageSizeFromMaster();
      rowheight = a50.text().get();
    } else if (cat == "sql" || cat == "expr") {
      // Both kinds share one list and keep their document order.
      XSQLs.push_back({child});
    } else if (cat == "params") {
      XParams.push_back({child});
    } else if (cat == "subtotals") {
      XTotals.push_back({child});
    }
  }
  // A definition without a master (a name the store lacks) has nothing to run.
  if (!masterFound)
    throw QvException("Report definition [" + fQueryName + "] has no report master");
  displayParamWin = ReportCodeIsTrue(XMaster, "a57");
  Default_displayParamWin = displayParamWin;
  if (ParentParser && ParentParser->GetVarValue("paramgiven") == "yes" && !Default_displayParamWin)
    ParamsAccepted = true;
  XFontColor = fontColor;
  xRunTimePopup = popupMenu;
  XSplView = splView;
  if (g.MobileWSFlag) {
    if (purpose == "list") {
      const std::string form = ReportCode(XMaster, "a3");
      TXmlDoc formDoc = QvProvider->GetStructure("tstructs", form, "", "");
      sDef = std::make_unique<TStructDef>(QvProvider, form, QueryCaption, "",
                                          TXmlDocPtr(std::move(formDoc)));
    }
    FillViewColNames();
  } else {
    FillColNames();
  }
  LinkHyperlinkCols();
  SetUpPivot();
  // AbsCheck keeps its earlier value when the master has no a41.
  if (XMaster.child("a41")) AbsCheck = ReportCodeIsTrue(XMaster, "a41");
  FillTotCols();
  // The application name and the query name are joined without a separator: "hr" and "leave" give
  // Views/hrleave.niv under StartPath.
  const std::string niv = JoinPath(JoinPath(g.StartPath, "Views"), g.AppName + fQueryName + ".niv");
  if (PathExists(niv, statRound)) {
    std::string text;
    if (ReadFileText(niv, text)) {
      NotInView.SetText(text);
    }
  }
}

// Settles pagesize from the first source that answers. A stored "-1" wins in every mode and means
// all records. In service mode only a non-zero a51 changes the size; elsewhere the order is the
// saved file, a51, the registry, then a default.
void TDunmereQuery::PageSizeFromMaster() {
  TGeneralFunctions& g = gf();
  const std::string a51 = ReportCode(XMaster, "a51");
  if (a51 == "-1") {
    pagesize = 0;
    fetch_fullrec = true;
    return;
  }
  if (g.IsService) {
    // 0 is how the designer stores an empty page size: the report then has
    // none of its own, and a paged call keeps the page size it asked for.
    if (!a51.empty())
      if (const int size = TextToInt(a51); size != 0) pagesize = size;
    return;
  }
  if (!XMaster.child("a51")) {
    pagesize = 0;
    fetch_fullrec = true;
    return;
  }
  std::string size;
  const std::string file = JoinPath(JoinPath(JoinPath(g.QuvexPath, "Params"), g.AppName),
                                    fQueryName + "pagesize.txt");
  if (std::filesystem::exists(file)) {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && !line.empty()) {
      // getline leaves the carriage return of a Windows line end in place, and it would otherwise
      // become part of the size.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size = TGeneralFunctions::GetNthString(line, 2, '=');
      if (size == "All") size = "0";
    }
  }
  if (size.empty()) size = !a51.empty() ? a51 : g.GetRegistry("pagesize");
  // 500 applies only when LocalProps has no pagesize entry either; with an entry there but no
  // value found, the next line makes the size 0.
  if (size.empty() && !g.LocalProps.child("pagesize")) size = "500";
  if (size.empty()) size = "0";
  pagesize = TextToInt(size);
}

void TDunmereQuery::LoadExprSet() {
  ExprSetList.Clear();
  TStringList lines;
  lines.SetText(ReportCode(XMaster, "a6"));
  // Blank lines are added as well, so an entry's position in ExprSetList matches its line in the
  // script. Only lines that open with a brace are lowered: "  {Calc} " becomes "{calc}", while "
  // X = 1" keeps its capital.
  for (const std::string& raw : lines.Items()) {
    std::string line = Trim(raw);
    if (!line.empty() && line[0] == '{') line = LowerCase(line);
    ExprSetList.Add(line);
  }
}

// Matches access entries to components by node name: "h" removes the component from the
// definition, "d" marks it disabled, and other values leave it alone.
void TDunmereQuery::ApplyButtonAccess() {
  for (pugi::xml_node access : btnaccessnode.children()) {
    pugi::xml_attribute a = access.attribute("a");
    if (!a) continue;
    pugi::xml_node comp = cnode.child(access.name());
    if (!comp) continue;
    if (std::string_view(a.value()) == "h") {
      cnode.remove_child(comp);
    } else if (std::string_view(a.value()) == "d") {
      // Setting a value on a missing pugixml attribute has no effect, so it is appended first.
      if (!comp.attribute("dis")) comp.append_attribute("dis");
      comp.attribute("dis") = "yes";
    }
  }
}

// Keeps the column numbers as text, so column 3 is stored as "3"; sub-totals whose column number
// is not above 0 are left out. XTotal is used as the loop's cursor and ends on the last sub-total
// node.
void TDunmereQuery::FillTotCols() {
  TotCols.Clear();
  for (const TNodeRecord& rec : XTotals) {
    XTotal = rec.TNode;
    const int c = GetColNo(ReportCode(XTotal, "a1"));
    if (c > 0) TotCols.Add(std::to_string(c));
  }
}

}  // namespace qv
