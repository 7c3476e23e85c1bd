// The parameter operations of the report service end to end: qvhost serving
// libNexoIViewRest.so against a scratch project on PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include "services/report/ReportHostTest.h"

namespace qv {
namespace {

class ReportParamsTest : public ReportHostTest {
 protected:
  void SetUp() override {
    ReportHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../reportsvc/reportparams");
    StoreStructure("iviews", "paramreport", "Sales \"by\" region \\ city");
  }

  // The answer of one call: the operation's object out of {"result":[...]}.
  Json Call(const std::string& op, const std::string& body, int status = 200) {
    HttpAnswer a = Post(op, body);
    EXPECT_EQ(a.status, status) << body << "\n" << a.body;
    EXPECT_TRUE(Json::accept(a.body)) << a.body;
    return Result(a);
  }
  static std::string Column(const Json& rows, const std::string& name) {
    std::string out;
    for (const Json& r : rows) out += (out.empty() ? "" : " ") + r.value(name, std::string("?"));
    return out;
  }
};

TEST_P(ReportParamsTest, EarlyAnswersAndRefusals) {
  struct Case {
    std::string op, body, answer;
  };
  const std::string gp = R"({"getparams":{)", dp = R"({"getdependparams":{)";
  const Case cases[] = {
      {"GetParams", gp + R"("s":"   ","qvpapp":"proj","name":"paramreport"}})",
       R"({"error":"Sessionid not specified in call to webservice GetParams"})"},
      {"GetParams", gp + R"("s":"sess1","name":"paramreport"}})",
       R"({"error":"qvpapp tag not specified in call to webservice GetParams"})"},
      {"GetParams", gp + R"("s":"sess1","qvpapp":"proj"}})", R"({"error":"name not specified in call to GetParams Webservice"})"},
      {"GetDependParamsValues", dp + R"("qvpapp":"proj","name":"paramreport","depparams":"city"}})",
       R"({"error":"Sessionid not specified in call to webservice GetDependParamsValues"})"},
      {"GetDependParamsValues", dp + R"("s":"sess1","name":"paramreport","depparams":"city"}})",
       R"({"error":"qvpapp tag not specified in call to webservice GetDependParamsValues"})"},
      {"GetDependParamsValues", dp + R"("s":"sess1","qvpapp":"proj","depparams":"city"}})",
       R"({"error":"name not specified in call to GetDependParamsValues Webservice"})"},
      {"GetDependParamsValues", dp + R"("s":"sess1","qvpapp":"proj","name":"paramreport"}})",
       R"({"error":"depparams not specified in call to GetDependParamsValues Webservice"})"},
      {"GetParams", gp + R"("s":"nosuch","qvpapp":"proj","name":"paramreport"}})",
       R"({"error":{"status":"Failed","msg":"Disconnected because you have logged into another session."}})"},
      {"GetDependParamsValues", dp + R"("username":"admin","qvpapp":"proj","name":"paramreport","depparams":"city"}})",
       R"({"error":{"status":"Failed","msg":"Invalid Session"}})"},
      {"GetParams", gp + R"("s":"sess1","qvpapp":"proj","name":"nosuch"}})",
       R"({"error":{"status":"Failed","msg":"The selected iview is not available in quvex application."}})"},
      {"GetDependParamsValues", dp + R"("s":"sess1","qvpapp":"proj","name":"nosuch","depparams":"city"}})",
       R"({"error":{"status":"Failed","msg":"The selected iview is not available in quvex application."}})"},
      // The parameters and their choices need the same access as the report.
      {"GetParams", gp + R"("s":"sess2","qvpapp":"proj","name":"paramreport"}})",
       R"({"error":{"status":"Failed","msg":"User does not have access to this report..."}})"},
      {"GetDependParamsValues", dp + R"("s":"sess2","qvpapp":"proj","name":"paramreport","depparams":"city"}})",
       R"({"error":{"status":"Failed","msg":"User does not have access to this report..."}})"},
      // The request cannot bring its own database.
      {"GetParams",
       Json{{"getparams", {{"s", "sess1"}, {"qvpapp", "proj"}, {"proj", project->EntryXml("proj", "", 1)}, {"name", "paramreport"}}}}
           .dump(),
       ""},
      {"GetDependParamsValues", dp + R"("s":"sess1","qvpapp":"other","name":"paramreport","depparams":"city"}})", ""},
  };
  for (const Case& c : cases) {
    const Json answer = Call(c.op, c.body, 400);
    if (!c.answer.empty()) {
      EXPECT_EQ(answer.dump(), c.answer) << c.body;
    } else {
      EXPECT_TRUE(answer["error"].is_object() && answer["error"]["status"] == "Failed") << c.body << answer.dump();
    }
  }
}

TEST_P(ReportParamsTest, GetParamsAnswersTheParameterForm) {
  const Json result = Call("GetParams", R"({"getparams":{"s":"sess1","qvpapp":"proj","name":"paramreport",)"
                                        R"("region":"North","minamt":"99","hid":"South","note":"second","usergroup":"clerks","echo":"Zoë"}})")["result"];
  // The root's attributes, with the parameter range and whether the form shows.
  const Json& root = result["root"];
  EXPECT_EQ(root["caption"], "Sales \"by\" region \\ city");
  EXPECT_EQ(root["parrange"], "2");
  EXPECT_EQ(root["showparams"], "True");
  std::vector<std::string> names;
  for (auto it = result.begin(); it != result.end(); ++it) names.push_back(it.key());
  // "hid" is a pick list: no member, yet its default feeds "cnt".
  EXPECT_EQ(names, (std::vector<std::string>{"root", "region", "city", "title", "minamt", "cnt", "since", "bad", "note", "grp", "echo", "twice"}));

  const Json& region = result["region"];
  EXPECT_EQ(region["attr"].dump(), R"({"cat":"params","hint":null,"value":"North"})");
  std::vector<std::string> members;
  for (auto it = region.begin(); it != region.end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"attr", "a0", "a2", "a4", "a9", "a6", "a10", "a21", "a5", "a12",
                                               "a14", "a56", "a13", "a17", "response", "a15"}));
  EXPECT_EQ(region["a2"], "Region");
  EXPECT_TRUE(region["a9"].is_null());
  EXPECT_EQ(region["a17"], "select distinct region from sales order by region");
  EXPECT_EQ(Column(region["response"], "region"), "North South Süd");
  // The title's expression reads the region: merged into its dependents, sorted.
  EXPECT_EQ(region["a15"].dump(), R"({"s":"city,title"})");

