// TImportDiff: the driver of structure import. It compares a form's new
// structure XML with the definition stored in the project database through
// two transaction engines, records every created, deleted, modified and
// unchanged item in a diff record (TStructDiff), raises the eighteen
// schema-change events while it compares (their handlers alter the tables),
// and publishes the new definition: relation rows, the tstructs row, the
// sequence rows and the definition tables, as one unit of work.
//
// Every name the new definition puts into SQL (form id, schema, frame and
// field tables, columns, source tables, the master tables and fields of its
// maps) is checked as a plain SQL name, and the form id against the width
// the definition tables hold, before the first statement of the import; the
// stored model's names before its first event. Any other name fails the
// import.
//
// Reports are compared the same way (no events: they own no tables). A list
// of definition files imports forms, reports, list views, print formats,
// PDF layouts, report templates, pages and the data of the platform's own
// tables; the run's differences go to a version log and, on request, to a
// comparison workbook.
//
// One object serves one owner on one call's thread; nothing is shared or
// locked. Not copyable. The comparison lives in uImportDiff_Compare.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "database/uFormLock.h"
#include "structureimport/uDataPacket.h"
#include "definitions/uDiffScript.h"
#include "foundation/uStringList.h"
#include "platform/sql/SqlTypes.h"
#include "structuretools/uViewDef.h"

namespace qv {

class TDbCall;
class TGeneralFunctions;
class TQvProvider;
class TStoreDependencies;
class TStructDef;
class TBrellinCloudObj;
class TXDS;
struct TDef;
struct TFg;
struct TFld;
struct TFrm;
struct TStoreDataRec;

// An element present only in the new definition, or only in the stored one.
struct TCreatedDetail {
  std::string SType, SName;
};
struct TDeletedDetail {
  std::string SType, SName;
};
// One compared property whose values differ.
struct TModifiedDetail {
  std::string SType, SName, SProperty, OldValue, NewValue;
};
// One compared property whose values are equal (SValue: the stored one).
struct TUnModifiedDetail {
  std::string SType, SName, SProperty, SValue;
};

// The difference of one definition: its details in comparison order and the
// DDL script lines its schema-change handlers wrote.
struct TStructDiff {
  std::string Transid;
  std::string SType;     // "TStruct" for a form
  std::string ErrorMsg;  // why the stored or the new definition could not be loaded
  std::unique_ptr<TStringList> LogSQLScript;  // made with the record
  std::vector<TCreatedDetail> CreatedDetailList;
  std::vector<TDeletedDetail> DeletedDetailList;
  std::vector<TModifiedDetail> ModifiedDetailList;
  std::vector<TUnModifiedDetail> UnModifiedDetailList;
};
using pStructDiff = TStructDiff*;

// The schema-change events. The script list is always the current diff
// record's LogSQLScript; texts and flags returned are ignored but the text of
// OnFieldBasicPropertiesChange (a width-change message).
using TOnFieldEvent = std::function<std::string(TFld* fd, const std::string& schemaname,
                                                const std::string& transid, TStringList* PSQLScriptList)>;
using TOnFrameEvent =
    std::function<std::string(TFrm* frm, const std::string& schemaname, const std::string& primarytable,
                              const std::string& transid, TStringList* PSQLScriptList)>;
using TOnSideTableEvent = std::function<bool(bool create, const std::string& schemaname,
                                             const std::string& transid, TStringList* PSQLScriptList)>;
using TOnCreateField = TOnFieldEvent;
using TOnDeleteField = TOnFieldEvent;
using TOnFieldNameChange = std::function<std::string(TFld* nfd, TFld* ofd)>;
using TOnSourceKeyChange = TOnFieldEvent;
using TOnFieldBasicPropertiesChange = TOnFieldEvent;
using TOnSaveValueChange = TOnFieldEvent;
using TOnTableNameChange = TOnFieldEvent;
using TOnSchemaNameChange =
    std::function<std::string(TStructDef* nstruct, TStructDef* ostruct, TStringList* PSQLScriptList)>;
using TOnCreateTStruct = std::function<std::string(TStructDef* sdef, TStringList* PSQLScriptList)>;
using TOnCreateDC = TOnFrameEvent;
using TOnDeleteDC = TOnFrameEvent;
using TOnAsGridChange = TOnFrameEvent;
using TOnModeOfEntryChange = std::function<std::string(
    TFld* nfd, TFld* ofd, const std::string& nschemaname, const std::string& oschemaname,
    const std::string& ntransid, const std::string& otransid, TStringList* PSQLScriptList)>;
using TOnDeleteDetailRelations = std::function<bool(const std::string& strans, TStringList* PSQLScriptList)>;
using TOnCreateorDeleteAttachTable = TOnSideTableEvent;
using TOnCreateorDeleteHistoryTable = TOnSideTableEvent;
using TOnCreateorDeleteWorkflowTable = TOnSideTableEvent;
using TOnCreateSeqInfo =
    std::function<void(const std::string& transid, const std::string& schemaPrefix, pugi::xml_document* txml)>;
// Around the changes of a stored form (o) into its new definition (n):
// before the first event, refusing by raising (removalsRun: the road runs
// the removals its events find), and after the last one.
using TOnCheckFormChanges = std::function<void(TStructDef* n, TStructDef* o, bool removalsRun)>;
using TOnFinishFormChanges = std::function<void(TStructDef* n, TStructDef* o, TStringList* PSQLScriptList)>;
using TOnWriteLog = std::function<void(const std::string& line)>;
using TOnWriteStatus = std::function<void(const std::string& text)>;

class TImportDiff {
 public:
  // Keeps PQvpro (borrowed; it outlives the object) and makes the dependency
  // store. PFromService chooses service mode (CompareOnly off).
  TImportDiff(TQvProvider* PQvpro, bool PFromService);
  virtual ~TImportDiff();
  TImportDiff(const TImportDiff&) = delete;
  TImportDiff& operator=(const TImportDiff&) = delete;

