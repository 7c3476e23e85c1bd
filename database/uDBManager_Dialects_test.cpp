// The Oracle, MS SQL and Access branches of TDBManager and TXDS, run against
// a test double of the driver that records every statement and answers as a
// server of that engine would.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"

namespace qv {
namespace {

using qv::sql::Param;
using qv::sql::Params;
using qv::sql::ParamType;
using qv::sql::Result;

// A driver double: records statements; queries are answered by `answer`
// (nothing: an empty one-column result), procedure outputs by `outputs`.
class FakeBackend : public qv::sql::Connection {
 public:
  // Holds copies of the text and parameters as they were at the call, so a test can still read
  // them after the caller's objects are gone or changed.
  struct Call {
    std::string sql;
    Params params;
  };
  std::vector<Call> calls;
  // Left unset, or returning null, it gives Query's empty result. A test that throws from here
  // plays a server that refuses the statement, which is by then already recorded.
  std::function<std::unique_ptr<Result>(const std::string&)> answer;
  std::function<void(Params&)> outputs;
  int64_t affected = 1;

  // The same answer for all three dialects. The branches under test are told apart by the
  // connection's DbType, which FakeProject sets.
  qv::sql::Engine engine() const override { return qv::sql::Engine::Odbc; }
  void Connect(const qv::sql::ConnectionSpec&) override {}
  void Disconnect() override {}
  bool IsConnected() const override { return true; }
  bool Ping() override { return true; }
  int64_t Execute(const std::string& sql, const Params& params) override {
    Record(sql, params);
    // Zero rows plays a connect number that has no CONNECTINFO row yet, which is why the expected
    // statements go on from this update to a count and an insert. Other statements report
    // `affected` rows.
    return StartsWithText(sql, "UPDATE CONNECTINFO SET LASTUPDATED") ? 0 : affected;
  }
  void ExecuteWithOutputs(const std::string& sql, Params& params) override {
    // Recorded before `outputs` fills the parameters in, so `calls` shows what was sent and not
    // what came back.
    Record(sql, params);
    if (outputs) outputs(params);
  }
  std::unique_ptr<Result> Query(const std::string& sql, const Params& params) override {
    Record(sql, params);
    std::unique_ptr<Result> r = answer ? answer(sql) : nullptr;
    return r ? std::move(r) : std::make_unique<Result>(std::vector<qv::sql::Column>{{"val"}});
  }
  std::unique_ptr<qv::sql::Cursor> OpenCursor(const std::string&, const Params&) override {
    throw qv::sql::SqlError("no cursors here");
  }
  // Transaction calls are recorded in capitals among the statements, so their order against the
  // SQL can be checked and a driver Commit() can be told from a "commit" sent as text.
  void Begin() override { Record("BEGIN", {}); open_ = true; }
  void Commit() override { Record("COMMIT", {}); open_ = false; }
  void Rollback() override { Record("ROLLBACK", {}); open_ = false; }
  bool InTransaction() const override { return open_; }
  std::string LastError() const override { return ""; }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Call& c : calls) texts.push_back(c.sql);
    return texts;
  }

 private:
  static bool StartsWithText(const std::string& text, const std::string& start) {
    // rfind from position 0 can match at the very start alone, which makes this a prefix test.
    return text.rfind(start, 0) == 0;
  }
  void Record(const std::string& sql, const Params& params) { calls.push_back({sql, params}); }
  bool open_ = false;
};

// One row of text values under the given column names.
std::unique_ptr<Result> Row(std::vector<std::string> names, std::vector<std::string> values) {
  auto r = std::make_unique<Result>();
  for (std::string& n : names) r->AddColumn({std::move(n)});
  // The null flags are sized from the columns added above, so this has to come after them. No
  // value is null, not even an empty text.
  r->AddRow(std::move(values), std::vector<bool>(r->ColumnCount(), false));
  return r;
}

