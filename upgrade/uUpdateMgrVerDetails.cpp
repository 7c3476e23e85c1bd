/*
 * Builds the ordered list of upgrade steps for one service library and decides whether a project
 * database lags behind it. kSteps is the starting list; addRecord copies it into tv, leaving out
 * or moving rows for two of the deliverables, and CheckForUpdate compares those rows with the
 * versions held in the call's gf. The versions must be in gf and the rows in tv before
 * CheckForUpdate runs, since an empty tv makes no update due. The deliverable comes from the
 * current service scope, or else from one process-wide value.
 */
#include "upgrade/uUpdateMgrVerDetails.h"

#include <atomic>

#include "base/uServiceScope.h"
#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uStringList.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// Fallback for calls whose service scope is absent or has an unlisted name; atomic because one
// thread may read it while another sets it.
std::atomic<TDeliverable> thisDeliverable{TDeliverable::NexoTStruct};

// addRecord walks the table from top to bottom, so a new row belongs after the rows of lower or
// equal version. A step name may recur under several versions, as upgradetstruct does; such rows
// are not merged.
struct StepRow {
  const char* version;
  const char* step;
};

// The action service's registry; the other services differ as AppendRows says.
constexpr StepRow kSteps[] = {
    {"3.2", "update32"},
    {"3.3", "update33"},
    {"7.1", "alignmentcorrection"}, {"7.1", "updateprintform"},
    {"7.3", "update731"}, {"7.3", "update733"}, {"7.3", "update736"},
    {"7.3", "createpageOrder"}, {"7.3", "upgradetstruct"},
    {"7.4", "update741"},
    {"7.4.3.0", "UpdatePorderOneTime"},
    {"7.4.3.6", "updateimgtable"},
    {"7.4.4.8", "update7444"}, {"7.4.4.8", "CreateFormSizeTable"},
    {"7.5.0.0", "CreatelViewTable"}, {"7.5.0.0", "upgradeTree"},
    {"7.6.0.4", "upgradeRelation"},
    {"7.6.1.11", "upgradetstruct"},
    {"7.6.1.12", "createqvscheduler"},
    {"7.6.1.14", "creategraphtable"},
    {"7.6.3.0", "createpdfimagetable"},
    {"7.6.3.4", "upgradetstruct"},
    {"7.6.4.1", "upgradetstruct"},
    {"7.6.4.2", "updatepdfformat"},
    {"7.6.4.3", "CreateErrorLogtable"}, {"7.6.4.3", "upgradetstruct"},
    {"7.6.4.4", "createqvcustomviews"},
    {"7.6.6.0", "createfillgriddeftable"},
    {"7.7.1.0", "AlterPrintsTable"}, {"7.7.1.0", "alterconnectiontable"},
    {"7.7.2.0", "upgradetstruct"}, {"7.7.2.0", "createqvschematable"},
    {"7.7.3.0", "alterpdfimagetable"}, {"7.7.3.0", "upgradetstruct"},
    {"7.7.3.0", "UpdateInbox"}, {"7.7.3.0", "UpdateDependencies"},
    {"7.7.5.0", "Createqvpagedetail"}, {"7.7.5.0", "Workflowrelated"},
    {"7.7.6.0", "update7760"},
    {"7.7.6.4", "update7763"}, {"7.7.6.4", "updateforaddfields"},
    {"7.7.6.4", "upgradetstruct"}, {"7.7.6.4", "adddelegatetable"},
    {"7.7.6.5", "upgradetstruct"},
    {"7.7.6.7", "updatehistorytable"}, {"7.7.6.7", "adddelegatedtaskstable"},
    {"7.7.6.7", "alterqvtaskstable"}, {"7.7.6.7", "upgradetstruct"},
    {"7.7.7.0", "upgradetstruct"}, {"7.7.7.0", "createpopupsizes"},
    {"7.7.7.1", "updatepdfflagtotstructsxml"}, {"7.7.7.1", "CreateMultiSelectTables"},
    {"7.7.7.1", "CreateReportingTo"},
    {"7.7.8.0", "UpdPageType"},
    {"7.7.9.0", "alterqvusertable"},
    {"7.7.9.2", "createusersequencetable"},
    {"7.7.9.3", "altersequencetable"}, {"7.7.9.3", "upgradetstruct"},
    {"7.7.9.5", "languageupdate"},
    {"7.7.9.6", "addactiveflag"},
    {"7.8", "upgradetstruct"},
    {"7.8.1.5", "createqvconstraints"},
    {"7.8.1.8", "upgradetstruct"},
    {"8.0.0.0", "prodidupdate"}, {"8.0.0.0", "updateqvattachworkflow"},
    {"8.1.0.1", "createqvmessagetable"},
    {"8.1.1.0", "prodidupdate"}, {"8.1.1.0", "createuserprofiletables"},
    {"8.1.3.0", "createqvsites"},
    {"8.2.3.0", "createcolumnimportstruct"}, {"8.2.3.0", "deletefromqvschema"},
    {"8.2.4.0", "createtableforlog"},
    {"8.2.7.0", "createprintprmstable"},
    {"8.2.10.0", "createpktsandlogtables"},
    {"8.3.6.0", "upgradetstruct"},
    {"8.4.2.0", "createappslevelcolumn"},
    {"8.4.5.0", "createwfrolescolumn"},
    {"8.4.8.0", "upgradetstruct"},
    {"8.5.6.0", "createtablesfortarninmssql"},
    {"8.5.7.0", "createtablesfortarninoracle"},
    {"8.5.8.0", "createtableforpromotion"},
    {"8.5.13.0", "alterqvpexchangetable"}, {"8.5.13.0", "alteroutboundtable"},
    {"8.6.4.0", "createtablesfortarninmysql"}, {"8.6.4.0", "inouttotarninout"},
    {"8.6.6.5", "alterquvexlogtable"},
    {"8.6.8.4", "AlterAttachWorkflowTbl"},
    {"8.9.0.3", "createstructtables"}, {"8.9.0.3", "updatestructtables"},
    {"8.9.0.4", "CreateSequence"}, {"8.9.0.4", "CreateAlterQuvexLogTable"},
    {"8.9.0.4", "CreateAlterQvAuditTable"}, {"8.9.0.4", "CreateAlterQvLanguageTable"},
    {"8.9.0.4", "AlterQvpFldsTable"},
    {"8.9.0.5", "CreateAlterQvAuditTable"},
    {"8.9.0.6", "AlterStructTables"}, {"8.9.0.6", "alterquvexlogtablefordbtime"},
    {"8.9.0.6", "CreateDireroreportstables"},
    {"8.9.0.9", "alterhistorytable"}, {"8.9.0.9", "createdueactinqvtasks"},
    {"8.9.0.9", "AlterTableForSendRecvPKTS"}, {"8.9.0.9", "createimportdetailstables"},
    {"8.9.0.9", "AlterDirerolink"}, {"8.9.0.9", "AddColFinalApproveInDelTasks"},
    {"9.0.0.0", "alterqvusers"}, {"9.0.0.0", "Addleftfields"},
    {"9.0.0.0", "CreatePublishPropstable"},
    {"9.2.0.0", "AlterQvCustomviewsTable"},
    {"9.3.0.0", "createqvtranscontroltable"}, {"9.3.0.0", "createqvp_versions"},
    {"9.4.0.0", "AlterQvlanguage"}, {"9.4.0.0", "Addleftfields"},
    {"9.4.0.0", "CreateQvprintingTable"}, {"9.4.0.0", "CreateQvpCustomTypes"},
    {"9.5.0.0", "CreateandAlterTablesForMassUpdate"},
    {"9.5.0.0", "AlterQvpExchangeTableForPrefix"}, {"9.5.0.0", "createqvsites"},
    {"9.5.0.0", "AddMacidInQvAuditTable"},
    {"9.6.0.0", "CreateDireroreportstables"}, {"9.6.0.0", "AddStructureForDigitalSignature"},
    {"9.6.0.0", "AlterQvPagesTableForOmnilens"}, {"9.6.0.0", "AddTablesForDOTNetChanges"},
    {"9.6.0.0", "AlterStructureForDigitalSignature"}, {"9.6.0.0", "AlterPublishPropsTable"},
    {"9.6.0.0", "CreateTableForSQLPerfomance"}, {"9.6.0.0", "AddFieldsInQvScheduler"},
    {"9.6.0.0", "AddFieldsInPublishPropsTableForCloud"},
    {"9.7.0.0", "AddFieldsInIviewSubtotals"}, {"9.7.0.0", "AddFieldsInIviewSQL"},
    {"9.7.0.0", "AddFieldsInIviewParams"}, {"9.7.0.0", "AddFieldsInIviewButtons"},
    {"9.7.0.0", "AddFieldsInIviewMain"}, {"9.7.0.0", "CreateTableIviewHyperlink"},
    {"9.7.0.0", "CreateTableIviewHypParamValues"}, {"9.7.0.0", "AddFieldsInIviewColumns"},
    {"9.7.0.0", "AddStructureForPerfIViewChanges"}, {"9.7.0.0", "AddFieldsInPublishPropsTable"},
    {"9.7.0.0", "CreateTableForReportJobs"}, {"9.7.0.0", "CreateMySqlSequence"},
    {"9.7.0.0", "AddDebugFldInQvusersTable"}, {"9.7.0.0", "AddFieldsInQvWorkflowTable"},
    {"9.8.0.0", "AddFieldsForTstructProps"}, {"9.8.0.0", "CreateTstructTables"},
    {"9.8.0.0", "AlterConstraintsinQvAttachWorkflowTable"},
    {"9.8.0.0", "UpdateStructTablesforQuvex98"}, {"9.8.0.0", "AddQvpCloudDevSettingsTable"},
    {"9.9.0.0", "AlterConnectionAndLogTable"},
    {"10.1.0.0", "CreateNodeRelatedTables"},
    {"10.2.0.0", "CreateTablesForSearchMode"}, {"10.2.0.0", "AddShortcutIntoQvPages"},
    {"10.2.0.0", "AddFieldsForWorkflowMail"}, {"10.2.0.0", "AddPublishDBVersion"},
    {"10.2.0.0", "AddQuvexMobileTableChanges"},
    // Last of each deliverable's versions, so that every project upgraded
    // gets it, whatever version it comes from.
    {"10.2.0.0", "WidenImportCounts"}, {"10.2.0.0", "AddRecordIndexes"},
    {"10.3.0.0", "CreateQvpDraft"}, {"10.3.0.0", "upgradetstruct"},
    {"10.3.0.0", "AddQvpWebLogsTable"}, {"10.3.0.0", "AddWSConfigTable"},
    {"10.3.0.0", "AddingFieldsInQvWorkflowTable"}, {"10.3.0.0", "WidenImportCounts"},
    {"10.3.0.0", "AddRecordIndexes"},
};

