// The import driver's report comparison, version log and comparison
// workbook on every test engine: a stored report compared with a new
// definition (testdata/definitions/batch/rep_stored.xml and rep.ivw), the
// version tables of two runs read back, and the workbook read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/uQvException.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uImportDiffProbe_test.h"
#include "metadata/uXmlText.h"
#include "testsupport/WorkbookReader.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class ImportLogTest : public ImportProbeTest {
 protected:
  void StoreReport() {
    provider->SetStructure("iviews", "rep", "Stock report", *ParseXmlText(ReadIn("rep_stored.xml")), false);
  }
  // The details of the driver's only diff record as "kind:type:name[:property]" texts.
  static std::vector<std::string> Details(const TStructDiff& d, const std::string& which) {
    std::vector<std::string> out;
    if (which == "New")
      for (const auto& c : d.CreatedDetailList) out.push_back(c.SType + ":" + c.SName);
    if (which == "Deleted")
      for (const auto& c : d.DeletedDetailList) out.push_back(c.SType + ":" + c.SName);
    if (which == "Modified")
      for (const auto& m : d.ModifiedDetailList)
        out.push_back(m.SType + ":" + m.SName + ":" + m.SProperty + ":" + m.OldValue + ">" + m.NewValue);
    return out;
  }
};

TEST_P(ImportLogTest, AStoredReportIsComparedListByListWithKeysInAnyCase) {
  StoreReport();
  auto d = Driver();
  auto doc = ParseXmlText(ReadIn("rep.ivw"));
  EXPECT_FALSE(TImportDiffProbe::CompareReport(*d, *doc));
  ASSERT_EQ(d->GetStructDiffList().size(), 1u);
  const TStructDiff& diff = *d->GetStructDiffList()[0];
  EXPECT_EQ(diff.Transid, "rep");
  EXPECT_EQ(diff.SType, "IView");
  EXPECT_TRUE(diff.LogSQLScript->Empty());
  // The swapped columns pair with their namesakes; the price column is gone.
  EXPECT_EQ(Details(diff, "New"), std::vector<std::string>{});
  EXPECT_EQ(Details(diff, "Deleted"), std::vector<std::string>{"Column:price"});
  // Swapped columns keep their own properties but change their positions.
  const std::vector<std::string> modified = {"IView:rep:ReportHeading1:Head one>Head two",
                                             "Column:item:ColumnNo:1>2",
                                             "Column:item:VIndex:48>61",
                                             "Column:qty:ColumnHeading:Qty>Quantity",
                                             "Column:qty:ColumnNo:2>1",
                                             "Column:qty:VIndex:61>48",
                                             "SubTotal:item:Advanced:<adv><x/></adv>><adv><x k=\"2\"/></adv>"};
  EXPECT_EQ(Details(diff, "Modified"), modified);
  std::map<std::string, int> rows;  // compared properties per element
  for (const auto& m : diff.ModifiedDetailList) ++rows[m.SType + ":" + m.SName];
  for (const auto& u : diff.UnModifiedDetailList) ++rows[u.SType + ":" + u.SName];
  const std::map<std::string, int> expected = {{"IView:rep", 73}, {"Column:item", 38}, {"Column:qty", 38},
                                               {"SQL:q1", 5},     {"Param:fromdate", 15}, {"SubTotal:item", 11},
                                               {"Button:print", 4}};
  EXPECT_EQ(rows, expected);
}

TEST_P(ImportLogTest, ANewReportIsOneCreatedDetail) {
  auto d = Driver();
  auto doc = ParseXmlText(ReadIn("rep.ivw"));
  EXPECT_TRUE(TImportDiffProbe::CompareReport(*d, *doc));
  ASSERT_EQ(d->GetStructDiffList().size(), 1u);
  EXPECT_EQ(Details(*d->GetStructDiffList()[0], "New"), std::vector<std::string>{"IView:rep"});
  EXPECT_TRUE(d->GetStructDiffList()[0]->UnModifiedDetailList.empty());
}

