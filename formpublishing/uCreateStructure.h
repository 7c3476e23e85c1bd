// TCreateStructure: the publishing object of a form. SaveStructure builds
// the form's structure XML wholly in memory from the designer views (root
// flags, the form node, each frame with its field nodes, the stamps, the
// heading, the toolbar and the iframes node), then hands it to the
// structure importer, which alters the form's tables and stores the
// document, and places the form's menu page in qvpages. Nothing is written
// before the whole document exists.
//
// Every value from a designer row reaches SQL as a bound value; element
// names taken from designer rows (frames, fields, fill grids, maps and
// their items, button keys) must be valid XML names, or the component
// fails naming itself.
//
// Ownership: the object owns its work datasets, its working lists, the task
// catalogue and, once the import step made them, the importer pair with the
// two lists it shares with them; the provider is borrowed and outlives the
// object. One object serves one operation of one call on one thread; not
// copyable.
//
// The work lives in topic units: uCreateStructure.cpp (life cycle, the
// order of SaveStructure, the checks, the property template),
// uCreateStructure_Form.cpp (form node), uCreateStructure_Frames.cpp (frame
// and field nodes), uCreateStructure_Import.cpp (import step and import
// log), uCreateStructure_Page.cpp (the menu page),
// uCreateStructure_FillGrid.cpp and uCreateStructure_GenMap.cpp (the fill
// grids and generation maps of the frames), uCreateStructure_MdMap.cpp
// (master-detail map nodes), uCreateStructure_Scripts.cpp (script and kept
// user-action nodes), uCreateStructure_Toolbar.cpp (the toolbar),
// uCreateStructure_Read.cpp (a definition read back),
// uCreateStructure_GlobalVars.cpp (the global-variables form),
// uCreateStructure_Write.cpp (a definition written),
// uCreateStructure_Unit.cpp (the publication's lock and the schema a failed
// one takes back).
//
// A publication of a form (SaveStructure, WriteTStructDef) is one unit: it
// runs in the caller's transaction or in one of its own, so that a failure
// at any step, the list view and page steps included, leaves the stored
// definition as it was. It holds a lock on the form's name from its first
// statement to the end of that transaction, so that one publication of a
// form runs at a time; where schema statements commit at once, the tables
// and columns a failed publication made are dropped again, and what it
// removes goes only once the transaction has committed.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

class TDBManager;
class TGeneralFunctions;
class TImportDiff;
class TImportStructDef;
class TFormLock;
class TNamedLock;
class TSchemaJournal;
class TQvProvider;
class TTasks;
class TXDS;
struct TToolbarRow;

class TCreateStructure {
 public:
  // The lock on form transid's name that a publication holds: waits for
  // another publication of the form up to a minute, then raises "The form
  // <transid> is being published by another call; try again later." (see
  // TNamedLock for when it is given back).
  static std::unique_ptr<TNamedLock> LockForPublishing(TDBManager& dbm, const std::string& transid);

  // Keeps the provider (borrowed), makes the working lists, the task
  // catalogue and the work datasets (MXDS, DXDS buffered; SXDS not). Raises
  // as TDBManager::GetXDS without a connection. The importer pair is made
  // by the import step, not here.
  explicit TCreateStructure(TQvProvider* provider);
  // Closes and frees the datasets, frees the importer pair and the lists.
  ~TCreateStructure();
  TCreateStructure(const TCreateStructure&) = delete;
  TCreateStructure& operator=(const TCreateStructure&) = delete;

  // Builds the structure XML of form stransid into fxml and, unless
  // bSkipSaveStructureToDB is set, imports it and places its menu page.
  // Raises the first failing step's message; what was stored before a
  // failure stays. A failed import raises the importer's report, and no
  // page step runs for it.
  void SaveStructure(const std::string& stransid);
  // "" when every frame of form trnsid has a field, fill grid,
  // master-detail map or generation map (counted for FName); else
  // "Unable to Create Structure - <frame> should have atleast one field" for
  // the first frame in view order without one. Database failures raise.
  std::string CheckFieldExists(const std::string& trnsid);
  // True when form `name` has a stored definition row (names compared
  // without regard to case). Does not catch.
  bool FormExists(const std::string& name);
  // True when frame `frame` of form FName has at least one component; the
  // frame is compared lower-cased on both sides.
  bool FrameHasComponents(const std::string& frame);

