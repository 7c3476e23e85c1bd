// The report service under hostile or unlucky requests, end to end through
// qvhost on PostgreSQL and MariaDB: bodies over the limits, secrets in every
// spelling, callers that fail their check, writes that fail, selection
// tables left behind, page numbers that overflow and control bytes in names.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/uJson.h"
#include "database/uLogQueue.h"
#include "services/report/ReportHostTest.h"
#include "services/report/uSelectionTables.h"
#include "testsupport/ProcessMemory.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

const std::string kIView = R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport",)";

class ReliabilityTest : public ReportHostTest {
 protected:
  void SetUp() override {
    ReportHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* name : {"salesreport", "salesmulti"}) StoreStructure("iviews", name);
  }
  void WriteServerProps(const std::string& settings) {
    std::ofstream(folder + "/qvprops.xml") << "<root>" << settings << "</root>";
    RestartHost();
  }
  // The files and folders below the services' folder, as relative paths.
  std::string Listing() const {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      all += fs::relative(entry.path(), folder).generic_string() + "\n";
    return all;
  }
};

TEST_P(ReliabilityTest, BodiesOverTheLimitsAreRefusedInTheOperationsForm) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::string manyParams = "{";
  for (int i = 0; i < 1001; ++i) manyParams += (i ? ",\"p" : "\"p") + std::to_string(i) + "\":\"v\"";
  manyParams += "}";
  std::string deepXml;
  for (int i = 0; i < 70; ++i) deepXml = "<a>" + deepXml + "</a>";
  const std::string failed = R"({"error":{"status":"Failed","msg":")";
  struct Case {
    std::string op, body, answer;
  };
  const Case cases[] = {
      // 100,000 levels: once enough to end the host with every call in flight.
      {"GetIView", kIView + R"("x":)" + nested(100000) + "}}", failed + "The request is nested deeper than 64 levels\"}}"},
      {"GetLView", R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"l","x":)" + nested(100000) + "}}",
       failed + "The request is nested deeper than 64 levels\"}}"},
      {"GetDependParamsValues", R"({"getdependparams":{"x":)" + nested(100000) + "}}",
       failed + "The request is nested deeper than 64 levels\"}}"},
      // The published API refuses it before its token check, in its own form.
      {"GetReport", R"({"getreport":{"x":)" + nested(100000) + "}}",
       R"({"status":"failed","result":"The request is nested deeper than 64 levels"})"},
      {"GetIView", kIView + R"("params":)" + manyParams + "}}",
       failed + "An object in the request has more than 1000 members\"}}"},
      {"GetIView", kIView + R"("p\u0001":"1"}})", failed + "A member name of the request holds a control character\"}}"},
      {"GetIView", kIView + R"("x":1)", failed + "The request is not a JSON object\"}}"},
      // An XML text of the request within the JSON: the same kind of limit.
      {"GetIView", kIView + R"("x":1},"qvprops":")" + deepXml + "\"}", failed + "The XML text is nested deeper than 64 levels\"}}"},
  };
  for (const Case& c : cases) {
    HttpAnswer a = Post(c.op, c.body);
    EXPECT_EQ(a.status, 400) << c.op << " " << c.body.substr(0, 80);
    EXPECT_EQ(Result(a).dump(), c.answer) << c.op << " " << c.body.substr(0, 80);
  }
  // The host serves on.
  EXPECT_EQ(Post("GetIView", kIView + R"("sqlpagination":"true","pageno":"1","pagesize":"2"}})").status, 200);

  // The limits are settings of the server's qvprops.xml.
  WriteServerProps("<maxjsondepth>4</maxjsondepth><maxjsonmembers>5</maxjsonmembers><maxrequestbytes>400</maxrequestbytes>");
  const Case set[] = {
      {"GetIView", kIView + R"("x":[[[1]]]}})", failed + "The request is nested deeper than 4 levels\"}}"},
      {"GetIView", kIView + R"("a":"1","b":"2","c":"3"}})", failed + "An object in the request has more than 5 members\"}}"},
      {"GetIView", R"({"getiview":{"x":")" + std::string(400, 'x') + "\"}}", failed + "The request is larger than 400 bytes\"}}"},
  };
  for (const Case& c : set) EXPECT_EQ(Result(Post(c.op, c.body)).dump(), c.answer) << c.body.substr(0, 80);
}

