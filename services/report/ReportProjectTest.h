// Test support of the report service's tests against a database: a scratch
// project with the service's tables and sample data (testdata/reportsvc) on
// the engine of the test parameter, and a services folder naming it "proj".
// Tests that hold a worker of their own process start here; ReportHostTest.h
// adds qvhost serving the service from the folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include "base/uJson.h"
#include <pugixml.hpp>

#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"

namespace qv {

class ReportProjectTest : public ::testing::TestWithParam<std::string> {
 protected:
  using Json = qv::Json;

  void SetUp() override {
    QV_REQUIRE_SERVER(testing::TestServerAvailable(GetParam()), GetParam());
    project = std::make_unique<testing::ScratchProject>(GetParam());
    project->Load("../reportsvc/reportsvc");
    namespace fs = std::filesystem;
    folder = (fs::temp_directory_path() / testing::UniqueName("qvreportsvc")).string();
    fs::create_directories(folder + "/MobileLog");
    std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << "</connections>";
    std::ofstream(folder + "/qvprops.xml") << "<root/>";
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }

  // Stores testdata/reportsvc/<name>.xml as structure `name` of `table`.
  void StoreStructure(const std::string& table, const std::string& name, const std::string& caption = "") {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((qv::testing::TestDataDir() + "/reportsvc/" + name + ".xml").c_str())) << name;
    StoreStructure(table, name, caption.empty() ? name : caption, doc);
  }
  // Stores the structure document `xml` as `name` of `table`.
  void StoreStructureText(const std::string& table, const std::string& name, const std::string& xml) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    StoreStructure(table, name, name, doc);
  }
  // Lists are stored for every user; the provider's local copies go to the
  // services folder, not to the current one.
  void StoreStructure(const std::string& table, const std::string& name, const std::string& caption,
                      pugi::xml_document& doc) {
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    if (table == "lviews")
      provider.SetStructure(table, name, caption, "all", doc, false);
    else
      provider.SetStructure(table, name, caption, doc, false);
  }

  // The first value of the first row of `sql`; "<none>" without rows.
  std::string Value(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    if (rows->RecordCount() == 0) return "<none>";
    rows->First();
    return rows->IsNull(0) ? "" : rows->Text(0);
  }
  // The multi-select tables ("ms...") left in the project's schema.
  int SelectionTablesLeft() {
    const std::string where = GetParam() == "postgre" ? "table_schema = '" + project->schema + "'"
                                                      : "table_schema = database()";
    return std::stoi(Value("select count(*) from information_schema.tables where " + where +
                           " and lower(table_name) like 'ms%'"));
  }
  // The texts of every file below `dir` (only those ending in `extension`
  // when given), one after the other.
  static std::string FileTexts(const std::string& dir, const std::string& extension = "") {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      if (!extension.empty() && entry.path().extension() != extension) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  std::unique_ptr<testing::ScratchProject> project;
  std::string folder;
};

}  // namespace qv
