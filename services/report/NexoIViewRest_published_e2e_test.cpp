// Reports designed in design rows and published by the report structure
// builder, run end to end by the report service through qvhost: the answer
// carries the designed columns and their headings, a user holding a role of the
// publisher sees the report and one without is refused, and a definition
// read and written back runs the same. Reports made from their SQL (as
// definition or as design rows) and a saved-as copy run alike. A paged run
// pages by the request's size unless the report has a size of its own, and
// carries the designed heading.
#include <gtest/gtest.h>

#include <vector>

#include "database/uDBManager.h"
#include "definitions/uCreateIview.h"
#include "definitions/uCreateIviewStructure.h"
#include "services/report/ReportHostTest.h"

namespace qv {
namespace {

// Each test starts from design rows that SetUp writes straight into the project's database, or
// from an SQL text. A database manager acting as the designer is wrapped in a provider, and the
// builders on that provider turn rows or SQL into a stored report. The tests then post GetIView to
// the host and search the JSON body. Design side and host meet only in the project's database and
// folder, so a change to design rows needs publishing before a run can show it.
class PublishedReportTest : public ReportHostTest {
 protected:
  void SetUp() override {
    ReportHostTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so without this
    // check the statements below would run on a project that may not be set up.
    if (IsSkipped() || HasFatalFailure()) return;
    const bool pg = GetParam() == "postgre";
    project->Raw().Execute("drop table if exists qvpages");
    // The column type differs by engine because MariaDB's TEXT ends at 65,535 bytes, while
    // PostgreSQL's TEXT has no such limit and LONGTEXT is unknown there.
    project->Raw().Execute(std::string("CREATE TABLE qvpages (name VARCHAR(30), caption VARCHAR(60), props ") +
                           (pg ? "TEXT" : "LONGTEXT") +
                           ", blobno NUMERIC(3), createdon VARCHAR(30), createdby VARCHAR(30), updatedon "
                           "VARCHAR(30), updatedby VARCHAR(30), importedon VARCHAR(30), importedby VARCHAR(30), "
                           "type VARCHAR(1), parent VARCHAR(30), img VARCHAR(30), visible VARCHAR(1), pagetype "
                           "VARCHAR(30), icon VARCHAR(30), ordno NUMERIC(5), levelno NUMERIC(3))");
    // Role r1 is also in the publisher's role list, which is what lets this session open the
    // reports.
    Exec("INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
         "VALUES ('sess4', 'seller', 'sellers', '3', 'r1', '', 'proj')");
    // Numbers as the designer writes them: an empty number is stored as 0, the factor is 1.
    Exec("insert into dwb_iviewmain (iname, caption, header1, factor, trailing_page, lines_per_page, row_height, "
         "fixed_rows, no_of_copies, parrange) values ('pubsales', 'Published sales', 'Sales by region', 1, 0, 0, "
         "18, 1, 0, 1)");
    // The \n is a real line break in the stored script; it also ends the parameter name, which
    // would otherwise run into "order".
    Exec("insert into dwb_iviewsql (iname, sname, cat, task, type, scripttext, ordno) values ('pubsales', 'row1', "
         "'sql', 'Task1', 'reportsql', 'select id, region, amount from sales where region like :reg\norder by id', 1)");
    // The name 'reg' has to agree in three places: this row, :reg in the script and the key in the
    // params that Run posts. 'Task1' ties the row to the script's task.
    Exec("insert into dwb_iviewparams (iname, pname, pcaption, query_name, dtype, ordno, pord, decimals, "
         "pixelwidth) values ('pubsales', 'reg', 'Region', 'Task1', 'C', 1, 1, 0, 325)");
    int ordno = 0;
    // The captions differ from the field names on purpose of the checks: "Amount sold" in an
    // answer can only come from these rows, not from the SQL's column names.
    for (auto [name, caption, type] : {std::tuple{"id", "Number", "N"}, std::tuple{"region", "Region", "C"},
                                       std::tuple{"amount", "Amount sold", "N"}})
      Exec(std::string("insert into dwb_iviewcols (iname, f_name, f_caption, colcat, query_name, datatype, "
                       "ordno, column_width, decimals, group_no) values ('pubsales', '") + name + "', '" + caption +
           "', 'querycol', 'Task1', '" + type + "', " + std::to_string(++ordno) + ", 80, 0, 0)");
  }
  void Exec(const std::string& sql) { project->Raw().Execute(sql); }
  // The caller owns the manager and must keep it alive as long as the provider built on its raw
  // pointer.
  std::unique_ptr<TDBManager> Publisher() {
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    dbm->gf.username = "designer";
    dbm->gf.userroles = "r1,default";
    dbm->gf.AppXML = std::make_unique<pugi::xml_document>();
    dbm->gf.AppXML->load_string("<root><props/></root>");
    // GlobalProps is a pugixml handle into AppXML, here the empty props element. It has to be set
    // after the load, and replacing or reloading the document would leave it dangling.
    dbm->gf.GlobalProps = dbm->gf.AppXML->document_element().first_child();
    return dbm;
  }
  // Session and report are spliced into the JSON unescaped, so pass plain names only. "North" has
  // no wildcard, so the script's like matches that region alone.
  HttpAnswer Run(const std::string& session, const std::string& report = "pubsales") {
    return Post("GetIView", R"({"getiview":{"s":")" + session + R"(","qvpapp":"proj","name":")" + report +
                                R"(","params":{"reg":"North"}}})");
  }
  // Publishes report `name` from its design rows.
  static void Publish(TQvProvider& provider, const std::string& name) {
    TCreateIviewStructure builder(&provider);
    builder.TblPrefix = "dwb_";
    builder.servicename = "CreateStruct_dwb";
    builder.CreateAndSaveIviewStructure(name, "t");
    // ASSERT leaves only this helper. The calling test goes on after a failed publish, so its
    // later failures may just follow from this one.
    ASSERT_EQ(builder.errormsg, "") << name;
  }
  static void ExpectNorthOnly(const HttpAnswer& answer, const std::vector<std::string>& parts) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    for (const std::string& part : parts)
      EXPECT_NE(answer.body.find(part), std::string::npos) << part << " in " << answer.body;
    // A South row in the body would mean that the region parameter did not reach the query.
    EXPECT_EQ(answer.body.find("South"), std::string::npos) << answer.body;
  }
  const std::string salesSql_ = "select id, region, amount from sales where region like :reg\norder by id";
};

