// Report runs for the output writers' tests: the provider fixture with the
// report engine's data tables and the definitions of testdata/reports2.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "database/uXDS.h"
#include "expression/uParse.h"
#include "metadata/uProviderTestFixture.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportJson.h"
#include "testsupport/TestData.h"

namespace qv::testing {

class ReportOutputTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../reports/report_data");
  }
  static std::string Fixture(const std::string& name) {
    return qv::testing::TestDataDir() + "/reports2/" + name;
  }
  // Stores a definition text under `name`.
  void Store(const std::string& name, const std::string& xmlText) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xmlText.c_str()));
    provider->SetStructure("iviews", name, name, doc, false);
  }
  void StoreFile(const std::string& name) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(Fixture(name + ".xml").c_str()));
    provider->SetStructure("iviews", name, name, doc, false);
  }
  // An engine of the given form (0 XML, 1 JSON, 2 web JSON) over the stored
  // report; `kept`: its caller keeps the definition as opened, parsed from
  // `text` where that is given; `before` runs just before the opening.
  std::unique_ptr<TDunmereQuery> Engine(const std::string& name, int form = 0, bool kept = false,
                                        const std::string& text = "",
                                        const std::function<void(TDunmereQuery&)>& before = {}) {
    auto q = std::make_unique<TDunmereQuery>(provider.get());
    q->ShowAsJson = form == 1;
    q->ShowAsJsonForWeb = form == 2;
    if (form) q->InitJsonVars();
    q->SetStringGrid(nullptr);
    q->dbm = dbm.get();
    q->firsttime = "yes";
    q->DefinitionKept = kept;
    q->DefinitionText = text;
    if (before) before(*q);
    q->SetQueryName(name);
    return q;
  }
  static std::string XmlText(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
  }
  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  // The JSON text of the result object; a strict parser must read it back.
  static std::string JsonTextOf(const ordered_json& value) {
    const std::string text = ReportJsonText(value);
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    return text;
  }
  // The same for the web JSON result, rows and all.
  static std::string JsonTextOf(const TDunmereQuery& q) {
    const std::string text = q.WebJsonText();
    EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    return text;
  }
};

}  // namespace qv::testing
