// TStoreData: the form's lock over a write of one of its records, and the
// check that the write works on the definition the lock protects.
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "database/uCommittedRead.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uFormLock.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "platform/sql/SqlResult.h"
#include "platform/sql/SqlTypes.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

// The condition that finds the rows of the form bound as :name.
void AppendFormWhere(std::string& out, const TDBManager& dbm) { out.append(dbm.gf.SQLLower).append("(name)= :name "); }

qv::sql::Params FormParams(const std::string& form) {
  return {{"name", qv::sql::ParamType::Text, LowerCase(form)}};
}

// The database's digests of the parts of form `form` as committed now, as
// the form's build read them with its bytes: a part changed, added or gone
// changes the list, and only the digests cross the wire.
std::string CommittedDigests(TDBManager& dbm, const std::string& form) {
  // Written into one text: every save of the form asks it.
  const std::string digest = PartDigestSql(dbm.Connection->DbType, "props");
  std::string sql;
  sql.reserve(64 + digest.size() + dbm.gf.SQLLower.size());
  sql.append("select ").append(digest).append(" from tstructs where ");
  AppendFormWhere(sql, dbm);
  sql.append(" order by blobno");
  qv::sql::Params params = FormParams(form);
  std::string digests;
  if (const std::unique_ptr<qv::sql::Result> rows = QueryCommitted(dbm, sql, params)) {
    for (rows->First(); !rows->Eof(); rows->Next()) AddPartDigest(digests, rows->Text(0));
    return digests;
  }
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(std::move(sql));
  q->AssignParams(std::move(params));
  q->open();
  for (q->first(); !q->eof(); q->next()) AddPartDigest(digests, q->Fields(0).AsString());
  q->close();
  return digests;
}

// The stored bytes of form `form` as committed now, read as the form's
// build reads them.
std::string CommittedDefinition(TDBManager& dbm, const std::string& form) {
  std::string where;
  AppendFormWhere(where, dbm);
  const qv::sql::Params params = FormParams(form);
  std::string bytes;
  if (const std::unique_ptr<qv::sql::Result> rows =
          QueryCommitted(dbm, "select props from tstructs where " + where + " order by blobno", params)) {
    for (rows->First(); !rows->Eof(); rows->Next()) bytes += rows->Text(0);
    return bytes;
  }
  std::ostringstream stream;
  dbm.ReadMemo("props", "tstructs", where, stream, params);
  return stream.str();
}

}  // namespace

bool TStoreData::DefinitionChangedSinceBuilt() {
  if (builtDigests_) return CommittedDigests(dbm(), fTransType) != *builtDigests_;
  return builtFrom_ && std::hash<std::string>{}(CommittedDefinition(dbm(), fTransType)) != *builtFrom_;
}

void TStoreData::TakeFormLock() {
  // A write outside a transaction commits statement by statement: there is
  // no end to hold the lock to.
  if (!dbm().InTransaction()) return;
  LockForm(dbm(), fTransType, TFormLockMode::Shared);
  const TConnection* c = dbm().Connection;
  if (lockCheckedOn_ == c && lockCheckedIn_ == c->Transactions) return;
  if (DefinitionChangedSinceBuilt()) {
    Trace("The form " + fTransType + " was published since the call built it: the write runs again");
    // Counted as the victims of the database are, which the roads run again.
    ++gf().DeadlockVictims;
    throw qv::sql::SqlError(
        "The form " + fTransType + " was published while this record was being written; save it again.", "40001");
  }
  lockCheckedOn_ = c;
  lockCheckedIn_ = c->Transactions;
}

void TStoreData::KeepFormLock() {
  const TConnection* c = dbm().Connection;
  if (c && lockCheckedOn_ == c && lockCheckedIn_ == c->Transactions && c->InTransaction()) return;
  TakeFormLock();
}

}  // namespace qv
