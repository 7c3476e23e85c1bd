// SaveData end to end through qvhost, on every test engine: the order form
// fdord (header and an item grid) saved new and edited, its answers split
// and unsplit, refusals, validation and constraint failures, the
// global-variables form, and the automatic print of an imported report
// template in the output format of its link.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/uJson.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "services/form/FormHostTest.h"
#include "services/form/FormNotifyFixture.h"
#include "services/form/ProcessFormFixture.h"
#include "structureimport/uImportDiff.h"
#include "testsupport/QueueRecorder.h"
#include "workflow/uQvPEGProcessFixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class SaveDataE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The order number is generated.
    StoreNumberedOrderForm();
  }

  std::string Save(const std::string& attributes, const std::string& data, const std::string& extra = "",
                   const std::string& session = "fs1", const std::string& sxml = "") {
    return Call("SaveData",
                {{"xml", Request(attributes, "<data transid=\"fdord\">" + data + "</data>" + extra, session)},
                 {"sxml", sxml}});
  }
  static std::string NewOrder(const std::string& amount = "1250.5") {
    return "<qvp_recid1>0</qvp_recid1><docno></docno>"
           "<customer id=\"1\">Alpha Stores</customer><custcity>Pune</custcity>"
           "<amount>" + amount + "</amount><docdate>05/03/2024</docdate><status>Open</status>"
           "<remarks>new</remarks>"
           "<qvp_recid2>0</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
           "<qvp_recid2>0</qvp_recid2><item rowno=\"2\">nut</item><qty rowno=\"2\">5</qty>";
  }
  // text with every `from` as `to`.
  static std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  }
  std::string Count(const std::string& table) { return Value("select count(*) from " + table); }
  // The numbered order form with a calculated field that calls `call`
  // (executeapi's arguments) at each save.
  void StoreOrderFormCalling(const std::string& call) {
    Exec("delete from Sequence");  // stored again below with the form
    StoreNumberedOrderForm([&](std::string& xml) {
      xml.insert(xml.find("<dc2 cat"),
                 "<apicall cat=\"field\"><a1>apicall</a1><a2>Api</a2><a3>Character</a3><a4>200</a4><a5>0</a5>"
                 "<a6>calculate</a6><a7/><a9>True</a9><a12>False</a12><a13>executeapi(" + call +
                     ")</a13><a15>True</a15></apicall>");
    });
  }
};

