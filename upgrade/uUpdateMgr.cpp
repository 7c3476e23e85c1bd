/*
 * Drives the upgrade of one project: the constructor has the version registry built, execUpdate
 * walks its rows, and DispatchStep turns a row's step name into a call of a member function. What
 * goes wrong gathers in failures_ and what the operator should know in notes_; both are emptied
 * when execUpdate starts, so they must be read before the next run. runningStep_ tells Fail which
 * step to name, so it is set before a step runs. Whole, RowCount and IsBlobColumn are helpers for
 * the step methods, covering transactions and reads that may fail.
 */
#include "upgrade/uUpdateMgr.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "upgrade/uUpdateMgrVerDetails.h"

namespace qv {

namespace {

// One line of DispatchStep's table: the name a registry row carries and the member function it
// runs. The two may differ in case, as with createimportdetailstables.
struct TStepEntry {
  const char* name;
  void (TupdateMgr::*routine)();
};

// Only these two names dispatch in the exact spelling; every other name in any case.
bool ExactOnly(const char* name) {
  // The string_view makes this a comparison of the characters; two plain const char pointers would
  // be compared by address.
  return std::string_view(name) == "UpdatePorderOneTime" ||
         std::string_view(name) == "updateimgtable";
}

}  // namespace

// The registry object is kept after the constructor because execUpdate walks its rows later.
// updateavailable is copied from it here and is not refreshed by execUpdate.
TupdateMgr::TupdateMgr(TQvProvider* qvpro) : qvp(qvpro) {
  Trace("<< Intializing Updation Script to Update >>");
  updVerDetails = std::make_unique<TUpdateMgrVerDetails>(qvp);
  updVerDetails->addRecord();
  updVerDetails->CheckForUpdate();
  updateavailable = updVerDetails->updateavailable;
  updVerDetails->addpatchrecord(patchlist);
  updVerDetails->addImpStructRecord(ImpStructList);
}

// The closing trace line goes through the provider, so the provider must still be alive when the
// engine is destroyed.
TupdateMgr::~TupdateMgr() {
  updVerDetails.reset();
  Trace("<< End Updation >>");
}

TGeneralFunctions& TupdateMgr::gf() const { return qvp->dbm->gf; }

void TupdateMgr::Trace(const std::string& line) const { gf().DoDebug.Msg(line); }

void TupdateMgr::StepProgress() const {
  if (host) host->Step();
}

std::string TupdateMgr::ProjectSchema() const {
  const std::string& project = qvp->dbm->Connection->ProjectName;
  // A project name "shop\main" gives "shop". Without a backslash find answers npos and the whole
  // name is taken.
  return project.substr(0, project.find('\\'));
}

TUpgradeStep TupdateMgr::Step(TDbTypeReading reading) {
  // The step is given the address of OnStatement, a member of this engine, and not a copy of the
  // handler.
  return TUpgradeStep(*qvp, reading, &OnStatement);
}

// The host sees the message at each call, but failures_ keeps one entry for the same step and
// text. The step's name comes from runningStep_, so the same message from two different steps
// makes two entries.
void TupdateMgr::Fail(const std::string& message) {
  if (host) host->ShowMessage(message);
  // A step registered at several versions fails the same way at each.
  for (const TStepFailure& f : failures_)
    if (f.step == runningStep_ && f.message == message) return;
  failures_.push_back({runningStep_, message});
}

void TupdateMgr::Note(const std::string& line) {
  Trace(line);
  notes_.push_back(line);
}

void TupdateMgr::Whole(const std::function<void()>& work) {
  TDBManager& dbm = *qvp->dbm;
  // A transaction is opened only on PostgreSQL and only when none is open. Inside an outer
  // transaction the work simply joins it, and whoever opened that one decides on commit or
  // rollback; on other engines the work runs directly.
  const bool own = dbm.Connection && dbm.Connection->IsPostgres() && !dbm.InTransaction();
  if (!own) return work();
  // The name is copied before the work runs, so the start, the commit and the rollback all address
  // the same connection even if the work changes gf().connectionname.
  const std::string connection = gf().connectionname;
  dbm.StartTransaction(connection);
  const size_t failed = failures_.size();
  try {
    work();
    // A step that said it could not do its work leaves nothing of it.
    if (failures_.size() > failed) dbm.RollBack(connection);
    else dbm.Commit(connection);
  } catch (...) {
    try {
      // The transaction may already have ended when the exception arrives, for example when the
      // failure came from the commit, so it is rolled back only if still open.
      if (dbm.InTransaction()) dbm.RollBack(connection);
    } catch (const std::exception&) {
      // The step's own failure is the one worth raising.
    }
    // Raises the exception from the work again, not one from the rollback, since the inner handler
    // has already finished with its own.
    throw;
  }
}

// The count comes back as the text of the field, not as a number. With counted set to "distinct
// recordid" the query reads "select count(distinct recordid) as n from" and the table. The read
// runs under a savepoint because on PostgreSQL a failed statement would otherwise block the rest
// of an open transaction.
std::string TupdateMgr::RowCount(const std::string& table, const std::string& counted) {
  std::string count;
  qvp->dbm->ReadUnderSavepoint([&] {
    std::unique_ptr<TXDS> q = qvp->dbm->GetXDS();
    q->SetSqlText("select count(" + counted + ") as n from " + table);
    q->open();
    count = q->fieldbyname("n").AsString();
  });
  return count;
}

bool TupdateMgr::IsBlobColumn(const std::string& table, const std::string& column) {
  bool blob = false;
  try {
    qvp->dbm->ReadUnderSavepoint([&] {
      std::unique_ptr<TXDS> q = qvp->dbm->GetXDS();
      q->SetBuffered(true);
      // The condition is never true, so the query brings no rows and serves only to learn the
      // column types, whatever the size of the table.
      q->SetSqlText("select * from " + table + " where 1=2");
      q->open();
      const std::optional<TXField> field = q->findfield(column);
      // A column that is not found leaves the optional empty and the answer false. A caller
      // therefore cannot tell a missing column from one of another type, nor from a table that
      // could not be read.
      blob = field && field->DataType() == qv::sql::FieldKind::Blob;
    });
  } catch (const std::exception&) {
    return false;
  }
  return blob;
}

void TupdateMgr::NotAvailable(const char* name) {
  // When a step calls this, DispatchStep catches the exception and records it as that step's
  // failure, and the walk goes on.
  throw QvException(std::string(name) + " is not available in this version of the upgrade");
}

void TupdateMgr::execUpdate() {
  StepProgress();
  // The same engine can run more than once, so what an earlier run left behind is reset before a
  // step can add to it. References obtained from Failures() or Notes() show the emptied lists from
  // here on.
  structureUpgraded = false;
  prodidupdated = false;
  failures_.clear();
  notes_.clear();
  formMirrorsDue_ = false;
  TGeneralFunctions& g = gf();
  Trace("Quvex  Version No = " + g.fileverno);
  Trace("Project Version No     = " + g.appverno);
  // Versions are compared as numbers because as text "10.0" would sort before "9.0". Three of them
  // matter: the project's, the program's, and the lowest one a row may have.
  const double project = TGeneralFunctions::GetNumericVerNo(g.appverno);
  const double program = TGeneralFunctions::GetNumericVerNo(g.exeverno);
  const double lowest = TGeneralFunctions::GetNumericVerNo(g.fileverno);
  constexpr double kVersion8 = 8000000;
  if (program >= kVersion8 && project < kVersion8) {
    // This call does not pass through DispatchStep, so the step's name is set by hand for Fail,
    // and an exception leaves execUpdate before a single row has run. A project already at version
    // 8 or above skips it.
    runningStep_ = "prodidupdate";
    prodidupdate();
  }
  // With equal versions, or a project newer than the program, nothing is walked.
  if (!(program > project)) return;
  for (const auto& row : updVerDetails->tv) {
    try {
      const double version = TGeneralFunctions::GetNumericVerNo(row->verno);
      // A row must reach the larger of the two bounds. If the project is at 9 and the lowest is
      // 10, a row of 9 is skipped and a row of 10 runs. A row equal to the project's version runs
      // again, so steps have to cope with work that is already done.
      if (version < lowest || version < project) continue;
      Trace(">> Updating version " + row->verno);
      StepProgress();
      // A row can carry a step, a statement or both. The step goes first, so the statement can
      // build on what it made, and the statement still runs after a step that failed, because
      // DispatchStep keeps the step's exception to itself.
      if (!row->progname.empty()) {
        if (host) host->SetStatus("Executing " + row->progname);
        DispatchStep(row->progname);
      }
      if (!row->sql.empty()) {
        try {
          qvp->ExecSQL(row->sql, "", "", true);
          Trace("Firing SQL :- " + row->sql + " - <<OK>>");
        } catch (const std::exception& e) {
          Trace("Firing SQL :- " + row->sql + " - <<error>> : " + e.what());
        }
      }
    } catch (const std::exception&) {
      // A row that fails leaves the walk going on with the next one.
    }
  }
}

void TupdateMgr::DispatchStep(const std::string& name) {
  // A step is reachable from the registry only through an entry here: a name without one runs
  // nothing and reports nothing. A new step therefore needs its method and its line in this table.
  // The table is static and so is built once, at the first call.
  static const TStepEntry kSteps[] = {
      {"update32", &TupdateMgr::update32},
      {"update33", &TupdateMgr::update33},
      {"alignmentcorrection", &TupdateMgr::alignmentcorrection},
      {"updateprintform", &TupdateMgr::updateprintform},
      {"update731", &TupdateMgr::update731},
      {"update733", &TupdateMgr::update733},
      {"update736", &TupdateMgr::update736},
      {"createpageOrder", &TupdateMgr::createpageOrder},
      {"upgradetstruct", &TupdateMgr::upgradetstruct},
      {"update741", &TupdateMgr::update741},
      {"UpdatePorderOneTime", &TupdateMgr::UpdatePorderOneTime},
      {"updateimgtable", &TupdateMgr::updateimgtable},
      {"update7444", &TupdateMgr::update7444},
      {"CreateFormSizeTable", &TupdateMgr::CreateFormSizeTable},
      {"CreatelViewTable", &TupdateMgr::CreatelViewTable},
      {"upgradeTree", &TupdateMgr::upgradeTree},
      {"upgradeRelation", &TupdateMgr::upgradeRelation},
      {"createqvscheduler", &TupdateMgr::createqvscheduler},
      {"creategraphtable", &TupdateMgr::creategraphtable},
      {"createpdfimagetable", &TupdateMgr::createpdfimagetable},
      {"updatepdfformat", &TupdateMgr::updatepdfformat},
      {"CreateErrorLogtable", &TupdateMgr::CreateErrorLogtable},
      {"createqvcustomviews", &TupdateMgr::createqvcustomviews},
      {"createfillgriddeftable", &TupdateMgr::createfillgriddeftable},
      {"AlterPrintsTable", &TupdateMgr::AlterPrintsTable},
      {"alterconnectiontable", &TupdateMgr::alterconnectiontable},
      {"createqvschematable", &TupdateMgr::createqvschematable},
      {"alterpdfimagetable", &TupdateMgr::alterpdfimagetable},
      {"UpdateInbox", &TupdateMgr::UpdateInbox},
      {"UpdateDependencies", &TupdateMgr::UpdateDependencies},
      {"Createqvpagedetail", &TupdateMgr::Createqvpagedetail},
      {"Workflowrelated", &TupdateMgr::Workflowrelated},
      {"update7760", &TupdateMgr::update7760},
      {"update7763", &TupdateMgr::update7763},
      {"updateforaddfields", &TupdateMgr::updateforaddfields},
      {"adddelegatetable", &TupdateMgr::adddelegatetable},
      {"updatehistorytable", &TupdateMgr::updatehistorytable},
      {"adddelegatedtaskstable", &TupdateMgr::adddelegatedtaskstable},
      {"alterqvtaskstable", &TupdateMgr::alterqvtaskstable},
      {"createpopupsizes", &TupdateMgr::createpopupsizes},
      {"updatepdfflagtotstructsxml", &TupdateMgr::updatepdfflagtotstructsxml},
      {"CreateMultiSelectTables", &TupdateMgr::CreateMultiSelectTables},
      {"CreateReportingTo", &TupdateMgr::CreateReportingTo},
      {"UpdPageType", &TupdateMgr::UpdPageType},
      {"alterqvusertable", &TupdateMgr::alterqvusertable},
      {"createusersequencetable", &TupdateMgr::createusersequencetable},
      {"altersequencetable", &TupdateMgr::altersequencetable},
      {"languageupdate", &TupdateMgr::languageupdate},
      {"addactiveflag", &TupdateMgr::addactiveflag},
      {"createqvconstraints", &TupdateMgr::createqvconstraints},
      {"prodidupdate", &TupdateMgr::prodidupdate},
      {"updateqvattachworkflow", &TupdateMgr::updateqvattachworkflow},
      {"createqvmessagetable", &TupdateMgr::createqvmessagetable},
      {"createuserprofiletables", &TupdateMgr::createuserprofiletables},
      {"createqvsites", &TupdateMgr::createqvsites},
      {"createcolumnimportstruct", &TupdateMgr::createcolumnimportstruct},
      {"deletefromqvschema", &TupdateMgr::deletefromqvschema},
      {"createtableforlog", &TupdateMgr::createtableforlog},
      {"createprintprmstable", &TupdateMgr::createprintprmstable},
      {"createpktsandlogtables", &TupdateMgr::createpktsandlogtables},
      {"createappslevelcolumn", &TupdateMgr::createappslevelcolumn},
      {"createwfrolescolumn", &TupdateMgr::createwfrolescolumn},
      {"createtablesfortarninmssql", &TupdateMgr::createtablesfortarninmssql},
      {"createtablesfortarninoracle", &TupdateMgr::createtablesfortarninoracle},
      {"createtableforpromotion", &TupdateMgr::createtableforpromotion},
      {"alterqvpexchangetable", &TupdateMgr::alterqvpexchangetable},
      {"alteroutboundtable", &TupdateMgr::alteroutboundtable},
      {"createtablesfortarninmysql", &TupdateMgr::createtablesfortarninmysql},
      {"inouttotarninout", &TupdateMgr::inouttotarninout},
      {"alterquvexlogtable", &TupdateMgr::alterquvexlogtable},
      {"AlterAttachWorkflowTbl", &TupdateMgr::AlterAttachWorkflowTbl},
      {"createstructtables", &TupdateMgr::createstructtables},
      {"updatestructtables", &TupdateMgr::updatestructtables},
      {"CreateSequence", &TupdateMgr::CreateSequence},
      {"CreateAlterQuvexLogTable", &TupdateMgr::CreateAlterQuvexLogTable},
      {"CreateAlterQvAuditTable", &TupdateMgr::CreateAlterQvAuditTable},
      {"CreateAlterQvLanguageTable", &TupdateMgr::CreateAlterQvLanguageTable},
      {"AlterQvpFldsTable", &TupdateMgr::AlterQvpFldsTable},
      {"AlterStructTables", &TupdateMgr::AlterStructTables},
      {"alterquvexlogtablefordbtime", &TupdateMgr::alterquvexlogtablefordbtime},
      {"CreateDireroreportstables", &TupdateMgr::CreateDireroreportstables},
      {"alterhistorytable", &TupdateMgr::alterhistorytable},
      {"createdueactinqvtasks", &TupdateMgr::createdueactinqvtasks},
      {"AlterTableForSendRecvPKTS", &TupdateMgr::AlterTableForSendRecvPKTS},
      {"createimportdetailstables", &TupdateMgr::CreateImportDetailsTables},
      {"AlterDirerolink", &TupdateMgr::AlterDirerolink},
      {"AddColFinalApproveInDelTasks", &TupdateMgr::AddColFinalApproveInDelTasks},
      {"alterqvusers", &TupdateMgr::alterqvusers},
      {"Addleftfields", &TupdateMgr::Addleftfields},
      {"CreatePublishPropstable", &TupdateMgr::CreatePublishPropstable},
      {"AlterQvCustomviewsTable", &TupdateMgr::AlterQvCustomviewsTable},
      {"createqvtranscontroltable", &TupdateMgr::createqvtranscontroltable},
      {"createqvp_versions", &TupdateMgr::createqvp_versions},
      {"AlterQvlanguage", &TupdateMgr::AlterQvlanguage},
      {"CreateQvprintingTable", &TupdateMgr::CreateQvprintingTable},
      {"CreateQvpCustomTypes", &TupdateMgr::CreateQvpCustomTypes},
      {"CreateandAlterTablesForMassUpdate", &TupdateMgr::CreateandAlterTablesForMassUpdate},
      {"AlterQvpExchangeTableForPrefix", &TupdateMgr::AlterQvpExchangeTableForPrefix},
      {"AddMacidInQvAuditTable", &TupdateMgr::AddMacidInQvAuditTable},
      {"AddStructureForDigitalSignature", &TupdateMgr::AddStructureForDigitalSignature},
      {"AlterQvPagesTableForOmnilens", &TupdateMgr::AlterQvPagesTableForOmnilens},
      {"AddTablesForDOTNetChanges", &TupdateMgr::AddTablesForDOTNetChanges},
      {"AlterStructureForDigitalSignature", &TupdateMgr::AlterStructureForDigitalSignature},
      {"AlterPublishPropsTable", &TupdateMgr::AlterPublishPropsTable},
      {"CreateTableForSQLPerfomance", &TupdateMgr::CreateTableForSQLPerfomance},
      {"AddFieldsInQvScheduler", &TupdateMgr::AddFieldsInQvScheduler},
      {"AddFieldsInPublishPropsTableForCloud", &TupdateMgr::AddFieldsInPublishPropsTableForCloud},
      {"AddFieldsInIviewSubtotals", &TupdateMgr::AddFieldsInIviewSubtotals},
      {"AddFieldsInIviewSQL", &TupdateMgr::AddFieldsInIviewSQL},
      {"AddFieldsInIviewParams", &TupdateMgr::AddFieldsInIviewParams},
      {"AddFieldsInIviewButtons", &TupdateMgr::AddFieldsInIviewButtons},
      {"AddFieldsInIviewMain", &TupdateMgr::AddFieldsInIviewMain},
      {"CreateTableIviewHyperlink", &TupdateMgr::CreateTableIviewHyperlink},
      {"CreateTableIviewHypParamValues", &TupdateMgr::CreateTableIviewHypParamValues},
      {"AddFieldsInIviewColumns", &TupdateMgr::AddFieldsInIviewColumns},
      {"AddStructureForPerfIViewChanges", &TupdateMgr::AddStructureForPerfIViewChanges},
      {"AddFieldsInPublishPropsTable", &TupdateMgr::AddFieldsInPublishPropsTable},
      {"CreateTableForReportJobs", &TupdateMgr::CreateTableForReportJobs},
      {"CreateMySqlSequence", &TupdateMgr::CreateMySqlSequence},
      {"AddDebugFldInQvusersTable", &TupdateMgr::AddDebugFldInQvusersTable},
      {"AddFieldsInQvWorkflowTable", &TupdateMgr::AddFieldsInQvWorkflowTable},
      {"AddFieldsForTstructProps", &TupdateMgr::AddFieldsForTstructProps},
      {"CreateTstructTables", &TupdateMgr::CreateTstructTables},
      {"AlterConstraintsinQvAttachWorkflowTable",
       &TupdateMgr::AlterConstraintsinQvAttachWorkflowTable},
      {"UpdateStructTablesforQuvex98", &TupdateMgr::UpdateStructTablesforQuvex98},
      {"AddQvpCloudDevSettingsTable", &TupdateMgr::AddQvpCloudDevSettingsTable},
      {"AlterConnectionAndLogTable", &TupdateMgr::AlterConnectionAndLogTable},
      {"CreateNodeRelatedTables", &TupdateMgr::CreateNodeRelatedTables},
      {"CreateTablesForSearchMode", &TupdateMgr::CreateTablesForSearchMode},
      {"AddShortcutIntoQvPages", &TupdateMgr::AddShortcutIntoQvPages},
      {"AddFieldsForWorkflowMail", &TupdateMgr::AddFieldsForWorkflowMail},
      {"AddPublishDBVersion", &TupdateMgr::AddPublishDBVersion},
      {"AddQuvexMobileTableChanges", &TupdateMgr::AddQuvexMobileTableChanges},
      {"CreateQvpDraft", &TupdateMgr::CreateQvpDraft},
      {"AddQvpWebLogsTable", &TupdateMgr::AddQvpWebLogsTable},
      {"AddWSConfigTable", &TupdateMgr::AddWSConfigTable},
      {"AddingFieldsInQvWorkflowTable", &TupdateMgr::AddingFieldsInQvWorkflowTable},
      {"WidenImportCounts", &TupdateMgr::WidenImportCounts},
      {"AddRecordIndexes", &TupdateMgr::AddRecordIndexes},
  };
  const std::string lower = LowerCase(name);
  // Set before the lookup, so a Fail inside the step is counted against the name as the registry
  // row spells it.
  runningStep_ = name;
  try {
    for (const TStepEntry& step : kSteps) {
      // Whether case matters depends on the table's entry, not on the name passed in: "UPDATE32"
      // runs update32, while "updateporderonetime" matches nothing. The loop does not stop at a
      // match, so a name entered twice would run both routines.
      const bool match = ExactOnly(step.name) ? name == step.name : lower == LowerCase(step.name);
      if (match) (this->*step.routine)();
    }
  } catch (const std::exception& e) {
    // The failure ends only that step; the walk goes on, and the run knows
    // the step did not do its work.
    failures_.push_back({name, e.what()});
  }
}

// Clears the cached structure files of one project, looking only at the direct entries of its
// folder.
void TupdateMgr::DeleteLocalStructs() {
  TGeneralFunctions& g = gf();
  // The project name names a folder of the services' own cache, nothing else.
  if (!IsPlainFileName(g.AppName)) return;
  const std::filesystem::path folder = JoinPath(JoinPath(g.StartPath, "Structures"), g.AppName);
  std::error_code ec;
  // With the error code form a missing or unreadable folder simply answers false, and there is
  // nothing to delete.
  if (!std::filesystem::is_directory(folder, ec)) return;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    StepProgress();
    std::error_code ignored;
    // Each entry has its own error code, so a file that cannot be removed, perhaps because it is
    // in use, stays where it is and the loop goes on to the next one.
    if (!entry.is_directory(ignored)) std::filesystem::remove(entry.path(), ignored);
  }
}


}  // namespace qv
