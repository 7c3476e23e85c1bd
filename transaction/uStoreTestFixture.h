// A scratch project with the sales-order form's tables (testdata/transaction),
// a service-mode manager, a provider, the form's definition and stores over
// it, on every test engine. Not safe for concurrent use.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "database/uDBTestProject.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructLinks.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"

namespace qv::testing {

class StoreTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../transaction/sorder");
    dbm = project->Manager(true, false);  // the connect number is taken at connect
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    dbm->gf.username = "admin";
    provider = std::make_unique<TQvProvider>(dbm.get());
    sdef = Form("sorder.xml");
  }
  void TearDown() override {
    stores.clear();
    sdef.reset();
    provider.reset();
    dbm.reset();
    StructDefLinks() = TStructDefLinks();
  }

  static std::string Fixture(const std::string& file) {
    std::ifstream in(qv::testing::TestDataDir() + "/transaction/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The form of fixture `file`, read whole (after `edit` changed its text).
  std::unique_ptr<TStructDef> Form(const std::string& file,
                                   const std::function<void(std::string&)>& edit = nullptr) {
    std::string text = Fixture(file);
    if (edit) edit(text);
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(text.c_str());
    return std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
  }
  // A store of `sd` wired as the transaction engine wires it.
  TStoreData& NewStore(TStructDef* sd = nullptr) {
    if (!sd) sd = sdef.get();
    auto store = std::make_unique<TStoreData>(sd, sd->Transid);
    store->UserName = "admin";
    store->SetPrimaryTableName(sd->PrimaryTable);
    store->Setsiteno(1);
    stores.push_back(std::move(store));
    return *stores.back();
  }
  // Runs `work` inside a transaction of the project connection and commits.
  template <class Work>
  void InTransaction(Work work) {
    dbm->StartTransaction("proj");
    try {
      work();
    } catch (...) {
      dbm->RollBack("proj");
      throw;
    }
    dbm->Commit("proj");
  }
  // The first column of the first row of `sql` on the raw connection.
  std::string Scalar(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    if (!rows->RecordCount()) return "<none>";
    return rows->IsNull(0) ? "<null>" : rows->Text(0);
  }
  void Exec(const std::string& sql) { project->Raw().Execute(sql); }

  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::vector<std::unique_ptr<TStoreData>> stores;
};

}  // namespace qv::testing