  EXPECT_EQ(Column(result["city"]["response"], "city"), "Alpha Alpha Beta");
  EXPECT_EQ(Column(result["city"]["response"], "amount"), "5 10 7");
  EXPECT_FALSE(result["city"].contains("a15"));
  EXPECT_EQ(result["title"]["attr"]["value"], "NORTH");
  // An accepted value comes from the first row; the default stays over the client's.
  EXPECT_EQ(result["minamt"]["attr"]["value"], "5");
  EXPECT_FALSE(result["minamt"].contains("response"));
  EXPECT_EQ(result["cnt"]["attr"]["value"], "3");
  // A date default is bound as a date; dated rows take the short date and the time unless midnight.
  EXPECT_EQ(result["since"]["response"].dump(), R"([{"id":"1","visited":"05/03/2024"},{"id":"2","visited":"05/03/2024 14:30:00"}])");
  // A failing statement leaves its parameter without choices, the call succeeds.
  EXPECT_EQ(result["bad"]["a17"], "select nosuchcol from sales where note = ^^dqx^^dq");
  EXPECT_FALSE(result["bad"].contains("response"));
  EXPECT_EQ(result["note"]["response"].dump(), R"([{"id":"2","note":"second"}])");
  // The session's group is the session's, whatever the request sends.
  EXPECT_EQ(result["grp"]["attr"]["value"], "admin");
  // An expression that gives nothing falls back to the client's value.
  EXPECT_EQ(result["echo"]["attr"]["value"], "Zoë");
  // A parameter read by another's expression lists the reader as dependent.
  EXPECT_EQ(result["twice"]["attr"]["value"], "6");
  EXPECT_EQ(result["cnt"]["a15"].dump(), R"({"s":"twice"})");

  // Another language answers the definition's captions too.
  const Json french = Call("GetParams", R"({"getparams":{"s":"sess1","qvpapp":"proj","name":"paramreport",)"
                                        R"("language":"French","region":"North"}})")["result"];
  EXPECT_EQ(french["region"]["a2"], "Region");
  EXPECT_EQ(french["region"]["response"], region["response"]);
}

// The client's values are bound as data, arrive whole in UTF-8, and never
// replace the session's own variables.
TEST_P(ReportParamsTest, ClientValuesAreBoundAndKeptWhole) {
  struct Case {
    std::string region, cities, title;
  };
  const Case cases[] = {
      {"Süd", "Zürich", ""},
      {"North' or '1'='1", "", "NORTH' OR '1'='1"},
      {"x\\' or 1=1 -- ", "", "X\\' OR 1=1 -- "},
  };
  for (const Case& c : cases) {
    const Json result = Call("GetParams", R"({"getparams":{"s":"sess1","qvpapp":"proj","name":"paramreport","region":)" +
                                              Json(c.region).dump() + "}}")["result"];
    EXPECT_EQ(result["region"]["attr"]["value"], c.region);
    EXPECT_EQ(result["city"].contains("response") ? Column(result["city"]["response"], "city") : "", c.cities) << c.region;
    if (!c.title.empty()) {
      EXPECT_EQ(result["title"]["attr"]["value"], c.title) << c.region;
    }
  }
}

