// A value that a form declares free of duplicates, saved by several clients
// at once through qvhost, on every test engine: the order header form fsord
// with its order number taking no duplicates and a save that takes a while
// after it has written the record. Whatever road the saves come by
// (RemoteDoAction's save task, SaveData, ImportData, two hosts over one
// database), one record holds the value and every other save is refused
// with the duplicate message, storing nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

constexpr int kClients = 6;

class UniqueValuesE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The save waits after its insert, before its commit: the saves at once
    // all check the number while none of them has committed.
    const std::string nap = GetParam() == "postgre" ? "select pg_sleep(0.3) as s" : "select sleep(0.3) as s";
    StoreForm("fsord", "fsord.xml", [&](std::string& xml) {
      const std::string allowed = "<a15>True</a15>";
      const size_t at = xml.find(allowed, xml.find("<a1>docno</a1>"));
      ASSERT_NE(at, std::string::npos);
      xml.replace(at, allowed.size(), "<a15>False</a15>");
      xml.insert(xml.find("</actions>"), "<nap localnum=\"1\" apply=\"After save transaction\">" +
                                             Script("x := firesql(q1, {" + nap + "})") + "</nap>");
    });
    second = StartHost();
    ASSERT_NE(second->Port(), 0);
  }
  void TearDown() override {
    second.reset();
    RemoteActionE2E::TearDown();
  }

  // A request of admin session `session` with its own key.
  std::string AsAdmin(const std::string& session, const std::string& attributes, const std::string& children) {
    return "<root sessionid=\"" + session + "\" username=\"admin\" appsessionkey=\"" + Key(session, "admin") +
           "\" qvpapp=\"proj\" " + attributes + ">" + children + "</root>";
  }
  std::unique_ptr<host::testing::HostProcess> second;
};

TEST_P(UniqueValuesE2E, SavesOfOneValueAtOnceStoreOneRecordOnEveryRoad) {
  struct Road {
    const char* what;
    std::string docno;
    bool twoHosts;
    // The call of client `session`, and what an answer that stored reads.
    std::string operation, mount, interfaceName, nameSpace, saved;
    std::function<std::string(const std::string& session, const std::string& docno)> envelope;
  };
  const auto action = [&](const std::string& session, const std::string& docno) {
    return host::testing::SoapRequest(
        "RemoteDoAction",
        {{"S", AsAdmin(session, "stype=\"tstructs\" sname=\"fsord\" actname=\"saveorder\"",
                       "<varlist><row><qvp_recid1>0</qvp_recid1><docno>" + docno +
                           "</docno><amount>10</amount><remarks>" + session + "</remarks></row></varlist>")},
         {"sxml", ""}},
        kActionNamespace);
  };
  const auto save = [&](const std::string& session, const std::string& docno) {
    return host::testing::SoapRequest(
        "SaveData",
        {{"xml", AsAdmin(session, "", "<data transid=\"fsord\"><qvp_recid1>0</qvp_recid1><docno>" + docno +
                                          "</docno><amount>10</amount><remarks>" + session + "</remarks></data>")},
         {"sxml", ""}},
        kFormNamespace);
  };
  const auto import = [&](const std::string& session, const std::string& docno) {
    const std::string dir = folder + "/Quvex/" + session + "/";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "one.txt") << docno << ",10," << session << "\n";
    return host::testing::SoapRequest(
        "ImportData",
        {{"S", AsAdmin(session, "transid=\"fsord\" type=\"x\" filename=\"one.txt\" sep=\",\"",
                       "<map>docno,amount,remarks</map>")}},
        kFormNamespace);
  };
  const Road roads[] = {
      {"RemoteDoAction", "RS-2", false, "RemoteDoAction", "/NexoAction", "NexoAction", kActionNamespace,
       "{\"save\": \"success\"}", action},
      {"SaveData", "SD-2", false, "SaveData", "/NexoTStruct", "NexoTStruct", kFormNamespace,
       "{\"save\": \"success\"}", save},
      {"ImportData", "RC-2", false, "ImportData", "/NexoTStruct", "NexoTStruct", kFormNamespace,
       "<result><filename>fsord_result.txt</filename><filepath>Quvex/", import},
      {"SaveData over two hosts", "TH-2", true, "SaveData", "/NexoTStruct", "NexoTStruct", kFormNamespace,
       "{\"save\": \"success\"}", save},
  };
  int sessions = 0;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    std::vector<std::string> envelopes, tags;
    for (int c = 0; c < kClients; ++c) {
      const std::string tag = "u" + std::to_string(sessions++);
      AddAdminSession(tag);
      tags.push_back(tag);
      envelopes.push_back(road.envelope(tag, road.docno));
    }
    const std::vector<int> ports =
        road.twoHosts ? std::vector<int>{host->Port(), second->Port()} : std::vector<int>{host->Port()};
    const std::vector<std::string> answers =
        host::testing::SoapPostAtOnce(ports, road.operation, envelopes, road.mount, road.interfaceName, road.nameSpace);
    EXPECT_EQ(Value("select count(*) from fdhdr where docno = '" + road.docno + "'"), "1");
    const std::string holder = Value("select remarks from fdhdr where docno = '" + road.docno + "'");
    for (int c = 0; c < kClients; ++c) {
      const std::string body = Body(answers[c]);
      if (road.operation == "ImportData") {
        EXPECT_EQ(body.find("<imperr>"), std::string::npos) << tags[c] << ": " << body;
        // Each run reports in its own session's file.
        std::ifstream in(folder + "/Quvex/" + tags[c] + "/fsord_result.txt");
        const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool stored = tags[c] == holder;
        EXPECT_NE(report.find(stored ? "No of Records imported : 1" : "No of Records imported : 0"),
                  std::string::npos)
            << tags[c] << ": " << report;
        if (!stored) {
          EXPECT_NE(report.find("Duplicate values are not allowed in Order no"), std::string::npos) << report;
        }
        continue;
      }
      if (tags[c] == holder) {
        EXPECT_NE(body.find(road.saved), std::string::npos) << tags[c] << ": " << body;
      } else {
        EXPECT_NE(body.find("Duplicate values are not allowed in Order no"), std::string::npos)
            << tags[c] << ": " << body;
        EXPECT_EQ(body.find(road.saved), std::string::npos) << tags[c] << ": " << body;
      }
    }
  }
}

QV_ON_EVERY_ENGINE(UniqueValuesE2E);

}  // namespace
}  // namespace qv::testing
