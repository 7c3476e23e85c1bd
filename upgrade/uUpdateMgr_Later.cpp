// The steps of later platform versions, filled in by the next parts of the
// upgrade engine; until then each raises "... is not available", which the
// dispatcher drops, so a walk goes on past them.
#include "upgrade/uUpdateMgr.h"

namespace qv {

void TupdateMgr::AlterTableForSendRecvPKTS() { NotAvailable("AlterTableForSendRecvPKTS"); }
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
