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
// published. Beside it: a field's type changed over values it cannot keep,
// refused; a select field's fill kept through WriteDefinition and a second
// one; and a MariaDB server whose table names are case-sensitive, refused
// by qvadmin and the services with words that name the setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/uJson.h"
#include "base/uStrUtils.h"
#include "services/action/BuilderRoadTest.h"
#include "testsupport/DefaultMariaDb.h"
#include "testsupport/ProgramRun.h"
#include "upgrade/uEmptyProject.h"

namespace qv::testing {
namespace {

class FromNothingE2E : public BuilderRoadTest {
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
                 "where table_schema = " + schema + " and table_name = '" + LowerCase(table) +
                 "' and column_name = '" + LowerCase(column) + "'");
  }

};

TEST_P(FromNothingE2E, AFormAndItsReportFromNothing) {
  std::string answer = WriteDesigner();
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
  // The amount holds a value: its column goes only when the request names it.
  answer = Designer("publish", "<dname>visit</dname>");
  EXPECT_NE(answer.find("it would drop a column holding values: visithdr.amount (1 value)"), std::string::npos)
      << answer;
  EXPECT_EQ(Value("select amount from visithdr where visithdrid = " + id), "12.50");
  answer = Designer("publish", "<dname>visit</dname>", "dropcolumns=\"visithdr.amount\"");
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
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/MobileLog/fs1/proj/visrep.xml"));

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

// A field's type changed in the designer tables over values the new type
// cannot keep: the publication is refused, naming the column, and the form,
// its column and its records stay as they were.
TEST_P(FromNothingE2E, ATypeChangeOverValuesItCannotKeepIsRefused) {
  std::string answer = WriteDesigner();
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  DesignRows rows(*project);
  rows.Form("visit", {{"caption", "Visit"}});
  rows.Frame("visit", "dc1", {{"tablename", "visithdr"}, {"caption", "Visit"}});
  rows.Field("visit", "dc1", "visitno", 1, {{"datawidth", "20"}});
  rows.Field("visit", "dc1", "customer", 2, {{"datawidth", "40"}});
  answer = Designer("publish", "<dname>visit</dname>");
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  const auto save = [&](const std::string& visitno) {
    return Call("NexoTStruct", "SaveData",
                {{"xml", Request("transid=\"visit\"", "<data transid=\"visit\"><qvp_recid1>0</qvp_recid1><visitno>" +
                                                          visitno + "</visitno><customer>" + visitno +
                                                          " Stores</customer></data>")},
                 {"sxml", ""}});
  };
  for (const char* visitno : {"V-1", "V-2"}) ASSERT_NE(save(visitno).find("{\"save\": \"success\"}"), std::string::npos);

  project->Raw().Execute("update coretstructhdr set datatype = 'Numeric', customdatatype = 'Numeric', datawidth = 10 "
                         "where stransid = 'visit' and name = 'visitno'");
  answer = Designer("publish", "<dname>visit</dname>");
  EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("Column[visitno] to be modified must be empty to change datatype"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
  EXPECT_EQ(Width("visithdr", "visitno"), "20");
  EXPECT_EQ(Value("select count(*) from visithdr where visitno in ('V-1', 'V-2')"), "2");
  const std::string id = Value("select visithdrid from visithdr where visitno = 'V-2'");
  answer = Call("NexoTStruct", "LoadData", {{"s", Request("transid=\"visit\" recordid=\"" + id + "\"")}, {"sxml", ""}});
  EXPECT_EQ(FieldValue(answer, "visitno"), "V-2") << answer;
  // The form as published before still saves.
  EXPECT_NE(save("V-3").find("{\"save\": \"success\"}"), std::string::npos);
  EXPECT_EQ(Value("select count(*) from visithdr"), "3");
}

// A form whose select field fills another, written and written again with
// WriteDefinition: the drop-down names its fill and the fill is made, after
// the first write and after the second.
TEST_P(FromNothingE2E, ADependentFillSurvivesARepublishThroughWriteDefinition) {
  Exec("create table fncust (fncustid numeric(16), custname varchar(40), city varchar(40))");
  Exec("insert into fncust (fncustid, custname, city) values (1, 'Alpha Stores', 'Pune')");
  Exec("insert into fncust (fncustid, custname, city) values (2, 'Beta Traders', 'Delhi')");
  const std::string form =
      "<root tree=\"\" primaryfield=\"docno\"><fnord cat=\"tstruct\"><a1>fnord</a1><a2>Order</a2></fnord>"
      "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Order</a2><a3>1</a3><a5>fnordhdr</a5><a6>False</a6></dc1>"
      "<docno cat=\"field\"><a1>docno</a1><a2>Order no</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
      "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></docno>"
      "<customer cat=\"field\"><a1>customer</a1><a2>Customer</a2><a3>Character</a3><a4>60</a4><a5>0</a5>"
      "<a6>select</a6><a7><a26 table=\"fncust\">custname</a26>"
      "<a22>select fncustid, custname, city from fncust order by custname</a22></a7>"
      "<a9>True</a9><a12>True</a12><a15>True</a15><a17>True</a17></customer>"
      "<custcity cat=\"field\"><a1>custcity</a1><a2>City</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
      "<a6>fill</a6><a7><a27>customer</a27><a28>city</a28></a7><a9>True</a9><a12>True</a12><a15>True</a15></custcity>"
      "<iframes cat=\"iframes\"/></root>";
  for (int write = 1; write <= 2; ++write) {
    SCOPED_TRACE("write " + std::to_string(write));
    std::string answer = Call("NexoAction", "WriteDefinition",
                              {{"S", Request("transid=\"fnord\" stype=\"t\"")}, {"sxml", form}});
    ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
    if (write == 1) {
      answer = Call("NexoTStruct", "SaveData",
                    {{"xml", Request("transid=\"fnord\"", "<data transid=\"fnord\"><qvp_recid1>0</qvp_recid1>"
                                                          "<docno>N-1</docno><customer id=\"1\">Alpha Stores</customer>"
                                                          "<custcity>Pune</custcity></data>")},
                     {"sxml", ""}});
      ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    }
    const std::string id = Value("select fnordhdrid from fnordhdr");
    answer = Call("NexoTStruct", "DoFormLoad",
                  {{"xml", Request("transid=\"fnord\" recordid=\"\"", "<fnordhdrid>" + id + "</fnordhdrid>")},
                   {"sxml", ""}});
    EXPECT_NE(answer.find("\"dpm\":\"custcity\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"dp\":\"Delhi\""), std::string::npos) << answer;
    answer = Call("NexoTStruct", "GetDepentendFieldValues",
                  {{"xml", Request("transid=\"fnord\" recordid=\"0\" field=\"customer\"",
                                   "<docno>N-2</docno><customer id=\"2\">Beta Traders</customer><custcity></custcity>")},
                   {"sxml", ""}});
    EXPECT_NE(answer.find("{\"n\":\"custcity\",\"v\":\"Delhi\""), std::string::npos) << answer;
  }
}

// A report made again through the designer's form takes the new caption as
// its heading, also after DeleteDefinition removed the published report
// (which leaves its design rows): the paged answer's head and the whole
// run's kept rows show it; the whole answer carries no heading.
TEST_P(FromNothingE2E, AReportMadeAgainShowsItsNewCaption) {
  std::string answer = WriteDesigner();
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
    ASSERT_TRUE(kept.load_file((folder + "/MobileLog/fs1/proj/sesrep.xml").c_str()));
    pugi::xml_node comps = kept.document_element().child("comps");
    EXPECT_EQ(std::string(comps.child("header").child_value("h1")), std::string("  ") + c.caption);
    EXPECT_STREQ(comps.child("x__head").attribute("caption").value(), c.caption);
  }
}

QV_ON_EVERY_ENGINE(FromNothingE2E);

// The same road on a MariaDB server as a package installs it, whose table
// names are case-sensitive: qvadmin refuses the upgrade before any
// statement, and the first call of each service is refused with the same
// words, which name the setting; the host's log names it as the cause.
TEST(FromNothingOnADefaultMariaDbE2E, QvadminAndTheFirstCallsNameTheLetterCaseSetting) {
  QV_REQUIRE_SERVER(MyServer(), "MariaDB");
  DefaultMariaDb server;
  ASSERT_TRUE(server.Up()) << server.Failure();
  ASSERT_EQ(server.Sql("select @@lower_case_table_names"), "0\n");
  namespace fs = std::filesystem;
  const std::string folder = (fs::temp_directory_path() / UniqueName("qvcase")).string();
  fs::create_directories(folder);
  std::ofstream(folder + "/qvapps.xml") << "<connections><proj><db>MariaDB</db><dbuser>" << DefaultMariaDb::kDatabase
                                        << "\\" << DefaultMariaDb::kUser << "</dbuser><dbcon>host=127.0.0.1;port="
                                        << server.Port() << ";connecttimeout=2</dbcon><driver></driver>"
                                        << "<version></version><pwd>" << DefaultMariaDb::kPassword
                                        << "</pwd></proj></connections>";
  std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" << kKeySecret << "</sessionkeysecret></root>";
  fs::copy(TestDataDir() + "/../QvpDefStructs", folder + "/QvpDefStructs", fs::copy_options::recursive);
  const std::string setting = "lower_case_table_names=1 under [mysqld]";
  const std::string tables = "select count(*) from information_schema.tables where table_schema = '" +
                             std::string(DefaultMariaDb::kDatabase) + "'";

  const ProgramRun run = RunProgram({BesideProgram(QV_QVADMIN_PATH), "upgrade", "--services-dir", folder, "proj"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("lower_case_table_names=0"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(setting), std::string::npos) << run.err;
  EXPECT_EQ(server.Sql(tables), "0\n");

  auto host = StartServiceHost({QV_NEXOTSTRUCT_PATH, QV_NEXOACTION_PATH, QV_NEXOIVIEW_PATH}, folder);
  ASSERT_NE(host->Port(), 0);
  // A key the services accept, so that the calls reach the database.
  pugi::xml_document apps;
  ASSERT_TRUE(apps.load_file((folder + "/qvapps.xml").c_str()));
  const std::string key =
      MakeSessionKey(kKeySecret, "fs1", "admin", apps.document_element().child("proj"), KeyTimeId(Now()));
  const std::string session = "sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + key + "\" qvpapp=\"proj\"";
  const std::string request = "<root " + session + " transid=\"visit\" recordid=\"\"/>";
  const host::testing::HttpAnswer form = host::testing::SoapPost(
      host->Port(), "DoFormLoad",
      host::testing::SoapRequest("DoFormLoad", {{"xml", request}, {"sxml", ""}}, kFormNamespace), "/NexoTStruct",
      "NexoTStruct", kFormNamespace);
  const host::testing::HttpAnswer action = host::testing::SoapPost(
      host->Port(), "WriteDefinition",
      host::testing::SoapRequest("WriteDefinition",
                                 {{"S", "<root " + session + " transid=\"dsgn\" stype=\"t\"/>"},
                                  {"sxml", TestDataText("/definitions/dsgn.xml")}},
                                 kActionSpace),
      "/NexoAction", "NexoAction", kActionSpace);
  const host::testing::HttpAnswer report =
      host::testing::Http(host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView",
                          R"({"getiview":{"s":"fs1","qvpapp":"proj","name":"visrep"}})",
                          {{"Content-Type", "application/json"}});
  for (const std::string& answer :
       {host::testing::SoapResult(form.body), host::testing::SoapResult(action.body), report.body}) {
    EXPECT_NE(answer.find("error"), std::string::npos) << answer;
    EXPECT_NE(answer.find(setting), std::string::npos) << answer;
  }
  const std::string said = host->Output();
  for (const char* service : {"NexoTStruct", "NexoAction", "NexoIViewRest"}) {
    const size_t at = said.find(std::string(" failed call: service=") + service);
    ASSERT_NE(at, std::string::npos) << said;
    const std::string line = said.substr(at, said.find('\n', at) - at);
    EXPECT_NE(line.find("cause=\"connecting to database \"" + std::string(DefaultMariaDb::kDatabase)), std::string::npos)
        << line;
    EXPECT_NE(line.find("lower_case_table_names=0"), std::string::npos) << line;
    EXPECT_EQ(line.find(DefaultMariaDb::kPassword), std::string::npos) << line;
  }
  EXPECT_EQ(server.Sql(tables), "0\n");
  host.reset();
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace qv::testing
