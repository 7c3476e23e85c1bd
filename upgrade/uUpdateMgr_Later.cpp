// The steps of later platform versions, filled in by the next parts of the
// upgrade engine; until then each raises "... is not available", which the
// dispatcher drops, so a walk goes on past them.
#include "upgrade/uUpdateMgr.h"

namespace qv {

void TupdateMgr::createqvcustomviews() { NotAvailable("createqvcustomviews"); }
void TupdateMgr::AlterPrintsTable() { NotAvailable("AlterPrintsTable"); }
void TupdateMgr::alterpdfimagetable() { NotAvailable("alterpdfimagetable"); }
void TupdateMgr::UpdateDependencies() { NotAvailable("UpdateDependencies"); }
void TupdateMgr::Createqvpagedetail() { NotAvailable("Createqvpagedetail"); }
void TupdateMgr::Workflowrelated() { NotAvailable("Workflowrelated"); }
void TupdateMgr::updatehistorytable() { NotAvailable("updatehistorytable"); }
void TupdateMgr::adddelegatedtaskstable() { NotAvailable("adddelegatedtaskstable"); }
void TupdateMgr::alterqvtaskstable() { NotAvailable("alterqvtaskstable"); }
void TupdateMgr::createpopupsizes() { NotAvailable("createpopupsizes"); }
void TupdateMgr::updatepdfflagtotstructsxml() { NotAvailable("updatepdfflagtotstructsxml"); }
void TupdateMgr::CreateMultiSelectTables() { NotAvailable("CreateMultiSelectTables"); }
void TupdateMgr::CreateReportingTo() { NotAvailable("CreateReportingTo"); }
void TupdateMgr::UpdPageType() { NotAvailable("UpdPageType"); }
void TupdateMgr::alterqvusertable() { NotAvailable("alterqvusertable"); }
void TupdateMgr::createusersequencetable() { NotAvailable("createusersequencetable"); }
void TupdateMgr::altersequencetable() { NotAvailable("altersequencetable"); }
void TupdateMgr::languageupdate() { NotAvailable("languageupdate"); }
void TupdateMgr::addactiveflag() { NotAvailable("addactiveflag"); }
void TupdateMgr::createqvconstraints() { NotAvailable("createqvconstraints"); }
void TupdateMgr::prodidupdate() { NotAvailable("prodidupdate"); }
void TupdateMgr::updateqvattachworkflow() { NotAvailable("updateqvattachworkflow"); }
void TupdateMgr::createqvmessagetable() { NotAvailable("createqvmessagetable"); }
void TupdateMgr::createuserprofiletables() { NotAvailable("createuserprofiletables"); }
void TupdateMgr::createqvsites() { NotAvailable("createqvsites"); }
void TupdateMgr::createcolumnimportstruct() { NotAvailable("createcolumnimportstruct"); }
void TupdateMgr::deletefromqvschema() { NotAvailable("deletefromqvschema"); }
void TupdateMgr::createtableforlog() { NotAvailable("createtableforlog"); }
void TupdateMgr::createprintprmstable() { NotAvailable("createprintprmstable"); }
void TupdateMgr::createpktsandlogtables() { NotAvailable("createpktsandlogtables"); }
void TupdateMgr::createappslevelcolumn() { NotAvailable("createappslevelcolumn"); }
void TupdateMgr::createwfrolescolumn() { NotAvailable("createwfrolescolumn"); }
void TupdateMgr::createtablesfortarninmssql() { NotAvailable("createtablesfortarninmssql"); }
void TupdateMgr::createtablesfortarninoracle() { NotAvailable("createtablesfortarninoracle"); }
void TupdateMgr::createtableforpromotion() { NotAvailable("createtableforpromotion"); }
void TupdateMgr::alterqvpexchangetable() { NotAvailable("alterqvpexchangetable"); }
void TupdateMgr::alteroutboundtable() { NotAvailable("alteroutboundtable"); }
void TupdateMgr::createtablesfortarninmysql() { NotAvailable("createtablesfortarninmysql"); }
void TupdateMgr::inouttotarninout() { NotAvailable("inouttotarninout"); }
void TupdateMgr::alterquvexlogtable() { NotAvailable("alterquvexlogtable"); }
void TupdateMgr::AlterAttachWorkflowTbl() { NotAvailable("AlterAttachWorkflowTbl"); }
void TupdateMgr::createstructtables() { NotAvailable("createstructtables"); }
void TupdateMgr::updatestructtables() { NotAvailable("updatestructtables"); }
void TupdateMgr::CreateSequence() { NotAvailable("CreateSequence"); }
void TupdateMgr::CreateAlterQuvexLogTable() { NotAvailable("CreateAlterQuvexLogTable"); }
void TupdateMgr::CreateAlterQvAuditTable() { NotAvailable("CreateAlterQvAuditTable"); }
void TupdateMgr::CreateAlterQvLanguageTable() { NotAvailable("CreateAlterQvLanguageTable"); }
void TupdateMgr::AlterQvpFldsTable() { NotAvailable("AlterQvpFldsTable"); }
void TupdateMgr::AlterStructTables() { NotAvailable("AlterStructTables"); }
void TupdateMgr::alterquvexlogtablefordbtime() { NotAvailable("alterquvexlogtablefordbtime"); }
void TupdateMgr::CreateDireroreportstables() { NotAvailable("CreateDireroreportstables"); }
void TupdateMgr::alterhistorytable() { NotAvailable("alterhistorytable"); }
void TupdateMgr::createdueactinqvtasks() { NotAvailable("createdueactinqvtasks"); }
void TupdateMgr::AlterTableForSendRecvPKTS() { NotAvailable("AlterTableForSendRecvPKTS"); }
void TupdateMgr::AlterDirerolink() { NotAvailable("AlterDirerolink"); }
void TupdateMgr::AddColFinalApproveInDelTasks() { NotAvailable("AddColFinalApproveInDelTasks"); }
void TupdateMgr::alterqvusers() { NotAvailable("alterqvusers"); }
void TupdateMgr::Addleftfields() { NotAvailable("Addleftfields"); }
void TupdateMgr::CreatePublishPropstable() { NotAvailable("CreatePublishPropstable"); }
void TupdateMgr::AlterQvCustomviewsTable() { NotAvailable("AlterQvCustomviewsTable"); }
void TupdateMgr::createqvtranscontroltable() { NotAvailable("createqvtranscontroltable"); }
void TupdateMgr::createqvp_versions() { NotAvailable("createqvp_versions"); }
void TupdateMgr::AlterQvlanguage() { NotAvailable("AlterQvlanguage"); }
void TupdateMgr::CreateQvprintingTable() { NotAvailable("CreateQvprintingTable"); }
void TupdateMgr::CreateQvpCustomTypes() { NotAvailable("CreateQvpCustomTypes"); }
void TupdateMgr::CreateandAlterTablesForMassUpdate() {
  NotAvailable("CreateandAlterTablesForMassUpdate");
}
void TupdateMgr::AlterQvpExchangeTableForPrefix() {
  NotAvailable("AlterQvpExchangeTableForPrefix");
}
void TupdateMgr::AddMacidInQvAuditTable() { NotAvailable("AddMacidInQvAuditTable"); }
void TupdateMgr::AddStructureForDigitalSignature() {
  NotAvailable("AddStructureForDigitalSignature");
}
void TupdateMgr::AlterQvPagesTableForOmnilens() { NotAvailable("AlterQvPagesTableForOmnilens"); }
void TupdateMgr::AddTablesForDOTNetChanges() { NotAvailable("AddTablesForDOTNetChanges"); }
void TupdateMgr::AlterStructureForDigitalSignature() {
  NotAvailable("AlterStructureForDigitalSignature");
}
void TupdateMgr::AlterPublishPropsTable() { NotAvailable("AlterPublishPropsTable"); }
void TupdateMgr::CreateTableForSQLPerfomance() { NotAvailable("CreateTableForSQLPerfomance"); }
void TupdateMgr::AddFieldsInQvScheduler() { NotAvailable("AddFieldsInQvScheduler"); }
void TupdateMgr::AddFieldsInPublishPropsTableForCloud() {
  NotAvailable("AddFieldsInPublishPropsTableForCloud");
}
void TupdateMgr::AddFieldsInIviewSubtotals() { NotAvailable("AddFieldsInIviewSubtotals"); }
void TupdateMgr::AddFieldsInIviewSQL() { NotAvailable("AddFieldsInIviewSQL"); }
void TupdateMgr::AddFieldsInIviewParams() { NotAvailable("AddFieldsInIviewParams"); }
void TupdateMgr::AddFieldsInIviewButtons() { NotAvailable("AddFieldsInIviewButtons"); }
void TupdateMgr::AddFieldsInIviewMain() { NotAvailable("AddFieldsInIviewMain"); }
void TupdateMgr::CreateTableIviewHyperlink() { NotAvailable("CreateTableIviewHyperlink"); }
void TupdateMgr::CreateTableIviewHypParamValues() {
  NotAvailable("CreateTableIviewHypParamValues");
}
void TupdateMgr::AddFieldsInIviewColumns() { NotAvailable("AddFieldsInIviewColumns"); }
void TupdateMgr::AddStructureForPerfIViewChanges() {
  NotAvailable("AddStructureForPerfIViewChanges");
}
void TupdateMgr::AddFieldsInPublishPropsTable() { NotAvailable("AddFieldsInPublishPropsTable"); }
void TupdateMgr::CreateTableForReportJobs() { NotAvailable("CreateTableForReportJobs"); }
void TupdateMgr::CreateMySqlSequence() { NotAvailable("CreateMySqlSequence"); }
void TupdateMgr::AddDebugFldInQvusersTable() { NotAvailable("AddDebugFldInQvusersTable"); }
void TupdateMgr::AddFieldsInQvWorkflowTable() { NotAvailable("AddFieldsInQvWorkflowTable"); }
void TupdateMgr::AddFieldsForTstructProps() { NotAvailable("AddFieldsForTstructProps"); }
void TupdateMgr::CreateTstructTables() { NotAvailable("CreateTstructTables"); }
void TupdateMgr::AlterConstraintsinQvAttachWorkflowTable() {
  NotAvailable("AlterConstraintsinQvAttachWorkflowTable");
}
void TupdateMgr::UpdateStructTablesforQuvex98() { NotAvailable("UpdateStructTablesforQuvex98"); }
void TupdateMgr::AddQvpCloudDevSettingsTable() { NotAvailable("AddQvpCloudDevSettingsTable"); }
void TupdateMgr::AlterConnectionAndLogTable() { NotAvailable("AlterConnectionAndLogTable"); }
void TupdateMgr::CreateNodeRelatedTables() { NotAvailable("CreateNodeRelatedTables"); }
void TupdateMgr::CreateTablesForSearchMode() { NotAvailable("CreateTablesForSearchMode"); }
void TupdateMgr::AddShortcutIntoQvPages() { NotAvailable("AddShortcutIntoQvPages"); }
void TupdateMgr::AddFieldsForWorkflowMail() { NotAvailable("AddFieldsForWorkflowMail"); }
void TupdateMgr::AddPublishDBVersion() { NotAvailable("AddPublishDBVersion"); }
void TupdateMgr::AddQuvexMobileTableChanges() { NotAvailable("AddQuvexMobileTableChanges"); }
void TupdateMgr::AddQvpWebLogsTable() { NotAvailable("AddQvpWebLogsTable"); }
void TupdateMgr::AddWSConfigTable() { NotAvailable("AddWSConfigTable"); }
void TupdateMgr::AddingFieldsInQvWorkflowTable() { NotAvailable("AddingFieldsInQvWorkflowTable"); }

}  // namespace qv