  // ---- Set by the owner

  std::string FolderName;   // the folder page chosen for the menu page
  std::string FName;        // the form's transid
  int dtopint = 0;          // handed to the page builder
  std::string servicename;  // the driving operation: "CreateStruct", ...
  pugi::xml_node inode;     // the document's iframes node
  // The document the last SaveStructure built (the object's).
  std::shared_ptr<pugi::xml_document> fxml;
  bool bSkipSaveStructureToDB = false;       // build the document only
  bool bSkipLviewCreationONPublish = false;  // leave the list view alone
  pugi::xml_node actnode;  // the stored definition's "actions" node
  bool bIsPublishStructure = false;  // the definition writer publishes too
  // Where the tables and columns the publication makes are noted. An owner
  // that sets it undoes them itself after rolling back; else the object
  // makes its own and undoes a failed publication's (Unit.cpp).
  std::shared_ptr<TSchemaJournal> Journal;
  // The columns ("table.column") and tables, comma-separated, that the
  // publication may drop with their values (the request's dropcolumns).
  // The old table of each frame whose table is renamed with "yes" to go
  // (the designer row's deleteoldtable, a written definition's changeddc)
  // joins them.
  std::string DropColumns;

  // ---- Read by the owner and the tests

  std::string errstr;           // the last failed builder's message (<= 199 characters)
  std::string FCaption;         // the form's caption
  std::string layout;           // vw_tstructs.layouttype, "default" when empty
  std::string menupos, menulist;  // lower-cased
  std::string OrdNum, LvlNum;   // the menu page's order and level
  std::string tsIcon;           // the icon of a removed page, written back
  std::string PageCaption;      // the caption of a page CreatePage made
  bool IsACoreTrans = false;
  bool createlview = false;
  bool bSkipPageRelatedProcess = false;
  bool bImportOnlyXMLandCreateTransactionTables = false;
  bool bSkipUserAccessDelOnWriteDef = false;
  bool bSkipActionNodePreparation = false;
  std::string sLvwHlinkField;
  std::string sIncludePage;
  // The importer's last report line of the import step ("" before it).
  std::string ImportReport;

  // ---- Shared by the node builders

  // One trace line through the call's trace writer (the form service: its
  // day log in the services' folder); its failures are swallowed.
  void Trace(const std::string& text) const;
  // Loads the property catalogue into pxml and finds its six sections.
  void LoadPropertyTemplate();
  void FindTemplateNodes();
  // The catalogue section of a kind ("form", "frame", "field", "fillgrid",
  // "genmap", "mdmap"; any case); empty for any other kind.
  pugi::xml_node TemplateNodeOf(const std::string& kind) const;
  // Appends to node one child per entry of the kind's section, in order,
  // holding the entry's default text; the entry's attributes are not copied.
  void CopyTemplateChildren(const std::string& kind, pugi::xml_node node);

  // ---- Node builders

