// The record importer's engine on every test engine: record groups saved in
// their own transactions or the caller's, refused and updated groups with
// their report blocks and log rows, column values of text lines, and the
// report file written whole.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "import/uImport.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv {

// The importer's machinery, which the readers drive.
struct TImportTestAccess {
  static void StartRun(TImport& i, const std::string& form, const std::string& pfield, bool append = false) {
    i.StartRun(form, pfield, append, nullptr);
  }
  static void EndRun(TImport& i, const TStringList& summary) { i.EndRun(summary); }
  static TDbCall& Engine(TImport& i) { return *i.DbCall; }
  static bool EndGroup(TImport& i, int curind, const std::string& group, bool validate = false) {
    i.curind = curind;
    i.grpName = group;
    i.grpField = group;
    i.PrepareGroup();
    if (!validate) return i.Save();
    if (!i.pField.empty()) i.FindExistingRecord();
    return i.Validate();
  }
  static int updLine(const TImport& i) { return i.updLine; }
  static std::string Column(TImport& i, const std::string& line, const std::string& field) {
    i.TakeLine(ReadCsvRecords(line, i.TextRules()).at(0));
    return i.GetColumnValue(field);
  }
  static void SetFileType(TImport& i, const std::string& t) { i.FileType = t; }
  static const TStringList& ReportLines(const TImport& i) { return i.Rep.Lines(); }
  static void Line(TImport& i, const std::string& s) { i.WriteReportLine(s); }
};

