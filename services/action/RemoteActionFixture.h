// Test support of RemoteDoAction end to end: the order form fdord of the
// form service's tests stored with actions (a save, a save validated first,
// and scripts the test gives), the reports rpcust (rows without a form) and
// rpord (rows of fdord, named in its a3), a scratch table rdlog that scripts
// write the rows they saw into, and the calls as clients make them. Not
// safe for concurrent use (the calls themselves may run at once).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services/action/ActionHostTest.h"

namespace qv::testing {

class RemoteActionE2E : public ActionHostTest {
 protected:
  void SetUp() override {
    ActionHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreOrderForm();
    Exec("create table rdlog (v varchar(60))");
    Exec("drop table if exists iviews");
    Exec("create table iviews (name varchar(30), caption varchar(60), props text, blobno numeric(3), "
         "createdon varchar(30), createdby varchar(30), updatedon varchar(30), updatedby varchar(30), "
         "importedon varchar(30), importedby varchar(30))");
  }

  // A script task of one line.
  static std::string Script(const std::string& line, int id = 1) {
    const std::string n = std::to_string(id);
    return "<s" + n + " op=\"5\" id=\"" + n + "\" task=\"scripts\"><p op=\"7\"><script><l0>" + line +
           "</l0></script></p></s" + n + ">";
  }
  static std::string SaveTask(int id = 1) {
    const std::string n = std::to_string(id);
    return "<s" + n + " op=\"5\" id=\"" + n + "\" task=\"save\"><p op=\"7\"/></s" + n + ">";
  }
  // fdord with its actions and `more` (action nodes), remarks required when asked.
  void StoreOrderForm(const std::string& more = "", bool remarksRequired = false) {
    StoreForm("fdord", "formdata/fdord.xml", [&](std::string& xml) {
      if (remarksRequired) {
        const std::string open = "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </remarks>";
        xml.replace(xml.find(open), open.size(), "<a6>accept</a6><a7/><a9>False</a9><a12>True</a12><a15>True</a15></remarks>");
      }
      xml.insert(xml.rfind("</root>"), "<actions><saveorder localnum=\"1\">" + SaveTask() +
                                           "</saveorder><checkedsave localnum=\"1\" validate=\"yes\" tasks=\"save\">" +
                                           SaveTask() + "</checkedsave>" + more + "</actions>");
    });
  }
  // A report: its iview node (form `form` in a3), columns custname and
  // amount, parameter region, and its actions.
  void StoreReport(const std::string& name, const std::string& form, const std::string& actions) {
    pugi::xml_document doc;
    const std::string xml = "<root><" + name + " cat=\"iview\"><a1>" + name + "</a1><a3 ptable=\"" +
                            (form.empty() ? "" : "fdhdr") + "\">" + form + "</a3></" + name +
                            "><p1 cat=\"params\"><a0>region</a0><a4>c</a4></p1>"
                            "<custname cat=\"column\"><a4>c</a4></custname><amount cat=\"column\"><a4>n</a4></amount>"
                            "<actions>" + actions + "</actions></root>";
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    provider.SetStructure("iviews", name, name, doc, false);
  }

  // One RemoteDoAction of session `session`.
  std::string Remote(const std::string& attributes, const std::string& children, const std::string& session = "fs1") {
    return Call("RemoteDoAction", {{"S", Request(attributes, children, session)}, {"sxml", ""}});
  }
  // The request values of a new order, as one varlist row.
  static std::string OrderRow(const std::string& docno, const std::string& remarks = "new",
                              const std::string& amount = "1250.5") {
    return "<varlist><row><qvp_recid1>0</qvp_recid1><docno>" + docno +
           "</docno><customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity><amount>" + amount +
           "</amount><docdate>05/03/2024</docdate><status>Open</status><remarks>" + remarks +
           "</remarks><qvp_recid2>0</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
           "<qvp_recid2>0</qvp_recid2><item rowno=\"2\">nut</item><qty rowno=\"2\">5</qty></row></varlist>";
  }
  static std::string FormAction(const std::string& actname) {
    return "stype=\"tstructs\" sname=\"fdord\" actname=\"" + actname + "\"";
  }
  // Saves a new order through the action and answers its record id.
  std::string SavedOrder(const std::string& docno) {
    const std::string answer = Body(Remote(FormAction("saveorder"), OrderRow(docno)));
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    return Value("select fdhdrid from fdhdr where docno = '" + docno + "'");
  }
  std::string Count(const std::string& table) { return Value("select count(*) from " + table); }
  std::string Logged() { return project->Rows("select v from rdlog order by v"); }
};

}  // namespace qv::testing