TEST_P(SaveDataE2E, RequestsWithoutProjectOrDataAreRefusedBeforeTheProjectOpens) {
  struct Case {
    std::string request, answer;
  } cases[] = {
      {"<root sessionid=\"fs1\"><data transid=\"fdord\"/></root>",
       R"({"error":[{"msg":"qvpapp tag not specified in call to webservice savedata"}]}*$*{"result":[{"save": "failure"}]})"},
      {"<root sessionid=\"fs1\" qvpapp=\"proj\"/>",
       R"({"error":[{"msg":"data tag not specified in call to webservice savedata"}]}*$*{"result":[{"save": "failure"}]})"},
      {"<root sessionid=\"fs1\" qvpapp=\"proj\" splitresultforclient=\"false\"/>",
       R"({"error":[{"msg":"data tag not specified in call to webservice savedata"}]}*$*{"result":[{"save": "failure"}]})"},
      {"<root sessionid=\"fs1\" qvpapp=\"proj\" splitresultforclient=\"maybe\"><data transid=\"fdord\"/></root>",
       R"({"error":[{"msg":"'maybe' is not a valid boolean value"}]}*$*{"result":[{"save": "failure"}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("SaveData", {{"xml", c.request}, {"sxml", ""}}), c.answer) << c.request;
  EXPECT_EQ(Count("qverrorlog"), "0");
}

TEST_P(SaveDataE2E, ANewOrderWithItsGridIsSavedAndAnsweredSplitOrUnsplit) {
  const std::string split = Body(Save("", NewOrder()));
  const std::string id = Value("select max(fdhdrid) from fdhdr");
  EXPECT_EQ(split, "{\"message\":[{\"msg\":\"Order Saved (Order no-ORD-0001),recordid=" + id +
                       "\"}]}*$*{\"result\":[{\"save\": \"success\"}]}")
      << split;
  EXPECT_EQ(Value("select docno from fdhdr where fdhdrid = " + id), "ORD-0001");
  EXPECT_EQ(Value("select count(*) from fditems where fdhdrid = " + id), "2");

  const std::string unsplit = Body(Save("splitresultforclient=\"false\"", NewOrder("7")));
  const Json j = Json::parse(unsplit, nullptr, false);
  ASSERT_TRUE(j.is_object()) << unsplit;
  const std::string second = Value("select max(fdhdrid) from fdhdr");
  EXPECT_EQ(j.dump(), Json::parse("{\"message\":{\"msg\":\"Order Saved\",\"Order no\":\"ORD-0002\",\"recordid\":\"" +
                                  second + "\"},\"result\":{\"save\":\"success\"}}")
                          .dump());
  // Member order matters to clients.
  EXPECT_LT(unsplit.find("\"Order no\""), unsplit.find("\"recordid\"")) << unsplit;
}

// A new order that names its numbered field, a header field or a grid row
// more than once is refused naming it, before a number is drawn: nothing is
// stored and the sequence stays; once named once, the order takes the next
// number and answers the number it holds.
TEST_P(SaveDataE2E, AFieldOrAGridRowGivenTwiceIsRefusedBeforeANumberIsDrawn) {
  struct Case {
    std::string what, data, refusal;
  } cases[] = {
      {"the numbered field three times",
       ReplaceAll(NewOrder(), "<docno></docno>", "<docno></docno><docno></docno><docno></docno>"),
       "Field docno is given more than once"},
      {"a header field twice", ReplaceAll(NewOrder(), "<amount>1250.5</amount>", "<amount>100</amount><amount>200</amount>"),
       "Field amount is given more than once"},
      {"two grid rows at row 1", ReplaceAll(NewOrder(), "rowno=\"2\"", "rowno=\"1\""), "Row 1 of dc2 is given more than once"},
      {"one grid row's field twice", NewOrder() + "<qty rowno=\"2\">6</qty>", "Row 2 of dc2 is given more than once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = Body(Save("", c.data));
    EXPECT_EQ(answer, "{\"error\":[{\"msg\":\"" + c.refusal + "\"}]}*$*{\"result\":[{\"save\": \"failure\"}]}");
    EXPECT_EQ(Count("fdhdr where docno like 'ORD-%'"), "0");
    EXPECT_EQ(Value("select lastno from Sequence where transtype = 'fdord'"), "1");
  }
  const std::string answer = Body(Save("", NewOrder()));
  EXPECT_NE(answer.find("Order Saved (Order no-ORD-0001)"), std::string::npos) << answer;
  EXPECT_EQ(Count("fdhdr where docno = 'ORD-0001'"), "1");
  EXPECT_EQ(Value("select lastno from Sequence where transtype = 'fdord'"), "2");
}

TEST_P(SaveDataE2E, AnEditedOrderLosesItsDeletedRowsKeepsItsChangedOnesAndAnswersRowIds) {
  const std::string answer = Body(Save(
      "frameno=\"2\" activerow=\"1\" qvp_recid=\"T\"",
      "<qvp_recid1>101</qvp_recid1><docno>A-1</docno><customer id=\"1\">Alpha Stores</customer>"
      "<custcity>Pune</custcity><amount ov=\"1500.50\">99</amount><docdate>05/03/2024</docdate>"
      "<status>Open</status><remarks>changed</remarks>"
      "<qvp_recid2>1001</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\" ov=\"2.00\">7</qty>",
      "<delrows><dc2><qvp_recid2>1002</qvp_recid2><item>nut</item><qty>5</qty></dc2></delrows>"
      "<changedrows><dc2>1</dc2></changedrows>"));
  EXPECT_NE(answer.find("recordid=101"), std::string::npos) << answer;
  // With the row-id request every DC comes back with its record ids.
  EXPECT_NE(answer.find("{\"n\":\"qvp_recid1\",\"v\":\"101\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("{\"n\":\"qvp_recid2\",\"v\":\"1001\""), std::string::npos) << answer;
  EXPECT_EQ(Value("select count(*) from fditems where fdhdrid = 101"), "1");
  EXPECT_EQ(std::stod(Value("select qty from fditems where fdhdrid = 101")), 7);
  EXPECT_EQ(Value("select remarks from fdhdr where fdhdrid = 101"), "changed");
  // "t" is not the row-id request.
  const std::string plain = Body(Save("qvp_recid=\"t\"", NewOrder()));
  EXPECT_EQ(plain.find("qvp_recid1"), std::string::npos) << plain;
}

TEST_P(SaveDataE2E, AUserWithoutTheSaveRightIsRefusedAndNothingIsWritten) {
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
       "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">-1</c1></tc></root>', 1)");
  const std::string before = Count("fdhdr");
  const std::string answer = Save("", NewOrder(), "", "fs2");
  // A refusal, not a failure: the answer carries the next key.
  EXPECT_TRUE(answer.starts_with("{\"appsessionkey\"")) << answer;
  EXPECT_EQ(Body(answer), "<error>Access denied for saving this transaction</error>");
  EXPECT_EQ(Count("fdhdr"), before);
  // A user whose role does not reach the form at all.
  EXPECT_EQ(Body(Save("", NewOrder(), "", "fs3")),
            R"({"error":[{"msg":"User does not have access to this structure..."}]}*$*{"result":[{"save": "failure"}]})");
  EXPECT_EQ(Count("fdhdr"), before);
}

TEST_P(SaveDataE2E, FailuresAreAnsweredWithTheFieldOrTheConstraintsMessageAndLogged) {
  // A validation error names its field and starts no transaction.
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    const std::string open = "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </remarks>";
    xml.replace(xml.find(open), open.size(),
                "<a6>accept</a6><a7/><a9>False</a9><a12>True</a12><a15>True</a15></remarks>");
  });
  const std::string before = Count("fdhdr");
  const std::string order = ReplaceAll(NewOrder(), "<remarks>new</remarks>", "<remarks></remarks>");
  // The field is a member of its own that the client reads, split or not.
  const std::string invalid = Body(Save("", order));
  EXPECT_EQ(invalid, "{\"error\":[{\"msg\":\"Remarks* cannot be left empty.\" , \"errfld\" : \"remarks,1\"}]}"
                     "*$*{\"result\":[{\"save\": \"failure\"}]}");
  const Json parts = Json::parse(invalid.substr(0, invalid.find("*$*")), nullptr, false);
  ASSERT_TRUE(parts.is_object()) << invalid;
  EXPECT_EQ(parts["error"][0]["msg"], "Remarks* cannot be left empty.");
  EXPECT_EQ(parts["error"][0]["errfld"], "remarks,1");
  const std::string unsplit = Body(Save("splitresultforclient=\"false\"", order));
  const Json j = Json::parse(unsplit, nullptr, false);
  ASSERT_TRUE(j.is_object()) << unsplit;
  EXPECT_EQ(j["error"]["msg"], "Remarks* cannot be left empty.");
  EXPECT_EQ(j["error"]["errfld"], "remarks,1");
  EXPECT_EQ(j["result"]["save"], "failure");
  EXPECT_EQ(Count("fdhdr"), before);
  EXPECT_EQ(Value("select actname from qverrorlog"), "SaveData");
  EXPECT_NE(Value("select errormsg from qverrorlog").find("cannot be left empty"), std::string::npos);

  // A constraint of the database answers its message from the constraints
  // table, and the save is rolled back with its grid rows.
  StoreForm("fdord", "formdata/fdord.xml");
  Exec("create unique index fdhdr_docno_uq on fdhdr (docno)");
  Exec("insert into qvconstraints (constraint_name, msg) values ('fdhdr_docno_uq', 'Order number taken')");
  const std::string items = Count("fditems");
  const std::string taken =
      Body(Save("", ReplaceAll(NewOrder(), "<docno></docno>", "<docno>A-1</docno>")));
  // No field caused it, so none is named (not the last one validated).
  EXPECT_EQ(taken, "{\"error\":[{\"msg\":\"Order number taken\"}]}*$*{\"result\":[{\"save\": \"failure\"}]}");
  EXPECT_EQ(Count("fdhdr"), before);
  EXPECT_EQ(Count("fditems"), items);
}

// What the database refuses of a save (a number too large for its column, a
// text too long, a text its column cannot read) is answered as the save's
// failure; the database's own text goes to the host's log.
TEST_P(SaveDataE2E, ADatabasesRefusalIsAnsweredAsTheSavesFailureAndItsTextLoggedForTheOperator) {
  const bool pg = GetParam() == "postgre";
  struct Case {
    std::string alter, from, to, logged;
  } const cases[] = {
      {"", "<amount>1250.5</amount>", "<amount>99999999999</amount>",
       pg ? "numeric field overflow" : "Out of range value for column"},
      {pg ? "alter table fdhdr alter column remarks type varchar(3)" : "alter table fdhdr modify remarks varchar(3)",
       "<remarks>new</remarks>", "<remarks>longer</remarks>",
       pg ? "value too long for type character varying(3)" : "Data too long for column"},
      {pg ? "alter table fdhdr alter column custcity type numeric(10) using null"
          : "alter table fdhdr modify custcity numeric(10)",
       "<custcity>Pune</custcity>", "<custcity>Pune</custcity>",
       pg ? "invalid input syntax for type numeric" : "Incorrect decimal value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    Exec("update fdhdr set remarks = null, custcity = null");
    if (!c.alter.empty()) Exec(c.alter);
    const std::string before = Count("fdhdr");
    EXPECT_EQ(Body(Save("", ReplaceAll(NewOrder(), c.from, c.to))),
              R"({"error":[{"msg":"SaveData failed on the database"}]}*$*{"result":[{"save": "failure"}]})");
    EXPECT_EQ(Count("fdhdr"), before);
    EXPECT_NE(host->Output().find("SaveData refused by the database: " + c.logged), std::string::npos)
        << host->Output();
  }
  // A trigger of the project speaks to its users: its message is answered.
  Exec("update fdhdr set remarks = null, custcity = null");
  if (pg) {
    Exec("create function fdhdr_refuse() returns trigger language plpgsql as "
         "$$ begin raise exception 'Amount over the credit limit'; end $$");
    Exec("create trigger fdhdr_refuse before insert on fdhdr for each row execute function fdhdr_refuse()");
  } else {
    Exec("create trigger fdhdr_refuse before insert on fdhdr for each row "
         "signal sqlstate '45000' set message_text = 'Amount over the credit limit'");
  }
  Exec(pg ? "alter table fdhdr alter column custcity type varchar(40)"
          : "alter table fdhdr modify custcity varchar(40)");
  EXPECT_EQ(Body(Save("", NewOrder())),
            R"({"error":[{"msg":"Amount over the credit limit"}]}*$*{"result":[{"save": "failure"}]})");
}

// A save the server ends as a deadlock's victim (as MariaDB ends a save
// that meets its table's ALTER) runs once more on the server: a victim once
// is saved once, with its rows; a victim twice is answered as the save's
// failure after its second attempt, and nothing of it is stored. The
// attempts are counted where a rollback cannot undo them.
TEST_P(SaveDataE2E, ADeadlockVictimsSaveRunsOnceMore) {
  MakeInsertsDeadlockVictims("fdhdr");
  struct Case {
    int victims;
    bool saved;
  } const cases[] = {{1, true}, {2, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.victims);
    SetDeadlockVictims(c.victims);
    const std::string before = Count("fdhdr");
    const std::string rowsBefore = Count("fditems");
    const std::string answer = Body(Save("", NewOrder()));
    if (c.saved) {
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
      EXPECT_EQ(std::stoi(Count("fdhdr")), std::stoi(before) + 1);
      EXPECT_EQ(std::stoi(Count("fditems")), std::stoi(rowsBefore) + 2);
    } else {
      EXPECT_EQ(answer, R"({"error":[{"msg":"SaveData failed on the database"}]}*$*{"result":[{"save": "failure"}]})");
      EXPECT_EQ(Count("fdhdr"), before);
      EXPECT_EQ(Count("fditems"), rowsBefore);
    }
    EXPECT_EQ(DeadlockAttempts(), std::to_string(std::min(c.victims + 1, 2)));
  }
  EXPECT_EQ(Value("select count(distinct docno) from fdhdr"), Count("fdhdr"));
}

// A new record's attachments are all the save stored: those its own script
// inserts as rows by SQL are answered too, as a load of the record would.
TEST_P(SaveDataE2E, AttachmentRowsTheSavesScriptInsertsAreAnswered) {
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    xml.insert(xml.rfind("</root>"),
               "<actions><after apply=\"After save transaction\"><s op=\"5\" task=\"scripts\"><p><l><x>"
               "x := firesql({q1}, {insert into fdordattach (recordid, recid, filename, blobno) "
               "select :recordid, concat('', :recordid, '$made.pdf'), 'made.pdf', 1})</x></l></p></s></after>"
               "</actions>");
  });
  const std::string answer = Body(Save("", ReplaceAll(NewOrder(), "<docno></docno>", "<docno>S-1</docno>")));
  ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
  EXPECT_EQ(Value("select count(*) from fdordattach where filename = 'made.pdf'"), "1");
  EXPECT_NE(answer.find("{\"attachment\":[{\"att\":\"made.pdf\"}]}"), std::string::npos) << answer;
}

// A save whose attempt called another server (an executeapi of the form's
// expressions) is not run again as a deadlock's victim, so that the call
// does not go out twice: it is answered as the save's failure, and nothing
// of it is stored.
TEST_P(SaveDataE2E, ADeadlockVictimsSaveThatCalledAnotherServerIsNotRunAgain) {
  QueueRecorder peer;
  StoreOrderFormCalling("{1},{" + peer.Url() + "},{orders},{post},{},{},{saved},{},{},{},{},{}");
  MakeInsertsDeadlockVictims("fdhdr");
  const std::string before = Count("fdhdr");
  ASSERT_NE(Body(Save("", NewOrder())).find("{\"save\": \"success\"}"), std::string::npos);
  const size_t callsOfASave = peer.Posts().size();
  ASSERT_GT(callsOfASave, 0u);
  SetDeadlockVictims(1);
  EXPECT_EQ(Body(Save("", NewOrder())),
            R"({"error":[{"msg":"SaveData failed on the database"}]}*$*{"result":[{"save": "failure"}]})");
  EXPECT_EQ(peer.Posts().size(), 2 * callsOfASave);
  EXPECT_EQ(DeadlockAttempts(), "1");
  EXPECT_EQ(std::stoi(Count("fdhdr")), std::stoi(before) + 1);
}

// A save whose field calls a server that answers a PDF keeps the document
// in the caller's session folder, and its copy too; a folder or file name
// the request's variables set never makes or overwrites a file elsewhere.
TEST_P(SaveDataE2E, ADownloadedDocumentGoesOnlyIntoTheSessionFolder) {
  QueueRecorder peer;
  peer.AnswerAs("application/pdf");
  peer.Answer("%PDF-1.4 the order");
  StoreOrderFormCalling("{1},{" + peer.Url() +
                        "},{orders},{get},{},{qvdownloadfilepath=:dl,qvdownloadfilename=:fn},{},{},{},{},{},{}");
  const fs::path services(folder), session = services / "Quvex" / "fs1";
  const fs::path outside = services.parent_path() / (services.filename().string() + "-outside");
  fs::create_directories(outside);
  std::ofstream(outside / "victim.xml") << "<victim/>";
  auto text = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string props = text(services / "qvprops.xml");
  struct Case {
    std::string folder, name;
    fs::path written;  // "" when the document is kept nowhere
  } const cases[] = {
      {"", "order.pdf", session / "API Downloads/order.pdf"},
      {"copies", "copy.pdf", session / "copies/copy.pdf"},
      {outside.string() + "/", "victim.xml", ""},
      {outside.string() + "/made/on/the/way/", "x.pdf", ""},
      {"../../", "qvprops.xml", ""},
      {"../fs2/", "theirs.pdf", ""},
      {"", "../../../" + outside.filename().string() + "/victim.xml", session / "API Downloads/victim.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.name);
    const std::string vars = "<globalvars><dl>" + c.folder + "</dl><fn>" + c.name + "</fn></globalvars>";
    EXPECT_NE(Body(Save("", NewOrder(), vars)).find("Order Saved"), std::string::npos);
    if (!c.written.empty()) {
      EXPECT_EQ(text(c.written), "%PDF-1.4 the order");
    }
  }
  EXPECT_EQ(text(outside / "victim.xml"), "<victim/>");
  EXPECT_FALSE(fs::exists(outside / "made"));
  EXPECT_EQ(text(services / "qvprops.xml"), props);
  EXPECT_FALSE(fs::exists(services / "Quvex/fs2/theirs.pdf"));
  EXPECT_FALSE(fs::exists(services / "API Downloads"));
  fs::remove_all(outside);
}

// A push from a save's script keeps the relay's answer in the Redis the
// request names, under the project the client named, as a long call does:
// only in a server of the server's redisconns.xml, with that entry's
// password; a server the file does not list gets nothing.
TEST_P(SaveDataE2E, AScriptsPushKeepsItsAnswerUnderTheProjectsName) {
  const auto redis = RedisServer();
  QV_REQUIRE_SERVER(redis, "Redis");
  std::ofstream(folder + "/redisconns.xml") << "<root><notify><host>" << redis->host << "</host><port>" << redis->port
                                            << "</port><pwd>" << redis->password << "</pwd></notify></root>";
  QueueRecorder relay;
  StoreAppVars("<QvFCMLegacySendURL value=\"" + relay.Url() + "\"/><QvFCMServerKey value=\"k\"/>");
  const std::string vars;
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    xml.insert(xml.rfind("</root>"), "<actions><after apply=\"After save transaction\"><s op=\"5\" task=\"scripts\">"
                                     "<p><l><x>x := notify({admin}, {Hi}, {Body}, {})</x></l></p></s></after></actions>");
  });
  // The same server by a name the file does not hold, then by its own; each
  // save's relay answer is its own, so that another run's keys tell nothing.
  int docno = 0;
  for (const std::string& named : {std::string("localhost"), redis->host}) {
    SCOPED_TRACE(named);
    const std::string relayed = "{\"success\":1,\"failure\":0,\"run\":\"" + UniqueName("push") + "\"}";
    relay.Answer(relayed);
    const std::string server = " redisserver=\"" + named + "\" redisportno=\"" + std::to_string(redis->port) +
                               "\" redispwd=\"not the password\"";
    const TDateTime before = Now();
    const std::string answer = Body(
        Save(server, ReplaceAll(NewOrder(), "<docno></docno>", "<docno>N-" + std::to_string(++docno) + "</docno>"), vars));
    const TDateTime after = Now();
    ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    ASSERT_EQ(relay.Posts().size(), static_cast<size_t>(docno));
    TGeneralFunctions g;
    const std::string host = redis->host + ":" + std::to_string(redis->port);
    bool byProject = false, bySchema = false;
    for (TDateTime t = before - 1.0 / 86400; t <= after + 1.0 / 86400; t += 1.0 / 86400) {
      byProject |= g.GetValuesFromRedis(host, TGeneralFunctions::NotifyKey("proj", "admin", t), redis->password) == relayed;
      bySchema |=
          g.GetValuesFromRedis(host, TGeneralFunctions::NotifyKey(project->schema, "admin", t), redis->password) == relayed;
    }
    EXPECT_EQ(byProject, named == redis->host);
    EXPECT_FALSE(bySchema);
  }
}

