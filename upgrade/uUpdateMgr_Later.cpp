// The steps of later platform versions, filled in by the next parts of the
// upgrade engine; until then each raises "... is not available", which the
// dispatcher drops, so a walk goes on past them.
#include "upgrade/uUpdateMgr.h"

namespace qv {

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
void TupdateMgr::AddQuvexMobileTableChanges() { NotAvailable("AddQuvexMobileTableChanges"); }
void TupdateMgr::AddQvpWebLogsTable() { NotAvailable("AddQvpWebLogsTable"); }
void TupdateMgr::AddWSConfigTable() { NotAvailable("AddWSConfigTable"); }
void TupdateMgr::AddingFieldsInQvWorkflowTable() { NotAvailable("AddingFieldsInQvWorkflowTable"); }

}  // namespace qv
