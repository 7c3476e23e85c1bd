// The log rows of calls (API log rows, call-log rows), written off the
// calls' path. A call hands its rows over with its connection's description,
// and a writer thread of the process writes them soon after, a batch at a
// time: the rows of one table, one description and one column list in one
// statement (one per row on engines without multi-row inserts), on a pooled
// connection of that description under the scope of the service that handed
// them over; on PostgreSQL the statements of a batch's tables go together,
// one round trip for all, each statement on its own. The rows of a table
// are written in the order they were handed over, and a batch's request
// rows before its response rows; a row the database refuses is refused
// alone, and its failure goes to the host's log. Safe across threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "database/uAPILogStore.h"
#include "database/uDBManager.h"
#include "foundation/uAPILogger.h"

namespace qv {

// The writer's bounds. Its queue holds at most kMostQueuedLogRows rows and
// kMostQueuedLogBytes bytes: a call whose row finds it full waits up to
// kLogRoomWait for room, as it would for an insert of its own, and then its
// row is dropped and counted in the host's log. A call waits so once: its
// later rows that find the queue full are dropped and counted at once. A statement of the writer
// (or a round trip of several) that runs kLogStatementTimeout is cut, its
// rows named in the host's log as not written, so that a database that does
// not answer holds the writer no longer (its connects end at the entry's
// connect time-out). A stop lets
// the writer go on for kLogStopWait at most, then names each row it has not
// written. A queue that held kLogTrimAfterBytes gives the memory back to the
// system once it has been written.
inline constexpr size_t kMostQueuedLogRows = 10000;
inline constexpr size_t kMostQueuedLogBytes = size_t{32} << 20;
inline constexpr std::chrono::seconds kLogRoomWait{2};
inline constexpr std::chrono::seconds kLogStatementTimeout{30};
inline constexpr std::chrono::seconds kLogStopWait{10};
inline constexpr size_t kLogTrimAfterBytes = size_t{4} << 20;

// Hands a row of `table` (a name that outlives the process's writes, as do
// the names of its values' columns) over to the writer, to be written on
// the manager's connection's description; its texts are made valid UTF-8
// before they are written. `mend`, when given, is a statement
// run after a refusal of the row, that lets the table take the rows after
// it; its own failure is ignored. Never raises for a row handed over;
// nothing without a connection. `finish`, when given, completes the values
// on the writer's thread before the row is written (a row it fails for is
// refused), the texts it sets made valid UTF-8 by it; `finishBytes` is what
// it holds until then.
void QueueLogRow(TDBManager& dbm, const char* table, std::vector<TLogValue> values, std::string mend = {},
                 std::function<void(std::vector<TLogValue>&)> finish = {}, size_t finishBytes = 0);

// An IAPILogStore whose request and response rows go to the writer, stamped
// with the server's date-time when handed over; outgoing calls' rows are
// written at once, as TAPILogStore writes them. Borrows the manager; one
// per call. Never raises for a row handed over.
class TQueuedAPILogStore final : public IAPILogStore {
 public:
  explicit TQueuedAPILogStore(TDBManager& dbm) : dbm_(dbm) {}

  void InsertAPIRequest(TAPIRequestRow&& row) override;
  void InsertAPIResponse(TAPIResponseRow row) override;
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
// Lets the writer write what it holds, within kLogStopWait, then ends it (a
// service's stop). Rows handed over during the stop go to the stopping
// writer; no other starts until the stop has ended, and rows handed over
// after it start the next (the process's other services still answer).
// Safe from several threads at once. Never raises.
void StopLogWriter();

}  // namespace qv