// Where a push goes and the key it sends are the project's: a clerk's
// request variables that name another relay or key change nothing, and a
// project without them sends nothing. A setting the project gives by its
// script (as the designer stores one, in "l" lines, or as text) is what the
// script gives.
TEST_P(SaveDataE2E, APushGoesToTheProjectsRelayWhateverTheRequestsVariablesSay) {
  QueueRecorder relay, clerks;
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    xml.insert(xml.rfind("</root>"), "<actions><after apply=\"After save transaction\"><s op=\"5\" task=\"scripts\">"
                                     "<p><l><x>x := notify({admin}, {Hi}, {Body}, {})</x></l></p></s></after></actions>");
  });
  Exec("insert into qv_mobilenotify (username, projectname, firebase_id) values ('admin', 'proj', 'ADMIN-DEVICE')");
  const std::string project =
      "<QvFCMLegacySendURL value=\"" + relay.Url() + "\"/><QvFCMServerKey value=\"project-key\"/>";
  struct Case {
    std::string appvars, globalvars;
    size_t relayPosts;
  } const cases[] = {
      {project, "<QvFCMLegacySendURL>" + clerks.Url() + "</QvFCMLegacySendURL>", 1},
      {project, "<QvFCMServerKey>clerks-key</QvFCMServerKey><QvFCMSendMsgURL>" + clerks.Url() + "</QvFCMSendMsgURL>", 1},
      {"", "<QvFCMLegacySendURL>" + clerks.Url() + "</QvFCMLegacySendURL><QvFCMServerKey>k</QvFCMServerKey>", 0},
      {"<QvFCMLegacySendURL value=\"\"><l>QvFCMLegacySendURL := {" + relay.Url() +
           "}</l></QvFCMLegacySendURL><QvFCMServerKey value=\"\"><l>k := {project}</l><l>QvFCMServerKey := k + "
           "{-key}</l></QvFCMServerKey>",
       "<QvFCMLegacySendURL>" + clerks.Url() + "</QvFCMLegacySendURL><QvFCMServerKey>k</QvFCMServerKey>", 1},
      {"<QvFCMLegacySendURL value=\"\">QvFCMLegacySendURL := {" + relay.Url() +
           "}</QvFCMLegacySendURL><QvFCMServerKey value=\"project-key\"/>",
       "", 1},
  };
  int docno = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appvars + " " + c.globalvars);
    StoreAppVars(c.appvars);
    const size_t before = relay.Posts().size();
    const std::string answer =
        Body(Save("", ReplaceAll(NewOrder(), "<docno></docno>", "<docno>P-" + std::to_string(++docno) + "</docno>"),
                  "<globalvars>" + c.globalvars + "</globalvars>"));
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    EXPECT_EQ(relay.Posts().size() - before, c.relayPosts);
    if (c.relayPosts) {
      EXPECT_EQ(relay.LastAuthorization(), "key=project-key");
    }
  }
  EXPECT_TRUE(clerks.Posts().empty());
}

// An outside call waits as long as the project says, within bounds: a
// request's time-out of 0 (no time-out) or a stored one of 0 waits no longer
// than the bound on a server that holds its answer.
TEST_P(SaveDataE2E, AnOutsideCallsTimeOutIsTheProjectsAndBounded) {
  QueueRecorder silent;
  silent.OnArrival([](const std::string&) { std::this_thread::sleep_for(std::chrono::seconds(3)); });
  StoreOrderFormCalling("{1},{" + silent.Url() + "},{orders},{post},{},{},{saved},{},{},{},{},{}");
  struct Case {
    std::string appvars, globalvars;
  } const cases[] = {
      {"<Qvp_RequestTimeOut value=\"300\"/>", "<Qvp_RequestTimeOut>0</Qvp_RequestTimeOut>"},
      {"<Qvp_RequestTimeOut value=\"0\"/>", ""},
      {"<Qvp_RequestTimeOut value=\"300\"/>", "<Qvp_RequestTimeOut>600000</Qvp_RequestTimeOut>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appvars + " " + c.globalvars);
    StoreAppVars(c.appvars);
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = Body(Save("", NewOrder(), "<globalvars>" + c.globalvars + "</globalvars>"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << answer;
  }
  EXPECT_GE(silent.Posts().size(), std::size(cases));
}

// Whether a save writes its outbound exchange row is the project's setting,
// its value or its script: a request's variable of that name changes
// nothing, either way.
TEST_P(SaveDataE2E, TheOutboundExchangeRowFollowsTheProjectsSettingAlone) {
  Exec("insert into qvpexchange (transid, tarninout) values ('fdord', 'o')");
  struct Case {
    std::string appvars, globalvars;
    int rows;
  } const cases[] = {
      {"<qvp_dataexchange value=\"yes\"/>", "", 1},
      {"<qvp_dataexchange value=\"Yes\"/>", "<qvp_dataexchange>no</qvp_dataexchange>", 1},
      {"", "<qvp_dataexchange>yes</qvp_dataexchange>", 0},
      {"<qvp_dataexchange value=\"no\"/>", "<QVP_DataExchange>yes</QVP_DataExchange>", 0},
      {"<qvp_dataexchange value=\"\"><l>qvp_dataexchange := {yes}</l></qvp_dataexchange>",
       "<qvp_dataexchange>no</qvp_dataexchange>", 1},
  };
  int docno = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appvars + " " + c.globalvars);
    StoreAppVars(c.appvars);
    const int before = std::stoi(Count("outbound where transid = 'fdord'"));
    const std::string answer = Body(Save("", ReplaceAll(NewOrder(), "<docno></docno>", "<docno>X-" + std::to_string(++docno) + "</docno>"),
                                         "<globalvars>" + c.globalvars + "</globalvars>"));
    ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    // The store writes no outbound row on MariaDB, whatever the setting.
    EXPECT_EQ(std::stoi(Count("outbound where transid = 'fdord'")) - before, GetParam() == "postgre" ? c.rows : 0);
  }
}

// A deleted grid row's file goes with the row: a save that fails, before its
// transaction or inside it, keeps both; the save that commits removes both.
TEST_P(SaveDataE2E, ADeletedRowsFileIsRemovedOnlyWhenTheSaveCommits) {
  StoreForm("fddoc", "formdata/fddoc.xml", [](std::string& xml) {
    const std::string open = "<a1>title</a1><a2>Title</a2><a3>Character</a3><a4>40</a4><a5>0</a5>\n"
                             "    <a6>accept</a6><a7/><a9>True</a9>";
    const size_t at = xml.find(open);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, open.size(), "<a1>title</a1><a2>Title</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
                                 "<a6>accept</a6><a7/><a9>False</a9>");
  });
  const std::filesystem::path scans = std::filesystem::path(folder) / "scans";
  std::filesystem::create_directories(scans);
  std::ofstream(scans / "a.txt") << "a";
  const std::string held = scans.string() + "/";
  Exec("insert into FDDOC (FDDOCID, TITLE) values (10, 'doc'), (20, 'taken')");
  Exec("insert into FDDOCROWS (FDDOCROWSID, FDDOCID, FDDOCROWSROW, QVPFILE_SCAN, QVPFILEPATH_SCAN) "
       "values (11, 10, 1, 'a.txt', '" + held + "')");
  Exec("create unique index fddoc_title_uq on fddoc (title)");
  const auto save = [&](const std::string& title) {
    // Row 11 goes; a new row keeps the grid from being empty.
    const std::string data = "<data transid=\"fddoc\"><qvp_recid1>10</qvp_recid1><title>" + title +
                             "</title><qvp_recid2>0</qvp_recid2><qvpfile_scan rowno=\"1\">new.txt</qvpfile_scan>"
                             "</data><delrows><dc2><qvp_recid2>11</qvp_recid2><qvpfile_scan>a.txt</qvpfile_scan>"
                             "<qvpfilepath_scan>" + held + "</qvpfilepath_scan></dc2></delrows>";
    return Body(Call("SaveData", {{"xml", Request("", data)}, {"sxml", ""}}));
  };
  struct Case {
    std::string title;
    bool saved;
  } cases[] = {
      {"", false},       // refused by validation, before the transaction
      {"taken", false},  // refused by the database, inside it
      {"doc", true},
  };
  for (const Case& c : cases) {
    const std::string answer = save(c.title);
    EXPECT_EQ(answer.find("{\"save\": \"success\"}") != std::string::npos, c.saved) << c.title << ": " << answer;
    EXPECT_EQ(Value("select count(*) from fddocrows where fddocrowsid = 11"), c.saved ? "0" : "1") << c.title;
    EXPECT_EQ(std::filesystem::exists(scans / "a.txt"), !c.saved) << c.title;
  }
}

