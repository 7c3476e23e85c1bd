// GetParamChoices against a scratch project on PostgreSQL and MariaDB, with
// the request texts a client sends. No REST method reaches the operation, so
// the tests hold the worker themselves.
#include <filesystem>

#include <gtest/gtest.h>
#include "base/uJson.h"
#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "database/uLogQueue.h"
#include "services/report/ReportProjectTest.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {
namespace {

class ParamChoicesTest : public ReportProjectTest {
 protected:
  void SetUp() override {
    ReportProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../reportsvc/paramchoices");
    StoreStructure("iviews", "choicereport");
    SetServicesFolder(folder);
  }

  static std::string Call(const std::string& request) { return TNexoIViewObj().GetParamChoices(request); }

  // A request for parameter pname of the report; extra: further attributes
  // and the varlist children.
  static std::string Request(const std::string& pname, const std::string& value, const std::string& attributes = "",
                             const std::string& varlist = "") {
    return "<root sessionid=\" sess1 \" qvpapp=\"proj\" ivname=\"choicereport\" pname=\"" + pname +
           "\" value=\"" + value + "\" " + attributes + ">" +
           (varlist.empty() ? "" : "<varlist>" + varlist + "</varlist>") + "</root>";
  }

  // The rows of an answer as "first column" texts joined by blanks; "*" for
  // an empty one. Fails the test when the answer is no choice document.
  static std::string Rows(const std::string& answer, std::string* totalrows = nullptr) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(answer.c_str())) << answer;
    pugi::xml_node response = doc.document_element().child("response");
    EXPECT_TRUE(response) << answer;
    if (totalrows) *totalrows = response.attribute("totalrows") ? response.attribute("totalrows").value() : "-";
    std::string rows;
    for (pugi::xml_node row : response.children("row")) {
      EXPECT_FALSE(row.child("qvrnum") || row.child("QVRNUM")) << answer;
      rows += (rows.empty() ? "" : " ") + std::string(row.first_child().text().get());
    }
    return rows;
  }
};

// The search matches the first column in any letter case and literally;
// defaults come from the expressions, the client's values replace them and
// are bound, also where they hold quotes; the query's own upper-case order
// clause sorts the filtered rows.
TEST_P(ParamChoicesTest, SearchesTheFirstColumnWithBoundParameters) {
  const struct {
    std::string pname, value, varlist, rows;
  } cases[] = {
      {"city", "", "", "Zürich Basel Bern"},  // the null city (200) is left out
      {"city", "ER", "", "Bern"},
      {"city", "zü", "", "Zürich"},
      {"city", "x' or '1'='1", "", ""},
      {"city", "", "<minpop>150</minpop>", "Zürich Basel"},
      {"city", "", "<country>DE</country>", "München"},
      {"city", "", "<country>CH' OR '1'='1</country>", ""},
      // ctry has no definition (a text value) and stands twice in the query.
      {"anycity", "ab", "<ctry>CH</ctry>", "xABy"},
      {"anycity", "o'h", "<ctry>US</ctry>", "O'Hare"},
      {"anycity", "", "<ctry>XX</ctry>", "xABy"},
      // A number first column is searched in its text.
      {"popchoice", "00", "", "200 400"},
  };
  for (const auto& c : cases) {
    const std::string answer = Call(Request(c.pname, c.value, "", c.varlist));
    EXPECT_EQ(Rows(answer), c.rows) << c.pname << " " << c.value << " " << c.varlist << "\n" << answer;
  }
  // Every column of a row, numbers as text.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(Call(Request("city", "rich")).c_str()));
  pugi::xml_node row = doc.document_element().child("response").child("row");
  EXPECT_STREQ(row.child("city").text().get(), "Zürich");
  EXPECT_STREQ(row.child("pop").text().get(), "400");
}

TEST_P(ParamChoicesTest, PagesCountOnlyOnTheFirstPage) {
  const struct {
    std::string attributes, value, rows, totalrows;
  } cases[] = {
      {"", "", "Zürich Basel Bern", "-"},
      {R"(pageno="1" pagesize="2")", "", "Zürich Basel", "3"},
      {R"(pageno="2" pagesize="2")", "", "Bern", "-"},
      {R"(pageno="1" pagesize="2")", "nothing", "", "-"},
      // No page size, or page -1 (page 1): every choice, as page 0 has them.
      {R"(pageno="1" pagesize="0")", "", "Zürich Basel Bern", "3"},
      {R"(pageno="2" pagesize="-1")", "", "Zürich Basel Bern", "-"},
      {R"(pageno="-1" pagesize="2")", "", "Zürich Basel", "3"},
  };
  for (const auto& c : cases) {
    std::string totalrows;
    const std::string answer = Call(Request("city", c.value, c.attributes));
    EXPECT_EQ(Rows(answer, &totalrows), c.rows) << c.attributes << "\n" << answer;
    EXPECT_EQ(totalrows, c.totalrows) << c.attributes << "\n" << answer;
  }
}

