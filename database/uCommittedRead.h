// Reads that must see what other sessions have committed by now, for a
// check made under a lock: a transaction on MySQL or MariaDB (repeatable
// read) answers its plain reads from the view it took at its first read,
// so such a check, there, reads on a connection of the pool outside the
// call's transaction. On the call's thread, as its manager.
#pragma once

#include <memory>
#include <string>

#include "database/uXDS.h"
#include "platform/sql/SqlResult.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

class TDBManager;

// Whether the manager's connection answers plain reads from a view older
// than what is committed now: MySQL and MariaDB while a transaction is open.
bool KeepsOlderView(const TDBManager& dbm);

// The rows of `sql` with `params` as committed now, read outside the
// manager's transaction, when the manager's own connection would answer
// from an older view (MySQL and MariaDB while a transaction is open); null
// where the connection's own reads see what is committed (read committed,
// or no transaction). Raises SqlError when the read fails.
std::unique_ptr<qv::sql::Result> QueryCommitted(TDBManager& dbm, const std::string& sql,
                                                const qv::sql::Params& params);

// Whether `query` (its SQL and bound parameters set, on the manager's
// connection) finds a row: in what that connection sees, its own
// transaction's writes included, or in what is committed now. Raises
// QvException (a SqlError) when either read fails; the query is left closed.
bool FindsRowNow(TDBManager& dbm, TXDS& query);

}  // namespace qv
