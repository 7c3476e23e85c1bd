// The steps of later platform versions, filled in by the next parts of the
// upgrade engine; until then each raises "... is not available", which the
// dispatcher drops, so a walk goes on past them.
#include "upgrade/uUpdateMgr.h"

namespace qv {

// Each body in this file passes its own method's name, as a string, to NotAvailable and does
// nothing else: no statement is run and no member is changed here. The compiler does not compare
// the string with the method, so a renamed step needs its text changed by hand, or the message
// names a step that no longer exists.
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
// Not the same step as AlterStructureForDigitalSignature below. The two texts differ in their
// first word, which is what tells the two apart in a message.
void TupdateMgr::AddStructureForDigitalSignature() {
  NotAvailable("AddStructureForDigitalSignature");
}
void TupdateMgr::AlterQvPagesTableForOmnilens() { NotAvailable("AlterQvPagesTableForOmnilens"); }
void TupdateMgr::AddTablesForDOTNetChanges() { NotAvailable("AddTablesForDOTNetChanges"); }
void TupdateMgr::AlterStructureForDigitalSignature() {
  NotAvailable("AlterStructureForDigitalSignature");
}
void TupdateMgr::AddFieldsInQvScheduler() { NotAvailable("AddFieldsInQvScheduler"); }
// The text of AddFieldsInPublishPropsTable is the beginning of this one, so a search for the
// shorter name finds both steps; the ending "ForCloud" marks this one.
void TupdateMgr::AddFieldsInPublishPropsTableForCloud() {
  NotAvailable("AddFieldsInPublishPropsTableForCloud");
}
void TupdateMgr::AddFieldsInIviewSubtotals() { NotAvailable("AddFieldsInIviewSubtotals"); }
void TupdateMgr::AddFieldsInIviewSQL() { NotAvailable("AddFieldsInIviewSQL"); }
void TupdateMgr::AddFieldsInIviewParams() { NotAvailable("AddFieldsInIviewParams"); }
void TupdateMgr::AddFieldsInIviewButtons() { NotAvailable("AddFieldsInIviewButtons"); }
void TupdateMgr::AddFieldsInIviewMain() { NotAvailable("AddFieldsInIviewMain"); }
// The hyperlink table and its parameter values are two separate steps, and each raises its own
// message.
void TupdateMgr::CreateTableIviewHyperlink() { NotAvailable("CreateTableIviewHyperlink"); }
void TupdateMgr::CreateTableIviewHypParamValues() {
  NotAvailable("CreateTableIviewHypParamValues");
}
void TupdateMgr::AddFieldsInIviewColumns() { NotAvailable("AddFieldsInIviewColumns"); }
void TupdateMgr::AddStructureForPerfIViewChanges() {
  NotAvailable("AddStructureForPerfIViewChanges");
}
void TupdateMgr::AddFieldsInPublishPropsTable() { NotAvailable("AddFieldsInPublishPropsTable"); }
void TupdateMgr::AddPublishDBVersion() { NotAvailable("AddPublishDBVersion"); }

}  // namespace qv
