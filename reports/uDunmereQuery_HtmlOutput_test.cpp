// The HTML and grid output families and the voucher lines, run on
// PostgreSQL and MariaDB against the report fixtures, with the rendered
// documents compared to testdata/reports3.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uDateTime.h"
#include "foundation/uStringGrid.h"
#include "metadata/uProviderTestFixture.h"
#include "reports/uDunmereQuery.h"
#include "testsupport/TestData.h"

namespace qv {
namespace {

std::string Fixture(const std::string& name) {
  return qv::testing::TestDataText("/reports3/" + name);
}

// Expects bare line feeds in the stored text; one that already had a carriage return before it
// would get a second.
std::string WithCRLF(const std::string& s) {
  std::string text;
  for (char c : s) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

// Opened in binary mode so that the CR LF pairs reach the comparison untranslated.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class OutputTest : public qv::testing::ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp ends that function alone, so without this return the lines below
    // would run on a skipped test.
    if (IsSkipped()) return;
    project->Load("../reports/report_data");
    Store("reports", "salesgrp");
    Store("reports3", "htmlsales");
    // The store table keeps report names of up to 8 characters.
    Store("reports3", "htmlsales", "htmlsale");
  }
  // Saves a report definition under its file name, or under another name if one is given. A failed
  // ASSERT leaves this function, not the SetUp that called it.
  void Store(const std::string& folder, const std::string& file, std::string name = "") {
    if (name.empty()) name = file;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((qv::testing::TestDataDir() + "/" + folder + "/" + file + ".xml").c_str()));
    provider->SetStructure("iviews", name, name, doc, false);
  }
  // Prepares a query for HTML output with no grid attached but does not run it, so a test can
  // still set the file path or the table options before ExecuteQuery.
  std::unique_ptr<TDunmereQuery> Html(const std::string& name) {
    auto q = std::make_unique<TDunmereQuery>(provider.get());
    q->ShowAsHtml = true;
    q->SetStringGrid(nullptr);
    q->dbm = dbm.get();
    q->SetQueryName(name);
    return q;
  }
};

TEST_P(OutputTest, HtmlDocumentOfAReportWithSubTotalsAndGrandTotal) {
  // The saved file is the document byte for byte: CR LF line ends and an
  // empty line after the head, column and each data-row block.
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("qv_htmlsales_" + std::to_string(::getpid()) + ".html");
  // Removes a leftover from an earlier process with the same id, so the file read below must come
  // from this run.
  std::filesystem::remove(path);
  auto q = Html("htmlsales");
  q->htmlFilePath = path.string();
  q->ExecuteQuery();
  const std::string want = WithCRLF(Fixture("htmlsales.html"));
  // Both the text in memory and the saved file are compared, so a difference between the two shows
  // which step caused it.
  EXPECT_EQ(q->HtmlDocumentText(), want);
  EXPECT_EQ(FileText(path), want);
  std::filesystem::remove(path);
}

TEST_P(OutputTest, GridOfAReportWithSubTotals) {
  auto q = std::make_unique<TDunmereQuery>(provider.get());
  TStringGrid grid;
  q->SetStringGrid(&grid);
  q->dbm = dbm.get();
  q->SetQueryName("htmlsales");
  q->ExecuteQuery();
  std::string text;
  for (int r = 0; r < grid.RowCount; ++r) {
    // Cells takes the column first and the row second. The text has one line per grid row with
    // bars between the cells, the layout of the stored fixture.
    for (int c = 0; c < grid.ColCount; ++c) text += (c ? "|" : "") + grid.Cells[c][r];
    text += "\n";
  }
  EXPECT_EQ(text, Fixture("htmlsales_grid.txt"));
}

TEST_P(OutputTest, SavedInATableOneRowPerSaveAndAFailedSaveLeavesNone) {
  // Each call builds a new query, runs it and returns its document. The checks below compare that
  // text with the stored column, and the exception for a bad job id passes through to the caller.
  auto save = [&](const std::string& job) {
    auto q = Html("htmlsale");
    q->ToSaveHtmlInTable = true;
    q->HtmlTableName = "qvhtmlstore";
    q->HtmlJobId = job;
    q->ExecuteQuery();
    return q->HtmlDocumentText();
  };
  const std::string document = save("41");
  EXPECT_EQ(Scalar("select count(*) from QVHTMLSTORE where JobId = 41 and IviewName = 'htmlsale'"), "1");
  EXPECT_EQ(Scalar("select HtmlCode from QVHTMLSTORE where JobId = 41"), document);
  EXPECT_EQ(Scalar("select count(*) from QVHTMLSTORE where Blobno is null"), "1");
  // A second save under the job adds a row; the text goes to the job's rows.
  save("41");
  EXPECT_EQ(Scalar("select count(*) from QVHTMLSTORE where JobId = 41"), "2");
  // Text with SQL in it, a fraction, eleven digits and an empty id must be refused with the id
  // quoted in the message. ADD_FAILURE records a missing exception and lets the loop go on to the
  // next id.
  for (const char* job : {"4 or 1=1", "12.5", "12345678901", ""}) {
    try {
      save(job);
      ADD_FAILURE() << job;
    } catch (const QvException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Error in SaveHtmlCodeInTable : Job id ") + job +
                                           " is not a whole number");
    }
  }
  // Still the two rows from job 41: none of the refused ids left one behind.
  EXPECT_EQ(Scalar("select count(*) from QVHTMLSTORE"), "2");

  // A table whose text column cannot take the document: the row inserted
  // before the failed text write is taken back and the caller hears of it.
  Exec("create table QVHTMLSMALL (JobId numeric(10), IviewName varchar(8), HtmlCode varchar(10), Blobno numeric(2))");
  auto q = Html("htmlsale");
  q->ToSaveHtmlInTable = true;
  q->HtmlTableName = "qvhtmlsmall";
  q->HtmlJobId = "7";
  EXPECT_THROW(q->ExecuteQuery(), QvException);
  EXPECT_EQ(Scalar("select count(*) from QVHTMLSMALL"), "0");
  // The failed save must also end its transaction, or later statements on this connection would
  // run inside it.
  EXPECT_FALSE(dbm->InTransaction());
}