namespace testing {
namespace {

using A = TImportTestAccess;

class RecordImportTest : public DbCallTest {
 protected:
  std::unique_ptr<TImport> Importer() {
    auto i = std::make_unique<TImport>(provider.get());
    i->ReportFile = "Results.txt";
    return i;
  }
  static void PutOrderValues(TImport& i, const std::string& docno, const std::string& total,
                             const std::string& remark, int items) {
    TDbCall& e = A::Engine(i);
    e.SubmitValue("docno", docno, "", 0, 0, 0);
    e.SubmitValue("custcode", "C1", "", 0, 0, 0);
    e.SubmitValue("orddate", "01/02/2024", "", 0, 0, 0);
    e.SubmitValue("remark", remark, "", 0, 0, 0);
    e.SubmitValue("total", total, "", 0, 0, 0);
    for (int n = 1; n <= items; ++n) {
      e.SubmitValue("item", "bolt" + std::to_string(n), "", 0, 0, 0);
      e.SubmitValue("qty", "1", "", 0, 0, 0);
      e.SubmitValue("amount", "10", "", 0, 0, 0);
      e.SubmitValue("sendflag", "f", "", 0, 0, 0);
    }
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(startPath / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// New, refused and updated groups: each counted once, the refused one rolled
// back and reported (block, exception row with its message bound, errorrows),
// the existing one found by its primary field's bound value and updated; the
// details row carries the run's counts and the report its lines whole.
TEST_P(RecordImportTest, GroupsAreSavedRefusedOrUpdatedAndReported) {
  auto imp = Importer();
  imp->ValidateBeforeImpFlag = false;
  A::StartRun(*imp, "ord", "docno");
  TDbCall& e = A::Engine(*imp);
  e.Struct->GetField("total")->Empty = false;

  imp->curLine = 2;
  PutOrderValues(*imp, "IMP-1", "20", "first", 2);
  EXPECT_TRUE(A::EndGroup(*imp, 1, ""));
  imp->curLine = 3;
  PutOrderValues(*imp, "IMP-2", "0", "it's", 1);
  EXPECT_FALSE(A::EndGroup(*imp, 2, "A1"));
  imp->curLine = 5;
  // The same document number again, its quote-bearing value bound: an update.
  PutOrderValues(*imp, "IMP-1", "30", "o'second", 1);
  EXPECT_TRUE(A::EndGroup(*imp, 3, ""));

  EXPECT_EQ(imp->sucLine, 1);
  EXPECT_EQ(A::updLine(*imp), 1);
  EXPECT_EQ(imp->errLine, 1);
  EXPECT_EQ(imp->errorrows, ",3");
  EXPECT_EQ(imp->status, "Error - Total cannot be left empty. for the Group - A1");
  EXPECT_EQ(Count("ORDHDR"), 1);
  EXPECT_EQ(Scalar("select REMARK from ORDHDR where DOCNO = 'IMP-1'"), "o'second");
  EXPECT_EQ(Number("select TOTAL from ORDHDR where DOCNO = 'IMP-1'"), 30);
  EXPECT_EQ(Count("importdataexceptions"), 1);
  EXPECT_EQ(Scalar("select errormsg from importdataexceptions"),
            "Total cannot be left empty. for the Group - A1");
  EXPECT_EQ(Number("select recordno from importdataexceptions"), 2);
  ASSERT_EQ(imp->ErrDetails.Count(), 1u);
  EXPECT_EQ(imp->ErrDetails[0], "2=Total cannot be left empty. for the Group - A1");

  TStringList summary;
  summary.Add("Summary");
  A::EndRun(*imp, summary);
  EXPECT_EQ(Number("select recordcount from importdatadetails"), 5);
  EXPECT_EQ(Number("select success from importdatadetails"), 2);
  EXPECT_EQ(Scalar("select structname from importdatadetails"), "ord");
  EXPECT_EQ(ReadFile("Results.txt"),
            "Summary\n"
            "Error at Transactions no : 2\n"
            "Row No : 1\n"
            "Field : total\n"
            "Value : 0\n"
            "Reason : Invalid data\n"
            "Error Message : Total cannot be left empty. for the Group - A1\n"
            " \n");
}

// Inside a caller's transaction: a refusal ends the run unless it is an SQL
// post that goes on after failures; nothing is committed by the importer,
// so the caller's rollback takes the saved group too. A second run starts
// from zero counters; a map entry without "=" is refused before anything runs.
TEST_P(RecordImportTest, AJoinedRunLeavesTheTransactionToItsCaller) {
  struct Case {
    bool sqlpost, breakOnError;
    const char* raised;
  } cases[] = {
      {false, false, "Total cannot be left empty."},
      {true, true, "Total cannot be left empty."},
      {true, false, ""},
  };
  for (const Case& c : cases) {
    auto imp = Importer();
    imp->AsUserDefinedTask = true;
    imp->actSqlpost = c.sqlpost;
    imp->breakonerror = c.breakOnError;
    A::StartRun(*imp, "ord", "");
    A::Engine(*imp).Struct->GetField("total")->Empty = false;
    dbm->StartTransaction("proj");
    PutOrderValues(*imp, "J-1", "5", "", 1);
    EXPECT_TRUE(A::EndGroup(*imp, 1, ""));
    EXPECT_TRUE(dbm->InTransaction());
    PutOrderValues(*imp, "J-2", "0", "", 1);
    std::string raised;
    try {
      A::EndGroup(*imp, 2, "");
    } catch (const std::exception& x) {
      raised = x.what();
    }
    EXPECT_EQ(raised, c.raised);
    EXPECT_TRUE(dbm->InTransaction());
    dbm->RollBack("proj");
    EXPECT_EQ(Count("ORDHDR"), 0);
    EXPECT_EQ(imp->errLine, *c.raised ? 0 : 1);
    EXPECT_EQ(imp->ErrDetails.Count(), *c.raised ? 0u : 1u);

    A::StartRun(*imp, "ord", "");
    EXPECT_EQ(imp->sucLine + imp->errLine + imp->curLine, 0);
  }
  auto imp = Importer();
  imp->CSFList.Add("docno=col_1");
  imp->CSFList.Add("remark col_2");
  try {
    A::StartRun(*imp, "ord", "");
    ADD_FAILURE() << "an entry without = was taken";
  } catch (const QvException& x) {
    EXPECT_EQ(std::string(x.what()), "Import map entry 'remark col_2' has no \"=\" (target=source)");
  }
}

// A database failure during a save: the importer's own transaction is rolled
// back, the failure reported after "[Message start]" and the run goes on;
// run as a caller's task the failure ends the run with its message.
TEST_P(RecordImportTest, ADatabaseFailureIsReportedOrEndsACallersTask) {
  Exec("alter table ORDHDR add constraint ck_noboom check (REMARK <> 'boom')");
  for (bool userTask : {false, true}) {
    auto imp = Importer();
    imp->AsUserDefinedTask = userTask;
    A::StartRun(*imp, "ord", "");
    PutOrderValues(*imp, userTask ? "D-2" : "D-1", "5", "boom", 1);
    bool raised = false;
    try {
      EXPECT_FALSE(A::EndGroup(*imp, 1, ""));
    } catch (const QvException&) {
      raised = true;
    }
    EXPECT_EQ(raised, userTask);
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_EQ(imp->status.rfind("Error - ", 0), 0u) << imp->status;
    PutOrderValues(*imp, userTask ? "D-4" : "D-3", "5", "fine", 1);
    EXPECT_TRUE(A::EndGroup(*imp, 2, ""));
    EXPECT_EQ(imp->errLine, userTask ? 0 : 1);
    EXPECT_EQ(imp->sucLine, 1);
    const TStringList& lines = A::ReportLines(*imp);
    if (!userTask) {
      ASSERT_GE(lines.Count(), 2u);
      EXPECT_EQ(lines[0], "[Message start]");
      EXPECT_EQ(lines[1], "Error at Transactions no : 1");
    } else {
      EXPECT_EQ(lines.Count(), 0u);
    }
  }
  EXPECT_EQ(Count("ORDHDR"), 2);
  EXPECT_EQ(Count("ORDHDR", "REMARK = 'boom'"), 0);
}

// The approval-process check marks the form and its engine, for every group.
TEST_P(RecordImportTest, AnActiveProcessMarksTheFormAsImported) {
  Exec("drop table if exists QvProcessDef");
  Exec("create table QvProcessDef (transid varchar(10), active varchar(1), tasktype varchar(10))");
  Exec("drop table QvprocessDefV2");
  for (bool active : {false, true}) {
    if (active) Exec("insert into QvProcessDef values ('ord', 't', 'make')");
    auto imp = Importer();
    A::StartRun(*imp, "ord", "");
    TDbCall& e = A::Engine(*imp);
    EXPECT_EQ(e.bCallFromImport, active);
    EXPECT_EQ(e.Struct->isPegAttached, active);
    // Without the second process tables no definitions are answered: the
    // structure is left as it was.
    EXPECT_STREQ(e.Struct->XML()->document_element().attribute("peg").value(), active ? "true" : "");
  }
}

// A validation pass saves nothing and always names the refused record.
TEST_P(RecordImportTest, AValidationPassCountsAndReportsWithoutSaving) {
  auto imp = Importer();
  A::StartRun(*imp, "ord", "");
  A::Engine(*imp).Struct->GetField("total")->Empty = false;
  imp->curLine = 1;
  PutOrderValues(*imp, "V-1", "5", "", 1);
  EXPECT_TRUE(A::EndGroup(*imp, 1, "", true));
  imp->curLine = 4;
  PutOrderValues(*imp, "V-2", "0", "", 1);
  EXPECT_FALSE(A::EndGroup(*imp, 2, "G", true));
  EXPECT_EQ(imp->sucLine, 1);
  EXPECT_EQ(imp->errLine, 1);
  EXPECT_EQ(imp->errorrows, ",3");
  EXPECT_EQ(Count("ORDHDR"), 0);
  const TStringList& lines = A::ReportLines(*imp);
  ASSERT_GE(lines.Count(), 5u);
  EXPECT_EQ(lines[0], "Error at record no : 3");
  EXPECT_EQ(lines[1], "Field : total");
  EXPECT_EQ(lines[4], "Error Message : Total cannot be left empty.");
}

// Column values of text lines: plain and quoted splitting, unquoting; a
// quoted line that breaks the quoting rules gives no values.
TEST_P(RecordImportTest, ColumnValuesOfTextLines) {
  auto imp = Importer();
  imp->CSFList.Add(" Item = col_2");
  imp->CSFList.Add("qty=col_3");
  imp->CSFList.Add("amount=col_4");
  struct Case {
    const char* sep;
    const char* qcsv;
    const char* line;
    const char* field;
    const char* expected;
  } cases[] = {
      {",", "no", "a,,c", "item", ""},
      {",", "no", "a,,c", "qty", "c"},
      {",", "no", "a,b,c", "amount", ""},
      {";;", "no", "a;;b;;c", "item", ""},
      {",", "yes", "\"x\",\"y \"\"z\"\"\",\"w\"", "item", "y \"z\""},
      {",", "yes", "\"x\",\"y \"\"z\"\"\",\"w\"", "amount", ""},
      {";", "yes", "\"x\";\"y\"", "item", "y"},
      {",", "yes", "\"x\",\"y\"", "remark", ""},
      {",", "yes", "\"x\",\"\"\"\"\"\"", "item", "\"\""},
      {",", "yes", "\"x\",\"a,b\",c", "item", "a,b"},
      {",", "yes", "\"x\",\"a\"b\"", "item", ""},
      {",", "yes", "\"x\",\"\"\"\"\"", "item", ""},
  };
  for (const Case& c : cases) {
    imp->seperator = c.sep;
    imp->Qcsv = c.qcsv;
    EXPECT_EQ(A::Column(*imp, c.line, c.field), c.expected) << c.line << " " << c.field;
  }
  A::SetFileType(*imp, "excel");
  imp->seperator = ",";
  EXPECT_EQ(A::Column(*imp, "\"x\",\"y\"", "item"), "\"y\"");
}

// The report is written whole when the run ends: a new report replaces the
// old one (no temporary file left), the scheduler's log is appended to,
// its folder made when missing; a report outside the services' folder is refused.
TEST_P(RecordImportTest, TheReportIsWrittenWholeInsideTheServicesFolder) {
  WriteFile("Results.txt", "old report\n");
  auto imp = Importer();
  A::StartRun(*imp, "ord", "");
  A::Line(*imp, "block");
  EXPECT_EQ(ReadFile("Results.txt"), "old report\n");  // nothing written before the end
  TStringList summary;
  summary.Add("Summary");
  A::EndRun(*imp, summary);
  EXPECT_EQ(ReadFile("Results.txt"), "Summary\nblock\n");
  size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(startPath)) files += f.is_regular_file();
  EXPECT_EQ(files, 1u);

  for (int run = 1; run <= 2; ++run) {
    auto sched = Importer();
    sched->ReportFile = "VozEza/autolog.txt";
    A::StartRun(*sched, "ord", "", true);
    A::Line(*sched, "run " + std::to_string(run));
    A::EndRun(*sched, {});
  }
  EXPECT_EQ(ReadFile("VozEza/autolog.txt"), "run 1\nrun 2\n");

  auto outside = Importer();
  outside->ReportFile = "../elsewhere.txt";
  EXPECT_THROW(A::StartRun(*outside, "ord", ""), QvException);
}

// The log tables' statements of the engines that cannot run here.
TEST(ImportLogTables, StatementsPerDatabaseType) {
  EXPECT_EQ(TImport::LogTableDDL("oracle", "importdatadetails"),
            "create table importdatadetails (sessionid varchar2(30), username varchar2(50), "
            "calledon date, structname varchar2(6), recordid number(15), recordcount number(10), "
            "paramdetails varchar2(250), filename varchar2(200), success number(10), "
            "id varchar2(30), mapfields varchar2(250), infile number(1))");
  EXPECT_EQ(TImport::LogTableDDL("ms sql", "importdatadetails"),
            "create table importdatadetails (sessionid varchar(30), username varchar(50), "
            "calledon datetime, structname varchar(6), recordid numeric(15), recordcount numeric(10), "
            "paramdetails varchar(250), filename varchar(200), success numeric(10), "
            "id numeric(30), mapfields varchar(250), infile numeric(1))");
  EXPECT_EQ(TImport::LogTableDDL("oracle", "importdataexceptions"),
            "create table importdataexceptions (sessionid varchar2(30), username varchar2(50), "
            "calledon date, recordno number(10), errormsg varchar2(250), id varchar2(30))");
  EXPECT_EQ(TImport::LogTableDDL("ms sql", "importdataexceptions"),
            "create table importdataexceptions (sessionid varchar(30), username varchar(50), "
            "calledon date, recordno numeric(10), errormsg varchar(250), id varchar(30))");
  EXPECT_EQ(TImport::LogTableDDL("access", "importdatadetails"), "");
  EXPECT_EQ(TImport::LogTableDDL("mysql", "importdatadetails").find("inptfile numeric(1)") !=
                std::string::npos,
            true);
}

QV_ON_EVERY_ENGINE(RecordImportTest);

}  // namespace
}  // namespace testing
}  // namespace qv
