// TCreateStructure: life cycle, the order of SaveStructure, the checks that
// run before a publication and the property template.
#include "formpublishing/uCreateStructure.h"

#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "base/uUtf8.h"
#include "database/uDBManager.h"
#include "database/uFormLock.h"
#include "database/uNamedLock.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uImportStructDef.h"
#include "structureimport/uSchemaJournal.h"
#include "foundation/uClientText.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uPropsXML.h"
#include "metadata/uXmlText.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uTasks.h"

namespace qv {

// Closes the dataset first, so one dataset can serve query after query. Values are bound by
// position from 0 and as characters, never pasted into the SQL. The dataset stays open for the
// caller to read and close.
void OpenBound(TXDS& ds, const std::string& sql, const std::vector<std::string>& values) {
  ds.close();
  ds.SetSqlText(sql);
  for (size_t i = 0; i < values.size(); ++i) ds.AssignParam(static_cast<int>(i), values[i], "c");
  ds.open();
}

// Anything but "true" in any letter case gives False, including an empty text and "t".
const char* TrueFalse(const std::string& value) { return LowerCase(value) == "true" ? "True" : "False"; }

// The one-letter counterpart: "t" or "T" gives T, while "true" gives F.
const char* TF(const std::string& value) { return LowerCase(value) == "t" ? "T" : "F"; }

// An empty value removes the node's text and CDATA children and leaves its child elements and
// attributes alone.
void SetText(pugi::xml_node node, const std::string& value) {
  if (!value.empty()) {
    node.text().set(value.c_str());
    return;
  }
  for (pugi::xml_node c = node.first_child(); c;) {
    // The next sibling is fetched before the removal, because c cannot be followed once its node
    // is gone.
    const pugi::xml_node next = c.next_sibling();
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) node.remove_child(c);
    c = next;
  }
}

// Reuses the first child of that name, so setting the same code twice does not add a second
// element.
void SetChild(pugi::xml_node node, const char* code, const std::string& value) {
  pugi::xml_node child = node.child(code);
  if (!child) child = node.append_child(code);
  SetText(child, value);
}

std::string Column(TXDS& ds, const char* name) { return ds.fieldbyname(name).AsString(); }

// A column the query does not have reads as empty, so one reader can serve results with different
// columns.
std::string OptionalColumn(TXDS& ds, const char* name) {
  const auto f = ds.findfield(name);
  return f ? f->AsString() : std::string();
}

std::string CutMessage(std::string_view message) { return Utf8Head(message, 199); }

// A blank message is replaced by one naming the component, so the user does not get an empty error
// text.
std::string NamedFailure(std::string_view message, std::string_view component) {
  if (!TrimView(message).empty()) return std::string(message);
  return std::string(component) + " failed without a message";
}

// Runs one build step and gives its failure the caller's prefix. errstr keeps the shortened
// message without the prefix, while the exception carries both.
void TCreateStructure::Wrapped(const std::string& prefix, const std::string& component,
                               const std::function<void()>& build) {
  try {
    build();
  } catch (...) {
    // Only the message is cut, before the prefix is put in front, so the prefix stays whole. These
    // calls read the exception in flight and work only inside the handler.
    errstr = CutMessage(NamedFailure(CurrentFailureClientText(component), component));
    ThrowLikeCurrent(prefix + errstr, CurrentFailureDetail());
  }
}

TCreateStructure::TCreateStructure(TQvProvider* provider)
    : Qvp(provider),
      gensrclist(std::make_unique<TStringList>()),
      gentarlist(std::make_unique<TStringList>()),
      RowCtrlFlds(std::make_unique<TStringList>()),
      DynamicList(std::make_unique<TStringList>()),
      tasks(std::make_unique<TTasks>(provider)) {
  // Uses the provider and its dbm at once, so both must be in place before construction.
  CreateWorkDatasets();
}

TCreateStructure::~TCreateStructure() {
  for (auto* ds : {MXDS.get(), DXDS.get(), SXDS.get()})
    if (ds) ds->close();
  if (f1.is_open()) f1.close();
}

// MXDS and DXDS are separate because they are used nested: CheckFieldExists walks its frames on
// MXDS while FrameHasComponents opens a count on DXDS for each row.
void TCreateStructure::CreateWorkDatasets() {
  MXDS = Qvp->dbm->GetXDS();
  MXDS->SetBuffered(true);
  DXDS = Qvp->dbm->GetXDS();
  DXDS->SetBuffered(true);
  SXDS = Qvp->dbm->GetXDS();
}

TGeneralFunctions& TCreateStructure::gf() const { return Qvp->dbm->gf; }

bool TCreateStructure::FormService() const { return gf().CallService == "NexoTStruct"; }

void TCreateStructure::Trace(const std::string& text) const {
  try {
    if (FormService())
      WriteTraceLog(text, gf().exepath);
    else
      gf().DoDebug.MsgParts(text);
  } catch (...) {
    // A trace line never fails an operation.
  }
}

