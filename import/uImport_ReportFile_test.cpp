// The importer's report file by hand and its form setter: what each call
// changes on disk and in the importer.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "import/uImport.h"
#include "transactionengine/uDbCallTestFixture.h"

namespace qv::testing {
namespace {

class ImportReportFileTest : public DbCallTest {};

// A new name deletes the file of that name and starts an empty report there;
// the same, an empty or an outside name changes nothing. The summary of a
// report-row import replaces what the report held.
TEST_P(ImportReportFileTest, ReportFilesByHand) {
  TImport imp(provider.get());
  WriteFile("post.txt", "old lines\n");
  imp.SetReportFile("post.txt");
  EXPECT_EQ(imp.ReportFile, "post.txt");
  EXPECT_FALSE(FileThere("post.txt"));
  imp.CloseReportFile();
  EXPECT_EQ(ReadBack("post.txt"), "");
  imp.CloseReportFile();  // a second close writes nothing and raises nothing

  for (const char* same : {"", "post.txt"}) {
    WriteFile("post.txt", "kept\n");
    imp.SetReportFile(same);
    imp.CloseReportFile();
    EXPECT_EQ(ReadBack("post.txt"), "kept\n") << same;
  }
  imp.SetReportFile("../outside.txt");
  EXPECT_EQ(imp.ReportFile, "post.txt");
  imp.CloseReportFile();
  EXPECT_FALSE(std::filesystem::exists(startPath.parent_path() / "outside.txt"));

  imp.curLine = 4;
  imp.sucLine = 2;
  imp.errLine = 1;
  imp.UpdateReportFile();
  EXPECT_EQ(ReadBack("post.txt"),
            "Executing PostRowDataFromIView.\n===============================\nSummary\n"
            "---------------\nNo of Records from IView : 4\nNo of Records imported : 2\n"
            "No of Records Updated : 0\nNo of Records not imported : 1\n");
}

// A new form builds its engine; an empty or the same form keeps the engine.
TEST_P(ImportReportFileTest, TheFormSetterBuildsTheEngineOnlyForANewForm) {
  TImport imp(provider.get());
  EXPECT_EQ(imp.TransType(), "");
  imp.SetTransType("");
  EXPECT_EQ(imp.TransType(), "");
  imp.SetTransType("ord");
  EXPECT_EQ(imp.TransType(), "ord");
  // Built once: with the definition gone the same form is still taken.
  Exec("delete from tstructs where name = 'ord'");
  EXPECT_NO_THROW(imp.SetTransType("ord"));
  TImport fresh(provider.get());
  EXPECT_THROW(fresh.SetTransType("ord"), QvException);
  EXPECT_THROW(imp.SetTransType("nosuchform"), QvException);
}

QV_ON_EVERY_ENGINE(ImportReportFileTest);

}  // namespace
}  // namespace qv::testing