// A manager whose current connection "proj" of engine `db` runs on a FakeBackend.
struct FakeProject {
  // Builds by hand what ConnectToDatabase would set up, so no server or project entry is needed.
  explicit FakeProject(const std::string& db, const std::string& version = "") {
    auto c = std::make_unique<TConnection>();
    c->ConnectionName = "proj";
    c->DbType = db;
    c->Driver = "ado";
    c->MsDBverno = version;
    c->Spec.engine = qv::sql::Engine::Odbc;
    auto backend = std::make_unique<FakeBackend>();
    // The pointer is taken before the backend moves into the connection. It stays valid as long as
    // `dbm` keeps that connection.
    fake = backend.get();
    c->Backend = std::move(backend);
    dbm.Connect.push_back(std::move(c));
    dbm.Connection = dbm.Connect.back().get();
    // The manager never connects here, so the engine's dialect strings have to be put into `gf`
    // explicitly.
    SetDialectStrings(dbm.gf, db, false);
  }
  TDBManager dbm;
  // Not owned; the connection in `dbm` owns the backend.
  FakeBackend* fake;
};

// Draws two numbers per engine. MS SQL's source answers 9999, 10000 and 1: the second draw meets
// 10000, passes over it and draws again to get 1. Oracle's and Access's sources answer 1 straight
// after 9999, Access by the iif in its own update, which shares a transaction with the select that
// reads the number back.
TEST(DialectBranches, ConnectNumbersAreDrawnAndRegisteredPerEngine) {
  const struct {
    const char* db;
    std::vector<std::string> drawn;  // what the engine's source answers, in order
    std::vector<std::string> statements;  // of one draw
  } cases[] = {
      {"ms sql", {"9999", "10000", "1"},
       {"set nocount on; declare @val int; exec GetNextVal @val output; select @val as val",
        "UPDATE CONNECTINFO SET LASTUPDATED = getdate(), ACTIVE = 'T' WHERE CONNECTNO = :cno",
        "SELECT COUNT(*) FROM CONNECTINFO WHERE CONNECTNO = :cno",
        "INSERT INTO CONNECTINFO (CONNECTNO, LASTUPDATED, LASTNUMBER, ACTIVE) VALUES (:cno, getdate(), 16, 'T')"}},
      {"oracle", {"9999", "1"},
       {"select ConnectNoSeq.NextVal from Dual",
        "UPDATE CONNECTINFO SET LASTUPDATED = sysdate, ACTIVE = 'T' WHERE CONNECTNO = :cno",
        "SELECT COUNT(*) FROM CONNECTINFO WHERE CONNECTNO = :cno",
        "INSERT INTO CONNECTINFO (CONNECTNO, LASTUPDATED, LASTNUMBER, ACTIVE) VALUES (:cno, sysdate, 16, 'T')"}},
      {"access", {"9999", "1"},
       {"BEGIN", "update ConnectNoSeq set cno = iif(cno >= 9999, 1, cno + 1)", "select cno from ConnectNoSeq",
        "COMMIT", "UPDATE CONNECTINFO SET LASTUPDATED = now(), ACTIVE = 'T' WHERE CONNECTNO = :cno",
        "SELECT COUNT(*) FROM CONNECTINFO WHERE CONNECTNO = :cno",
        "INSERT INTO CONNECTINFO (CONNECTNO, LASTUPDATED, LASTNUMBER, ACTIVE) VALUES (:cno, now(), 16, 'T')"}}};
  for (const auto& c : cases) {
    FakeProject p(c.db);
    std::deque<std::string> source(c.drawn.begin(), c.drawn.end());
    p.fake->answer = [&](const std::string& sql) -> std::unique_ptr<Result> {
      // Queries on CONNECTINFO get the empty result and use up no drawn number; otherwise the
      // count would eat the next answer and shift the sequence.
      if (sql.find("CONNECTINFO") != std::string::npos || source.empty()) return nullptr;
      std::string next = source.front();
      source.pop_front();
      return Row({"val"}, {next});
    };
    TConnection& conn = *p.dbm.Connection;
    p.dbm.TakeConnectNo(conn);
    EXPECT_EQ(conn.ConnectNo, 9999) << c.db;
    EXPECT_EQ(p.dbm.gf.SesCount, 9999) << c.db;
    EXPECT_EQ(p.fake->Texts(), c.statements) << c.db;
    // The last statement is the insert, and its first parameter is :cno, bound as text.
    EXPECT_EQ(p.fake->calls[p.fake->calls.size() - 1].params.at(0).value, "9999") << c.db;
    p.fake->calls.clear();
    p.dbm.TakeConnectNo(conn);
    EXPECT_EQ(conn.ConnectNo, 1) << c.db;  // the number after 9999 is 1 again
    // An empty source shows that MS SQL really took both 10000 and 1 for the second number.
    EXPECT_TRUE(source.empty()) << c.db;
  }
}