TEST_P(ReportParamsTest, DependentParametersAreRecomputed) {
  const Json result = Call("GetDependParamsValues",
                           R"({"getdependparams":{"s":"sess1","qvpapp":"proj","name":"paramreport",)"
                           R"("depparams":"region,city,minamt","region":"Süd","since":"05/03/2024","empty":"","password":"pw","seed":"42","trace":"true"}})")["result"];
  std::vector<std::string> names;
  for (auto it = result.begin(); it != result.end(); ++it) names.push_back(it.key());
  // "root" holds the call's members; the others follow, last first; the
  // recomputed parameters replace a member of their name and come at the end.
  EXPECT_EQ(names, (std::vector<std::string>{"root", "trace", "empty", "since", "region", "city", "minamt"}));
  // The trace names the client's value of a choice list before its rows are counted.
  const std::string trace = FileTexts(folder);
  const size_t shown = trace.find("Param Name : region"), value = trace.find("Param Value : Süd");
  EXPECT_LT(shown, value) << trace;
  EXPECT_LT(value, trace.find("CDS Record Count : 3")) << trace;
  EXPECT_EQ(result["root"].dump(), R"({"s":"sess1","qvpapp":"proj","name":"paramreport","depparams":"region,city,minamt"})");
  EXPECT_TRUE(result["empty"].is_null());
  EXPECT_EQ(result["since"], "05/03/2024");

  const Json& region = result["region"];
  EXPECT_EQ(region["attr"]["value"], "Süd");
  EXPECT_EQ(region["a15"].dump(), R"(["city"])");
  EXPECT_FALSE(region.contains("a17"));
  EXPECT_EQ(Column(region["response"], "region"), "North South Süd");
  const Json& city = result["city"];
  EXPECT_EQ(Column(city["response"], "city"), "Zürich");
  EXPECT_TRUE(city["attr"]["value"].is_null());  // the client sent no city
  EXPECT_EQ(result["minamt"]["attr"]["value"], "3");
  EXPECT_FALSE(result["minamt"].contains("response"));
}

TEST_P(ReportParamsTest, DependentListStopsAtTheFirstEmptyItem) {
  const struct {
    std::string depparams;
    std::vector<std::string> recomputed;
  } cases[] = {
      {"city,minamt", {"city", "minamt"}},
      {"city, minamt", {"city"}},
      {"city,,minamt", {"city"}},
      {"since", {"since"}},
  };
  for (const auto& c : cases) {
    const Json result = Call("GetDependParamsValues",
                             R"({"getdependparams":{"s":"sess1","qvpapp":"proj","name":"paramreport","depparams":)" +
                                 Json(c.depparams).dump() + R"(,"region":"North' or '1'='1"}})")["result"];
    std::vector<std::string> objects;
    for (auto it = result.begin(); it != result.end(); ++it)
      if (it.key() != "root" && it->is_object()) objects.push_back(it.key());
    EXPECT_EQ(objects, c.recomputed) << c.depparams;
    // The quoted region is bound as data: no city matches it.
    if (result.contains("city")) {
      EXPECT_FALSE(result["city"].contains("response")) << c.depparams;
    }
    if (result.contains("since")) {
      EXPECT_EQ(Column(result["since"]["response"], "visited"), "05/03/2024 05/03/2024 14:30:00");
    }
  }
}

// An expression computes a dependent parameter only when the client holds no value for it.
TEST_P(ReportParamsTest, DependentExpressionYieldsToTheClientsValue) {
  const std::string call = R"({"getdependparams":{"s":"sess1","qvpapp":"proj","name":"paramreport","depparams":"title,cnt,twice","region":"North")";
  Json result = Call("GetDependParamsValues", call + "}}")["result"];
  EXPECT_EQ(result["title"]["attr"]["value"], "NORTH");
  EXPECT_EQ(result["twice"]["attr"]["value"], "6");  // "cnt", recomputed before it, counted 3 rows
  result = Call("GetDependParamsValues", call + R"(,"title":"Mine"}})")["result"];
  EXPECT_NE(result["title"]["attr"].value("value", ""), "NORTH");
  EXPECT_TRUE(result["title"].is_object());
}

QV_ON_EVERY_ENGINE(ReportParamsTest);

}  // namespace
}  // namespace qv
