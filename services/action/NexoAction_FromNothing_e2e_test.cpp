// The road from an empty database to a running form and its report, as an
// application builder takes it through the services alone, on every test
// engine, from a services folder that holds the settings files only: the
// platform tables from the platform script (PostgreSQL) or from
// qvadmin's upgrade of an empty database (MariaDB); a designer's form
// written with WriteDefinition whose script actions publish; a form of four
// header fields and a grid designed in the designer tables and published by
// createtstruct through RemoteDoAction; a record with two grid rows saved
// and loaded through the form service; the form republished with a field
// added, one widened and one removed, the record and its rows kept; a report
// over the form's table made by createiview and published by saveiview, read
// through GetIView, first without pages; a report over the grid's numbers,
// whose columns keep their decimals and whose head shows its caption; a
// report SQL the database refuses, answered as a failure with nothing
// published.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/uJson.h"
#include "formpublishing/uPublishingTestFixture.h"
#include "services/form/FormProjectTest.h"
#include "testsupport/ProgramRun.h"
#include "upgrade/uEmptyProject.h"

namespace qv::testing {
namespace {

inline const std::string kActionSpace = "urn:uNexoAction-NexoAction";

class FromNothingE2E : public FormProjectTest {
 protected:
  void SetUp() override {
    OpenServiceProject({}, "qvnothing", "<root><sessionkeysecret>" + kKeySecret + "</sessionkeysecret></root>");
    if (IsSkipped() || HasFatalFailure()) return;
    // Nothing but the settings: the services make the folders they write into.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"qvapps.xml", "qvprops.xml"}));
    if (GetParam() == "mariadb") {
      // Nothing in the database but what the upgrade makes.
      EmptyProject(*project);
      std::filesystem::copy(TestDataDir() + "/../QvpDefStructs", folder + "/QvpDefStructs",
                            std::filesystem::copy_options::recursive);
      const ProgramRun run = RunProgram({BesideProgram(QV_QVADMIN_PATH), "upgrade", "--services-dir", folder, "proj"});
      ASSERT_EQ(run.status, 0) << run.out << run.err;
    }
    // The builder's session: user admin of the all-rights role.
    Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
         "values ('fs1', 'admin', 'admin', '1', 'default', '', 'proj')");
    host = StartServiceHost({QV_NEXOTSTRUCT_PATH, QV_NEXOACTION_PATH, QV_NEXOIVIEW_PATH}, folder);
    ASSERT_NE(host->Port(), 0);
  }
  void TearDown() override {
    host.reset();
    FormProjectTest::TearDown();
  }
  // One call of the form (NexoTStruct) or action (NexoAction) service.
  std::string Call(const std::string& service, const std::string& operation,
                   const std::vector<std::pair<std::string, std::string>>& params) {
    const std::string space = service == "NexoAction" ? kActionSpace : kFormNamespace;
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), operation, host::testing::SoapRequest(operation, params, space), "/" + service, service, space);
    return host::testing::SoapResult(a.body);
  }
  // Action `action` of the designer's form (testdata/definitions/dsgn.xml)
  // on its fields' values `fields`.
  std::string Designer(const std::string& action, const std::string& fields) {
    return Call("NexoAction", "RemoteDoAction",
                {{"S", Request("stype=\"tstructs\" sname=\"dsgn\" actname=\"" + action + "\"",
                               "<varlist><row><qvp_recid1>0</qvp_recid1>" + fields + "</row></varlist>")},
                 {"sxml", ""}});
  }
  // GetIView of report `name`: the whole run, or its first page of ten rows.
  std::string Report(const std::string& name, bool paged = false) {
    const std::string pages = paged ? R"(,"sqlpagination":"true","pageno":"1","pagesize":"10")" : "";
    return host::testing::Http(host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView",
                               R"({"getiview":{"s":"fs1","qvpapp":"proj","name":")" + name + "\"" + pages + "}}",
                               {{"Content-Type", "application/json"}})
        .body;
  }
  // The answer's page: its head row and rows.
  static Json Page(const std::string& answer) {
    const Json report = Json::parse(answer, nullptr, false);
    if (!report.is_object() || !report.contains("result") || !report["result"].is_array()) return Json::object();
    return report["result"][0];
  }
  // The column's declared width, or "<none>" when the table has no such column.
  std::string Width(const std::string& table, const std::string& column) {
    const std::string schema = GetParam() == "postgre" ? "current_schema()" : "database()";
    return Value("select coalesce(character_maximum_length, numeric_precision) from information_schema.columns "
                 "where table_schema = " + schema + " and lower(table_name) = '" + table +
                 "' and lower(column_name) = '" + column + "'");
  }

  std::unique_ptr<host::testing::HostProcess> host;
};