TEST_P(ReliabilityTest, SecretsInEverySpellingReachNoTableFileOrAnswer) {
  // Each secret a value of its own, in the plain, upper-case and escaped
  // spellings of its name; the request's entry for the server's own target
  // and its dbpwd are also wrong passwords, which must not replace the server's.
  const std::string entry = project->EntryXml("proj", "Sec-entry-pwd");
  std::string members = R"("password":"Sec-password-1","PWD":"Sec-pwd-2","db\u0070wd":"Sec-dbpwd-3",)"
                        R"("redisserver":"127.0.0.1","redisportno":"1","REDISPWD":"Sec-redispwd-4",)"
                        R"("t\u006fken":"Sec-token-6","AppSessionKey":"Sec-appkey-8",)"
                        R"("Authorization":"Sec-authz-9","trace":"true","saverequest":"true","savereponce":"true",)";
  members += "\"proj\":" + Json(entry).dump() + ",";
  std::vector<std::string> answers;
  for (const std::string& body :
       {kIView + members + R"("sqlpagination":"true","pageno":"1","pagesize":"2"}})",
        R"({"getdependparams":{"s":"sess1","qvpapp":"proj","name":"salesreport","depparams":"reg",)" + members +
            R"("reg":"N%"}})"}) {
    HttpAnswer a = Post(body.find("getiview") != std::string::npos ? "GetIView" : "GetDependParamsValues", body);
    EXPECT_EQ(a.status, 200) << a.body;  // the server's own password connected
    answers.push_back(a.body);
  }
  EXPECT_EQ(LoggedValue("select count(*) from QvResponse", "2"), "2");
  EXPECT_EQ(LoggedValue("select count(*) from qvmwslog", "2"), "2");
  std::string seen = FileTexts(folder);
  for (const char* table : {"QvRequest", "QvResponse", "qvmwslog"}) seen += TableTexts(table);
  for (const std::string& answer : answers) seen += answer;
  EXPECT_NE(seen.find("Executing GetIView webservice"), std::string::npos) << "the trace was written";
  EXPECT_NE(TableTexts("qvmwslog").find("\"saverequest\":\"true\""), std::string::npos) << "the request was kept";
  for (const char* secret : {"Sec-password-1", "Sec-pwd-2", "Sec-dbpwd-3", "Sec-redispwd-4", "Sec-token-6",
                             "Sec-appkey-8", "Sec-authz-9", "Sec-entry-pwd"}) {
    const size_t at = seen.find(secret);
    EXPECT_EQ(at, std::string::npos) << secret << " in: " << seen.substr(at == std::string::npos ? 0 : (at > 200 ? at - 200 : 0), 260);
  }
}

TEST_P(ReliabilityTest, NothingIsCreatedForACallerBeforeItsCheck) {
  const std::string before = Listing();
  for (const std::string& body :
       {std::string(R"({"getiview":{"s":"nosuch","username":"intruder","qvpapp":"proj","name":"salesreport","trace":"true"}})"),
        std::string(R"({"getiview":{"username":"intruder2","qvpapp":"proj","name":"salesreport","trace":"true"}})"),
        std::string(R"({"getparams":{"s":"nosuch","qvpapp":"proj","name":"salesreport","trace":"true"}})")})
    EXPECT_EQ(Post(body.find("getparams") != std::string::npos ? "GetParams" : "GetIView", body).status, 400);
  EXPECT_NE(host::testing::Http(host->Port(), "GET", "/NexoIViewRest/any/deep/folders/serverfunctions.js").status,
            200);
  EXPECT_EQ(Listing(), before);
  // Once the session is accepted, the call's trace is written.
  EXPECT_EQ(Post("GetIView", kIView + R"("trace":"true","sqlpagination":"true","pageno":"1","pagesize":"2"}})").status, 200);
  EXPECT_NE(FileTexts(folder, ".txt").find("Validate Session completed"), std::string::npos);
}

