// The form service end to end: qvhost serving libNexoTStruct.so, envelopes
// as clients send them (SOAPAction header, rpc/encoded strings), on every
// test engine.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/uJson.h"
#include "services/form/FormHostTest.h"
#include "session/uKeyIdentity.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

class NexoTStructE2E : public FormHostTest {
 protected:
  std::string FormLoad(const std::string& attributes, const std::string& children = "",
                       const std::string& session = "fs1", const std::string& sxml = "") {
    return Call("DoFormLoad", {{"xml", Request("transid=\"fsord\" " + attributes, children, session)}, {"sxml", sxml}});
  }
  std::string Load(const std::string& attributes, const std::string& session = "fs1") {
    return Call("LoadData", {{"s", Request("transid=\"fsord\" " + attributes, "", session)}, {"sxml", ""}});
  }
  // An administrator's rounds on connection `admin`: every 20 ms, while
  // `goOn()` and for at most 60 s, ends each connection the query `waiting`
  // lists, once each (one on its way out may still be listed), counting
  // them in `ended`.
  void EndWaitingConnections(qv::sql::Connection& admin, const std::string& waiting, std::atomic<int>& ended,
                             const std::function<bool()>& goOn) {
    const bool pg = project->dbType == "postgre";
    std::set<std::string> killed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (goOn() && std::chrono::steady_clock::now() < deadline) {
      std::vector<std::string> ids;
      for (auto rows = admin.Query(waiting); !rows->Eof(); rows->Next()) ids.push_back(rows->Text(0));
      for (const std::string& id : ids) {
        if (!goOn() || !killed.insert(id).second) continue;
        try {
          admin.Execute(pg ? "select pg_terminate_backend(" + id + ", 5000)" : "kill " + id);
          ++ended;
        } catch (const std::exception&) {
          // It ended by itself meanwhile.
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

TEST_P(NexoTStructE2E, TheInterfaceHasItsOperationsInOrderWithTheirSoapActions) {
  const host::testing::HttpAnswer a = host::testing::Http(host->Port(), "GET", "/NexoTStruct/wsdl/NexoTStruct");
  ASSERT_EQ(a.status, 200);
  pugi::xml_document wsdl;
  ASSERT_TRUE(wsdl.load_string(a.body.c_str())) << a.body;
  std::vector<std::string> operations;
  for (pugi::xpath_node n : wsdl.select_nodes("/definitions/portType/operation"))
    operations.push_back(n.node().attribute("name").value());
  ASSERT_EQ(operations.size(), 42u);
  EXPECT_EQ(operations.front(), "DoFormLoad");
  EXPECT_EQ(operations[12], "SetAtachments");
  EXPECT_EQ(operations[34], "DoExcelImportValues");
  EXPECT_EQ(operations.back(), "FastFieldChoices");
  const std::string action =
      wsdl.select_node("/definitions/binding/operation[@name='FastFieldChoices']/soap:operation/@soapAction")
          .attribute()
          .value();
  EXPECT_EQ(action, kFormNamespace + "#FastFieldChoices");
  // The fast twins name their first part xml.
  EXPECT_TRUE(wsdl.select_node("/definitions/message[@name='FastFieldChoicesRequest']/part[@name='xml']"));
  EXPECT_TRUE(wsdl.select_node("/definitions/message[@name='GetFieldChoicesRequest']/part[@name='s']"));
  // Any other path gets the service-information page.
  for (const char* path : {"/NexoTStruct/", "/NexoTStruct/anything"}) {
    const host::testing::HttpAnswer page = host::testing::Http(host->Port(), "GET", path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_NE(page.body.find("NexoTStruct"), std::string::npos) << path;
  }
}

TEST_P(NexoTStructE2E, FrameErrorsAreAnsweredInTheOperationsErrorForm) {
  struct Case {
    std::string operation, request, answer;
  };
  const Case cases[] = {
      {"DoFormLoad", "<root qvpapp=\"proj\" recordid=\"\" transid=\"fsord\"/>",
       R"({"error":[{"msg":"Sessionid not specified in DoFormLoad"}]})"},
      {"DoFormLoad", "<root sessionid=\"fs1\" recordid=\"\" transid=\"fsord\"/>",
       R"({"error":[{"msg":"qvpapp tag not specified in call to webservice DoFormLoad"}]})"},
      {"DoFormLoad", "<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsord\"/>",
       R"({"error":[{"msg":"recordid tag not specified in call to webservice DoFormLoad"}]})"},
      {"DoFormLoad", "<root sessionid=\"fs1\" qvpapp=\"proj\" recordid=\"\"/>",
       R"({"error":[{"msg":"transid tag not specified in call to webservice DoFormLoad"}]})"},
      {"LoadData", "<root sessionid=\"fs1\" qvpapp=\"proj\" recordid=\"1\"/>",
       R"({"error":[{"msg":"transid tag not specified in parameter"}]})"},
      {"FastLoadData", "<root sessionid=\"fs1\" transid=\"fsord\" recordid=\"1\"/>",
       R"({"error":[{"msg":"qvpapp tag not specified in to loaddata webservice"}]})"},
  };
  for (const Case& c : cases) {
    const std::string first = c.operation == "DoFormLoad" ? "xml" : c.operation == "LoadData" ? "s" : "xml";
    EXPECT_EQ(Call(c.operation, {{first, c.request}, {"sxml", ""}}), c.answer) << c.request;
  }
  // A client structure that is no XML is the SOAP framework's fault.
  EXPECT_TRUE(FormLoad("recordid=\"\"", "", "fs1", "<root").starts_with("FAULT:"));
  // After the project opened: the timing fragment, the error, no key.
  const std::string refused = Call("DoFormLoad", {{"xml", "<root sessionid=\"nosuch\" username=\"admin\" qvpapp=\"proj\" "
                                                          "recordid=\"\" transid=\"fsord\"/>"},
                                                  {"sxml", ""}});
  EXPECT_TRUE(refused.starts_with("{\"timetaken\"")) << refused;
  EXPECT_NE(refused.find("*$*{\"error\":[{\"msg\":\"Session Authentication"), std::string::npos) << refused;
}

TEST_P(NexoTStructE2E, AFormOpensEmptyOrWithTheRecordItsKeysName) {
  // By key, quotes and all; the answer leads with the key and the timing.
  const std::string loaded = FormLoad("recordid=\"\"", "<docno>A-1</docno>");
  EXPECT_TRUE(loaded.starts_with("{\"appsessionkey\":[{\"value\":\"")) << loaded;
  EXPECT_NE(loaded.find("#$#{\"timetaken\":[{\"total\":\""), std::string::npos) << loaded;
  EXPECT_EQ(FieldValue(loaded, "qvp_recid1"), "101");
  EXPECT_EQ(FieldValue(loaded, "remarks"), "say ^^dqhi^^dq");
  EXPECT_EQ(FieldValue(loaded, "amount"), "1500.50");
  EXPECT_EQ(FieldValue(FormLoad("recordid=\"\"", "<docno>B'2</docno>"), "qvp_recid1"), "102");
  // A picked field is known by its id.
  EXPECT_EQ(FieldValue(FormLoad("recordid=\"\"", "<customer>whatever</customer><customer_id>2</customer_id>"),
                       "qvp_recid1"),
            "102");
  // "open" asks for a new record whatever the keys say.
  const std::string opened = FormLoad("recordid=\"\" act=\"open\"", "<docno>A-1</docno>");
  EXPECT_EQ(FieldValue(opened, "qvp_recid1"), "0");
  EXPECT_EQ(FieldValue(opened, "remarks"), "<none>");
  // Keys are data, and names that are no column of the record stay out of
  // the lookup: no record is found and the form comes back without one.
  // A key's value is one value: the separator of a list of them in it names
  // no second key, so "A-1~x" is no record rather than A-1.
  for (const std::string& keys : {std::string("<docno>A-1' or '1'='1</docno>"), std::string("<docno>A-1~x</docno>"),
                                  std::string("<docno>A-1~Pune</docno><custcity>x</custcity>"),
                                  std::string("<fdhdrid>0 or 1=1</fdhdrid>"),
                                  std::string("<nosuch>A-1</nosuch>")}) {
    const std::string answer = FormLoad("recordid=\"\"", keys);
    EXPECT_EQ(FieldValue(answer, "remarks"), "<none>") << keys << answer;
  }
  EXPECT_EQ(FieldValue(FormLoad("recordid=\"\"", "<fdhdrid>102</fdhdrid>"), "qvp_recid1"), "102");
  // The fast twin loads the same record, without the drop-down values of
  // the select field it did not compute.
  const std::string fast =
      Call("FastDoFormLoad", {{"xml", Request("transid=\"fsord\" recordid=\"\"", "<docno>A-1</docno>")}, {"sxml", ""}});
  EXPECT_EQ(FieldValue(fast, "qvp_recid1"), "101");
  EXPECT_EQ(fast.find("\"t\":\"dv\""), std::string::npos) << fast;
  EXPECT_NE(loaded.find("\"t\":\"dv\""), std::string::npos) << loaded;
}

TEST_P(NexoTStructE2E, EachAnswerCarriesTheNextKeyAndAForeignKeyIsRefused) {
  const std::string first = FormLoad("recordid=\"\"", "<docno>A-1</docno>");
  const Json key = Json::parse(first.substr(0, first.find("#$#")), nullptr, false);
  ASSERT_TRUE(key.is_object()) << first;
  const std::string next = key["appsessionkey"][0]["value"];
  const auto withKey = [&](const std::string& k) {
    return Call("DoFormLoad", {{"xml", "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + k +
                                           "\" qvpapp=\"proj\" transid=\"fsord\" recordid=\"\"><docno>A-1</docno></root>"},
                               {"sxml", ""}});
  };
  EXPECT_EQ(FieldValue(withKey(next), "qvp_recid1"), "101");
  const std::string refused = withKey("not.a.key.atall");
  EXPECT_TRUE(refused.starts_with("{\"timetaken\"")) << refused;  // no new key
  EXPECT_NE(refused.find("{\"error\":[{\"msg\":\"Session Authentication"), std::string::npos) << refused;
  // Another session's key does not open this one.
  EXPECT_NE(withKey(Key("fs2", "clerk")).find("{\"error\""), std::string::npos);
}

TEST_P(NexoTStructE2E, AGridFormAnswersItsRowsAndItsAutoShownFillGrid) {
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    xml.insert(xml.rfind("</root>"),
               "<fga cat=\"fillgrid\"><a4>Customers</a4><a5>select custname as item, fdcustid as qty from fdcust "
               "order by fdcustid</a5><a6>dc2</a6><a7><item>item</item><qty>qty</qty></a7><a9>True</a9></fga>");
  });
  const auto load = [&](const std::string& attributes, const std::string& keys) {
    return Call("DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"\" " + attributes, keys)}, {"sxml", ""}});
  };
  const std::string saved = load("", "<docno>A-1</docno>");
  EXPECT_EQ(FieldValue(saved, "qvp_recid1"), "101");
  EXPECT_EQ(GridValues(saved, "item"), "1:bolt|2:nut ^^dqM8^^dq") << saved;
  EXPECT_EQ(GridValues(saved, "qty"), "1:2.00|2:5.00");
  const std::string loaded =
      Call("LoadData", {{"s", Request("transid=\"fdord\" recordid=\"101\"")}, {"sxml", ""}});
  EXPECT_EQ(GridValues(loaded, "item"), GridValues(saved, "item")) << loaded;
  // A new record: the fill grid shows by itself in the DCs the client shows.
  const std::string opened = load("act=\"open\"", "");
  EXPECT_EQ(GridValues(opened, "item"), "1:Alpha Stores|2:Beta ^^dqTraders^^dq") << opened;
  EXPECT_EQ(GridValues(load("act=\"open\" dcname=\"dc1\"", ""), "item").find("Alpha"), std::string::npos);
}

TEST_P(NexoTStructE2E, APopGridIsAnsweredUnderItsParentRows) {
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    xml.insert(xml.rfind("</root>"),
               "<dc3 cat=\"dc\"><a1>dc3</a1><a2>Lots</a2><a3>3</a3><a5>fdlots</a5><a6>True</a6><a17>True</a17>"
               "<a9 pop=\"t\"><a18>Lots</a18><a19>dc2</a19><a20>item</a20><a21>lotbtn</a21></a9></dc3>"
               "<sub3_item cat=\"field\"><a1>sub3_item</a1><a2>Item</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
               "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></sub3_item>"
               "<lot cat=\"field\"><a1>lot</a1><a2>Lot</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
               "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></lot>");
  });
  const std::string loaded =
      Call("LoadData", {{"s", Request("transid=\"fdord\" recordid=\"101\"")}, {"sxml", ""}});
  EXPECT_EQ(GridValues(loaded, "item"), "1:bolt|2:nut ^^dqM8^^dq") << loaded;
  EXPECT_NE(loaded.find("{\"n\":\"DC3\""), std::string::npos) << loaded;
  const std::string lots = GridValues(loaded, "lot");
  for (const char* lot : {"L1", "L2", "L3"}) EXPECT_NE(lots.find(lot), std::string::npos) << lots;
}

