// The queue-row discipline of the action engine's batch jobs (repost of
// generation maps, bulk approval, overdue tasks, report-template HTML jobs).
// Each row runs in a transaction of its own unless the caller already holds
// one (then the rows join it and nothing is committed or rolled back here).
// A row is claimed before it is worked: a locking read finds it only while it
// still waits, so a second run of the same job waits for the first run's row
// and then skips it. The row's work runs under a savepoint, so that a failing
// row undoes only its own writes and leaves the transaction usable for its
// failure mark (PostgreSQL would otherwise refuse every later statement).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/sql/SqlTypes.h"

namespace qv {

class TDBManager;
class TDbCall;
class TQvProvider;

// How one queue row ended.
enum class TBatchRowEnd { Worked, Failed, Skipped };

struct TBatchRow {
  // The claiming read: a select that finds the row only while it waits, with
  // its values bound; the engine's row lock is added. Empty: no claim (the
  // row belongs to this run already).
  std::string claimSql;
  qv::sql::Params claimParams;
  // The row's work with its done mark; any failure counts.
  std::function<void()> work;
  // The row's failure mark, given the failure's message; it runs after the
  // work's writes are undone. Its own failure ends the job.
  std::function<void(const std::string&)> failed;
};

// Runs one row on the manager's current connection.
// Raises the failures of the claim, of the failure mark and of the commit of a
// failure mark; the row's own transaction is then rolled back.
TBatchRowEnd RunBatchRow(TDBManager& dbm, const TBatchRow& row);

// The transaction engine for a row of form transid: `engine` while it has
// that form, else a new one on the provider and manager with its posting
// objects (rows of one form share one engine). Raises when the form cannot
// be built.
TDbCall& FormEngineFor(std::unique_ptr<TDbCall>& engine, const std::string& transid,
                       TQvProvider* qvp, TDBManager& dbm);

}  // namespace qv