constexpr const char* kMovedStep = "CreateTstructTables";

}  // namespace

// The scope wins over the stored value: under a scope named NexoAction the result is NexoAction
// even if another library stored NexoIViewRest last.
TDeliverable ThisDeliverable() {
  // Service libraries of one process share this code: each call asks for
  // its own library's list.
  if (const TServiceScope* scope = CurrentServiceScope()) {
    if (scope->name == "NexoTStruct") return TDeliverable::NexoTStruct;
    if (scope->name == "NexoAction") return TDeliverable::NexoAction;
    if (scope->name == "NexoIViewRest") return TDeliverable::NexoIViewRest;
  }
  return thisDeliverable.load();
}
void SetThisDeliverable(TDeliverable deliverable) { thisDeliverable.store(deliverable); }

// Reads qvpro->dbm->gf before the body runs, so both pointers must be valid on entry. The
// deliverable is taken once here; a later change of scope does not alter this registry.
TUpdateMgrVerDetails::TUpdateMgrVerDetails(TQvProvider* qvpro)
    : TUpdateMgrVerDetails(qvpro->dbm->gf, ThisDeliverable()) {
  qvp = qvpro;
}

// Keeps a reference to gf, not a copy: gf must outlive the registry, and versions changed in it
// later are seen by the next CheckForUpdate. qvp stays null when this constructor is called
// directly.
TUpdateMgrVerDetails::TUpdateMgrVerDetails(TGeneralFunctions& gf, TDeliverable deliverable)
    : gf_(gf), deliverable_(deliverable) {
  gf_.DoDebug.Msg("<< Intializing Updation Script to Update >>");
}

