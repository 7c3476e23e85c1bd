// The text print tests' scratch project: the text invoice form
// (testdata/textprint/tinv) with its saved record 301, a service-mode
// manager, the form's definition, store and validator, a session folder,
// and helpers to prepare a sectioned text document and to show its bytes.
// Not safe for concurrent use.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/uHex.h"
#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "textdocuments/uDosObject.h"
#include "output/uTextPrintVisible.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv::testing {

class TextPrintTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../textprint/tinv");
    folder = std::filesystem::temp_directory_path() / UniqueName("qvtext");
    std::filesystem::create_directories(folder);
    dbm = project->Manager(true, false);
    TGeneralFunctions& g = dbm->gf;
    g.IsService = true;
    g.DoDebug.isservice = true;
    g.username = "admin";
    g.StartPath = folder.string();
    provider = std::make_unique<TQvProvider>(dbm.get());
    const std::string text = TextPrintFixture("tinv.xml");
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(text.c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
    store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    store->UserName = "admin";
    store->SetPrimaryTableName(sdef->PrimaryTable);
    engine = std::make_unique<TDunmereEVAL>(provider.get());
    engine->SetStoreData(store.get());
    validator = std::make_unique<TValidate>(provider.get());
    validator->BorrowParser(engine.get());
    validator->sdef = sdef.get();
    validator->SetStoreData(store.get());
  }
  void TearDown() override {
    validator.reset();
    engine.reset();
    store.reset();
    sdef.reset();
    provider.reset();
    dbm.reset();
    if (!folder.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  }

  // Loads saved record 301 (three item rows) into the store, and its
  // first-row values into the engine, as the form engine does after a load.
  void LoadInvoice() {
    store->ClearFieldList();
    store->LoadTrans(301);
    for (const auto& f : sdef->flds)
      engine->RegisterVar(f->FieldName, f->DataType.empty() ? 'c' : f->DataType[0],
                          store->GetFieldValue(f->FieldName, 1));
  }
  void Put(const std::string& field, int row, const std::string& value) {
    store->SubmitValue(field, row, value, "", 0, 0, 0);
  }
  // `rows` item rows numbered from 1: item "i<n>", qty n, lineamt n.
  void PutItems(int rows) {
    for (int r = 1; r <= rows; ++r) {
      Put("item", r, "i" + std::to_string(r));
      Put("qty", r, std::to_string(r));
      Put("lineamt", r, std::to_string(r));
    }
  }

  struct Options {
    bool printMode = true;
    bool autoGrow = false;
    bool autoSize = false;
    std::string linesPerPage = "66";
    std::string dataSource;  // the children of the datasource element
    std::string service;     // gf.CallService
  };
  // A document object over the test's record for `templateText`, set up
  // as the print runner sets it up.
  std::unique_ptr<TDosObject> Doc(const std::string& templateText, const Options& o) {
    dbm->gf.CallService = o.service;
    auto doc = std::make_unique<TDosObject>();
    doc->FormatLines.SetText(templateText);
    doc->AutoGrow = o.autoGrow;
    doc->AutoSize = o.autoSize;
    doc->LinesPerPage = o.linesPerPage;
    doc->StoreData = store.get();
    doc->validate = validator.get();
    sourceDoc.load_string(("<datasource>" + o.dataSource + "</datasource>").c_str());
    doc->DSourceNode = sourceDoc.document_element();
    doc->dbm = dbm.get();
    doc->formname = "slip";
    doc->PrintMode = o.printMode;
    return doc;
  }
  // The bytes PrepareDoc writes for `templateText`.
  std::string Prepare(const std::string& templateText, const Options& o) {
    auto doc = Doc(templateText, o);
    doc->PrepareDoc();
    messages = doc->Messages;
    std::string bytes;
    EXPECT_TRUE(ReadFileText(Output(), bytes));
    std::filesystem::remove(Output());
    return bytes;
  }
  // As Prepare, shown with Visible.
  std::string Shown(const std::string& templateText, const Options& o) {
    return Visible(Prepare(templateText, o));
  }
  std::string Output() const { return (folder / "slip.txt").string(); }
  std::string Messages() const {
    std::string out;
    for (const std::string& m : messages.Items()) out += m + "|";
    return out;
  }

  std::filesystem::path folder;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TDunmereEVAL> engine;
  std::unique_ptr<TValidate> validator;
  pugi::xml_document sourceDoc;
  TStringList messages;
};

}  // namespace qv::testing
