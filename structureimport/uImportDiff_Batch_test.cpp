// The batch import of the import driver on every test engine: the entries
// of a file list that fail before their import (a path out of the import
// folder, a definition file missing or unreadable) are logged and recorded
// as failed while the run goes on; the version log closes a service run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "structureimport/uImportDiff.h"
#include "structureimport/uImportDiffProbe_test.h"
#include "structureimport/uImportStructDef.h"
#include "metadata/uXmlText.h"
#include "structuretools/uBrellinCloudObj.h"

namespace qv::testing {
namespace {

class BatchImportTest : public ImportProbeTest {};

TEST_P(BatchImportTest, EntriesThatCannotBeReadAreLoggedAsFailedAndTheRunGoesOn) {
  WriteIn("c__packed.ivw", "not a compressed definition");
  WriteIn("broken.pge", "<root><unclosed></root>");
  TStringList files;
  for (const char* entry : {"../outside.trn", "gone.ivw", "sub/rep.ivw", "packed.ivw", "broken.pge"}) files.Add(entry);
  std::vector<std::string> log;
  auto d = Driver(&log);
  TBrellinCloudObj outcome;
  d->FFilestoImport = &files;
  d->BrellinCloudObj = &outcome;
  d->Verno = "V1";
  d->DoImportDiff();
  const std::vector<std::string> expected = {
      "../outside.trnImport Failed, Reason : ../outside.trn lies outside the import folder",
      "gone.ivwImport Failed, Reason : The definition file gone.ivw is missing",
      "sub/rep.ivwImport Failed, Reason : sub/rep.ivw lies outside the import folder",
      "packed.ivwImport Failed, Reason : ",
      "broken.pgeImport Failed, Reason : The definition file broken.pge is not an XML document: ",
  };
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[i].substr(0, expected[i].size()), expected[i]) << log[i];
  EXPECT_EQ(outcome.FailedList.Items(),
            (std::vector<std::string>{"1. outside.trn", "2. gone.ivw", "3. rep.ivw", "4. packed.ivw", "5. broken.pge"}));
  EXPECT_TRUE(outcome.SuccessList.Empty());
  EXPECT_EQ(Rows("select verno from qvp_versions"), "V1;");
}

TEST_P(BatchImportTest, TheShippedStructuresAndRunsOutsideAServiceWriteNoVersion) {
  TStringList none;
  for (bool shipped : {true, false}) {
    auto d = Driver(nullptr, /*fromService=*/shipped);
    d->FFilestoImport = &none;
    d->IsQvpDefStructure = shipped;
    d->Verno = "V1";
    d->DoImportDiff();
  }
  auto service = Driver();
  service->Verno = "V2";
  service->DoImportDiff();  // no list at all: the version alone
  EXPECT_EQ(Rows("select verno from qvp_versions"), "V2;");
}

TEST_P(BatchImportTest, EachKindOfTheFolderGoesThroughItsImportAndIsStored) {
  TStringList files, selected;
  for (const char* entry : {"qvusers.tab", "INV$Invoice.prt", "INV$Layout.pdd", "INV$Monthly$$pdf.fr3", "rep.ivw"})
    files.Add(entry);
  selected.Add("INV");
  std::vector<std::string> log;
  auto d = Driver(&log);
  TBrellinCloudObj outcome;
  d->FFilestoImport = &files;
  d->SelectedTStruct = &selected;
  d->BrellinCloudObj = &outcome;
  d->Verno = "V1";
  d->DoImportDiff();
  for (const std::string& line : log) EXPECT_EQ(line.find("Import Failed"), std::string::npos) << line;
  EXPECT_TRUE(outcome.FailedList.Empty());
  EXPECT_EQ(Rows("select username, email from qvusers order by username"), "Alice|alice@new;carol|carol@x;");
  EXPECT_EQ(Rows("select name, sname, printdoctype from prints"), "Invoice|tINV|D;");
  EXPECT_EQ(Rows("select name, transid from pdfprops"), "Layout|INV;");
  EXPECT_EQ(Rows("select caption, transid, output from qvfastlink"), "Monthly|INV|pdf;");
  TXmlDoc report = provider->GetStructure("iviews", "rep", "", "");
  ASSERT_TRUE(report);
  EXPECT_NE(XmlText(*report).find("Stock report"), std::string::npos);
  EXPECT_EQ(Rows("select verno from qvp_versions"), "V1;");
}

// A form its comparison refuses (a field name that is no SQL name) is
// stored nowhere, logged as failed with the reason and counted so; the
// sound form beside it goes on.
TEST_P(BatchImportTest, AFormTheComparisonRefusesIsLoggedAndCountedAsFailed) {
  TStringList files;
  for (const char* entry : {"badf.trn", "note.trn"}) files.Add(entry);
  std::vector<std::string> log;
  auto d = Driver(&log);
  TImportStructDef handlers(provider.get());
  handlers.BindTo(*d);
  TBrellinCloudObj outcome;
  d->FFilestoImport = &files;
  d->BrellinCloudObj = &outcome;
  d->Verno = "V1";
  d->DoImportDiff();
  std::string failed, imported;
  for (const std::string& line : log) {
    if (line.rfind("badf.trnImport Failed, Reason : ", 0) == 0) failed = line;
    if (line.find(" : Imported") != std::string::npos) imported += line + ";";
  }
  EXPECT_NE(failed.find("note-no"), std::string::npos) << failed;
  EXPECT_EQ(imported, "note.trn : Imported;");
  EXPECT_EQ(outcome.FailedList.Items(), std::vector<std::string>{"1. badf.trn"});
  EXPECT_EQ(outcome.SuccessList.Items(), std::vector<std::string>{"2. note.trn"});
  EXPECT_EQ(Rows("select lower(name) from tstructs where lower(name) in ('badf', 'note')"), "note;");
}

// A report's name is checked as the designer checks it before anything is
// stored: a name that is no plain SQL name fails its entry, logged with the
// reason, and the sound report beside it goes in.
TEST_P(BatchImportTest, AReportWhoseNameIsNoPlainNameIsRefusedAndStoredNowhere) {
  const std::string report = ReadIn("rep.ivw");
  const std::vector<std::pair<std::string, std::string>> names = {{"up.ivw", "../../x"}, {"quote.ivw", "q' or 'a'='a"}};
  TStringList files;
  for (const auto& [file, name] : names) {
    std::string text = report;
    text.replace(text.find("<a0>rep</a0>"), 12, "<a0>" + std::string(name == "../../x" ? "../../x" : "q&apos; or &apos;a&apos;=&apos;a") + "</a0>");
    WriteIn(file, text);
    files.Add(file);
  }
  files.Add("rep.ivw");
  std::vector<std::string> log;
  auto d = Driver(&log);
  TBrellinCloudObj outcome;
  d->FFilestoImport = &files;
  d->BrellinCloudObj = &outcome;
  d->Verno = "V1";
  d->DoImportDiff();
  for (const auto& [file, name] : names) {
    const std::string failed = file + "Import Failed, Reason : The report name \"" + name + "\" is not a plain SQL name";
    EXPECT_NE(std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(failed); }),
              log.end())
        << failed;
  }
  EXPECT_EQ(outcome.FailedList.Items(), (std::vector<std::string>{"1. up.ivw", "2. quote.ivw"}));
  EXPECT_EQ(outcome.SuccessList.Items(), std::vector<std::string>{"3. rep.ivw"});
  EXPECT_EQ(Rows("select name from iviews order by name"), "rep;");
}

QV_ON_EVERY_ENGINE(BatchImportTest);

}  // namespace
}  // namespace qv::testing