// A project the server cannot reach answers the client the same text for
// every fault; the host's log holds one line per failed call that names the
// service, operation, project, user and the cause, without the password.
TEST_P(ReliabilityTest, AConnectionFaultLeavesItsCauseInTheHostsLog) {
  const bool pg = GetParam() == "postgre";
  std::string baddb = project->EntryXml("baddb");
  if (pg) {
    const size_t at = baddb.find(";database=");
    baddb.replace(at, baddb.find_first_of(";<", at + 1) - at, ";database=qv_nosuchdb");
  } else {
    baddb.replace(baddb.find(project->schema + "\\"), project->schema.size(), "qv_nosuchdb");
  }
  std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << baddb
                                        << project->EntryXml("down", "", 1) << project->EntryXml("badpwd", "Sec-wrong-pwd")
                                        << "</connections>";
  WriteServerProps("<connectdeadlinems>0</connectdeadlinems>");
  struct Case {
    std::string project, cause;
  };
  const Case cases[] = {
      {"baddb", pg ? "database \"qv_nosuchdb\" does not exist" : "Unknown database 'qv_nosuchdb'"},
      {"down", pg ? "Connection refused" : "Can't connect"},
      {"badpwd", pg ? "password authentication failed" : "Access denied for user"},
  };
  for (const Case& c : cases) {
    const std::string before = host->Output();
    HttpAnswer a = Post("GetIView", R"({"getiview":{"s":"sess1","username":"admin","qvpapp":")" + c.project +
                                        R"(","name":"salesreport"}})");
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(Result(a).dump(), R"({"error":{"status":"Failed","msg":"Error in getting connection. Please try later..."}})");
    const std::string added = host->Output().substr(before.size());
    const size_t at = added.find(" failed call: service=NexoIViewRest operation=\"Get IView\" project=" + c.project +
                                 " user=admin error=\"Error in getting connection. Please try later...\" cause=\"");
    ASSERT_NE(at, std::string::npos) << added;
    const std::string line = added.substr(at, added.find('\n', at) - at);
    EXPECT_NE(line.find(c.cause), std::string::npos) << line;
    EXPECT_EQ(line.find("Sec-wrong-pwd"), std::string::npos) << line;
  }
}

// A report whose SQL the database refuses answers the operation's failure;
// the database's own words go to the host's failed-call line only.
TEST_P(ReliabilityTest, AReportSqlsFailureAnswersTheOperationNotTheDatabasesWords) {
  std::ifstream in(qv::testing::TestDataDir() + "/reportsvc/salesreport.xml");
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string from = "select id, region, amount from sales";
  xml.replace(xml.find(from), from.size(), "select id, region, nosuchcolumn as amount from sales");
  StoreStructureText("iviews", "salesreport", xml);
  const std::string before = host->Output();
  HttpAnswer a = Post("GetIView", kIView + R"("params":{"reg":"%"}}})");
  EXPECT_EQ(a.status, 400) << a.body;
  EXPECT_EQ(Result(a).dump(), R"({"error":{"status":"Failed","msg":"Get IView failed on the database"}})");
  const std::string added = host->Output().substr(before.size());
  const size_t at = added.find(" failed call: service=NexoIViewRest operation=\"Get IView\"");
  ASSERT_NE(at, std::string::npos) << added;
  EXPECT_NE(added.substr(at, added.find('\n', at) - at).find("nosuchcolumn"), std::string::npos) << added;
}

