// TCreateStructure: a publication as a unit: the lock on the form's name and
// the tables and columns a failed publication takes back.
#include <chrono>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uNamedLock.h"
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

void TCreateStructure::BeginPublication() {
  TDBManager& dbm = *Qvp->dbm;
  if (!lock_) lock_ = LockForPublishing(dbm, FName);
  if (Journal) return;
  Journal = std::make_shared<TSchemaJournal>();
  ownJournal_ = true;
  if (!dbm.InTransaction() || !SchemaCommitsAtOnce(dbm)) return;
  // The caller's transaction decides: rolled back, what was made goes too.
  std::shared_ptr<TSchemaJournal> journal = Journal;
  TDBManager* manager = &dbm;
  dbm.OnTransactionEnd([journal] { journal->Forget(); },
                       [journal, manager] {
                         TQvProvider provider(manager);
                         journal->Undo(provider);
                       });
}

void TCreateStructure::PublicationStored() {
  if (ownJournal_ && Journal && !Qvp->dbm->InTransaction()) Journal->Forget();
}

std::string TCreateStructure::PublicationFailed(const std::string& message) {
  // In a transaction a schema statement now would commit the caller's work:
  // its rollback undoes instead.
  if (!ownJournal_ || !Journal || Journal->Empty() || Qvp->dbm->InTransaction()) return message;
  const std::string left = Journal->Undo(*Qvp);
  return left.empty() ? message : message + " The failed publication left behind: " + left + ".";
}

}  // namespace qv
