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
#include "testsupport/ServiceProjectTest.h"
#include "testsupport/TestEnv.h"

namespace qv {

class ReportProjectTest : public testing::ServiceProjectTest {
 protected:
  using Json = qv::Json;

  void SetUp() override { OpenServiceProject({"../reportsvc/reportsvc"}, "qvreportsvc"); }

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

  // The multi-select tables ("ms...") left in the project's schema.
  int SelectionTablesLeft() {
    const std::string where = GetParam() == "postgre" ? "table_schema = '" + project->schema + "'"
                                                      : "table_schema = database()";
    return std::stoi(Value("select count(*) from information_schema.tables where " + where +
                           " and lower(table_name) like 'ms%'"));
  }
};

}  // namespace qv