// The API log's answer row records the status the answer was sent with,
// a failure's 400 as a success's 200.
TEST_P(ReliabilityTest, TheAPILogsAnswerRowRecordsTheStatusSent) {
  const std::string page = kIView + R"("sqlpagination":"true","pageno":"1","pagesize":"2"}})";
  std::ifstream in(qv::testing::TestDataDir() + "/reportsvc/salesreport.xml");
  std::string broken((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string from = "select id, region, amount from sales";
  broken.replace(broken.find(from), from.size(), "select id, region, nosuchcolumn as amount from sales");
  StoreStructureText("iviews", "salesbroken", broken);
  const std::string failing = R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesbroken","params":{"reg":"%"}}})";
  std::string sent;
  for (const std::string& body : {page, failing, page}) sent += std::to_string(Post("GetIView", body).status) + " ";
  EXPECT_EQ(sent, "200 400 200 ");
  ASSERT_EQ(LoggedValue("select count(*) from QvResponse", "3"), "3");
  EXPECT_EQ(project->Rows("select StatusCode, count(*) from QvResponse group by StatusCode order by StatusCode"),
            "200/2|400/1");
}

// A refused session or login is a failed call: its line names the
// operation, the user the caller named and the refusal, never the password.
TEST_P(ReliabilityTest, ARefusedSessionOrLoginLeavesItsLineInTheHostsLog) {
  struct Case {
    std::string op, body, user, error;
  } const cases[] = {
      {"GetIView", R"({"getiview":{"s":"nosuch","qvpapp":"proj","name":"salesreport"}})", "-",
       "Disconnected because you have logged into another session."},
      {"GetIView",
       R"({"getiview":{"username":"intruder","password":"Sec-wrong-pw-3","qvpapp":"proj","name":"salesreport"}})",
       "intruder", "Invalid username or password"},
      {"GetParams", R"({"getparams":{"s":"nosuch","qvpapp":"proj","name":"salesreport"}})", "-",
       "Disconnected because you have logged into another session."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string before = host->Output();
    HttpAnswer a = Post(c.op, c.body);
    EXPECT_EQ(a.status, 400) << a.body;
    const std::string added = host->Output().substr(before.size());
    const size_t at = added.find(" failed call: service=NexoIViewRest operation=");
    ASSERT_NE(at, std::string::npos) << added;
    const std::string line = added.substr(at, added.find('\n', at) - at);
    EXPECT_NE(line.find(" user=" + c.user + " error=\"" + c.error + "\""), std::string::npos) << line;
    EXPECT_EQ(line.find("Sec-wrong-pw"), std::string::npos) << line;
  }
}

TEST_P(ReliabilityTest, AFailedWriteIsAFailureNamedWithinTheServicesFolder) {
  // A paged run of a report with sub-totals keeps them; where that file
  // cannot be written, the call fails and names it relative to the
  // services' folder.
  project->Load("../reportsvc/pagedtotals");
  StoreStructure("iviews", "pagedtotals");
  const std::string paged =
      R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"pagedtotals","sqlpagination":"true","pageno":"1","pagesize":"2"}})";
  ASSERT_EQ(Post("GetIView", paged).status, 200);
  std::string snapshot;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().extension() == ".lst") snapshot = e.path().string();
  ASSERT_FALSE(snapshot.empty()) << Listing();
  fs::remove(snapshot);
  fs::create_directories(snapshot + "/full");  // nothing can be renamed onto it
  HttpAnswer a = Post("GetIView", paged);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(Result(a)["error"]["msg"], "Cannot write the sub-total file " + fs::relative(snapshot, folder).generic_string());
  EXPECT_EQ(a.body.find(folder), std::string::npos) << a.body;

  // A whole run keeps its report for the Excel export: the same, and never a short file.
  const std::string kept = folder + "/MobileLog/sess1/proj/salesreport.xml";
  fs::create_directories(kept + "/full");
  a = Post("GetIView", kIView + R"("params":{"reg":"%"}}})");
  EXPECT_EQ(a.status, 400) << a.body;
  EXPECT_EQ(Result(a)["error"]["msg"], "Cannot write the report file MobileLog/sess1/proj/salesreport.xml");
  EXPECT_EQ(a.body.find(folder), std::string::npos) << a.body;
  fs::remove_all(kept);
  ASSERT_EQ(Post("GetIView", kIView + R"("params":{"reg":"%"}}})").status, 200);
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(kept.c_str()));
}

// The session's folder is made with the folders above it; where it cannot be
// made, the call fails naming it, and the host's log says where and why.
TEST_P(ReliabilityTest, TheSessionsFolderIsMadeWholeOrTheFailureSaysWhy) {
  const std::string whole = kIView + R"("params":{"reg":"%"}}})";
  fs::remove_all(folder + "/MobileLog");
  std::ofstream(folder + "/MobileLog") << "a file where the folder should be";
  const std::string before = host->Output();
  HttpAnswer a = Post("GetIView", whole);
  EXPECT_EQ(a.status, 400) << a.body;
  EXPECT_EQ(Result(a)["error"]["msg"], "Cannot make the folder MobileLog/sess1/proj") << a.body;
  const std::string added = host->Output().substr(before.size());
  const size_t at = added.find("error=\"Cannot make the folder MobileLog/sess1/proj\" cause=\"folder " + folder +
                               "/MobileLog/sess1/proj: ");
  EXPECT_NE(at, std::string::npos) << added;

  // Without the file, the first call of the folder makes it all.
  fs::remove(folder + "/MobileLog");
  a = Post("GetIView", whole);
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(fs::is_regular_file(folder + "/MobileLog/sess1/proj/salesreport.xml")) << Listing();
}