  // The publishing path: compares sXML (the form sTransid's new structure)
  // with the stored definition, the events altering the tables while it
  // runs, then, in one transaction of the project connection, rewrites the
  // form's relation rows, stores the XML in tstructs (stamps of another
  // engine converted), raises OnCreateSeqInfo and rewrites the form's
  // definition-table rows. The form service's call keeps the header's form
  // id, deletes no relation rows and keeps the form labels. Any failure
  // (a definition that cannot be loaded, a name that is no plain SQL name,
  // an event that is not assigned, a failing writer) is logged as "Error in
  // ImportStructXMLandCreateTransactionTables <message>" and raised with
  // its message; the bookkeeping is then left as it was. A width-change
  // report (errmsg) is logged after the form.
  void ImportStructXMLandCreateTransactionTables(const std::string& sTransid,
                                                 std::shared_ptr<pugi::xml_document> sXML);
  // The form's file path: imports SXML as the file FormName.fextn of the
  // import folder (in service mode the queued script lines run, and the
  // list-view and layout-design companions beside it come in too). Never
  // raises: the outcome is logged ("<file>Imported", or "<file>Import
  // Failed. Error: <message>") and a failure's message is left in
  // ErrorMessage (empty on success). A name that is not a plain file name
  // fails the import.
  //
  // One form's import is one unit: where schema statements are
  // transactional (PostgreSQL) its DDL, rows, tstructs row and definition
  // tables commit together or not at all. Elsewhere the creations run
  // first, then one transaction holds the row statements and the stored
  // definition, then the removals run: an ended import keeps the old
  // definition over a schema that still holds all it names.
  void ImportStructure(const std::string& FormName, std::shared_ptr<pugi::xml_document> SXML,
                       const std::string& fextn);
  // The form's menu page PXML (PageName.pge), placed in the menu order in
  // service mode. Never raises; logs "<file>Imported" or "<file>Import
  // Failed" and leaves a failure's message in ErrorMessage.
  void ImportAutoPage(const std::string& PageName, std::shared_ptr<pugi::xml_document> PXML);
  // Imports every file of FFilestoImport in order (in service mode each a
  // plain file name inside FImpDir): a ".trn", ".ivw" or ".pge" definition
  // is read from the file, else from its "c__" compressed copy. Each file
  // is logged as imported or failed (and recorded in BrellinCloudObj when
  // set); a failing file does not stop the run. Then the page order is
  // arranged and, in service mode but for the shipped definition
  // structures, the version log is written and the run's name lists are
  // emptied. A failure of the version row itself reaches the caller.
  void DoImportDiff();
  // Writes the diff records as a workbook of one sheet at `filename`
  // (replaced when it exists): one coloured row per difference, outside
  // service mode only those of the selected definitions. Never raises: a
  // failure is traced and leaves no new file; WriteStatus (outside service
  // mode) hears "Comparison Report completed" in every case.
  void WriteDiffinExcelFile(const std::string& filename);