TEST_P(FromNothingE2E, AFormAndItsReportFromNothing) {
  std::string answer = Call("NexoAction", "WriteDefinition",
                            {{"S", Request("transid=\"dsgn\" stype=\"t\"")},
                             {"sxml", TestDataText("/definitions/dsgn.xml")}});
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;

  // The visit form in the designer tables: four header fields and a grid.
  DesignRows rows(*project);
  rows.Form("visit", {{"caption", "Visit"}});
  rows.Frame("visit", "dc1", {{"tablename", "visithdr"}, {"caption", "Visit"}});
  rows.Frame("visit", "dc2", {{"tablename", "visitlines"}, {"caption", "Lines"}, {"asgrid", "true"}});
  rows.Field("visit", "dc1", "visitno", 1, {{"datawidth", "20"}});
  rows.Field("visit", "dc1", "customer", 2, {{"datawidth", "40"}});
  rows.Field("visit", "dc1", "visitdate", 3, {{"datatype", "Date/Time"}, {"customdatatype", "Date"}});
  rows.Field("visit", "dc1", "amount", 4, {{"datatype", "Numeric"}, {"customdatatype", "Numeric"},
                                          {"datawidth", "12"}, {"fdecimal", "2"}});
  rows.Field("visit", "dc2", "item", 1, {{"datawidth", "30"}});
  rows.Field("visit", "dc2", "qty", 2, {{"datatype", "Numeric"}, {"customdatatype", "Numeric"}, {"datawidth", "10"}});
  rows.Field("visit", "dc2", "price", 3, {{"datatype", "Numeric"}, {"customdatatype", "Numeric"},
                                         {"datawidth", "10"}, {"fdecimal", "2"}});
  answer = Designer("publish", "<dname>visit</dname>");
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;

  // A record with two grid rows saved through the form service, and loaded.
  answer = Call("NexoTStruct", "SaveData",
                {{"xml", Request("transid=\"visit\"",
                                 "<data transid=\"visit\"><qvp_recid1>0</qvp_recid1><visitno>V-1</visitno>"
                                 "<customer>Alpha Stores</customer><visitdate>05/03/2024</visitdate>"
                                 "<amount>12.5</amount>"
                                 "<qvp_recid2>0</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
                                 "<price rowno=\"1\">12.5</price>"
                                 "<qvp_recid2>0</qvp_recid2><item rowno=\"2\">nut</item><qty rowno=\"2\">5</qty>"
                                 "<price rowno=\"2\">0.5</price>"
                                 "</data>")},
                 {"sxml", ""}});
  ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
  const std::string id = Value("select visithdrid from visithdr");
  EXPECT_EQ(Value("select count(*) from visitlines where visithdrid = " + id), "2");
  // DoFormLoad opens it by its key children.
  answer = Call("NexoTStruct", "DoFormLoad",
                {{"xml", Request("transid=\"visit\" recordid=\"\"", "<visithdrid>" + id + "</visithdrid>")},
                 {"sxml", ""}});
  EXPECT_EQ(FieldValue(answer, "customer"), "Alpha Stores") << answer;
  EXPECT_EQ(GridValues(answer, "item"), "1:bolt|2:nut") << answer;

  // Republished with remarks added, the customer widened and the amount removed.
  project->Raw().Execute("update coretstructhdr set datawidth = 80 where stransid = 'visit' and name = 'customer'");
  project->Raw().Execute("delete from coretstructhdr where stransid = 'visit' and name = 'amount'");
  rows.Field("visit", "dc1", "remarks", 4, {{"datawidth", "100"}});
  answer = Designer("publish", "<dname>visit</dname>");
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  EXPECT_EQ(Width("visithdr", "customer"), "80");
  EXPECT_EQ(Width("visithdr", "remarks"), "100");
  EXPECT_EQ(Width("visithdr", "amount"), "<none>");
  EXPECT_EQ(Value("select customer from visithdr where visithdrid = " + id), "Alpha Stores");
  EXPECT_EQ(Value("select count(*) from visitlines where visithdrid = " + id), "2");
  // LoadData opens it by its record id.
  answer = Call("NexoTStruct", "LoadData",
                {{"s", Request("transid=\"visit\" recordid=\"" + id + "\"")}, {"sxml", ""}});
  EXPECT_EQ(FieldValue(answer, "customer"), "Alpha Stores") << answer;
  EXPECT_EQ(FieldValue(answer, "remarks"), "") << answer;
  EXPECT_EQ(FieldValue(answer, "amount"), "<none>") << answer;
  EXPECT_EQ(GridValues(answer, "qty"), "1:2|2:5") << answer;

  // A report over the form's table, made from its SQL and published.
  answer = Designer("report", "<dname>visrep</dname><dcaption>Visits</dcaption>"
                              "<dsql>select visitno, customer, remarks from visithdr order by visitno</dsql>");
  EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
  // The first call of the folder's report service runs it whole, which
  // keeps its rows in the session's folder.
  answer = Report("visrep");
  Json page = Page(answer);
  ASSERT_TRUE(page.contains("row")) << answer;
  EXPECT_EQ(page["headrow"]["totalrows"], "1") << answer;
  EXPECT_EQ(page["row"][0]["visitno"], "V-1") << answer;
  EXPECT_EQ(page["row"][0]["customer"], "Alpha Stores") << answer;
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/MobileLog/fs1/visrep.xml"));

  // A report over the grid's numbers: a numeric(10,2) column and one
  // computed from it keep two decimals, paged or not, and its head shows its
  // caption.
  answer = Designer("report", "<dname>linerep</dname><dcaption>Visit lines</dcaption>"
                              "<dsql>select item, price, price * qty as total from visitlines order by item</dsql>");
  EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
  EXPECT_EQ(Value("select decimals from dwb_iviewcols where iname = 'linerep' and f_name = 'price'"), "2");
  for (const bool paged : {false, true}) {
    answer = Report("linerep", paged);
    Json lines = Page(answer);
    ASSERT_TRUE(lines.contains("row")) << answer;
    EXPECT_EQ(lines["headrow"]["price"]["dec"], "2") << answer;
    EXPECT_EQ(lines["headrow"]["total"]["dec"], "2") << answer;
    ASSERT_EQ(lines["row"].size(), 2u) << answer;
    EXPECT_EQ(lines["row"][0]["price"], "12.50") << answer;
    EXPECT_EQ(lines["row"][0]["total"], "25.00") << answer;
    EXPECT_EQ(lines["row"][1]["price"], "0.50") << answer;
    EXPECT_EQ(lines["row"][1]["total"], "2.50") << answer;
    // The heading as the report service writes a caption without placeholders.
    if (paged) {
      EXPECT_EQ(lines["headrow"]["header"]["h1"]["text"], "  Visit lines") << answer;
    }
  }

  // A report SQL the database refuses is a failure: a new report is not
  // made, and a published one keeps its design; the database's own words
  // are the operator's.
  const size_t logged = host->Output().size();
  answer = Designer("report", "<dname>badrep</dname><dcaption>Bad</dcaption>"
                              "<dsql>select item, from visitlines</dsql>");
  EXPECT_NE(answer.find(R"({"error":[{"msg":"The SQL of report badrep was refused by the database: its syntax is wrong)"),
            std::string::npos)
      << answer;
  EXPECT_EQ(Value("select count(*) from iviews where name = 'badrep'"), "0");
  EXPECT_EQ(Value("select count(*) from dwb_iviewmain where iname = 'badrep'"), "0");
  const std::string said = host->Output().substr(logged);
  EXPECT_NE(said.find("the SQL of report badrep refused by the database: "), std::string::npos) << said;
  EXPECT_NE(said.find(GetParam() == "postgre" ? "syntax error at or near" : "error in your SQL syntax"),
            std::string::npos)
      << said;
  answer = Designer("report", "<dname>linerep</dname><dcaption>Visit lines</dcaption>"
                              "<dsql>select item, nosuch from visitlines</dsql>");
  EXPECT_NE(answer.find("The SQL of report linerep was refused by the database: a column it names does not exist"),
            std::string::npos)
      << answer;
  EXPECT_EQ(Value("select scripttext from dwb_iviewsql where iname = 'linerep'").find("nosuch"), std::string::npos);
  answer = Report("linerep", true);
  EXPECT_EQ(Page(answer)["row"][0]["price"], "12.50") << answer;
}

