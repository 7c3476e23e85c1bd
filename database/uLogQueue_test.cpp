#include "database/uLogQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/uJson.h"
#include "database/uAPILogStore.h"
#include "database/uDBTestProject.h"
#include "database/uLogInsert.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlParams.h"
#include "foundation/uAPILogger.h"

namespace qv {
namespace {

using Kind = qv::sql::ParamType;
using qv::testing::ProjectTest;

class LogQueueTest : public ProjectTest {
 protected:
  bool OnPostgres() const { return project->dbType == "postgre"; }

  // A call's three rows as a report call hands them over: its request, its
  // response (its text worked out by the writer) and its call-log row.
  void HandCall(TDBManager& dbm, const std::string& id, const std::string& requestId = {}) {
    TQueuedAPILogStore store(dbm);
    TAPIRequestRow request;
    request.RequestID = requestId.empty() ? "{" + id + "}" : requestId;
    request.RequestString = "call " + id;
    store.InsertAPIRequest(std::move(request));
    TAPIResponseRow response;
    response.RequestID = "{" + id + "}";
    response.StatusCode = 200;
    response.Endpoint = "end \xE9" + id;  // no UTF-8: made valid with the finished text
    response.ResponseText = [id] { return "answer \xFF" + id; };
    store.InsertAPIResponse(response);
    QueueLogRow(dbm, "qvmwslog",
                {{"sessionid", Kind::Text, "s" + id}, {"serviceresult", Kind::Text, "success"},
                 {"timetaken", Kind::Number, "7"}},
                "alter table qvmwslog add db_conntime numeric(10)");
  }
};

// The rows of one call go to the database in one round trip on PostgreSQL
// (elsewhere one statement after the other), also once the statements are
// kept prepared, and are stored as handed over, their texts valid UTF-8.
TEST_P(LogQueueTest, ACallsRowsGoInOneRoundTripOnPostgres) {
  auto dbm = project->Manager(false, false);
  HandCall(*dbm, "0");
  FlushLogRows();  // the writer holds its connection now
  for (const std::string id : {"1", "2", "3"}) {
    // The writer's: the call's own (the server's time for the rows' stamps) left out.
    const uint64_t before = qv::sql::RoundTrips() - qv::sql::ThreadRoundTrips();
    HandCall(*dbm, id);
    FlushLogRows();
    if (OnPostgres()) {
      EXPECT_EQ(qv::sql::RoundTrips() - qv::sql::ThreadRoundTrips() - before, 1u) << "call " << id;
    }
  }
  EXPECT_EQ(project->Rows("select RequestID, RequestString from QvRequest order by RequestID"),
            "{0}/call 0|{1}/call 1|{2}/call 2|{3}/call 3");
  EXPECT_EQ(project->Rows("select RequestID, StatusCode, ResponseString, Endpoint from QvResponse where RequestID = '{2}'"),
            "{2}/200/answer \xEF\xBF\xBD" "2/end \xEF\xBF\xBD" "2");
  EXPECT_EQ(project->Rows("select sessionid, serviceresult, timetaken from qvmwslog order by sessionid"),
            "s0/success/7|s1/success/7|s2/success/7|s3/success/7");
}

// On PostgreSQL the writer's inserts, whose text changes with the rows of
// the batch, go with numbered markers: however many rows a batch holds, no
// text is rewritten, and the rows are stored as handed over.
TEST_P(LogQueueTest, BatchesOfAnySizeRewriteNoText) {
  auto dbm = project->Manager(false, false);
  HandCall(*dbm, "0");
  FlushLogRows();
  const uint64_t before = qv::sql::TextsRewritten();
  int next = 1;
  for (int calls : {2, 3, 5}) {
    for (int c = 0; c < calls; ++c) HandCall(*dbm, std::to_string(next++));
    FlushLogRows();
  }
  if (OnPostgres()) {
    EXPECT_EQ(qv::sql::TextsRewritten(), before);
  }
  EXPECT_EQ(project->Rows("select count(*) from QvRequest r join QvResponse p on p.RequestID = r.RequestID "
                          "where r.RequestString = concat('call ', substr(r.RequestID, 2, length(r.RequestID) - 2))"),
            "11");
  EXPECT_EQ(project->Rows("select count(*) from qvmwslog"), "11");
}

// A row the database refuses among the rows of one round is refused alone
// and told in the host's log; the round's other rows, and the next call's,
// are stored.
TEST_P(LogQueueTest, ARefusedRowAmongTheRoundsIsRefusedAlone) {
  auto dbm = project->Manager(false, false);
  HandCall(*dbm, "0");
  FlushLogRows();
  ::testing::internal::CaptureStderr();
  HandCall(*dbm, "1", std::string(41, 'x'));  // RequestID takes 40 at most
  FlushLogRows();
  HandCall(*dbm, "2");
  FlushLogRows();
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("Log row of QvRequest"), std::string::npos) << told;
  EXPECT_NE(told.find("The log row was not written"), std::string::npos) << told;
  EXPECT_EQ(project->Rows("select RequestString from QvRequest order by RequestString"), "call 0|call 2");
  EXPECT_EQ(project->Rows("select RequestID from QvResponse order by RequestID"), "{0}|{1}|{2}");
  EXPECT_EQ(project->Rows("select sessionid from qvmwslog order by sessionid"), "s0|s1|s2");
}

// Rows of one table that name different columns go in statements of their
// own: each value lands in its own column.
TEST_P(LogQueueTest, RowsOfOneTableWithOtherColumnsKeepTheirColumns) {
  auto dbm = project->Manager(false, false);
  QueueLogRow(*dbm, "qvmwslog", {{"sessionid", Kind::Text, "a"}, {"requeststring", Kind::Text, "asked"}});
  QueueLogRow(*dbm, "qvmwslog", {{"sessionid", Kind::Text, "b"}, {"reponcestring", Kind::Text, "told"}});
  QueueLogRow(*dbm, "qvmwslog", {{"sessionid", Kind::Text, "c"}, {"requeststring", Kind::Text, "again"}});
  FlushLogRows();
  EXPECT_EQ(project->Rows("select sessionid, coalesce(requeststring, '-'), coalesce(reponcestring, '-') from qvmwslog "
                          "order by sessionid"),
            "a/asked/-|b/-/told|c/again/-");
}

// Rows handed over one after the other on one thread for two databases
// each reach their own.
TEST_P(LogQueueTest, RowsForAnotherDatabaseReachIt) {
  qv::testing::ScratchProject other(project->dbType);
  auto here = project->Manager(false, false);
  auto there = other.Manager(false, false);
  for (const char* id : {"a", "b", "c", "d"})
    QueueLogRow(std::string_view(id) == "b" || std::string_view(id) == "d" ? *there : *here, "qvmwslog",
                {{"sessionid", Kind::Text, id}});
  FlushLogRows();
  EXPECT_EQ(project->Rows("select sessionid from qvmwslog order by sessionid"), "a|c");
  EXPECT_EQ(other.Rows("select sessionid from qvmwslog order by sessionid"), "b|d");
  // A batch of fewer targets after it: only its own rows, where they belong.
  QueueLogRow(*here, "qvmwslog", {{"sessionid", Kind::Text, "e"}});
  FlushLogRows();
  QueueLogRow(*there, "QvRequest", {{"RequestID", Kind::Text, "{f}"}});
  FlushLogRows();
  EXPECT_EQ(project->Rows("select sessionid from qvmwslog order by sessionid"), "a|c|e");
  EXPECT_EQ(other.Rows("select sessionid from qvmwslog order by sessionid"), "b|d");
  EXPECT_EQ(project->Rows("select count(*) from QvRequest"), "0");
  EXPECT_EQ(other.Rows("select RequestID from QvRequest"), "{f}");
}

// Many calls at once: the rows of a table in the order handed over, every
// request row before the response rows, a refused row alone (and, refused
// for a column its table lacks, its table mended for the rows after it).
TEST_P(LogQueueTest, ManyCallsKeepTheOrderAndMendAfterARefusal) {
  auto dbm = project->Manager(false, false);
  project->Raw().Execute("alter table qvmwslog drop column db_conntime");
  constexpr int kCalls = 70;  // more than one statement takes
  TQueuedAPILogStore store(*dbm);
  for (int i = 0; i < kCalls; ++i) {
    const std::string id = std::to_string(100 + i);
    TAPIRequestRow request;
    request.RequestID = i == 30 ? std::string(41, 'x') : "{" + id + "}";
    request.RequestString = id;
    store.InsertAPIRequest(std::move(request));
    TAPIResponseRow response;
    response.RequestID = "{" + id + "}";
    response.ResponseString = id;
    store.InsertAPIResponse(response);
    if (i < 3)
      QueueLogRow(*dbm, "qvmwslog", {{"sessionid", Kind::Text, id}, {"db_conntime", Kind::Number, "1"}},
                  "alter table qvmwslog add db_conntime numeric(10)");
  }
  FlushLogRows();
  std::string requests, responses;
  for (int i = 0; i < kCalls; ++i) {
    const std::string id = std::to_string(100 + i);
    if (i != 30) requests += (requests.empty() ? "" : "|") + id;
    responses += (responses.empty() ? "" : "|") + id;
  }
  // As stored: in the order written (a table no row left).
  const std::string order = OnPostgres() ? " order by ctid" : "";
  EXPECT_EQ(project->Rows("select RequestString from QvRequest" + order), requests);
  EXPECT_EQ(project->Rows("select ResponseString from QvResponse" + order), responses);
  EXPECT_EQ(project->Rows("select sessionid from qvmwslog order by sessionid"), "101|102");
  if (OnPostgres()) {
    // Each statement commits on its own: no response row before its request's.
    EXPECT_EQ(project->Rows("select count(*) from QvResponse p join QvRequest q on q.RequestID = p.RequestID "
                            "where q.xmin::text::bigint >= p.xmin::text::bigint"),
              "0");
  }
}

// Batch after batch, a table's rows with its columns in other orders and
// other lists (more lists than the writer keeps statements for, then the
// first again), and of several tables in one batch: each value in its column.
TEST_P(LogQueueTest, RowsKeepTheirColumnsBatchAfterBatch) {
  auto dbm = project->Manager(false, false);
  std::vector<const char*> columns = {"sessionid", "username", "structname", "servicename"};
  std::vector<std::vector<const char*>> lists;
  do lists.push_back(columns);
  while (std::next_permutation(columns.begin(), columns.end()));
  lists.push_back({"servicename", "sessionid"});
  lists.push_back(lists.front());
  std::string want;
  for (size_t k = 0; k < lists.size(); ++k) {
    const std::string id = std::to_string(10 + k);
    for (int copy = 0; copy < 2; ++copy) {
      std::vector<TLogValue> row;
      for (const char* column : lists[k]) {
        const std::string name = column;
        row.push_back({column, Kind::Text, name == "sessionid" ? id + "." + std::to_string(copy) : name.substr(0, 4) + id});
      }
      QueueLogRow(*dbm, "qvmwslog", std::move(row));
    }
    QueueLogRow(*dbm, "QvRequest", {{"RequestID", Kind::Text, "{" + id + "}"}, {"RequestString", Kind::Text, id}});
    FlushLogRows();
    for (int copy = 0; copy < 2; ++copy) {
      want += (want.empty() ? "" : "|") + id + "." + std::to_string(copy) + "/";
      want += lists[k].size() == 4 ? "user" + id + "/stru" + id : "-/-";
      want += "/serv" + id;
    }
  }
  EXPECT_EQ(project->Rows("select sessionid, coalesce(username, '-'), coalesce(structname, '-'), servicename "
                          "from qvmwslog order by sessionid"),
            want);
  EXPECT_EQ(project->Rows("select count(*) from QvRequest where RequestString = substr(RequestID, 2, 2)"),
            std::to_string(lists.size()));
}

// Rows naming their columns by the same text held at other places share
// the statement of the rows that name them by the literal, batch after
// batch, and a list of other names at those places keeps its own columns.
TEST_P(LogQueueTest, ColumnsNamedFromOtherPlacesKeepTheirColumns) {
  auto dbm = project->Manager(false, false);
  const std::string session = "sessionid", user = "username", service = "servicename";
  for (int batch = 0; batch < 2; ++batch) {
    const std::string id = std::to_string(batch);
    QueueLogRow(*dbm, "qvmwslog", {{"sessionid", Kind::Text, "a" + id}, {"username", Kind::Text, "lit" + id}});
    QueueLogRow(*dbm, "qvmwslog",
                {{session.c_str(), Kind::Text, "b" + id}, {user.c_str(), Kind::Text, "held" + id}});
    QueueLogRow(*dbm, "qvmwslog",
                {{session.c_str(), Kind::Text, "c" + id}, {service.c_str(), Kind::Text, "other" + id}});
    FlushLogRows();
  }
  EXPECT_EQ(project->Rows("select sessionid, coalesce(username, '-'), coalesce(servicename, '-') from qvmwslog "
                          "order by sessionid"),
            "a0/lit0/-|a1/lit1/-|b0/held0/-|b1/held1/-|c0/-/other0|c1/-/other1");
}

// A burst of rows, far more than a batch's list keeps room for, then a few:
// every row is stored once, none of a batch comes again with the next.
TEST_P(LogQueueTest, ABurstAndTheRowsAfterItAreEachStoredOnce) {
  auto dbm = project->Manager(false, false);
  auto handCalls = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "%04d", i);
      QueueLogRow(*dbm, "qvmwslog", {{"sessionid", Kind::Text, id}, {"timetaken", Kind::Number, "1"}});
      if (i % 3 == 0) QueueLogRow(*dbm, "QvRequest", {{"RequestID", Kind::Text, id}, {"RequestString", Kind::Text, id}});
    }
  };
  handCalls(0, 900);
  FlushLogRows();
  handCalls(900, 903);
  FlushLogRows();
  EXPECT_EQ(project->Rows("select count(*), count(distinct sessionid), min(sessionid), max(sessionid) from qvmwslog"),
            "903/903/0000/0902");
  EXPECT_EQ(project->Rows("select count(*), count(distinct RequestID) from QvRequest where RequestString = RequestID"),
            "301/301");
}