TEST_P(PublishedReportTest, APublishedReportRunsForItsRoles) {
  auto dbm = Publisher();
  TQvProvider provider(dbm.get());
  TCreateIviewStructure builder(&provider);
  builder.TblPrefix = "dwb_";
  builder.servicename = "CreateStruct_dwb";
  builder.CreateAndSaveIviewStructure("pubsales", "t");
  ASSERT_EQ(builder.errormsg, "");

  const HttpAnswer seller = Run("sess4");
  EXPECT_EQ(seller.status, 200) << seller.body;
  // The same key is looked for twice: "region":"Region" is the heading, "region":"North" a data
  // row.
  for (const char* part : {"\"amount\":\"Amount sold\"", "\"region\":\"Region\"", "\"region\":\"North\"", "\"totalrows\":\"3\""})
    EXPECT_NE(seller.body.find(part), std::string::npos) << part << " in " << seller.body;
  EXPECT_EQ(seller.body.find("South"), std::string::npos) << seller.body;
  const HttpAnswer clerk = Run("sess2");
  EXPECT_EQ(clerk.status, 400) << clerk.body;
  EXPECT_NE(clerk.body.find("User does not have access to this report..."), std::string::npos) << clerk.body;

  TCreateIviewStructure reader(&provider);
  reader.TblPrefix = "dwb_";
  reader.servicename = "ReadIviewDef";
  const std::string text = reader.ReadIviewDef("pubsales");
  // Stops here on a failed read, so that a missing or partial text is not written over the
  // definition.
  ASSERT_EQ(reader.errormsg, "");
  TCreateIviewStructure writer(&provider);
  writer.TblPrefix = "dwb_";
  writer.servicename = "WriteIviewDef";
  writer.WriteIviewDef("pubsales", "t", text);
  ASSERT_EQ(writer.errormsg, "");
  // Comparing whole bodies catches anything lost between reading and writing that shows in the
  // answer, headings included.
  EXPECT_EQ(Run("sess4").body, seller.body);
}

TEST_P(PublishedReportTest, AReportMadeFromItsSqlRuns) {
  auto dbm = Publisher();
  TQvProvider provider(dbm.get());
  TCreateIview builder(&provider);
  // An empty return means success. This call makes the runnable report itself, so no Publish
  // follows, unlike with CreateIview.
  ASSERT_EQ(builder.CreateIviewXML("pubsales", "Sales from SQL",
                                   "select id, region, amount from sales where region like :reg\norder by id",
                                   "reg=c", "t"),
            "");
  const HttpAnswer seller = Run("sess4");
  EXPECT_EQ(seller.status, 200) << seller.body;
  // The SQL carries no captions, so the heading of amount is its field name.
  for (const char* part : {"\"amount\":\"amount\"", "\"region\":\"North\"", "\"totalrows\":\"3\""})
    EXPECT_NE(seller.body.find(part), std::string::npos) << part << " in " << seller.body;
  EXPECT_EQ(seller.body.find("South"), std::string::npos) << seller.body;
  EXPECT_EQ(Run("sess2").status, 400);
}

