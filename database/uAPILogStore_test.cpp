/*
 * Checks the column values made from a request row, with no database involved. One helper builds a
 * full row and another turns the values into a map by column name, which the test compares whole
 * with the expected map, so a missing, extra or misnamed column fails as well as a wrong value.
 */
#include "database/uAPILogStore.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "database/uDateText.h"

namespace qv {
namespace {

// Returns an equal, fresh row on each call, so one can be used up while another supplies the
// expected texts. No two of its texts are alike, so values swapped between columns would show.
TAPIRequestRow FullRequestRow() {
  TAPIRequestRow row;
  row.RequestID = "{0B9E3D21-7C6A-4F08-8E13-200000000001}";
  row.SourceFrom = "curl/8.5.0 (x86_64-pc-linux-gnu) libcurl";
  row.SourceMachineIP = "10.0.0.9";
  row.RequestString = R"({"getiview":{"name":"salesreport","password":"***"}})";
  row.Headers = "Host: 127.0.0.1\r\nAuthorization: ***\r\n";
  row.Params = "a=1&token=***";
  row.Authz = "***";
  row.Host = "127.0.0.1:8080";
  row.URL = "/datasnap/rest/TNexoIViewREST/GetIView?a=1&token=***";
  row.RequestMethod = "POST";
  row.AdditionalDetails = "Error while logging the request: a detail long enough for the heap";
  row.ContentType = "application/json";
  row.ContentLength = 51;
  // One second before the test's `now`, so the time of receipt and the server's time can't be
  // mistaken for each other.
  row.requestReceivedTime = EncodeDateTime(2027, 1, 2, 14, 30, 5);
  row.Endpoint = "/datasnap/rest/TNexoIViewREST/GetIView";
  row.APIName = "GetIView";
  row.ResponseHeader = "Pragma: dssession={5A0F7C3E-91B2-4D6A-8C47-2E3F0A9B1D65},dssessionexpires=1200000\r\n";
  row.UserName = "admin";
  return row;
}

std::map<std::string, std::optional<std::string>> ByColumn(const std::vector<TLogValue>& values) {
  std::map<std::string, std::optional<std::string>> columns;
  // emplace reports false for a name already present, so a column listed twice fails here instead
  // of vanishing in the map. The order of the columns is not checked.
  for (const TLogValue& v : values) EXPECT_TRUE(columns.emplace(v.column, v.value).second) << v.column;
  return columns;
}

// A request row's values are its texts byte for byte, the row handed over
// (its texts moved) or a copy of it; a row without its time of receipt is
// stamped with the server's time.
TEST(APILogStore, ARequestRowsValuesAreItsTextsHandedOverOrCopied) {
  const std::string now = "2027-01-02 14:30:06";
  // Never handed over, so its texts are still there to build `want` from.
  const TAPIRequestRow row = FullRequestRow();
  const std::map<std::string, std::optional<std::string>> want = {
      {"RequestID", row.RequestID},
      {"SourceFrom", row.SourceFrom},
      {"SourceMachineIP", row.SourceMachineIP},
      {"RequestString", row.RequestString},
      {"Headers", row.Headers},
      {"Params", row.Params},
      {"Authz", row.Authz},
      {"Host", row.Host},
      {"URL", row.URL},
      {"RequestMethod", row.RequestMethod},
      {"AdditionalDetails", row.AdditionalDetails},
      {"ContentType", row.ContentType},
      {"ContentLength", "51"},
      {"requestReceivedTime", DriverDateTimeText(row.requestReceivedTime)},
      {"Endpoint", row.Endpoint},
      {"APIName", row.APIName},
      {"ResponseHeader", row.ResponseHeader},
      {"UserName", row.UserName},
      {"ServerTime", now},
  };
  EXPECT_EQ(ByColumn(APIRequestValues(FullRequestRow(), now)), want);

  const TAPIRequestRow kept = FullRequestRow();
  // The copy is what gets emptied; `kept` is const and can't be moved from.
  EXPECT_EQ(ByColumn(APIRequestValues(TAPIRequestRow(kept), now)), want);

  TAPIRequestRow unstamped = FullRequestRow();
  // Zero means no time of receipt, so only this column changes: 14:30:06 in place of 14:30:05.
  unstamped.requestReceivedTime = 0;
  auto stamped = want;
  stamped["requestReceivedTime"] = now;
  EXPECT_EQ(ByColumn(APIRequestValues(std::move(unstamped), now)), stamped);
}

}  // namespace
}  // namespace qv