  void AddFormNode();
  void AddFrameNodes();
  void AddFieldNodes(const std::string& frame);
  void SetComponentType(TXDS& ds, pugi::xml_node field);
  void AddFieldDetailNode(pugi::xml_node field, const std::string& customType,
                          const std::string& separator);
  // The selection source of a select field into its a7 node, from the
  // dataset's current row (uCreateStructure_Select.cpp). A normalized
  // select from a form or an SQL text without its source table or field
  // raises; so does one without its choices (a list without values, a form
  // or SQL source without its SQL), which would take any value. A
  // select-from-SQL field's a63 lists the dynamic-filter columns of its own
  // SQL only.
  void SetSelectFromList(pugi::xml_node a7, TXDS& ds);
  void SetSelectFromForm(pugi::xml_node a7, TXDS& ds);
  void SetSelectFromSQL(pugi::xml_node a7, TXDS& ds);
  void SetSelectFromAPI(pugi::xml_node a7, TXDS& ds);
  // Adds the columns of the first "{dynamicfilter...}" token of sql to
  // DynamicList; on a failure empties it and raises. Always true.
  bool GetDynamicData(const std::string& sql);
  // The fill-grid nodes of frame `frame` of FName from v_fillgrid, after
  // the frame's field nodes (uCreateStructure_FillGrid.cpp). A grid name or
  // a map item's target field that is no XML name, or is empty, fails the
  // grid as "FillGrid(<name>) - ..."; nodes already appended stay.
  void AddFillGridNodes(const std::string& frame);
  // The grid's column map into its a7 node, from the dataset's current row:
  // gfld = the group field, one child per "$" item of mappingdetails
  // (source,caption,target), to the first empty item.
  void SetFillGridMap(TXDS& ds, pugi::xml_node a7);
  // The generation-map nodes of frame `frame` of FName from v_genmap, run
  // in the second pass over the frames, when every frame and field node is
  // in the document (uCreateStructure_GenMap.cpp). A map whose target form
  // has no frames, or whose name or a row's target field is no XML name,
  // fails as "GenMap(<name>) - ..."; nodes and rows already appended stay.
  void AddGenMapNodes(const std::string& frame);
  // One row element under the map node's a8 per "$" item of `mapping`
  // (kind,value,field,grid flag,target field,target row), to the first
  // empty item, with its trow, srow, control, group, type, ord and id.
  void AddGenMapRows(pugi::xml_node map, const std::string& mapping, const std::string& group);
  // The source entries of the document built so far into `list` (each
  // frame's record-id column, then its fields but qvp_attach), with
  // tFldTypes and tasgrid.
  void GetGenMapSourceFields(TStringList& list);
  // The fields of form `target`, frame by frame, into `list`, with
  // sourcekeys and mAsGrid. Raises "Post to tstruct/form (<target>) is not
  // available." when the form has no frames.
  void GetGenMapTargetFields(TStringList& list, const std::string& target);
  // The master-detail map nodes of FName from vw_mdmap, appended to the
  // root in view order (uCreateStructure_MdMap.cpp). A map name that is no
  // XML name, or any other failure, raises "MDMap(<name>) - " and the
  // message (cut to 199 characters, kept in errstr); maps built before stay.
  void AddMDMapNodes();
  // The stored user actions (KeepUserActions, unless
  // bSkipActionNodePreparation), then a "scripts" node with one action node
  // per qvpdef_script row of FName in name order, each with one step per row
  // of its name (uCreateStructure_Scripts.cpp). A script name that is no XML
  // name, or any other failure, raises "Error while loading scripts for
  // Tstruct(<FName>) - " and the message.
  void AddScriptNodes();
  // Writes `text` into node as l0, l1, ... (lines end at CR LF, LF or a lone
  // CR; a final line break adds no line); answers the line count plus one.
  int ListOutExpression(pugi::xml_node node, const std::string& text);
  void AddConfigNode();
  // The toolbar of FName under cnode (uCreateStructure_Toolbar.cpp): its
  // top-level QvToolBar rows in ordno order through AddToolbar; in the form
  // service a form without rows gets the fixed toolbar instead. True when
  // the form had toolbar rows.
  bool AddToolbarStep();
  // rows: the open top-level rows; count: their number as text. Sets dwbtb
  // and btn on cnode and adds the default buttons (rows naming a task), then
  // the user's, numbered on from them. A key that must name a button
  // element but is no XML name, a popup button that contains itself, or a
  // failed query raises "Toolbar(<key>) - " and the message.
  void AddToolbar(TXDS& rows, const std::string& count);

  // ---- Import step and menu page