TEST_P(ReliabilityTest, SelectionTablesLeftBehindAreDroppedAndNeverReused) {
  const std::time_t now = std::time(nullptr);
  const std::string old = NewSelectionTableName("sess1", "admin", 1, now - 2 * 86400);
  const std::string recent = NewSelectionTableName("sess1", "admin", 1, now - 3600);
  for (const std::string& table : {old, recent}) {
    project->Raw().Execute("create table " + table + " (selection varchar(600) primary key)");
    project->Raw().Execute("insert into " + table + " values ('Süd')");
  }
  RestartHost();  // a new process: its first call drops what is older than a day
  HttpAnswer a = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesmulti",)"
                                  R"("sqlpagination":"true","pageno":"1","pagesize":"10","params":{"regs":"North"}}})");
  ASSERT_EQ(a.status, 200) << a.body;
  // Only "North" rows: nothing of a table another run left.
  for (const Json& row : Result(a)["row"]) EXPECT_EQ(row["region"], "North") << a.body;
  EXPECT_EQ(SelectionTablesLeft(), 1);  // the recent one, which a live process may still use
  EXPECT_EQ(Value("select count(*) from " + recent), "1");
  project->Raw().Execute("drop table " + recent);
}

TEST_P(ReliabilityTest, PageNumbersAndNamesAreChecked) {
  const std::string paged = kIView + R"("sqlpagination":"true",)";
  struct Case {
    std::string op, body, message;  // message "" for a run that answers 200
  };
  const Case cases[] = {
      // A page past the rows is an empty page, however far past.
      {"GetIView", paged + R"("pageno":"2147483647","pagesize":"10"}})", ""},
      {"GetIView", paged + R"("pageno":"1","pagesize":"2147483647"}})", ""},
      {"GetIView", paged + R"("pageno":"3","pagesize":"1073741824"}})", ""},
      {"GetIView", paged + R"("pageno":"2","pagesize":"-5"}})", "'-5' is not a valid integer value"},
      {"GetIView", paged + R"("pageno":"99999999999","pagesize":"10"}})", "'99999999999' is not a valid integer value"},
      {"GetIView", paged + R"("pageno":"214748364","pagesize":"10"}})", ""},
      {"GetLView", R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"l","pageno":"2147483648","pagesize":"10"}})",
       "'2147483648' is not a valid integer value"},
      // A NUL or another control byte in a name is refused, not sent to the database.
      {"GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"salesreport\u0000"}})",
       "The request's name holds a control character"},
      {"GetIView", paged + R"("pageno":"1","pagesize":"5","scol":"3\u0000","sorder":"desc"}})",
       "The request's scol holds a control character"},
      {"GetLView", R"({"getlview":{"s":"sess1","qvpapp":"proj","name":"l","scol":"2\u001f"}})",
       "The request's scol holds a control character"},
  };
  for (const Case& c : cases) {
    HttpAnswer a = Post(c.op, c.body);
    if (c.message.empty()) {
      EXPECT_EQ(a.status, 200) << c.body << a.body;
    } else {
      EXPECT_EQ(a.status, 400) << c.body;
      EXPECT_EQ(Result(a).dump(), R"({"error":{"status":"Failed","msg":")" + c.message + "\"}}") << c.body;
    }
  }
}

