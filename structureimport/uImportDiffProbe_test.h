// Test support for the import driver's single-file imports: TImportDiffProbe
// reaches the private operations that the file import calls, and
// ImportProbeTest is a scratch project with the provider's, the report
// definition and the batch-import tables and an import folder holding a
// copy of testdata/definitions/batch.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "database/uDBManager.h"
#include "structureimport/uImportDiff.h"
#include "metadata/uProviderTestFixture.h"
#include "testsupport/TestData.h"

namespace qv {

class TImportDiffProbe {
 public:
  static void TableData(TImportDiff& d, const std::string& file, const std::string& transid) {
    d.ImportTableData(file, transid);
  }
  static void PrintFormat(TImportDiff& d, const std::string& file) {
    d.ImportPrintFormat(file, d.ExtractFormatTransid(file));
  }
  static void PdfFormat(TImportDiff& d, const std::string& file) {
    d.ImportPDFFormat(file, d.ExtractFormatTransid(file));
  }
  static void FastReport(TImportDiff& d, const std::string& file) {
    d.ImportFastReport(file, d.ExtractFormatTransid(file));
  }
  static void ListView(TImportDiff& d, const std::string& file) { d.ImportListView(file); }
  // The report comparison in the order the file import runs it; true for
  // a report not stored yet.
  static bool CompareReport(TImportDiff& d, pugi::xml_document& doc) {
    d.ReadIViewHeader(doc);
    d.CreateStructDiff();
    const bool created = d.CompareIView(doc);
    if (!created) {
      d.CompareColumns(*d.NewView, *d.OldView);
      d.CompareSQLs(*d.NewView, *d.OldView);
      d.CompareParams(*d.NewView, *d.OldView);
      d.CompareSubTotals(*d.NewView, *d.OldView);
      d.CompareButtons(*d.NewView, *d.OldView);
    }
    d.FreeIViewModels();
    return created;
  }
  // A diff record of the driver's list, as a comparison leaves it.
  static TStructDiff& AddDiff(TImportDiff& d, const std::string& transid, const std::string& stype) {
    d.StructDiffList.push_back(std::make_unique<TStructDiff>());
    TStructDiff& diff = *d.StructDiffList.back();
    diff.Transid = transid;
    diff.SType = stype;
    diff.LogSQLScript = std::make_unique<TStringList>();
    return diff;
  }
  static void Imported(TImportDiff& d, const std::string& form, const std::string& report) {
    if (!form.empty()) d.ImportedTStructs.Add(form);
    if (!report.empty()) d.ImportedIViews.Add(report);
  }
  static void WriteVersionLog(TImportDiff& d) {
    d.WriteVersion();
    d.WriteVersionChanges();
    d.WriteVersionChangeDetails();
  }
};

namespace testing {

class ImportProbeTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../definitions/batchimport");
    importDir = startPath / "import";
    std::filesystem::create_directories(importDir);
    for (const auto& entry : std::filesystem::directory_iterator(TestDataDir() + "/definitions/batch"))
      std::filesystem::copy_file(entry.path(), importDir / entry.path().filename());
  }

  // A driver over the import folder; log lines go to `log` when given.
  std::unique_ptr<TImportDiff> Driver(std::vector<std::string>* log = nullptr, bool fromService = true) {
    auto d = std::make_unique<TImportDiff>(provider.get(), fromService);
    d->FImpDir = importDir.string() + "/";
    d->WriteLog = [log](const std::string& line) {
      if (log) log->push_back(line);
    };
    return d;
  }
  std::string In(const std::string& name) const { return (importDir / name).string(); }
  std::string ReadIn(const std::string& name) const {
    std::ifstream in(In(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void WriteIn(const std::string& name, const std::string& text) const {
    std::ofstream(In(name), std::ios::binary) << text;
  }
  // The bytes of a blob column of the rows matching `where`.
  std::string Blob(const std::string& column, const std::string& table, const std::string& where) {
    const std::string file = (startPath / "blob.out").string();
    dbm->ReadBlob(column, table, where, file, true);
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // The query of the key columns of the table's primary key named as the
  // import names it (MariaDB calls every primary key PRIMARY).
  std::string PrimaryKeyColumns(const std::string& table) const {
    const bool postgres = dbm->Connection->DbType == "postgre";
    return std::string("select column_name from information_schema.key_column_usage where table_name = '") + table +
           "' and table_schema = " + (postgres ? "current_schema()" : "database()") + " and constraint_name = '" +
           (postgres ? "pk__qvattach_wkidtransid" : "PRIMARY") + "' order by ordinal_position";
  }

  std::filesystem::path importDir;
};

}  // namespace testing
}  // namespace qv
