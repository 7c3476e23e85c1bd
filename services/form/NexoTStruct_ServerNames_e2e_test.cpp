// The server's own names end to end through qvhost, on every test engine:
// every name of the list walked through every source of a request (its
// globalvars, its uservars, a field of the form, a column of an imported
// file). A saved field of the probe form records what the form's engine
// holds under each name when the save computes it: a project's setting is
// the stored project's, the session's user and roles are the session's, and
// no request variable stands in for any of them. A form's own field named
// like the session's user holds the record's value, but the record is
// still written as the session's user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "expression/uServerNames.h"
#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

class ServerNamesE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("alter table fdhdr add column probe varchar(4000)");
    // Every project setting has its stored value.
    std::string vars;
    for (const TServerName& n : ServerNames())
      if (n.source == TServerNameSource::Project) vars += "<" + std::string(n.name) + " value=\"P-" + std::string(n.name) + "\"/>";
    StoreAppVars(vars);
  }

  // The probe form on fdhdr: docno, and the saved field probe computing
  // "|" followed by each name's value, in the list's order; a field (not
  // saved) of each name that only a form's field gives, and with
  // `namedFields` of every name.
  void StoreProbeForm(bool namedFields) {
    std::string expression = "{|}";
    std::string fields;
    for (const TServerName& n : ServerNames()) {
      const std::string name(n.name);
      expression += " + " + name + " + {|}";
      if (namedFields || n.source == TServerNameSource::Field)
        fields += "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name +
                  "</a2><a3>Character</a3><a4>60</a4><a5>0</a5><a6>accept</a6><a7/><a9>True</a9>"
                  "<a12>False</a12><a15>True</a15></" + name + ">";
    }
    StoreForm("fdprobe", "formdata/fdord.xml", [&](std::string& xml) {
      xml = "<root tree=\"\" primaryfield=\"docno\"><fdprobe cat=\"tstruct\"><a1>fdprobe</a1><a2>Probe</a2></fdprobe>"
            "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Probe</a2><a3>1</a3><a5>fdhdr</a5><a6>False</a6></dc1>"
            "<docno cat=\"field\"><a1>docno</a1><a2>Order no</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
            "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></docno>" +
            fields +
            "<probe cat=\"field\"><a1>probe</a1><a2>Probe</a2><a3>Character</a3><a4>4000</a4><a5>0</a5>"
            "<a6>calculate</a6><a7/><a9>True</a9><a12>True</a12><a13>" + expression +
            "</a13><a15>True</a15></probe></root>";
    });
  }

  // What the request sends under every name.
  static std::string Sent(const std::string& name) { return "REQ-" + name; }
  static std::string EveryName(const std::string& open, const std::string& close) {
    std::string out;
    for (const TServerName& n : ServerNames()) {
      const std::string name(n.name);
      out += open + name + ">" + Sent(name) + close + name + ">";
    }
    return out;
  }

  // The values the engine held under each name when the record `docno` was
  // saved, in the list's order.
  std::vector<std::string> Probed(const std::string& docno) {
    const std::string probe = Value("select probe from fdhdr where docno = '" + docno + "'");
    std::vector<std::string> values = SplitAt(probe, '|');
    if (values.size() < 2) return {"<no probe: " + probe + ">"};
    return std::vector<std::string>(values.begin() + 1, values.end() - 1);
  }
  // The server's value of each name for the administrator's session fs1.
  static std::string ServersValue(const TServerName& n) {
    if (n.source == TServerNameSource::Project) return "P-" + std::string(n.name);
    if (SameText(n.name, "UserName")) return "admin";
    if (SameText(n.name, "UserGroup")) return "admin";
    if (SameText(n.name, "UserRoles")) return "default";
    if (n.source == TServerNameSource::Session) return "1";  // the group's number
    return "";  // the form's field, which the request did not send
  }
};

TEST_P(ServerNamesE2E, NoSourceOfARequestSetsANameOfTheServers) {
  struct Source {
    std::string what;
    bool namedFields;  // the form has a field of each name
  } const sources[] = {{"globalvars", false}, {"uservars", false}, {"form field", true}, {"import column", true}};
  int docno = 0;
  for (const Source& source : sources) {
    SCOPED_TRACE(source.what);
    StoreProbeForm(source.namedFields);
    const std::string number = "N-" + std::to_string(++docno);
    if (source.what == "import column") {
      std::string header = "docno", line = number;
      for (const TServerName& n : ServerNames()) {
        header += "," + std::string(n.name);
        line += "," + Sent(std::string(n.name));
      }
      std::filesystem::create_directories(folder + "/Quvex/fs1");
      std::ofstream(folder + "/Quvex/fs1/names.csv", std::ios::binary) << line << "\r\n";
      const std::string answer = Call("ImportData", {{"S", Request("transid=\"fdprobe\" type=\"csv\" filename=\"names.csv\" sep=\",\"",
                                                                   "<map>" + header + "</map>")}});
      EXPECT_EQ(answer.find("<refused>"), std::string::npos) << answer;
      EXPECT_EQ(answer.find("<imperr>"), std::string::npos) << answer;
    } else {
      std::string children = "<data transid=\"fdprobe\"><qvp_recid1>0</qvp_recid1><docno>" + number + "</docno>";
      if (source.what == "form field") children += EveryName("<", "</");
      children += "</data>";
      if (source.what == "globalvars") children += "<globalvars>" + EveryName("<", "</") + "</globalvars>";
      if (source.what == "uservars") children += "<uservars>" + EveryName("<", "</") + "</uservars>";
      const std::string answer = Call("SaveData", {{"xml", Request("", children)}, {"sxml", ""}});
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    }
    const std::vector<std::string> probed = Probed(number);
    ASSERT_EQ(probed.size(), ServerNames().size()) << Value("select probe from fdhdr where docno = '" + number + "'");
    for (size_t i = 0; i < probed.size(); ++i) {
      const TServerName& n = ServerNames()[i];
      SCOPED_TRACE(std::string(n.name));
      // The form's own field of a name that is no project's setting holds
      // the record's value; the server never takes it for its own.
      if (source.namedFields && n.source != TServerNameSource::Project) {
        EXPECT_EQ(probed[i], Sent(std::string(n.name)));
        continue;
      }
      EXPECT_EQ(probed[i], ServersValue(n));
    }
    // The record is the session user's, whatever the request named.
    EXPECT_EQ(Value("select createdby from fdhdr where docno = '" + number + "'"), "admin");
  }
}

QV_ON_EVERY_ENGINE(ServerNamesE2E);

}  // namespace
}  // namespace qv::testing