TEST_P(ReliabilityTest, FilesCallsLeaveAreAgedOut) {
  fs::create_directories(folder + "/MobileLog/olduser");
  fs::create_directories(folder + "/Quvex/viewer");
  fs::create_directories(folder + "/Errorslog/QuvexWeb/s9");
  const auto twoHoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const char* name : {"/MobileLog/olduser/M_1.txt", "/Quvex/viewer/salesreport.viewer.s1.lst",
                           "/Errorslog/QuvexWeb/s9/u_s9_1.log"}) {
    std::ofstream(folder + name) << "old";
    fs::last_write_time(folder + name, twoHoursAgo);
  }
  fs::last_write_time(folder + "/MobileLog/olduser", twoHoursAgo);
  fs::last_write_time(folder + "/Errorslog/QuvexWeb/s9", twoHoursAgo);
  std::ofstream(folder + "/Quvex/viewer/fresh.lst") << "fresh";
  // A session's print templates, each in a folder of Docs named by its
  // bytes' digest: an old one goes with its folder, one printed lately stays.
  for (const char* digest : {"/Quvex/viewer/Docs/0cc175b9c0f1b6a831c399e269772661",
                             "/Quvex/viewer/Docs/92eb5ffee6ae2fec3ad71c777531578f"}) {
    fs::create_directories(folder + digest);
    std::ofstream(folder + digest + "/slip.docx") << "template";
  }
  const std::string oldTemplate = "/Quvex/viewer/Docs/0cc175b9c0f1b6a831c399e269772661";
  fs::last_write_time(folder + oldTemplate + "/slip.docx", twoHoursAgo);
  fs::last_write_time(folder + oldTemplate, twoHoursAgo);
  WriteServerProps("<percallfilehours>1</percallfilehours>");
  ASSERT_EQ(Post("GetIView", kIView + R"("sqlpagination":"true","pageno":"1","pagesize":"2"}})").status, 200);
  EXPECT_FALSE(fs::exists(folder + "/MobileLog/olduser"));
  EXPECT_FALSE(fs::exists(folder + "/Quvex/viewer/salesreport.viewer.s1.lst"));
  EXPECT_FALSE(fs::exists(folder + "/Errorslog/QuvexWeb/s9"));
  EXPECT_TRUE(fs::exists(folder + "/Quvex/viewer/fresh.lst"));
  EXPECT_FALSE(fs::exists(folder + oldTemplate));
  EXPECT_TRUE(fs::exists(folder + "/Quvex/viewer/Docs/92eb5ffee6ae2fec3ad71c777531578f/slip.docx"));
}

