// TupdateMgr: the upgrade engine. On a provider connected to a project
// database it builds and checks the version registry, walks its rows from the
// project's version (gf.appverno) up to the program's (gf.exeverno) and runs
// each row's step by name, tracing every row; it also clears the project's
// cached structure files. The steps share the mechanics of TUpgradeStep.
// The steps that copy, drop or convert data keep their progress in the
// project's upgrade journal (TUpgradeJournal), and on PostgreSQL each runs
// as one transaction, so that a run ended anywhere and started again
// resumes them with every value the project held.
// Files a step writes go to a private folder under the services' folder that
// is removed when the step ends. No service constructs it: an administration
// host does, on its own thread; not safe for concurrent use.
#pragma once

#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "foundation/uStringList.h"
#include "upgrade/uUpgradeHost.h"
#include "upgrade/uUpgradeStep.h"

namespace qv {

class TQvProvider;
class TGeneralFunctions;
class TStructDef;
class TUpdateMgrVerDetails;
class TXDS;
class TUpgradeJournal;

// The host's events: run one patch script file; import the default
// structures of one folder.
using TRunPatches = std::function<void(const std::string& s)>;
using TImportVerDefStructures = std::function<void(const std::string& StructPath)>;

class TupdateMgr {
 public:
  // Keeps qvpro (borrowed; connected, it outlives the engine), builds the
  // registry of this library's deliverable and checks it (updateavailable),
  // and fills patchlist and ImpStructList. A version text that is not a
  // number raises.
  explicit TupdateMgr(TQvProvider* qvpro);
  virtual ~TupdateMgr();
  TupdateMgr(const TupdateMgr&) = delete;
  TupdateMgr& operator=(const TupdateMgr&) = delete;

  // Runs every registry row at or above the project's version (and at or
  // above gf.fileverno) when the program is newer than the project; a row's
  // failure never stops the walk, it is kept in Failures(). Moving a project
  // below 8.0.0.0 with a program at or above it first runs prodidupdate,
  // whose failure raises. The project's version is not changed.
  void execUpdate();

  // A step that did not do all its work: its name and what it said.
  struct TStepFailure {
    std::string step, message;
  };
  // The step failures of the last execUpdate, in the order they happened: a
  // failure that escaped a step and every message a step showed the operator
  // about work it could not do. Empty when every step did its work.
  const std::vector<TStepFailure>& Failures() const { return failures_; }
  // What the operator should know of a run that did its work (for example
  // old custom views that no list view takes, left in tmp_qvcustomviews),
  // one line each, in order.
  const std::vector<std::string>& Notes() const { return notes_; }
  // Fills the form mirror tables from every stored form again when a fill
  // of the last execUpdate did not complete (tables and columns that later
  // steps and the patch scripts add were missing then); a fill that fails
  // again is kept in Failures(). The host calls it once its patch scripts
  // and default structures have run.
  void CompleteFormMirrors();
  // Deletes the files of StartPath/Structures/<AppName>; sub-folders stay.
  // Nothing when the folder is missing. Never raises.
  void DeleteLocalStructs();

  // Writes every form definition back into tstructs through the provider
  // (compressed), read from tstructs itself (chkupdate) or from the copy
  // tmp_tstructs, whatever the running user's roles; true when all were
  // written. Each failure is traced and shown; a failure to list raises.
  bool ProdIDUpgrade(bool chkupdate);
  // Replaces tstructs with the copy in tmp_tstructs ("This version cannot
  // downgrade" without one); tstructs is never left missing.
  void DownGradeVersion();
  // The upgrade material the project needs (uUpdateMgr_Patches.cpp). When
  // the program is newer than the project, collects (afresh at every call)
  // the default-structure folders of ImpStructList into ImpStructFolders and
  // the patch scripts of patchlist into PatchFiles, for the versions above
  // the project's, under StartPath + "QvpDefStructs/<engine>/"; shows the
  // host one message naming the missing ones and answers false, else true.
  bool CheckforPatches();
  // RunPatches with every file of PatchFiles, in order; nothing without a
  // handler. A handler's failure ends the walk and reaches the caller.
  void ExecutePatchFilesList();
  // ImportVerDefStructures with every folder of ImpStructFolders (each
  // ending with "/"), in order, likewise.
  void ExecuteStructImport();
  // Creates the report mirror tables that are missing and fills them from
  // every stored report (uUpdateMgr_Mirrors.cpp).
  void CreateIViewTables();
  // The form draft table; the import log tables (uUpdateMgr_Recent.cpp).
  void CreateQvpDraft();
  void CreateImportDetailsTables();

  TStringList patchlist;         // patch versions of the deliverable
  TStringList PatchFiles;        // patch script files found
  TStringList ImpStructList;     // structure-import versions of the deliverable
  TStringList ImpStructFolders;  // structure-import folders found
  // The host (borrowed, optional): progress, status line, messages.
  TUpgradeHost* host = nullptr;
  bool updateavailable = false;      // the registry's answer at construction
  std::unique_ptr<TStructDef> sdef;  // the form in hand of the history-table steps
  TRunPatches RunPatches;
  TImportVerDefStructures ImportVerDefStructures;
  // Sees every statement a step hands to the database, before it runs (the
  // tests read each engine's statement texts through it); may stay empty.
  std::function<void(const std::string&)> OnStatement;

