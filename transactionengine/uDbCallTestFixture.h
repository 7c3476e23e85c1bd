// A scratch project for the transaction engine: the posting forms
// (testdata/posting: deliveries, their log, the customer master, the tree
// form acc) and the order form (testdata/dbcall/ord.xml: a header with an
// auto-number, history and a photo, an item grid, a master-detail map into
// the customer master and a generation map into the deliveries), all stored
// as the server's definitions. It holds a service-mode manager and provider
// with a services' folder of its own, builds engines, plays the form
// service's save order and reads the tables back, on every test engine.
// Not safe for concurrent use (each thread of a test takes its own manager).
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transaction/uPostingTestFixture.h"
#include "transactionengine/uValidate.h"
#include "expression/uDunmereEval.h"

namespace qv {

// The engine's private lists, for the tests that check them.
struct TDbCallTestAccess {
  static TStringList& maxrows(TDbCall& e) { return e.maxrows; }
  static bool BreakOnError(const TDbCall& e) { return e.BreakOnError; }
  static std::vector<TEventRec>& EventList(TDbCall& e) { return e.EventList; }
  static pugi::xml_node ActNode(const TDbCall& e) { return e.ActNode; }
  static pugi::xml_node ScriptNode(const TDbCall& e) { return e.ScriptNode; }
  static void BuildApprovalNode(TDbCall& e, bool clearCancelled, bool withDelegation) {
    e.BuildApprovalNode(clearCancelled, withDelegation);
  }
};

namespace testing {

// The items of a list joined by ",".
inline std::string Joined(const TStringList& list) {
  std::string out;
  for (size_t i = 0; i < list.Count(); ++i) out += (i ? "," : "") + list[i];
  return out;
}

// One item row of an order.
struct OrdItem {
  std::string item, qty, amount, send;
};

class DbCallTest : public PostingTest {
 protected:
  void SetUp() override {
    PostingTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../dbcall/dbcall");
    startPath = std::filesystem::temp_directory_path() / UniqueName("qvdbcall");
    std::filesystem::create_directories(startPath);
    Serve(*dbm);
    Publish("ord", "../dbcall/ord.xml");
    Publish("dlv", "dlv.xml");
    Publish("dlvlog", "dlvlog.xml");
    Publish("acc", "acc.xml");
  }
  void TearDown() override {
    engines.clear();  // before the managers and providers they borrow
    sessionProviders.clear();
    sessions.clear();
    PostingTest::TearDown();
    if (!startPath.empty()) std::filesystem::remove_all(startPath);
  }

  // The services' folder of the test for manager `m`.
  void Serve(TDBManager& m) const {
    m.gf.StartPath = startPath.string() + "/";
    m.gf.Qvp_LockOnRead = true;
  }
  // Another session (of `user`) on the project, serving the test's folder.
  std::unique_ptr<TDBManager> Session(const std::string& session, const std::string& user) const {
    auto m = Connect();
    m->gf.SessionId = session;
    m->gf.username = user;
    Serve(*m);
    return m;
  }

  // Another session's manager and provider, kept by the test (so that the
  // engines on them go first).
  std::pair<TDBManager*, TQvProvider*> OtherSession(const std::string& session,
                                                    const std::string& user) {
    sessions.push_back(Session(session, user));
    sessionProviders.push_back(std::make_unique<TQvProvider>(sessions.back().get()));
    return {sessions.back().get(), sessionProviders.back().get()};
  }

  // An engine for `form` on the test's manager (or another one), kept by the test.
  TDbCall& Engine(const std::string& form, TDBManager* m = nullptr, TQvProvider* p = nullptr) {
    auto e = std::make_unique<TDbCall>();
    e->Dbm = m ? m : dbm.get();
    e->qvprovider = p ? p : provider.get();
    e->SetTransid(form);
    engines.push_back(std::move(e));
    return *engines.back();
  }

  // The values of a new order, submitted as an importer or a client sends them.
  static void PutOrder(TDbCall& e, const std::string& custcode, const std::string& total,
                       const std::vector<OrdItem>& items, const std::string& remark = "") {
    e.SubmitValue("docno", "", "", 0, 0, 0);
    e.SubmitValue("custcode", custcode, "", 0, 0, 0);
    e.SubmitValue("orddate", "01/02/2024", "", 0, 0, 0);
    e.SubmitValue("remark", remark, "", 0, 0, 0);
    e.SubmitValue("total", total, "", 0, 0, 0);
    for (const OrdItem& it : items) {
      e.SubmitValue("item", it.item, "", 0, 0, 0);
      e.SubmitValue("qty", it.qty, "", 0, 0, 0);
      e.SubmitValue("amount", it.amount, "", 0, 0, 0);
      e.SubmitValue("sendflag", it.send, "", 0, 0, 0);
    }
  }

  // The form service's save: validate, open the transaction, save, commit;
  // on failure roll back and log the error. "" on success, else the message.
  static std::string Save(TDbCall& e) {
    const std::string invalid = e.ValidateData();
    if (!invalid.empty()) return invalid;
    return Attempt(*e.Dbm, [&] {
      e.SaveData();
      if (!e.ErrorStr.empty()) throw QvException(e.ErrorStr);
    }, e.transid());
  }
  // Runs `work` inside a transaction of `m`: "" after the commit, or the
  // failure's message after the rollback (logged under `form` when given).
  static std::string Attempt(TDBManager& m, const std::function<void()>& work,
                             const std::string& form = "") {
    m.StartTransaction("proj");
    try {
      work();
      m.Commit("proj");
      return {};
    } catch (const std::exception& x) {
      m.RollBack("proj");
      if (!form.empty()) m.update_errorlog(form, x.what());
      return x.what();
    }
  }

  // A file in the services' folder.
  void WriteFile(const std::string& name, const std::string& data) const {
    std::ofstream(startPath / name, std::ios::binary) << data;
  }
  bool FileThere(const std::string& name) const { return std::filesystem::exists(startPath / name); }
  // The bytes of a file in the services' folder ("" when there is none).
  std::string ReadBack(const std::string& name) const {
    std::ifstream in(startPath / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path startPath;
  std::vector<std::unique_ptr<TDBManager>> sessions;
  std::vector<std::unique_ptr<TQvProvider>> sessionProviders;
  std::vector<std::unique_ptr<TDbCall>> engines;
};

}  // namespace testing
}  // namespace qv