TEST_P(PublishedReportTest, AReportDesignedFromItsSqlRunsOncePublished) {
  auto dbm = Publisher();
  TQvProvider provider(dbm.get());
  TCreateIview builder(&provider);
  // CreateIview leaves design rows only, and takes its parameters as "reg~c~" where CreateIviewXML
  // takes "reg=c".
  ASSERT_EQ(builder.CreateIview("sqlsales", "Sales designed from SQL", salesSql_, "reg~c~"), "");
  Publish(provider, "sqlsales");
  ExpectNorthOnly(Run("sess4", "sqlsales"), {"\"amount\":\"amount\"", "\"region\":\"North\"", "\"totalrows\":\"3\""});
  EXPECT_EQ(Run("sess2", "sqlsales").status, 400);
}

TEST_P(PublishedReportTest, ASavedAsCopyAnswersAsItsOriginal) {
  auto dbm = Publisher();
  TQvProvider provider(dbm.get());
  Publish(provider, "pubsales");
  const HttpAnswer original = Run("sess4");
  const std::vector<std::string> parts = {"\"amount\":\"Amount sold\"", "\"region\":\"Region\"",
                                          "\"region\":\"North\"", "\"totalrows\":\"3\""};
  ExpectNorthOnly(original, parts);
  // The save-as handler's steps: the copy's designer row, its rows from the
  // SQL, then the copy of the rest; published afterwards.
  Exec("insert into dwb_iviews (dwb_iviewsid, name, caption) values (900, 'pubcopy', 'Sales copy')");
  TCreateIview builder(&provider);
  ASSERT_EQ(builder.CreateIview("pubcopy", "Sales copy", salesSql_, "reg~c~"), "");
  TCreateIviewStructure copier(&provider);
  // The heading "Amount sold" expected of the copy must come from this step, as rows made from the
  // SQL alone would be headed "amount".
  ASSERT_EQ(copier.SaveAsIview("pubsales", "pubcopy", "Sales copy"), "");
  Publish(provider, "pubcopy");
  const HttpAnswer copy = Run("sess4", "pubcopy");
  ExpectNorthOnly(copy, parts);
  // Compares from the first "row" key onwards, leaving out what stands before it. Without such a
  // key, find gives npos and substr throws.
  const auto rowsOf = [](const std::string& body) { return body.substr(body.find("\"row\"")); };
  EXPECT_EQ(rowsOf(copy.body), rowsOf(original.body));
}

TEST_P(PublishedReportTest, APagedRunPagesByTheRequestUnlessTheReportHasAPageSizeOfItsOwn) {
  auto dbm = Publisher();
  TQvProvider provider(dbm.get());
  struct Case {
    const char* pageSize;  // the designer's page size
    size_t rows;
    const char* answered;  // the head row's "pagesize", "" for none
  };
  // The designer stores an empty page size as 0.
  const Case cases[] = {{"null", 2, ""}, {"0", 2, ""}, {"3", 3, "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageSize);
    // The value goes in unquoted, so "null" becomes an SQL NULL and not a text.
    Exec(std::string("update dwb_iviewmain set page_size = ") + c.pageSize + " where iname = 'pubsales'");
    // The update touches the design row only; each case must publish again or it would run with
    // the previous page size.
    Publish(provider, "pubsales");
    // The "%" matches every region, so the total stays 5 while the page holds the request's 2
    // rows, or 3 once the report's own size wins.
    const HttpAnswer a = Post("GetIView", R"({"getiview":{"s":"sess4","qvpapp":"proj","name":"pubsales",)"
                                          R"("sqlpagination":"true","pageno":"1","pagesize":"2","params":{"reg":"%"}}})");
    ASSERT_EQ(a.status, 200) << a.body;
    const Json page = Result(a);
    EXPECT_EQ(page["row"].size(), c.rows) << a.body;
    EXPECT_EQ(page["headrow"]["totalrows"], "5") << a.body;
    // value() gives "" when the head row has no pagesize key, which is how the first two cases
    // pass.
    EXPECT_EQ(page["headrow"].value("pagesize", ""), c.answered) << a.body;
    // The designed heading is the page's report header (the caption's parts joined by blanks).
    EXPECT_EQ(page["headrow"]["header"]["h1"]["text"], "  Sales by region") << a.body;
  }
}

QV_ON_EVERY_ENGINE(PublishedReportTest);

}  // namespace
}  // namespace qv
