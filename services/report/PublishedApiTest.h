// Test support of the published report API's end-to-end tests: qvhost
// serving the service (ReportHostTest.h) with the API's users and reports,
// the server's token number set, and request bodies of user "viewer".
#pragma once

#include <fstream>
#include <string>

#include "services/report/ReportHostTest.h"
#include "session/uSessionKey.h"

namespace qv::testing {

inline const std::string kSeed = "a1b2c3";
inline const std::string kAnyRegion = R"("params":{"reg":"%"})";

// The number this server's qvprops.xml sets; nothing is built in.
inline const std::string kNumber = "813377140512";

inline std::string TokenOf(const std::string& seed, const std::string& number = kNumber) {
  return LowerMd5(seed + number + seed);
}
inline std::string KeyOf(const std::string& user) { return MakeUserAuthKey(user, "5083"); }

class PublishedApiTest : public ReportHostTest {
 protected:
  void SetUp() override {
    ReportHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../reportsvc/pubapi");
    project->Load("../reportsvc/reportparams");
    for (const char* name : {"salesreport", "salesmulti", "badsql", "paramreport", "pubparams"})
      StoreStructure("iviews", name);
    StoreStructure("lviews", "pubslist");
    StoreStructureText("tstructs", "pubsform",
                       "<root><pubsform cat=\"tstruct\"><a1>pubsform</a1></pubsform>"
                       "<dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>sales</a5></dc1></root>");
    // The server lets session calls bring their own connection entry; the
    // published API must still use the server's.
    WriteServerProps(true);
  }
  // The server's settings: the API's number when `withNumber`, and `extra` elements.
  void WriteServerProps(bool withNumber, const std::string& extra = "") {
    std::ofstream(folder + "/qvprops.xml") << "<root><allowrequestconnection>t</allowrequestconnection>"
                                           << (withNumber ? "<publishedapinumber>" + kNumber + "</publishedapinumber>" : "")
                                           << extra << "</root>";
  }
  // A body of operation op: the common members for user "viewer", then extra.
  static std::string Body(const std::string& op, const std::string& extra = "",
                          const std::string& name = "salesreport") {
    return "{\"" + op + "\":{\"token\":\"" + TokenOf(kSeed) + "\",\"seed\":\"" + kSeed +
           "\",\"userauthkey\":\"" + KeyOf("viewer") + "\",\"project\":\"proj\",\"name\":\"" + name + "\"" +
           (extra.empty() ? "" : "," + extra) + "}}";
  }
  // "id:region:amount" of every row, in answer order ("-" for a missing member).
  static std::string Rows(const Json& result) {
    std::string rows;
    if (!result.contains("row")) return "<no rows>";
    for (const Json& r : result["row"]) {
      auto text = [&r](const char* m) { return r.contains(m) ? r[m].get<std::string>() : std::string("-"); };
      rows += (rows.empty() ? "" : " ") + text("id") + ":" + text("region") + ":" + text("amount");
    }
    return rows;
  }
  // What a report or list call answered: the "id"s of its rows, with
  // `counts` followed by " | ", the head row's "reccount" and "totalrows"
  // ("-" when absent) when it has a head row; or "refused <status>:
  // <message>" for a refusal in the session operations' or the published
  // API's form.
  static std::string RowsOrRefusal(const HttpAnswer& a, bool counts) {
    Json answer = Result(a);
    if (answer.contains("status") && answer.contains("result")) {
      if (answer["status"] != "success") return "refused " + std::to_string(a.status) + ": " + answer["result"].get<std::string>();
      answer = answer["result"];
    }
    if (a.status != 200 || !answer.contains("row")) {
      const Json& error = answer.contains("error") ? answer["error"] : answer;
      return "refused " + std::to_string(a.status) + ": " +
             (error.is_object() && error.contains("msg") ? error["msg"].get<std::string>() : a.body);
    }
    std::string ids;
    for (const Json& r : answer["row"]) ids += (ids.empty() ? "" : " ") + r["id"].get<std::string>();
    if (!counts || !answer.contains("headrow")) return ids;
    const Json& head = answer["headrow"];
    auto count = [&head](const char* name) { return head.contains(name) ? head[name].get<std::string>() : "-"; };
    return ids + " | " + count("reccount") + " " + count("totalrows");
  }
  // Every file the calls wrote under the services' folder, joined.
  std::string WrittenFiles() const { return FileTexts(folder); }
};

}  // namespace qv::testing