void TCreateStructure::CheckElementName(const std::string& kind, const std::string& name) {
  // The documents use no namespaces, so a ":" is refused too.
  if (!IsXmlName(name) || name.find(':') != std::string::npos)
    throw QvException(kind + " name '" + name + "' is not a valid XML element name");
}

// ---- Property template

void TCreateStructure::LoadPropertyTemplate() {
  // The section nodes are handles into pxml, so they have to be looked up again whenever pxml is
  // replaced.
  TPropsXML props;
  pxml = props.ConstructXML();
  FindTemplateNodes();
}

// Without a template, or without one of its sections, the handles stay empty. pugixml treats an
// empty node as one without children, so later steps copy nothing.
void TCreateStructure::FindTemplateNodes() {
  const pugi::xml_node r = pxml ? pxml->document_element() : pugi::xml_node();
  tsNode = r.child("tstruct");
  dcNode = r.child("dc");
  fldNode = r.child("field");
  fgNode = r.child("fillgrid");
  genNode = r.child("genmap");
  mdNode = r.child("mdmap");
}

// The kind is matched in any letter case, and an unknown kind gives an empty node, not an error.
pugi::xml_node TCreateStructure::TemplateNodeOf(const std::string& kind) const {
  const std::string k = LowerCase(kind);
  if (k == "form") return tsNode;
  if (k == "frame") return dcNode;
  if (k == "field") return fldNode;
  if (k == "fillgrid") return fgNode;
  if (k == "genmap") return genNode;
  if (k == "mdmap") return mdNode;
  return {};
}

// Copies the name and text of each element, not its attributes or nested elements. Existing
// children are not looked for, so a second call on the same node would double them. tnode is left
// on the section used.
void TCreateStructure::CopyTemplateChildren(const std::string& kind, pugi::xml_node node) {
  tnode = TemplateNodeOf(kind);
  for (pugi::xml_node entry : tnode.children()) {
    if (entry.type() != pugi::node_element) continue;
    SetText(node.append_child(entry.name()), entry.text().get());
  }
}

// ---- Publishing

void TCreateStructure::SaveStructure(const std::string& stransid) {
  Trace("SaveStructure starts");
  // Set before anything else, because the build, the list view and the existence check all take
  // the form's name from here.
  FName = stransid;
  // In this mode the document is only built and left in fxml for the caller, with no import, list
  // view or page order.
  if (bSkipSaveStructureToDB) {
    BuildDocument();
    return;
  }
  // The order matters: the import needs the finished document, and the list view and page order
  // follow the imported form.
  AsOneUnit([this] {
    BuildDocument();
    ImportStructure();
    if (!bSkipLviewCreationONPublish) {
      // The old list view goes even when no new one is asked for, so switching createlview off
      // also removes it.
      DeleteListView(FName);
      if (createlview) CreateListView();
    }
    if (!tsIcon.empty()) UpdatePageOrder();
  });
  // actnode points into the stored definition and is cleared with it, since it would otherwise
  // refer to a freed document.
  storedDef_.reset();
  actnode = pugi::xml_node();
  Trace("SaveStructure ends");
}

// Loads the template and the stored definition first, because the component steps may draw on
// them, then stamps the root and adds the nodes still absent.
void TCreateStructure::BuildDocument() {
  LoadPropertyTemplate();
  try {
    storedDef_ = Qvp->GetStructure("tstructs", FName, "", "");
  } catch (...) {
    storedDef_.reset();  // without a stored definition there is nothing to carry over
  }
  // Without a stored definition or an actions node in it this becomes an empty handle, not an
  // error.
  actnode = storedDef_ && storedDef_->document_element() ? storedDef_->document_element().child("actions")
                                                         : pugi::xml_node();
  AddComponentNodes();

  const std::string include = LowerCase(sIncludePage);
  const bool includePage = include == "t" || include == "true";
  // The two callers differ when an include page is asked for. With IsACoreTrans set and
  // sIncludePage "t", the form service writes n, while the other branch clears IsACoreTrans and
  // writes y. Without an include page both write n for a core form and y otherwise.
  if (FormService()) {
    enode.append_attribute("defpage") = IsACoreTrans || includePage ? "n" : "y";
  } else {
    if (includePage) IsACoreTrans = false;
    enode.append_attribute("defpage") = IsACoreTrans ? "n" : "y";
  }

  StampRoot();
  EnsureCompsNode();
  AddToolbarStep();
  EnsureIframesNode();
}

// Starts a new document on each call, so nothing of an earlier build remains. enode is a handle
// into it and must be set before the steps that append to it.
void TCreateStructure::AddComponentNodes() {
  fxml = std::make_shared<pugi::xml_document>();
  fxml->load_string("<root pform=\"yes\"></root>");
  enode = fxml->document_element();
  AddFormNode();
  AddFrameNodes();
  AddMDMapNodes();
  AddScriptNodes();
  // The global-variables form has a config node of its own (ReadQvGloDef).
  if (LowerCase(FName) != "qvglo") AddConfigNode();
}

