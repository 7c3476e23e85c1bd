// TImportDiff: the driver of structure import. It compares a form's new
// structure XML with the definition stored in the project database through
// two transaction engines, records every created, deleted, modified and
// unchanged item in a diff record (TStructDiff), raises the eighteen
// schema-change events while it compares (their handlers alter the tables),
// and publishes the new definition: relation rows, the tstructs row, the
// sequence rows and the definition tables, as one unit of work.
//
// Names that the handlers turn into DDL (form id, schema, frame and field
// tables, columns, source tables) are checked as plain SQL names in both
// models before the first event; any other name fails the import.
//
// One object serves one owner on one call's thread; nothing is shared or
// locked. Not copyable. The comparison lives in uImportDiff_Compare.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

class TDbCall;
class TGeneralFunctions;
class TQvProvider;
class TStoreDependencies;
class TStructDef;
class TViewDef;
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
using TOnWriteLog = std::function<void(const std::string& line)>;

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
  // The form's file import and its menu page, and the import of a file list:
  // not available yet; each raises "<operation> is not available".
  void ImportStructure(const std::string& FormName, std::shared_ptr<pugi::xml_document> SXML,
                       const std::string& fextn);
  void ImportAutoPage(const std::string& PageName, std::shared_ptr<pugi::xml_document> PXML);
  void DoImportDiff();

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
  TOnWriteLog WriteLog;  // each import-log line; unset: the error log

  std::string FImpDir;      // import folder, ending in a separator
  std::string servicename;  // the calling operation; "WriteTStructDef" repairs and stops
  TStringList* SelectedTStruct = nullptr;  // the owner's
  TStringList* SelectedPage = nullptr;     // the owner's
  TStringList* SelectedIview = nullptr;    // the owner's
  TStringList* FFilestoImport = nullptr;   // the owner's
  pugi::xml_node inode;                    // the owner's request node; not read here
  bool CreateLog = false;                  // the owner's; not read here
  bool CompareOnly = false;

  // ---- Results

  std::string ErrorMessage;  // the last form comparison's ErrorMsg
  // The width-change report of the last form: kept for the owner after it
  // went to the import log.
  std::string errmsg;
  bool Display_Error_Message = false;  // a type or width change answered a message

 private:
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
  void ConvertDateStamps(pugi::xml_document& doc);
  std::string ConvertDateStamp(const std::string& dbtype, const std::string& value);
  // Raises naming the first schema-change event that is not assigned.
  void CheckEventsAssigned() const;
  // Steps after the comparison, inside one transaction.
  void StoreDefinition(const std::string& sTransid);

  // ---- The comparison (uImportDiff_Compare.cpp)
  void ReadTStructHeader(pugi::xml_document& doc);
  // True when the form was not compared property by property: a new form,
  // or loading failed (then StructDiff->ErrorMsg says why).
  bool CompareTStruct();
  // Builds NewDBCall from FXML; answers the model, or the model built before
  // the engine failed, or null (error holds why) when none could be built.
  TStructDef* BuildNewModel(std::string& error);
  // "" when every DDL name of the model is a plain SQL name, else the message.
  std::string CheckSqlNames(TStructDef& model) const;
  void CompareTStructProps(TStructDef& n, TStructDef& o, const std::string& SType, const std::string& SName);
  void CompareDCs(TStructDef& n, TStructDef& o);
  void CompareDCProps(TFrm& n, TFrm& o, const std::string& SType, const std::string& SName);
  void CompareFields(TStructDef& n, TStructDef& o);
  void CompareFieldProps(TFld& n, TFld& o, const std::string& SType, const std::string& SName);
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
  // report comparison and of those imports.
  // Transid, Caption from the header of the report document; Stype "IView".
  void ReadIViewHeader(pugi::xml_document& doc);
  // Loads the stored and the new report into OldView/NewView and compares
  // the report's own properties; true for a report not stored yet.
  bool CompareIView(pugi::xml_document& doc);
  void CompareColumns(TViewDef& n, TViewDef& o);
  void CompareSQLs(TViewDef& n, TViewDef& o);
  void CompareParams(TViewDef& n, TViewDef& o);
  void CompareSubTotals(TViewDef& n, TViewDef& o);
  void CompareButtons(TViewDef& n, TViewDef& o);
  void FreeIViewModels();
  // The form name a print-format file name starts with ("<transid>$...").
  std::string ExtractFormatTransid(const std::string& FileName) const;
  void ImportPrintFormat(const std::string& FileName, const std::string& FormTransid);
  void ImportPDFFormat(const std::string& FileName, const std::string& FormTransid);
  void ImportFastReport(const std::string& FileName, const std::string& FormTransid);
  void ImportListView(const std::string& FileName);
  // One platform-table data file; transid set for a form's layout data.
  void ImportTableData(const std::string& filename, const std::string& transid);
  std::unique_ptr<TViewDef> OldView, NewView;  // between CompareIView and FreeIViewModels
  // ==== End of reports, list views, print formats and table data ====

  TQvProvider* Qvpro;
  bool FromService;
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
