// The print-job queue: transaction-row jobs and named jobs end in their
// final status on every engine, a queue value reaches the report SQL only as
// data, and a job without its definition waits.
#include <gtest/gtest.h>

#include "actions/uPrintTestFixture.h"
#include "expression/uDunmereEval.h"
#include "platform/word/WordDocument.h"

namespace qv::testing {
namespace {

// Seeds the QvPrinting queue through SQL, runs BulkPrint once and reads the outcome back from the
// status column, and in the Word tests from the generated documents too. Transaction-row jobs use
// the fixture's own queue table. Named-job tests call NamedJobQueue first to replace it, then
// NamedJob for each job, and set variables before the run.
class BulkPrintTest : public PrintTest {
 protected:
  // The condition is pasted in as it stands and should pick out one row, as a single value comes
  // back.
  std::string Status(const std::string& where) {
    return Scalar("SELECT status FROM QvPrinting WHERE " + where);
  }
  std::string Null(const std::string& value) const { return value.empty() ? "NULL" : Literal(value); }
  // A named job's queue row, definition and report SQL.
  void NamedJob(const std::string& job, const std::string& id, const std::string& params,
                const std::string& sql, bool defined = true) {
    // Only params goes through Literal, because test values carry quotes, such as x' or 'a'='a;
    // job and id must be plain text.
    Exec("INSERT INTO QvPrinting (jobname, jobid, paramsnamevalue, status) VALUES ('" + job + "', '" +
         id + "', " + Null(params) + ", 'inqueue')");
    if (!defined) return;
    // The name 'r' plus the id links queue row, definition and report, so ids must differ within a
    // test.
    Exec("INSERT INTO qvprintjobs (jobname, iviewname, printfilename) VALUES ('" + job + "', 'r" + id +
         "', 'inv.doc')");
    const std::string report = "<root><q cat=\"sql\"><a2>" + XmlText(sql) +
                               "</a2><a4>ReportSQL</a4></q></root>";
    // The report is escaped twice: XmlText keeps a < in the SQL from breaking the XML, then
    // Literal quotes the whole XML for the insert.
    Exec("INSERT INTO iviews (name, caption, props, blobno) VALUES ('r" + id + "', 'r" + id + "', " +
         Literal(report) + ", 1)");
  }
  static std::string XmlText(const std::string& text) {
    std::string out;
    // Working character by character keeps the ampersand of an entity just written from being
    // escaped again. Quotes stay as they are, so the result suits element text, not attribute
    // values.
    for (char c : text) {
      if (c == '<') out += "&lt;";
      else if (c == '&') out += "&amp;";
      else out += c;
    }
    return out;
  }
  // The queue of named jobs: no transid and recordid columns.
  void NamedJobQueue() {
    // Call this before NamedJob, since dropping the table discards whatever is already queued.
    Exec("DROP TABLE QvPrinting");
    Exec("drop table if exists QvPrinting");
    Exec("CREATE TABLE QvPrinting (jobname VARCHAR(30), jobid VARCHAR(20), paramsnamevalue VARCHAR(200), "
         "status VARCHAR(100), enddatetime " +
         std::string(GetParam() == "postgre" ? "TIMESTAMP" : "DATETIME") +
         ", filepath VARCHAR(100), filename VARCHAR(100))");
    Exec("INSERT INTO printrows VALUES ('A1', 'North', 5, 'x')");
    Exec("INSERT INTO printrows VALUES ('A2', 'South', 7, 'x')");
    // The amount 1234 is there to be matched by a variable holding "1,234".
    Exec("INSERT INTO printrows VALUES ('A3', 'West', 1234, 'x')");
  }
};

TEST_P(BulkPrintTest, AnEmptyQueuePrintsNothing) {
  EXPECT_TRUE(Runner().BulkPrint());
  EXPECT_TRUE(std::filesystem::is_directory(InStartPath("PrintJobs")));
}

TEST_P(BulkPrintTest, EveryTransactionRowEndsWithItsOwnStatus) {
  StoreSalesOrderForm();
  SalesOrder(101, "SO-1");
  PrintForm("inv", "M", "inv.doc");
  Template("inv", "t");
  LinkedTemplate("rep");
  struct Row {
    const char* transid;
    const char* file;  // "" is NULL
    const char* form;
    const char* status;
    const char* source;
    std::string want;
    // Last and defaulted, so only the row for the absent record 102 has to name it.
    int recordid = 101;
  };
  // Expected messages are cut to 24 characters, which with "Error-" makes 30. "The file inv.doc is
  // not an open XML package" becomes "The file inv.doc is not ", trailing space included.
  // "<error>" stands for any text after the prefix.
  const Row rows[] = {
      {"sorder", "", "inv.doc", "inqueue", "x", "Completed"},  // found by its empty file name
      {"sorder", "b.doc", "nosuch.doc", "inprogress", "a", "Error-Print Document Not Found"},
      {"sorder", "e.doc", "inv", "InQueue", "a",
       "Error-" + std::string("The file inv.doc is not an open XML package").substr(0, 24)},
      {"sorder", "f.pdf", "rep.pdf", "inprogress", "f",
       "Error-" + std::string("Unable to read fast report template from the database.").substr(0, 24)},
      {"nosuch", "g.doc", "inv.doc", "inqueue", "a", "<error>"},
      {"sorder", "m.doc", "inv.doc", "inqueue", "a",
       "Error-" + std::string("Record 102 of form sorder does not exist").substr(0, 24), 102},
      {"sorder", "h.doc", "inv.doc", "Completed", "a", "Completed"},  // not queued
  };
  for (const Row& r : rows)
    Exec(std::string("INSERT INTO QvPrinting (transid, recordid, printfilename, filename, status, source) "
                     "VALUES ('") +
         r.transid + "', " + std::to_string(r.recordid) + ", '" + r.form + "', " + Null(r.file) + ", '" + r.status +
         "', '" + r.source + "')");
  // Jobs that fail neither turn the result false nor keep the others from reaching their own
  // status.
  EXPECT_TRUE(Runner().BulkPrint());
  for (const Row& r : rows) {
    // A NULL file name needs IS NULL, because comparing with = never matches NULL.
    const std::string where = std::string("transid = '") + r.transid + "' AND " +
                              (*r.file ? "filename = '" + std::string(r.file) + "'" : "filename IS NULL");
    const std::string status = Status(where);
    if (r.want == "<error>") EXPECT_EQ(status.substr(0, 6), "Error-") << status;
    else EXPECT_EQ(status, r.want) << r.file;
  }
  // LOWER catches mixed-case values such as the seeded 'InQueue'.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QvPrinting WHERE LOWER(status) IN ('inqueue', 'inprogress')"), "0");
  // Failed jobs get an end time as well, so six of the seven rows are stamped.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM QvPrinting WHERE enddatetime IS NULL"), "1");  // the one not queued
}

TEST_P(BulkPrintTest, NamedJobsEndInTheirStatusAndQueueValuesAreData) {
  NamedJobQueue();
  struct Job {
    const char* params;
    const char* sql;
    const char* want;
  };
  // Had region=x' or 'a'='a been pasted into the SQL, the condition would hold for every row and
  // the job would complete; finding no records shows it was compared as one value. A list such as
  // 'A1','A2' still works as separate items inside in (...), while 1) or (1=1 cannot close the
  // bracket.
  const Job jobs[] = {
      {"", "update printrows set code = 'x'", "Error-Invalid select statement"},
      {"", "select * from printrows where code = {custid", "Error-Invalid SQL"},
      {"", "select * from printrows where code = 'zz'", "Error-No Records Found"},
      {"region=North", "select * from printrows where region = {region}", "Completed"},
      {"region=x' or 'a'='a", "select * from printrows where region = '{region}'", "Error-No Records Found"},
      {"region=x' or 'a'='a", "select * from printrows where region = {region}", "Error-No Records Found"},
      {"codes=1) or (1=1", "select * from printrows where code in (:codes)", "Error-No Records Found"},
      {"codes='A1','A2'", "select * from printrows where code in (:codes)", "Completed"},
      {"amounts=5,7", "select * from printrows where amount in (:amounts)", "Completed"},
      {"", "select * from printrows where code in (:nothing)", "Error-No Records Found"},
      {"", "select * from printrows where amount = {custid}", "Completed"},
      {"", "select * from printrows where amount = {empty} or code = :code", "Error-No Records Found"},
  };
  int id = 0;
  for (const Job& j : jobs) {
    // Ids follow table position, 1 to 12, which leaves 99 free for the job without a definition.
    const std::string key = std::to_string(++id);
    NamedJob("job" + key, key, j.params, j.sql);
  }
  NamedJob("waiting", "99", "", "", false);
  // The thousands separator must not matter: {custid} has to match the row whose amount is 1234.
  Var("custid", "1,234", 'n');
  Var("empty", "", 'n');
  Var("code", "zz");
  EXPECT_TRUE(Runner().BulkPrint());
  // Restarting the count and walking the table in the same order pairs each job with its id again.
  id = 0;
  for (const Job& j : jobs) {
    const std::string key = "jobid = '" + std::to_string(++id) + "'";
    EXPECT_EQ(Status(key), j.want) << j.sql << " with " << j.params;
  }
  EXPECT_EQ(Status("jobid = '99'"), "inqueue");
  // The first job's update would have set every code to 'x', so finding none shows it never
  // reached the table.
  EXPECT_EQ(Scalar("SELECT code FROM printrows WHERE code = 'x'"), "<none>");
}

TEST_P(BulkPrintTest, QueueParametersAreTypedDatesNumbersOrTexts) {
  NamedJobQueue();
  // One value holds three name=value pairs separated by ~. North's amount of 5 is below 12.5, so
  // the query finds a row.
  NamedJob("typed", "1", "fromdate=01/04/2024~amount=12.5~region=North",
           "select * from printrows where region = {region} and amount < {amount}");
  EXPECT_TRUE(Runner().BulkPrint());
  TDunmereEVAL& p = *engine->CoreParser;
  const std::pair<const char*, const char*> types[] = {{"fromdate", "d"}, {"amount", "n"}, {"region", "c"}};
  for (const auto& [name, type] : types) {
    // The lookup comes first because LastVarType describes the variable read last.
    p.GetVarValue(name);
    EXPECT_EQ(p.LastVarType, type) << name;
    EXPECT_TRUE(p.IsOutsideValue(name)) << name;
  }
  EXPECT_EQ(Status("jobid = '1'"), "Completed");
}

TEST_P(BulkPrintTest, AWordJobAppendsEveryRowToTheJobsDocument) {
  NamedJobQueue();
  // A2 keeps source 'x'. The query still returns it, but the expected document has no text for it.
  Exec("UPDATE printrows SET source = 'a' WHERE code IN ('A1', 'A3')");
  NamedJob("words", "7", "", "select * from printrows order by code");
  // NamedJob wrote 'inv.doc'; this job has to point at the print form instead.
  Exec("UPDATE qvprintjobs SET printfilename = 'inv' WHERE jobname = 'words'");
  PrintForm("inv", "M", "inv.docx");
  // The folder must exist before the template is saved into it.
  std::filesystem::create_directories(InStartPath("Docs"));
  word::Package p = word::Package::BlankDocument();
  p.SetPart("word/document.xml",
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
            "<w:p><w:r><w:t xml:space=\"preserve\">Code ~code in ~region</w:t></w:r></w:p></w:body></w:document>");
  p.Save(InStartPath("Docs/inv.docx"));
  EXPECT_TRUE(Runner().BulkPrint());
  EXPECT_EQ(Status("jobid = '7'"), "Completed");
  auto d = word::Document::Open(InStartPath("PrintJobs/7.docx"), "7.docx");
  std::string texts;
  // A paragraph holding a break adds "#" and any other adds its text and "|", so the expected
  // string also shows one break between the two records and none after the last.
  for (pugi::xml_node n = d->Start().paragraph; n; n = word::NextParagraph(d->Body(), n))
    texts += n.select_node(".//w:br") ? std::string("#") : word::ParagraphText(n) + "|";
  EXPECT_EQ(texts, "Code A1 in North|#Code A3 in West|");
}

// Print forms whose templates share a file name: each job fills its own
// form's stored template, not the file another form's read left under Docs.
TEST_P(BulkPrintTest, AWordJobFillsItsOwnPrintFormsTemplate) {
  NamedJobQueue();
  Exec("UPDATE printrows SET source = 'a' WHERE code = 'A1'");
  // Both forms are registered with the file name inv.docx and differ only in their stored template
  // text.
  const std::pair<const char*, const char*> forms[] = {{"7", "inv"}, {"8", "inv2"}};
  for (const auto& [id, form] : forms) {
    NamedJob(std::string("words") + id, id, "", "select * from printrows where code = 'A1'");
    Exec(std::string("UPDATE qvprintjobs SET printfilename = '") + form + "' WHERE jobname = 'words" + id + "'");
    PrintForm(form, "M", "inv.docx");
    DocxTemplate(form, std::string("Form ") + form + " ~code");
  }
  EXPECT_TRUE(Runner().BulkPrint());
  for (const auto& [id, form] : forms) {
    EXPECT_EQ(Status(std::string("jobid = '") + id + "'"), "Completed") << form;
    auto d = word::Document::Open(InStartPath(std::string("PrintJobs/") + id + ".docx"), "job.docx");
    // Both jobs print the same row, so only the form name tells them apart: "Form inv A1" against
    // "Form inv2 A1". A template shared between them would fail one of the two.
    EXPECT_EQ(word::ParagraphText(d->Start().paragraph), std::string("Form ") + form + " A1") << form;
  }
}

// TEST_P only defines the test bodies; they run once instantiated with the engine names that
// GetParam returns.
QV_ON_EVERY_ENGINE(BulkPrintTest);

}  // namespace
}  // namespace qv::testing