// The API and call-log rows are written just after the answers: a host
// stopped (SIGTERM) right after a burst of calls from several clients has
// written the request, the response and the call-log row of every call it
// answered, each response beside its own request.
TEST_P(ReliabilityTest, AStopRightAfterTheAnswersLosesNoAPILogRow) {
  constexpr int kClients = 4, kCalls = 15;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      for (int n = 0; n < kCalls; ++n) {
        if (Post("GetIView", kIView + R"("sqlpagination":"true","pageno":"1","pagesize":"2"}})").status == 200)
          ++answered;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  // The last call's rows are handed over a moment before its answer.
  if (Post("GetIView", kIView + R"("sqlpagination":"true","pageno":"1","pagesize":"2"}})").status == 200) ++answered;
  host->Signal(SIGTERM);
  ASSERT_EQ(host->WaitExit(std::chrono::seconds(30)), 0) << host->Output();
  EXPECT_EQ(answered, kClients * kCalls + 1);
  const std::string all = std::to_string(answered.load());
  EXPECT_EQ(Value("select count(*) from QvRequest"), all);
  EXPECT_EQ(Value("select count(*) from QvResponse"), all);
  EXPECT_EQ(Value("select count(*) from qvmwslog"), all);
  EXPECT_EQ(Value("select count(distinct q.RequestID) from QvRequest q join QvResponse r on r.RequestID = q.RequestID"),
            all);
}

// While the database takes no log row (the API log's request table is
// locked, the writer's insert waits), the log writer holds a bound of rows
// and bytes: every call is answered, what the host holds once they are
// answered grows by no more than that bound, the rows it had no room for
// are counted in the host's log, and once the table is free the rest are
// written and the memory goes back.
TEST_P(ReliabilityTest, WhileTheDatabaseTakesNoLogRowTheWritersQueueHoldsItsBound) {
  constexpr int kClients = 4, kCalls = 20;
  constexpr long long kMiB = 1 << 20;
  const std::string big = kIView + R"("saverequest":"true","pad":")" + std::string(2 * kMiB, 'p') +
                          R"(","sqlpagination":"true","pageno":"1","pagesize":"2"}})";
  // The memory of serving such a call, before the rows wait.
  ASSERT_EQ(Post("GetIView", big).status, 200);
  LogsSettled();
  const pid_t pid = host->Pid();
  const long long before = testing::StatusBytes(pid, "VmRSS");
  const std::unique_ptr<qv::sql::Connection> locker = project->Locked("QvRequest");
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      for (int n = 0; n < kCalls; ++n)
        if (Post("GetIView", big).status == 200) ++answered;
    });
  }
  for (std::thread& t : clients) t.join();
  const long long held = testing::StatusBytes(pid, "VmRSS") - before;
  project->Unlock(*locker);
  EXPECT_EQ(answered, kClients * kCalls);
  // Each call leaves two rows of its request (4 MiB): 320 MiB if all waited.
  // The writer holds its queue and the batch it writes, 32 MiB each.
  EXPECT_LT(held, 128 * kMiB) << "held " << held / kMiB << " MiB";
  // Once the writer has room again a call's rows are written: the first
  // marked call whose row comes.
  bool settled = false;
  for (int i = 0; i < 20 && !settled; ++i) {
    const std::string mark = "\"mark\":\"room" + std::to_string(i) + "\"";
    EXPECT_EQ(Post("GetIView", kIView + R"("saverequest":"true",)" + mark + R"(,"sqlpagination":"true","pageno":"1","pagesize":"2"}})")
                  .status,
              200);
    for (int wait = 0; wait < 30 && !settled; ++wait) {
      settled = Value("select count(*) from qvmwslog where requeststring like '%" + mark + "%'") == "1";
      if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_TRUE(settled) << "no call's rows were written once the table was free";
  const std::string output = host->Output();
  const size_t told = output.find("log rows were not written");
  ASSERT_NE(told, std::string::npos) << output.substr(0, 3000);
  EXPECT_NE(output.find("the log writer's queue was full", told), std::string::npos);
  const long long after = testing::StatusBytes(pid, "VmRSS") - before;
  EXPECT_LT(after, 48 * kMiB) << "kept " << after / kMiB << " MiB";
}

// A call whose log rows find the writer's queue full waits for room once,
// not once for each of its rows (its request, its answer, its call-log row):
// the rows after that wait are dropped and counted at once.
TEST_P(ReliabilityTest, ACallWaitsForRoomInAFullLogQueueOnlyOnce) {
  constexpr long long kMiB = 1 << 20;
  const std::string big = kIView + R"("saverequest":"true","pad":")" + std::string(4 * kMiB, 'p') +
                          R"(","sqlpagination":"true","pageno":"1","pagesize":"2"}})";
  const std::unique_ptr<qv::sql::Connection> locker = project->Locked("QvRequest");
  // Each such call leaves its 4 MiB text twice: four of them fill the queue's 32 MiB.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Post("GetIView", big).status, 200);
  std::chrono::steady_clock::duration took{};
  for (int i = 0; i < 2; ++i) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Post("GetIView", big).status, 200);
    took = std::max(took, std::chrono::steady_clock::now() - started);
  }
  project->Unlock(*locker);
  // One wait, and the call's own time: two of its rows would each wait.
  EXPECT_LT(took, kLogRoomWait + kLogRoomWait / 2) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // Counted once the writer goes on.
  bool counted = false;
  for (int i = 0; i < 100 && !counted; ++i) {
    counted = host->Output().find("the log writer's queue was full") != std::string::npos;
    if (!counted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(counted) << host->Output().substr(0, 3000);
}

// A report call from `source` (127.x.y.z) on a connection of its own:
// "<status> <body>" of its answer, or what came.
std::string PostFrom(const std::string& source, int port, const std::string& op, const std::string& body) {
  const int fd = host::testing::ConnectFrom(source, port);
  if (fd < 0) return "no connection";
  const std::string request = "POST /NexoIViewRest/datasnap/rest/TNexoIViewREST/" + op +
                              " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  char piece[4096];
  for (ssize_t n; (n = ::recv(fd, piece, sizeof piece, 0)) > 0;) all.append(piece, static_cast<size_t>(n));
  ::close(fd);
  const size_t head = all.find("\r\n\r\n");
  if (!all.starts_with("HTTP/1.1 ") || head == std::string::npos) return "[" + all + "]";
  return all.substr(9, 3) + " " + all.substr(head + 4);
}

// A call that has one of its service's places gets a connection, however
// slow the calls that hold the others are: 25 calls of a report that takes
// two seconds, from two addresses, while the log writer holds a connection
// of the same pool (its insert waits for the locked call log), are all
// answered; with a pool smaller than the places the calls wait for a
// connection in turn, and none is refused for another's wait.
TEST_P(ReliabilityTest, ACallWithAPlaceGetsAConnectionHoweverSlowTheOthersAre) {
  const bool pg = GetParam() == "postgre";
  StoreStructureText("iviews", "slow",
                     std::string("<root><slow cat=\"iview\"><a0>slow</a0><a2>Slow</a2><a32>1</a32></slow>"
                                 "<sql1 cat=\"sql\"><a1>sql1</a1><a2>") +
                         (pg ? "select 1 as n from (select pg_sleep(2)) s" : "select sleep(2) + 1 as n") +
                         "</a2><a4>reportsql</a4></sql1><n cat=\"querycol\"><a1>sql1</a1><a2>n</a2><a3>n</a3>"
                         "<a4>n</a4><a5>0</a5><a17>10</a17></n></root>");
  const std::string slow = R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"slow","sqlpagination":"true",)"
                           R"("pageno":"1","pagesize":"10"}})";
  const struct {
    std::string props;
    int calls;
    bool writerHolds;
  } cases[] = {{"", 25, true}, {"<dbpoolsize>2</dbpoolsize>", 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.props.empty() ? "the default pool" : c.props);
    WriteServerProps(c.props);
    std::unique_ptr<qv::sql::Connection> locker;
    if (c.writerHolds) {
      locker = project->Locked("qvmwslog");
      // Its row keeps the writer's insert, and the writer's connection, waiting.
      EXPECT_EQ(Post("GetIView", kIView + R"("sqlpagination":"true","pageno":"1","pagesize":"2"}})").status, 200);
    }
    std::vector<std::string> answers(static_cast<size_t>(c.calls));
    std::vector<std::thread> callers;
    for (int i = 0; i < c.calls; ++i)
      callers.emplace_back([&, i] {
        answers[static_cast<size_t>(i)] = PostFrom(i % 2 ? "127.0.0.2" : "127.0.0.3", host->Port(), "GetIView", slow);
      });
    for (std::thread& t : callers) t.join();
    if (locker) project->Unlock(*locker);
    for (const std::string& answer : answers) {
      EXPECT_TRUE(answer.starts_with("200 ")) << answer.substr(0, 300);
      EXPECT_EQ(answer.find("Error in getting connection"), std::string::npos) << answer.substr(0, 300);
    }
    const std::string output = host->Output();
    const size_t full = output.find("connections to the database are in use");
    EXPECT_EQ(full, std::string::npos) << output.substr(full == std::string::npos ? 0 : output.rfind('\n', full) + 1, 600);
  }
}

