// TupdateMgr: the 8.0 change of form storage (props of tstructs becomes a
// binary column holding the definition compressed), the rewrite of every
// form definition into it, and the way back to the copy kept in
// tmp_tstructs. No step here ever leaves the project without tstructs.
#include <exception>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

// Runs one statement in a transaction of its own on the call's connection,
// traced in full; true when it ran and was committed.
bool RunCommitted(TQvProvider& qvp, TUpgradeStep& step, const std::string& statement,
                  const std::function<void()>& progress) {
  TDBManager& dbm = *qvp.dbm;
  const std::string& connection = dbm.gf.connectionname;
  if (progress) progress();
  try {
    if (!dbm.InTransaction()) dbm.StartTransaction(connection);
    step.RunOrRaise(statement);
    step.Trace("Firing SQL " + statement + " <OK>");
    if (dbm.InTransaction()) dbm.Commit(connection);
    return true;
  } catch (const std::exception& e) {
    try {
      if (dbm.InTransaction()) dbm.RollBack(connection);
    } catch (const std::exception&) {
    }
    step.Trace("Firing SQL " + statement + " <error> " + e.what());
    return false;
  }
}

std::string RowCount(TQvProvider& qvp, const std::string& table) {
  std::unique_ptr<TXDS> q = qvp.dbm->GetXDS();
  q->SetSqlText("select count(*) as n from " + table);
  q->open();
  return q->fieldbyname("n").AsString();
}

// The role list of the call, set to "default" while a walk over every
// definition runs and put back on every way out.
class TAllRoles {
 public:
  explicit TAllRoles(TGeneralFunctions& gf)
      : gf_(gf), roles_(gf.userroles), quoted_(gf.inuserroles) {
    gf_.userroles = "default";
    gf_.inuserroles = "'default'";
  }
  ~TAllRoles() {
    gf_.userroles = roles_;
    gf_.inuserroles = quoted_;
  }
  TAllRoles(const TAllRoles&) = delete;
  TAllRoles& operator=(const TAllRoles&) = delete;

 private:
  TGeneralFunctions& gf_;
  std::string roles_, quoted_;
};

}  // namespace

bool TupdateMgr::IsPropsBlob() {
  try {
    std::unique_ptr<TXDS> q = qvp->dbm->GetXDS();
    q->SetBuffered(true);
    q->SetSqlText("select * from tstructs");
    q->open();
    const std::optional<TXField> props = q->findfield("props");
    return props && props->DataType() == qv::sql::FieldKind::Blob;
  } catch (const std::exception&) {
    return false;
  }
}

void TupdateMgr::prodidupdate() {
  Trace("Executing ProdIDUpdate");
  if (prodidupdated || !qvp->TableFound("tstructs")) return;
  const bool alreadyBlob = IsPropsBlob();
  if (!alreadyBlob) {
    TUpgradeStep step = Step();
    auto run = [&](const std::string& sql) {
      return RunCommitted(*qvp, step, sql, [this] { StepProgress(); });
    };
    if (qvp->TableFound("tmp_tstructs")) run("drop table tmp_tstructs");
    run("create table tmp_tstructs as select * from tstructs");
    // The definitions go only once the copy holds every one of them.
    bool copied = false;
    try {
      copied = qvp->TableFound("tmp_tstructs") &&
               RowCount(*qvp, "tmp_tstructs") == RowCount(*qvp, "tstructs");
    } catch (const std::exception& e) {
      Trace(std::string("Checking tmp_tstructs <error> ") + e.what());
    }
    if (!copied) {
      Trace("tmp_tstructs does not hold every form definition; tstructs is left as it was");
      if (host) host->ShowMessage("Product ID not updated properly");
      return;
    }
    if (!run("alter table tstructs drop column props")) {
      if (host) host->ShowMessage("Product ID not updated properly");
      return;
    }
    if (!run("alter table tstructs add props blob")) {
      // Without the binary column tstructs takes its rows back from the copy.
      run("drop table tstructs");
      run("create table tstructs as select * from tmp_tstructs");
      if (host) host->ShowMessage("Product ID not updated properly");
      return;
    }
  }
  prodidupdated = ProdIDUpgrade(alreadyBlob);
  if (!prodidupdated && host) host->ShowMessage("Product ID not updated properly");
}

bool TupdateMgr::ProdIDUpgrade(bool chkupdate) {
  gf().dbmflag = "qvpman";
  TAllRoles allRoles(gf());
  TXmlDoc list = qvp->GetAllStructures("tstructs");
  const std::string table = chkupdate ? "tstructs" : "tmp_tstructs";
  bool result = true;
  for (pugi::xml_node entry : list->document_element().children()) {
    if (entry.type() != pugi::node_element) continue;
    const std::string name = entry.name();
    const std::string caption = entry.text().get();
    try {
      TXmlDoc form = qvp->GetStructure(table, name, "", "");
      Trace("Upgrading TStruct " + caption);
      StepProgress();
      qvp->SetStructure("tstructs", name, caption, *form, false);
    } catch (const std::exception&) {
      const std::string message = "Error in upgrading tstruct " + caption + "(" + name + ").";
      Trace(message);
      if (host) host->ShowMessage(message);
      result = false;
    }
  }
  return result;
}

void TupdateMgr::DownGradeVersion() {
  Trace("Executing DownGradeVersion");
  if (!qvp->TableFound("tmp_tstructs")) {
    if (host) host->ShowMessage("This version cannot downgrade");
    return;
  }
  if (!qvp->TableFound("tstructs")) return;
  TUpgradeStep step = Step();
  auto run = [&](const std::string& sql) {
    return RunCommitted(*qvp, step, sql, [this] { StepProgress(); });
  };
  // The current forms are kept until the copy has taken their place.
  constexpr const char* kKept = "tstructs_before_downgrade";
  if (qvp->TableFound(kKept)) run(std::string("drop table ") + kKept);
  if (!run(std::string("create table ") + kKept + " as select * from tstructs")) return;
  if (!run("drop table tstructs")) {
    run(std::string("drop table ") + kKept);
    return;
  }
  if (!run("create table tstructs as select * from tmp_tstructs"))
    run(std::string("create table tstructs as select * from ") + kKept);
  if (qvp->TableFound("tstructs")) run(std::string("drop table ") + kKept);
}

}  // namespace qv