  void ImportStructure();
  void CreateImporters();
  void WriteImportLog(const std::string& s);
  void SetPageFolder();
  bool PageExists(const std::string& name);
  void UpdatePageCaption();
  void CreatePage();
  void RemovePageAccess(const std::string& stype, const std::string& name);
  std::string GetPageOrder(const std::string& name, std::string& levelno);
  std::string GetPageIcon(const std::string& pagename);
  void UpdatePageOrder();
  // ---- Reading a definition (uCreateStructure_Read.cpp)

  // Builds the definition document of form sTransid into fxml as
  // publishing would, without page steps or stored user actions, adds the
  // tasks button and heading when the form has toolbar rows, and a temp node
  // of the designer settings a later WriteTStructDef needs; then rewrites
  // the form's struct-table rows from it as one unit (outside the form
  // service). Raises the failing step's message; a failed refresh leaves
  // the old rows.
  void ReadTStructDef(const std::string& sTransid);
  // Rebuilds the global-variables form FName from its stored definition:
  // its parameter fields replaced by one field per qvp_vp parameter row and
  // its search-column config node, its iframes emptied; then writes and
  // publishes it (WriteTStructDef). On return fxml is the written document,
  // its iframes node without children. Raises "<variable> - <message>" for
  // a variable that cannot be built, nothing written.
  void ReadQvGloDef();

  // ---- Writing a definition (uCreateStructure_Write.cpp)

  // Makes sStructXML (a form's structure XML with its temp settings node)
  // the published definition of form sTransid: settings from temp (or,
  // with bIsPublishStructure, from the designer row), the import, the rows
  // of renamed frame tables carried over, and unless publishing the list
  // view and the page's visibility. An empty text does nothing. Raises the
  // failure's message; a temp changed-frame entry that is no renamed frame
  // table of the form, or a definition without iframes, is refused before
  // the import.
  void WriteTStructDef(const std::string& sTransid, const std::string& sStructXML);
  // Refuses (raises) any entry old~new~flag of `list` whose old table is no
  // frame table of the stored definition, or still one of the written one,
  // or whose new table is none of the written one's; names must be plain.
  void CheckChangedFrames(const std::string& list);
  // Loads menupos, menulist, createlview, layout, FCaption and sIncludePage
  // from the form's qvpdef_tstruct row; raises its failure.
  void GetStructProperties(const std::string& transid);
  // The frames of FName whose table name changed in qvpdef_dc, as
  // "old~new~flag" entries joined by ","; "" on failure (traced).
  std::string CheckDCTableChange();
  // Carries the rows of each old table missing from its new table (by
  // record id, over the columns both have) and drops the old table when its
  // flag is "yes" and no other form has it. Raises when a carry or drop
  // fails.
  void DropDCTables(const std::string& list);
  // The form's menu page "pagets" + transid made invisible / visible.
  void HidePage();
  void ShowPage();
  // Copies the user actions of actnode (its element children whose
  // "scripts" is not "yes", in order) into the root's "actions" node, made
  // with cat "actions" when the first is copied; where the root already
  // has an "actions" node, an action of a name it holds is left out.
  void KeepUserActions();

  // ---- The default list view (uCreateStructure_ListView.cpp)

  // Removes every stored list view of `name` (shared and users' own); when
  // a new one will be built, first keeps the shared view's record-opening
  // column in sLvwHlinkField. Raises "Error in DeleteListView for tstruct(".
  void DeleteListView(const std::string& name);
  // Builds and stores the shared list view of FName from fxml: a column per
  // saved, non-image field of the first frame, the form's list SQL, the
  // record-id and system columns. Raises "Error in CreateListView for
  // tstruct(" + FName + ") at field-" + the field in hand + ":" + message.
  void CreateListView();
  // The source of the shared list view's selfhyp link; "" when none.
  std::string GetLviewHyperlinkField(const std::string& name);

  // ---- Save-as (uCreateStructure_SaveAs.cpp)