  // Every diff record of the object's life, in comparison order; the object's.
  const std::vector<std::unique_ptr<TStructDiff>>& GetStructDiffList() const { return StructDiffList; }

  // ---- Set by the owner before an entry point runs

  TOnCreateField OnCreateField;
  TOnDeleteField OnDeleteField;
  TOnFieldNameChange OnFieldNameChange;
  TOnSourceKeyChange OnSourceKeyChange;
  TOnFieldBasicPropertiesChange OnFieldBasicPropertiesChange;
  TOnSaveValueChange OnSaveValueChange;
  TOnTableNameChange OnTableNameChange;
  TOnSchemaNameChange OnSchemaNameChange;
  TOnCreateTStruct OnCreateTStruct;
  TOnCreateDC OnCreateDC;
  TOnDeleteDC OnDeleteDC;
  TOnAsGridChange OnAsGridChange;
  TOnModeOfEntryChange OnModeOfEntryChange;
  TOnDeleteDetailRelations OnDeleteDetailRelations;
  TOnCreateorDeleteAttachTable OnCreateorDeleteAttachTable;
  TOnCreateorDeleteHistoryTable OnCreateorDeleteHistoryTable;
  TOnCreateorDeleteWorkflowTable OnCreateorDeleteWorkflowTable;
  TOnCreateSeqInfo OnCreateSeqInfo;
  TOnCheckFormChanges OnCheckFormChanges;    // optional
  TOnFinishFormChanges OnFinishFormChanges;  // optional
  TOnWriteLog WriteLog;  // each import-log line; unset: the error log
  TOnWriteStatus WriteStatus;  // progress texts outside service mode
  std::function<void()> StepIt;  // one step per selected definition outside service mode

  std::string FImpDir;      // import folder, ending in a separator
  std::string servicename;  // the calling operation; "WriteTStructDef" repairs and stops
  TStringList* SelectedTStruct = nullptr;  // the owner's
  TStringList* SelectedPage = nullptr;     // the owner's
  TStringList* SelectedIview = nullptr;    // the owner's
  TStringList* FFilestoImport = nullptr;   // the owner's
  pugi::xml_node inode;                    // the owner's request node; not read here
  bool CreateLog = false;                  // the owner's; not read here
  bool CompareOnly = false;
  // The version the run publishes, for the version log.
  std::string Verno, domain, Publishedby, publishedfrom, comments;
  TBrellinCloudObj* BrellinCloudObj = nullptr;  // the owner's; files imported and failed
  // The import serves the shipped definition structures: compressed copies
  // stay, no version log.
  bool IsQvpDefStructure = false;
  bool chktstruct = false;                // form files are not imported
  bool IsTransidSelectedfromapm = false;  // every form and report file is taken

  // ---- Results

  std::string ErrorMessage;  // the last form comparison's ErrorMsg
  // The failure ImportStructure left in ErrorMessage refuses what the
  // definition asks (a QvRefusal): the same import is refused again.
  bool ErrorRefused = false;
  // The width-change report of the last form: kept for the owner after it
  // went to the import log.
  std::string errmsg;
  bool Display_Error_Message = false;  // a type or width change answered a message

