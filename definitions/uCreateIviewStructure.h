// TCreateIviewStructure: builds a report's definition XML from its design
// rows (the tables of TblPrefix, "dwb_" in every caller), each node seeded
// with the property template's defaults and then filled from its rows: the
// "iview" node from the main row, one column node per column row in order,
// one sub-total node per sub-total row with its advanced rows. A failing
// loading step is logged and the build goes on; a build that would publish
// then stops with that failure in errormsg, so that a truncated definition
// never replaces the stored one. SaveAsIview copies a report's design rows
// under a new name. Names reach the statements as quoted literals, values
// from the request as bound values. One object serves one run on the call's
// thread; not copyable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;
class TXDS;
class TGeneralFunctions;

class TCreateIviewStructure {
 public:
  // Keeps the provider (borrowed; it outlives the object).
  explicit TCreateIviewStructure(TQvProvider* Qvp);
  ~TCreateIviewStructure();
  TCreateIviewStructure(const TCreateIviewStructure&) = delete;
  TCreateIviewStructure& operator=(const TCreateIviewStructure&) = delete;

  // Builds the definition of report sName into ivxml. Unless
  // bSkipSaveStructureToDB is set it then publishes it. A
  // failure that ends the run goes to errormsg; nothing is raised for it.
  void CreateAndSaveIviewStructure(const std::string& sName, const std::string& DefPg);
  // The definition of report sIviewName built from its design rows, stored
  // nowhere, as XML text with a "temp" node of its caption and page
  // settings; "" with errormsg set when the build failed outside a loader,
  // or "Iview(<name>) details not found." when the report has no main
  // design row.
  std::string ReadIviewDef(const std::string& sIviewName);
  // Publishes the definition text sStructXML of report sIviewName (the
  // stored actions appended, caption and page flags from its "temp" node or,
  // with bIsPublishStructure, from its design head row). An empty text or
  // one that is no XML leaves errormsg saying so and writes nothing.
  void WriteIviewDef(const std::string& sIviewName, const std::string& sDefaultPage,
                     const std::string& sStructXML);

  // Copies the design rows of report OldTransId that describe more than its
  // SQL (parameter and column settings, conditional formats, hyperlinks and
  // their values, sub-totals, column merging, desktop actions, scripts,
  // toolbar) to report NewTransId with fresh keys, parent links and standard
  // columns, rows the new report already has updated in place; then copies
  // its dwb_iviews row to the web-application connection when there is one.
  // One transaction on the session's connection, or a savepoint of the
  // caller's open one. Names are matched lower-cased; the toolbar and action
  // rows are the report's own ("iview"). Answers "" when committed, else
  // "Error in SaveAsIview - " and the failure, everything taken back; never
  // raises.
  std::string SaveAsIview(const std::string& OldTransId, const std::string& NewTransId,
                          const std::string& NewTransCaption);

  std::string errormsg;        // the failure that stopped the run
  std::string servicename;     // the caller's operation
  std::string TblPrefix;       // prefix of the design tables
  // "<column>=<width>|<group number>|<group heading>" entries, comma-separated.
  std::string ColumnOrder;
  bool ChangedColumnOrder = false;
  std::string ParamOrder;  // parameter names, comma-separated, in their new order
  bool ChangedParamOrder = false;
  // Set by the definition reader: the stored actions are not copied.
  bool bSkipActionNodePreparation = false;
  bool bSkipSaveStructureToDB = false;  // build only: save and publish nothing
  bool bIsPublishStructure = false;     // WriteIviewDef reads the design head row
  pugi::xml_node actnode;      // the stored definition's "actions" node
  pugi::xml_node dtasknode;    // the "dtasks" node to carry over (the caller's)
  std::unique_ptr<pugi::xml_document> ivxml;  // the definition built

