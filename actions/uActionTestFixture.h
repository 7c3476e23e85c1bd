// A scratch project with the provider's tables and the action tests' tables
// (testdata/actions), a service-mode manager, a provider and an action
// engine over it, and helpers to build action nodes and to read the closed
// reply buffers. Not safe for concurrent use.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "actions/uDoCoreAction.h"
#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"

namespace qv::testing {

class ActionTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../metadata/provider");
    project->Load("../actions/actions");
    startPath = std::filesystem::temp_directory_path() / UniqueName("qvact");
    std::filesystem::create_directories(startPath);
    dbm = project->Manager(true, false);
    TGeneralFunctions& g = dbm->gf;
    g.IsService = true;
    g.DoDebug.isservice = true;
    g.username = "admin";
    g.SessionId = "sess1";
    g.StartPath = startPath.string() + "/";
    g.userroles = "default";
    provider = std::make_unique<TQvProvider>(dbm.get());
    engine = std::make_unique<TDoCoreAction>(provider.get());
  }
  void TearDown() override {
    engine.reset();
    store.reset();
    sdef.reset();
    provider.reset();
    dbm.reset();
    if (!startPath.empty()) std::filesystem::remove_all(startPath);
  }

  // Parses `text` into the test's action document and makes its document
  // element the engine's root.
  pugi::xml_node Action(const std::string& text) {
    action.reset();
    const auto parsed = action.load_string(text.c_str());
    EXPECT_TRUE(parsed) << parsed.description() << " in " << text;
    engine->root = action.document_element();
    return engine->root;
  }
  // One task step: <sN op="5" task="..."><p op="7">params</p></sN>.
  static std::string Task(const std::string& task, const std::string& params = "", int id = 1) {
    return "<s" + std::to_string(id) + " op=\"5\" task=\"" + task + "\" id=\"" + std::to_string(id) +
           "\"><p op=\"7\">" + params + "</p></s" + std::to_string(id) + ">";
  }
  // An action node holding `steps`, with its attributes.
  static std::string ActionOf(const std::string& steps, const std::string& attributes = "") {
    return "<act1 localnum=\"1\"" + (attributes.empty() ? "" : " " + attributes) + ">" + steps +
           "</act1>";
  }
  // Runs `steps` as one action; answers the failure's message, or "" and the
  // result in `result`.
  std::string Run(const std::string& steps, std::string* result = nullptr,
                  const std::string& attributes = "") {
    Action(ActionOf(steps, attributes));
    try {
      const std::string r = engine->Execute();
      if (result) *result = r;
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  void Var(const std::string& name, const std::string& value, char type = 'c') {
    engine->CoreParser->RegisterVar(name, type, value);
  }
  // The closed command, message and form-control parts; each, when not
  // empty, must be strict JSON.
  std::string Commands() {
    std::string answer, kept;
    engine->CloseCommandNode(answer, {}, kept);
    return Checked(answer);
  }
  std::string Messages() {
    std::string answer;
    engine->CloseMessageNode(answer);
    return Checked(answer);
  }
  std::string FormControl(bool readOnly = false) {
    std::string answer;
    engine->CloseFormControlNode(answer, readOnly);
    return Checked(answer);
  }
  static std::string Checked(const std::string& part) {
    // A strict parser: no trailing commas, raw control characters or bad UTF-8.
    if (!part.empty() && !nlohmann::json::accept(part)) ADD_FAILURE() << "not JSON: " << part;
    return part;
  }
  // A store of the sales-order form (testdata/transaction/sorder.xml: header
  // frame 1, grid frame 2), handed to the engine.
  TStoreData& Store() {
    std::ifstream in(qv::testing::TestDataDir() + "/transaction/sorder.xml");
    std::stringstream text;
    text << in.rdbuf();
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(text.str().c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
    store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    engine->StoreData = store.get();
    engine->SDef = sdef.get();
    return *store;
  }
  void Exec(const std::string& sql) { project->Raw().Execute(sql); }
  std::string Scalar(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    if (!rows->RecordCount()) return "<none>";
    return rows->IsNull(0) ? "<null>" : rows->Text(0);
  }

  std::filesystem::path startPath;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TDoCoreAction> engine;
  pugi::xml_document action;
};

// Suites whose behaviour touches no SQL run on one engine.
#define QV_ON_ONE_ENGINE(suite)                                                       \
  INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values(std::string("postgre")), \
                           ::qv::testing::EngineName)

}  // namespace qv::testing