// A REST call as the logger sees it: a JSON body with a secret, and the
// response whose headers the logger stamps.
class TLoggedRequest : public IAPIRequest {
 public:
  explicit TLoggedRequest(std::string id) : body_(R"({"getiview":{"name":")" + id + R"(","password":"pw"}})") {}
  std::string_view Method() const override { return "post"; }
  std::string_view PathInfo() const override { return "/rest/GetIView"; }
  std::string_view Query() const override { return "token=abc"; }
  std::string_view Host() const override { return "127.0.0.1"; }
  std::string_view RemoteAddr() const override { return "10.0.0.9"; }
  std::string_view ContentType() const override { return "application/json"; }
  std::string_view Content() const override { return body_; }
  const THeaderList& Headers() const override { return headers_; }

 private:
  std::string body_;
  THeaderList headers_ = {{"User-Agent", "Vorn"}, {"Authorization", "Basic c2VjcmV0"}};
};

class TLoggedResponse : public IAPIResponse {
 public:
  void SetCustomHeader(const std::string& n, const std::string& v) override { headers_.emplace_back(n, v); }
  const THeaderList& Headers() const override { return headers_; }
  std::string ContentType() const override { return {}; }
  void SetContentType(const std::string&) override {}
  std::string Content() const override { return {}; }
  void SetContent(const std::string&) override {}
  int StatusCode() const override { return 200; }
  void SetStatusCode(int) override {}
  void SetReasonString(const std::string&) override {}