// A report made again through the designer's form takes the new caption as
// its heading, also after DeleteDefinition removed the published report
// (which leaves its design rows): the paged answer's head and the whole
// run's kept rows show it; the whole answer carries no heading.
TEST_P(FromNothingE2E, AReportMadeAgainShowsItsNewCaption) {
  std::string answer = Call("NexoAction", "WriteDefinition",
                            {{"S", Request("transid=\"dsgn\" stype=\"t\"")},
                             {"sxml", TestDataText("/definitions/dsgn.xml")}});
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  const struct {
    const char* caption;
    bool deletedBefore;
  } cases[] = {{"Sessions", false}, {"Open sessions", false}, {"Sessions of the project", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    if (c.deletedBefore) {
      answer = Call("NexoAction", "DeleteDefinition", {{"S", Request("transid=\"sesrep\" stype=\"i\"")}});
      EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
      EXPECT_EQ(Value("select count(*) from iviews where name = 'sesrep'"), "0");
      EXPECT_EQ(Value("select count(*) from dwb_iviewmain where iname = 'sesrep'"), "1");
    }
    answer = Designer("report", std::string("<dname>sesrep</dname><dcaption>") + c.caption +
                                    "</dcaption><dsql>select sessionid, username from qvmconnections</dsql>");
    EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
    EXPECT_EQ(Value("select caption from iviews where name = 'sesrep'"), c.caption);
    answer = Report("sesrep", true);
    EXPECT_EQ(Page(answer)["headrow"]["header"]["h1"]["text"], std::string("  ") + c.caption) << answer;
    answer = Report("sesrep");
    ASSERT_TRUE(Page(answer).contains("headrow")) << answer;
    EXPECT_FALSE(Page(answer)["headrow"].contains("header")) << answer;
    pugi::xml_document kept;
    ASSERT_TRUE(kept.load_file((folder + "/MobileLog/fs1/sesrep.xml").c_str()));
    pugi::xml_node comps = kept.document_element().child("comps");
    EXPECT_EQ(std::string(comps.child("header").child_value("h1")), std::string("  ") + c.caption);
    EXPECT_STREQ(comps.child("x__head").attribute("caption").value(), c.caption);
  }
}

QV_ON_EVERY_ENGINE(FromNothingE2E);

}  // namespace
}  // namespace qv::testing