TUpdateMgrVerDetails::~TUpdateMgrVerDetails() = default;

// Each row has its own allocation, so a pointer to a row stays valid while tv grows.
void TUpdateMgrVerDetails::AddRec(const std::string& vno, const std::string& progname,
                                  const std::string& sql) {
  tv.push_back(std::make_unique<Tverupd>(Tverupd{vno, progname, sql}));
}

void TUpdateMgrVerDetails::addRecord() {
  const bool action = deliverable_ == TDeliverable::NexoAction;
  for (const StepRow& row : kSteps) {
    // A std::string makes the comparisons below go by text; comparing the const char pointers
    // would compare addresses.
    const std::string version = row.version;
    if (!action && version == "10.3.0.0") continue;
    // The form and report services register the tstruct tables one version later.
    if (!action && version == "9.8.0.0" && std::string(row.step) == kMovedStep) continue;
    AddRec(version, row.step, "");
    if (!action && std::string(row.step) == "AlterConnectionAndLogTable")
      AddRec(version, kMovedStep, "");
  }
}

void TUpdateMgrVerDetails::CheckForUpdate() {
  gf_.DoDebug.Msg("Quvex  Version No = " + gf_.fileverno);
  gf_.DoDebug.Msg("Project Version No     = " + gf_.appverno);
  const double project = TGeneralFunctions::GetNumericVerNo(gf_.appverno);
  const double program = TGeneralFunctions::GetNumericVerNo(gf_.exeverno);
  const double lowest = TGeneralFunctions::GetNumericVerNo(gf_.fileverno);
  if (!(project < program)) return;
  for (const auto& row : tv) {
    const double step = TGeneralFunctions::GetNumericVerNo(row->verno);
    if (step >= lowest && step > project) {
      updateavailable = true;
      return;
    }
  }
}

// Appends in ascending order without clearing sl. 10.3 goes only to the action service, the one
// deliverable whose built-in rows reach 10.3.0.0.
void TUpdateMgrVerDetails::addpatchrecord(TStringList& sl) const {
  sl.Add("10.1");
  sl.Add("10.2");
  if (deliverable_ == TDeliverable::NexoAction) sl.Add("10.3");
}

// Leaves sl untouched for the form and report services, so a list that came in empty stays empty.
void TUpdateMgrVerDetails::addImpStructRecord(TStringList& sl) const {
  if (deliverable_ == TDeliverable::NexoAction) sl.Add("10.3");
}

}  // namespace qv