 private:
  // The tests reach the single-file imports and the version log through it.
  friend class TImportDiffProbe;

  TGeneralFunctions& gf() const;
  void Trace(const std::string& line) const;
  bool FormService() const;
  // The repairs and the stop of the definition-writing operation of the
  // action service.
  bool WritesDefinition() const;

  // ---- Helpers (uImportDiff.cpp)
  void CreateStructDiff();
  void FreeTStructModels();
  void AddLog(const std::string& s);
  // The width-change report of the form (errmsg), when there is one.
  void LogWidthReport();
  void ConvertDateStamps(pugi::xml_document& doc);
  std::string ConvertDateStamp(const std::string& dbtype, const std::string& value);
  // Raises naming the first schema-change event that is not assigned.
  void CheckEventsAssigned() const;
  // Steps after the comparison, inside one transaction.
  void StoreDefinition(const std::string& sTransid);
  // The element comparisons of a stored form (its handlers altering the
  // tables), OnCreateTStruct again when the service operation is
  // recreateFor, then the models go.
  void CompareStoredForm(const char* recreateFor);

  // ---- The comparison (uImportDiff_Compare.cpp)
  void ReadTStructHeader(pugi::xml_document& doc);
  // True when the form was not compared property by property: a new form,
  // or loading failed (then StructDiff->ErrorMsg says why).
  bool CompareTStruct();
  // Builds NewDBCall from FXML; answers the model, or the model built before
  // the engine failed, or null (error holds why) when none could be built.
  TStructDef* BuildNewModel(std::string& error);
  // BuildNewModel, its failed queries kept from the open transaction.
  TStructDef* LoadNewModel(std::string& error);
  // "" when every DDL name of the model is a plain SQL name, else the message.
  std::string CheckSqlNames(TStructDef& model) const;
  // "" unless a table or a stored field of the model is named by a word the
  // connected engine reserves (IsSqlReservedWord), else the message naming
  // the first.
  std::string CheckReservedNames(TStructDef& model) const;
  // "" unless a select field of the model (read from FXML) has no choices:
  // no list value, no SQL and no API; else the message naming the first.
  std::string CheckSelectChoices(TStructDef& model) const;
  // "" unless a frame of the model has one of the platform's own tables
  // (IsPlatformTable), whose columns a form would change; else the message
  // naming the first.
  std::string CheckPlatformTables(TStructDef& model) const;
  // CheckSqlNames, CheckReservedNames, CheckPlatformTables and
  // CheckSelectChoices of the new
  // definition (FXML) and the names its maps put into SQL, read without
  // running a statement, then FormNameFits: "" when all may reach the
  // database, else the message naming the first that may not.
  std::string CheckDefinitionNames() const;
  // "" when the form name `name` fits the definition tables, else the message.
  std::string FormNameFits(const std::string& name) const;
  void CompareTStructProps(TStructDef& n, TStructDef& o, const std::string& SType, const std::string& SName);
  void CompareDCs(TStructDef& n, TStructDef& o);
  void CompareDCProps(TFrm& n, TFrm& o, const std::string& SType, const std::string& SName);
  void CompareFields(TStructDef& n, TStructDef& o);
  void CompareFieldProps(TFld& n, TFld& o, const std::string& SType, const std::string& SName);
  // Raises EditField's refusal, naming the column, for the first stored
  // field whose type, width or decimals change over values the new ones
  // would not keep (as EditingWouldChangeValues judges); reads only. Not
  // with CompareOnly, where nothing is altered.
  void CheckTypeChangesKeepValues(TStructDef& n, TStructDef& o);
  void CompareFillGrids(TStructDef& n, TStructDef& o);
  void CompareFillGridProps(TFg& n, TFg& o, const std::string& SType, const std::string& SName);
  void CompareMDMaps(const std::vector<std::unique_ptr<TDef>>& n, const std::vector<std::unique_ptr<TDef>>& o);
  void CompareMDMapProps(TDef& n, TDef& o, const std::string& SType, const std::string& SName);
  void CompareGenMaps(const std::vector<std::unique_ptr<TStoreDataRec>>& n,
                      const std::vector<std::unique_ptr<TStoreDataRec>>& o);
  void CompareGenMapProps(TStoreDataRec& n, TStoreDataRec& o, const std::string& SType, const std::string& SName);
  // Positions present in both are compared by `compare`; the others get a
  // created or deleted detail.
  void PairByPosition(size_t n, size_t o, const std::string& SType, const std::string& prefix,
                      const std::function<void(size_t, const std::string&)>& compare);
  // Each appends one modified or unmodified detail; true when they differ.
  // Texts are compared trimmed and recorded whole.
  bool CompareStrValue(const std::string& n, const std::string& o, const std::string& SType,
                       const std::string& SName, const std::string& label);
  bool CompareIntValue(int n, int o, const std::string& SType, const std::string& SName, const std::string& label);
  bool CompareBoolValue(bool n, bool o, const std::string& SType, const std::string& SName,
                        const std::string& label);
  bool CompareListValue(const TStringList* n, const TStringList* o, const std::string& SType,
                        const std::string& SName, const std::string& label);
  bool CompareCharValue(char n, char o, const std::string& SType, const std::string& SName,
                        const std::string& label);
  bool CompareNodeValue(pugi::xml_node n, pugi::xml_node o, const std::string& SType, const std::string& SName,
                        const std::string& label);
  void LogWidthChange(TFld& n, const std::string& oldWidth, const std::string& message);

