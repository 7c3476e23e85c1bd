// Test support of the form service's tests against a database: the order
// tables (testdata/formdata) with the service's sessions and records
// (testdata/formsvc), the header form fsord stored as the server's
// definition, session keys minted under the folder's secret and request
// documents as clients send them. FormHostTest.h adds qvhost serving the
// service from the folder. Not safe for concurrent use.
#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/uJson.h"
#include "database/uDBManager.h"
#include "foundation/uDateTime.h"
#include "metadata/uQvProvider.h"
#include "formdata/uNexoDataObj.h"
#include "services/form/uNexoTStructObj.h"
#include "session/uNexoCommonObj.h"
#include "session/uKeyIdentity.h"
#include "session/uSessionKey.h"
#include "transactionengine/uDbCall.h"
#include "testsupport/HostProcess.h"
#include "testsupport/ServiceProjectTest.h"

namespace qv::testing {

inline const std::string kFormNamespace = "urn:uNexoTStruct-NexoTStruct";
inline const std::string kKeySecret = "form service test secret";

class FormProjectTest : public ServiceProjectTest {
 protected:
  void SetUp() override {
    OpenServiceProject({"../posting/posting", "../formdata/formdata", "../formsvc/formsvc"}, "qvformsvc",
                       "<root><sessionkeysecret>" + kKeySecret + "</sessionkeysecret></root>");
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fsord", "fsord.xml");
  }

  // Stores testdata/<file> (testdata/formsvc/<file> for a plain name) as
  // form `name`, after `edit` changed its text.
  void StoreForm(const std::string& name, const std::string& file,
                 const std::function<void(std::string&)>& edit = nullptr) {
    const std::string path = file.find('/') == std::string::npos ? "formsvc/" + file : file;
    std::ifstream in(TestDataDir() + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    if (edit) edit(xml);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_string(xml.c_str());
    ASSERT_TRUE(parsed) << file << ": " << parsed.description() << " at " << parsed.offset;
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    provider.SetStructure("tstructs", name, name, doc, false);
  }

  // Stores the project's application variables: `vars` is what its
  // definition's appvars node holds (e.g. <QvRMQAPIURL value="..."/>).
  void StoreAppVars(const std::string& vars) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(("<root><props><appvars>" + vars + "</appvars></props></root>").c_str()));
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    provider.SetStructure("qvprops", "app", "", doc, false);
  }

  // The order form fdord with its order number drawn from the sequence
  // table at each save: "ORD-" and four digits, from 1; `also` changes its
  // text further.
  void StoreNumberedOrderForm(const std::function<void(std::string&)>& also = nullptr) {
    StoreForm("fdord", "formdata/fdord.xml", [&](std::string& xml) {
      const std::string plain = "<a1>docno</a1><a2>Order no</a2><a3>Character</a3><a4>20</a4><a5>0</a5>\n"
                                "    <a6>accept</a6><a7/>";
      const size_t at = xml.find(plain);
      ASSERT_NE(at, std::string::npos);
      xml.replace(at, plain.size(), "<a1>docno</a1><a2>Order no</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
                                    "<a6>autogenerate</a6><a7><a41/></a7>");
      if (also) also(xml);
    });
    Exec("INSERT INTO Sequence VALUES (1, 'fdord', 'docno', 'ORD-', 'T', '', 1, 4, '')");
  }

  // A session key for `session` of `user`, as a login would have issued it.
  std::string Key(const std::string& session, const std::string& user) const {
    return MakeSessionKey(kKeySecret, session, user, project->Entry()->document_element(), KeyTimeId(Now()));
  }
  // A request of session `session` (with its user and key) for form
  // `transid`: the attributes and the children given.
  std::string Request(const std::string& attributes, const std::string& children = "",
                      const std::string& session = "fs1") {
    static const std::map<std::string, std::string> users = {{"fs1", "admin"}, {"fs2", "clerk"}, {"fs3", "stranger"}};
    const std::string user = users.count(session) ? users.at(session) : "nobody";
    return "<root sessionid=\"" + session + "\" username=\"" + user + "\" appsessionkey=\"" + Key(session, user) +
           "\" qvpapp=\"proj\" " + attributes + ">" + children + "</root>";
  }
  void Exec(const std::string& sql) { project->Raw().Execute(sql); }
  // Makes every insert into `table` fail as the victim of a deadlock, as the
  // server ends one, while the inserts tried since SetDeadlockVictims(n)
  // number at most n. The tries are counted where no rollback undoes them.
  void MakeInsertsDeadlockVictims(const std::string& table) {
    if (GetParam() == "postgre") {
      Exec("create sequence qv_attempts");
      Exec("create table qv_victims (n int)");
      Exec("create function qv_victim() returns trigger language plpgsql as $$ begin "
           "if nextval('qv_attempts') <= (select n from qv_victims) then "
           "raise exception 'deadlock detected' using errcode = '40P01'; end if; return new; end $$");
      Exec("create trigger qv_victim before insert on " + table + " for each row execute function qv_victim()");
    } else {
      Exec("create table qv_attempts (n int) engine=MyISAM");
      Exec("insert into qv_attempts values (0)");
      Exec("create table qv_victims (n int)");
      Exec("create trigger qv_victim before insert on " + table + " for each row begin "
           "update qv_attempts set n = n + 1; "
           "if (select n from qv_attempts) <= (select n from qv_victims) then signal sqlstate '40001' "
           "set message_text = 'Deadlock found when trying to get lock; try restarting transaction'; end if; end");
    }
    SetDeadlockVictims(0);
  }
  void SetDeadlockVictims(int victims) {
    Exec(GetParam() == "postgre" ? "alter sequence qv_attempts restart" : "update qv_attempts set n = 0");
    Exec("delete from qv_victims");
    Exec("insert into qv_victims values (" + std::to_string(victims) + ")");
  }
  // The inserts tried since SetDeadlockVictims.
  std::string DeadlockAttempts() {
    return Value(GetParam() == "postgre" ? "select case when is_called then last_value else 0 end from qv_attempts"
                                         : "select n from qv_attempts");
  }
  // A session of user admin of its own, as each client of a load test has.
  void AddAdminSession(const std::string& session) {
    Exec("INSERT INTO qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
         "VALUES ('" + session + "', 'admin', 'admin', '1', 'default', '', 'proj')");
  }

