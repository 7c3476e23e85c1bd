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

std::vector<TLogValue> APIRequestValues(const TAPIRequestRow& row, const std::string& now) {
  return {{"RequestID", ParamType::Text, row.RequestID},
          {"SourceFrom", ParamType::Text, row.SourceFrom},
          {"SourceMachineIP", ParamType::Text, row.SourceMachineIP},
          {"RequestString", ParamType::Text, row.RequestString},
          {"Headers", ParamType::Text, row.Headers},
          {"Params", ParamType::Text, row.Params},
          {"Authz", ParamType::Text, row.Authz},
          {"Host", ParamType::Text, row.Host},
          {"URL", ParamType::Text, row.URL},
          {"RequestMethod", ParamType::Text, row.RequestMethod},
          {"AdditionalDetails", ParamType::Text, row.AdditionalDetails},
          {"ContentType", ParamType::Text, row.ContentType},
          {"ContentLength", ParamType::Number, std::to_string(row.ContentLength)},
          {"requestReceivedTime", ParamType::DateTime,
           row.requestReceivedTime != 0 ? DriverDateTimeText(row.requestReceivedTime) : now},
          {"Endpoint", ParamType::Text, row.Endpoint},
          {"APIName", ParamType::Text, row.APIName},
          {"ResponseHeader", ParamType::Text, row.ResponseHeader},
          {"UserName", ParamType::Text, row.UserName},
          {"ServerTime", ParamType::DateTime, now}};
}

std::vector<TLogValue> APIResponseValues(const TAPIResponseRow& row, const std::string& now, bool textLater) {
  return {{"ResponseID", ParamType::Text, row.ResponseID},
          {"RequestID", ParamType::Text, row.RequestID},
          {"StatusCode", ParamType::Number, std::to_string(row.StatusCode)},
          {"ResponseString", ParamType::Text,
           textLater && row.ResponseText ? std::string() : row.LoggedResponse()},
          {"ContentType", ParamType::Text, row.ContentType},
          {"ContentLength", ParamType::Number, std::to_string(row.ContentLength)},
          {"Headers", ParamType::Text, row.Headers},
          {"ExecutionTime", ParamType::Number, std::to_string(row.ExecutionTimeMs)},
          {"ErrorDetails", ParamType::Text, row.ErrorDetails},
          {"Endpoint", ParamType::Text, row.Endpoint},
          {"RequestMethod", ParamType::Text, row.RequestMethod},
          {"UserName", ParamType::Text, row.UserName},
          {"ServerTime", ParamType::DateTime, now}};
}

std::optional<std::string>& LoggedResponseValue(std::vector<TLogValue>& values) {
  for (TLogValue& v : values)
    if (std::string_view(v.column) == "ResponseString") return v.value;
  throw std::logic_error("a response row without its text");
}

void TAPILogStore::InsertRequest(const TAPIRequestRow& row) {
  InsertRow(dbm_, "QvRequest", APIRequestValues(row, DriverDateTimeText(dbm_.GetServerDateTime())));
}

void TAPILogStore::InsertResponse(const TAPIResponseRow& row) {
  InsertRow(dbm_, "QvResponse", APIResponseValues(row, DriverDateTimeText(dbm_.GetServerDateTime())));
}

void TAPILogStore::LogError(const std::string& message) { dbm_.update_errorlog("APILogger", message); }

}  // namespace qv