TEST(DialectBranches, AFailedDrawAnswersMinusOneAndIsLogged) {
  for (const char* db : {"ms sql", "oracle"}) {
    FakeProject p(db);
    // The date query has to succeed, because update_errorlog asks for the server's time before it
    // inserts its row. Each other query fails, the draw included, while the insert goes through
    // Execute and is not affected.
    p.fake->answer = [](const std::string& sql) -> std::unique_ptr<Result> {
      if (sql.find("select getdate()") == 0 || sql.find("select sysdate") == 0)
        return Row({"now"}, {"2024-02-29 13:45:07"});
      throw qv::sql::SqlError("no such object GetNextVal / ConnectNoSeq");
    };
    // The engine's own draw is called directly, since it reports failure as -1, while
    // TakeConnectNo turns that into an exception.
    const int drawn = std::string(db) == "ms sql" ? p.dbm.GetMsSqlConnectNo() : p.dbm.GetOraConnectNo();
    EXPECT_EQ(drawn, -1) << db;
    bool logged = false;
    for (const auto& call : p.fake->calls) logged = logged || call.sql.find("insert into qverrorlog") == 0;
    EXPECT_TRUE(logged) << db;
    try {
      p.dbm.TakeConnectNo(*p.dbm.Connection);
      ADD_FAILURE() << db << ": a failed draw must not register a number";
    } catch (const QvException& e) {
      EXPECT_EQ(e.Message(), "Could not take a connect number");
    }
    // The failed attempt leaves the connection's number untouched, here at its initial 0.
    EXPECT_EQ(p.dbm.Connection->ConnectNo, 0);
  }
}

// With no transaction open, Oracle is sent the plain statement "commit" and the other two engines
// nothing. With one open, the driver's Commit() runs, recorded as "COMMIT".
TEST(DialectBranches, OracleCommitsEvenWithoutATransaction) {
  const struct { const char* db; bool open; std::vector<std::string> statements; } cases[] = {
      {"oracle", false, {"commit"}},
      {"oracle", true, {"BEGIN", "COMMIT"}},
      {"ms sql", false, {}},
      {"ms sql", true, {"BEGIN", "COMMIT"}},
      {"access", false, {}}};
  for (const auto& c : cases) {
    FakeProject p(c.db);
    if (c.open) p.dbm.StartTransaction("proj");
    p.dbm.Commit("proj");
    EXPECT_EQ(p.fake->Texts(), c.statements) << c.db << (c.open ? " open" : " none open");
  }
}

