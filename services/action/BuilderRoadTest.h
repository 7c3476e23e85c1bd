// Test support of the application builder's road: a project of the platform
// tables alone, served by qvhost; the designer's form dsgn (whose script
// actions publish forms and make reports) written into it; calls of the
// form and action services as clients make them. VisitFormTest adds the
// form visit that the README designs and publishes: header visithdr
// (visitno, customer) and grid visitlines (item, qty). Not safe for
// concurrent use.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "formpublishing/uPublishingTestFixture.h"
#include "metadata/uQvProvider.h"
#include "services/form/FormProjectTest.h"

namespace qv::testing {

inline const std::string kActionSpace = "urn:uNexoAction-NexoAction";

class BuilderRoadTest : public FormProjectTest {
 protected:
  void TearDown() override {
    host.reset();
    FormProjectTest::TearDown();
  }
  // One call of the form (NexoTStruct) or action (NexoAction) service.
  std::string Call(const std::string& service, const std::string& operation,
                   const std::vector<std::pair<std::string, std::string>>& params) {
    const std::string space = service == "NexoAction" ? kActionSpace : kFormNamespace;
    const host::testing::HttpAnswer a = host::testing::SoapPost(
        host->Port(), operation, host::testing::SoapRequest(operation, params, space), "/" + service, service, space);
    return host::testing::SoapResult(a.body);
  }
  // RemoteDoAction of form `form`'s action `action` on `row` (the children
  // of a varlist row) and `extra`, as session `session`.
  std::string FormAction(const std::string& form, const std::string& action, const std::string& row,
                         const std::string& extra = "", const std::string& session = "fs1") {
    return Call("NexoAction", "RemoteDoAction",
                {{"S", Request("stype=\"tstructs\" sname=\"" + form + "\" actname=\"" + action + "\"",
                               "<varlist><row>" + row + "</row></varlist>" + extra, session)},
                 {"sxml", ""}});
  }
  // The designer's form written into the project; the answer.
  std::string WriteDesigner() {
    return Call("NexoAction", "WriteDefinition",
                {{"S", Request("transid=\"dsgn\" stype=\"t\"")}, {"sxml", TestDataText("/definitions/dsgn.xml")}});
  }
  // Action `action` of the designer's form (testdata/definitions/dsgn.xml)
  // on its fields' values `fields`.
  // `attributes`: more of the request's own, such as dropcolumns.
  std::string Designer(const std::string& action, const std::string& fields, const std::string& attributes = "") {
    return Call("NexoAction", "RemoteDoAction",
                {{"S", Request("stype=\"tstructs\" sname=\"dsgn\" actname=\"" + action + "\"" +
                                   (attributes.empty() ? "" : " " + attributes),
                               "<varlist><row><qvp_recid1>0</qvp_recid1>" + fields + "</row></varlist>")},
                 {"sxml", ""}});
  }

