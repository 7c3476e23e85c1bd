/*
 * Turns a logged API request or response into a list of column values and writes it as one insert.
 * The insert methods read the server's date-time first and pass it with the row to the function
 * that builds the list. InsertRow then makes both the SQL text and the bound parameters from that
 * one list, so the two can't drift apart. Texts are moved out of the row on the way, so a row is
 * spent once its values are made.
 */
#include "database/uAPILogStore.h"

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "database/uDateText.h"

namespace qv {

using qv::sql::ParamType;

namespace {

// One insert of `values` into `table`, every value bound.
void InsertRow(TDBManager& dbm, const std::string& table, const std::vector<TLogValue>& values) {
  // Both texts grow in step: columns RequestID and Host give "(RequestID, Host) values
  // (:RequestID, :Host)". The table and column names enter the SQL as they stand, so they must be
  // plain identifiers; values travel only as parameters.
  std::string columns, markers;
  qv::sql::Params params;
  for (const TLogValue& v : values) {
    columns += std::string(columns.empty() ? "" : ", ") + v.column;
    markers += std::string(markers.empty() ? ":" : ", :") + v.column;
    params.push_back({v.column, v.type, v.value});
  }
  std::unique_ptr<TXDS> q = dbm.GetXDS();
  q->SetSqlText("insert into " + table + " (" + columns + ") values (" + markers + ")");
  q->AssignParams(params);
  q->execsql();
}

}  // namespace

namespace {

// A row's values, each text moved once, into its place in the list (a list
// in braces would copy each twice).
class TRowValues {
 public:
  // The count only sets aside room, so that adding doesn't move the list; a new column still works
  // without raising it.
  explicit TRowValues(size_t columns) { values_.reserve(columns); }
  TRowValues& Add(const char* column, ParamType type, std::string&& value) {
    // TLogValue has no constructor, so this relies on C++20 building an aggregate from arguments
    // in parentheses.
    values_.emplace_back(column, type, std::move(value));
    return *this;
  }
  // Ends the chain: the list is moved out by value, so it outlives the temporary builder.
  std::vector<TLogValue> Take() { return std::move(values_); }

 private:
  std::vector<TLogValue> values_;
};

}  // namespace

std::vector<TLogValue> APIRequestValues(TAPIRequestRow&& row, std::string now) {
  // `now` is copied here, not moved, because ServerTime still needs it below. A row with time 0
  // therefore carries the same text in both columns.
  std::string received = row.requestReceivedTime != 0 ? DriverDateTimeText(row.requestReceivedTime) : now;
  return TRowValues(19)
      .Add("RequestID", ParamType::Text, std::move(row.RequestID))
      .Add("SourceFrom", ParamType::Text, std::move(row.SourceFrom))
      .Add("SourceMachineIP", ParamType::Text, std::move(row.SourceMachineIP))
      .Add("RequestString", ParamType::Text, std::move(row.RequestString))
      .Add("Headers", ParamType::Text, std::move(row.Headers))
      .Add("Params", ParamType::Text, std::move(row.Params))
      .Add("Authz", ParamType::Text, std::move(row.Authz))
      .Add("Host", ParamType::Text, std::move(row.Host))
      .Add("URL", ParamType::Text, std::move(row.URL))
      .Add("RequestMethod", ParamType::Text, std::move(row.RequestMethod))
      .Add("AdditionalDetails", ParamType::Text, std::move(row.AdditionalDetails))
      .Add("ContentType", ParamType::Text, std::move(row.ContentType))
      .Add("ContentLength", ParamType::Number, std::to_string(row.ContentLength))
      .Add("requestReceivedTime", ParamType::DateTime, std::move(received))
      .Add("Endpoint", ParamType::Text, std::move(row.Endpoint))
      .Add("APIName", ParamType::Text, std::move(row.APIName))
      .Add("ResponseHeader", ParamType::Text, std::move(row.ResponseHeader))
      .Add("UserName", ParamType::Text, std::move(row.UserName))
      .Add("ServerTime", ParamType::DateTime, std::move(now))
      .Take();
}

std::vector<TLogValue> APIResponseValues(TAPIResponseRow& row, std::string now, bool textLater) {
  // Without a ResponseText the ready ResponseString is used, even when textLater is set. With one,
  // ResponseString is ignored, and textLater puts an empty text, not null, in the column until the
  // caller replaces it.
  std::string text = !row.ResponseText ? std::move(row.ResponseString) : textLater ? std::string() : row.ResponseText();
  return TRowValues(13)
      .Add("ResponseID", ParamType::Text, std::move(row.ResponseID))
      .Add("RequestID", ParamType::Text, std::move(row.RequestID))
      .Add("StatusCode", ParamType::Number, std::to_string(row.StatusCode))
      .Add("ResponseString", ParamType::Text, std::move(text))
      .Add("ContentType", ParamType::Text, std::move(row.ContentType))
      .Add("ContentLength", ParamType::Number, std::to_string(row.ContentLength))
      .Add("Headers", ParamType::Text, std::move(row.Headers))
      .Add("ExecutionTime", ParamType::Number, std::to_string(row.ExecutionTimeMs))
      .Add("ErrorDetails", ParamType::Text, std::move(row.ErrorDetails))
      .Add("Endpoint", ParamType::Text, std::move(row.Endpoint))
      .Add("RequestMethod", ParamType::Text, std::move(row.RequestMethod))
      .Add("UserName", ParamType::Text, std::move(row.UserName))
      .Add("ServerTime", ParamType::DateTime, std::move(now))
      .Take();
}

std::optional<std::string>& LoggedResponseValue(std::vector<TLogValue>& values) {
  // The reference returned points into `values`, so it holds only while that list is neither
  // destroyed nor reallocated. The names are compared as text; comparing the bare pointers would
  // not do.
  for (TLogValue& v : values)
    if (std::string_view(v.column) == "ResponseString") return v.value;
  // Reached when the list has no such column, as with a request row's values.
  throw std::logic_error("a response row without its text");
}

void TAPILogStore::InsertRequest(TAPIRequestRow&& row) {
  InsertRow(dbm_, "QvRequest", APIRequestValues(std::move(row), DriverDateTimeText(dbm_.GetServerDateTime())));
}

void TAPILogStore::InsertResponse(TAPIResponseRow row) {
  // `row` is this method's own copy, so its texts can be moved out while a caller's const row
  // stays whole. textLater is left false, so a ResponseText runs here, before the insert.
  InsertRow(dbm_, "QvResponse", APIResponseValues(row, DriverDateTimeText(dbm_.GetServerDateTime())));
}

void TAPILogStore::LogError(const std::string& message) { dbm_.update_errorlog("APILogger", message); }

}  // namespace qv
