// The road from an empty database to a running form and its report, as an
// application builder takes it through the services alone, on every test
// engine: the platform tables from the platform script (PostgreSQL) or from
// qvadmin's upgrade of an empty database (MariaDB); a designer's form
// written with WriteDefinition whose script actions publish; a form of four
// header fields and a grid designed in the designer tables and published by
// createtstruct through RemoteDoAction; a record with two grid rows saved
// and loaded through the form service; the form republished with a field
// added, one widened and one removed, the record and its rows kept; a report
// over the form's table made by createiview and published by saveiview, read
// through GetIView.
#include <gtest/gtest.h>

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
  std::string Report(const std::string& name) {
    return host::testing::Http(host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView",
                               R"({"getiview":{"s":"fs1","qvpapp":"proj","name":")" + name + R"("}})",
                               {{"Content-Type", "application/json"}})
        .body;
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
  answer = Designer("publish", "<dname>visit</dname>");
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;

  // A record with two grid rows saved through the form service, and loaded.
  answer = Call("NexoTStruct", "SaveData",
                {{"xml", Request("transid=\"visit\"",
                                 "<data transid=\"visit\"><qvp_recid1>0</qvp_recid1><visitno>V-1</visitno>"
                                 "<customer>Alpha Stores</customer><visitdate>05/03/2024</visitdate>"
                                 "<amount>12.5</amount>"
                                 "<qvp_recid2>0</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
                                 "<qvp_recid2>0</qvp_recid2><item rowno=\"2\">nut</item><qty rowno=\"2\">5</qty>"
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
  answer = Report("visrep");
  const Json report = Json::parse(answer, nullptr, false);
  ASSERT_TRUE(report.is_object() && report.contains("result")) << answer;
  const Json& page = report["result"][0];
  EXPECT_EQ(page["headrow"]["totalrows"], "1") << answer;
  EXPECT_EQ(page["row"][0]["visitno"], "V-1") << answer;
  EXPECT_EQ(page["row"][0]["customer"], "Alpha Stores") << answer;
}

QV_ON_EVERY_ENGINE(FromNothingE2E);

}  // namespace
}  // namespace qv::testing