 private:
  friend class TUpgradeStepsTest;  // the steps' tests run one step by name
  // Runs the step of that name, matched without regard to case, except for
  // UpdatePorderOneTime and updateimgtable, which match only as written.
  // Unknown names do nothing; a step's failure ends that step only.
  void DispatchStep(const std::string& name);

  TGeneralFunctions& gf() const;
  TUpgradeStep Step(TDbTypeReading reading = TDbTypeReading::Connection);
  // Shows `message` to the operator and keeps it as a failure of the step
  // that runs (once: a step registered at several versions may fail alike
  // at each).
  void Fail(const std::string& message);
  // Keeps a line for the operator (Notes) and traces it.
  void Note(const std::string& line);
  // "select count(<counted>) from <table>" (the rows, or for example the
  // distinct records); raises when it cannot be read.
  std::string RowCount(const std::string& table, const std::string& counted = "*");
  // Runs `work` as one transaction where the engine's schema changes are
  // transactional (PostgreSQL), so that a run ended inside it leaves none of
  // it behind; elsewhere as it comes, the step's journal making it
  // resumable. A failure rolls that transaction back and is raised again;
  // a Fail inside it rolls it back too.
  void Whole(const std::function<void()>& work);
  void Trace(const std::string& line) const;
  void StepProgress() const;
  // The schema part of the connection's project name (before a "\").
  std::string ProjectSchema() const;
  [[noreturn]] static void NotAvailable(const char* name);
  // The whole login audit table in MS SQL's spelling (two steps create it).
  static std::string QvAuditCreate();
  // True when tstructs.props reads as a binary column.
  bool IsPropsBlob();
  // True when `column` of `table` reads as a binary column; false when it
  // is not, or the table cannot be read.
  bool IsBlobColumn(const std::string& table, const std::string& column);
  // Writes the new history row of one record (recordid as text) into table
  // from the old rows kept in temp__<base>.
  void ConvertHistoryRecord(const std::string& recordid, const std::string& table,
                            const std::string& base);
  // For every stored form whose primary table exists: work(table, the
  // table's columns), with sdef the form in hand. A form that fails is
  // traced ("<message> transid :<name>") and the next one follows.
  void EachFormPrimaryTable(
      const std::function<void(const std::string& table, const TXDS& columns)>& work);