  // Copies the designer rows of form OldTransId (found whatever its case)
  // to form NewTransId with caption NewTransCaption: every row under a new
  // record id, children re-pointed to their copied parents, with their
  // source-detail rows, in one transaction of the project connection (a
  // savepoint of one already open). Outside the form service the new form
  // row is also written to the application schema, in a transaction that
  // ends as the project's does. Answers "" once committed, and when the
  // source has no form row (nothing is written); otherwise "Error in
  // SaveAsTstruct - " and the failing steps' chain, with nothing kept.
  // Never raises. The caller checks that NewTransId is free and plain.
  std::string SaveAsTstruct(const std::string& OldTransId, const std::string& NewTransId,
                            const std::string& NewTransCaption);
  // One copied designer table (uCreateStructure_SaveAs.cpp).
  struct TCopiedTable;

  // The import log's file name of the step in progress ("" when none).
  const std::string& ImportLogName() const { return logName_; }

  TImportDiff* ImportDiff() const { return FImportDiff.get(); }

 private:
  TGeneralFunctions& gf() const;
  // The steps publishing and reading share (uCreateStructure.cpp): a new
  // document with the form, frame, map, script and config nodes; the
  // root's stamps; comps with its heading text; iframes. Each finds an
  // existing node before making one.
  void AddComponentNodes();
  void StampRoot();
  void EnsureCompsNode();
  void EnsureIframesNode();
  // The tasks button and the heading node of a read definition's comps.
  void AddTasksButton(pugi::xml_node node);
  void AddHeadingNode(pugi::xml_node node);
  // Replaces the parameter fields and the search-column config node of the
  // global-variables document from qvp_vp.
  void AddGlobalVarFields();
  // Fills `field` (already placed in the root) from one qvp_vp row.
  pugi::xml_node AddGlobalVarField(TXDS& row, pugi::xml_node field);
  void SetPageVisible(const char* visible);
  // True in a call of the form service, which runs the older variant of
  // the builders, the import log and the page step.
  bool FormService() const;
  void CreateWorkDatasets();
  // Raises when `name` cannot stand as an XML element name.
  static void CheckElementName(const std::string& kind, const std::string& name);
  // Traces label + the node's XML; the text is made only while tracing.
  void TraceNode(const char* label, pugi::xml_node node) const;
  // One node per row of designer view `view` for frame `frame` of FName
  // (tag: the row's name, checked as `label`; children: the `kind`
  // catalogue section; cat = kind), each finished by `fill` on DXDS's row.
  // A failure is cut into errstr and raised as component + "(" + the name
  // in hand + ") - " + errstr; nodes already appended stay.
  void AddFrameComponents(const char* view, const std::string& frame, const char* kind, const char* label,
                          const char* component, const std::function<void(TXDS&, pugi::xml_node)>& fill);
  // Runs `build`; a failure is cut to 199 characters into errstr and raised
  // again as prefix + errstr (an empty one named after `component`).
  void Wrapped(const std::string& prefix, const std::string& component, const std::function<void()>& build);

  // Toolbar pieces (uCreateStructure_Toolbar.cpp).
  std::string ToolbarColumns(bool withApi) const;
  int AddToolbarButtons(TXDS& rows, int first, const std::string& kind);
  pugi::xml_node AddToolbarButton(const std::string& nodename, const TToolbarRow& row, int left);
  void SetButtonProps(pugi::xml_node node, const TToolbarRow& row, int left);
  void AddButtonApi(pugi::xml_node node, const std::string& apiname);
  // path: the keys of the popup's ancestors, to stop a loop in the rows.
  void AddPopupButtons(pugi::xml_node node, const std::string& parentkey, std::vector<std::string>& path);
  void AddFixedToolbar();

