// The log rows of calls (API log rows, call-log rows), written off the
// calls' path. A call hands its rows over with its connection's description,
// and a writer thread of the process writes them soon after, a batch at a
// time: the rows of one table and one description in one statement (one per
// row on engines without multi-row inserts), on a pooled connection of that
// description under the scope of the service that handed them over. The
// rows of a table are written in the order they were handed over, and a
// batch's request rows before its response rows; a row the database refuses
// is refused alone, and its failure goes to the host's log. Safe across
// threads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "database/uAPILogStore.h"
#include "database/uDBManager.h"
#include "foundation/uAPILogger.h"

namespace qv {

// Hands a row of `table` (a name that outlives the process's writes) over
// to the writer, to be written on the manager's connection's description.
// `mend`, when given, is a statement run after a refusal of the row, that
// lets the table take the rows after it; its own failure is ignored. Never
// raises for a row handed over; nothing without a connection.
// `finish`, when given, completes the values on the writer's thread before
// the row is written (a row it fails for is refused).
void QueueLogRow(TDBManager& dbm, const char* table, std::vector<TLogValue> values, std::string mend = {},
                 std::function<void(std::vector<TLogValue>&)> finish = {});

// An IAPILogStore whose request and response rows go to the writer, stamped
// with the server's date-time when handed over; outgoing calls' rows are
// written at once, as TAPILogStore writes them. Borrows the manager; one
// per call. Never raises for a row handed over.
class TQueuedAPILogStore final : public IAPILogStore {
 public:
  explicit TQueuedAPILogStore(TDBManager& dbm) : dbm_(dbm) {}

  void InsertAPIRequest(const TAPIRequestRow& row) override;
  void InsertAPIResponse(const TAPIResponseRow& row) override;
  void InsertHTTPRequest(const TAPIRequestRow& row) override;
  void InsertHTTPResponse(const TAPIResponseRow& row) override;
  std::string UserName() const override { return dbm_.gf.username; }
  void LogError(const std::string& message) override;

 private:
  TDBManager& dbm_;
};

// Waits until every row handed over before the call is written (or
// refused). Never raises.
void FlushLogRows();
// Flushes, then ends the writer thread (a service's stop); rows handed over
// later start it again. Never raises.
void StopLogWriter();

}  // namespace qv
