// RemoteDoAction end to end through qvhost, on every test engine: a form's
// save task committed, refused by validation and refused before any task;
// a report's scripts per row and over all selected rows, a report-with-form
// run loading each row's record, each row refreshed with its own run's
// values; a copytrans from a script; the runs that
// run nothing; a failed copy and a failed statement under a savepoint; the
// trace and the report template folder; numbers that do not read as one and
// request texts nested too deep.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "base/uJson.h"
#include "services/action/RemoteActionFixture.h"
#include "session/uSessionKey.h"

namespace qv::testing {
namespace {

using RemoteDoActionE2E = RemoteActionE2E;

TEST_P(RemoteDoActionE2E, ASaveTaskCommitsAndAnswersWhatChangedWithTheSaveMarker) {
  const std::string before = Count("fdhdr");
  // The action's name is found whatever its letter case.
  const std::string raw = Remote(FormAction("SaveOrder") + " qvp_recid=\"T\"", OrderRow("S-1"));
  ASSERT_TRUE(raw.starts_with("{\"appsessionkey\":[{\"value\":\"")) << raw;
  const std::string answer = Body(raw);
  EXPECT_TRUE(answer.ends_with("*$*{\"result\":[{\"save\": \"success\"}]}")) << answer;
  EXPECT_EQ(Count("fdhdr"), std::to_string(std::stoi(before) + 1));
  const std::string id = Value("select fdhdrid from fdhdr where docno = 'S-1'");
  EXPECT_EQ(Value("select count(*) from fditems where fdhdrid = " + id), "2");
  // The data part carries the saved record's id, the commands name it.
  const std::string data = answer.substr(0, answer.find("*$*"));
  ASSERT_TRUE(Json::accept(data)) << answer;
  EXPECT_NE(answer.find("\"cmd\":\"recid\",\"cmdval\":\"" + id + "\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("recordid=" + id), std::string::npos) << answer;
  EXPECT_EQ(LogRows("Executing Action", "fdord/" + id + "/success"), "fdord/" + id + "/success");
}

TEST_P(RemoteDoActionE2E, TheSalesFormsSaveActionCommitsThoughTheFormHasNoAttachmentTable) {
  // The answer is built inside the open transaction: looking for the
  // attachments of a form without their table must not end it.
  const std::string answer = Body(Remote("stype=\"tstructs\" sname=\"fsord\" actname=\"saveorder\"",
                                         "<varlist><row><qvp_recid1>0</qvp_recid1><docno>H-1</docno>"
                                         "<customer id=\"1\">Alpha Stores</customer><amount>99</amount>"
                                         "<remarks>sales</remarks></row></varlist>"));
  EXPECT_TRUE(answer.ends_with("{\"result\":[{\"save\": \"success\"}]}")) << answer;
  EXPECT_EQ(Value("select remarks from fdhdr where docno = 'H-1'"), "sales");
}

TEST_P(RemoteDoActionE2E, ValidationFailuresAnswerTheirMarkersAndSaveNothing) {
  StoreOrderForm("", true);
  const std::string before = Count("fdhdr");
  // The save task's own validation: the save-failure marker, no retry.
  const std::string saved = Body(Remote(FormAction("saveorder"), OrderRow("B-1", "")));
  // The field it names is a member of the error object of its own.
  EXPECT_TRUE(saved.starts_with("{\"error\":[{\"msg\":\"Remarks* cannot be left empty.\" , \"errfld\" : \"remarks,1\"}]}"))
      << saved;
  EXPECT_TRUE(saved.ends_with("*$*{\"result\":[{\"save\": \"failure\"}]}")) << saved;
  // validate="yes": refused before any task ran, answered for a retry.
  const std::string checked = Remote(FormAction("checkedsave"), OrderRow("B-2", ""));
  EXPECT_TRUE(checked.starts_with("{\"result\":[{\"action\": \"retry\"}]}*$*{\"error\":[{\"msg\":\"")) << checked;
  EXPECT_NE(checked.find("cannot be left empty"), std::string::npos) << checked;
  EXPECT_EQ(checked.find("save"), std::string::npos) << checked;
  EXPECT_EQ(Count("fdhdr"), before);
  EXPECT_NE(Value("select count(*) from qverrorlog"), "0");
}

TEST_P(RemoteDoActionE2E, ASaveActionStoresANumberOnlyWhenItsTextReadsAsOne) {
  struct Case {
    std::string text, stored;  // stored "" when refused
  } cases[] = {{"101 or 1=1", ""}, {"1,2,3", ""}, {"7x", ""}, {"1,250.50", "1250.5"}, {"2e2", "200"}};
  for (const Case& c : cases) {
    const std::string docno = "N-" + std::to_string(&c - cases);
    const std::string answer = Body(Remote(FormAction("saveorder"), OrderRow(docno, "new", c.text)));
    if (c.stored.empty()) {
      EXPECT_TRUE(answer.starts_with("{\"error\":[{\"msg\":\"'" + c.text + "' is not a valid floating point value"))
          << c.text << ": " << answer;
      EXPECT_EQ(Count("fdhdr where docno = '" + docno + "'"), "0") << c.text;
    } else {
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << c.text << ": " << answer;
      EXPECT_EQ(std::stod(Value("select amount from fdhdr where docno = '" + docno + "'")), std::stod(c.stored));
    }
  }
}

// A number the column cannot hold is refused by the database: the answer is
// the save's failure, the database's text the host log's.
TEST_P(RemoteDoActionE2E, ADatabasesRefusalOfASaveTaskIsAnsweredAsTheSavesFailure) {
  const std::string answer = Body(Remote(FormAction("saveorder"), OrderRow("D-1", "new", "99999999999")));
  EXPECT_TRUE(answer.starts_with(R"({"error":[{"msg":"The save of fdord failed on the database"}]})")) << answer;
  EXPECT_TRUE(answer.ends_with("*$*{\"result\":[{\"save\": \"failure\"}]}")) << answer;
  EXPECT_EQ(Count("fdhdr where docno = 'D-1'"), "0");
  const std::string logged = GetParam() == "postgre" ? "numeric field overflow" : "Out of range value";
  EXPECT_NE(host->Output().find("The save of fdord refused by the database: " + logged), std::string::npos)
      << host->Output();
}

// A save task the database ends as a deadlock's victim refused no value
// (as PostgreSQL ends a save that meets a republication of its form): the
// action runs once more from its first task on the server, as SaveData
// does. A victim once is saved once; a victim twice is answered for the
// client to send again, and nothing of it is stored. The attempts are
// counted where a rollback cannot undo them.
TEST_P(RemoteDoActionE2E, ASaveTaskThatIsADeadlocksVictimRunsOnceMore) {
  MakeInsertsDeadlockVictims("fdhdr");
  struct Case {
    int victims;
    bool saved;
  } const cases[] = {{1, true}, {2, false}, {0, true}};
  int orders = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.victims);
    SetDeadlockVictims(c.victims);
    const std::string docno = "V-" + std::to_string(++orders);
    const std::string before = Count("fdhdr"), rowsBefore = Count("fditems");
    const std::string answer = Body(Remote(FormAction("saveorder"), OrderRow(docno)));
    if (c.saved) {
      EXPECT_TRUE(answer.starts_with("{\"command\":")) << answer;
      EXPECT_TRUE(answer.ends_with("*$*{\"result\":[{\"save\": \"success\"}]}")) << answer;
      EXPECT_EQ(answer.find("failed"), std::string::npos) << answer;
      EXPECT_EQ(Count("fdhdr where docno = '" + docno + "'"), "1");
      EXPECT_EQ(std::stoi(Count("fditems")), std::stoi(rowsBefore) + 2);
    } else {
      EXPECT_EQ(answer,
                R"({"result":[{"action": "retry"}]}*$*{"error":[{"msg":"The save of fdord failed on the database"}]})");
      EXPECT_EQ(Count("fdhdr"), before);
      EXPECT_EQ(Count("fditems"), rowsBefore);
    }
    EXPECT_EQ(DeadlockAttempts(), std::to_string(std::min(c.victims + 1, 2)));
  }
}

TEST_P(RemoteDoActionE2E, RequestTextsNestedDeeperThanTheLimitAreRefusedAndTheHostServesOn) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  for (int i = 0; i < 200000; ++i) deep += "</a>";
  const std::string tooDeep = "The XML text is nested deeper than 64 levels";
  const std::string request = Remote(FormAction("saveorder"), "<globalvars>" + deep + "</globalvars>" + OrderRow("G-1"));
  EXPECT_NE(request.find(tooDeep), std::string::npos) << request.substr(0, 300);
  const std::string structure = Call("RemoteDoAction", {{"S", Request(FormAction("saveorder"), OrderRow("G-2"))},
                                                        {"sxml", "<root>" + deep + "</root>"}});
  EXPECT_NE(structure.find(tooDeep), std::string::npos) << structure.substr(0, 300);
  ASSERT_EQ(host->WaitExit(std::chrono::milliseconds(0)), -1) << "qvhost ended";
  EXPECT_EQ(Count("fdhdr where docno like 'G-%'"), "0");
  SavedOrder("G-3");
}

TEST_P(RemoteDoActionE2E, AFailureAfterTheSaveRollsItBackAndNeverAnswersItsSuccess) {
  StoreOrderForm("<savethenfail localnum=\"1\" breakonerror=\"yes\">" + SaveTask(1) + Script("x := copytrans({fdord}, 99999, {})", 2) +
                 "</savethenfail>");
  const std::string before = Count("fdhdr");
  const std::string answer = Remote(FormAction("savethenfail"), OrderRow("C-1"));
  EXPECT_TRUE(answer.starts_with("{\"result\":[{\"action\": \"retry\"}]}*$*{\"error\":[{\"msg\":\"")) << answer;
  EXPECT_EQ(answer.find("success"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("appsessionkey"), std::string::npos) << answer;
  EXPECT_EQ(Count("fdhdr"), before);
}

TEST_P(RemoteDoActionE2E, RunsThatRunNothingOrNoActionAnswerSo) {
  struct Case {
    std::string attributes, children, answer;
  } cases[] = {
      // No retry could find the action.
      {FormAction("nosuch"), OrderRow("D-1"), "{\"error\":[{\"msg\":\"Action not find to execute\"}]}"},
      {"stype=\"tstructs\" sname=\"fdord\" actname=\"\"", "",
       "{\"error\":[{\"msg\":\"Action Name is not specified in call to DoAction\"}]}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Body(Remote(c.attributes, c.children)), c.answer) << c.attributes;
}

TEST_P(RemoteDoActionE2E, TheFirstOfARepeatedRequestAttributeCounts) {
  struct Case {
    std::string attributes, docno;
    bool saved;
  } cases[] = {
      {FormAction("saveorder") + " actname=\"nosuch\" stype=\"other\" sname=\"none\"", "F-1", true},
      {"actname=\"nosuch\" " + FormAction("saveorder"), "F-2", false},
      {"stype=\"other\" " + FormAction("saveorder"), "F-3", false},
      // An attachment the services' folder does not hold fails the save.
      {FormAction("saveorder") + " afiles=\"nosuch.pdf\"", "F-4", false},
      {FormAction("saveorder") + " afiles=\"\" afiles=\"nosuch.pdf\"", "F-5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const std::string answer = Body(Remote(c.attributes, OrderRow(c.docno)));
    EXPECT_EQ(answer.ends_with("{\"result\":[{\"save\": \"success\"}]}"), c.saved) << answer;
    EXPECT_EQ(Value("select count(*) from fdhdr where docno = '" + c.docno + "'"), c.saved ? "1" : "0");
  }
}

TEST_P(RemoteDoActionE2E, AnyStructureTypeButAFormOrAReportRunsNothingAndReachesNoSql) {
  StoreOrderForm("<logit localnum=\"1\">" + Script("x := firesql(q1, {insert into rdlog (v) values ('ran')})") +
                 "</logit>");
  const std::string rows = "<varlist><row><docno>I-1</docno></row></varlist>";
  // Each value once without rows (the run that reads the stored definition
  // of the kind first) and once with rows; by a user whose role reaches no
  // form and by the administrator.
  const std::string kinds[] = {
      // The database's error text would carry every open session's id.
      "tstructs where 1=cast((select string_agg(sessionid, ',') from qvmconnections) as int) --",
      "tstructs where extractvalue(1, concat(0x7e, (select group_concat(sessionid) from qvmconnections))) --",
      // Stacked statements.
      "tstructs; create table rdpwned (x int); --",
      "qvmconnections where 1=0; insert into rdlog (v) values ('stacked'); --",
      // Real tables and kinds of other operations, a kind in other letters, none.
      "qvmconnections", "qvusers", "lviews", "tstruct", "TSTRUCTS", "IViews", "tstructs ", "",
  };
  for (const std::string& kind : kinds) {
    for (const std::string& children : {std::string(), rows}) {
      for (const char* session : {"fs3", "fs1"}) {
        SCOPED_TRACE(kind + " / " + session + (children.empty() ? "" : " / rows"));
        const std::string answer = Remote("stype=\"" + kind + "\" sname=\"fdord\" actname=\"logit\"", children, session);
        EXPECT_TRUE(answer.starts_with("{\"appsessionkey\"")) << answer;
        EXPECT_EQ(Body(answer), "{\"msg\":\"done\"}");
      }
    }
  }
  EXPECT_EQ(Logged(), "");
  EXPECT_EQ(Value("select count(*) from information_schema.tables where table_name = 'rdpwned'"), "0");
  // The form's own kind runs the same action.
  EXPECT_EQ(Body(Remote(FormAction("logit"), "")), "{\"msg\":\"done\"}");
  EXPECT_EQ(Logged(), "ran");
}

TEST_P(RemoteDoActionE2E, AReportWithoutAFormRunsItsScriptsPerRowOrOnceOverAllRows) {
  const std::string log = "x := firesql(q1, {insert into rdlog (v) values (:custname)})";
  StoreReport("rpcust", "",
              "<logrow localnum=\"1\">" + Script(log) + "</logrow>"
              "<logall localnum=\"1\" apply=\"All Selected Rows\">" +
                  Script("x := firesql(q1, {insert into rdlog (v) values (:region)})") + "</logall>");
  const std::string rows = "<varlist><row><custname>Alpha</custname><amount>10</amount></row>"
                           "<row><custname>Beta</custname><amount>20</amount></row></varlist>"
                           "<params><region>North</region></params>";
  const std::string perRow = Body(Remote("stype=\"iviews\" sname=\"rpcust\" actname=\"logrow\"", rows));
  EXPECT_EQ(Logged(), "Alpha|Beta");
  // The row refresh answers the rows with the action's values.
  const size_t at = perRow.find("*$*{\"rowrefresh\":\"true\",\"row\":[");
  ASSERT_NE(at, std::string::npos) << perRow;
  EXPECT_TRUE(Json::accept(perRow.substr(at + 3))) << perRow;
  Exec("delete from rdlog");
  const std::string all = Body(Remote("stype=\"iviews\" sname=\"rpcust\" actname=\"logall\"", rows));
  EXPECT_EQ(Logged(), "North") << all;
  EXPECT_EQ(all.find("rowrefresh"), std::string::npos) << all;
}

TEST_P(RemoteDoActionE2E, AReportWithAFormLoadsEachRowsRecordAndRefreshesTheRow) {
  const std::string first = SavedOrder("E-1"), second = SavedOrder("E-2");
  StoreReport("rpord", "fdord",
              "<logdoc localnum=\"1\">" + Script("x := firesql(q1, {insert into rdlog (v) values (:docno)})") +
                  "</logdoc>");
  const std::string answer = Body(Remote("stype=\"iviews\" sname=\"rpord\" actname=\"logdoc\"",
                                         "<varlist><row><RECORDID>" + first + "</RECORDID><custname>x</custname></row>"
                                         "<row><fdhdrid>" + second + "</fdhdrid><custname>y</custname></row></varlist>"));
  EXPECT_EQ(Logged(), "E-1|E-2") << answer;
  // No form answer, the row refresh last.
  EXPECT_EQ(answer.find("{\"data\":["), std::string::npos) << answer;
  const size_t at = answer.rfind("{\"rowrefresh\"");
  ASSERT_NE(at, std::string::npos) << answer;
  const Json refresh = Json::parse(answer.substr(at));
  EXPECT_EQ(refresh["row"][0]["RECORDID"], first);
  EXPECT_EQ(refresh["row"][1]["fdhdrid"], second);
}

// The request's frame and active row name the grid row whose values the
// report's run on a form record sees.
TEST_P(RemoteDoActionE2E, TheRequestsFrameAndActiveRowPickTheGridRowARecordsRunSees) {
  const std::string id = SavedOrder("G-1");
  StoreReport("rpord", "fdord",
              "<logitem localnum=\"1\">" + Script("x := firesql(q1, {insert into rdlog (v) values (:item)})") +
                  "</logitem>");
  for (const char* row : {"1", "2"}) {
    Exec("delete from rdlog");
    Body(Remote(std::string("stype=\"iviews\" sname=\"rpord\" actname=\"logitem\" fno=\"2\" actrow=\"") + row + "\"",
                "<varlist><row><RECORDID>" + id + "</RECORDID><custname>x</custname></row></varlist>"));
    EXPECT_EQ(Logged(), row == std::string("1") ? "bolt" : "nut") << row;
  }
}

// Each refreshed row answers the values its own run left, not those of the
// last row's run; a column the run gave no value keeps the client's text.
TEST_P(RemoteDoActionE2E, ARowRefreshAnswersEachRowWithTheValuesOfItsOwnRun) {
  StoreReport("rpcust", "", "<tag localnum=\"1\">" + Script("note := custname + {!}") + "</tag>");
  const std::string first = SavedOrder("K-1"), second = SavedOrder("K-2");
  StoreReport("rpord", "fdord", "<tag localnum=\"1\">" + Script("custname := docno") + "</tag>");
  struct Case {
    std::string report, rows;
    std::vector<std::vector<std::pair<std::string, std::string>>> expected;  // per row: column, value
  } cases[] = {
      {"rpcust",
       "<row><custname>Alpha</custname><note>old</note><city>Pune</city></row>"
       "<row><custname>Beta</custname><note>old</note><city>Agra</city></row>",
       {{{"custname", "Alpha"}, {"note", "Alpha!"}, {"city", "Pune"}},
        {{"custname", "Beta"}, {"note", "Beta!"}, {"city", "Agra"}}}},
      // Through the report's form: each row's record loaded, the script's
      // value taken after that row; a column the form and the report do
      // not know is the client's.
      {"rpord",
       "<row><recordid>" + first + "</recordid><custname>x</custname><city>Pune</city></row>"
       "<row><recordid>" + second + "</recordid><custname>y</custname><city>Agra</city></row>",
       {{{"recordid", first}, {"custname", "K-1"}, {"city", "Pune"}},
        {{"recordid", second}, {"custname", "K-2"}, {"city", "Agra"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const std::string answer =
        Body(Remote("stype=\"iviews\" sname=\"" + c.report + "\" actname=\"tag\"", "<varlist>" + c.rows + "</varlist>"));
    const size_t at = answer.rfind("{\"rowrefresh\"");
    ASSERT_NE(at, std::string::npos) << answer;
    ASSERT_TRUE(Json::accept(answer.substr(at))) << answer;
    const Json refresh = Json::parse(answer.substr(at));
    ASSERT_EQ(refresh["row"].size(), c.expected.size()) << answer;
    for (size_t r = 0; r < c.expected.size(); ++r)
      for (const auto& [column, value] : c.expected[r])
        EXPECT_EQ(refresh["row"][r][column], value) << "row " << r << " " << column << ": " << answer;
  }
}

// The signature tables of a test: form fdord's document inv.pdf goes to the
// one signer anil, named by the order's docno.
void SignatureTables(const std::function<void(const std::string&)>& exec, bool pg) {
  exec("drop table if exists QvDSignConfig");
  exec(std::string("create table QvDSignConfig (STransId varchar(30), PrintDocName varchar(60), DocType varchar(30), "
                   "OrdNo numeric(3), UserName varchar(30), DocNameField varchar(30), SendMail varchar(1), "
                   "MailId varchar(60), SendSMS varchar(1), MobileNo varchar(20), QvpMailId varchar(30))"));
  exec("drop table if exists QvDSignTrans");
  exec(std::string("create table QvDSignTrans (STransId varchar(30), RecordId numeric(16), DocDate ") + (pg ? "timestamp" : "datetime") +
       ", DocumentName varchar(100), UserName varchar(30), OrdNo numeric(3), Status numeric(2), DocType varchar(30), "
       "QvpMailId varchar(30), MailId varchar(60), MobileNo varchar(20), SendMail varchar(1), SendSMS varchar(1), "
       "MailStatus numeric(2), SMSStatus numeric(2))");
  exec("insert into QvDSignConfig (STransId, PrintDocName, OrdNo, UserName, DocNameField, SendMail, SendSMS) "
       "values ('fdord', 'inv.pdf', 1, 'anil', 'docno', 'n', 'n')");
}
// The printed document, in the session fs1's own folder.
void PrintedDocument(const std::string& folder, const std::string& text) {
  const std::filesystem::path printed = std::filesystem::path(folder) / "Quvex" / "fs1" / "inv.pdf";
  std::filesystem::create_directories(printed.parent_path());
  std::ofstream(printed, std::ios::trunc) << text;
}

// A script's loadandsave saves its record, and its sendtosign sends the
// document for signature, in every kind of run: a report's row run, its
// run over all selected rows, a run without rows, a form run.
TEST_P(RemoteDoActionE2E, AScriptsLoadAndSaveAndSendToSignWorkInEveryRun) {
  SignatureTables([&](const std::string& sql) { Exec(sql); }, GetParam() == "postgre");
  PrintedDocument(folder, "%PDF-1.4 test");

  const std::string id = SavedOrder("L-1");
  const std::string scripts = Script("x := loadandsave({fdord}, {" + id + "})") + Script("x := sendtosign({fdord}, {inv.pdf})", 2);
  StoreReport("rpcust", "",
              "<rerow localnum=\"1\">" + scripts + "</rerow><reall localnum=\"1\" apply=\"All Selected Rows\">" +
                  scripts + "</reall>");
  StoreOrderForm("<reform localnum=\"1\">" + scripts + "</reform>");
  const std::string rows = "<varlist><row><custname>Alpha</custname><amount>10</amount></row></varlist>";
  struct Case {
    std::string attributes, children;
  } cases[] = {
      {"stype=\"iviews\" sname=\"rpcust\" actname=\"rerow\"", rows},
      {"stype=\"iviews\" sname=\"rpcust\" actname=\"reall\"", rows},
      {"stype=\"iviews\" sname=\"rpcust\" actname=\"rerow\"", ""},
      {FormAction("reform"), OrderRow("L-2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes + c.children);
    Exec("update fdhdr set modifiedon = null where fdhdrid = " + id);
    Exec("delete from QvDSignTrans");
    const std::string answer = Body(Remote(c.attributes, c.children));
    EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
    EXPECT_NE(Value("select modifiedon from fdhdr where fdhdrid = " + id), "");
    EXPECT_EQ(project->Rows("select UserName, Status from QvDSignTrans"), "anil/1") << answer;
  }
}

// A signature chain belongs to its record: a second order whose number is
// the first's is not told the first's signer, and neither replaces nor
// withdraws the first's document; the first order itself is told, and
// withdraws it.
TEST_P(RemoteDoActionE2E, ASignatureChainBelongsToItsRecord) {
  SignatureTables([&](const std::string& sql) { Exec(sql); }, GetParam() == "postgre");
  StoreOrderForm("<signit localnum=\"1\">" + SaveTask(1) + Script("x := sendtosign({fdord}, {inv.pdf})", 2) +
                 "</signit>");
  // The text of the document in the signer's folder ("" when none).
  const auto sent = [&] {
    const std::filesystem::path signer = std::filesystem::path("DigiSign") / "fdord" / "anil" / "INV-9.pdf";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string path = entry.path().generic_string();
      if (path.size() < signer.generic_string().size() || !path.ends_with("/" + signer.generic_string())) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return std::string();
  };
  const auto sign = [&](const std::string& status, const std::string& row) {
    return Body(Remote(FormAction("signit") + (status.empty() ? "" : " dsignstatus=\"" + status + "\""), row));
  };
  PrintedDocument(folder, "%PDF-1.4 first");
  const std::string sentFirst = sign("", OrderRow("INV-9"));
  ASSERT_NE(sentFirst.find("Document has been sent for digital signature."), std::string::npos) << sentFirst;
  const std::string first = Value("select fdhdrid from fdhdr where docno = 'INV-9'");
  const std::string chain = first + "/anil/1";
  ASSERT_EQ(project->Rows("select RecordId, UserName, Status from QvDSignTrans"), chain);
  ASSERT_EQ(sent(), "%PDF-1.4 first");

  PrintedDocument(folder, "%PDF-1.4 second");
  struct Case {
    std::string status;
    bool own;            // the first order's own sending
    std::string answer;  // a part of the answer ("" for none expected)
    std::string rows;    // the chain afterwards
  } const cases[] = {
      {"", false, "", chain},
      {"overwrite", false, "", chain},
      {"withdraw", false, "", chain},
      {"", true, "{\"dsignresult\":[{\"docname\":\"inv-9.pdf\",\"docuser\":\"anil\"}]}", chain},
      {"withdraw", true, "Document has been withdrawn successfully.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + (c.own ? " by the first order" : " by another order"));
    std::string row = OrderRow("INV-9");
    if (c.own) {
      Exec("update fdhdr set modifiedon = null where fdhdrid = " + first);
      row.replace(row.find("<qvp_recid1>0"), 13, "<qvp_recid1>" + first);
    }
    const std::string answer = sign(c.status, row);
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    if (!c.answer.empty()) {
      EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
    }
    if (!c.own) {
      EXPECT_EQ(answer.find("dsignresult"), std::string::npos) << answer;
      EXPECT_EQ(answer.find("dsignmsg"), std::string::npos) << answer;
    }
    EXPECT_EQ(project->Rows("select RecordId, UserName, Status from QvDSignTrans"), c.rows);
    EXPECT_EQ(sent(), c.rows.empty() ? "" : "%PDF-1.4 first");
  }
}

// A chain sent from a record not yet saved is nobody else's: a second
// unsaved order with the same number is refused, neither told the first's
// signer nor replacing or withdrawing the first's document. A deleted
// order's chains go with it: an order made again under its number sends a
// chain of its own.
TEST_P(RemoteDoActionE2E, AChainOfAnUnsavedOrADeletedRecordIsNoOtherRecords) {
  SignatureTables([&](const std::string& sql) { Exec(sql); }, GetParam() == "postgre");
  const std::string sendOnly = "<signonly localnum=\"1\">" + Script("x := sendtosign({fdord}, {inv.pdf})") + "</signonly>";
  const std::string saveAndSend =
      "<signit localnum=\"1\">" + SaveTask(1) + Script("x := sendtosign({fdord}, {inv.pdf})", 2) + "</signit>";
  StoreOrderForm(sendOnly + saveAndSend);
  // The text of the document `name` in the signer's folder ("" when none).
  const auto sent = [&](const std::string& name) {
    const std::string signer = "/DigiSign/fdord/anil/" + name;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.path().generic_string().ends_with(signer)) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return std::string();
  };
  const auto sign = [&](const std::string& action, const std::string& status, const std::string& row) {
    return Body(Remote(FormAction(action) + (status.empty() ? "" : " dsignstatus=\"" + status + "\""), row));
  };
  const std::string chains = "select RecordId, DocumentName, UserName, Status from QvDSignTrans order by RecordId";

  PrintedDocument(folder, "%PDF-1.4 first");
  const std::string first = sign("signonly", "", OrderRow("Z-1"));
  ASSERT_NE(first.find("Document has been sent for digital signature."), std::string::npos) << first;
  ASSERT_EQ(project->Rows(chains), "0/Z-1.pdf/anil/1");
  ASSERT_EQ(sent("Z-1.pdf"), "%PDF-1.4 first");
  PrintedDocument(folder, "%PDF-1.4 forged by B");
  for (const std::string status : {"", "overwrite", "withdraw"}) {
    SCOPED_TRACE("another unsaved order, dsignstatus \"" + status + "\"");
    const std::string answer = sign("signonly", status, OrderRow("Z-1"));
    EXPECT_EQ(answer.find("dsignresult"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("dsignmsg"), std::string::npos) << answer;
    EXPECT_EQ(project->Rows(chains), "0/Z-1.pdf/anil/1");
    EXPECT_EQ(sent("Z-1.pdf"), "%PDF-1.4 first");
  }

  PrintedDocument(folder, "%PDF-1.4 deleted");
  ASSERT_NE(sign("signit", "", OrderRow("D-1")).find("Document has been sent"), std::string::npos);
  const std::string deleted = Value("select fdhdrid from fdhdr where docno = 'D-1'");
  StoreOrderForm(sendOnly + saveAndSend + "<del localnum=\"1\">" +
                 Script("x := deletetransaction({fdord}, {" + deleted + "})") + "</del>");
  const std::string gone = Body(Remote(FormAction("del"), ""));
  ASSERT_EQ(gone.find("\"error\""), std::string::npos) << gone;
  ASSERT_EQ(Value("select count(*) from fdhdr where docno = 'D-1'"), "0");
  EXPECT_EQ(project->Rows(chains), "0/Z-1.pdf/anil/1");
  EXPECT_EQ(sent("D-1.pdf"), "");
  PrintedDocument(folder, "%PDF-1.4 made again");
  const std::string again = sign("signit", "", OrderRow("D-1"));
  EXPECT_NE(again.find("Document has been sent for digital signature."), std::string::npos) << again;
  const std::string made = Value("select fdhdrid from fdhdr where docno = 'D-1'");
  EXPECT_EQ(project->Rows(chains), "0/Z-1.pdf/anil/1|" + made + "/D-1.pdf/anil/1");
  EXPECT_EQ(sent("D-1.pdf"), "%PDF-1.4 made again");
}

// A form field's or a report column's value that a script copies into a
// variable of its own goes into SQL as data all the same, quote and all.
TEST_P(RemoteDoActionE2E, AValueCopiedFromTheRequestIntoAVariableStaysData) {
  const std::string insert = Script("x := firesql(q1, {insert into rdlog (v) values ({copy})})", 3);
  StoreOrderForm("<copyfield localnum=\"1\">" + Script("copy := remarks") + Script("copy := copy", 2) + insert +
                 "</copyfield>");
  StoreReport("rpcust", "",
              "<copycol localnum=\"1\">" + Script("copy := custname") + Script("copy := copy", 2) + insert +
                  "</copycol>");
  struct Case {
    std::string attributes, children;
  } cases[] = {
      {FormAction("copyfield"), OrderRow("Q-1", "it's); delete from fdhdr; --")},
      {"stype=\"iviews\" sname=\"rpcust\" actname=\"copycol\"",
       "<varlist><row><custname>it's); delete from fdhdr; --</custname><amount>1</amount></row></varlist>"},
  };
  const std::string orders = Count("fdhdr");
  for (const Case& c : cases) {
    Exec("delete from rdlog");
    const std::string answer = Body(Remote(c.attributes, c.children));
    EXPECT_EQ(Logged(), "it's); delete from fdhdr; --") << c.attributes << answer;
    EXPECT_EQ(Count("fdhdr"), orders);
  }
}

TEST_P(RemoteDoActionE2E, CopytransFromAScriptSavesACopyInTheCallsTransaction) {
  const std::string source = SavedOrder("F-1");
  StoreOrderForm("<copyorder localnum=\"1\">" +
                 Script("x := copytrans({fdord}, " + source + ", {remarks=,copied~amount= ,:amount~nonsense})") +
                 "</copyorder>");
  const std::string answer = Body(Remote(FormAction("copyorder"), OrderRow("F-2", "new", "777")));
  ASSERT_EQ(answer.find("error"), std::string::npos) << answer;
  const std::string copy = Value("select max(fdhdrid) from fdhdr where docno = 'F-1'");
  ASSERT_NE(copy, source);
  EXPECT_EQ(project->Rows("select remarks, amount from fdhdr where fdhdrid = " + copy), "copied/777.00");
  EXPECT_EQ(Value("select count(*) from fditems where fdhdrid = " + copy), "2");
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'F-2'"), "0") << "the form itself was not saved";
}

TEST_P(RemoteDoActionE2E, ACopyThatFailsInTheDatabaseTakesBackOnlyItselfUnderASavepoint) {
  const std::string source = SavedOrder("G-1");
  Exec("create unique index fdhdr_docno_uq on fdhdr (docno)");
  // The script swallows the copy's failure (a second G-1); the save before
  // it must still commit, also on an engine that aborts a transaction at
  // its first failed statement.
  StoreOrderForm("<saveandcopy localnum=\"1\">" + SaveTask(1) +
                 Script("x := copytrans({fdord}, " + source + ", {remarks=,dup})", 2) + "</saveandcopy>");
  const std::string answer = Body(Remote(FormAction("saveandcopy"), OrderRow("G-2")));
  EXPECT_TRUE(answer.ends_with("{\"result\":[{\"save\": \"success\"}]}")) << answer;
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'G-2'"), "1") << answer;
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'G-1'"), "1");
  EXPECT_EQ(Value("select count(*) from fdhdr where remarks = 'dup'"), "0");
}

// A script's statement that fails (a firesql on a table that is not there)
// takes back only itself: the save before it and the statement after it
// commit on every engine.
TEST_P(RemoteDoActionE2E, AStatementThatFailsInAScriptLeavesTheTransactionUsable) {
  StoreOrderForm("<saveandlog localnum=\"1\">" + SaveTask(1) +
                 Script("x := firesql(q1, {insert into nosuchtable (v) values ('lost')})", 2) +
                 Script("y := firesql(q2, {insert into rdlog (v) values ('after')})", 3) + "</saveandlog>");
  const std::string answer = Body(Remote(FormAction("saveandlog"), OrderRow("P-1")));
  EXPECT_TRUE(answer.ends_with("{\"result\":[{\"save\": \"success\"}]}")) << answer;
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'P-1'"), "1") << answer;
  EXPECT_EQ(Logged(), "after") << answer;
}

// A statement of a script that stops on errors fails the action with the
// built-in's name; what the database said goes to the host's log only.
TEST_P(RemoteDoActionE2E, AStatementThatFailsInAStoppingScriptAnswersTheBuiltInNotTheDatabasesText) {
  StoreOrderForm("<failing localnum=\"1\" breakonerror=\"yes\">" +
                 Script("x := firesql(q1, {insert into nosuchtable (v) values ('lost')})", 1) +
                 Script("y := firesql(q2, {insert into rdlog (v) values ('after')})", 2) + "</failing>");
  const std::string answer = Body(Remote(FormAction("failing"), ""));
  EXPECT_NE(answer.find("\"msg\":\"firesql failed on the database\""), std::string::npos) << answer;
  EXPECT_EQ(answer.find("nosuchtable"), std::string::npos) << answer;
  EXPECT_EQ(Logged(), "") << answer;
  const std::string log = host->Output();
  const std::string logged = "built-in firesql refused by the database: ";
  const size_t at = log.find(logged);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.substr(at, log.find('\n', at) - at).find("nosuchtable"), std::string::npos) << log;
}

// The definition deletes of scripts: the designer rows of one id, a
// published form, and a form with its frame tables; the tables this
// project lacks are passed over.
TEST_P(RemoteDoActionE2E, ScriptsDeleteFormDefinitions) {
  for (const char* id : {"gone1", "gone2", "gone3", "keep"})
    Exec(std::string("insert into qvpdef_tstruct (qvpdef_tstructid, ntransid) values (1, '") + id + "')");
  Exec("insert into tstructs (name, caption, blobno) values ('gone2', 'G', 1)");
  Exec("drop table if exists qvpdc");
  Exec("create table qvpdc (tstruct varchar(10), tablename varchar(50))");
  Exec("insert into qvpdc (tstruct, tablename) values ('gone3', 'gonetab')");
  Exec("create table gonetab (x varchar(5))");
  StoreOrderForm("<dels localnum=\"1\">" + Script("a := deletetstructdef({gone1})", 1) + Script("v := {gone2}", 2) +
                 Script("b := deletestructure({v})", 3) + Script("w := {gone3}", 4) +
                 Script("c := deletestructurewithdc({w})", 5) +
                 Script("y := firesql(q2, {insert into rdlog (v) values ('after')})", 6) + "</dels>");
  const std::string answer = Body(Remote(FormAction("dels"), OrderRow("D-1")));
  EXPECT_NE(answer.find("DWB core definition tables cleared successfully for TStruct gone1."), std::string::npos)
      << answer;
  EXPECT_NE(answer.find("Structure Removed Successfully...!"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Structure and DC Tables Removed Successfully...!"), std::string::npos) << answer;
  EXPECT_EQ(Logged(), "after") << answer;
  EXPECT_EQ(project->Rows("select ntransid from qvpdef_tstruct"), "keep");
  EXPECT_EQ(Value("select count(*) from tstructs where name = 'gone2'"), "0");
  EXPECT_EQ(Value("select count(*) from qvpdc"), "0");
  EXPECT_THROW(project->Raw().Execute("select * from gonetab"), std::exception);
}

// Each script task offers the client the files it wrote itself, never those
// of a task before it.
TEST_P(RemoteDoActionE2E, EachScriptTaskOffersOnlyTheFilesItWrote) {
  const std::string exportOne = "x := exportsql({select 1 as n}, {n~n3}, {one.txt}, {,}, {f})";
  const std::string exportTwo = "x := exportsql({select 2 as n}, {n~n3}, {two.txt}, {,}, {f})";
  struct Case {
    std::string name, tasks, offered;
  } cases[] = {
      {"exportthenplain", Script(exportOne, 1) + Script("y := 1", 2), "one.txt"},
      {"plainexportplain", Script("y := 1", 1) + Script(exportOne, 2) + Script("y := 2", 3), "one.txt"},
      {"twoexports", Script(exportOne, 1) + Script("y := 1", 2) + Script(exportTwo, 3), "one.txt|two.txt"},
  };
  std::string actions;
  for (const Case& c : cases) actions += "<" + c.name + " localnum=\"1\">" + c.tasks + "</" + c.name + ">";
  StoreOrderForm(actions);
  for (const Case& c : cases) {
    const std::string answer = Body(Remote(FormAction(c.name), OrderRow("X-1")));
    std::string offered;
    const std::string mark = "\"cmd\":\"openfile\",\"cmdval\":\"";
    for (size_t at = answer.find(mark); at != std::string::npos; at = answer.find(mark, at + 1)) {
      const size_t from = at + mark.size();
      offered += (offered.empty() ? "" : "|") + answer.substr(from, answer.find('"', from) - from);
    }
    EXPECT_EQ(offered, c.offered) << c.name << " " << answer;
  }
}

TEST_P(RemoteDoActionE2E, TheTraceKeepsNoSecretOfTheRequestOrTheStructure) {
  const std::string trace = folder + "/Quvex/fs1/remote.txt";
  std::filesystem::create_directories(folder + "/Quvex/fs1");
  std::ofstream(trace).flush();
  const std::string answer =
      Call("RemoteDoAction", {{"S", Request(FormAction("saveorder") + " trace=\"remote.txt\" redispwd=\"redis-s3cret\"",
                                            OrderRow("T-1") + "<proj2><pwd>entry-s3cret</pwd></proj2>")},
                              {"sxml", "<root password=\"sxml-s3cret\"/>"}});
  EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
  std::ifstream in(trace);
  const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find("Received XML "), std::string::npos) << lines;
  EXPECT_NE(lines.find("Received SXML "), std::string::npos) << lines;
  // The result line carries the action's answer whole.
  const size_t result = lines.find("Result : {");
  ASSERT_NE(result, std::string::npos) << lines;
  EXPECT_NE(lines.find("{\"save\": \"success\"}", result), std::string::npos) << lines;
  for (const char* secret : {"redis-s3cret", "entry-s3cret", "sxml-s3cret"})
    EXPECT_EQ(lines.find(secret), std::string::npos) << secret;
}

// A script's download of a record's stored files writes them only for a
// user who may view the record, whatever id a request's variable names.
TEST_P(RemoteDoActionE2E, AScriptDownloadsTheStoredFilesOnlyOfARecordTheUserMayView) {
  namespace fs = std::filesystem;
  StoreOrderForm("<getfiles localnum=\"1\">" + Script("x := downloadattachment({fdord}, {:rid}, {*}, {})") +
                 "</getfiles>");
  const std::string hidden = SavedOrder("D-1");  // 1250.50: the clerk's letter hides it
  ASSERT_NE(Body(Remote(FormAction("saveorder"), OrderRow("D-2", "new", "500"))).find("success"), std::string::npos);
  const std::string shown = Value("select fdhdrid from fdhdr where docno = 'D-2'");
  for (const std::string& id : {hidden, shown})
    Exec("insert into fdordattach (recordid, recid, filename, template, blobno) values ('" + id + "', '" + id +
         "$f" + id + ".txt', 'f" + id + ".txt', " + (GetParam() == "postgre" ? "decode('6b657074', 'hex')" : "X'6b657074'") +
         ", 1)");
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
       "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">1000</c1></tc></root>', 1)");
  struct Case {
    std::string session, id;
    bool written;
  } const cases[] = {
      {"fs2", hidden, false}, {"fs2", shown, true}, {"fs2", hidden + " or 1=1", false}, {"fs1", hidden, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session + " " + c.id);
    const fs::path downloads = fs::path(folder) / "Quvex" / c.session / "Downloads";
    fs::remove_all(downloads);
    const std::string answer =
        Body(Remote(FormAction("getfiles"), "<varlist><row><docno>I-1</docno></row></varlist><globalvars><rid>" + c.id +
                                                "</rid></globalvars>",
                    c.session));
    const std::string file = "f" + c.id.substr(0, c.id.find(' ')) + ".txt";
    EXPECT_EQ(fs::exists(downloads / file), c.written) << answer;
    if (!c.written) {
      EXPECT_EQ(fs::exists(downloads) && !fs::is_empty(downloads), false) << answer;
    }
  }
}

// A client-named trace file lies in the caller's session folder, and is
// never a file of the services' folder beside it, of another session's or
// user's folder nor one of the server's own: such a name is taken as a
// missing file, and nothing is written to it.
TEST_P(RemoteDoActionE2E, AClientNamedTraceFileIsNeverAnotherSessionsNorTheServersOwn) {
  namespace fs = std::filesystem;
  const fs::path services(folder);
  const std::vector<std::string> kept = {"Quvex/fs2/notes.txt", "Quvex/clerk/20240101120000000123.txt",
                                         "MobileLog/fs2/M_01_01_2024_120000000.txt", "log/SesKeyInfo_fs2.txt",
                                         "Quvex/fs1/0123456789abcdef0123456789abcdef.txt", "qvpwd.txt",
                                         "remote.txt", "Docs/notes.txt"};
  for (const std::string& name : kept) {
    fs::create_directories((services / name).parent_path());
    std::ofstream(services / name) << "kept";
  }
  std::ofstream(services / "Quvex/fs1/remote.txt").flush();
  for (size_t i = 0; i < kept.size(); ++i) {
    const std::string& name = kept[i];
    SCOPED_TRACE(name);
    const std::string answer = Call(
        "RemoteDoAction", {{"S", Request(FormAction("saveorder") + " trace=\"" + name + "\"", OrderRow("T-" + std::to_string(i)))},
                           {"sxml", ""}});
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    std::ifstream in(services / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "kept");
  }
  Call("RemoteDoAction", {{"S", Request(FormAction("saveorder") + " trace=\"remote.txt\"", OrderRow("T-9"))}, {"sxml", ""}});
  EXPECT_GT(fs::file_size(services / "Quvex/fs1/remote.txt"), 0u);
}

// A traced call that fails after its session was accepted keeps its lines
// in the session's error-log folder, which is bounded as the trace folders
// are: once its files hold the folder's bound, no call adds another.
TEST_P(RemoteDoActionE2E, TheErrorLogFolderOfASessionTakesNoMoreOnceItHoldsItsBound) {
  namespace fs = std::filesystem;
  const fs::path logs = fs::path(folder) / "Errorslog" / "QuvexWeb" / "fs3";
  const std::string big(1 << 20, 'x');
  // The stranger's role reaches no form: each call is refused after its session check.
  const auto refusedCall = [&] {
    const std::string answer =
        Body(Remote(FormAction("saveorder") + " trace=\"true\" note=\"" + big + "\"", OrderRow("E-1"), "fs3"));
    EXPECT_NE(answer.find("User does not have access to this structure..."), std::string::npos) << answer.substr(0, 300);
  };
  const auto files = [&] {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(logs, ec)) n += e.is_regular_file() ? 1 : 0;
    return n;
  };
  refusedCall();
  ASSERT_EQ(files(), 1u);
  // Below the bound another call's lines are kept; at it, none.
  std::ofstream(logs / "filler.log").flush();
  fs::resize_file(logs / "filler.log", (32u << 20) - (8u << 20));
  refusedCall();
  EXPECT_EQ(files(), 3u);
  fs::resize_file(logs / "filler.log", 32u << 20);
  for (int i = 0; i < 3; ++i) refusedCall();
  EXPECT_EQ(files(), 3u);
  EXPECT_EQ(Count("fdhdr where docno = 'E-1'"), "0");
}

// Calls of one stored definition share its parse. Each runs the action as
// stored at its call: what a call's scripts set (the value they read
// changed) is not what the next call reads, whoever makes it, and a
// definition changed from another connection between two calls runs as
// changed; on a form and on a report.
TEST_P(RemoteDoActionE2E, EachCallRunsTheActionAsStoredAtItsCallWhateverTheCallBeforeDid) {
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'fdord', 't', "
       "'<root><tc><c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">-1</c1></tc></root>', 1)");
  Exec("insert into qvuseraccess (rname, sname, stype, props, blobno) values ('clerk', 'rpcust', 'i', '<root></root>', 1)");
  const auto noted = [](const std::string& read, const std::string& word) {
    return "<note localnum=\"1\">" + Script("seen := " + read) +
           Script("x := firesql(q1, {insert into rdlog (v) values (:seen)})", 2) +
           Script(read + " := {" + word + "}", 3) + Script("y := firesql(q2, {insert into rdlog (v) values (:" + read + ")})", 4) +
           "</note>";
  };
  struct Road {
    std::function<void(const std::string&)> store;
    std::string attributes;
    std::function<std::string(const std::string&)> children;
  } roads[] = {
      {[&](const std::string& word) { StoreOrderForm(noted("remarks", word)); }, FormAction("note"),
       [](const std::string& value) { return OrderRow("N-1", value); }},
      {[&](const std::string& word) { StoreReport("rpcust", "", noted("region", word)); },
       "stype=\"iviews\" sname=\"rpcust\" actname=\"note\"",
       [](const std::string& value) {
         return "<varlist><row><custname>Alpha</custname><amount>10</amount></row></varlist><params><region>" + value +
                "</region></params>";
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.attributes);
    road.store("one");
    struct Step {
      const char* session;
      const char* value;
      const char* word;  // stored before the call when set
      const char* logged;
    } steps[] = {
        {"fs1", "r1", nullptr, "one|r1"},
        {"fs1", "r2", nullptr, "one|r2"},
        {"fs2", "r3", nullptr, "one|r3"},
        {"fs1", "r4", "two", "r4|two"},
        {"fs2", "r5", nullptr, "r5|two"},
    };
    for (const Step& step : steps) {
      if (step.word) road.store(step.word);
      Exec("delete from rdlog");
      const std::string answer = Body(Remote(road.attributes, road.children(step.value), step.session));
      EXPECT_EQ(Logged(), step.logged) << step.session << " " << step.value << " " << answer;
    }
  }
}

TEST_P(RemoteDoActionE2E, TheReportTemplateFolderStaysInsideTheServicesFolder) {
  namespace fs = std::filesystem;
  const fs::path outside = fs::temp_directory_path() / UniqueName("qvoutside");
  struct Case {
    std::string scriptpath;
    fs::path made, notMade;
  } cases[] = {
      {"", fs::path(folder) / "FastPrintFiles", {}},
      // The server's folder: never one the host serves.
      {"web", fs::path(folder) / "FastPrintFiles", fs::path(folder) / "web" / "FastPrintFiles"},
      {outside.string(), fs::path(folder) / "FastPrintFiles", outside / "FastPrintFiles"},
      {"../" + fs::path(folder).filename().string() + "-x", fs::path(folder) / "FastPrintFiles",
       fs::path(folder + "-x") / "FastPrintFiles"},
  };
  for (const Case& c : cases) {
    fs::remove_all(fs::path(folder) / "FastPrintFiles");
    const std::string path = c.scriptpath.empty() ? "" : " scriptpath=\"" + c.scriptpath + "\"";
    const std::string answer = Body(Remote(FormAction("saveorder") + path, OrderRow("P-" + std::to_string(&c - cases))));
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << c.scriptpath << ": " << answer;
    EXPECT_TRUE(fs::is_directory(c.made)) << c.scriptpath;
    if (!c.notMade.empty()) {
      EXPECT_FALSE(fs::exists(c.notMade)) << c.scriptpath;
    }
  }
  fs::remove_all(outside);
}

// The report template folder is looked at through the change notices, not
// made anew each call: however it goes between two calls, the next call
// makes it again; while a file stands in its place, the save still passes
// and the file is left as it is.
TEST_P(RemoteDoActionE2E, TheReportTemplateFolderGoneAnyWayIsMadeAgainByTheNextCall) {
  namespace fs = std::filesystem;
  const fs::path print = fs::path(folder) / "FastPrintFiles";
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"removed", [&] { fs::remove_all(print); }},
      {"renamed away", [&] { fs::rename(print, print.string() + "-old"); }},
      {"removed by another process",
       [&] { ASSERT_EQ(std::system(("rm -rf '" + print.string() + "'").c_str()), 0); }},
      {"replaced by a file, then the file removed",
       [&] {
         fs::remove_all(print);
         std::ofstream(print) << "not a folder";
         const std::string answer = Body(Remote(FormAction("saveorder"), OrderRow("G-file")));
         EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
         EXPECT_TRUE(fs::is_regular_file(print));
         fs::remove(print);
       }},
  };
  int docno = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(print.string() + "-old");
    // Two calls: the second finds the folder the first made.
    for (int i = 0; i < 2; ++i) {
      const std::string answer = Body(Remote(FormAction("saveorder"), OrderRow("G-" + std::to_string(++docno))));
      EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    }
    ASSERT_TRUE(fs::is_directory(print));
    c.change();
    ASSERT_FALSE(fs::exists(print));
    const std::string answer = Body(Remote(FormAction("saveorder"), OrderRow("G-" + std::to_string(++docno))));
    EXPECT_NE(answer.find("{\"save\": \"success\"}"), std::string::npos) << answer;
    EXPECT_TRUE(fs::is_directory(print));
  }
  fs::remove_all(print.string() + "-old");
}

// The session's folder, where the next key's marker lies, is the server's:
// neither the globalvars' auth_path nor the script path moves it into a
// folder the host serves or into another session's folder.
TEST_P(RemoteDoActionE2E, TheSessionFolderIsTheServersWhateverTheRequestNames) {
  namespace fs = std::filesystem;
  struct Case {
    std::string attributes, children;
  } const cases[] = {
      {"", "<globalvars><auth_path>web</auth_path></globalvars>"},
      {"", "<globalvars><auth_path>Quvex/fs2/x</auth_path></globalvars>"},
      {" scriptpath=\"web\"", ""},
      {" scriptpath=\"Quvex/fs2/x\"", ""},
  };
  int docno = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes + c.children);
    const std::string raw =
        Remote(FormAction("saveorder") + c.attributes, c.children + OrderRow("F-" + std::to_string(++docno)));
    EXPECT_NE(Body(raw).find("{\"save\": \"success\"}"), std::string::npos) << raw;
    const std::string key = NextKey(raw);
    ASSERT_FALSE(key.empty()) << raw;
    EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / "Quvex" / "fs1" / (KeyFileName(kKeySecret, key) + ".txt")));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "web"));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "Quvex" / "fs2" / "x"));
  }
}

QV_ON_EVERY_ENGINE(RemoteDoActionE2E);

}  // namespace
}  // namespace qv::testing