TEST_P(ImportLogTest, TwoRunsKeepTwoVersionsOneChangeRowAndTheirOwnDetails) {
  StoreReport();
  // A status column as narrow as the one older releases made, in a table of
  // its own rather than the platform's.
  Exec("drop table qvp_versionchangedetails");
  Exec("create table qvp_versionchangedetails (verno varchar(50), transid varchar(50), name varchar(200), "
       "stype varchar(100), status varchar(20), property varchar(100), oldvalue varchar(250), "
       "newvalue varchar(250), blobno numeric(3), oldvalueclob " +
       std::string(dbm->Connection->DbType == "postgre" ? "text" : "longtext") + ", newvalueclob " +
       (dbm->Connection->DbType == "postgre" ? "text" : "longtext") + ")");
  const std::string failure = "The form id \"o-1\" of the structure is not a plain SQL name";
  for (const char* verno : {"V1", "V2"}) {
    auto d = Driver();
    d->Verno = verno;
    d->domain = "dom";
    d->Publishedby = "admin";
    d->publishedfrom = "dev";
    d->comments = std::string("run ") + verno;
    TStructDiff& diff = TImportDiffProbe::AddDiff(*d, "rep", "IView");
    diff.CreatedDetailList.push_back({"Column", "Amount"});
    diff.UnModifiedDetailList.push_back({"IView", "rep", "Caption", "Stock report"});
    diff.ModifiedDetailList.push_back({"SQL", "q1", "SqlText", std::string(200, 'a'), std::string(200, 'b')});
    diff.ModifiedDetailList.push_back({"SQL", "q2", "SqlText", "short", std::string(201, 'c')});
    TImportDiffProbe::AddDiff(*d, "o-1", "TStruct").ErrorMsg = failure;
    TImportDiffProbe::Imported(*d, "", "rep");
    TImportDiffProbe::WriteVersionLog(*d);
  }
  EXPECT_EQ(Rows("select verno, domainname, publishedby, publishedfrom, comments from qvp_versions order by verno"),
            "V1|dom|admin|dev|run V1;V2|dom|admin|dev|run V2;");
  EXPECT_EQ(Rows("select verno, stype, name, caption from Qvp_versionchanges"), "V2|iview|rep|Stock report;");
  EXPECT_EQ(Rows("select name, stype, status, property, oldvalue, newvalue, oldvalueclob, newvalueclob "
                 "from qvp_versionchangedetails where verno = 'V2' order by transid, name"),
            "o-1|TStruct|Failed due to exception - " + failure + "|||||;" +
                "Amount|Column|New|||||;" +
                "q1|SQL|Modified|SqlText|" + std::string(200, 'a') + "|" + std::string(200, 'b') + "||;" +
                "q2|SQL|Modified|SqlText|||short|" + std::string(201, 'c') + ";" +
                "rep|IView|Same|Caption|Stock report|||;");
  EXPECT_EQ(Rows("select count(*) from qvp_versionchangedetails where verno = 'V1'"), "5;");
}

TEST_P(ImportLogTest, ARunWithNothingImportedWritesTheVersionRowOnly) {
  auto d = Driver();
  d->Verno = "V9";
  TImportDiffProbe::WriteVersionLog(*d);
  EXPECT_EQ(Rows("select verno from qvp_versions"), "V9;");
  EXPECT_EQ(Rows("select count(*) from qvp_versionchangedetails"), "0;");
}