  // Steps 3.2 to 7.4 (uUpdateMgr_Base.cpp).
  void update32();
  void update33();
  void alignmentcorrection();
  void updateprintform();
  void update731();
  void update733();
  void update736();
  void createpageOrder();
  void upgradetstruct();
  void update741();
  // Steps 7.4.3.0 to 7.6.3.0 (uUpdateMgr_Pages.cpp).
  void UpdatePorderOneTime();
  // UpdatePorderOneTime's work, its progress noted under `key`.
  void MovePageOrder(TUpgradeJournal& journal, const std::string& key);
  void updateimgtable();
  void update7444();
  void CreateFormSizeTable();
  void CreatelViewTable();
  void ConvertImagesToBinary();
  void upgradeTree();
  void upgradeRelation();
  void createqvscheduler();
  void creategraphtable();
  void createpdfimagetable();
  // Steps 7.6.4.2 to 7.7.6.4 (uUpdateMgr_Inbox.cpp).
  void updatepdfformat();
  void CreateErrorLogtable();
  void createfillgriddeftable();
  void alterconnectiontable();
  void createqvschematable();
  void UpdateInbox();
  void update7760();
  void update7763();
  void updateforaddfields();
  void adddelegatetable();
  // Writes every stored form into the form mirror tables; notes whether
  // the fill completed (formMirrorsDue_).
  void FillFormMirrors();
  // Steps 8.9.0.3 to 8.9.0.6 (uUpdateMgr_Mirrors.cpp).
  void createstructtables();
  void updatestructtables();
  void CreateSequence();
  void CreateAlterQuvexLogTable();
  void CreateAlterQvAuditTable();
  void CreateAlterQvLanguageTable();
  void AlterQvpFldsTable();
  void AlterStructTables();
  void alterquvexlogtablefordbtime();
  void CreateDireroreportstables();
  // Steps 8.9.0.9 to 10.3.0.0 (uUpdateMgr_Recent.cpp).
  void alterhistorytable();
  void createdueactinqvtasks();
  void AlterDirerolink();
  void AddColFinalApproveInDelTasks();
  void alterqvusers();
  void Addleftfields();
  void CreatePublishPropstable();
  void AlterQvCustomviewsTable();
  // Writes each list view's custom views (a user's, not "all"'s) from its
  // form's old document in tmp_qvcustomviews into qvcustomviews; an old
  // document no list view takes, or one that cannot be read, is kept in
  // tmp_qvcustomviews and named in Notes().
  void ConvertCustomViews();
  void createqvtranscontroltable();
  void CreateQvUsersPwdPolicyTable();
  void CreateTableForSQLPerfomance();
  void CreateTableForReportJobs();
  // Widens the import log tables' counts (importdatadetails recordcount and
  // success, importdataexceptions recordno) that hold fewer than ten digits
  // to ten, on Oracle, MS SQL and the MySQL family; a change the database
  // refuses is traced.
  void WidenImportCounts();
  // Makes the record index (metadata/uRecordIndex.h) of each frame table of
  // every stored form that lacks one, each form under its lock taken whole
  // (uUpdateMgr_RecordIndexes.cpp); a table the database refuses is a
  // failure of the step, and the next one follows.
  void AddRecordIndexes();
  // Adds each column of `columns` ("name,type letter,width,decimals") that
  // `table` lacks through TQvProvider::CreateField; false when the table is
  // missing or nothing was added. A probe that cannot be opened raises.
  bool AddMissingColumns(const std::string& table, const std::vector<std::string>& columns);
  // Steps 8.9.0.9 to 9.6.0.0 of the application's tables (uUpdateMgr_AppTables.cpp).
  void AlterTableForSendRecvPKTS();
  void createqvp_versions();
  void AlterQvlanguage();
  void CreateQvprintingTable();
  void CreateQvpCustomTypes();
  void CreateandAlterTablesForMassUpdate();
  void AlterQvpExchangeTableForPrefix();
  void AddMacidInQvAuditTable();
  void AddFieldsInQvScheduler();
  void AddFieldsInPublishPropsTableForCloud();
  // Steps 9.6.0.0 of the signature, report-link and web-client tables
  // (uUpdateMgr_WebTables.cpp).
  void AddStructureForDigitalSignature();
  void AlterQvPagesTableForOmnilens();
  void AddTablesForDOTNetChanges();
  void AlterStructureForDigitalSignature();
  // Steps 9.7.0.0 and 10.2.0.0 of the report mirror tables and the publishing
  // properties (uUpdateMgr_ReportTables.cpp); the report procedures
  // (uUpdateMgr_ReportProcs.cpp).
  void AddFieldsInIviewSubtotals();
  void AddFieldsInIviewSQL();
  void AddFieldsInIviewParams();
  void AddFieldsInIviewButtons();
  void AddFieldsInIviewMain();
  void CreateTableIviewHyperlink();
  void CreateTableIviewHypParamValues();
  void AddFieldsInIviewColumns();
  void AddFieldsInPublishPropsTable();
  void AddPublishDBVersion();
  void AddStructureForPerfIViewChanges();
  // The other steps, each in the unit of its topic.
  void createqvcustomviews();
  void AlterPrintsTable();
  void alterpdfimagetable();
  void UpdateDependencies();
  void Createqvpagedetail();
  void Workflowrelated();
  void updatehistorytable();
  void adddelegatedtaskstable();
  void alterqvtaskstable();
  void createpopupsizes();
  void updatepdfflagtotstructsxml();
  void CreateMultiSelectTables();
  void CreateReportingTo();
  void UpdPageType();
  void alterqvusertable();
  void createusersequencetable();
  void altersequencetable();
  void languageupdate();
  void addactiveflag();
  void createqvconstraints();
  void prodidupdate();
  void updateqvattachworkflow();
  void createqvmessagetable();
  void createuserprofiletables();
  void createqvsites();
  void createcolumnimportstruct();
  void deletefromqvschema();
  void createtableforlog();
  void createprintprmstable();
  void createpktsandlogtables();
  void createappslevelcolumn();
  void createwfrolescolumn();
  void createtablesfortarninmssql();
  void createtablesfortarninoracle();
  void createtableforpromotion();
  void alterqvpexchangetable();
  void alteroutboundtable();
  void createtablesfortarninmysql();
  void inouttotarninout();
  void alterquvexlogtable();
  void AlterAttachWorkflowTbl();
  void AlterPublishPropsTable();
  void CreateMySqlSequence();
  void AddDebugFldInQvusersTable();
  void AddFieldsInQvWorkflowTable();
  void AddFieldsForTstructProps();
  void CreateTstructTables();
  void AlterConstraintsinQvAttachWorkflowTable();
  void UpdateStructTablesforQuvex98();
  void AddQvpCloudDevSettingsTable();
  void AlterConnectionAndLogTable();
  void CreateNodeRelatedTables();
  void CreateTablesForSearchMode();
  void AddShortcutIntoQvPages();
  void AddFieldsForWorkflowMail();
  void AddQuvexMobileTableChanges();
  void AddQvpWebLogsTable();
  void AddWSConfigTable();
  void AddingFieldsInQvWorkflowTable();

  std::vector<TStepFailure> failures_;
  std::vector<std::string> notes_;
  std::string runningStep_;  // the step Fail counts a failure against
  std::unique_ptr<TUpdateMgrVerDetails> updVerDetails;
  bool structureUpgraded = false;
  bool prodidupdated = false;
  TQvProvider* qvp = nullptr;
  bool structtablescreated = false;
  bool structtablescreatedforqvp98 = false;
  bool formMirrorsDue_ = false;  // a fill of the form mirrors did not complete
};

}  // namespace qv