// The creation stamps are written only while tstructs has no row for the form, so this must run
// before SaveStructure imports it. Both dates share one reading of the server clock and are equal
// on a new form.
void TCreateStructure::StampRoot() {
  const std::string stamp =
      TGeneralFunctions::ConvertToDBDateTime(Qvp->dbm->Connection->DbType, Qvp->dbm->GetServerDateTime());
  if (!FormExists(FName)) {
    enode.append_attribute("createdon") = stamp.c_str();
    enode.append_attribute("createdby") = gf().username.c_str();
  }
  enode.append_attribute("updatedon") = stamp.c_str();
  enode.append_attribute("updatedby") = gf().username.c_str();
}

// A default only: a comps node that is already there is kept untouched, and otherwise one with a
// single heading label is made.
void TCreateStructure::EnsureCompsNode() {
  cnode = enode.child("comps");
  if (cnode) return;
  cnode = enode.append_child("comps");
  cnode.append_attribute("cat") = "comps";
  pugi::xml_node head = cnode.append_child("x__headtext");
  head.append_attribute("t") = "lbl";
  head.append_attribute("p") = "x__heading";
  head.append_attribute("c") = "Test11";
  head.append_attribute("tlhw") = "5,3,19,56";
  head.append_attribute("color") = "";
  head.append_attribute("font") = "Tahoma,12,tfff";
}

void TCreateStructure::EnsureIframesNode() {
  inode = enode.child("iframes");
  if (inode) return;
  inode = enode.append_child("iframes");
  inode.append_attribute("cat") = "iframes";
  const std::string l = LowerCase(layout);
  // "Header Tabbed" becomes single and "Header Tabbed Footer" double, and another layout goes in
  // as its lower-cased name.
  const std::string word = l == "header tabbed" ? "single" : l == "header tabbed footer" ? "double" : l;
  inode.append_attribute("layout") = word.c_str();
}

// Returns an empty text when each frame has a component, otherwise a message naming the first
// frame without one. A failing query raises an exception and does not come back as a message.
std::string TCreateStructure::CheckFieldExists(const std::string& trnsid) {
  std::string result;
  try {
    OpenBound(*MXDS, "select name from vw_dc where " + gf().SQLLower + "(transid)=:stransid ",
              {LowerCase(trnsid)});
    for (MXDS->first(); !MXDS->eof(); MXDS->next()) {
      const std::string name = MXDS->fieldbyname("name").AsString();
      if (!FrameHasComponents(name)) {
        result = "Unable to Create Structure - " + name + " should have atleast one field";
        break;
      }
    }
    MXDS->close();
  } catch (...) {
    // Closed on the failure path too, because MXDS is shared by the object's other queries.
    MXDS->close();
    throw QvException(NamedFailure(CurrentFailureText(), "The frame check"), CurrentFailureDetail());
  }
  return result;
}

// Adds up fields, fill grids and both kinds of map for one frame. A union takes its column names
// from the first select, so transid and dcname in the outer condition fit all four sources
// whatever their own aliases. Duplicates do no harm, as only a count above 0 matters.
bool TCreateStructure::FrameHasComponents(const std::string& frame) {
  try {
    const std::string& L = gf().SQLLower;
    // Frame names are compared lower-cased on both sides: a frame stored as
    // "DC2" still counts its components.
    OpenBound(*DXDS,
              "select count(*) as cnt  from (select transid,dcname from vw_field_informations union all "
              "select stransid,dcname as transid from v_fillgrid union all select stransid,dcname from "
              "vw_mdmap union all select stransid as transid,dcname from v_genmap) a where " +
                  L + "(transid) = :trnsid and " + L + "(dcname) = :dcnme",
              {LowerCase(FName), LowerCase(frame)});
    const bool has = !DXDS->isempty() && DXDS->fieldbyname("cnt").AsInteger() > 0;
    DXDS->close();
    return has;
  } catch (...) {
    DXDS->close();
    throw QvException(CutMessage(NamedFailure(CurrentFailureText(), "The frame check")),
                      CurrentFailureDetail());
  }
}

// Uses a dataset of its own, so a caller in the middle of reading a work dataset keeps its place.
// The name is compared in lower case on both sides.
bool TCreateStructure::FormExists(const std::string& name) {
  std::unique_ptr<TXDS> ds = Qvp->dbm->GetXDS();
  ds->SetBuffered(true);
  OpenBound(*ds, "select name from tstructs where " + gf().SQLLower + "(name)=:name", {LowerCase(name)});
  const bool exists = !ds->isempty();
  ds->close();
  return exists;
}

}  // namespace qv