  // ==== Reports, list views, print formats and table data ====
  // Called by the import of one file; their bodies live in the files of the
  // report comparison (uImportDiff_Report.cpp), of the imports
  // (uImportDiff_Formats.cpp, uImportDiff_TableData.cpp), the version log
  // (uImportDiff_Versions.cpp) and the workbook (uImportDiff_Workbook.cpp).

  // Transid, Caption from the header of the report document; Stype "IView".
  void ReadIViewHeader(pugi::xml_document& doc);
  // Loads the stored and the new report (a copy of doc) into OldView and
  // NewView and compares the report's own properties; true for a report
  // not stored yet. Appends the diff record; a report that cannot be
  // parsed raises and leaves it out.
  bool CompareIView(pugi::xml_document& doc);
  // Pair one keyed list by lower-cased key and compare the pairs.
  void CompareColumns(TViewDef& n, TViewDef& o);
  void CompareSQLs(TViewDef& n, TViewDef& o);
  void CompareParams(TViewDef& n, TViewDef& o);
  void CompareSubTotals(TViewDef& n, TViewDef& o);
  void CompareButtons(TViewDef& n, TViewDef& o);
  void FreeIViewModels();
  void CompareIViewProps(TViewDef& n, TViewDef& o, const std::string& SType, const std::string& SName);
  void CompareColumnProps(TViewDef::TColData& n, TViewDef::TColData& o, const std::string& SType,
                          const std::string& SName);
  void CompareSQLProps(TViewDef::TSQL& n, TViewDef::TSQL& o, const std::string& SType, const std::string& SName);
  void CompareParamProps(TViewDef::TParam& n, TViewDef::TParam& o, const std::string& SType,
                         const std::string& SName);
  void CompareSubTotalProps(TViewDef::TSubTotal& n, TViewDef::TSubTotal& o, const std::string& SType,
                            const std::string& SName);
  void CompareButtonProps(TViewDef::TButton& n, TViewDef::TButton& o, const std::string& SType,
                          const std::string& SName);
  template <class Records, class Props>
  void PairReportList(const Records& n, const Records& o, TStringList& nkeys, TStringList& okeys,
                      const std::string& SType, Props props);