  std::unique_ptr<host::testing::HostProcess> host;
};

class VisitFormTest : public BuilderRoadTest {
 protected:
  void SetUp() override {
    OpenServiceProject({}, "qvvisit", "<root><sessionkeysecret>" + kKeySecret + "</sessionkeysecret></root>");
    if (IsSkipped() || HasFatalFailure()) return;
    // The builder (all rights) and a clerk whose letter hides the visits
    // of customer Secret.
    Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
         "values ('fs1', 'admin', 'admin', '1', 'default', '', 'proj')");
    Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
         "values ('fs2', 'clerk', 'clerks', '2', 'clerk', '', 'proj')");
    Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'visit', 't', "
         "'<root><tc><c1 f=\"customer\" d=\"c\" op=\"eq\" a=\"n\">Secret</c1></tc></root>', 1)");
    host = StartServiceHost(std::vector<std::string>{QV_NEXOTSTRUCT_PATH, QV_NEXOACTION_PATH}, folder);
    ASSERT_NE(host->Port(), 0);
    ASSERT_NE(WriteDesigner().find("Structure Created Successfully...!"), std::string::npos);
    design = std::make_unique<DesignRows>(*project);
    design->Form("visit", {{"caption", "Visit"}});
    design->Frame("visit", "dc1", {{"tablename", "visithdr"}, {"caption", "Visit"}});
    design->Frame("visit", "dc2", {{"tablename", "visitlines"}, {"caption", "Lines"}, {"asgrid", "true"}});
    // As the README's rows: only the visit's number is unique.
    design->Field("visit", "dc1", "visitno", 1, {{"datawidth", "20"}, {"allowduplicate", "false"}});
    design->Field("visit", "dc1", "customer", 2, {{"datawidth", "40"}, {"allowduplicate", "true"}});
    design->Field("visit", "dc2", "item", 3, {{"datawidth", "30"}, {"allowduplicate", "true"}});
    design->Field("visit", "dc2", "qty", 4, {{"datatype", "Numeric"}, {"customdatatype", "Numeric"},
                                            {"datawidth", "10"}, {"allowduplicate", "true"}});
    ASSERT_NE(Publish().find("Structure Created Successfully...!"), std::string::npos);
  }
  void TearDown() override {
    design.reset();
    BuilderRoadTest::TearDown();
  }

  // The visit form published again from its designer rows; the answer.
  std::string Publish() { return Designer("publish", "<dname>visit</dname>"); }
  // SaveData of `data` (the children of the request's data) and `extra`
  // (delrows, changedrows) as session `session`.
  std::string Save(const std::string& data, const std::string& extra = "", const std::string& session = "fs1") {
    return Call("NexoTStruct", "SaveData",
                {{"xml", Request("transid=\"visit\"", "<data transid=\"visit\">" + data + "</data>" + extra, session)},
                 {"sxml", ""}});
  }
  // A new visit with its grid rows ("item:qty" each), saved; its record id.
  std::string NewVisit(const std::string& visitno, const std::string& customer, const std::vector<std::string>& rows,
                       const std::string& session = "fs1") {
    std::string data = "<qvp_recid1>0</qvp_recid1><visitno>" + visitno + "</visitno><customer>" + customer + "</customer>";
    std::string changed;
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string r = std::to_string(i + 1);
      const size_t colon = rows[i].find(':');
      data += "<qvp_recid2>0</qvp_recid2><item rowno=\"" + r + "\">" + rows[i].substr(0, colon) + "</item><qty rowno=\"" +
              r + "\">" + rows[i].substr(colon + 1) + "</qty>";
      changed += (changed.empty() ? "" : ",") + r;
    }
    const std::string answer = Save(data, "<changedrows><dc2>" + changed + "</dc2></changedrows>", session);
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    return Value("select visithdrid from visithdr where visitno = '" + visitno + "'");
  }
  // The id of the grid row of visit `id` holding `item`.
  std::string RowId(const std::string& id, const std::string& item) {
    return Value("select visitlinesid from visitlines where visithdrid = " + id + " and item = '" + item + "'");
  }
  // The visit's customer and grid rows as stored: "customer|row/item/qty|...".
  std::string Stored(const std::string& id) {
    std::string out = Value("select customer from visithdr where visithdrid = " + id);
    const std::string rows = project->Rows("select visitlinesrow, item, qty from visitlines where visithdrid = " + id +
                                           " order by visitlinesrow, visitlinesid");
    return out + (rows.empty() ? "" : "|" + rows);
  }
  // Puts the action "saveit", one save task, into the stored definition of the visit form.
  void AddSaveAction() {
    AddActions("<saveit localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"save\"><p op=\"7\"/></s1></saveit>");
  }
  // Puts the actions `xml` (one element per action) into the stored
  // definition of the visit form.
  void AddActions(const std::string& xml) {
    auto manager = project->Manager();
    manager->gf.StartPath = folder;
    TQvProvider provider(manager.get());
    auto definition = provider.GetStructure("tstructs", "visit", "", "");
    ASSERT_TRUE(definition && definition->document_element());
    pugi::xml_node actions = definition->document_element().child("actions");
    if (!actions) {
      actions = definition->document_element().append_child("actions");
      actions.append_attribute("cat") = "actions";
    }
    pugi::xml_document added;
    ASSERT_TRUE(added.load_string(("<a>" + xml + "</a>").c_str()));
    for (pugi::xml_node action : added.document_element().children()) actions.append_copy(action);
    provider.SetStructure("tstructs", "visit", "Visit", *definition, false);
  }
  // RemoteDoAction "saveit" of the visit form on `row` (the children of a
  // varlist row) and `extra`, as session `session`.
  std::string SaveByAction(const std::string& row, const std::string& extra = "", const std::string& session = "fs1") {
    return FormAction("visit", "saveit", row, extra, session);
  }

  std::unique_ptr<DesignRows> design;
};

}  // namespace qv::testing
