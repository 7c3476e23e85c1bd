// A scratch project with the invoice form's tables (testdata/validate), a
// service-mode manager and provider, the form's definition and store, and a
// validator wired to the form's expression engine the way the transaction
// engine wires it, on every test engine. Not safe for concurrent use.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structure/uStructLinks.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv::testing {

class ValidateTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../validate/vform");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    dbm->gf.username = "admin";
    provider = std::make_unique<TQvProvider>(dbm.get());
    Build();
  }
  void TearDown() override {
    v.reset();
    engine.reset();
    store.reset();
    sdef.reset();
    provider.reset();
    dbm.reset();
  }

  static std::string Fixture(const std::string& file) {
    std::ifstream in(qv::testing::TestDataDir() + "/validate/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The form (after `edit` changed its XML text), its store, its engine with
  // the expressions prepared, and the validator over them.
  void Build(const std::function<void(std::string&)>& edit = nullptr) {
    v.reset();
    engine.reset();
    store.reset();
    std::string text = Fixture(formFile);
    if (edit) edit(text);
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(text.c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
    store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    store->UserName = "admin";
    store->SetPrimaryTableName(sdef->PrimaryTable);
    engine = std::make_unique<TDunmereEVAL>(provider.get());
    engine->SetStoreData(store.get());
    PrepareExpressions();
    v = std::make_unique<TValidate>(provider.get());
    v->BorrowParser(engine.get());
    TValidate* validator = v.get();
    engine->OnSetSequnce = [validator](const std::string& t, const std::string& f, const std::string& p) {
      validator->ChangeSequence(t, f, p);
    };
    engine->OnFireSQL = [validator](const std::string& n, const std::string& s) { validator->OnFireSql(n, s); };
    engine->OnSQLGet = [validator](const std::string& n, const std::string& f, std::string& r) {
      validator->SQLGETValue(n, f, r);
    };
    engine->OnFindRecord = [validator](const std::string& n, const std::string& f, const std::string& s,
                                       std::string& r) { validator->OnFindRecord(n, f, s, r); };
    v->SetStoreData(store.get());
    v->sdef = sdef.get();
  }
  // What the transaction engine does once the form is read.
  void PrepareExpressions() {
    for (const auto& f : sdef->flds) {
      if (f->DataType == "n") engine->RegisterVar(f->FieldName, 'n', "0");
      if (!f->cexp.empty()) {
        if (f->DataType != "n") engine->RegisterVar(f->FieldName, f->DataType[0], "");
        f->Exprn = engine->Prepare(f->cexp);
      }
      if (!f->cvalexp.empty()) f->ValExprn = engine->Prepare(f->cvalexp);
    }
  }
  // Replaces a field's expression (or validation expression) by `text`.
  void SetExpression(const std::string& field, const std::string& text, bool validation = false) {
    pFld f = sdef->GetField(field);
    (validation ? f->cvalexp : f->cexp) = text;
    (validation ? f->ValExprn : f->Exprn) = text.empty() ? -1 : engine->Prepare(text);
  }
  void Put(const std::string& field, int row, const std::string& value, double id = 0) {
    store->SubmitValue(field, row, value, "", id, 0, 0);
  }
  std::string Value(const std::string& field, int row = 1) { return store->GetFieldValue(field, row); }
  double Id(const std::string& field, int row = 1) {
    const TFieldRec* r = store->GetFieldRec(field, row);
    return r ? r->IdValue : -1;
  }
  int Rows(int frame) { return store->GetRowCount(frame); }
  void Exec(const std::string& sql) { project->Raw().Execute(sql); }
  bool Postgres() const { return GetParam() == "postgre"; }

  std::string formFile = "vform.xml";  // the form Build reads from testdata/validate
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TDunmereEVAL> engine;
  std::unique_ptr<TValidate> v;
};

}  // namespace qv::testing