// Input values are split at "~", output names at ",", and the answer is a run of name=value~
// pairs. MS SQL gets its outputs as a selected row, Oracle as bound output parameters, and Access
// refuses the call.
TEST(DialectBranches, StoredProceduresWithOutputs) {
  FakeProject mssql("ms sql");
  mssql.fake->answer = [](const std::string&) { return Row({"total", "doubled"}, {"5", "10"}); };
  auto q = mssql.dbm.GetXDS();
  // "2~3" binds qv_in_1 = 2 and qv_in_2 = 3. A leading @ is dropped from the output name in the
  // SQL but kept in the answer, hence "@doubled=10~".
  EXPECT_EQ(q->StoredProcExec("addup", "2~3", "total,@doubled"), "total=5~@doubled=10~");
  ASSERT_EQ(mssql.fake->calls.size(), 1u);
  // The outputs land in declared variables that a final select returns as one row. "set nocount
  // on" keeps the procedure's row counts from coming ahead of that row.
  EXPECT_EQ(mssql.fake->calls[0].sql,
            "set nocount on; declare @qv_out_1 nvarchar(4000), @qv_out_2 nvarchar(4000); exec ADDUP "
            ":qv_in_1, :qv_in_2, @total = @qv_out_1 output, @doubled = @qv_out_2 output; select "
            "@qv_out_1 as total, @qv_out_2 as doubled");
  EXPECT_EQ(mssql.fake->calls[0].params.at(1).value, "3");
  // Without outputs there is nothing to declare or select, and the statement shrinks to the bare
  // exec.
  EXPECT_EQ(q->StoredProcExec("tidy", "", ""), "");
  EXPECT_EQ(mssql.fake->calls.back().sql, "set nocount on; exec TIDY");

  FakeProject oracle("oracle");
  oracle.fake->outputs = [](Params& params) {
    for (Param& p : params) {
      if (p.name == "qv_out_1") p.value = "5";
      // A null output still appears in the answer, as a name with nothing after the equals sign:
      // "doubled=~".
      if (p.name == "qv_out_2") p.value.reset();
    }
  };
  auto o = oracle.dbm.GetXDS();
  EXPECT_EQ(o->StoredProcExec("addup", "2~3", "total,doubled"), "total=5~doubled=~");
  ASSERT_EQ(oracle.fake->calls.size(), 1u);
  // Inputs go by position and outputs by name. PL/SQL accepts that mix as long as the positional
  // arguments come first.
  EXPECT_EQ(oracle.fake->calls[0].sql,
            "begin ADDUP(:qv_in_1, :qv_in_2, total => :qv_out_1, doubled => :qv_out_2); end;");
  // The outputs follow the inputs in the parameter list, so with two inputs index 2 is qv_out_1.
  EXPECT_TRUE(oracle.fake->calls[0].params.at(2).output);
  EXPECT_FALSE(oracle.fake->calls[0].params.at(0).output);
  // With no inputs the argument list starts at the first output, without a leading comma.
  EXPECT_EQ(o->StoredProcExec("onlyout", "", "n"), "n=5~");
  EXPECT_EQ(oracle.fake->calls.back().sql, "begin ONLYOUT(n => :qv_out_1); end;");

  FakeProject access("access");
  EXPECT_THROW(access.dbm.GetXDS()->StoredProcExec("p", "", ""), QvException);
}