  // The parts of a print-format file name "<transid>$<name>.<ext>": the
  // trimmed text before the first "$"; the text after it without the last
  // four characters; and of "<caption>$$<output>" the output.
  std::string ExtractFormatTransid(const std::string& FileName) const;
  static std::string ExtractFormatName(const std::string& FileName);
  static std::string ExtractReportOutput(const std::string& Text);
  // Print formats store the format and its template; a DOS or Word format
  // whose template cannot be stored fails (logged) and keeps its files.
  void ImportPrintFormat(const std::string& FileName, const std::string& FormTransid);
  void ImportPDFFormat(const std::string& FileName, const std::string& FormTransid);
  // The template compressed into zoririzavade and its link in qvfastlink.
  void ImportFastReport(const std::string& FileName, const std::string& FormTransid);
  void SaveReportTemplate(const std::string& Where, const std::string& Caption, const std::string& FileName);
  void ImportListView(const std::string& FileName);
  // In service mode: removes the imported file and, unless keepCopy, its
  // "c__" copy in FImpDir.
  void CleanUpImported(const std::string& FileName, bool keepCopy);
  void Status(const std::string& text);  // WriteStatus outside service mode

  // One platform-table data file; transid set for a form's layout data.
  // Raises with the failure's message (traced first).
  void ImportTableData(const std::string& filename, const std::string& transid);
  // A where text and its bound values, from the current record of FCDS.
  struct TRowCondition {
    std::string where;
    qv::sql::Params params;
  };
  struct TPrimaryKey {
    std::string name;
    std::vector<std::string> columns;  // lower case, in key order
  };
  void CreateMissingFields(const std::string& table, const TStringList& names);
  void WriteTableRecord(const std::string& table, const TRowCondition& condition, const std::string& transid);
  void DeleteTableRows(const std::string& table, const TRowCondition& condition);
  void CreateDataTable(const std::string& table);
  // The page table replaced in one transaction (of its own when none is open).
  void ReplacePages();
  static std::string GetTablePrimaryKey(const std::string& table);
  TRowCondition GetRecordCondition(const std::string& table) const;
  TRowCondition GetKeyCondition(const std::string& table) const;
  TRowCondition Condition(const std::vector<const char*>& columns) const;
  static std::string GetTypeLetter(const std::string& typeName);
  std::string FieldLetter(size_t field) const;
  int GetFieldWidth(const std::string& column, const std::string& letter) const;
  int ColumnWidth(size_t field, const std::string& letter) const;
  // The table's primary key as the engine's catalogue holds it.
  TPrimaryKey PrimaryKeyOf(const std::string& table);
  bool UpgradeAttachWorkflowKey(const std::string& table);

  // The version log.
  void WriteVersion();
  void WriteVersionChanges();
  void AddVersionChanges(const std::string& Table, const TStringList& Names);
  void WriteVersionChangeDetails();
  void EnsureVersionTable(const std::string& table, const std::string& createName, bool details);
  void WidenStatusColumn(const std::string& table);

  // A batch entry as the path to import: in service mode inside FImpDir.
  std::string BatchPath(const std::string& entry) const;
  // FXML from a definition file, or from its "c__" compressed copy.
  void LoadDefinitionFile(const std::string& path);

  // ---- One definition file (uImportDiff_File.cpp)
  // Imports filename by its extension; selected_struct says it was handled.
  void ImportFile(const std::string& filename);
  void ImportForm(const std::string& filename);
  // Compares the form in FXML unless compared earlier and stores it; false
  // when its definition could not be loaded (ErrorMessage says why).
  bool CompareAndStoreForm(const std::string& filename, bool compared);
  // The steps that store a compared form: its script lines, dependencies,
  // tstructs row, sequence rows and definition tables.
  void StoreForm(const std::string& filename, bool runScript);
  void StoreFormRows(const std::string& filename);
  void ImportReport(const std::string& filename);
  void ImportAppProps(const std::string& filename);
  // The lines of the form's diff records, in order.
  void RunDiffScript(const std::string& transid, const std::string& stype);
  std::vector<std::string> FormScriptLines(const std::string& transid, TScriptStage stage) const;
  bool Selected(const TStringList* list, const std::string& name) const;