TEST_P(OutputTest, NumberIdsAndFormatRulesFollowTheSeparators) {
  auto q = Html("htmlsales");
  struct Case {
    // The id depends on the text alone: separators, a leading bracket and the characters after the
    // decimal mark. Six decimals are counted as six, a blank text gives no id, and the entity used
    // for empty cells counts as a number without decimals.
    const char *text, *id;
  } dotted[] = {{"1234.50", " id=x2dec "},       {"1,234.50", " id=xc2dec "},
                {"(1,234.50)", " id=xcb2dec "},  {"17", " id=x0dec "},
                {"1,234.123456", " id=xc6dec "}, {"  ", ""},
                {"&nbsp;", " id=x0dec "}};
  for (const Case& c : dotted) EXPECT_EQ(q->GetHtmlNumberId(c.text), c.id) << c.text;
  // The query already exists when the separators change, so the checks below also show that they
  // are read at each call and not kept from the start.
  dbm->gf.LocDecimalSeparator = ",";
  dbm->gf.LocThousandSeparator = ".";
  EXPECT_EQ(q->GetHtmlNumberId("(1.234,5)"), " id=xcb1dec ");
  // Makes the new rules entry 0, which is read below.
  q->ReportHeaderHtml.Clear();
  q->WriteHtmlStyles();
  const std::string styles = q->ReportHeaderHtml[0];
  EXPECT_NE(styles.find(" #xc2dec {mso-number-format:\"\\#\\.\\#\\#0\\,00\";} "), std::string::npos);
  // With one decimal the semicolon is escaped too. The two blanks before the next rule are the end
  // of one and the start of the other.
  EXPECT_NE(styles.find(" #xb1dec {mso-number-format:\"0\\,0\\;\\(0\\,0\\)\";}  #xb2dec"), std::string::npos);
}

class VoucherTest : public qv::testing::ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    Exec("create table trans1 (trans1id numeric(10))");
    Exec("create table trans2 (trans1id numeric(10), mid numeric(10), dbamount numeric(12,2), "
         "cramount numeric(12,2), dbcr varchar(2))");
    Exec("create table master (masterid numeric(10), mname varchar(40))");
    Exec("insert into trans1 values (5)");
    Exec("insert into master values (1, 'Bank')");
    Exec("insert into master values (2, 'Cash')");
    Exec("insert into master values (3, 'O''Neil')");
    // Transaction 5 has two sides, Bank with a debit of 500 and Cash with a credit of 500. O'Neil
    // has no line in it, so a ledger opened under that name lists both sides.
    Exec("insert into trans2 values (5, 1, 500, 0, 'db')");
    Exec("insert into trans2 values (5, 2, 0, 500, 'cr')");
  }
};

TEST_P(VoucherTest, ReferenceChequeNarrationAndContraAccountLines) {
  TDunmereQuery q(provider.get());
  q.dbm = dbm.get();
  const double refDate = EncodeDateTime(2024, 3, 9);
  const std::string narr100(100, 'x');
  // A zero date leaves nothing after its label. Id 99 matches no transaction, so no account lines
  // follow. "BANK" finds Bank whatever the case and leaves Cash as the contra account; a name that
  // matches no account lists both sides.
  struct Case {
    const char* refno;
    double refDt;
    const char *chq, *bank, *narr;
    double id;
    const char *mname, *want;
  } cases[] = {
      {"", 0, "", "", "", 0, "", ""},
      {"R12", 0, "", "", "paid", 99, "Bank", "Ref. No: R12             Ref Dt.:~"},
      {"R12", refDate, "C7", "Axis", "paid", 5, "BANK",
       "Ref. No: R12             Ref Dt.:09/03/2024~Chq. No: C7              Chq Dt.: Bank :Axis~paid~~Cash 500.00 cr"},
      {"", 0, "", "", narr100.c_str(), 5, "x' or '1'='1", ""},
      {"", 0, "", "", "a", 5, "O'Neil", "a~~Bank 500.00 db~Cash 500.00 cr"},
  };
  for (const Case& c : cases) {
    std::string result;
    q.GetLedgerDetails(c.refno, c.refDt, c.chq, 0, c.bank, c.narr, c.id, c.mname, result);
    // Compares the contents, not the pointers. The want text of this case stays empty because the
    // expected result is built here from the long word.
    if (c.narr == narr100) {
      // A word longer than the line stays whole; a quote in the name is data.
      EXPECT_EQ(result, narr100 + "~~Bank 500.00 db~Cash 500.00 cr");
      continue;
    }
    EXPECT_EQ(result, c.want) << c.refno << "/" << c.mname;
  }
  std::string wrapped;
  q.GetLedgerDetails("", 0, "", 0, "", std::string(60, 'a') + " bbbbbbbbbb cc", 5, "Bank", wrapped);
  // The text is 74 characters long and breaks at the blank after the first word, which stays at
  // the end of its line. The contra account follows after two tildes.
  EXPECT_EQ(wrapped, std::string(60, 'a') + " ~bbbbbbbbbb cc~~Cash 500.00 cr");
}

// A TEST_P body does not run until its suite is instantiated, so a new fixture in this style needs
// such a line too.
QV_ON_EVERY_ENGINE(VoucherTest);

QV_ON_EVERY_ENGINE(OutputTest);

}  // namespace
}  // namespace qv