TEST_P(NexoTStructE2E, AUserWithoutAccessIsRefusedAndAClerkWithAccessServed) {
  const std::string refused = FormLoad("recordid=\"\"", "<docno>A-1</docno>", "fs3");
  EXPECT_EQ(Body(refused), R"({"error":[{"msg":"User does not have access to this structure..."}]})") << refused;
  EXPECT_EQ(Body(Load("recordid=\"101\"", "fs3")), Body(refused));
  EXPECT_EQ(FieldValue(FormLoad("recordid=\"\"", "<docno>A-1</docno>", "fs2"), "qvp_recid1"), "101");
}

TEST_P(NexoTStructE2E, AUserWhoMayNotSeeTheRecordsGetsNothingLoaded) {
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">-1</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  EXPECT_EQ(Body(Load("recordid=\"101\"", "fs2")), "done");
  EXPECT_EQ(Value("select count(*) from qvtranscontrol where recordid = 101"), "0");
  // The form load answers the timing fragment alone (after the key).
  const std::string answer = FormLoad("recordid=\"\"", "<docno>A-1</docno>", "fs2");
  EXPECT_NE(answer.find("#$#{\"timetaken\""), std::string::npos) << answer;
  EXPECT_EQ(answer.find("*$*"), std::string::npos) << answer;
}

