// A scratch project with the business-calculation tables (testdata/bizcalc),
// a service-mode manager and a provider over it, on every test engine. Not
// safe for concurrent use.
#pragma once

#include <memory>
#include <string>

#include "database/uDBTestProject.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "testsupport/TestEnv.h"

namespace qv::testing {

class BizCalcTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../bizcalc/bizcalc");
    dbm = NewManager();
    provider = std::make_unique<TQvProvider>(dbm.get());
  }
  void TearDown() override {
    provider.reset();
    dbm.reset();
  }
  std::unique_ptr<TDBManager> NewManager() const {
    auto manager = project->Manager(true, false);
    manager->gf.IsService = true;
    manager->gf.DoDebug.isservice = true;
    manager->gf.username = "admin";
    manager->gf.SessionId = "s1";
    return manager;
  }
  void Exec(const std::string& sql) { project->Raw().Execute(sql); }
  // The rows of `sql` on the raw connection, columns joined by "|", rows by
  // ";", numbers in general format.
  std::string Rows(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    std::string out;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      if (!out.empty()) out += ";";
      for (size_t c = 0; c < rows->ColumnCount(); ++c) {
        double number = 0;
        const std::string& text = rows->Text(c);
        out += (c ? "|" : "") + (TryTextToFloat(text, number) ? FloatToText(number) : text);
      }
    }
    return out;
  }
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

}  // namespace qv::testing