TEST_P(SaveDataE2E, DataWithoutAFormNameIsRefusedForEverySessionAndTheHostAnswersOn) {
  const std::string refused = R"({"error":[{"msg":"transid tag not specified in call to webservice savedata"}]})"
                              R"(*$*{"result":[{"save": "failure"}]})";
  for (const std::string session : {"fs1", "fs3"})
    for (const std::string data : {"<data/>", "<data transid=\"\"/>", "<data transid=\"  \"><amount>1</amount></data>"}) {
      EXPECT_EQ(Body(Call("SaveData", {{"xml", Request("", data, session)}, {"sxml", ""}})), refused)
          << session << " " << data;
      ASSERT_EQ(host->WaitExit(std::chrono::milliseconds(0)), -1) << "qvhost ended on " << data;
    }
  const std::string saved = Body(Save("", NewOrder()));
  EXPECT_NE(saved.find("{\"save\": \"success\"}"), std::string::npos) << saved;
}

TEST_P(SaveDataE2E, ANumberIsStoredOnlyWhenItsTextReadsAsOne) {
  struct Case {
    std::string text;
    std::string stored;  // the amount stored; "" when the save is refused
  } cases[] = {
      {"101 or 1=1", ""}, {"1,2,3", ""},   {"--5", ""},     {"12abc", ""},        {"Rs. 100", ""},
      {"1.2.3", ""},      {"12,34", ""},   {"1,234.5,6", ""}, {"1e3", "1000"},    {"1,250.50", "1250.5"},
      {"12,34,567", "1234567"}, {"1,234,567.25", "1234567.25"}, {" -7 ", "-7"}, {"+3.5", "3.5"},
  };
  for (const Case& c : cases) {
    const std::string before = Count("fdhdr");
    const std::string answer = Body(Save("", ReplaceAll(NewOrder(), "<amount>1250.5</amount>", "<amount>" + c.text + "</amount>")));
    if (c.stored.empty()) {
      EXPECT_TRUE(answer.starts_with("{\"error\":[{\"msg\":\"'" + c.text + "' is not a valid floating point value"))
          << c.text << ": " << answer;
      EXPECT_TRUE(answer.ends_with("*$*{\"result\":[{\"save\": \"failure\"}]}")) << c.text << ": " << answer;
      EXPECT_EQ(Count("fdhdr"), before) << c.text;
    } else {
      ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << c.text << ": " << answer;
      const std::string id = Value("select max(fdhdrid) from fdhdr");
      EXPECT_EQ(std::stod(Value("select amount from fdhdr where fdhdrid = " + id)), std::stod(c.stored)) << c.text;
    }
  }
  // A grid's numbers are read the same way.
  const std::string before = Count("fdhdr");
  const std::string grid = Body(Save("", ReplaceAll(NewOrder(), "<qty rowno=\"2\">5</qty>", "<qty rowno=\"2\">5 or 1=1</qty>")));
  EXPECT_NE(grid.find("'5 or 1=1' is not a valid floating point value"), std::string::npos) << grid;
  EXPECT_EQ(Count("fdhdr"), before);
}

TEST_P(SaveDataE2E, AFormNotificationIsQueuedOnceForACommittedSaveOnly) {
  QueueRecorder queue;
  // The queue's address is the project's, never the client's: neither a
  // field nor a variable of that name in the request moves it.
  NotifyingOrderForm(
      queue.Url(), [&](const auto& edit) { StoreForm("fdord", "formdata/fdord.xml", edit); },
      [&](const std::string& sql) { Exec(sql); });
  const std::string saved = Body(Save("", NewOrder() + "<qvrmqapiurl>http://elsewhere.test/</qvrmqapiurl>",
                                      "<globalvars><QvRMQAPIURL>http://elsewhere.test/</QvRMQAPIURL></globalvars>"));
  ASSERT_NE(saved.find("{\"save\": \"success\"}"), std::string::npos) << saved;
  const auto posts = queue.PostsWhen(1);
  ASSERT_EQ(posts.size(), 1u);
  const std::string id = Value("select max(fdhdrid) from fdhdr");
  EXPECT_NE(posts[0].second.find("\\\"recordid\\\":\\\"" + id + "\\\""), std::string::npos) << posts[0].second;
  EXPECT_NE(posts[0].second.find("\\\"qvformnotifyid\\\":\\\"n1\\\""), std::string::npos);
  // A save that fails queues nothing.
  const std::string failed = Body(Save("", ReplaceAll(NewOrder(), "<amount>1250.5</amount>", "<amount>x</amount>")));
  EXPECT_NE(failed.find("{\"save\": \"failure\"}"), std::string::npos) << failed;
  EXPECT_EQ(Value("select count(*) from QvAPIJobDetails where servicename = 'PushToRMQ'"), "1");
  EXPECT_EQ(queue.Posts().size(), 1u);
}