TEST_P(NexoTStructE2E, ARecordTheUserMayNotSeeIsNeverLockedInHisName) {
  // Hidden only by its own values: the empty form (amount 0) may be opened,
  // record 101 (1500.50) may not, record 102 (20) may.
  Exec("update qvuseraccess set props = '<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>' "
       "where rname = 'clerk' and sname = 'fsord'");
  // The project locks records on read.
  StoreAppVars("<qvp_lockonread value=\"T\"/>");
  struct Case {
    std::string operation, part, request;
    bool seen;
  } cases[] = {
      {"LoadData", "s", Request("transid=\"fsord\" recordid=\"101\"", "", "fs2"), false},
      {"FastLoadData", "xml", Request("transid=\"fsord\" recordid=\"101\"", "", "fs2"), false},
      {"DoFormLoad", "xml", Request("transid=\"fsord\" recordid=\"\"", "<docno>A-1</docno>", "fs2"),
       false},
      {"DeleteRows", "S", Request("sname=\"fsord\"", "<varlist><r><recordid>101</recordid></r></varlist>", "fs2"),
       false},
      {"LoadData", "s", Request("transid=\"fsord\" recordid=\"102\"", "", "fs2"), true},
      {"DoFormLoad", "xml", Request("transid=\"fsord\" recordid=\"\"", "<docno>B'2</docno>", "fs2"), true},
  };
  for (const Case& c : cases) {
    Exec("delete from qvtranscontrol");
    const std::string answer = c.operation == "DeleteRows" ? Call(c.operation, {{c.part, c.request}})
                                                           : Call(c.operation, {{c.part, c.request}, {"sxml", ""}});
    EXPECT_EQ(answer.find("A-1"), std::string::npos) << c.operation << answer;
    EXPECT_EQ(Value("select count(*) from qvtranscontrol where sessionid = 'fs2'"), c.seen ? "1" : "0")
        << c.operation << c.request << answer;
  }
  EXPECT_EQ(Value("select count(*) from fdhdr where fdhdrid = 101"), "1");
}