// Three dialect differences seen from the statement text: the memo cast, Access's quoted table
// names, and dates, which do not differ at all.
TEST(DialectBranches, MemoCastsAccessQuotingAndDatesInTheStatements) {
  const struct {
    const char* db; const char* version; const char* table; const char* select;
  } memos[] = {
      {"ms sql", "Above 2012", "qvprops", "select cast(props as text) as props from qvprops where name = :name order by blobno"},
      {"ms sql", "Above 2012", "TSTRUCTS", "select props from TSTRUCTS where name = :name order by blobno"},
      {"ms sql", "Above 2012", "zoririzavade", "select props from zoririzavade where name = :name order by blobno"},
      {"ms sql", "Above 2012", "quvexreports", "select props from quvexreports where name = :name order by blobno"},
      {"ms sql", "2012", "qvprops", "select props from qvprops where name = :name order by blobno"},
      {"oracle", "Above 2012", "qvprops", "select props from qvprops where name = :name order by blobno"}};
  for (const auto& m : memos) {
    FakeProject p(m.db, m.version);
    std::ostringstream memo;
    // The fake answers with no rows, so `memo` stays empty; what counts is the text of the last
    // statement. TSTRUCTS in capitals checks that the list of tables without a cast is compared
    // without regard to case.
    p.dbm.ReadMemo("props", m.table, "name = :name", "app", "c", memo);
    ASSERT_FALSE(p.fake->calls.empty());
    EXPECT_EQ(p.fake->calls.back().sql, m.select) << m.db << " " << m.version << " " << m.table;
  }

  for (const char* db : {"access", "ms sql", "oracle"}) {
    FakeProject p(db);
    auto q = p.dbm.GetXDS();
    const Params code = {{"code", ParamType::Text, "a"}};
    q->FindRecord("items", "code = :code", code);
    q->DeleteRecord("items", "code = :code", code);
    // FindRecord and DeleteRecord quote the table name on Access. The insert that Post builds
    // further down leaves it bare on all three engines.
    const std::string table = std::string(db) == "access" ? "\"items\"" : "items";
    EXPECT_EQ(p.fake->Texts(), (std::vector<std::string>{"select 1 from " + table + " where code = :code",
                                                         "delete from " + table + " where code = :code"}))
        << db;

    // Dates go to every engine as typed values, read in the process's format.
    p.fake->calls.clear();
    q->SetSqlText("update items set made = :made where code = :code");
    // Parameters are numbered from 0 in the order of their markers, so 0 is :made and 1 is :code.
    // Type "d" reads the text day first and binds it as 2024-02-29 13:45:07.
    q->AssignParam(0, "29/02/2024 13:45:07", "d");
    q->AssignParam(1, "a", "c");
    q->execsql();
    q->Append("items");
    q->Submit("made", "01/03/2024", "d");
    q->Post();
    // One statement from execsql and one from Post: Append and Submit only collect, and nothing is
    // sent until Post.
    ASSERT_EQ(p.fake->calls.size(), 2u);
    const Param& assigned = p.fake->calls[0].params.at(0);
    EXPECT_EQ(assigned.type, ParamType::DateTime);
    EXPECT_EQ(assigned.value, "2024-02-29 13:45:07") << db;
    EXPECT_EQ(p.fake->calls[1].sql, "insert into items (made) values (:qv_submit_1)");
    // 01/03/2024 is the first of March, and a date without a time is bound as midnight.
    EXPECT_EQ(p.fake->calls[1].params.at(0).value, "2024-03-01 00:00:00") << db;
  }
}

TEST(DialectBranches, ServerDateQueriesAndTheUnicodeProperty) {
  for (const char* db : {"oracle", "ms sql", "access"}) {
    FakeProject p(db);
    p.fake->answer = [](const std::string&) { return Row({"now"}, {"2024-02-29 13:45:07"}); };
    // The difference is in minutes and is added to the server's time: 13:45:07 plus 30 gives
    // 14:15:07.
    p.dbm.gf.timezone_diff = 30;
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", p.dbm.GetServerDateTime()), "2024-02-29 14:15:07") << db;
    EXPECT_EQ(p.fake->calls.at(0).sql, ServerDateSql(db));
  }
  // Only MS SQL with the property switched on gets the N prefix; Oracle ignores the same property.
  const struct { const char* db; const char* unicode; const char* expected; } cases[] = {
      {"ms sql", "Yes", "N"}, {"ms sql", "no", ""}, {"ms sql", "", ""}, {"oracle", "yes", ""}};
  for (const auto& c : cases) {
    FakeProject p(c.db);
    p.fake->answer = [&](const std::string& sql) -> std::unique_ptr<Result> {
      // Whatever else SetDefaults asks for finds no rows, so the property document is the one
      // setting it meets.
      if (sql.find("qvprops") == std::string::npos) return nullptr;
      return Row({"props"}, {std::string("<root><props><unicode>") + c.unicode + "</unicode></props></root>"});
    };
    p.dbm.SetDefaults();
    EXPECT_EQ(p.dbm.gf.MsSql_Unicode_Char, c.expected) << c.db << " " << c.unicode;
  }
}

}  // namespace
}  // namespace qv