  // ---- Pages and the menu order (uImportDiff_Pages.cpp)
  void ImportPage(const std::string& FileName);
  std::string ResolvePageParent(const std::string& Name, const std::string& Parent);
  void SavePageStruct(pugi::xml_document& Doc, const std::string& PageName);
  // True when the page already lists the item of that kind (t, i, r).
  bool CheckInPageDetails(const std::string& PageName, const std::string& Kind, const std::string& Item);
  // Places the pages of pinfo, as one transaction; pinfo goes after.
  void ArrangePageOrder();
  void PlacePage(const std::string& Name, const std::string& Parent);
  void PlaceUnderParent(const std::string& Parent, const std::string& Name);
  void AppendPage(const std::string& Name);
  void SetPageLevel(const std::string& Name);
  // The order number of the last page of the subtree of the heading at a.
  int GetLastOrdNo(int a);
  void ExecPageSQL(const std::string& Text);
  // Column of the first row of Text ("" without one); found: whether a row came.
  std::string GetPageValue(const std::string& Text, const std::string& Column, bool* found = nullptr);
  std::string Q(const std::string& text) const;  // one quoted SQL text of the connection
  bool selected_struct = false;  // ImportFile handled the file
  std::unique_ptr<TStringList> pinfo;  // pages imported in the run; none before the first
  TStringList ComparedTStructs, ComparedIViews;  // lower-cased names compared on this object

  std::unique_ptr<TViewDef> OldView, NewView;  // between CompareIView and FreeIViewModels
  TStringList ocolslist, ncolslist, osqlslist, nsqlslist, oparamslist, nparamslist, nsubtotalslist,
      osubtotalslist, obuttonslist, nbuttonslist;
  std::unique_ptr<TXDS> x1;    // table probes, deletes and row reads
  std::unique_ptr<TXDS> Cxds;  // row writes
  std::optional<TDataPacket> FCDS, WCDS;  // data and width file of a table import
  size_t FRecord = 0;                     // current record of FCDS
  // Lower-cased names imported on this object (the version log reads them).
  TStringList ImportedTStructs, ImportedIViews, ImportedPages;
  // ==== End of reports, list views, print formats and table data ====

  TQvProvider* Qvpro;
  bool FromService;
  // The road stores the definition over tables whose removed columns stay
  // (the definition-writing road runs no removal).
  bool keepsRemovedColumns_ = false;
  // The last comparison refused the definition itself (its names, its
  // choices) before any query.
  bool definitionRefused_ = false;
  // The whole locks of the forms whose stored tables the current form's
  // changes alter (held here where no transaction holds them), given back
  // once the form's unit has ended.
  std::vector<std::unique_ptr<TFormLock>> formLocks_;
  struct TFormLocksEnd {
    std::vector<std::unique_ptr<TFormLock>>& locks;
    ~TFormLocksEnd() { locks.clear(); }
  };
  std::unique_ptr<TStoreDependencies> StoreDependencies;
  std::unique_ptr<TDbCall> OldDBCall, NewDBCall;
  TStructDef* OldStruct = nullptr;  // owned by OldDBCall
  TStructDef* NewStruct = nullptr;  // owned by NewDBCall or PartialNewStruct
  // The new model built after its engine failed past the structure.
  std::unique_ptr<TStructDef> PartialNewStruct;
  std::shared_ptr<pugi::xml_document> FXML;
  std::string Stype, Transid, Caption;
  std::unique_ptr<TStructDiff> PendingDiff;  // made, not yet in StructDiffList
  TStructDiff* StructDiff = nullptr;
  std::vector<std::unique_ptr<TStructDiff>> StructDiffList;
  TStringList ofldslist, nfldslist;
  std::string newtext, oldtext;
  std::string nschemaname, oschemaname, ntransid, otransid, nprimarytable, oprimarytable;
};

}  // namespace qv