// Whole runs of one report in one session at once, from 30 addresses: each
// is answered with its rows, none is refused for the file another writes,
// and the session's kept run is there and whole whenever it is read, the
// first run once done.
TEST_P(ReliabilityTest, WholeRunsOfOneSessionAtOnceNeverSeeAnotherRunsFile) {
  const std::string whole = kIView + R"("pageno":"1","pagesize":"5"}})";
  ASSERT_TRUE(PostFrom("127.0.9.100", host->Port(), "GetIView", whole).starts_with("200 "));
  const std::string kept = folder + "/MobileLog/sess1/proj/salesreport.xml";
  std::atomic<bool> running{true};
  std::atomic<int> unread{0}, reads{0};
  std::thread reader([&] {
    while (running) {
      pugi::xml_document doc;
      if (!doc.load_file(kept.c_str()) || !doc.document_element().child("comps")) ++unread;
      ++reads;
    }
  });
  std::vector<std::string> refused;
  std::mutex refusedLock;
  std::vector<std::thread> callers;
  for (int i = 0; i < 30; ++i)
    callers.emplace_back([&, i] {
      for (int call = 0; call < 15; ++call) {
        const std::string answer = PostFrom("127.0.9." + std::to_string(i + 1), host->Port(), "GetIView", whole);
        if (answer.starts_with("200 ") && answer.find("\"row\"") != std::string::npos) continue;
        std::lock_guard<std::mutex> hold(refusedLock);
        refused.push_back(answer.substr(0, 300));
      }
    });
  for (std::thread& t : callers) t.join();
  running = false;
  reader.join();
  EXPECT_TRUE(refused.empty()) << refused.size() << " of 450 refused, the first: " << refused.front();
  EXPECT_EQ(unread, 0) << "of " << reads << " reads";
}

QV_ON_EVERY_ENGINE(ReliabilityTest);

}  // namespace
}  // namespace qv
