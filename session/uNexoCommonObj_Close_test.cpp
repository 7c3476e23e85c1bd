#include <gtest/gtest.h>

#include <filesystem>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uLogQueue.h"
#include "foundation/uCompress.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionTestSupport.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;

namespace qv::testing {
namespace {

class CallFrame : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped()) return;
    Exec("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, "
         "pageaccess) values ('s1', 'alice', 'sales', '3', 'clerk', 'cat1')");
  }
  // A service operation as the workers run it: open, check, work, close;
  // answers what the worker would answer.
  // With checkKey off the call is the first of its session and only issues
  // the key (into *issued).
  std::string Call(const std::string& request, const std::function<std::string()>& work,
                   const std::string& project = "proj", bool checkKey = true,
                   std::string* issued = nullptr) {
    TNexoCommonObj s;
    s.XMLDoc = std::make_shared<pugi::xml_document>();
    s.XMLDoc->load_string(request.c_str());
    s.servicename = "Form Load";
    s.ValidateSessionAppKey = checkKey;
    std::string answer;
    try {
      s.CreateDbManager(project);
      s.ConnectToDB(project);
      s.ValidateSession();
      answer = work();
    } catch (const QvException& e) {
      s.serviceresult = e.Message().substr(0, 199);
      answer = TNexoCommonObj::CreateErrNode(e.Message());
    }
    s.structname = "sales";
    s.CloseProject();
    EXPECT_EQ(s.close_err, "");
    EXPECT_EQ(s.dbm, nullptr);
    if (issued) *issued = s.appsessionkey;
    return answer;
  }
  // The rows are written by the log writer, just after the calls.
  std::string LogCount() {
    FlushLogRows();
    return Value("select count(*) from quvexlog");
  }
};

