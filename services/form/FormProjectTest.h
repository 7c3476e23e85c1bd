// Test support of the form service's tests against a database: the order
// tables (testdata/formdata) with the service's sessions and records
// (testdata/formsvc), the header form fsord stored as the server's
// definition, session keys minted under the folder's secret and request
// documents as clients send them. FormHostTest.h adds qvhost serving the
// service from the folder. Not safe for concurrent use.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "database/uDBManager.h"
#include "foundation/uDateTime.h"
#include "metadata/uQvProvider.h"
#include "session/uSessionKey.h"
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

  // Stores testdata/formsvc/<file> as form `name`, after `edit` changed its text.
  void StoreForm(const std::string& name, const std::string& file,
                 const std::function<void(std::string&)>& edit = nullptr) {
    std::ifstream in(TestDataDir() + "/formsvc/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    if (edit) edit(xml);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << file;
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider provider(dbm.get());
    provider.SetStructure("tstructs", name, name, doc, false);
  }

  // A session key for `session` of `user`, as a login would have issued it.
  std::string Key(const std::string& session, const std::string& user) const {
    return MakeKey(TKeyKind::Session, kKeySecret, session + user + project->schema, KeyTimeId(Now()));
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
};

}  // namespace qv::testing
