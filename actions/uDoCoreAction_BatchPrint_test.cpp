// The report-job batch: form jobs print their record's report template as
// HTML and store it in the job's table, every job ends 1 or 2 with its error,
// a held job is left to the run that holds it; the statements per engine;
// the bulk print of the print queue, whose held rows are left alone too.
#include <filesystem>

#include <gtest/gtest.h>

#include "actions/uBatchTestSupport.h"
#include "actions/uPrintTestFixture.h"
#include "database/uXDS.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class ReportJobsTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../actions/batch");
    StoreSalesOrderForm();
    SalesOrder(5, "SO5");
    ReportTemplate("order");
    engine->Qvp_ReportJob_Table = "qvreportjobs";
  }
  void Job(int jobid, const std::string& report, const std::string& form, const std::string& recordid,
           const std::string& printForm, const std::string& fileName, const std::string& table,
           int status = 0) {
    Exec("insert into qvreportjobs (jobid, status, iviewname, transid, recordid, PrintForm, FilePath, "
         "PrintFileName, TableName, ERRORMESSAGE) values (" + std::to_string(jobid) + ", " +
         std::to_string(status) + ", " + Literal(report) + ", " + Literal(form) + ", " + Literal(recordid) +
         ", " + Literal(printForm) + ", '', " + Literal(fileName) + ", " + Literal(table) + ", 'old')");
  }
  int Count(const std::string& table) { return std::stoi(Scalar("select count(*) from " + table)); }
  // "status:message" of the job.
  std::string Outcome(int jobid) {
    const std::string where = " from qvreportjobs where jobid = " + std::to_string(jobid);
    return Scalar("select status" + where) + ":" + Scalar("select ERRORMESSAGE" + where);
  }
};

TEST_P(ReportJobsTest, EachJobIsPrintedStoredAndMarked) {
  Job(1, "", "sorder", "5", "order", "", "htmlout");
  Job(2, "", "sorder", "5", "order", "kept", "");
  Job(3, "", "sorder", "5", "nosuch", "", "htmlout");
  Job(4, "", "sorder", "6", "order", "", "htmlout");
  Job(5, "", "sorder", "5", "order", "bad", "copya");  // a table without the HTML columns
  Job(6, "", "sorder", "5", "order", "named", "x;drop table copya");
  Job(7, "rep1", "", "", "", "", "");
  Job(8, "", "", "", "", "", "");
  Job(9, "", "sorder", "5", "order", "", "htmlout", 1);
  TDunmereEVAL* own = engine->CoreParser;
  engine->LoadHtmlReport();

  EXPECT_EQ(Outcome(1), "1:");
  EXPECT_EQ(Count("htmlout"), 1);
  EXPECT_EQ(Scalar("select IviewName from htmlout where JobId = 1"), "sorder");
  const std::string html = Scalar("select htmlcode from htmlout where JobId = 1");
  EXPECT_NE(html.find("SO5"), std::string::npos) << html.substr(0, 300);
  EXPECT_FALSE(fs::exists(InStartPath("Printdocs/order.html")));  // stored, then deleted
  EXPECT_EQ(Outcome(2), "1:");
  EXPECT_TRUE(fs::exists(InStartPath("Printdocs/kept.html")));  // no table: the file stays
  EXPECT_EQ(Outcome(3), "2:Document Not Found.");
  EXPECT_EQ(Outcome(4), "2:Record 6 of form sorder does not exist");
  EXPECT_EQ(Outcome(5).rfind("2:", 0), 0u) << Outcome(5);
  EXPECT_FALSE(fs::exists(InStartPath("Printdocs/bad.html")));
  EXPECT_EQ(Outcome(6), "2:Invalid table name : x;drop table copya");
  EXPECT_EQ(Count("copya"), 0);
  EXPECT_EQ(Outcome(7), "2:No report loader is set for the report job rep1");
  EXPECT_EQ(Outcome(8), "1:");
  EXPECT_EQ(Outcome(9), "1:old");  // not waiting: not read
  EXPECT_EQ(Count("htmlout"), 1);
  EXPECT_NE(Scalar("select senton from qvreportjobs where jobid = 1"), "<null>");
  // The engine has its own parser again and nothing of the run.
  EXPECT_EQ(engine->CoreParser, own);
  EXPECT_EQ(engine->cxds, nullptr);
  EXPECT_TRUE(engine->DbObjs.empty());

  // A report job goes to the host's loader, on its row.
  Job(10, "rep2", "", "", "", "", "");
  std::string seen;
  engine->LoadIview = [&](const std::string& name, TDunmereEVAL* parser, TXDS& job) {
    seen = name + "/" + job.fieldbyname("jobid").AsString() + (parser == own ? "/own" : "/other");
  };
  engine->LoadHtmlReport();
  EXPECT_EQ(seen.substr(0, 7), "rep2/10");
  EXPECT_EQ(seen.substr(seen.rfind('/')), "/own");
  EXPECT_EQ(Outcome(10), "1:");
  engine->Qvp_ReportJob_Table.clear();  // the host must name its job table
  EXPECT_THROW(engine->LoadHtmlReport(), QvException);
}