  // The answer without the key fragment and the timing fragment, when they
  // lead it.
  static std::string Body(const std::string& answer) {
    std::string rest = answer;
    if (rest.starts_with("{\"appsessionkey\"")) {
      const size_t cut = rest.find("#$#");
      rest = cut == std::string::npos ? "" : rest.substr(cut + 3);
    }
    if (rest.starts_with("{\"timetaken\"")) {
      const size_t cut = rest.find("*$*");
      rest = cut == std::string::npos ? "" : rest.substr(cut + 3);
    }
    return rest;
  }
  // The item grid's rows of an order request: "item:qty" per row.
  static std::string ItemRows(const std::vector<std::string>& rows) {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string r = std::to_string(i + 1);
      const size_t colon = rows[i].find(':');
      out += "<item rowno=\"" + r + "\">" + rows[i].substr(0, colon) + "</item><qty rowno=\"" + r + "\">" +
             rows[i].substr(colon + 1) + "</qty>";
    }
    return out;
  }
  // The value of field `name` in a form answer; "<none>" when it has none.
  static std::string FieldValue(const std::string& answer, const std::string& name) {
    const std::string data = Body(answer).substr(0, Body(answer).find("*$*"));
    const Json j = Json::parse(data, nullptr, false);
    if (!j.is_object() || !j.contains("data")) return "<not data: " + answer + ">";
    for (const Json& node : j["data"])
      if (node.value("n", "") == name) return node.value("v", "");
    return "<none>";
  }
  // The values of field `name` in a form answer, row by row: "r:v|r:v".
  static std::string GridValues(const std::string& answer, const std::string& name) {
    const size_t start = answer.find("{\"data\"");
    if (start == std::string::npos) return "<not data: " + answer + ">";
    const std::string body = answer.substr(start);
    const Json j = Json::parse(body.substr(0, body.find("*$*")), nullptr, false);
    std::string out;
    if (!j.is_object()) return "<not data: " + answer + ">";
    for (const Json& node : j["data"])
      if (node.value("n", "") == name) out += (out.empty() ? "" : "|") + node.value("r", "") + ":" + node.value("v", "");
    return out;
  }
};

// A worker of the test's own process on the project (services folder set).
class FormWorkerTest : public FormProjectTest {
 protected:
  void SetUp() override {
    FormProjectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetServicesFolder(folder);
  }

  // A worker with the project open for `request`, the session checked and
  // form `transid` built, as an operation has them before its own work.
  std::unique_ptr<TNexoTStructObj> Worker(const std::string& children = "", const std::string& transid = "fsord",
                                          const std::string& attributes = "", const std::string& session = "fs1") {
    auto w = std::make_unique<TNexoTStructObj>();
    w->XMLDoc = TNexoTStructObj::ParseXML(Request("transid=\"" + transid + "\" " + attributes, children, session));
    w->OpenProject("proj");
    w->dbm->gf.SessionId = session;
    w->NexoCommonObj->ValidateSession();
    w->NexoDataObj->CreateAndSetDbCall(transid, "", nullptr);
    w->dbCall = w->NexoDataObj->DbCall.get();
    w->NexoDataObj->CheckForAccess(transid);
    w->NexoDataObj->CreateActionObj(transid, "tstructs");
    w->WireEvaluatorHandlers();
    return w;
  }
};

}  // namespace qv::testing