// The answer is the request's root with its attributes but "password", and
// only the response as child; the call is logged; the trace leaves the
// password out.
TEST_P(ParamChoicesTest, AnswerKeepsTheRequestRootWithoutPassword) {
  const std::string answer = Call(Request("city", "Bern", R"(password="secret" trace="true")",
                                          "<country>CH</country>"));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(answer.c_str())) << answer;
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "root");
  std::string attributes;
  for (pugi::xml_attribute a : root.attributes()) attributes += std::string(a.name()) + "=" + a.value() + ";";
  EXPECT_EQ(attributes, "sessionid= sess1 ;qvpapp=proj;ivname=choicereport;pname=city;value=Bern;trace=true;");
  std::string children;
  for (pugi::xml_node n : root.children()) children += std::string(n.name()) + ";";
  EXPECT_EQ(children, "response;");
  EXPECT_EQ(answer.find("secret"), std::string::npos);
  FlushLogRows();
  EXPECT_EQ(Value("select structname from qvmwslog where sessionid = 'sess1'"), "choicereport");
  const std::string traces = FileTexts(folder + "/MobileLog");
  EXPECT_NE(traces.find("Recevied XML : "), std::string::npos) << traces;
  EXPECT_EQ(traces.find("secret"), std::string::npos) << traces;
}

// A query parameter of the name bound just before, also in the binding
// before (the choice query's own, then the filtered one), is passed over and
// keeps the value bound to its name.
TEST_P(ParamChoicesTest, TheNameBoundLastIsPassedOver) {
  const struct {
    std::string pname, value, attributes, varlist, rows;
    size_t bound;  // "CDS Param Name : " lines
  } cases[] = {
      {"anycity", "ab", "", "<ctry>CH</ctry>", "xABy", 1},
      {"anycity", "ab", R"(pageno="1" pagesize="5")", "<ctry>CH</ctry>", "xABy", 1},
      {"city", "", "", "<country>CH</country>", "Zürich Basel Bern", 4},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    std::filesystem::remove_all(folder + "/MobileLog", ec);  // this call's traces only
    const std::string request = Request(c.pname, c.value, c.attributes + R"( trace="true")", c.varlist);
    EXPECT_EQ(Rows(Call(request)), c.rows) << c.pname << " " << c.attributes;
    const std::string traces = FileTexts(folder + "/MobileLog");
    size_t bound = 0;
    for (size_t at = traces.find("CDS Param Name : "); at != std::string::npos;
         at = traces.find("CDS Param Name : ", at + 1))
      ++bound;
    EXPECT_EQ(bound, c.bound) << c.pname << " " << c.attributes << "\n" << traces;
  }
}

TEST_P(ParamChoicesTest, FailuresAnswerTheirOwnForms) {
  const std::string full = R"(sessionid="sess1" qvpapp="proj" ivname="choicereport" pname="city" value="")";
  auto without = [&](const std::string& name) {
    std::string attributes = full;
    const size_t at = attributes.find(name + "=\"");
    attributes.erase(at, attributes.find('"', at + name.size() + 2) + 2 - at);
    return "<root " + attributes + "/>";
  };
  const struct {
    std::string request, answer;
  } cases[] = {
      {without("sessionid"), "<error>Sessionid not specified in GetParamChoices</error>"},
      {without("qvpapp"), "<error>qvpapp tag not specified in call to GetParamChoices WebService</error>"},
      {without("ivname"), "<error>Iview Name tag not specified in call to GetParamChoices WebService</error>"},
      {without("pname"), "<error>Param Name tag not specified in call to GetParamChoices WebService</error>"},
      {without("value"), "<error>value tag not specified in call to GetParamChoices WebService</error>"},
      {Request("nocity", ""), "<error>The parameter nocity of choicereport has no choice query</error>"},
      {Request("a&lt;b", ""), "<error>The parameter a&lt;b of choicereport has no choice query</error>"},
      {Request("city", "", R"(pageno="two")"), "<error>'two' is not a valid integer value</error>"},
      {Request("city", "", "", "<minpop>0 1</minpop>"), "<error>The value 0 1 of parameter minpop is not a number</error>"},
      {Request("badsql", ""), ""},
      {"<root sessionid=", ""},
  };
  for (const auto& c : cases) {
    const std::string answer = Call(c.request);
    if (!c.answer.empty()) {
      EXPECT_EQ(answer, c.answer) << c.request;
    }
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(answer.c_str())) << answer;
    EXPECT_STREQ(doc.document_element().name(), "error") << answer;
    EXPECT_NE(std::string(doc.document_element().text().get()), "") << answer;
  }
  // Only the five calls that opened the project wrote a call-log row.
  FlushLogRows();
  EXPECT_EQ(Value("select count(*) from qvmwslog where servicename = 'GetParamchoices'"), "5");
  // A refused session answers the session check's own JSON text.
  const std::string refused = Call(R"(<root sessionid="nosuch" qvpapp="proj" ivname="choicereport" pname="city" value=""/>)");
  EXPECT_EQ(refused.rfind("{\"error\":", 0), 0u) << refused;
  EXPECT_TRUE(nlohmann::json::accept(refused)) << refused;
}

// The units the services share choose their report-service variants by the
// service the call's state names.
TEST_P(ParamChoicesTest, TheOpenedCallNamesTheReportService) {
  TNexoIViewObj worker;
  worker.XMLDoc = std::make_shared<pugi::xml_document>();
  ASSERT_TRUE(worker.XMLDoc->load_string(Request("city", "").c_str()));
  worker.OpenProject("proj");
  ASSERT_NE(worker.dbm, nullptr);
  EXPECT_EQ(worker.dbm->gf.CallService, "NexoIViewRest");
  worker.CloseCall();
}

QV_ON_EVERY_ENGINE(ParamChoicesTest);

}  // namespace
}  // namespace qv
