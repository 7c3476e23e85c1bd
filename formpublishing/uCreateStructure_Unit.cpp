// TCreateStructure: a publication as a unit: the lock on the form's name and
// the tables and columns a failed publication takes back.
#include <chrono>
#include <exception>
#include <functional>

#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uFormLock.h"
#include "database/uNamedLock.h"
#include "foundation/uClientText.h"
#include "formpublishing/uCreateStructure.h"
#include "metadata/uQvProvider.h"
#include "structureimport/uSchemaJournal.h"

namespace qv {

namespace {

// Long enough for the publications of a form queued behind one another.
constexpr std::chrono::seconds kPublishWait{60};

bool SchemaCommitsAtOnce(const TDBManager& dbm) {
  return dbm.Connection && !DdlIsTransactional(dbm.Connection->DbType);
}

}  // namespace

std::unique_ptr<TNamedLock> TCreateStructure::LockForPublishing(TDBManager& dbm, const std::string& transid) {
  return std::make_unique<TNamedLock>(dbm, "publish/" + LowerCase(transid), kPublishWait,
                                      "The form " + transid + " is being published by another call; try again later.");
}

void TCreateStructure::AsOneUnit(const std::function<void()>& work) {
  TDBManager& dbm = *Qvp->dbm;
  if (dbm.InTransaction()) {
    // The caller's transaction decides.
    BeginPublication();
    work();
    return;
  }
  const std::string name = dbm.gf.connectionname;
  if (!Journal) Journal = std::make_shared<TSchemaJournal>();
  dbm.StartTransaction(name);
  try {
    BeginPublication();
    work();
    dbm.Commit(name);
    Journal->Forget();
  } catch (...) {
    try {
      dbm.RollBack(name);
    } catch (const std::exception& e) {
      Trace("Error rolling back : " + std::string(e.what()));
    }
    // Where schema statements commit at once the rollback kept the tables
    // and columns the publication made: they go now.
    const std::string left = Journal->Undo(*Qvp);
    if (left.empty()) throw;
    ThrowLikeCurrent(CurrentFailureClientText("The publication of form " + FName) +
                         " The failed publication left behind: " + left + ".",
                     CurrentFailureDetail());
  }
}

void TCreateStructure::BeginPublication() {
  TDBManager& dbm = *Qvp->dbm;
  if (!lock_) lock_ = LockForPublishing(dbm, FName);
  // The form's writes in flight end first; new ones wait for the commit.
  if (!formLock_) formLock_ = LockForm(dbm, FName, TFormLockMode::Whole);
  if (Journal) return;
  Journal = std::make_shared<TSchemaJournal>();
  if (!SchemaCommitsAtOnce(dbm)) return;
  // The caller's transaction decides: rolled back, what was made goes too.
  std::shared_ptr<TSchemaJournal> journal = Journal;
  TDBManager* manager = &dbm;
  dbm.OnTransactionEnd([journal] { journal->Forget(); },
                       [journal, manager] {
                         TQvProvider provider(manager);
                         journal->Undo(provider);
                       });
}

}  // namespace qv
