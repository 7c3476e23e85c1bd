// TStoreData: the record's lock. Every write of a stored record takes it
// before it reads the record, inside the transaction it commits in, so that
// what it joins, checks, computes and posts is the record as the write
// before it left it.
#include <string>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "foundation/uGeneralFunctions.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

void TStoreData::TakeRecordLock(double RecordId) {
  if (RecordId <= 0) return;
  // Outside a transaction the lock would end with its statement.
  if (!dbm().InTransaction())
    throw QvException("Record " + IdText(RecordId) + " of form " + fTransType +
                      " is read for a write outside its transaction");
  // The form's lock first, then the record's: every write waits in one order.
  KeepFormLock();
  if (const std::string missing = MissingRecordText(RecordId, true); !missing.empty()) throw QvException(missing);
  lockedRecord_ = RecordId;
  Trace("The record " + IdText(RecordId) + " is locked to the end of the transaction");
}

std::string TStoreData::LatestRead(const std::string& select, double RecordId) const {
  const bool locked = readLatest_ || (RecordId > 0 && RecordId == lockedRecord_ && dbm().InTransaction());
  if (!locked || !IsMySqlFamily(connection->DbType)) return select;
  return RowLockSql(connection->DbType, gf().forupdate, select);
}

}  // namespace qv