  TQvProvider* Qvp;
  std::shared_ptr<pugi::xml_document> pxml;
  pugi::xml_node enode;
  pugi::xml_node tsNode, dcNode, fldNode, fgNode, genNode, mdNode;
  pugi::xml_node tnode;
  std::unique_ptr<TXDS> MXDS, DXDS, SXDS;
  std::unique_ptr<TImportDiff> FImportDiff;
  std::unique_ptr<TImportStructDef> FImportStructDef;
  std::ofstream f1;
  std::string logName_;
  std::unique_ptr<TStringList> SelectedTStruct, SelectedPage;
  std::unique_ptr<TStringList> gensrclist, gentarlist, RowCtrlFlds, DynamicList;
  std::string mAsGrid, tasgrid, tFldTypes, sourcekeys, tarTRANSID;
  bool accpage = false;
  std::unique_ptr<TTasks> tasks;
  pugi::xml_node cnode;
  // The steps of SaveAsTstruct; each raises "Error in <step> - " and the
  // failure. The id maps are "old=new" pairs joined by ",".
  std::string CopyTStructProperties(const std::string& NewTransId, const std::string& NewTransCaption);
  std::string CopyDCProperties(const std::string& NewTransId, const std::string& NewTransCaption,
                               const std::string& formId);
  void CopyFieldProperties(const std::string& NewTransId, const std::string& NewTransCaption,
                           const std::string& frameMap);
  void CopyToolbar(const std::string& NewTransId);
  void CopyButtonFolderDetails(const std::string& NewTransId);
  std::string CopyDefaultButtons(const std::string& NewTransId);
  void CopyUserDefinedButtons(const std::string& NewTransId, const std::string& toolbarId);
  void CopyDesktopActionProperties(const std::string& NewTransId);
  void CopyActionScriptProperties(const std::string& NewTransId, const std::string& formId);
  void CopyMDMapProperties(const std::string& NewTransId, const std::string& formId);
  void CopyFillGrids(const std::string& NewTransId, const std::string& formId);
  std::string CopyFillGridHeader(const std::string& NewTransId, const std::string& formId);
  void CopyFillGridDetail(const std::string& NewTransId, const std::string& gridMap);
  void CopyGenMapHeaderData(const std::string& NewTransId, const std::string& formId);
  void CopyGenMapDetailsData(const std::string& oldId, const std::string& newId);
  // Walks the rows of `copy` (FName's, or those `own` holds), submitting the
  // copied columns, a new record id and the stamps into SXDS before `write`
  // rewrites and stores the row; closes SXDS and the rows in every case.
  void CopyRows(const TCopiedTable& copy,
                const std::function<void(TXDS& row, const std::string& newId)>& write, TXDS* own = nullptr);
  // The user and date stamps of a copied row; app_desc only when asked.
  void SubmitStamps(bool appDesc);
  // Copies the first tstruct_mst_details row of item oldId of FName to
  // newId; a frame's row (frameDetails not empty) takes those details and
  // dcid 0.
  void CopySourceDetail(const std::string& oldId, const std::string& newId, const std::string& NewTransId,
                        const std::string& type, const std::string& name, const std::string& caption,
                        const std::string& frameDetails = "");
  // Writes the new form row into the application schema's transaction,
  // which follows the project's; nothing without a second connection.
  void CopyFormRowToAppSchema(const std::string& NewTransId);

  // The stored definition read at the start of SaveStructure; actnode lives in it.
  std::unique_ptr<pugi::xml_document> storedDef_;
  // The changed frames ("old~new~flag,...") a definition written back names.
  std::string writtenChanges_;

  // The publication as a unit (uCreateStructure_Unit.cpp). AsOneUnit runs
  // `work` (the whole publication, its list view and page steps included)
  // in the caller's open transaction, or else in one of its own that it
  // commits; a failure of its own rolls back, drops the tables and columns
  // the publication made where schema statements commit at once, and raises
  // the failure, naming what could not be dropped. Begin takes the lock on
  // the form's publications, the form's lock whole and the journal.
  void AsOneUnit(const std::function<void()>& work);
  void BeginPublication();
  std::unique_ptr<TNamedLock> lock_;
  std::unique_ptr<TFormLock> formLock_;  // null while the transaction holds it
  // SaveStructure's document: the form's definition built from the designer rows.
  void BuildDocument();
  // WriteTStructDef's work within its unit.
  void WriteDefinitionUnit(const std::string& sTransid, const std::string& sStructXML);
};

}  // namespace qv
