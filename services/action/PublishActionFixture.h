// Test support of publishing end to end: the remote-action project with the
// designer views a form is published from, the definition and page tables a
// publication writes, the order form's script actions that publish, read
// and write definitions, and the checks of an answer's JSON. Not safe for
// concurrent use (the calls themselves may run at once).
#pragma once

#include <memory>
#include <string>

#include "base/uJson.h"
#include "formpublishing/uPublishingTestFixture.h"
#include "metadata/uQvProvider.h"
#include "services/action/RemoteActionFixture.h"

namespace qv::testing {

class PublishE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // What a publication writes besides the page: the definition tables
    // and the application properties that number the page's container.
    Exec("drop table if exists lviews");
    Exec("create table lviews (name varchar(30), caption varchar(60), props text, blobno numeric(3), "
         "username varchar(30), transid varchar(10), createdon varchar(30), createdby varchar(30), "
         "updatedon varchar(30), updatedby varchar(30), importedon varchar(30), importedby varchar(30))");
    Exec("drop table if exists qvpages");
    Exec("create table qvpages (name varchar(30), caption varchar(60), props text, blobno numeric(3), "
         "createdon varchar(30), createdby varchar(30), updatedon varchar(30), updatedby varchar(30), "
         "importedon varchar(30), importedby varchar(30), type varchar(1), parent varchar(30), img varchar(30), "
         "visible varchar(1), pagetype varchar(30), icon varchar(30), ordno numeric(5), levelno numeric(3))");
    rows = std::make_unique<DesignRows>(*project);
    StoreOrderForm("<publish localnum=\"1\">" + Script("f := {pubf}", 1) + Script("x := createtstruct({f})", 2) +
                   "</publish><publishid localnum=\"1\">" + Script("x := createtstruct({pubf})", 1) +
                   "</publishid><read localnum=\"1\">" + Script("f := {pubf}", 1) +
                   Script("x := readtstructdef({f})", 2) + "</read><readpublish localnum=\"1\">" +
                   Script("f := {pubf}", 1) + Script("x := readtstructdef({f})", 2) +
                   Script("y := createtstruct({f})", 3) + "</readpublish><publishglo localnum=\"1\">" +
                   Script("f := {qvglo}", 1) + Script("x := createtstruct({f})", 2) + "</publishglo>");
  }
  void TearDown() override {
    rows.reset();
    RemoteActionE2E::TearDown();
  }
  // Each "*$*"-separated part of the answer after its session key must be
  // strict JSON.
  static void ExpectStrictJson(const std::string& whole) {
    const std::string answer = Body(whole);
    size_t from = 0;
    for (;;) {
      const size_t at = answer.find("*$*", from);
      const std::string part = answer.substr(from, at == std::string::npos ? std::string::npos : at - from);
      EXPECT_TRUE(Json::accept(part)) << part;
      if (at == std::string::npos) break;
      from = at + 3;
    }
  }
  // The message part of an answer, parsed.
  static Json MessagePart(const std::string& whole) {
    const std::string answer = Body(whole);
    const size_t at = answer.find("{\"message\"");
    if (at == std::string::npos) return Json();
    const size_t end = answer.find("*$*", at);
    return Json::parse(answer.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  std::string StoredDefinition(const std::string& name) {
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    TXmlDoc doc = provider.GetStructure("tstructs", name, "", "");
    return doc && doc->document_element() ? NormalizedDefinition(doc->document_element()) : std::string();
  }
  // Puts the action "saveit", one save task, into the stored definition of
  // `form` (caption `caption`).
  void AddSaveAction(const std::string& form, const std::string& caption) {
    auto manager = project->Manager();
    manager->gf.StartPath = folder;
    TQvProvider provider(manager.get());
    auto definition = provider.GetStructure("tstructs", form, "", "");
    ASSERT_TRUE(definition && definition->document_element()) << form;
    pugi::xml_node actions = definition->document_element().append_child("actions");
    actions.append_attribute("cat") = "actions";
    pugi::xml_document save;
    ASSERT_TRUE(save.load_string(("<saveit localnum=\"1\">" + SaveTask() + "</saveit>").c_str()));
    actions.append_copy(save.document_element());
    provider.SetStructure("tstructs", form, caption, *definition, false);
  }
  // Form pubf of one frame (table pubfhdr) and its field cust.
  void OneFieldForm() {
    rows->Form("pubf", {{"caption", "Published form"}});
    rows->Frame("pubf", "dc1", {{"tablename", "pubfhdr"}});
    rows->Field("pubf", "dc1", "cust", 1);
  }
  std::unique_ptr<DesignRows> rows;
};

}  // namespace qv::testing