TEST_P(CallFrame, EndToEnd) {
  struct Case {
    std::string name, request, project, answer, logged;  // logged: serviceresult, "" for no row
    std::string sessionid;
  };
  // Each session's first call issues the key the next one presents.
  std::string key1, key2;
  for (auto [session, key] : {std::pair{"s1", &key1}, std::pair{"s2", &key2}}) {
    Call(std::string("<root sessionid='") + session + "' username='alice'><qvprops/></root>",
         [] { return std::string(); }, "proj", false, key);
    ASSERT_NE(*key, "");
  }
  const Case cases[] = {
      {"valid session",
       "<root sessionid='s1' username='alice' appsessionkey='" + key1 + "'><qvprops/></root>",
       "proj", "done", "success", "s1"},
      // A session without its row is refused, and leaves no row of its own.
      {"ended session",
       "<root sessionid='s2' username='alice' appsessionkey='" + key2 + "'><qvprops/></root>",
       "proj",
       "{\"error\":[{\"msg\":\"Session Authentication failed...\"}]}",
       "", ""},
      {"unknown project", "<root sessionid='s1' username='alice'/>", "other",
       "{\"error\":[{\"msg\":\"Specified project not available\"}]}", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from quvexlog");
    EXPECT_EQ(Call(c.request, [] { return std::string("done"); }, c.project), c.answer);
    if (c.logged.empty()) {
      EXPECT_EQ(LogCount(), "0");
      continue;
    }
    EXPECT_EQ(LogCount(), "1");
    EXPECT_EQ(Value("select serviceresult from quvexlog"), c.logged);
    EXPECT_EQ(Value("select sessionid from quvexlog"), c.sessionid);
    EXPECT_EQ(Value("select username from quvexlog"), "alice");
    EXPECT_EQ(Value("select structname from quvexlog"), "sales");
    EXPECT_EQ(Value("select servicename from quvexlog"), "Form Load");
    EXPECT_EQ(Value("select recordid from quvexlog"), "0");
    EXPECT_EQ(Value("select count(*) from quvexlog where calledon <= callfinished and "
                    "timetaken >= 0 and dbtimetaken >= 0 and db_conntime >= 0"),
              "1");
  }
}

TEST_P(CallFrame, CallLogRowsAndTheirSwitches) {
  const ServerAddress server = GetParam() == "postgre" ? *PgServer() : *MyServer();
  // Without session-key validation no row; with "tracesql" a performance row.
  std::string lastQuery;
  auto run = [&](const std::string& attributes, bool validateKey, const std::string& result) {
    auto s = Opened("<root sessionid='s1' username='alice' " + attributes + "><qvprops/></root>");
    s->ValidateSessionAppKey = validateKey;
    s->ValidateSession();
    s->serviceresult = result;
    // The dataset layer records the last query here once it does; until then the test does.
    if (s->dbm->gf.sql_query.empty()) s->dbm->gf.sql_query = "dbx query : select 1";
    lastQuery = s->dbm->gf.sql_query;
    s->CloseProject();
  };
  run("", false, "success");
  EXPECT_EQ(LogCount(), "0");
  run("tracesql='true'", true, "success");
  EXPECT_EQ(LogCount(), "1");
  EXPECT_EQ(Value("select count(*) from qvsql_perf"), "1");
  // The call's own last query, not the call log's insert.
  EXPECT_EQ(Value("select query_details from qvsql_perf"), lastQuery);
  // The row's texts and numbers as the call's dataset would have bound them:
  // no form named, a null; date-times at whole seconds.
  EXPECT_EQ(Value("select count(*) from quvexlog where structname is null and recordid = 0 and "
                  "calledon <= callfinished"),
            "1");
  // A password met on the way never reaches the call log.
  run("dbpwd='" + server.password + "'", true, "failed with " + server.password + " inside");
  FlushLogRows();
  EXPECT_EQ(Value("select count(*) from quvexlog where serviceresult = 'failed with *** inside'"),
            "1");
  EXPECT_EQ(Value("select count(*) from qvsql_perf"), "1");
}

// A result text holding bytes that are no UTF-8 (a raw byte, a character
// cut in two) is written with those bytes as U+FFFD, as the answers write
// them, instead of being refused by the database.
TEST_P(CallFrame, AResultTextThatIsNoUtf8IsWrittenAsTheAnswersWriteIt) {
  const struct {
    std::string result, logged;
  } cases[] = {
      {"caf\xE9 refused", "caf\xEF\xBF\xBD refused"},
      {"cut \xC3", "cut \xEF\xBF\xBD"},
      {"\xFF\xFEsaved \xC3\xA9", "\xEF\xBF\xBD\xEF\xBF\xBDsaved \xC3\xA9"},
  };
  for (const auto& c : cases) {
    Exec("delete from quvexlog");
    auto s = Opened("<root sessionid='s1' username='alice'><qvprops/></root>");
    s->ValidateSessionAppKey = true;
    s->ValidateSession();
    s->serviceresult = c.result;
    s->CloseProject();
    EXPECT_EQ(LogCount(), "1") << c.result;
    EXPECT_EQ(Value("select serviceresult from quvexlog"), c.logged);
  }
}

TEST_P(CallFrame, ReportServiceLogAddsItsMissingColumn) {
  auto run = [&](const std::string& request) {
    auto s = Opened("<root sessionid='s1'><qvprops/></root>");
    s->dbm->gf.MobileWSFlag = true;
    EXPECT_EQ(s->ValidateSessionForMob(), "");
    s->saverequest = "true";
    s->savereponce = "false";
    s->requeststring = request;
    s->reponcestring = "answer";
    s->CloseProject();
  };
  run("first");  // qvmwslog has no db_conntime yet: the row is lost, the column added
  FlushLogRows();
  EXPECT_EQ(Value("select count(*) from qvmwslog"), "0");
  run("<root password=\"pw1\"/>");
  FlushLogRows();
  EXPECT_EQ(Value("select count(*) from qvmwslog"), "1");
  EXPECT_EQ(Value("select reponcestring from qvmwslog"), "");
  const std::string stored = Value("select requeststring from qvmwslog");
  EXPECT_EQ(stored.find("pw1"), std::string::npos) << stored;
  // Dropped again later: the next call's row mends it the same way.
  Exec("alter table qvmwslog drop column db_conntime");
  run("third");
  FlushLogRows();
  EXPECT_EQ(Value("select count(*) from qvmwslog"), "1");
  run("fourth");
  FlushLogRows();
  EXPECT_EQ(Value("select count(*) from qvmwslog"), "2");
}

TEST_P(CallFrame, AccessViolationKeepsOnlyTheCompressedTrace) {
  auto s = Opened("<root sessionid='s1' username='alice'><qvprops/></root>");
  s->ValidateSessionAppKey = true;  // the call-log step keeps the error trace
  s->ValidateSession();
  TDoDebug& debug = s->dbm->gf.DoDebug;
  debug.debugcomp = "NexoTStruct";
  debug.writelog = true;
  debug.tracefile.Add("line one");
  s->serviceresult = "Access Violation at address 0";
  s->CloseProject();
  const std::string dir = JoinPath(folder, "Quvex");
  int err = 0, plain = 0;
  std::string kept;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    if (entry.path().extension() == ".err") {
      ++err;
      std::string data;
      ReadFileText(entry.path().string(), data);
      kept = TCompress::DecompressStream(data);
    } else {
      ++plain;
    }
  }
  EXPECT_EQ(err, 1);
  EXPECT_EQ(plain, 0);
  EXPECT_NE(kept.find("line one"), std::string::npos);
}

TEST_P(CallFrame, ClosingWithoutConnection) {
  auto s = Created("<root sessionid='s1' username='alice'/>");
  s->CloseProject();
  EXPECT_EQ(s->close_err, "");
  EXPECT_EQ(s->dbm, nullptr);
  EXPECT_EQ(s->appsessionkey, "");
  EXPECT_EQ(LogCount(), "0");
}

QV_ON_EVERY_ENGINE(CallFrame);

}  // namespace
}  // namespace qv::testing
