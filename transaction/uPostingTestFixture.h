// A scratch project with the posting forms' tables (testdata/posting): the
// sales invoice (sinv) that posts to a customer master and an account tree,
// the forms its generation maps create (dlv, dlvlog, invsum, cyca and cycb)
// and the tree form (acc). It holds a service-mode manager and provider,
// reads the forms, makes stores wired as the transaction engine wires them and
// runs work inside a transaction of the project connection, on every test
// engine. Not safe for concurrent use.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBTestProject.h"
#include "database/uDbDialect.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructLinks.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"

namespace qv::testing {

// One item row of the sales invoice.
struct SinvItem {
  std::string custcode, amount, active, item, itemdate;
  double customer;  // the picked customer's record id
  std::string acct, sendflag;
};

inline SinvItem It(std::string custcode, std::string amount, std::string active = "t",
                   std::string item = "", std::string itemdate = "", double customer = 0,
                   std::string acct = "", std::string sendflag = "") {
  return SinvItem{std::move(custcode), std::move(amount), std::move(active), std::move(item),
                  std::move(itemdate), customer, std::move(acct), std::move(sendflag)};
}

class PostingTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../posting/posting");
    dbm = Connect();
    provider = std::make_unique<TQvProvider>(dbm.get());
  }
  void TearDown() override {
    stores.clear();
    forms.clear();
    provider.reset();
    dbm.reset();
    StructDefLinks() = TStructDefLinks();
  }

  // A service-mode manager of its own on the project (one session).
  std::unique_ptr<TDBManager> Connect() const {
    auto m = project->Manager(true, false);
    m->gf.IsService = true;
    m->gf.DoDebug.isservice = true;
    m->gf.username = "admin";
    m->gf.SessionId = "s1";
    return m;
  }

  static std::string Fixture(const std::string& file) {
    std::ifstream in(qv::testing::TestDataDir() + "/posting/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The form of fixture `file` (after `edit` changed its text), kept by the test.
  TStructDef& Form(const std::string& file,
                   const std::function<void(std::string&)>& edit = nullptr,
                   TQvProvider* on = nullptr) {
    std::string text = Fixture(file);
    if (edit) edit(text);
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(text.c_str());
    forms.push_back(std::make_unique<TStructDef>(on ? on : provider.get(), "", "", "", doc));
    return *forms.back();
  }
  // Stores the form of fixture `file` as the definition the posters load by name.
  void Publish(const std::string& name, const std::string& file,
               const std::function<void(std::string&)>& edit = nullptr) {
    std::string text = Fixture(file);
    if (edit) edit(text);
    pugi::xml_document doc;
    doc.load_string(text.c_str());
    provider->SetStructure("tstructs", name, name, doc, false);
  }
  // A store of `sd` wired as the transaction engine wires it.
  TStoreData& NewStore(TStructDef& sd) {
    auto store = std::make_unique<TStoreData>(&sd, sd.Transid);
    store->UserName = "admin";
    store->SetPrimaryTableName(sd.PrimaryTable);
    store->Setsiteno(1);
    stores.push_back(std::move(store));
    return *stores.back();
  }
  // The values of invoice row `row`, as a client would send them.
  static void Put(TStoreData& s, int row, const SinvItem& it) {
    s.SubmitValue("custcode", row, it.custcode, "", 0, 0, 0);
    s.SubmitValue("amount", row, it.amount, "", 0, 0, 0);
    s.SubmitValue("active", row, it.active, "", 0, 0, 0);
    s.SubmitValue("item", row, it.item, "", 0, 0, 0);
    s.SubmitValue("itemdate", row, it.itemdate, "", 0, 0, 0);
    s.SubmitValue("customer", row, it.customer ? "picked" : "", "", it.customer, 0, 0);
    s.SubmitValue("acct", row, it.acct, "", 0, 0, 0);
    s.SubmitValue("sendflag", row, it.sendflag, "", 0, 0, 0);
  }
  // Runs `work` inside a transaction of the project connection of `m` and commits.
  void InTransaction(const std::function<void()>& work, TDBManager* m = nullptr) {
    if (!m) m = dbm.get();
    m->StartTransaction("proj");
    try {
      work();
    } catch (...) {
      m->RollBack("proj");
      throw;
    }
    m->Commit("proj");
  }
  // The first column of the first row of `sql` on the raw connection.
  std::string Scalar(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    if (!rows->RecordCount()) return "<none>";
    return rows->IsNull(0) ? "<null>" : rows->Text(0);
  }
  // The value as a number, so that engines that write "12.50" and "12.5" agree.
  double Number(const std::string& sql) {
    const std::string v = Scalar(sql);
    return v == "<none>" || v == "<null>" ? -999999 : std::stod(v);
  }
  int Count(const std::string& table, const std::string& where = "1=1") {
    return std::stoi(Scalar("select count(*) from " + table + " where " + where));
  }
  void Exec(const std::string& sql) { project->Raw().Execute(sql); }
  // The tables of fixture `base` (testdata/<base>_<engine>.sql) beside the
  // project's own, whose sequence tables they share.
  void AddTables(const std::string& base) {
    const bool mysql = IsMySqlFamily(dbm->Connection->DbType);
    std::ifstream in(TestDataDir() + "/" + base + "_" + (mysql ? "mysql" : "postgres") + ".sql");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("--", 0) != 0 && !Trim(line).empty() && line.find("SEQUENCE") == std::string::npos &&
          line.find("Sequence") == std::string::npos)
        Exec(line.substr(0, line.rfind(';')));
  }
  bool Postgres() const { return GetParam() == "postgre"; }

  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::vector<std::unique_ptr<TStructDef>> forms;
  std::vector<std::unique_ptr<TStoreData>> stores;
};

}  // namespace qv::testing