 private:
  void LoadPropertyTemplate();
  void CopyTemplateDefaults(const char* kind, pugi::xml_node node) const;
  void AddIViewNode();
  void LoadIViewProps();
  void AddColumnNodes();
  void LoadColProps(pugi::xml_node node);
  void LoadColumnMasking(pugi::xml_node node);
  void AddSubTotalNodes();
  void LoadSobTotalProps(pugi::xml_node node);
  void AddAdvSubTotalProps(pugi::xml_node node, const std::string& keyColumn);
  // The node loaders (uCreateIviewStructure_Loaders.cpp).
  void AddParamNodes();
  void LoadParamProps(pugi::xml_node node);
  void AddSQLNodes();
  void LoadSQLProps(pugi::xml_node node);
  void AddHyperLinkNodes();
  void LoadHLinkProps(pugi::xml_node node);
  void AddHLinkParamNodes(pugi::xml_node node);
  void AddScriptNodes();
  void AddActionNodes();
  void CheckAndAddConditionalFormat(pugi::xml_node node, const std::string& column);
  bool AddColumnMergingDetails(pugi::xml_node node, const std::string& column);
  // The "comps" node (uCreateIviewStructure_Buttons.cpp).
  void AddButtonNodes();
  void LoadCompAttr(pugi::xml_node comps);
  void LoadToolbarCompAttr(pugi::xml_node comps);
  void LoadButtonProps(pugi::xml_node node);
  void LoadToolbarButtonProps(pugi::xml_node node, TXDS& ds, std::vector<std::string>& chain);
  void AddToolbarSubButtons(pugi::xml_node node, const std::string& key, std::vector<std::string>& chain);
  bool IviewHasToolbar();
  void AddTaskButton(pugi::xml_node comps);
  void AddHeadingPanel(pugi::xml_node comps);
  void AddSubCaptionLabels(pugi::xml_node comps);
  // Publishing (uCreateIviewStructure_Publish.cpp).
  void SaveIview(const std::string& defaultPage);
  void StoreDependencies();
  pugi::xml_node FindParamNode(const std::string& name) const;
  void SavetoUserAccess();
  void CreatePageXML();
  bool CheckIviewExists(const std::string& name);
  bool CheckPageExist(const std::string& page);
  void LoadPageProps();
  void GetStructProperties(const std::string& name, std::string& defaultPage);
  // The save-as (uCreateIviewStructure_SaveAs.cpp).
  struct TCopy;
  std::string GetDesignRowId(const std::string& name, const std::string& table, const std::string& keyColumn);
  void CopyRows(const TCopy& copy, const std::function<void(const std::string& newKey)>& store);
  void UpdateRecordToIviewSQL(const std::string& newName, const std::string& newCaption);
  void CopyIviewParamProperties(const std::string& newName);
  void CopyColumnProperties(const std::string& newName, const std::string& newCaption);
  std::string CopyConditionalFormatting(const std::string& newName);
  void CopyCFormatDetails(const std::string& newName, const std::string& idMap);
  void CopyHyperlinkDetails(const std::string& newName);
  void CopyHyperlinkValues(const std::string& newName, const std::string& hypname, const std::string& oldKey,
                           const std::string& newKey);
  void CopySubtotalDetails(const std::string& newName);
  void CopyAdvSubtotalDetails(const std::string& newName);
  void CopyColumnMergingDetails(const std::string& newName);
  void CopyIviewDesktopActions(const std::string& newName);
  void CopyIviewScripts(const std::string& newName, const std::string& iviewsId);
  void CopyToolbarDetails(const std::string& newName);
  void CopyButtonFolderDetails(const std::string& newName);
  std::string CopyDefaultButtons(const std::string& newName);
  void CopyUserDefinedButtons(const std::string& newName, const std::string& toolbarId);

  // Runs the loaders in the build's order.
  void LoadNodes();
  // How deep toolbar sub-buttons nest at most.
  static constexpr size_t kMaxToolbarDepth = 16;

  // Runs one loading step; its failure is logged under `step`, remembered as
  // the build's first failure, and the build goes on.
  void Step(const char* step, const std::function<void()>& work);
  // Opens `sql` on ds, buffered.
  void OpenOn(TXDS& ds, const std::string& sql);
  std::string Quoted(const std::string& text) const;
  TGeneralFunctions& gf() const;
  // The form service writes the shorter definition: no masking, encryption
  // and advanced sub-total parts, pick lists from their design column.
  bool FormService() const;

  TQvProvider* Qvpro;
  std::unique_ptr<pugi::xml_document> pxml;  // the property template
  pugi::xml_node xenode;
  pugi::xml_node enode;
  std::string iviewname;
  std::string iviewCap;
  std::unique_ptr<TXDS> vxds;
  std::unique_ptr<TXDS> dxds;
  std::string TblName;
  std::string MergedCols;
  std::vector<std::string> grpColList;
  bool IsColumnMerged = false;
  std::vector<std::string> sList_IvwColNames;
  std::string sIncludePage;  // the include-page value of the last SQL row
  std::string ivwMenuPos, ivwMenuPath, sCreateIvwDefaultPage;
  std::string accessErrors_;  // access rows that could not be written
  std::string loaderFailure_;  // the first failure of a loading step
  std::unique_ptr<pugi::xml_document> stored_;  // the stored definition, holding actnode
};

}  // namespace qv
