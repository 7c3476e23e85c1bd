// TAPILogStore: the API logger's database writes (IAPILogStore) on a
// manager's current connection: request rows into QvRequest, response rows
// into QvResponse, each stamped with the server's date-time. Borrows the
// manager; not safe for concurrent use (one per call).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "foundation/uAPILogger.h"

namespace qv {

// One column of a log row (API or call log) with its bound value; none
// binds null.
struct TLogValue {
  const char* column;
  qv::sql::ParamType type;
  std::optional<std::string> value;
};
// The columns and values of a QvRequest row and of a QvResponse row, stamped
// `now` (the server's date-time as DriverDateTimeText writes it). The
// request row's texts move into the values.
std::vector<TLogValue> APIRequestValues(TAPIRequestRow&& row, std::string now);
// The response row's texts move out of it into the values. Its ResponseText
// is worked out here unless `textLater`, when its value stays unset for the
// caller to fill in (see LoggedResponseValue) and ResponseText is left in
// the row.
std::vector<TLogValue> APIResponseValues(TAPIResponseRow& row, std::string now, bool textLater = false);
// The value of the column "ResponseString" in `values`.
std::optional<std::string>& LoggedResponseValue(std::vector<TLogValue>& values);

class TAPILogStore final : public IAPILogStore {
 public:
  explicit TAPILogStore(TDBManager& dbm) : dbm_(dbm) {}

  // Each raises the database's error when the row cannot be written.
  void InsertAPIRequest(TAPIRequestRow&& row) override { InsertRequest(std::move(row)); }
  void InsertAPIResponse(TAPIResponseRow row) override { InsertResponse(std::move(row)); }
  void InsertHTTPRequest(const TAPIRequestRow& row) override { InsertRequest(TAPIRequestRow(row)); }
  void InsertHTTPResponse(const TAPIResponseRow& row) override { InsertResponse(row); }
  std::string UserName() const override { return dbm_.gf.username; }
  // Written to the error-log table under the name "APILogger".
  void LogError(const std::string& message) override;

 private:
  void InsertRequest(TAPIRequestRow&& row);
  void InsertResponse(TAPIResponseRow row);
  TDBManager& dbm_;
};

}  // namespace qv