 private:
  THeaderList headers_;
};

// An answer of `rows` rows with secrets in each, a byte that is no UTF-8
// in one, and a secret after the last block; and the text the log keeps of it.
std::pair<std::string, std::string> AnswerWithSecrets(int rows, const std::string& id) {
  std::string answer = R"({"result":[{"row":[)", masked = answer;
  for (int r = 0; r < rows; ++r) {
    const std::string n = std::to_string(r), sep = r ? "," : "";
    const std::string odd = r == rows / 2 ? "\xFF" : "";
    answer += sep + R"({"rowno":")" + n + R"(","id":")" + id + R"(","password":"p)" + n + R"(","region":"North)" + odd +
              R"(","note":"a=1&pwd=x)" + n + R"(&seed : y"})";
    masked += sep + R"({"rowno":")" + n + R"(","id":")" + id + R"(","password":"***","region":"North)" +
              (odd.empty() ? "" : "\xEF\xBF\xBD") + R"(","note":"a=1&pwd=***&seed : ***"})";
  }
  answer += R"(]}],"token":"t)" + id + R"("})";
  masked += R"(]}],"token":"***"})";
  return {answer, masked};
}

// Calls of two connections in one batch, their answers large, secrets in
// many places and bytes that are no UTF-8: each database stores its own
// calls' rows, the answers masked whole, every other text as the logger made it.
TEST_P(LogQueueTest, ResponseRowsOfCallsOnTwoConnectionsAreStoredMasked) {
  qv::testing::ScratchProject other(project->dbType);
  auto here = project->Manager(false, false);
  auto there = other.Manager(false, false);
  here->gf.username = "ann";
  there->gf.username = "bob";
  // Small enough for the writer to mask the answers whole.
  std::vector<std::string> kept;
  for (const std::string id : {"h1", "t1", "h2", "t2"}) {
    TDBManager& dbm = id[0] == 'h' ? *here : *there;
    TLoggedRequest request(id);
    TLoggedResponse response;
    GetWebAPILogHandler().LogRequest(&request, &response);
    TQueuedAPILogStore store(dbm);
    GetWebAPILogHandler().SaveRequestToDatabase(store);
    auto [answer, masked] = AnswerWithSecrets(id == "t2" ? 300 : 40, id);
    ASSERT_LE(answer.size(), APILogAnswerLimit());
    kept.push_back(masked);
    GetWebAPILogHandler().SaveResponseToDatabase(store, answer, "failed: pwd=oops", -1, 200);
  }
  FlushLogRows();
  for (int db = 0; db < 2; ++db) {
    qv::testing::ScratchProject& p = db == 0 ? *project : other;
    const std::string user = db == 0 ? "ann" : "bob";
    const std::string first = db == 0 ? "h1" : "t1", second = db == 0 ? "h2" : "t2";
    EXPECT_EQ(p.Rows("select RequestString, Params, Authz, URL, RequestMethod, APIName, UserName from QvRequest "
                     "order by RequestString"),
              R"({"getiview":{"name":")" + first + R"(","password":"***"}}/token=***/***/)"
              "/rest/GetIView?token=***/POST/GetIView/" + user + "|" +
              R"({"getiview":{"name":")" + second + R"(","password":"***"}}/token=***/***/)"
              "/rest/GetIView?token=***/POST/GetIView/" + user);
    EXPECT_EQ(p.Rows("select count(*) from QvRequest q join QvResponse r on r.RequestID = q.RequestID "
                     "where q.Headers = 'User-Agent: Vorn\r\nAuthorization: ***\r\n' and r.Headers = q.ResponseHeader"),
              "2");
    const std::string answers = p.Rows("select ResponseString from QvResponse order by ResponseString");
    EXPECT_EQ(answers, kept[db] + "|" + kept[db + 2]) << db;
    EXPECT_EQ(p.Rows("select StatusCode, ContentType, ErrorDetails, Endpoint, RequestMethod, UserName from QvResponse"),
              "200/application/json/failed: pwd=***//rest/GetIView/POST/" + user + "|"
              "200/application/json/failed: pwd=***//rest/GetIView/POST/" + user);
  }
}

// Parameter lists handed out again, shorter or longer than they were given
// back, name every parameter by its place and hold no value of before:
// one statement at a time, and a round's several statements at once, each
// list then chosen among several given back.
TEST(LogInsertParamsTest, ListsHandedOutAgainAreNamedByPlace) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("p" + std::to_string(i));
  const std::vector<std::vector<size_t>> rounds = {{5}, {3}, {7}, {12}, {1}, {19, 12}, {13, 19, 12},
                                                   {12, 13}, {38, 2, 19, 13}, {13, 13, 40}, {4}};
  for (const std::vector<size_t>& round : rounds) {
    std::vector<qv::sql::Params> taken;
    for (size_t count : round) {
      qv::sql::Params& params = taken.emplace_back(TakeLogParams(count, names));
      ASSERT_EQ(params.size(), count);
      for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(params[i].name, names[i]) << count;
        EXPECT_FALSE(params[i].value) << count << " " << i;
        params[i].value = "v" + std::to_string(i);
      }
    }
    for (qv::sql::Params& params : taken) GiveBackLogParams(std::move(params));
  }
}

QV_ON_EVERY_ENGINE(LogQueueTest);

}  // namespace
}  // namespace qv
