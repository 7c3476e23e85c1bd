// Test support of the report service's end-to-end tests: qvhost serving
// libNexoIViewRest.so from a services folder, and the fixture that adds it to
// the scratch project of ReportProjectTest.h.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "base/uJson.h"

#include "testsupport/HostProcess.h"
#include "services/report/ReportProjectTest.h"
#include "testsupport/TestData.h"

namespace qv {

// qvhost serving the service from `folder`; its Port() is 0 when it did not
// come up.
inline std::unique_ptr<host::testing::HostProcess> StartReportHost(const std::string& folder) {
  return testing::StartServiceHost(QV_NEXOIVIEW_PATH, folder);
}

class ReportHostTest : public ReportProjectTest {
 protected:
  using HttpAnswer = host::testing::HttpAnswer;

  void SetUp() override {
    ReportProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directories(folder + "/templates");
    std::ofstream(folder + "/templates/ReverseString.html") << "<html><#classname></html>";
    RestartHost();
  }
  void TearDown() override {
    host.reset();
    ReportProjectTest::TearDown();
  }
  void RestartHost() {
    host.reset();
    host = StartReportHost(folder);
    ASSERT_NE(host->Port(), 0);
  }

  HttpAnswer Post(const std::string& op, const std::string& body) {
    return host::testing::Http(host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/" + op, body,
                               {{"Content-Type", "application/json"}});
  }
  // The host writes each log table's rows in the order the calls handed
  // them over. Makes one more accepted call of session sess1 and waits for
  // its call-log and response rows: then the rows of every call answered
  // before it are written too. Answers the rows of the call log, the
  // requests and the responses then: "calls/requests/responses".
  std::string LogsSettled() {
    static int calls = 0;
    const std::string mark = "\"mark\":\"settled" + std::to_string(++calls) + "\"";
    EXPECT_EQ(Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport","saverequest":"true",)"
                               R"("sqlpagination":"true","pageno":"1","pagesize":"2",)" + mark + "}}")
                  .status,
              200);
    const std::string mine = "like '%" + mark + "%'";
    EXPECT_EQ(LoggedValue("select count(*) from qvmwslog where requeststring " + mine, "1"), "1");
    EXPECT_EQ(LoggedValue("select count(*) from QvResponse r join QvRequest q on q.RequestID = r.RequestID "
                          "where q.RequestString " + mine, "1"),
              "1");
    return Value("select count(*) from qvmwslog") + "/" + Value("select count(*) from QvRequest") + "/" +
           Value("select count(*) from QvResponse");
  }
  // Every text of every row of `table`, one after the other.
  std::string TableTexts(const std::string& table) {
    auto rows = project->Raw().Query("select * from " + table);
    std::string all;
    for (rows->First(); !rows->Eof(); rows->Next())
      for (size_t c = 0; c < rows->ColumnCount(); ++c) all += rows->IsNull(c) ? "" : rows->Text(c) + "\n";
    return all;
  }
  // The first result of a wrapped answer, else the whole answer.
  static Json Result(const HttpAnswer& a) {
    Json j = Json::parse(a.body, nullptr, false);
    return j.is_object() && j.contains("result") && j["result"].is_array() ? j["result"][0] : j;
  }

  // A request body and the first result of its refusal; "" where any
  // answer that reads as JSON will do.
  struct Refusal {
    std::string body, answer;
  };
  // Posts the refused request to `op`: answered 400, as JSON.
  void ExpectRefused(const std::string& op, const Refusal& c) {
    HttpAnswer a = Post(op, c.body);
    EXPECT_EQ(a.status, 400) << c.body << a.body;
    if (!c.answer.empty()) {
      EXPECT_EQ(Result(a).dump(), c.answer) << c.body;
    }
    EXPECT_TRUE(Json::accept(a.body)) << a.body;
  }

  std::unique_ptr<host::testing::HostProcess> host;
};

}  // namespace qv