// Whether a load takes its record's lock is the project's setting: the
// request's variable of that name switches it neither on nor off.
TEST_P(NexoTStructE2E, ALoadLocksItsRecordOnlyWhereTheProjectSaysSo) {
  struct Case {
    std::string appvars, globalvars;
    bool locked;
  } const cases[] = {
      {"<qvp_lockonread value=\"T\"/>", "", true},
      {"<qvp_lockonread value=\"True\"/>", "<qvp_lockonread>F</qvp_lockonread>", true},
      {"", "<qvp_lockonread>T</qvp_lockonread>", false},
      {"<qvp_lockonread value=\"F\"/>", "<QVP_LOCKONREAD>true</QVP_LOCKONREAD>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appvars + " " + c.globalvars);
    StoreAppVars(c.appvars);
    Exec("delete from qvtranscontrol");
    const std::string answer = Call(
        "LoadData", {{"s", Request("transid=\"fsord\" recordid=\"102\"", "<globalvars>" + c.globalvars + "</globalvars>",
                                   "fs2")},
                     {"sxml", ""}});
    EXPECT_EQ(FieldValue(answer, "docno"), "B'2") << answer;
    EXPECT_EQ(Value("select count(*) from qvtranscontrol where sessionid = 'fs2'"), c.locked ? "1" : "0");
  }
}

TEST_P(NexoTStructE2E, TheClientsStructureRunsOnlyWhereTheServerAllowsClientDefinitions) {
  // The client's copy with its own pick-list query and its own expression
  // for the remarks.
  std::string sxml = TestDataText("/formsvc/fsord.xml");
  const auto replace = [&](const std::string& from, const std::string& to) {
    ASSERT_NE(sxml.find(from), std::string::npos) << from;
    sxml.replace(sxml.find(from), from.size(), to);
  };
  replace("select fdcustid, custname, city from fdcust order by custname",
          "select 9 as fdcustid, 'FROM CLIENT' as custname, 'x' as city");
  replace("<a1>remarks</a1><a2>Remarks</a2><a3>Character</a3><a4>200</a4><a5>0</a5>\n    <a6>accept</a6><a7/>",
          "<a1>remarks</a1><a2>Remarks</a2><a3>Character</a3><a4>200</a4><a5>0</a5>\n    "
          "<a6>calculate</a6><a7/><a13>{EXPR FROM CLIENT}</a13>");
  const auto setting = [&](const std::string& value) {
    std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" + kKeySecret +
                                                  "</sessionkeysecret><allowclientdefinitions>" + value +
                                                  "</allowclientdefinitions></root>";
  };
  for (const std::string& value : {std::string(""), std::string("f"), std::string("T")}) {
    setting(value);
    const bool allowed = value == "T";
    const std::string loaded = FormLoad("recordid=\"\"", "<docno>A-1</docno>", "fs1", sxml);
    EXPECT_EQ(FieldValue(loaded, "qvp_recid1"), "101") << value << loaded;
    EXPECT_EQ(loaded.find("FROM CLIENT") != std::string::npos, allowed) << value << loaded;
    EXPECT_EQ(loaded.find("Beta ^^dqTraders^^dq") != std::string::npos, !allowed) << value << loaded;
    const std::string opened = FormLoad("recordid=\"\" act=\"open\"", "", "fs1", sxml);
    EXPECT_EQ(FieldValue(opened, "remarks"), allowed ? "EXPR FROM CLIENT" : "<none>") << value << opened;
    const std::string data =
        Call("LoadData", {{"s", Request("transid=\"fsord\" recordid=\"101\"")}, {"sxml", sxml}});
    EXPECT_EQ(FieldValue(data, "docno"), "A-1") << value << data;
    EXPECT_EQ(data.find("FROM CLIENT") != std::string::npos, allowed) << value << data;
  }
  // Without a copy from the client the stored definition runs all the same.
  EXPECT_NE(FormLoad("recordid=\"\"", "<docno>A-1</docno>").find("Beta ^^dqTraders^^dq"), std::string::npos);
}

// What the service keeps between calls (a definition's text, the server's
// files) never outlives a change: the call after it sees it. The changes
// keep their size, so only the bytes tell them apart.
TEST_P(NexoTStructE2E, AChangedDefinitionOrServerSettingIsSeenByTheNextCall) {
  const auto storeRemarks = [&](const std::string& expression) {
    StoreForm("fsord", "fsord.xml", [&](std::string& xml) {
      const std::string plain = "<a1>remarks</a1><a2>Remarks</a2><a3>Character</a3><a4>200</a4><a5>0</a5>\n"
                                "    <a6>accept</a6><a7/>";
      ASSERT_NE(xml.find(plain), std::string::npos);
      if (!expression.empty())
        xml.replace(xml.find(plain), plain.size(),
                    "<a1>remarks</a1><a2>Remarks</a2><a3>Character</a3><a4>200</a4><a5>0</a5>"
                    "<a6>calculate</a6><a7/><a13>{" + expression + "}</a13>");
    });
  };
  const auto opened = [&] { return FieldValue(FormLoad("recordid=\"\" act=\"open\""), "remarks"); };
  EXPECT_EQ(opened(), "<none>");
  for (int round = 0; round < 3; ++round) {
    for (const std::string& expression : {std::string("FIRST ONE"), std::string("OTHER ONE")}) {
      storeRemarks(expression);
      EXPECT_EQ(opened(), expression) << "round " << round;
      EXPECT_EQ(opened(), expression) << "round " << round << ", called again";
    }
  }
  storeRemarks("");
  EXPECT_EQ(opened(), "<none>");

  // The server's settings, changed long after they were last written: the
  // client's copy of the form runs from the next call on, and no more after.
  std::string sxml = TestDataText("/formsvc/fsord.xml");
  const std::string query = "select fdcustid, custname, city from fdcust order by custname";
  ASSERT_NE(sxml.find(query), std::string::npos);
  sxml.replace(sxml.find(query), query.size(), "select 9 as fdcustid, 'FROM CLIENT' as custname, 'x' as city");
  const auto setting = [&](const std::string& value) {
    std::ofstream(folder + "/qvprops.xml") << "<root><sessionkeysecret>" + kKeySecret +
                                                  "</sessionkeysecret><allowclientdefinitions>" + value +
                                                  "</allowclientdefinitions></root>";
  };
  const auto clientRuns = [&] {
    return FormLoad("recordid=\"\"", "<docno>A-1</docno>", "fs1", sxml).find("FROM CLIENT") != std::string::npos;
  };
  setting("f");
  for (const std::string& value : {std::string("T"), std::string("f")}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    EXPECT_EQ(clientRuns(), value != "T") << "before " << value;
    EXPECT_EQ(clientRuns(), value != "T") << "before " << value << ", called again";
    setting(value);
    EXPECT_EQ(clientRuns(), value == "T") << value;
  }
}

TEST_P(NexoTStructE2E, LoadDataAnswersTheRecordOrDone) {
  const std::string loaded = Load("recordid=\"101\"");
  EXPECT_EQ(FieldValue(loaded, "docno"), "A-1");
  EXPECT_EQ(FieldValue(loaded, "custcity"), "Pune");
  EXPECT_EQ(FieldValue(Call("FastLoadData", {{"xml", Request("transid=\"fsord\" recordid=\"101\"")}, {"sxml", ""}}),
                       "docno"),
            "A-1");
  for (const char* id : {"0", "", " "}) {
    const std::string answer = Load("recordid=\"" + std::string(id) + "\"");
    EXPECT_EQ(Body(answer), "done") << id;
    EXPECT_NE(answer.find("{\"timetaken\""), std::string::npos) << answer;
  }
  // No open-record entry was made for the records not loaded.
  EXPECT_EQ(Value("select count(*) from qvtranscontrol where recordid = 0"), "0");
  EXPECT_EQ(Body(Load("recordid=\"101\" dataval=\"maybe\"")),
            R"({"error":[{"msg":"'maybe' is not a valid boolean value"}]})");
  EXPECT_EQ(FieldValue(Load("recordid=\"101\" dataval=\"false\""), "docno"), "A-1");
}

TEST_P(NexoTStructE2E, AFailedLoadDataWritesTheCaughtMessageToTheErrorLog) {
  const std::string answer = Call("LoadData", {{"s", Request("transid=\"nosuch\" recordid=\"101\"")}, {"sxml", ""}});
  ASSERT_NE(Body(answer).find("{\"error\""), std::string::npos) << answer;
  EXPECT_EQ(Value("select actname from qverrorlog"), "LoadData");
  EXPECT_NE(Value("select errormsg from qverrorlog"), "");
}

TEST_P(NexoTStructE2E, LoadActionsRunByTheirExactApplyValueAndTracesKeepNoSecrets) {
  const std::string key = Key("fs1", "admin");
  const std::string request = "<root sessionid=\"fs1\" username=\"admin\" password=\"pw-secret-1\" appsessionkey=\"" + key +
                              "\" qvpapp=\"proj\" trace=\"true\" transid=\"fsord\" recordid=\"\"><docno>A-1</docno></root>";
  // The password makes the session step a login, which this user cannot
  // pass; the trace is written all the same.
  Call("DoFormLoad", {{"xml", request}, {"sxml", ""}});
  Load("recordid=\"101\" trace=\"true\"");
  FormLoad("recordid=\"\" act=\"open\" trace=\"true\"");
  const std::string traces = FileTexts(folder, ".txt");
  ASSERT_NE(traces.find("Executing LoadData webservice"), std::string::npos);
  EXPECT_NE(traces.find("Action node in structure : <dl"), std::string::npos);
  EXPECT_NE(traces.find("Action node in structure : <fl"), std::string::npos);
  EXPECT_EQ(traces.find("Action node in structure : <lc"), std::string::npos);
  EXPECT_EQ(traces.find("pw-secret-1"), std::string::npos);
  EXPECT_EQ(traces.find(key), std::string::npos);
}

// A load's scripts open, save and close another record, and load and save
// one again, as a save's scripts do: with DoFormLoad and with LoadData of
// order 101, order 102 is saved (its modification time is set).
TEST_P(NexoTStructE2E, ALoadsScriptsSaveOtherRecordsAsASavesScriptsDo) {
  struct Case {
    std::string name, lines;
  } scripts[] = {
      {"withtransaction", "<l0>x := withtransaction({fsord}, 102)</l0><l1>x := savetrans()</l1><l2>x := endwith()</l2>"},
      {"loadandsave", "<l0>x := loadandsave({fsord}, {102})</l0>"},
  };
  const std::string shown = "<script><l0>showmessage('Data loaded')</l0></script>";
  for (const Case& c : scripts) {
    StoreForm("fsord", "fsord.xml", [&](std::string& xml) {
      xml.replace(xml.find(shown), shown.size(), "<script>" + c.lines + "</script>");
    });
    const std::pair<std::string, std::function<std::string()>> operations[] = {
        {"DoFormLoad", [&] { return FormLoad("recordid=\"\"", "<docno>A-1</docno>"); }},
        {"LoadData", [&] { return Load("recordid=\"101\""); }},
    };
    for (const auto& [operation, call] : operations) {
      SCOPED_TRACE(c.name + " in " + operation);
      Exec("update fdhdr set modifiedon = null");
      const std::string answer = call();
      EXPECT_EQ(FieldValue(answer, "docno"), "A-1") << answer;
      EXPECT_NE(Value("select modifiedon from fdhdr where fdhdrid = 102"), "");
      EXPECT_EQ(Value("select docno from fdhdr where fdhdrid = 102"), "B'2");
    }
  }
}

// A failure while the project closes replaces the whole answer with its
// error form. Here a load action's save posts a generation map while
// another session holds the trans-check table locked; an administrator
// ends each connection of the call that waits for it, the save's and then
// the one that clears the session's trans-check rows on closing.
TEST_P(NexoTStructE2E, AConnectionEndedWhileTheProjectClosesIsAnsweredAsTheCloseError) {
  StoreForm("dlv", "posting/dlv.xml");
  StoreForm("dlvlog", "posting/dlvlog.xml");
  Exec("insert into DLVHDR (DLVHDRID, ITEM, AMOUNT, NOTE) values (501, 'bolt', 5, 'copied on load')");
  StoreForm("fsord", "fsord.xml", [](std::string& xml) {
    const std::string from = "showmessage('Data loaded')";
    xml.replace(xml.find(from), from.size(), "copytrans({dlv},501,{})");
  });
  const bool pg = project->dbType == "postgre";
  std::unique_ptr<qv::sql::Connection> locker = project->Connect();
  const std::string lockerId = locker->Query(pg ? "select pg_backend_pid()" : "select connection_id()")->Text(0);
  if (pg) {
    locker->Execute("begin");
    locker->Execute("lock table qvp_transcheck in access exclusive mode");
  } else {
    locker->Execute("lock tables Qvp_TransCheck write");
  }
  std::atomic<bool> answered{false};
  std::atomic<int> ended{0};
  std::thread administrator([&] {
    std::unique_ptr<qv::sql::Connection> admin = project->Connect();
    // Only what waits for this test's lock: other tests share the servers.
    const std::string waiting =
        pg ? "select pid from pg_stat_activity where " + lockerId + " = any(pg_blocking_pids(pid))"
           : "select id from information_schema.processlist where db = database() and info like "
             "'%Qvp_TransCheck%' and id <> connection_id() and id <> " + lockerId;
    EndWaitingConnections(*admin, waiting, ended, [&] { return !answered; });
    // The lock goes with the answer, or at the deadline, so that a call
    // that would wait for ever still ends the test.
    locker->Execute(pg ? "rollback" : "unlock tables");
  });
  const std::string answer = Load("recordid=\"101\"");
  answered = true;
  administrator.join();
  EXPECT_EQ(ended, 2) << answer;
  // The close error alone: no key, no timing fragment, valid JSON.
  EXPECT_TRUE(answer.starts_with("{\"error\":[{\"msg\":\"")) << answer;
  const Json error = Json::parse(answer, nullptr, false);
  ASSERT_TRUE(error.is_object()) << answer;
  // The operation's message; the database's own words are the operator's.
  const std::string msg = error["error"][0].value("msg", "");
  EXPECT_TRUE(msg.ends_with(" failed on the database")) << answer;
  for (const char* words : {"terminating", "server closed", "Lost connection", "interrupted", "killed"})
    EXPECT_EQ(msg.find(words), std::string::npos) << answer;
  // The service goes on: with the table free the same load saves its copy.
  EXPECT_EQ(FieldValue(Load("recordid=\"101\""), "docno"), "A-1");
  EXPECT_EQ(Value("select count(*) from DLVLOG"), "1");
}

// The server ends a call's connection while the call's first statement
// waits (as a restart or an administrator ends it, or an idle cut a pooled
// one): nothing of the call was on it, so the statement runs again on a new
// connection and the call goes on. When that one is ended too, the call
// answers that it got no connection (a save with its failure marker),
// never the database's words, which go to the host's failed-call line.
TEST_P(NexoTStructE2E, ACallWhoseFirstStatementLostItsConnectionRunsItAgainOnANewOne) {
  const bool pg = project->dbType == "postgre";
  // The first statement of a load reads the project's properties; a save
  // first draws its connect number.
  const std::string loadTable = "qvprops", saveTable = pg ? "connectinfo" : "ConnectNoSeq";
  const std::string order = "<data transid=\"fsord\"><docno>R-9</docno><customer id=\"1\">Alpha Stores</customer>"
                            "<amount>5</amount></data>";
  const std::string noConnection = "Error in getting connection. Please try later...";
  struct Case {
    std::string operation, table;
    int ended;            // connections ended while they wait
    std::string answer;   // "" when the call does its work
  } const cases[] = {
      {"DoFormLoad", loadTable, 1, ""},
      {"DoFormLoad", loadTable, 2, R"({"error":[{"msg":")" + noConnection + R"("}]})"},
      {"SaveData", saveTable, 1, ""},
      {"SaveData", saveTable, 2, R"({"error":[{"msg":")" + noConnection + R"("}]}*$*{"result":[{"save": "failure"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation + " with " + std::to_string(c.ended) + " ended");
    std::unique_ptr<qv::sql::Connection> locker = project->Connect();
    const std::string lockerId = locker->Query(pg ? "select pg_backend_pid()" : "select connection_id()")->Text(0);
    if (pg) {
      locker->Execute("begin");
      locker->Execute("lock table " + c.table + " in access exclusive mode");
    } else {
      locker->Execute("lock tables " + c.table + " write");
    }
    std::atomic<int> ended{0};
    std::thread administrator([&] {
      std::unique_ptr<qv::sql::Connection> admin = project->Connect();
      // Only what waits for this test's lock: other tests share the servers.
      const std::string waiting =
          pg ? "select pid from pg_stat_activity where " + lockerId + " = any(pg_blocking_pids(pid))"
             : "select id from information_schema.processlist where db = database() and id <> connection_id() and "
               "id <> " + lockerId + " and state like 'Waiting for table%'";
      EndWaitingConnections(*admin, waiting, ended, [&] { return ended < c.ended; });
      locker->Execute(pg ? "rollback" : "unlock tables");
    });
    const std::string before = host->Output();
    const std::string answer =
        c.operation == "SaveData"
            ? Call("SaveData", {{"xml", Request("", order)}, {"sxml", ""}})
            : FormLoad("recordid=\"101\"", "<docno>A-1</docno>");
    administrator.join();
    EXPECT_EQ(ended, c.ended) << answer;
    if (c.answer.empty()) {
      if (c.operation == "SaveData") EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      else EXPECT_EQ(FieldValue(answer, "docno"), "A-1") << answer;
      continue;
    }
    EXPECT_EQ(Body(answer), c.answer);
    const std::string added = host->Output().substr(before.size());
    const size_t at = added.find(" failed call: service=NexoTStruct");
    ASSERT_NE(at, std::string::npos) << added;
    const std::string line = added.substr(at, added.find('\n', at) - at);
    EXPECT_NE(line.find(pg ? "terminating connection" : "Lost connection"), std::string::npos) << line;
  }
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'R-9'"), "1");
}

TEST_P(NexoTStructE2E, TwentyFiveConcurrentFormLoadsAreEachAnswered) {
  std::vector<std::string> answers(25);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] {
      answers[i] = FormLoad("recordid=\"\"", i % 2 ? "<docno>A-1</docno>" : "<docno>B'2</docno>");
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(FieldValue(answers[i], "qvp_recid1"), i % 2 ? "101" : "102") << answers[i];
}

TEST_P(NexoTStructE2E, ADatabaseThatIsDownIsAnsweredAtOnceCallAfterCall) {
  // Nobody listens on port 1: every connect is refused, a failure that may pass.
  const std::string down = project->EntryXml("proj", "", 1);
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << down << "</connections>";
  // The key of that entry: a key names the entry's server.
  pugi::xml_document entry;
  ASSERT_TRUE(entry.load_string(down.c_str()));
  const std::string key = MakeSessionKey(kKeySecret, "fs1", "admin", entry.document_element(), KeyTimeId(Now()));
  const std::string request = "<root sessionid=\"fs1\" username=\"admin\" appsessionkey=\"" + key +
                              "\" qvpapp=\"proj\" transid=\"fsord\" recordid=\"\"><docno>A-1</docno></root>";
  const auto started = std::chrono::steady_clock::now();
  for (int call = 0; call < 6; ++call) {
    const auto before = std::chrono::steady_clock::now();
    const std::string answer = Call("DoFormLoad", {{"xml", request}, {"sxml", ""}});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    EXPECT_NE(answer.find("Error in getting connection. Please try later..."), std::string::npos) << answer;
    // Its retries stay well under a second; the calls after it fail at once.
    EXPECT_LT(ms.count(), 1500) << "call " << call;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  // Up again, the next call is served.
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << "</connections>";
  EXPECT_EQ(FieldValue(FormLoad("recordid=\"\"", "<docno>A-1</docno>"), "qvp_recid1"), "101");
}

QV_ON_EVERY_ENGINE(NexoTStructE2E);

}  // namespace
}  // namespace qv::testing