TEST_P(ImportLogTest, TheWorkbookHoldsOneColouredRowPerDifference) {
  auto d = Driver();
  TStructDiff& report = TImportDiffProbe::AddDiff(*d, "rep", "IView");
  report.CreatedDetailList.push_back({"Column", "amount"});
  report.DeletedDetailList.push_back({"Column", "price"});
  report.UnModifiedDetailList.push_back({"IView", "rep", "Caption", "Stock report"});
  report.ModifiedDetailList.push_back({"Column", "qty", "ColumnHeading", "Qty", "Quantity"});
  TImportDiffProbe::AddDiff(*d, "ord", "TStruct").ErrorMsg = "cannot load";
  const std::string file = (startPath / "diff.xlsx").string();
  WriteIn("../diff.xlsx", "an older file");
  d->WriteDiffinExcelFile(file);
  TReadBook book(file);
  const std::map<std::string, std::string> cells = {
      {"A1", "Transid"},   {"B1", "Name"},          {"C1", "Type"},       {"D1", "Status"},
      {"E1", "Property"},  {"F1", "Old Value"},     {"G1", "New Value"},  {"A2", "rep"},
      {"B2", "amount"},    {"C2", "Column"},        {"D2", "New"},        {"D3", "Deleted"},
      {"B4", "rep"},       {"D4", "Same"},          {"E4", "Caption"},    {"F4", "Stock report"},
      {"D5", "Modified"},  {"E5", "ColumnHeading"}, {"F5", "Qty"},        {"G5", "Quantity"},
      {"A6", "ord"},       {"B6", "ord"},           {"C6", "TStruct"},    {"D6", "Failed due to exception - cannot load"}};
  for (const auto& [ref, value] : cells) EXPECT_EQ(book.Cell(ref), value) << ref;
  EXPECT_EQ(book.Cell("E2"), "<none>");
  EXPECT_EQ(book.Cell("G4"), "<none>");
  const std::map<std::string, std::string> fills = {{"A1", "FFFFFFFF"}, {"D2", "FF008000"}, {"A3", "FFFF0000"},
                                                    {"F4", "FFFFFFFF"}, {"G5", "FFFFFF00"}, {"D6", "FFFF0000"}};
  for (const auto& [ref, rgb] : fills) EXPECT_EQ(book.Fill(ref), rgb) << ref;
  EXPECT_TRUE(book.Bold("A1"));
  EXPECT_FALSE(book.Bold("A2"));
  EXPECT_EQ(std::string(book.Font("A1").child("sz").attribute("val").value()), "9");
  EXPECT_EQ(std::string(book.Font("F4").child("sz").attribute("val").value()), "8");
  EXPECT_EQ(std::string(book.Font("F4").child("name").attribute("val").value()), "Calibri");
  const double widths[] = {15, 20, 15, 15, 20, 40, 40};
  for (int c = 1; c <= 7; ++c) EXPECT_NEAR(book.widths[c], widths[c - 1], 1.0) << c;
}

TEST_P(ImportLogTest, OutsideAServiceTheWorkbookShowsTheSelectedDefinitionsAndNoFailureReachesTheCaller) {
  auto d = Driver(nullptr, false);
  std::vector<std::string> status;
  d->WriteStatus = [&status](const std::string& s) { status.push_back(s); };
  TStringList forms, reports;
  forms.Add("ord");
  d->SelectedTStruct = &forms;
  d->SelectedIview = &reports;
  TImportDiffProbe::AddDiff(*d, "Ord", "TStruct").CreatedDetailList.push_back({"TStruct", "Ord"});
  TImportDiffProbe::AddDiff(*d, "rep", "IView").CreatedDetailList.push_back({"IView", "rep"});
  TImportDiffProbe::AddDiff(*d, "other", "TStruct").CreatedDetailList.push_back({"TStruct", "other"});
  const std::string file = (startPath / "selected.xlsx").string();
  d->WriteDiffinExcelFile(file);
  TReadBook book(file);
  EXPECT_EQ(book.Cell("A2"), "Ord");
  EXPECT_EQ(book.Cell("A3"), "<none>");
  EXPECT_EQ(status, (std::vector<std::string>{"Preparing the Comparison Report", "Comparison Report completed"}));

  status.clear();
  EXPECT_NO_THROW(d->WriteDiffinExcelFile(""));
  EXPECT_NO_THROW(d->WriteDiffinExcelFile((startPath / "no" / "such" / "folder.xlsx").string()));
  EXPECT_EQ(status, (std::vector<std::string>{"Comparison Report completed", "Preparing the Comparison Report",
                                              "Comparison Report completed"}));
  EXPECT_FALSE(fs::exists(startPath / "no"));
}

QV_ON_EVERY_ENGINE(ImportLogTest);

}  // namespace
}  // namespace qv::testing
