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
#include "upgrade/uUpgradeJournal.h"

namespace qv {

namespace {

// Runs one statement in a transaction of its own on the call's connection
// (inside the step's transaction when one is open), traced in full; true
// when it ran and was committed.
bool RunCommitted(TQvProvider& qvp, TUpgradeStep& step, const std::string& statement,
                  const std::function<void()>& progress) {
  TDBManager& dbm = *qvp.dbm;
  const std::string& connection = dbm.gf.connectionname;
  if (progress) progress();
  const bool own = !dbm.InTransaction();
  try {
    if (own) dbm.StartTransaction(connection);
    step.RunOrRaise(statement);
    step.Trace("Firing SQL " + statement + " <OK>");
    if (own && dbm.InTransaction()) dbm.Commit(connection);
    return true;
  } catch (const std::exception& e) {
    try {
      if (own && dbm.InTransaction()) dbm.RollBack(connection);
    } catch (const std::exception&) {
    }
    step.Trace("Firing SQL " + statement + " <error> " + e.what());
    return false;
  }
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

bool TupdateMgr::IsPropsBlob() { return IsBlobColumn("tstructs", "props"); }

void TupdateMgr::prodidupdate() {
  Trace("Executing ProdIDUpdate");
  if (prodidupdated || !qvp->TableFound("tstructs")) return;
  TUpgradeJournal journal(*qvp);
  constexpr const char* kKey = "prodidupdate";
  Whole([&] {
    // Once the copy is complete the journal says so, and from then on every
    // run works from the copy: the definitions may no longer be in tstructs.
    const bool copied = journal.Stage(kKey) == "copied";
    const bool alreadyBlob = !copied && IsPropsBlob();
    if (!alreadyBlob) {
      TUpgradeStep step = Step();
      auto run = [&](const std::string& sql) {
        return RunCommitted(*qvp, step, sql, [this] { StepProgress(); });
      };
      if (!copied) {
        // tstructs still holds every definition: a copy left by a run that
        // ended before its copy was complete can go.
        if (qvp->TableFound("tmp_tstructs")) run("drop table tmp_tstructs");
        run("create table tmp_tstructs as select * from tstructs");
        bool complete = false;
        try {
          complete = qvp->TableFound("tmp_tstructs") &&
                     RowCount("tmp_tstructs") == RowCount("tstructs");
        } catch (const std::exception& e) {
          Trace(std::string("Checking tmp_tstructs <error> ") + e.what());
        }
        if (!complete) {
          Trace("tmp_tstructs does not hold every form definition; tstructs is left as it was");
          return Fail("Product ID not updated properly");
        }
        journal.Note(kKey, "copied");
      }
      if (qvp->FieldFound("props", "tstructs") && !IsPropsBlob() &&
          !run("alter table tstructs drop column props"))
        return Fail("Product ID not updated properly");
      // A column that cannot be made leaves the step noted as copied: the
      // next run makes it and writes the definitions from the copy.
      if (!qvp->FieldFound("props", "tstructs") && !run("alter table tstructs add props blob"))
        return Fail("Product ID not updated properly");
    }
    prodidupdated = ProdIDUpgrade(alreadyBlob);
    if (!prodidupdated) return Fail("Product ID not updated properly");
    journal.Done(kKey);
  });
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
      qvp->dbm->Connection->UnderSavepoint([&] {
        TXmlDoc form = qvp->GetStructure(table, name, "", "");
        Trace("Upgrading TStruct " + caption);
        StepProgress();
        qvp->SetStructure("tstructs", name, caption, *form, false);
      });
    } catch (const std::exception&) {
      const std::string message = "Error in upgrading tstruct " + caption + "(" + name + ").";
      Trace(message);
      Fail(message);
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
