// The list operations of the report service end to end: qvhost serving
// libNexoIViewRest.so over HTTP against a scratch project on PostgreSQL and
// MariaDB.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/qvhost/HostProcess.h"
#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using qv::host::testing::HostProcess;
using qv::host::testing::Http;
using qv::host::testing::HttpAnswer;

namespace qv {
namespace {

const std::string kBase = "/NexoIViewRest/datasnap/rest/TNexoIViewREST/";

class ListServiceTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    QV_REQUIRE_SERVER(testing::TestServerAvailable(GetParam()), GetParam());
    project = std::make_unique<testing::ScratchProject>(GetParam());
    project->Load("../reportsvc/reportsvc");
    auto dbm = project->Manager();
    TQvProvider provider(dbm.get());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((std::string(QV_TESTDATA_DIR) + "/reportsvc/saleslist.xml").c_str()));
    provider.SetStructure("lviews", "saleslist", "saleslist", "all", doc, false);
    // The form the list belongs to, with the view filter the list applies.
    project->Raw().Execute(std::string("CREATE TABLE tstructs (name VARCHAR(30), caption VARCHAR(60), props ") +
                           (GetParam() == "postgre" ? "BYTEA" : "LONGBLOB") +
                           ", blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon VARCHAR(30),"
                           " updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), workflow VARCHAR(1),"
                           " runtimemod VARCHAR(10), runtimetstruct VARCHAR(10))");
    pugi::xml_document form;
    ASSERT_TRUE(form.load_string("<root><salesform cat=\"tstruct\"><a1>salesform</a1></salesform>"
                                 "<dc1 cat=\"dc\"><a1>dc1</a1><a3>1</a3><a5>sales</a5></dc1>"
                                 "<viewfilter cat=\"field\"><a1>viewfilter</a1><a3>c</a3><a13>{%r%}</a13></viewfilter>"
                                 "</root>"));
    provider.SetStructure("tstructs", "salesform", "salesform", form, false);
    folder = (fs::temp_directory_path() / testing::UniqueName("qvlistsvc")).string();
    fs::create_directories(folder + "/MobileLog");
    std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << "</connections>";
    std::ofstream(folder + "/qvprops.xml") << "<root/>";
    host = std::make_unique<HostProcess>(
        std::vector<std::string>{"--extension", QV_NEXOIVIEW_PATH, "--services-dir", folder});
    ASSERT_NE(host->Port(), 0);
  }
  void TearDown() override {
    host.reset();
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }

  // The answer of GetLView for the members added to a valid session call.
  Json LView(const std::string& members, int* status = nullptr) {
    HttpAnswer a = Http(host->Port(), "POST", kBase + "GetLView",
                        R"({"getlview":{"qvpapp":"proj","name":"saleslist","pageno":"1","pagesize":"10",)" +
                            members + "}}",
                        {{"Content-Type", "application/json"}});
    if (status) *status = a.status;
    Json j = Json::parse(a.body, nullptr, false);
    return j.is_object() && j.contains("result") ? j["result"][0] : j;
  }
  // The ids of the answer's rows, in order, joined by blanks.
  static std::string Ids(const Json& answer) {
    std::string ids;
    if (!answer.contains("row")) return "<no rows> " + answer.dump();
    for (const Json& r : answer["row"]) {
      const Json& id = r["id"];
      ids += (ids.empty() ? "" : " ") + (id.is_string() ? id.get<std::string>() : id.dump());
    }
    return ids;
  }

  std::unique_ptr<testing::ScratchProject> project;
  std::string folder;
  std::unique_ptr<HostProcess> host;
};

TEST_P(ListServiceTest, FilterSortAndParametersReachTheRows) {
  struct Case {
    std::string members, ids;
  };
  const Case cases[] = {
      // The definition's literal 'South' keeps its case: South stays out;
      // the form's view filter keeps Süd out.
      {R"("s":"sess1","params":{"maxamt":"100"})", "1 2 3"},
      {R"("s":"sess1","params":{"maxamt":"6"})", "1"},
      {R"("s":"sess1","params":{"maxamt":"100"},"fcolnm":"Region","fcolopr":"contains","fcolval1":"NOR")", "1 2 3"},
      // A filter value is bound, never SQL text.
      {R"("s":"sess1","params":{"maxamt":"100"},"fcolnm":"Region","fcolopr":"contains","fcolval1":"x' or '1'='1")", ""},
      // The aliased column is filtered on its expression.
      {R"("s":"sess1","params":{"maxamt":"100"},"fcolnm":"Amount","fcolopr":"greaterthan","fcolval1":"5")", "2 3"},
      {R"("s":"sess1","params":{"maxamt":"100"},"scol":"3","sorder":"DESC")", "2 3 1"},
      {R"("s":"sess1","params":{"maxamt":"100"},"pagesize":"2","pageno":"2")", "3"},
  };
  for (const Case& c : cases) {
    int status = 0;
    Json answer = LView(c.members, &status);
    EXPECT_EQ(status, 200) << c.members << answer.dump();
    EXPECT_TRUE(answer.contains("headrow")) << answer.dump();
    EXPECT_EQ(Ids(answer), c.ids) << c.members << answer.dump();
  }
}

TEST_P(ListServiceTest, RefusalsAndFailuresAreAnsweredAsJson) {
  struct Case {
    std::string body, answer;
  };
  const Case cases[] = {
      {R"({"getlview":{"qvpapp":"proj","name":"saleslist"}})",
       R"({"error":"Sessionid not specified in call to webservice getLView"})"},
      {R"({"getlview":{"s":"sess1","name":"saleslist"}})",
       R"({"error":"qvpapp tag not specified in call to webservice getLView"})"},
      {R"({"getlview":{"s":"sess1","qvpapp":"proj"}})", R"({"error":"name not specified in call to getLView Webservice"})"},
      {R"({"getlview":{"username":"admin","qvpapp":"proj","name":"saleslist"}})",
       R"({"error":{"status":"Failed","msg":"Invalid Session"}})"},
      // "nodefaults" holds the text "default" but is not the role "default".
      {R"({"getlview":{"s":"sess2","qvpapp":"proj","name":"saleslist","pageno":"1","pagesize":"5"}})",
       R"({"error":{"status":"Failed","msg":"User does not have access to this structure..."}})"},
      {R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"nosuch","pageno":"1","pagesize":"5"}})",
       R"({"error":{"status":"Failed","msg":"Parent List View not found for the structure [nosuch]. Please check structure definition"}})"},
      {R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"saleslist","pageno":"1","pagesize":"5","scol":"1; drop table sales","params":{"maxamt":"100"}}})",
       ""},
      {R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"saleslist","pageno":"one","pagesize":"5"}})", ""},
  };
  for (const Case& c : cases) {
    HttpAnswer a = Http(host->Port(), "POST", kBase + "GetLView", c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(a.status, 400) << c.body << a.body;
    Json j = Json::parse(a.body, nullptr, false);
    ASSERT_TRUE(j.is_object()) << a.body;
    const Json r = j.contains("result") ? j["result"][0] : j;
    if (!c.answer.empty()) {
      EXPECT_EQ(r.dump(), c.answer) << c.body;
    } else {
      EXPECT_EQ(r["error"]["status"], "Failed") << a.body;
    }
  }
  auto rows = project->Raw().Query("select count(*) from sales");
  rows->First();
  EXPECT_EQ(rows->Text(0), "5");
}

QV_ON_EVERY_ENGINE(ListServiceTest);

}  // namespace
}  // namespace qv