// A queue that takes the message and never answers holds no save: the
// answer comes at once, and the message, kept with the record, is sent
// again until the queue takes it.
TEST_P(SaveDataE2E, AQueueThatHoldsHoldsNoSaveAndItsMessageIsSentAgain) {
  QueueRecorder queue;
  NotifyingOrderForm(
      queue.Url(), [&](const auto& edit) { StoreForm("fdord", "formdata/fdord.xml", edit); },
      [&](const std::string& sql) { Exec(sql); });
  Exec("insert into qvoutqueues (stransid, active, qvqueuesource, qvqueuename, allfields, printforms, "
       "fileattachments, createdon) values ('fdord', 't', 'form', 'orders', 't', 'f', 'f', '1')");
  // A post waits as the project's outside calls do: here a second.
  StoreAppVars("<QvRMQAPIURL value=\"" + queue.Url() + "\"/><Qvp_RequestTimeOut value=\"1000\"/>");
  queue.Hold(true);
  const auto started = std::chrono::steady_clock::now();
  const std::string saved = Body(Save("", NewOrder()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  ASSERT_NE(saved.find("{\"save\": \"success\"}"), std::string::npos) << saved;
  EXPECT_EQ(Value("select count(*) from QvAPIJobDetails where servicename = 'PushToRMQ'"), "2");
  // Both posts time out while held; once the queue answers, each goes again.
  for (int i = 0; i < 200 && queue.HeldRequests() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  queue.Hold(false);
  const auto posts = queue.PostsWhen(2, std::chrono::seconds(30));
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_TRUE(posts[0].second.find("Outbound Queue") != std::string::npos ||
              posts[1].second.find("Outbound Queue") != std::string::npos);
  std::string states;
  for (int i = 0; i < 100; ++i) {
    states = Value("select count(*) from QvAPIJobDetails where servicename = 'PushToRMQ' and status = 'Success'");
    if (states == "2") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(states, "2");
}

// An automatic print or a form notification whose condition runs a
// statement the database refuses fails alone: the save is answered and
// stored, and the host's log holds the refusal and names the failed rule.
TEST_P(SaveDataE2E, AnAfterSaveRuleWhoseConditionTheDatabaseRefusesKeepsTheSave) {
  const std::string refused = "getdelimitedstr({select nosuchcolumn from fdhdr}, {nosuchcolumn}, {,}) = {x}";
  const struct {
    const char* table;
    std::string rule, named;
  } cases[] = {
      {"QvAutoPrints",
       "insert into QvAutoPrints (stransid, createdon, formula_expr, printdoc, directprint) values ('fdord', '1', '" +
           refused + "', 'Monthly', 'f')",
       "After-save rule QvAutoPrints Monthly of form fdord"},
      {"QvFormNotify",
       "insert into QvFormNotify (qvformnotifyid, active, stransid, createdon, formula_expr) values ('n7', 't', "
       "'fdord', '1', '" + refused + "')",
       "After-save rule QvFormNotify n7 of form fdord"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    Exec(c.rule);
    const std::string before = Count("fdhdr");
    const std::string logged = host->Output();
    const std::string answer = Body(Save("", NewOrder()));
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    EXPECT_EQ(std::stoi(Count("fdhdr")), std::stoi(before) + 1);
    const std::string added = host->Output().substr(logged.size());
    EXPECT_NE(added.find("refused by the database: "), std::string::npos) << added;
    // Only PostgreSQL fails the rule: its transaction is spoilt by the refusal.
    if (GetParam() == "postgre") {
      EXPECT_NE(added.find(c.named), std::string::npos) << added;
    }
    Exec(std::string("delete from ") + c.table);
  }
}

TEST_P(SaveDataE2E, AFormNotificationsSubjectCarriesTheNumberTheSaveDrew) {
  QueueRecorder queue;
  NotifyingOrderForm(
      queue.Url(),
      [&](const auto& edit) {
        StoreForm("fdord", "formdata/fdord.xml", [&](std::string& xml) {
          edit(xml);
          const std::string plain = "<a1>docno</a1><a2>Order no</a2><a3>Character</a3><a4>20</a4><a5>0</a5>\n"
                                    "    <a6>accept</a6><a7/>";
          const size_t at = xml.find(plain);
          ASSERT_NE(at, std::string::npos);
          xml.replace(at, plain.size(), "<a1>docno</a1><a2>Order no</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
                                        "<a6>autogenerate</a6><a7><a41/></a7>");
        });
      },
      [&](const std::string& sql) { Exec(sql); });
  // The client shows the provisional number it was given, or none; another
  // save draws in between: each notification names the number its save drew.
  struct Case {
    std::string shown, drawn;
  } cases[] = {{"", "ORD-0001"}, {"ORD-0002", "ORD-0003"}, {"ORD-0003", "ORD-0004"}};
  size_t posted = 0;
  for (const Case& c : cases) {
    if (c.shown == "ORD-0002") Exec("UPDATE Sequence SET LASTNO = 3 WHERE TRANSTYPE = 'fdord'");
    const std::string saved = Body(Save("", ReplaceAll(NewOrder(), "<docno></docno>", "<docno>" + c.shown + "</docno>")));
    ASSERT_NE(saved.find("{\"save\": \"success\"}"), std::string::npos) << saved;
    EXPECT_EQ(Value("select docno from fdhdr where fdhdrid = (select max(fdhdrid) from fdhdr)"), c.drawn);
    const auto posts = queue.PostsWhen(posted + 1);
    ASSERT_EQ(posts.size(), ++posted);
    EXPECT_NE(posts.back().second.find("\\\"mailsub\\\":\\\"Order " + c.drawn + "\\\""), std::string::npos)
        << c.drawn << ": " << posts.back().second;
  }
}

TEST_P(SaveDataE2E, AnImportedReportTemplatePrintsAutomaticallyInItsLinksFormat) {
  // The template comes in through the structure import, which writes its
  // link with the output format its file name carries.
  const fs::path imports = fs::path(folder) / "import";
  fs::create_directories(imports);
  // Its title's memo named docno shows the saved order's number.
  std::ofstream(imports / "fdord$Monthly$$html.fr3")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Name=\"Report\"><TfrxReportPage Name=\"Page1\" "
         "PaperWidth=\"210\" PaperHeight=\"297\"><TfrxReportTitle Name=\"Title\" Height=\"40\"><TfrxMemoView "
         "Name=\"docno\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"no number\"/></TfrxReportTitle>"
         "</TfrxReportPage></TfrxReport>";
  {
    auto manager = project->Manager();
    manager->gf.StartPath = folder + "/";
    TQvProvider provider(manager.get());
    TImportDiff import(&provider, false);  // outside a service: no version log
    import.CompareOnly = false;
    import.FImpDir = imports.string() + "/";
    TStringList files, forms;
    files.Add((imports / "fdord$Monthly$$html.fr3").string());
    forms.Add("fdord");
    import.FFilestoImport = &files;
    import.SelectedTStruct = &forms;
    import.DoImportDiff();
    ASSERT_EQ(import.ErrorMessage, "");
  }
  Exec("INSERT INTO QvAutoPrints (stransid, createdon, formula_expr, printdoc, directprint) "
       "VALUES ('fdord', '1', '', 'Monthly', 'f')");
  const std::string answer = Body(Save("", NewOrder()));
  EXPECT_NE(answer.find(R"({"command":[{"cmd":"openfile","cmdval":"Monthly.html"}]})"), std::string::npos) << answer;
  // Not a PDF: the file lies in the session's folder itself.
  std::ifstream printed(folder + "/Quvex/fs1/Monthly.html");
  const std::string html((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("ORD-0001"), std::string::npos) << html;
}

TEST_P(SaveDataE2E, TheClientsStructureCannotChooseTheTables) {
  std::string sxml;
  {
    std::ifstream in(TestDataDir() + "/formdata/fdord.xml");
    std::stringstream text;
    text << in.rdbuf();
    sxml = text.str();
  }
  sxml = ReplaceAll(sxml, "<a5>fdhdr</a5>", "<a5>fdcust</a5>");
  const std::string customers = Count("fdcust");
  const std::string before = Count("fdhdr");
  const std::string answer = Body(Save("", NewOrder(), "", "fs1", sxml));
  EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
  EXPECT_EQ(Count("fdcust"), customers);
  EXPECT_EQ(std::stoi(Count("fdhdr")), std::stoi(before) + 1);
}

TEST_P(SaveDataE2E, TheGlobalVariablesFormSetsTheSessionsVariablesInsideTheSave) {
  Exec("create table qvglovar (qvglovarid numeric(15) primary key, fyear varchar(10), branch varchar(20), "
       "createdon timestamp, createdby varchar(30), modifiedon timestamp, username varchar(30), "
       "siteno numeric(5), cancel char(1), cancelremarks varchar(200), sourceid numeric(15), mapname varchar(30))");
  StoreForm("qvglo", "formdata/fdord.xml", [](std::string& xml) {
    xml = "<root tree=\"\" primaryfield=\"fyear\"><qvglo cat=\"tstruct\"><a1>qvglo</a1><a2>Globals</a2></qvglo>"
          "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Globals</a2><a3>1</a3><a5>qvglovar</a5><a6>False</a6></dc1>"
          "<fyear cat=\"field\"><a1>fyear</a1><a2>Year</a2><a3>Character</a3><a4>10</a4><a5>0</a5>"
          "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></fyear>"
          "<branch cat=\"field\"><a1>branch</a1><a2>Branch</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
          "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></branch></root>";
  });
  const auto saveGlobals = [&](const std::string& year) {
    return Body(Call("SaveData", {{"xml", Request("", "<globalvars><branch>old</branch><zone>west</zone></globalvars>"
                                                      "<data transid=\"qvglo\"><qvp_recid1>0</qvp_recid1><fyear>" +
                                                      year + "</fyear><branch>North</branch></data>")},
                                  {"sxml", ""}}));
  };
  const std::string saved = saveGlobals("2025");
  EXPECT_NE(saved.find("{\"save\": \"success\"}"), std::string::npos) << saved;
  // Existing entries keep their place and take the new value; new names follow.
  const std::string vars = Value("select appvars from qvmconnections where sessionid = 'fs1'");
  EXPECT_NE(vars.find("branch=North\r\nzone=west\r\n"), std::string::npos) << vars;
  EXPECT_NE(vars.find("fyear=2025\r\n"), std::string::npos) << vars;
  EXPECT_GT(vars.find("fyear="), vars.find("zone=")) << vars;
  EXPECT_EQ(Value("select appvars from qvmconnections where sessionid = 'fs2'"), "");

  // When the variables cannot be stored the save is undone.
  Exec("alter table qvmconnections drop column appvars");
  const std::string before = Count("qvglovar");
  const std::string failed = saveGlobals("2026");
  EXPECT_NE(failed.find("{\"error\":[{\"msg\":\"Error in Global Variables. "), std::string::npos) << failed;
  EXPECT_EQ(Count("qvglovar"), before);
}

// Every SaveData that answers a failure or a refusal leaves its one line in
// the host's log, a refused login too, and no password or key in it.
TEST_P(SaveDataE2E, EveryFailedOrRefusedSaveLeavesItsLineInTheHostsLog) {
  Exec("insert into qvusergroups (groupno, groupname, userroles, actflag) values (7, 'builders', 'default', 'T')");
  Exec("insert into qvusers (username, password, groupno, pageaccess, actflag) values ('ann', md5('ann-secret'), 7, "
       "'', 'T')");
  Exec("insert into qvuserlevelgroups (username, usergroup) values ('ann', 'builders')");
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
       "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">-1</c1></tc></root>', 1)");
  // Remarks may not be left empty.
  StoreForm("fdord", "formdata/fdord.xml", [](std::string& xml) {
    const std::string open = "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </remarks>";
    xml.replace(xml.find(open), open.size(),
                "<a6>accept</a6><a7/><a9>False</a9><a12>True</a12><a15>True</a15></remarks>");
  });
  const std::string order = "<data transid=\"fdord\">" + NewOrder() + "</data>";
  const auto login = [&](const std::string& user, const std::string& password) {
    return "<root sessionid=\"fs9\" username=\"" + user + "\" password=\"" + password +
           "\" qvpapp=\"proj\">" + order + "</root>";
  };
  struct Case {
    std::string what, request, user, error;
  } const cases[] = {
      {"a wrong password", login("ann", "Sec-wrong-password-1"), "ann", "Invalid username or password"},
      {"an unknown user", login("nobody9", "Sec-wrong-password-2"), "nobody9", "Invalid username or password"},
      {"a form that is not there", Request("", "<data transid=\"nosuch\">" + NewOrder() + "</data>"), "admin", ""},
      {"a value the form refuses",
       Request("", "<data transid=\"fdord\">" +
                       ReplaceAll(NewOrder(), "<remarks>new</remarks>", "<remarks></remarks>") + "</data>"),
       "admin", "Remarks* cannot be left empty."},
      {"a request without data", "<root sessionid=\"fs1\" qvpapp=\"proj\"/>", "-",
       "data tag not specified in call to webservice savedata"},
      {"a save the user's letter refuses", Request("", order, "fs2"), "clerk",
       "Access denied for saving this transaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = host->Output();
    const std::string answer = Call("SaveData", {{"xml", c.request}, {"sxml", ""}});
    EXPECT_EQ(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    const std::string added = host->Output().substr(before.size());
    const size_t at = added.find(" failed call: service=NexoTStruct operation=\"Saving data\"");
    ASSERT_NE(at, std::string::npos) << added;
    const std::string line = added.substr(at, added.find('\n', at) - at);
    EXPECT_NE(line.find(" user=" + c.user + " "), std::string::npos) << line;
    if (!c.error.empty()) {
      EXPECT_NE(line.find("error=\"" + c.error + "\""), std::string::npos) << line;
    }
    EXPECT_EQ(line.find("Sec-wrong-password"), std::string::npos) << line;
    EXPECT_EQ(line.find("errfld"), std::string::npos) << line;
    EXPECT_EQ(line.find("appsessionkey"), std::string::npos) << line;
  }
}

QV_ON_EVERY_ENGINE(SaveDataE2E);

// A save through qvhost of a form with a process definition starts the
// process: its task, status and status-table rows are written with the save.
TEST_P(ProcessSaveE2E, SaveDataThroughQvhostOpensAProcess) {
  Exec("insert into qvpdef_peg_processmaster (caption, ProcessTable, powner, pownerflg) values "
       "('Buy', 'pegolog', 'owner', '0')");
  Exec("insert into qvprocessdefv2 (qvprocessdefv2id, processname, TaskName, TaskType, IndexNo, groupwithprior, "
       "transid, KeyField, active, assigntoflg) values (1, 'Buy', 'Raise', 'make', 1, 'f', 'pgo', 'docno', 't', '7')");
  const std::string answer = Body(Call(
      "SaveData", {{"xml", Request("", "<data transid=\"pgo\"><qvp_recid1>0</qvp_recid1><docno>P1</docno>"
                                       "<amount>250</amount><region>North</region></data>")},
                   {"sxml", ""}}));
  ASSERT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
  const std::string id = Value("select pgohdrid from pgohdr where docno = 'P1'");
  EXPECT_EQ(Value("select taskname from QvActiveTasks where recordid = " + id), "Raise");
  EXPECT_EQ(Value("select taskstatus from QvActiveTaskStatus where recordid = " + id), "made");
  EXPECT_EQ(Value("select statustext from qvpeg_pgo where recordid = " + id), "Buy process is in progress.");
}

// The two-step approval over the service: the maker's save opens Check for
// the clerk by name; the clerk's save naming Check opens Final for the role
// guest; the stranger, who holds it, gives the final approval. Each commit's
// messages reach the queue once, and only once its rows can be read. At each
// step the maker, each approver and a user with no part in it load the
// record: its process status, read-only unless one who can act on the open
// task asks to edit it; the record cannot be cancelled while a task is open.
TEST_P(ProcessSaveE2E, ATwoStepApprovalBySavesNamingTheirTasks) {
  int defs = 0;
  WriteProcess([&](const std::string& sql) { Exec(sql); }, defs, "Buy", TwoStepApproval("clerk", "guest"));
  // Both approvers may save the form; the stranger holds the role guest.
  Exec("update qvmconnections set userroles = 'default' where sessionid = 'fs2'");
  Exec("update qvmconnections set userroles = 'guest,default' where sessionid = 'fs3'");
  const std::unique_ptr<qv::sql::Connection> peer = project->Connect();  // outlives the queue's hook
  QueueRecorder queue;
  Exec(QueueUrlSetting(queue.Url()));
  StoreForm("pgo", "peg/pgo.xml");
  // Each message with the status rows the queue's peer could read on its
  // arrival, on a connection of the peer's own: messages arrive after the
  // answer, while the test goes on with its own connection.
  std::mutex m;
  std::vector<std::string> seen;
  queue.OnArrival([&](const std::string& body) {
    const std::string templ = NotifyTemplates({{"", body}}).at(0);
    std::lock_guard<std::mutex> lock(m);
    auto rows = peer->Query("select count(*) from QvActiveTaskStatus");
    rows->First();
    seen.push_back(templ + "@" + rows->Text(0));
  });
  const auto arrived = [&] {
    std::lock_guard<std::mutex> lock(m);
    return seen;
  };
  const auto save = [&](const std::string& session, const std::string& id, const std::string& remark,
                        const std::string& task = "") {
    const std::string approval = task.empty() ? "" : "dopegapproval=\"t\" pegtaskid=\"" + task + "\"";
    return Body(Call("SaveData", {{"xml", Request(approval,
                                                  "<data transid=\"pgo\"><qvp_recid1>" + id +
                                                      "</qvp_recid1><docno>P1</docno><amount>250</amount>"
                                                      "<region>North</region><remark>" + remark + "</remark></data>",
                                                  session)},
                                  {"sxml", ""}}));
  };
  const auto taskId = [&](const std::string& task) {
    return Value("select taskid from QvActiveTasks where taskname = '" + task + "'");
  };
  const std::string statuses = "select taskname, taskstatus, username from QvActiveTaskStatus order by indexno";
  Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
       "values ('fs4', 'nobody', 'guests', '3', 'default', '', 'proj')");
  // The process fragment of a session's DoFormLoad of the order.
  const auto load = [&](const std::string& session, bool edit = false) {
    const std::string answer =
        Body(Call("DoFormLoad", {{"xml", Request(std::string("transid=\"pgo\" recordid=\"\"") +
                                                     (edit ? " ispegedit=\"true\"" : ""),
                                                 "<docno>P1</docno>", session)},
                                 {"sxml", ""}}));
    const size_t at = answer.find("*$*{\"qvpeg\":");
    EXPECT_NE(at, std::string::npos) << answer;
    if (at == std::string::npos) return Json::object();
    const size_t end = answer.find("*$*", at + 3);
    return Json::parse(answer.substr(at + 3, end == std::string::npos ? end : end - at - 3)).at("qvpeg").at(0);
  };
  struct Seen {
    const char* session;
    std::string status;  // the sentence's end
    const char *enable, *recall;
    bool editable;  // when asking to edit
  };
  // `start` names who did the prior task; the session `you` sees "you" there.
  const auto loads = [&](const std::string& step, const std::string& start, const std::string& you,
                         const std::vector<Seen>& seen, const char* final) {
    for (const Seen& c : seen) {
      SCOPED_TRACE(step + " " + c.session);
      const Json plain = load(c.session);
      EXPECT_EQ(plain.value("readonlytrans", ""), "true");
      const std::string status = plain.value("status", "");
      const std::string by = c.session == you ? start.substr(0, start.find(" done by ") + 9) + "you on " : start;
      EXPECT_TRUE(status.starts_with(by) && status.ends_with(c.status)) << status;
      EXPECT_EQ(plain.value("enableactions", ""), c.enable);
      // Only the initiator may withdraw, and only while a task is open.
      EXPECT_EQ(plain.value("withdraw", ""), std::string(c.session) == "fs1" && std::string(final) == "false" ? "true" : "false");
      EXPECT_EQ(plain.value("recall", ""), c.recall);
      EXPECT_EQ(plain.value("finalapproval", ""), final);
      EXPECT_TRUE(plain.at("data").contains("taskname")) << plain.dump();
      EXPECT_EQ(load(c.session, true).value("readonlytrans", ""), c.editable ? "false" : "true");
    }
  };
  const auto cancel = [&] {
    return Body(Call("DeleteData", {{"S", Request("transid=\"pgo\" recordid=\"" + Value("select pgohdrid from pgohdr") +
                                                     "\" action=\"cancel\"",
                                                 "<comments>no</comments>")}}));
  };

  const std::string made = save("fs1", "0", "made");
  ASSERT_NE(made.find("{\"save\": \"success\"}"), std::string::npos) << made;
  const std::string id = Value("select pgohdrid from pgohdr where docno = 'P1'");
  queue.PostsWhen(1);  // sent after the answer
  EXPECT_EQ(arrived(), (std::vector<std::string>{"tn_check@1"}));
  loads("made", "Raise done by admin on ", "fs1",
        {{"fs1", " is awaiting approval with clerk.", "false", "false", false},
         {"fs2", " is awaiting approval with you.", "true", "false", true},
         {"fs3", " is awaiting approval with clerk.", "false", "false", false},
         {"fs4", " is awaiting approval with clerk.", "false", "false", false}},
        "false");
  const std::string refusedCancel = cancel();
  EXPECT_NE(refusedCancel.find("Cancelling this transaction is not allowed.This transaction is attached to PEG and "
                               "has active tasks. To cancel the transaction, the initiator must withdraw the process."),
            std::string::npos)
      << refusedCancel;
  EXPECT_NE(Value("select cancel from pgohdr"), "T");

  const std::string checked = save("fs2", id, "checked", taskId("Check"));
  ASSERT_NE(checked.find("{\"save\": \"success\"}"), std::string::npos) << checked;
  EXPECT_EQ(project->Rows(statuses), "Raise/made/admin|Check/approved/clerk");
  EXPECT_EQ(project->Rows("select assigntorole, mapfieldvalue, priortaskname from QvActiveTasks where taskname = 'Final'"),
            "guest/North/Check");
  queue.PostsWhen(3);  // sent after the answer
  EXPECT_EQ(arrived(), (std::vector<std::string>{"tn_check@1", "pn_check@2", "tn_final@2"}));
  // Final is addressed to the role: nobody is listed; the stranger holds it.
  loads("checked", "Check done by clerk on ", "fs2",
        {{"fs1", " is awaiting approval.", "false", "false", false},
         {"fs2", " is awaiting approval.", "false", "true", false},
         {"fs3", " is awaiting approval.", "false", "false", true},
         {"fs4", " is awaiting approval.", "false", "false", false}},
        "false");

  // The clerk does not hold the role of Final: the save fails, the task
  // stays open, nothing is written or sent.
  const std::string refused = save("fs2", id, "refused", taskId("Final"));
  EXPECT_NE(refused.find("is addressed to the role guest, which the user clerk does not hold"), std::string::npos)
      << refused;
  EXPECT_NE(refused.find("{\"save\": \"failure\"}"), std::string::npos) << refused;
  EXPECT_EQ(Value("select count(*) from QvActiveTaskStatus where taskname = 'Final'"), "0");
  EXPECT_EQ(Value("select remark from pgohdr where pgohdrid = " + id), "checked");
  EXPECT_EQ(arrived().size(), 3u);

  const std::string final = save("fs3", id, "final", taskId("Final"));
  ASSERT_NE(final.find("{\"save\": \"success\"}"), std::string::npos) << final;
  EXPECT_EQ(project->Rows(statuses), "Raise/made/admin|Check/approved/clerk|Final/approved/stranger");
  EXPECT_EQ(project->Rows("select status, statustext from qvpeg_pgo where recordid = " + id),
            "1/Task Final is approved by stranger.");
  EXPECT_EQ(Value("select remark from pgohdr where pgohdrid = " + id), "final");
  queue.PostsWhen(4);  // sent after the answer
  EXPECT_EQ(arrived(), (std::vector<std::string>{"tn_check@1", "pn_check@2", "tn_final@2", "pn_final@3"}));
  // Finally approved: read-only for everyone, editing or not.
  loads("approved", "Check done by clerk on ", "",
        {{"fs1", " is approved by stranger", "false", "false", false},
         {"fs2", " is approved by stranger", "false", "false", false},
         {"fs3", " is approved by stranger", "false", "false", false},
         {"fs4", " is approved by stranger", "false", "false", false}},
        "true");
  const std::string cancelled = cancel();
  EXPECT_NE(cancelled.find("Data canceled successfully"), std::string::npos) << cancelled;
  EXPECT_EQ(Value("select cancel from pgohdr"), "T");
}

// The task Check is addressed to "clerk". A session whose user is written
// in other letters is that user: its load offers the task's actions, as its
// save naming the task approves it. A user who holds no role at all is
// refused as one without the form's access, on every engine, without an
// SQL error reaching the answer.
TEST_P(ProcessSaveE2E, TheLoadAndTheApprovalAgreeOnAUserAndAUserWithoutRolesIsRefused) {
  int defs = 0;
  WriteProcess([&](const std::string& sql) { Exec(sql); }, defs, "Buy", TwoStepApproval("clerk", "guest"));
  const auto addSession = [&](const std::string& session, const std::string& user, const std::string& roles) {
    Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project) "
         "values ('" + session + "', '" + user + "', 'clerks', '2', '" + roles + "', '', 'proj')");
  };
  const auto request = [&](const std::string& session, const std::string& user, const std::string& attributes,
                           const std::string& children) {
    return "<root sessionid=\"" + session + "\" username=\"" + user + "\" appsessionkey=\"" + Key(session, user) +
           "\" qvpapp=\"proj\" " + attributes + ">" + children + "</root>";
  };
  const auto order = [](const std::string& id, const std::string& remark) {
    return "<data transid=\"pgo\"><qvp_recid1>" + id + "</qvp_recid1><docno>P1</docno><amount>250</amount>"
           "<region>North</region><remark>" + remark + "</remark></data>";
  };
  const auto save = [&](const std::string& session, const std::string& user, const std::string& id,
                        const std::string& remark, const std::string& task) {
    const std::string approval = task.empty() ? "" : "dopegapproval=\"t\" pegtaskid=\"" + task + "\"";
    return Body(Call("SaveData", {{"xml", request(session, user, approval, order(id, remark))}, {"sxml", ""}}));
  };
  const auto enable = [&](const std::string& session, const std::string& user) {
    const std::string answer = Body(Call(
        "DoFormLoad", {{"xml", request(session, user, "transid=\"pgo\" recordid=\"\"", "<docno>P1</docno>")}, {"sxml", ""}}));
    const size_t at = answer.find("*$*{\"qvpeg\":");
    if (at == std::string::npos) return "<no process fragment: " + answer + ">";
    const size_t end = answer.find("*$*", at + 3);
    const Json j = Json::parse(answer.substr(at + 3, end == std::string::npos ? end : end - at - 3), nullptr, false);
    return j.is_object() ? j["qvpeg"][0].value("enableactions", "") : "<not JSON: " + answer + ">";
  };
  const std::string made = save("fs1", "admin", "0", "made", "");
  ASSERT_NE(made.find("{\"save\": \"success\"}"), std::string::npos) << made;
  const std::string id = Value("select pgohdrid from pgohdr where docno = 'P1'");
  const std::string check = Value("select taskid from QvActiveTasks where taskname = 'Check'");

  addSession("fs5", "Clerk", "default");
  addSession("fs6", "CLERK", "default");
  addSession("fs7", "nobody", "");
  struct Case {
    std::string session, user, enable;
  } cases[] = {{"fs2", "clerk", "true"}, {"fs5", "Clerk", "true"}, {"fs6", "CLERK", "true"}, {"fs1", "admin", "false"}};
  Exec("update qvmconnections set userroles = 'default' where sessionid = 'fs2'");
  for (const Case& c : cases) EXPECT_EQ(enable(c.session, c.user), c.enable) << c.user;

  // Without roles: refused with the form's refusal, the task still open.
  const std::string refusal =
      R"({"error":[{"msg":"User does not have access to this structure..."}]}*$*{"result":[{"save": "failure"}]})";
  EXPECT_EQ(save("fs7", "nobody", id, "no roles", ""), refusal);
  EXPECT_EQ(save("fs7", "nobody", id, "no roles", check), refusal);
  EXPECT_EQ(Value("select count(*) from QvActiveTaskStatus where taskname = 'Check'"), "0");
  EXPECT_EQ(Value("select count(*) from qverrorlog where errormsg like '%syntax%'"), "0");

  const std::string approved = save("fs5", "Clerk", id, "checked", check);
  ASSERT_NE(approved.find("{\"save\": \"success\"}"), std::string::npos) << approved;
  EXPECT_EQ(project->Rows("select taskname, taskstatus from QvActiveTaskStatus where taskname = 'Check'"), "Check/approved");
}

// An amendment over the service: a re-save of the stored order 101 of a
// form that keeps amendments (a header change, a grid row changed, one
// deleted, one added) is kept as a snapshot; the approver's load shows the
// changes; his save naming the final task writes them; a second amendment
// left pending leaves the tables as they are.
TEST_P(ProcessSaveE2E, AnAmendmentIsShownToItsApproverAndWrittenByTheFinalApproval) {
  KeepAmendments("fdord", "docno");
  const auto save = [&](const std::string& session, const std::string& attributes, const std::string& data,
                        const std::string& extra = "") {
    return Body(Call("SaveData", {{"xml", Request(attributes, "<data transid=\"fdord\">" + data + "</data>" + extra,
                                                  session)},
                                  {"sxml", ""}}));
  };
  const std::string header =
      "<qvp_recid1>101</qvp_recid1><docno>A-1</docno><customer id=\"1\">Alpha Stores</customer>"
      "<custcity>Pune</custcity><amount>1500.50</amount><docdate>05/03/2024</docdate><status>Open</status>";
  const std::string items = "select fditemsid, item, qty from fditems where fdhdrid = 101 order by fditemsrow";
  const std::string before = project->Rows(items);
  const std::string remark = "a~b$$c, d";

  // The amount and the date come back in other text forms of the same values.
  std::string resent = header;
  resent.replace(resent.find("<amount>1500.50</amount>"), 24, "<amount>1500.5</amount>");
  resent.replace(resent.find("<docdate>05/03/2024</docdate>"), 29, "<docdate>5/3/2024</docdate>");
  const std::string amended = save(
      "fs1", "",
      resent + "<remarks ov=\"say &quot;hi&quot;\">" + remark + "</remarks>"
               "<qvp_recid2>1001</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\" ov=\"2.00\">7</qty>"
               "<qvp_recid2>0</qvp_recid2><item rowno=\"2\">washer</item><qty rowno=\"2\">4</qty>",
      "<delrows><dc2><qvp_recid2>1002</qvp_recid2><item>nut</item><qty>5</qty></dc2></delrows>"
      "<changedrows><dc2>1,2</dc2></changedrows>");
  ASSERT_NE(amended.find("{\"save\": \"success\"}"), std::string::npos) << amended;
  EXPECT_EQ(project->Rows(items), before);
  EXPECT_EQ(Value("select remarks from fdhdr where fdhdrid = 101"), "say \"hi\"");
  EXPECT_EQ(Value("select count(*) from QvAmend"), "1");
  EXPECT_EQ(project->Rows("select taskname, touser from QvActiveTasks order by indexno"), "Raise/admin|Final/clerk");

  // The approver's load: the changes of the pending amendment.
  const std::string loaded =
      Body(Call("DoFormLoad", {{"xml", Request("transid=\"fdord\" recordid=\"\"", "<docno>A-1</docno>", "fs2")},
                               {"sxml", ""}}));
  const size_t at = loaded.find("*$*{\"qvamend\":");
  ASSERT_NE(at, std::string::npos) << loaded;
  const Json amend = Json::parse(loaded.substr(at + 3, loaded.find("*$*", at + 3) - at - 3)).at("qvamend").at(0);
  EXPECT_EQ(amend.value("readonlytrans", ""), "true");
  EXPECT_EQ(amend.value("enableactions", ""), "true");
  EXPECT_TRUE(amend.value("status", "").ends_with(" are awaiting approval with you.")) << amend.dump();
  const Json& changes = amend.at("data").at("amenddata");
  for (const char* changed : {"remarks_1", "qty_1", "qty_2", "item_-1"})
    ASSERT_TRUE(changes.contains(changed)) << changed << " in " << changes.dump();
  EXPECT_EQ(changes.at("remarks_1").at("newvalue"), remark);
  EXPECT_EQ(changes.at("qty_1").at("newvalue"), "7.00");
  EXPECT_EQ(changes.at("qty_2").at("datamode"), "n");
  EXPECT_EQ(changes.at("item_-1").at("datamode"), "d");
  for (const char* same : {"amount_1", "docdate_1"}) EXPECT_FALSE(changes.contains(same)) << changes.dump();

  // His save naming Final (with the record as he loaded it) writes the amendment.
  const std::string task = Value("select taskid from QvActiveTasks where taskname = 'Final'");
  const std::string approved = save(
      "fs2", "dopegapproval=\"t\" pegtaskid=\"" + task + "\"",
      header + "<remarks>say &quot;hi&quot;</remarks>"
               "<qvp_recid2>1001</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
               "<qvp_recid2>1002</qvp_recid2><item rowno=\"2\">nut \"M8\"</item><qty rowno=\"2\">5</qty>");
  ASSERT_NE(approved.find("{\"save\": \"success\"}"), std::string::npos) << approved;
  // The answer is the save's answer once: each part JSON, one message part.
  size_t messages = 0;
  for (size_t from = 0;;) {
    const size_t cut = approved.find("*$*", from);
    const std::string part = approved.substr(from, cut == std::string::npos ? cut : cut - from);
    EXPECT_TRUE(Json::accept(part)) << part << " in " << approved;
    if (part.starts_with("{\"message\"")) ++messages;
    if (cut == std::string::npos) break;
    from = cut + 3;
  }
  EXPECT_EQ(messages, 1u) << approved;
  EXPECT_EQ(Value("select remarks from fdhdr where fdhdrid = 101"), remark);
  const std::string written = project->Rows(items);
  EXPECT_TRUE(written.starts_with("1001/bolt/7")) << written;
  EXPECT_NE(written.find("/washer/4"), std::string::npos) << written;
  EXPECT_EQ(Value("select count(*) from fditems where fditemsid = 1002"), "0") << written;
  EXPECT_EQ(project->Rows("select taskname, taskstatus, username from QvActiveTaskStatus order by indexno"),
            "Raise/made/admin|Final/approved/clerk");

  // A second amendment, left pending, changes nothing.
  const std::string again = save("fs1", "", header + "<remarks>again</remarks>"
                                                     "<qvp_recid2>1001</qvp_recid2><item rowno=\"1\">bolt</item>"
                                                     "<qty rowno=\"1\">1</qty>");
  ASSERT_NE(again.find("{\"save\": \"success\"}"), std::string::npos) << again;
  EXPECT_EQ(Value("select remarks from fdhdr where fdhdrid = 101"), remark);
  EXPECT_EQ(project->Rows(items), written);
  EXPECT_EQ(Value("select count(*) from QvAmend"), "2");
}

// A grid row an amendment deletes keeps its file while the amendment waits;
// the final approval deletes the row and, once it commits, the file.
TEST_P(ProcessSaveE2E, AnAmendmentsFinalApprovalRemovesTheFilesOfTheRowsItDeletes) {
  KeepAmendments("fddoc", "title");
  const std::filesystem::path scans = std::filesystem::path(folder) / "scans";
  std::filesystem::create_directories(scans);
  std::ofstream(scans / "a.txt") << "a";
  std::ofstream(scans / "b.txt") << "b";
  const std::string held = scans.string() + "/";
  Exec("insert into FDDOC (FDDOCID, TITLE) values (10, 'doc')");
  Exec("insert into FDDOCROWS (FDDOCROWSID, FDDOCID, FDDOCROWSROW, QVPFILE_SCAN, QVPFILEPATH_SCAN) values "
       "(11, 10, 1, 'a.txt', '" + held + "'), (12, 10, 2, 'b.txt', '" + held + "')");
  const auto row = [&](const std::string& id, const std::string& no, const std::string& file) {
    return "<qvp_recid2>" + id + "</qvp_recid2><qvpfile_scan rowno=\"" + no + "\">" + file +
           "</qvpfile_scan><qvpfilepath_scan rowno=\"" + no + "\">" + held + "</qvpfilepath_scan>";
  };
  const auto save = [&](const std::string& session, const std::string& attributes, const std::string& rows,
                        const std::string& extra = "") {
    return Body(Call("SaveData", {{"xml", Request(attributes,
                                                  "<data transid=\"fddoc\"><qvp_recid1>10</qvp_recid1><title>doc"
                                                  "</title>" + rows + "</data>" + extra,
                                                  session)},
                                  {"sxml", ""}}));
  };
  const std::string amended =
      save("fs1", "", row("12", "1", "b.txt"),
           "<delrows><dc2><qvp_recid2>11</qvp_recid2><qvpfile_scan>a.txt</qvpfile_scan><qvpfilepath_scan>" + held +
               "</qvpfilepath_scan></dc2></delrows>");
  ASSERT_NE(amended.find("{\"save\": \"success\"}"), std::string::npos) << amended;
  EXPECT_EQ(Value("select count(*) from fddocrows where fddocrowsid = 11"), "1");
  EXPECT_TRUE(std::filesystem::exists(scans / "a.txt"));

  const std::string task = Value("select taskid from QvActiveTasks where taskname = 'Final'");
  const std::string approved = save("fs2", "dopegapproval=\"t\" pegtaskid=\"" + task + "\"",
                                    row("11", "1", "a.txt") + row("12", "2", "b.txt"));
  ASSERT_NE(approved.find("{\"save\": \"success\"}"), std::string::npos) << approved;
  EXPECT_EQ(project->Rows("select fddocrowsid from fddocrows order by fddocrowsid"), "12");
  EXPECT_FALSE(std::filesystem::exists(scans / "a.txt"));
  EXPECT_TRUE(std::filesystem::exists(scans / "b.txt"));
}

// The amendment's final approval writes every row the amendment changes,
// whichever rows the approver's request names as changed: applying the
// amendment is the server's change. Each case amends the stored order 101
// (bolt 2 to 20, washer 7 added, nut deleted) and approves it with one shape
// of request.
TEST_P(ProcessSaveE2E, AnAmendmentsApprovalWritesEveryRowItChangesWhateverRowsTheRequestNames) {
  KeepAmendments("fdord", "docno");
  const std::string header =
      "<qvp_recid1>101</qvp_recid1><docno>A-1</docno><customer id=\"1\">Alpha Stores</customer>"
      "<custcity>Pune</custcity><amount>1500.50</amount><docdate>05/03/2024</docdate><status>Open</status>";
  const auto save = [&](const std::string& session, const std::string& attributes, const std::string& data,
                        const std::string& extra) {
    return Body(Call("SaveData", {{"xml", Request(attributes, "<data transid=\"fdord\">" + header + data +
                                                                  "</data>" + extra, session)},
                                  {"sxml", ""}}));
  };
  const std::string asStored = "<qvp_recid2>1001</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">2</qty>"
                               "<qvp_recid2>1002</qvp_recid2><item rowno=\"2\">nut \"M8\"</item><qty rowno=\"2\">5</qty>";
  struct Case {
    const char* name;
    std::string changedRows;
  } cases[] = {
      {"no changed rows", ""},
      {"every row", "<changedrows><dc2>*</dc2></changedrows>"},
      {"the second row", "<changedrows><dc2>2</dc2></changedrows>"},
      {"the first row", "<changedrows><dc2>1</dc2></changedrows>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* table : {"QvAmend", "QvActiveTasks", "QvActiveTaskStatus"}) Exec(std::string("delete from ") + table);
    Exec("delete from fditems where fdhdrid = 101");
    Exec("INSERT INTO FDITEMS (FDITEMSID, FDHDRID, FDITEMSROW, ITEM, QTY) VALUES (1001, 101, 1, 'bolt', 2), "
         "(1002, 101, 2, 'nut \"M8\"', 5)");
    const std::string amended = save(
        "fs1", "",
        "<qvp_recid2>1001</qvp_recid2><item rowno=\"1\">bolt</item><qty rowno=\"1\">20</qty>"
        "<qvp_recid2>0</qvp_recid2><item rowno=\"2\">washer</item><qty rowno=\"2\">7</qty>",
        "<delrows><dc2><qvp_recid2>1002</qvp_recid2><item>nut \"M8\"</item><qty>5</qty></dc2></delrows>"
        "<changedrows><dc2>1,2</dc2></changedrows>");
    ASSERT_NE(amended.find("{\"save\": \"success\"}"), std::string::npos) << amended;
    const std::string task = Value("select taskid from QvActiveTasks where taskname = 'Final'");
    const std::string approved = save("fs2", "dopegapproval=\"t\" pegtaskid=\"" + task + "\"", asStored, c.changedRows);
    ASSERT_NE(approved.find("{\"save\": \"success\"}"), std::string::npos) << approved;
    EXPECT_EQ(project->Rows("select fditemsrow, item, qty from fditems where fdhdrid = 101 order by fditemsrow"),
              "1/bolt/20.00|2/washer/7.00");
    EXPECT_EQ(Value("select sum(qty) from fditems where fdhdrid = 101"), "27.00");
  }
}

QV_ON_EVERY_ENGINE(ProcessSaveE2E);

}  // namespace
}  // namespace qv::testing
