// A scratch project for the form data layer: the order form fdord
// (testdata/formdata: a header with a customer pick and its city, an item
// grid, attachments and a workflow history table) stored as the server's
// definition, a service-mode manager and provider, request documents and
// the form service's load and save orders played through TNexoDataObj, on
// every test engine. Not safe for concurrent use.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "actions/uDoCoreAction.h"
#include "transaction/uPostingTestFixture.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

struct TNexoDataObjTestAccess {
  static std::string ConvertToExprg(TNexoDataObj& d, const std::string& f, const std::string& t,
                                    const std::string& op, const std::string& lo,
                                    const std::string& hi) {
    return d.ConvertToExprg(f, t, op, lo, hi);
  }
  static std::string ConvertToCondStr(TNexoDataObj& d, const std::string& f,
                                      const std::string& t, const std::string& op,
                                      const std::string& lo, const std::string& hi) {
    return d.ConvertToCondStr(f, t, op, lo, hi);
  }
  static void UpdateChangedWebRows(TNexoDataObj& d, int frame, int row) {
    d.UpdateChangedWebRows(frame, row);
  }
  static size_t RetiredEngines(const TNexoDataObj& d) { return d.retired_.size(); }
  static std::string HistorySql(const std::string& dbType) {
    return TNexoDataObj::HistorySql(dbType, "fdordworkflow");
  }
  static std::string SqlFilter(TNexoDataObj& d, const pugi::xml_document& access) {
    return d.GetTransControlString("s", "fdord", &access);
  }
};

namespace testing {

// On the posting project (its platform tables and manager), with the order form.
class FormDataTest : public PostingTest {
 protected:
  void SetUp() override {
    PostingTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../formdata/formdata");
    dbm->gf.userroles = "clerk";
    startPath = std::filesystem::temp_directory_path() / UniqueName("qvformdata");
    std::filesystem::create_directories(startPath);
    dbm->gf.StartPath = startPath.string() + "/";
    PublishForm("fdord", "fdord.xml");
    Grant("clerk", "");
  }
  void TearDown() override {
    PostingTest::TearDown();
    if (!startPath.empty()) std::filesystem::remove_all(startPath);
  }

  static std::string FormDataFixture(const std::string& file) {
    return TestDataText("/formdata/" + file);
  }
  void PublishForm(const std::string& name, const std::string& file) {
    pugi::xml_document doc;
    doc.load_string(FormDataFixture(file).c_str());
    provider->SetStructure("tstructs", name, name, doc, false);
  }
  // Gives role `role` the form, with the transaction-control conditions
  // `conditions` (condition nodes; empty for none).
  void Grant(const std::string& role, const std::string& conditions) {
    Exec("delete from qvuseraccess where rname = '" + role + "'");
    const std::string props =
        conditions.empty() ? "<root></root>" : "<root><tc>" + conditions + "</tc></root>";
    Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('" + role +
         "', 'fdord', 't', '" + props + "', 1)");
  }

  // A data object for request `xml` on manager `m` (the test's by default).
  std::unique_ptr<TNexoDataObj> DataObj(pugi::xml_document& request, TDBManager* m = nullptr) {
    auto d = std::make_unique<TNexoDataObj>();
    d->dbm = m ? m : dbm.get();
    d->QvProvider = provider.get();
    d->connection = d->dbm->Connection;
    d->XMLDoc = &request;
    return d;
  }
  static void Parse(pugi::xml_document& doc, const std::string& xml) {
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
  }

  // The request of a new order with two item rows.
  static std::string NewOrderRequest(const std::string& amount, const std::string& extra = "") {
    return "<root transid=\"fdord\" frameno=\"1\" activerow=\"1\"><data>"
           "<qvp_recid1>0</qvp_recid1><docno>A-1</docno>"
           "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>"
           "<amount>" + amount + "</amount><docdate>05/03/2024</docdate><status>Open</status>"
           "<remarks>first&lt;br&gt;second</remarks>"
           "<qvp_recid2>0</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
           "<qvp_recid2>0</qvp_recid2><item rowno=\"2\">nut</item><qty rowno=\"2\">5</qty>"
           "</data>" + extra + "</root>";
  }

  // Every stored value as the form service writes a loaded record, and an
  // empty node for each frame without values.
  static void WriteRecord(TNexoDataObj& d) {
    TDbCall& e = *d.DbCall;
    for (const auto& rec : e.StoreData->FieldList)
      if (rec->fld && rec->RowNo > 0) d.FieldToJSON(rec->fld, rec.get(), -1);
    for (const auto& frame : e.Struct->frames)
      if (frame->jsonstr.empty()) d.DummyDCNodeToJSON(frame->FrameNo, 1, "i1");
  }

  // The form service's save order: build, access, action engine, then in
  // one transaction deleted rows, values, changed rows (the join under the
  // record's lock), refusal, validation and save, then the answer with the
  // record ids. The answer, or the refusal or the failure's message.
  std::string SaveOrder(pugi::xml_document& request, TDBManager* m = nullptr) {
    auto d = DataObj(request, m);
    return SaveOrder(*d);
  }
  std::string SaveOrder(TNexoDataObj& d) {
    d.CreateAndSetDbCall("fdord", "", nullptr);
    d.CheckForAccess("fdord");
    d.CreateActionObj("fdord", "tstructs");
    TDbCall& e = *d.DbCall;
    TDBManager& m = *d.dbm;
    e.ClearFields = false;  // the answer shows the saved record's ids
    m.StartTransaction("proj");
    try {
      d.RemoveDeletedWebRowsFromStoreDate();
      d.SubmitClientValuesToSD();
      d.CreateChangedRowsList();
      if (!d.WriteRefusal(e, TNexoDataObj::TWrite::Save).empty()) {
        m.RollBack("proj");
        return TNexoDataObj::kSaveDenied;
      }
      const std::string invalid = e.ValidateData();
      if (!invalid.empty()) {
        m.RollBack("proj");
        return invalid;
      }
      e.SaveData();
      m.Commit("proj");
    } catch (const std::exception& x) {
      m.RollBack("proj");
      return x.what();
    }
    lastSaved = e.LastSavedId;
    d.act->createmsgnode("Saved");
    for (const auto& frame : e.Struct->frames) d.DCToJSON(frame->FrameNo, -1);
    d.EndDataJSON();
    return d.GetJSON();
  }

  // The form service's load order for record `id`: build, access, values,
  // action engine, load, the letter on the record, the answer.
  std::string LoadOrder(pugi::xml_document& request, double id,
                        const std::function<void(TNexoDataObj&)>& beforeAnswer = nullptr) {
    auto d = DataObj(request);
    d->CreateAndSetDbCall("fdord", "", nullptr);
    d->CheckForAccess("fdord");
    d->SubmitClientValuesToSD();
    d->CreateActionObj("fdord", "tstructs");
    d->DbCall->LoadDataForWeb(id);
    d->CheckLoadedRecordAccess();
    if (beforeAnswer) beforeAnswer(*d);
    WriteRecord(*d);
    d->EndDataJSON();
    return d->GetJSON();
  }

  // Record ids differ per run: each becomes <id>.
  static std::string WithoutIds(const std::string& answer) {
    static const std::regex id("(\"n\":\"qvp_recid[0-9]+\",\"v\":\")[1-9][0-9]*\"");
    return std::regex_replace(answer, id, "$1<id>\"");
  }
  // The expected answer of file `name`, without its final line break.
  static std::string Expected(const std::string& name) {
    std::string text = FormDataFixture(name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  std::filesystem::path startPath;
  double lastSaved = 0;
};

}  // namespace testing
}  // namespace qv