// A job another run holds is waited for and then left alone.
TEST_P(ReportJobsTest, AJobAnotherRunHoldsIsNotPrintedAgain) {
  Job(1, "", "sorder", "5", "order", "", "htmlout");
  Job(2, "", "sorder", "5", "order", "", "htmlout");
  auto other = project->Manager(true, false);
  TQvProvider otherProvider(other.get());
  RunWhileRowHeld(*other, otherProvider, "qvreportjobs", "jobid = 1", [&] { engine->LoadHtmlReport(); });
  EXPECT_EQ(Outcome(1), "1:old");
  EXPECT_EQ(Outcome(2), "1:");
  EXPECT_EQ(Count("htmlout"), 1);
}

// The bulk print runs the print queue for the engine's form and never fails
// to its caller, not even without a queue.
TEST_P(ReportJobsTest, BulkPrintingRunsTheQueueAndNeverFails) {
  Exec("INSERT INTO QvPrinting (transid, recordid, printfilename, filename, status, source) "
       "VALUES ('sorder', 5, 'nosuch.doc', 'a.doc', 'inqueue', 'a')");
  engine->transid = "sorder";
  EXPECT_EQ(engine->BulkPrinting(), "");
  EXPECT_EQ(Scalar("SELECT status FROM QvPrinting"), "Error-Print Document Not Found");
  Exec("DROP TABLE QvPrinting");
  EXPECT_EQ(engine->BulkPrinting(), "");
}

// A print-queue row another run holds is waited for and then left alone.
TEST_P(ReportJobsTest, APrintRowAnotherRunHoldsIsNotPrintedAgain) {
  for (const char* file : {"held.doc", "free.doc"})
    Exec(std::string("INSERT INTO QvPrinting (transid, recordid, printfilename, filename, status, source) "
                     "VALUES ('sorder', 5, 'nosuch.doc', '") + file + "', 'inqueue', 'a')");
  auto other = project->Manager(true, false);
  TQvProvider otherProvider(other.get());
  RunWhileRowHeld(*other, otherProvider, "QvPrinting", "filename = 'held.doc'",
                  [&] { engine->BulkPrinting(); });
  EXPECT_EQ(Scalar("SELECT status FROM QvPrinting WHERE filename = 'held.doc'"), "1");
  EXPECT_EQ(Scalar("SELECT status FROM QvPrinting WHERE filename = 'free.doc'"), "Error-Print Document Not Found");
}

QV_ON_EVERY_ENGINE(ReportJobsTest);

// The HTML table and the status statement per engine: MariaDB takes MySQL's;
// Access gets neither.
TEST(ReportJobStatements, EachEngineGetsItsOwn) {
  const std::string text = "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Text , Blobno Numeric(2)";
  const std::string now = "update jobs set status = :st, ERRORMESSAGE = :em, senton = now() where jobid = :jid";
  struct Case {
    const char* engine;
    std::string columns, status;
  };
  const Case cases[] = {
      {"postgre", text, now},
      {"mysql", text, now},
      {"mariadb", text, now},
      {"ms sql", "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Varchar(MAX) , Blobno Numeric(2)",
       "update jobs set status = :st, ERRORMESSAGE = :em, senton = getdate() where jobid = :jid"},
      {"oracle", "JobId Numeric(10), IviewName Varchar2(8) , HtmlCode NClob , Blobno Numeric(2)",
       "update jobs set status = :st, ERRORMESSAGE = :em, senton = sysdate where jobid = :jid"},
      {"access", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TDoCoreAction::HtmlTableColumns(c.engine), c.columns) << c.engine;
    EXPECT_EQ(TDoCoreAction::ReportJobStatusSql(c.engine, "jobs"), c.status) << c.engine;
  }
}

}  // namespace
}  // namespace qv::testing
