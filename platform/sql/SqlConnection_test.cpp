#include "platform/sql/SqlConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <gtest/gtest.h>

#include "base/uHex.h"
#include "platform/sql/SqlParams.h"
#include "platform/sql/SqlTestServers.h"
#include "testsupport/TestEnv.h"

namespace qv::sql {

void PrintTo(Engine engine, std::ostream* os) { *os << EngineLabel(engine); }

namespace {

// One column of the round-trip table: its type per engine (ODBC reaches
// PostgreSQL), the value bound on insert and the text read back.
struct TypeCase {
  const char* label;
  const char* pgType;
  const char* myType;
  ParamType paramType;
  std::string value;
  std::string expected;
  FieldKind kind;
};

std::string MegabyteBlob() {
  std::string bytes(1 << 20, '\0');
  uint32_t x = 2463534242u;
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

const std::vector<TypeCase>& TypeCases() {
  static const std::vector<TypeCase> cases = {
      {"empty", "varchar(40)", "varchar(40)", sql::ParamType::Text, "", "", FieldKind::Character},
      {"unicode", "varchar(40)", "varchar(40)", sql::ParamType::Text, "Grüße, 日本語 😀", "Grüße, 日本語 😀",
       FieldKind::Character},
      {"quotes", "varchar(40)", "varchar(40)", sql::ParamType::Text, "it's \"x\" :y \\ --", "it's \"x\" :y \\ --",
       FieldKind::Character},
      {"memo", "text", "text", sql::ParamType::Text, std::string(3000, 'x') + "é", std::string(3000, 'x') + "é",
       FieldKind::Memo},
      {"zero", "integer", "int", sql::ParamType::Number, "0", "0", FieldKind::Numeric},
      {"negative", "bigint", "bigint", sql::ParamType::Number, "-42", "-42", FieldKind::Numeric},
      {"decimals", "numeric(10,2)", "decimal(10,2)", sql::ParamType::Number, "-12.5", "-12.50", FieldKind::Numeric},
      {"decimal_zero", "numeric(10,2)", "decimal(10,2)", sql::ParamType::Number, "0", "0.00", FieldKind::Numeric},
      {"dbl", "double precision", "double", sql::ParamType::Number, "-1.5", "-1.5", FieldKind::Numeric},
      {"date", "date", "date", sql::ParamType::DateTime, "2024-02-29", "2024-02-29", FieldKind::DateTime},
      {"stamp", "timestamp", "datetime", sql::ParamType::DateTime, "2024-02-29 13:45:07", "2024-02-29 13:45:07",
       FieldKind::DateTime},
      {"fraction", "timestamp(6)", "datetime(6)", sql::ParamType::DateTime, "1999-12-31 23:59:58.25",
       "1999-12-31 23:59:58.25", FieldKind::DateTime},
      {"whole_fraction", "timestamp(3)", "datetime(3)", sql::ParamType::DateTime, "2024-02-29 13:45:07",
       "2024-02-29 13:45:07", FieldKind::DateTime},
      {"time", "time", "time", sql::ParamType::DateTime, "08:05:00", "08:05:00", FieldKind::DateTime},
      {"flag", "boolean", "boolean", sql::ParamType::Text, "1", "1", FieldKind::Boolean},
      {"bytes", "bytea", "longblob", sql::ParamType::Blob, MegabyteBlob(), MegabyteBlob(), FieldKind::Blob},
  };
  return cases;
}

class SqlDriverTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    std::optional<ConnectionSpec> spec = TestServerSpec(GetParam());
    QV_REQUIRE_SERVER(spec, EngineLabel(GetParam()));
    spec_ = *spec;
    db_ = Connect(spec_);
    table_ = testing::UniqueName("qv_sql");
  }

  void TearDown() override {
    if (!db_) return;
    if (!db_->IsConnected()) db_->Connect(spec_);
    db_->Execute("drop table if exists " + table_);
  }

  static std::unique_ptr<Connection> Connect(const ConnectionSpec& spec) {
    std::unique_ptr<Connection> db = CreateConnection(spec.engine);
    db->Connect(spec);
    return db;
  }

  std::string TypeOf(const TypeCase& c) const { return GetParam() == Engine::MySql ? c.myType : c.pgType; }

  int64_t Count() { return std::stoll(db_->Query("select count(*) from " + table_)->Text(0)); }

  ConnectionSpec spec_;
  std::unique_ptr<Connection> db_;
  std::string table_;
};

TEST_P(SqlDriverTest, EveryTypeRoundTripsIncludingNull) {
  const std::vector<TypeCase>& cases = TypeCases();
  std::string create = "create table " + table_ + " (id integer primary key";
  std::string insert = "insert into " + table_ + " values (:id";
  Params values = {{"id", sql::ParamType::Number, "1"}};
  Params nulls = {{"id", sql::ParamType::Number, "2"}};
  for (const TypeCase& c : cases) {
    create += std::string(", ") + c.label + " " + TypeOf(c);
    insert += std::string(", :") + c.label;
    values.push_back({c.label, c.paramType, c.value});
    nulls.push_back({c.label, c.paramType, std::nullopt});
  }
  db_->Execute(create + ")");
  EXPECT_EQ(db_->Execute(insert + ")", values), 1);
  EXPECT_EQ(db_->Execute(insert + ")", nulls), 1);

  // Without parameters MariaDB answers in its text protocol, with them in the
  // binary one; both must read the same. The repeated name binds one value.
  const std::string select = "select * from " + table_;
  for (const auto& [sql, params] : {std::pair<std::string, Params>{select + " order by id", {}},
                                    {select + " where id = :one or id = :ONE + 1 order by id",
                                     {{"one", sql::ParamType::Number, "1"}}}}) {
    std::unique_ptr<Result> r = db_->Query(sql, params);
    ASSERT_EQ(r->RecordCount(), 2u) << sql;
    ASSERT_EQ(r->ColumnCount(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
      const TypeCase& c = cases[i];
      const size_t col = i + 1;
      EXPECT_EQ(r->ColumnIndex(c.label), static_cast<int>(col));
      EXPECT_EQ(KindLetter(r->ColumnAt(col).kind), KindLetter(c.kind)) << c.label;
      EXPECT_FALSE(r->IsNullAt(0, col)) << c.label;
      if (c.paramType == sql::ParamType::Blob) {
        EXPECT_TRUE(r->TextAt(0, col) == c.expected) << c.label << ": " << r->TextAt(0, col).size() << " bytes";
      } else {
        EXPECT_EQ(r->TextAt(0, col), c.expected) << c.label;
      }
      EXPECT_TRUE(r->IsNullAt(1, col)) << c.label;
      EXPECT_EQ(r->TextAt(1, col), "") << c.label;
    }
  }
}

TEST_P(SqlDriverTest, FailingStatementGivesServerMessage) {
  try {
    db_->Query("select * from " + table_ + "_absent");
    FAIL() << "no error";
  } catch (const SqlError& e) {
    EXPECT_NE(std::string(e.what()).find(table_ + "_absent"), std::string::npos) << e.what();
    EXPECT_EQ(e.SqlState().size(), 5u) << e.SqlState();
    EXPECT_FALSE(e.ConnectionLost());
    EXPECT_EQ(db_->LastError(), e.what());
  }
  EXPECT_TRUE(db_->Ping());
  EXPECT_THROW(db_->Query("select :absent"), SqlError);
}

// A date-time parameter whose value is not a date, date-time or time text
// fails its statement, which does not run, naming the parameter and its
// value, on every engine and whether the statement is a query or not; the
// connection serves on, and the next statement of the text binds again.
TEST_P(SqlDriverTest, ADateTimeParameterOfAnotherTextFailsItsStatement) {
  db_->Execute("create table " + table_ + " (id numeric(5), d timestamp)");
  const std::string insert = "insert into " + table_ + " (id, d) values (:id, :d)";
  const std::string read = "select id from " + table_ + " where d = :d";
  const char* refused[] = {"31/12/2024", "2024-13-01", "2024-12-01 25:00:00", "2024-12-01 10:00:00.", "1 Jan 2024", ""};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    const std::string message = std::string("the parameter :d is not a date-time: \"") + text + "\"";
    for (bool query : {false, true}) {
      try {
        const Param d{"d", sql::ParamType::DateTime, std::string(text)};
        if (query) {
          db_->Query(read, {d});
        } else {
          db_->Execute(insert, {{"id", sql::ParamType::Number, "1"}, d});
        }
        FAIL() << "a value that is no date-time is sent";
      } catch (const SqlError& e) {
        EXPECT_EQ(e.Message(), message);
        EXPECT_FALSE(e.ConnectionLost());
      }
    }
  }
  db_->Execute(insert, {{"id", sql::ParamType::Number, "2"}, {"d", sql::ParamType::DateTime, "2024-12-01 10:00:00"}});
  EXPECT_EQ(db_->Query(read, {{"d", sql::ParamType::DateTime, "2024-12-01 10:00:00"}})->Text(0), "2");
  EXPECT_EQ(Count(), 1);
}

TEST_P(SqlDriverTest, OutputParametersComeBackThroughOdbc) {
  Params params = {{"a", sql::ParamType::Text, "2"}, {"b", sql::ParamType::Text, "3"},
                   {"total", sql::ParamType::Text, std::nullopt, true}, {"note", sql::ParamType::Text, "in", true}};
  const std::string call = "call " + table_ + "(:a, :b, :total, :note)";
  if (GetParam() != Engine::Odbc) {
    EXPECT_THROW(db_->ExecuteWithOutputs(call, params), SqlError);
    return;
  }
  db_->Execute("create procedure " + table_ +
               "(a integer, b integer, inout total integer, inout note varchar) language plpgsql as $$ "
               "begin total := a + b; note := note || ' and out, ' || repeat('é', 3); end $$");
  db_->ExecuteWithOutputs(call, params);
  db_->Execute("drop procedure " + table_);
  EXPECT_EQ(params[2].value, "5");
  EXPECT_EQ(params[3].value, "in and out, ééé");
  EXPECT_EQ(params[0].value, "2");  // inputs stay as they were
}

TEST_P(SqlDriverTest, TextRunsAsWrittenWithoutParameters) {
  // Each text holds a ":name" that is the server's own and that parameter
  // parsing would take for a placeholder: a block label on MariaDB, an array
  // slice on PostgreSQL, a dollar-quoted text through ODBC.
  const bool my = GetParam() == Engine::MySql;
  const bool odbc = GetParam() == Engine::Odbc;
  const std::string text =
      my     ? "create procedure " + table_ + "() lbl:begin set @qv_raw := 7; end lbl"
      : odbc ? "create table " + table_ + " as select $$a:b$$::text as a"
             : "create table " + table_ + " as select (array[10,20,30])[n:n] as a from (select 2 as n) s";
  EXPECT_THROW(db_->Execute(text), SqlError);
  db_->ExecuteText(text);
  if (my) {
    db_->ExecuteText("call " + table_ + "()");
    EXPECT_EQ(db_->Query("select @qv_raw")->Text(0), "7");
    db_->Execute("drop procedure " + table_);
  } else {
    EXPECT_EQ(db_->Query(std::string("select ") + (odbc ? "a" : "a[1]") + " from " + table_)->Text(0),
              odbc ? "a:b" : "20");
  }
  // A failure is the server's.
  EXPECT_THROW(db_->ExecuteText("create table " + table_ + "_x (a nosuchtype)"), SqlError);
  EXPECT_TRUE(db_->Ping());
}

TEST_P(SqlDriverTest, RollbackUndoesAndCommitKeeps) {
  db_->Execute("create table " + table_ + " (id integer)");
  const std::string insert = "insert into " + table_ + " values (:id)";
  db_->Begin();
  EXPECT_TRUE(db_->InTransaction());
  EXPECT_THROW(db_->Begin(), SqlError);
  db_->Execute(insert, {{"id", sql::ParamType::Number, "1"}});
  db_->Rollback();
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Count(), 0);

  db_->Begin();
  db_->Execute(insert, {{"id", sql::ParamType::Number, "1"}});
  db_->Execute(insert, {{"id", sql::ParamType::Number, "2"}});
  db_->Commit();
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(db_->Execute("update " + table_ + " set id = id + 10"), 2);
}

// A text with parameters is rewritten once, however often it is sent and
// however many layers take it: the dataset that names its parameters and
// the driver that sends it share the rewriting.
TEST_P(SqlDriverTest, ATextIsRewrittenOnce) {
  db_->Execute("create table " + table_ + " (id integer)");
  const std::string insert = "insert into " + table_ + " (id) values (:id)";
  const std::string select = "select count(*) from " + table_ + " where id >= :id";
  const uint64_t before = TextsRewritten();
  EXPECT_EQ(*NamedParameterOrder(insert, GetParam()), std::vector<std::string>{"id"});
  for (int i = 1; i <= 3; ++i) {
    db_->Execute(insert, {{"id", sql::ParamType::Number, std::to_string(i)}});
    EXPECT_EQ(db_->Query(select, {{"id", sql::ParamType::Number, "2"}})->Text(0), i < 2 ? "0" : std::to_string(i - 1));
  }
  EXPECT_EQ(TextsRewritten() - before, 2u);
}

// Statements whose text has "$n" markers already go as written, their
// values bound in order, with nothing rewritten (a "::" cast included): one
// alone, several in a round trip, one refused among them on its own. Only
// PostgreSQL takes them; elsewhere each is refused and nothing is stored.
TEST_P(SqlDriverTest, StatementsWithNumberedMarkersBindTheirValuesInOrder) {
  db_->Execute("create table " + table_ + " (id integer, code varchar(2))");
  const auto row = [&](const std::string& id, const std::string& code) {
    Statement s{"insert into " + table_ + " (code, id) values ($2::varchar, $1)",
                {{"id", sql::ParamType::Number, id}, {"code", sql::ParamType::Text, code}}};
    s.positional = true;
    return s;
  };
  Statement two = row("3", "c");
  two.sql = "insert into " + table_ + " (id, code) values ($1, $2), ($3, $4)";
  two.params.push_back({"id", sql::ParamType::Number, "4"});
  two.params.push_back({"code", sql::ParamType::Text, ":x"});
  const uint64_t before = TextsRewritten();
  const std::vector<std::exception_ptr> alone = db_->ExecuteEach({row("1", "a")});
  const std::vector<std::exception_ptr> several = db_->ExecuteEach({row("2", "b"), row("9", "too long"), two});
  ASSERT_EQ(alone.size(), 1u);
  ASSERT_EQ(several.size(), 3u);
  if (GetParam() != Engine::Postgres) {
    EXPECT_TRUE(alone[0] && several[0] && several[1] && several[2]);
    EXPECT_EQ(db_->Query("select count(*) from " + table_)->Text(0), "0");
    return;
  }
  const std::string stored = db_->Query("select string_agg(id || code, ' ' order by id) from " + table_)->Text(0);
  EXPECT_FALSE(alone[0]);
  EXPECT_FALSE(several[0]);
  EXPECT_TRUE(several[1]);
  EXPECT_FALSE(several[2]);
  EXPECT_EQ(stored, "1a 2b 3c 4:x");
  EXPECT_EQ(TextsRewritten(), before);
}

// MySQL and MariaDB commit the open transaction at a schema statement; the
// work after it still rolls back, whether the statement ran or failed.
class SqlMyDriverTest : public SqlDriverTest {};

TEST_P(SqlMyDriverTest, WorkAfterASchemaStatementStaysInTheTransaction) {
  db_->Execute("create table " + table_ + " (id integer)");
  const std::string insert = "insert into " + table_ + " values (:id)";
  const std::string other = table_ + "_b";
  for (const std::string& schema : {"create table " + other + " (id integer)", "create table " + table_ + " (id integer)"}) {
    SCOPED_TRACE(schema);
    db_->Begin();
    db_->Execute(insert, {{"id", sql::ParamType::Number, "1"}});
    try {
      db_->Execute(schema);
    } catch (const SqlError&) {
      // The table is there already: the statement failed, and committed all the same.
    }
    EXPECT_TRUE(db_->InTransaction());
    db_->Execute(insert, {{"id", sql::ParamType::Number, "2"}});
    db_->ExecuteText("insert into " + table_ + " values (3)");
    db_->Rollback();
    EXPECT_EQ(db_->Query("select min(id), max(id), count(*) from " + table_)->Text(2), "1");
    db_->Execute("delete from " + table_);
  }
  db_->Execute("drop table if exists " + other);
}

// A failure that comes while a statement's rows are read is the server's
// error on the connection, not on the statement: it is raised with its own
// text and SQLSTATE, whether the statement was sent with values or without.
TEST_P(SqlMyDriverTest, AFailureWhileRowsAreReadCarriesTheServersError) {
  db_->Execute("create table " + table_ + " (id integer)");
  db_->Execute("create table " + table_ + "_b (id integer)");
  db_->ExecuteText("insert into " + table_ + " values (1), (2), (3)");
  db_->ExecuteText("insert into " + table_ + "_b values (1), (2), (3), (3)");
  const std::string sql = "select id, (select b.id from " + table_ + "_b b where b.id = a.id) as m from " + table_ +
                          " a where a.id > ";
  struct Case {
    const char* what;
    std::string low;
    Params params;
  };
  const Case cases[] = {
      {"with a value", ":low", {{"low", sql::ParamType::Number, "0"}}},
      {"as text", "0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      db_->Query(sql + c.low + " order by a.id", c.params);
      ADD_FAILURE() << "no failure";
    } catch (const SqlError& e) {
      EXPECT_EQ(std::string(e.what()), "Subquery returns more than 1 row");
      EXPECT_EQ(e.SqlState(), "21000");
      EXPECT_EQ(db_->LastError(), "Subquery returns more than 1 row");
    }
  }
  db_->Execute("drop table " + table_ + "_b");
}

// A read of information_schema with values goes as text, its values quoted
// into it: MariaDB went down on prepared ones while other sessions made and
// dropped tables. A value stays one literal, whatever it holds.
TEST_P(SqlMyDriverTest, ACatalogueReadWithValuesGoesAsText) {
  db_->Execute("create table " + table_ + " (id integer, name varchar(10))");
  const auto prepared = [&] { return db_->Query("show session status like 'Com_stmt_prepare'")->Text(1); };
  const std::string read =
      "select count(*) from information_schema.columns where table_schema = database() and table_name = :t "
      "and column_name = :c and ordinal_position < :n";
  struct Case {
    std::string table, column, count;
  };
  const Case cases[] = {
      {table_, "name", "1"},
      {table_, "NAME", "1"},
      {table_, "n'ame", "0"},
      {table_ + "' or '1' = '1", "name", "0"},
      {table_ + "\\", "name", "0"},
      {table_, "name -- ?", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + " " + c.column);
    const std::string before = prepared();
    EXPECT_EQ(db_->Query(read, {{"t", sql::ParamType::Text, c.table},
                                {"c", sql::ParamType::Text, c.column},
                                {"n", sql::ParamType::Number, "3"}})
                  ->Text(0),
              c.count);
    EXPECT_EQ(prepared(), before);
  }
  // Other statements with values are prepared as before.
  const std::string before = prepared();
  EXPECT_EQ(db_->Query("select count(*) from " + table_ + " where id = :id", {{"id", sql::ParamType::Number, "1"}})
                ->Text(0),
            "0");
  EXPECT_EQ(std::stoll(prepared()), std::stoll(before) + 1);
}

// Only PostgreSQL aborts a whole transaction when one of its statements fails.
class SqlPgDriverTest : public SqlDriverTest {};

TEST_P(SqlPgDriverTest, CommitOfFailedTransactionIsAnError) {
  db_->Execute("create table " + table_ + " (id integer)");
  db_->Begin();
  db_->Execute("insert into " + table_ + " values (1)");
  EXPECT_THROW(db_->Execute("insert into " + table_ + " values ('x')"), SqlError);
  EXPECT_THROW(db_->Commit(), SqlError);
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Count(), 0);
}

// A transaction's begin costs no round trip of its own: it goes with the
// transaction's first statement, of whatever kind, which then runs inside
// the transaction (the rollback undoes it, another session sees nothing of
// it before). Only what cannot share a round trip with it (a text without
// values, which may hold several statements, a statement being prepared,
// a batch) waits for the begin sent alone.
TEST_P(SqlPgDriverTest, TheBeginGoesWithTheTransactionsFirstStatement) {
  db_->Execute("create table " + table_ + " (id integer)");
  const std::string insert = "insert into " + table_ + " (id) values (:id)";
  const std::string kept = "insert into " + table_ + " (id) values (:id + 0)";
  const std::string preparedNow = "insert into " + table_ + " (id) values (:id + 1 - 1)";
  const auto id = [](int n) { return Params{{"id", sql::ParamType::Number, std::to_string(n)}}; };
  // Kept prepared from here on, also inside a transaction; the other is prepared at its second use.
  for (int i = 0; i < 2; ++i) db_->Execute(kept, id(100 + i));
  db_->Execute(preparedNow, id(102));
  db_->Execute("delete from " + table_);
  std::unique_ptr<Connection> other = Connect(spec_);
  // Each case's own text: a text's second use would prepare it.
  const auto insertAs = [&](const char* value) { return "insert into " + table_ + " (id) values (" + value + ")"; };
  struct Case {
    const char* name;
    std::function<void()> first;
    uint64_t roundTrips;  // of the begin and the first statement
    const char* rows = "1";
  };
  const std::vector<Case> cases = {
      {"a read with values", [&] { EXPECT_EQ(db_->Query(insert + " returning id", id(1))->Text(0), "1"); }, 1},
      {"a kept statement", [&] { EXPECT_EQ(db_->Execute(kept, id(2)), 1); }, 1},
      {"a write with values", [&] { EXPECT_EQ(db_->Execute(insert, id(3)), 1); }, 1},
      {"one statement of a batch", [&] { EXPECT_FALSE(db_->ExecuteEach({{insertAs(":id * 1"), id(4)}})[0]); }, 1},
      {"a read sent with another", [&] {
         db_->SendWithNextQuery({"select count(*) from " + table_, {}});
         EXPECT_EQ(db_->Query(insertAs(":id * 2") + " returning id", id(5))->Text(0), "10");
       }, 1},
      {"a text without values", [&] { EXPECT_EQ(db_->Execute("insert into " + table_ + " values (6)"), 1); }, 2},
      {"a text as written", [&] { db_->ExecuteText("insert into " + table_ + " values (7); select 1"); }, 2},
      {"a statement prepared as it goes", [&] { EXPECT_EQ(db_->Execute(preparedNow, id(8)), 1); }, 3},
      {"a batch", [&] {
         for (const std::exception_ptr& f : db_->ExecuteEach({{insertAs(":id * 3"), id(9)}, {insertAs(":id * 4"), id(10)}}))
           EXPECT_FALSE(f);
       }, 2, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_->Begin();
    EXPECT_TRUE(db_->InTransaction());
    const uint64_t before = ThreadRoundTrips();
    c.first();
    EXPECT_EQ(ThreadRoundTrips() - before, c.roundTrips);
    EXPECT_TRUE(db_->InTransaction());
    EXPECT_EQ(db_->Query("select count(*) from " + table_)->Text(0), c.rows);
    EXPECT_EQ(other->Query("select count(*) from " + table_)->Text(0), "0");
    db_->Rollback();
    EXPECT_FALSE(db_->InTransaction());
    EXPECT_EQ(Count(), 0);
  }
  // A cursor outside a transaction opens one of its own; this one is the caller's.
  for (int i = 1; i <= 5; ++i) db_->Execute(insert, id(i));
  db_->Begin();
  const uint64_t before = ThreadRoundTrips();
  {
    std::unique_ptr<Cursor> cursor = db_->OpenCursor("select id from " + table_ + " where id > :id order by id", id(2));
    EXPECT_EQ(ThreadRoundTrips() - before, 1u);
    std::unique_ptr<Result> rows = cursor->Fetch(10);
    ASSERT_EQ(rows->RecordCount(), 3u);
    EXPECT_EQ(rows->Text(0), "3");
  }
  EXPECT_TRUE(db_->InTransaction());
  db_->Execute(insert, id(6));
  db_->Commit();
  EXPECT_EQ(other->Query("select count(*) from " + table_)->Text(0), "6");
}

// A begin noted but not sent yet is dropped by a reset for the next user,
// which has nothing to roll back, and by a disconnect.
TEST_P(SqlPgDriverTest, ABeginNotSentYetEndsWithTheSession) {
  db_->Execute("create table " + table_ + " (id integer)");
  db_->Begin();
  EXPECT_THROW(db_->Begin(), SqlError);
  const uint64_t before = ThreadRoundTrips();
  // Handed back with the begin noted: nothing to roll back, the reset alone goes.
  ASSERT_TRUE(db_->ResetSession());
  EXPECT_EQ(ThreadRoundTrips() - before, 1u);
  EXPECT_FALSE(db_->InTransaction());
  db_->Execute("insert into " + table_ + " values (1)");
  EXPECT_FALSE(db_->InTransaction());
  db_->Begin();
  db_->Disconnect();
  EXPECT_FALSE(db_->InTransaction());
  db_->Connect(spec_);
  EXPECT_EQ(Count(), 1);
}

// The round trips of a transaction: on PostgreSQL the begin shares the
// first statement's, and an empty transaction costs none; MySQL sends each.
TEST_P(SqlDriverTest, ATransactionsRoundTrips) {
  if (GetParam() == Engine::Odbc) GTEST_SKIP() << "the ODBC driver counts no round trips of a transaction";
  db_->Execute("create table " + table_ + " (id integer)");
  const bool pg = GetParam() == Engine::Postgres;
  const auto trips = [](const std::function<void()>& run) {
    const uint64_t before = ThreadRoundTrips();
    run();
    return ThreadRoundTrips() - before;
  };
  EXPECT_EQ(trips([&] {
              db_->Begin();
              EXPECT_EQ(db_->Query("select count(*) from " + table_ + " where id > :id",
                                   {{"id", sql::ParamType::Number, "0"}})->Text(0),
                        "0");
              db_->Commit();
            }),
            pg ? 2u : 4u);  // MySQL prepares a read with values, then runs it
  EXPECT_FALSE(db_->InTransaction());
  for (const bool commit : {false, true}) {
    EXPECT_EQ(trips([&] {
                db_->Begin();
                EXPECT_TRUE(db_->InTransaction());
                EXPECT_THROW(db_->Begin(), SqlError);
                if (commit) db_->Commit();
                else db_->Rollback();
              }),
              pg ? 0u : 2u)
        << commit;
    EXPECT_FALSE(db_->InTransaction());
  }
}

// A first statement that fails fails the transaction as it did after a
// begin of its own: the server's error, every later statement refused, and
// a commit that refuses too and stores nothing.
TEST_P(SqlPgDriverTest, AFailingFirstStatementFailsTheTransaction) {
  db_->Execute("create table " + table_ + " (id integer)");
  const std::string insert = "insert into " + table_ + " (id) values (:id)";
  const Params wrong = {{"id", sql::ParamType::Text, "x"}};
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a read", [&] { db_->Query(insert + " returning id", wrong); }},
      {"a write", [&] { db_->Execute(insert, wrong); }},
  };
  for (const auto& [name, first] : cases) {
    SCOPED_TRACE(name);
    db_->Begin();
    try {
      first();
      ADD_FAILURE() << "no error";
    } catch (const SqlError& e) {
      EXPECT_EQ(e.SqlState(), "22P02") << e.what();
      EXPECT_FALSE(e.ConnectionLost());
    }
    EXPECT_TRUE(db_->InTransaction());
    try {
      db_->Execute(insert, {{"id", sql::ParamType::Number, "1"}});
      ADD_FAILURE() << "no error";
    } catch (const SqlError& e) {
      EXPECT_EQ(e.SqlState(), "25P02") << e.what();
    }
    try {
      db_->Commit();
      ADD_FAILURE() << "no error";
    } catch (const SqlError& e) {
      EXPECT_EQ(e.SqlState(), "40000") << e.what();
    }
    EXPECT_FALSE(db_->InTransaction());
    EXPECT_EQ(Count(), 0);
  }
}

// The session ends while the begin waits for its statement: that statement
// fails as lost, no transaction is left open, and nothing it sent is
// stored. A session already seen lost refuses the begin itself.
TEST_P(SqlPgDriverTest, ASessionLostBeforeTheFirstStatementFailsItAsLost) {
  db_->Execute("create table " + table_ + " (id integer)");
  const std::unique_ptr<Connection> killer = Connect(spec_);
  const auto kill = [&] {
    const std::string pid = db_->Query("select pg_backend_pid()")->Text(0);
    killer->Execute("select pg_terminate_backend(" + pid + ", 5000)");
  };
  const auto lost = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const SqlError& e) {
      return e.ConnectionLost();
    }
    return false;
  };
  const std::string insert = "insert into " + table_ + " (id) values (:id)";
  const Params one = {{"id", sql::ParamType::Number, "1"}};
  const std::vector<std::pair<const char*, std::function<void()>>> firsts = {
      {"a read", [&] { db_->Query(insert + " returning id", one); }},
      {"a write", [&] { db_->Execute(insert, one); }},
      {"a text without values", [&] { db_->Execute("insert into " + table_ + " values (1)"); }},
  };
  for (const auto& [name, first] : firsts) {
    SCOPED_TRACE(name);
    kill();
    db_->Begin();
    EXPECT_TRUE(lost(first));
    EXPECT_FALSE(db_->InTransaction());
    EXPECT_FALSE(db_->IsConnected());
    EXPECT_TRUE(lost([&] { db_->Commit(); }));
    EXPECT_TRUE(lost([&] { db_->Begin(); }));
    EXPECT_FALSE(db_->InTransaction());
    db_->Connect(spec_);
    EXPECT_EQ(Count(), 0);
  }
}

// A query's rows come one by one: every row of a result larger than one
// block of the buffered result, the last statement's rows of several, the
// columns of a statement without rows, and a failure after rows came, which
// leaves the connection serving.
TEST_P(SqlPgDriverTest, QueriesAnswerAsWholeResultsDid) {
  std::unique_ptr<Result> rows =
      db_->Query("select n, repeat('x', n % 40) as t, case when n % 7 = 0 then null else n end as m "
                 "from generate_series(1, 5000) n where n > :low",
                 {{"low", sql::ParamType::Number, "0"}});
  ASSERT_EQ(rows->RecordCount(), 5000u);
  for (size_t r = 0; r < 5000; ++r) {
    const size_t n = r + 1;
    ASSERT_EQ(rows->TextAt(r, 0), std::to_string(n));
    ASSERT_EQ(rows->ViewAt(r, 1), std::string(n % 40, 'x'));
    ASSERT_EQ(rows->IsNullAt(r, 2), n % 7 == 0);
  }
  struct Case {
    const char* sql;
    size_t columns, rows;
    const char* first;
  };
  const Case cases[] = {
      {"select 1 as a, 2 as b; select 'last' as c", 1, 1, "last"},
      {"select 1 as a; select 'x' as b where false", 1, 0, ""},
      {"select 1 as a where false", 1, 0, ""},
      {"create temporary table qv_streamed (id integer)", 0, 0, ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Result> r = db_->Query(c.sql);
    EXPECT_EQ(r->ColumnCount(), c.columns) << c.sql;
    ASSERT_EQ(r->RecordCount(), c.rows) << c.sql;
    if (c.rows) {
      EXPECT_EQ(r->Text(0), c.first) << c.sql;
    }
  }
  try {
    db_->Query("select 10 / (n - 3000) from generate_series(1, 5000) n");
    FAIL() << "no error";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.SqlState(), "22012") << e.what();
    EXPECT_FALSE(e.ConnectionLost());
  }
  EXPECT_EQ(db_->Query("select 'again'")->Text(0), "again");
}

// Statements are kept prepared from their second use and across resets:
// the rows stay what an unnamed statement answers when the table changes
// under a kept statement, when the same text comes with other parameter
// types, and when the session's own SQL drops every prepared statement.
TEST_P(SqlPgDriverTest, KeptStatementsAnswerAsUnnamedOnes) {
  // Two statements in one text, so that this check is never kept itself.
  const auto kept = [&] {
    return db_->Query("select 1; select count(*) from pg_prepared_statements where name like 'qv_s%'")->Text(0);
  };
  db_->Execute("create table " + table_ + " (id integer, d timestamp)");
  const std::string insert = "insert into " + table_ + " (id, d) values (:id, :d)";
  const std::string select = "select * from " + table_ + " where id = :id";
  for (int i = 1; i <= 3; ++i)
    db_->Execute(insert, {{"id", sql::ParamType::Number, std::to_string(i)}, {"d", sql::ParamType::DateTime, "2024-05-01"}});
  EXPECT_EQ(kept(), "1");
  // A time sent where a date was sent before goes with its own type.
  db_->Execute(insert, {{"id", sql::ParamType::Number, "4"}, {"d", sql::ParamType::DateTime, "2024-05-01 13:45:07"}});
  db_->Execute(insert, {{"id", sql::ParamType::Number, "5"}, {"d", sql::ParamType::DateTime, "2024-05-01 13:45:07"}});
  EXPECT_EQ(db_->Query("select cast(d as text) from " + table_ + " where id = 5")->Text(0), "2024-05-01 13:45:07");
  for (int i = 0; i < 2; ++i) db_->Query(select, {{"id", sql::ParamType::Number, "1"}});
  ASSERT_TRUE(db_->ResetSession());
  EXPECT_EQ(kept(), "3") << "the reset kept the connection's statements";

  // Another session adds a column: the kept query answers the new shape.
  auto other = Connect(spec_);
  other->Execute("alter table " + table_ + " add column note varchar(10) default 'n'");
  std::unique_ptr<Result> rows = db_->Query(select, {{"id", sql::ParamType::Number, "1"}});
  ASSERT_EQ(rows->ColumnCount(), 3u);
  EXPECT_EQ(rows->Text(2), "n");
  // Inside a transaction too, where a failure would end it.
  db_->Query(select, {{"id", sql::ParamType::Number, "1"}});
  other->Execute("alter table " + table_ + " add column more integer default 7");
  db_->Begin();
  EXPECT_EQ(db_->Query(select, {{"id", sql::ParamType::Number, "2"}})->ColumnCount(), 4u);
  db_->Execute(insert, {{"id", sql::ParamType::Number, "6"}, {"d", sql::ParamType::DateTime, "2024-05-02"}});
  db_->Commit();
  EXPECT_EQ(Count(), 6);

  // The session's own DEALLOCATE ALL: kept statements are prepared again.
  db_->Execute("deallocate all");
  for (int i = 7; i <= 9; ++i)
    db_->Execute(insert, {{"id", sql::ParamType::Number, std::to_string(i)}, {"d", sql::ParamType::DateTime, "2024-05-03"}});
  EXPECT_EQ(Count(), 9);
  EXPECT_EQ(kept(), "1");
  // A statement the session prepared itself goes at the reset, and the kept ones with it.
  db_->Execute("prepare qv_own as select 1");
  ASSERT_TRUE(db_->ResetSession());
  EXPECT_EQ(db_->Query("select count(*) from pg_prepared_statements")->Text(0), "0");
  db_->Execute(insert, {{"id", sql::ParamType::Number, "10"}, {"d", sql::ParamType::DateTime, "2024-05-03"}});
  EXPECT_EQ(Count(), 10);
}

// A reset that finds the kept statements as they were at the resets before
// keeps them; one after the session's own SQL dropped a kept statement in a
// way its text does not show (a block that builds the DEALLOCATE) drops them
// all, however often the same names were found before; one after a kept
// statement was retired drops that one only.
TEST_P(SqlPgDriverTest, AKeptStatementDroppedUnseenIsFoundAtTheReset) {
  const auto onServer = [&](const char* what) {
    return db_->Query(std::string("select 1; select ") + what + " from pg_prepared_statements")->Text(0);
  };
  const std::string first = "select cast(:n as integer) + 1 as v", second = "select cast(:n as integer) + 2 as v";
  const auto run = [&](const std::string& sql, int n) {
    return db_->Query(sql, {{"n", sql::ParamType::Number, std::to_string(n)}})->Text(0);
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run(first, i), std::to_string(i + 1));
    EXPECT_EQ(run(second, i), std::to_string(i + 2));
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(db_->ResetSession());
    EXPECT_EQ(onServer("count(*)"), "2") << "reset " << i << " kept the connection's statements";
  }
  const std::string dropped = onServer("min(name)");
  db_->Execute("do $$ begin execute 'dealloc' || 'ate " + dropped + "'; end $$");
  EXPECT_EQ(onServer("count(*)"), "1");
  ASSERT_TRUE(db_->ResetSession());
  EXPECT_EQ(onServer("count(*)"), "0") << "the reset dropped the kept statement left alone";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run(first, 10 + i), std::to_string(11 + i));
    EXPECT_EQ(run(second, 10 + i), std::to_string(12 + i));
  }
  ASSERT_TRUE(db_->ResetSession());
  EXPECT_EQ(onServer("count(*)"), "2");

  // A kept statement the server refuses (its rows changed shape) is retired:
  // the next reset deallocates it and keeps the others, reset after reset.
  db_->Execute("create table " + table_ + " (id integer)");
  const std::string select = "select * from " + table_ + " where id = :id";
  for (int i = 0; i < 2; ++i) db_->Query(select, {{"id", sql::ParamType::Number, "1"}});
  ASSERT_TRUE(db_->ResetSession());
  EXPECT_EQ(onServer("count(*)"), "3");
  Connect(spec_)->Execute("alter table " + table_ + " add column note varchar(10) default 'n'");
  EXPECT_EQ(db_->Query(select, {{"id", sql::ParamType::Number, "1"}})->ColumnCount(), 2u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(db_->ResetSession());
    EXPECT_EQ(onServer("count(*)"), "2") << "reset " << i << " after the retired statement";
  }
  EXPECT_EQ(run(first, 20), "21");
}

// A text whose last rows were few is read whole next time, one whose rows
// grew row by row again: whatever the size of the text's last rows, each
// read answers what the server has, a failure after rows came included.
TEST_P(SqlPgDriverTest, EachReadAnswersAlikeWhateverTheSizeOfTheLast) {
  const std::string sql =
      "select n, repeat('y', n % 30) as t, 10 / (n - cast(:zero as integer)) as q "
      "from generate_series(1, cast(:last as integer)) n";
  struct Read {
    const char* last;
    const char* zero;  // the row at which the division fails; "0" for none
  };
  for (const Read& r : {Read{"1", "0"}, Read{"2", "0"}, Read{"3000", "0"}, Read{"1", "0"}, Read{"0", "0"},
                        Read{"5", "3"}, Read{"2", "0"}, Read{"3000", "2999"}, Read{"3", "0"}, Read{"3000", "0"}}) {
    SCOPED_TRACE(std::string(r.last) + " rows, failing at " + r.zero);
    const sql::Params params{{"last", sql::ParamType::Number, r.last}, {"zero", sql::ParamType::Number, r.zero}};
    if (std::string_view(r.zero) != "0") {
      EXPECT_THROW(db_->Query(sql, params), SqlError);
      continue;
    }
    std::unique_ptr<Result> rows = db_->Query(sql, params);
    const size_t count = std::stoul(r.last);
    ASSERT_EQ(rows->RecordCount(), count);
    ASSERT_EQ(rows->ColumnCount(), 3u);
    for (size_t i = 0; i < count; ++i) {
      const size_t n = i + 1;
      ASSERT_EQ(rows->TextAt(i, 0), std::to_string(n));
      ASSERT_EQ(rows->ViewAt(i, 1), std::string(n % 30, 'y'));
      ASSERT_EQ(rows->TextAt(i, 2), std::to_string(10 / n));
    }
  }
  EXPECT_EQ(db_->Query("select 'serving'")->Text(0), "serving");
}

// Each read, unnamed, prepared and kept, answers the server's values and
// names whatever the shape of its rows: values across the result's blocks,
// nulls first and last in a row, text and bytea columns (the latter in the
// server's own form once kept), names given twice or in another case, no
// rows, and a failure after rows came.
TEST_P(SqlPgDriverTest, ReadsAnswerTheServersRowsWhateverTheirShape) {
  const std::string named =
      "select case when n % 3 = 0 then null else n end as \"Id\", repeat('v', n % 50) as id, "
      "case when n % 5 = 0 then null else 'e' || n end as \"ID\", n as \"Last\" "
      "from generate_series(1, cast(:rows as integer)) n";
  const std::string bytes =
      "select decode(repeat('00ff', n % 4), 'hex') as b, case when n % 2 = 0 then null else 'x' || n end as \"B\" "
      "from generate_series(1, cast(:rows as integer)) n";
  for (const char* count : {"0", "1", "2", "511", "512", "513", "1500", "2049"}) {
    const size_t rows = std::stoul(count);
    const sql::Params params{{"rows", sql::ParamType::Number, count}};
    for (int use = 0; use < 3; ++use) {
      SCOPED_TRACE(std::string(count) + " rows, use " + std::to_string(use));
      std::unique_ptr<Result> r = db_->Query(named, params);
      ASSERT_EQ(r->ColumnCount(), 4u);
      ASSERT_EQ(r->RecordCount(), rows);
      EXPECT_EQ(r->ColumnAt(1).name, "id");
      EXPECT_EQ(r->ColumnIndex("id"), 0);
      EXPECT_EQ(r->ColumnIndex("ID"), 0);
      EXPECT_EQ(r->ColumnIndex("last"), 3);
      EXPECT_EQ(r->ColumnIndex("lasts"), -1);
      for (size_t i = 0; i < rows; ++i) {
        const size_t n = i + 1;
        ASSERT_EQ(r->IsNullAt(i, 0), n % 3 == 0) << n;
        ASSERT_EQ(r->TextAt(i, 0), n % 3 == 0 ? "" : std::to_string(n)) << n;
        ASSERT_EQ(r->ViewAt(i, 1), std::string(n % 50, 'v')) << n;
        ASSERT_FALSE(r->IsNullAt(i, 1)) << n;
        ASSERT_EQ(r->IsNullAt(i, 2), n % 5 == 0) << n;
        ASSERT_EQ(r->TextAt(i, 2), n % 5 == 0 ? "" : "e" + std::to_string(n)) << n;
        ASSERT_EQ(r->TextAt(i, 3), std::to_string(n)) << n;
      }
      r->AddColumn({"added"});
      EXPECT_EQ(r->ColumnIndex("ADDED"), 4);
      std::unique_ptr<Result> b = db_->Query(bytes, params);
      ASSERT_EQ(b->RecordCount(), rows);
      EXPECT_EQ(b->ColumnIndex("B"), 0);
      for (size_t i = 0; i < rows; ++i) {
        const size_t n = i + 1;
        std::string want;
        for (size_t k = 0; k < n % 4; ++k) want += std::string("\x00\xff", 2);
        ASSERT_EQ(b->TextAt(i, 0), want) << n;
        ASSERT_EQ(b->IsNullAt(i, 1), n % 2 == 0) << n;
        ASSERT_EQ(b->TextAt(i, 1), n % 2 == 0 ? "" : "x" + std::to_string(n)) << n;
      }
    }
  }
  const std::string failing = "select n, 10 / (n - cast(:rows as integer)) as q from generate_series(1, 600) n";
  for (int use = 0; use < 3; ++use) {
    EXPECT_THROW(db_->Query(failing, {{"rows", sql::ParamType::Number, "600"}}), SqlError) << use;
    std::unique_ptr<Result> r = db_->Query(failing, {{"rows", sql::ParamType::Number, "0"}});
    ASSERT_EQ(r->RecordCount(), 600u) << use;
    EXPECT_EQ(r->TextAt(599, 1), "0") << use;
    EXPECT_EQ(r->ColumnIndex("Q"), 1) << use;
  }
}

// A kept statement whose columns are all byte strings, one of them bytea,
// has its rows sent in the server's own form from its third use on: each
// read answers what the first, unnamed one did, whatever the bytes, the
// session's bytea output or a column's type changed under the statement.
TEST_P(SqlPgDriverTest, KeptStatementsReadBytesAsUnnamedOnes) {
  db_->Execute("create table " + table_ + " (id integer, b bytea, t text, v varchar(10), c char(3))");
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  const std::string insert = "insert into " + table_ + " (id, b, t, v, c) values (:id, :b, :t, :v, :c)";
  const auto add = [&](const char* id, const std::optional<std::string>& bytes, const char* text) {
    db_->Execute(insert, {{"id", sql::ParamType::Number, id},
                          {"b", sql::ParamType::Blob, bytes},
                          {"t", sql::ParamType::Text, text},
                          {"v", sql::ParamType::Text, "v\xc3\xa9"},
                          {"c", sql::ParamType::Text, "a"}});
  };
  add("1", every, "caf\xc3\xa9 \xe2\x82\xac");
  add("2", std::string(), "");
  add("3", std::nullopt, "n");
  const auto rowsOf = [](const Result& r) {
    std::string text;
    for (size_t row = 0; row < r.RecordCount(); ++row)
      for (size_t col = 0; col < r.ColumnCount(); ++col)
        text += (r.IsNullAt(row, col) ? std::string("<null>") : HexText(r.TextAt(row, col))) + "|";
    return text;
  };
  const std::string bytesOnly = "select b, t, v, c from " + table_ + " where id <= :id order by id";
  const std::string withNumber = "select id, b from " + table_ + " where id <= :id order by id";
  const sql::Params upTo{{"id", sql::ParamType::Number, "3"}};
  const std::string first = rowsOf(*db_->Query(bytesOnly, upTo)), firstNumbered = rowsOf(*db_->Query(withNumber, upTo));
  ASSERT_NE(first.find(HexText(every)), std::string::npos);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rowsOf(*db_->Query(bytesOnly, upTo)), first) << "read " << i + 2;
    EXPECT_EQ(rowsOf(*db_->Query(withNumber, upTo)), firstNumbered) << "read " << i + 2;
  }
  // Sent ahead of the read that asks for them, from a text's first use
  // (unnamed, prepared in the pipeline, then by name in the server's own
  // form), in one round trip with the read they go with.
  const std::string bytesAhead = "select b, t, v, c from " + table_ + " where id <= :id order by id limit 10";
  for (int i = 0; i < 4; ++i) {
    const uint64_t before = sql::ThreadRoundTrips();
    db_->SendWithNextQuery({bytesAhead, upTo});
    EXPECT_EQ(db_->Query("select 'lead'")->Text(0), "lead");
    EXPECT_EQ(rowsOf(*db_->Query(bytesAhead, upTo)), first) << "sent ahead " << i + 1;
    EXPECT_EQ(sql::ThreadRoundTrips() - before, 1u) << "sent ahead " << i + 1;
  }
  db_->Execute("set bytea_output = 'escape'");
  EXPECT_EQ(rowsOf(*db_->Query(bytesOnly, upTo)), first);
  ASSERT_TRUE(db_->ResetSession());
  EXPECT_EQ(rowsOf(*db_->Query(bytesOnly, upTo)), first) << "after the reset";

  // Another session makes a column a number: the statement's rows change
  // shape, and it is read as text again.
  auto other = Connect(spec_);
  other->Execute("alter table " + table_ + " alter column t type integer using length(t)");
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<Result> r = db_->Query(bytesOnly, upTo);
    ASSERT_EQ(r->RecordCount(), 3u);
    EXPECT_EQ(r->TextAt(0, 0), every);
    EXPECT_EQ(r->TextAt(0, 1), "6") << "read " << i + 1 << " after the change";
    EXPECT_EQ(r->TextAt(2, 1), "1");
  }
}

// The same text's rows read again after the table changed (unnamed, then
// kept, then prepared anew) carry the columns the server describes then,
// as a fresh connection reads them.
TEST_P(SqlPgDriverTest, EachReadCarriesTheColumnsAsTheServerDescribesThem) {
  db_->Execute("create table " + table_ + " (a integer, b varchar(10), c numeric(8,2))");
  db_->Execute("insert into " + table_ + " (a, b, c) values (1, 'x', 2.5)");
  const std::string one = "select * from " + table_ + " where a = :a";
  const std::string two = "select 1 as first; select * from " + table_;
  const auto described = [](const Result& r) {
    std::string text;
    for (size_t i = 0; i < r.ColumnCount(); ++i) {
      const Column& c = r.ColumnAt(i);
      text += c.name + ":" + KindLetter(c.kind) + ":" + std::to_string(c.nativeType) + ":" + std::to_string(c.size) +
              ":" + std::to_string(c.scale) + (c.freeScale ? "f" : "") + " ";
    }
    return text;
  };
  const std::string changes[] = {
      "",
      "alter table " + table_ + " add column d numeric(12,4)",
      "alter table " + table_ + " alter column b type varchar(30)",
      "alter table " + table_ + " rename column c to c2",
      "alter table " + table_ + " alter column d type float8",
      "alter table " + table_ + " drop column b",
  };
  for (const std::string& change : changes) {
    SCOPED_TRACE(change);
    if (!change.empty()) Connect(spec_)->Execute(change);
    auto fresh = Connect(spec_);
    const std::string wantOne = described(*fresh->Query(one, {{"a", sql::ParamType::Number, "1"}}));
    const std::string wantTwo = described(*fresh->Query(two));
    ASSERT_NE(wantOne, "");
    for (int i = 0; i < 3; ++i) {
      std::unique_ptr<Result> rows = db_->Query(one, {{"a", sql::ParamType::Number, "1"}});
      EXPECT_EQ(described(*rows), wantOne) << i;
      // A column its reader adds is the reader's alone.
      rows->AddColumn({"added"});
      EXPECT_EQ(described(*db_->Query(two)), wantTwo) << i;
    }
  }
  // One text kept as two statements, by the types of its values: each
  // read carries the columns of its own, read after read.
  const std::string typed = "select :v as v, :w as w from " + table_;
  const sql::Params asNumber{{"v", sql::ParamType::Number, "1"}, {"w", sql::ParamType::Text, "x"}};
  const sql::Params asText{{"v", sql::ParamType::Text, "1"}, {"w", sql::ParamType::Number, "2"}};
  auto fresh = Connect(spec_);
  const std::string wantNumber = described(*fresh->Query(typed, asNumber)), wantText = described(*fresh->Query(typed, asText));
  ASSERT_NE(wantNumber, wantText);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(described(*db_->Query(typed, i % 3 == 2 ? asText : asNumber)), i % 3 == 2 ? wantText : wantNumber) << i;
    EXPECT_EQ(described(*db_->Query(typed, asText)), wantText) << i;
  }
}

// What the driver reads off a text once (its positional form, its key,
// what it does to the schema and to prepared statements) holds for every
// later use of the same text, whatever values and types come with it.
TEST_P(SqlPgDriverTest, WhatATextTellsHoldsForEveryUse) {
  const std::string create = "create table " + table_ + "_t (x integer)";
  const std::string drop = "drop table " + table_ + "_t";
  const uint64_t changes = db_->SchemaChanges();
  for (int i = 0; i < 3; ++i) {
    db_->Execute(create);
    db_->Execute(drop);
  }
  EXPECT_EQ(db_->SchemaChanges() - changes, 6u);

  db_->Execute("create table " + table_ + " (id integer, d timestamp)");
  const std::string insert = "insert into " + table_ + " (id, d) values (:id, :d)";
  const std::string select = "select id, cast(d as text) from " + table_ + " where id = :id";
  const auto row = [&](const Param& id) {
    std::unique_ptr<Result> rows = db_->Query(select, {id});
    return rows->RecordCount() == 1 ? rows->Text(0) + "|" + rows->Text(1) : "rows: " + std::to_string(rows->RecordCount());
  };
  // The same texts with the types changing from statement to statement,
  // in one pipeline and one by one.
  const char* dates[] = {"2024-05-01 13:45:07", "2024-05-01", "2024-05-02 08:00:01", "2024-05-02"};
  std::vector<Statement> batch;
  for (int i = 0; i < 8; ++i)
    batch.push_back({insert, {{"id", sql::ParamType::Number, std::to_string(i)}, {"d", sql::ParamType::DateTime, dates[i % 4]}}});
  for (const std::exception_ptr& failure : db_->ExecuteEach(batch)) EXPECT_FALSE(failure);
  for (int i = 8; i < 16; ++i)
    db_->Execute(insert, {{"id", sql::ParamType::Number, std::to_string(i)}, {"d", sql::ParamType::DateTime, dates[i % 4]}});
  const char* read[] = {"2024-05-01 13:45:07", "2024-05-01 00:00:00", "2024-05-02 08:00:01", "2024-05-02 00:00:00"};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(row({"id", sql::ParamType::Number, std::to_string(i)}), std::to_string(i) + "|" + read[i % 4]) << i;
    EXPECT_EQ(row({"id", sql::ParamType::Text, std::to_string(i)}), std::to_string(i) + "|" + read[i % 4]) << i;
  }
  // A value missing is named every time, also once the text is known.
  for (int i = 0; i < 3; ++i) {
    try {
      db_->Execute(insert, {{"id", sql::ParamType::Number, "1"}});
      ADD_FAILURE() << "a missing value ran";
    } catch (const SqlError& e) {
      EXPECT_STREQ(e.what(), "no value given for the parameter :d");
    }
  }
  // Each DEALLOCATE ALL drops the kept statements, the second as the first.
  const std::string count = "select 1; select count(*) from pg_prepared_statements";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2; ++i) row({"id", sql::ParamType::Number, "1"});
    EXPECT_NE(db_->Query(count)->Text(0), "0") << round;
    db_->Execute("deallocate all");
    EXPECT_EQ(db_->Query(count)->Text(0), "0") << round;
  }
  // Past as many texts as are kept, and a text longer than any kept one,
  // every text still answers its own rows.
  for (int i = 0; i < 600; ++i) {
    const std::string text = "select :v + " + std::to_string(i % 300);
    ASSERT_EQ(db_->Query(text, {{"v", sql::ParamType::Number, "1"}})->Text(0), std::to_string(i % 300 + 1)) << i;
  }
  // Few values and many, the same text each time.
  for (const size_t count : {1, 8, 9, 20, 9}) {
    std::string text = "select concat(''";
    Params values;
    std::string expected;
    for (size_t i = 0; i < 20; ++i) {
      text += ", cast(:p" + std::to_string(i) + " as text)";
      const bool given = i < count;
      values.push_back({"p" + std::to_string(i), i % 2 ? sql::ParamType::Number : sql::ParamType::Text,
                        given ? std::optional<std::string>(std::to_string(i * 7)) : std::nullopt});
      if (given) expected += std::to_string(i * 7);
    }
    EXPECT_EQ(db_->Query(text + ")", values)->Text(0), expected) << count;
  }
  const std::string longText = "select :v::text || '" + std::string(9000, 'x') + "'";
  for (const char* v : {"a", "b", "c"})
    EXPECT_EQ(db_->Query(longText, {{"v", sql::ParamType::Text, v}})->Text(0), v + std::string(9000, 'x'));
}

// A batch goes to the server as one transaction; when a statement of it
// fails, every other is still stored, in the order sent, and each failure
// is the server's own, as when each statement goes on its own. In the
// caller's transaction a failure ends the rest, with the server's error.
TEST_P(SqlPgDriverTest, ABatchWithAFailingStatementStoresEveryOtherInOrder) {
  db_->Execute("create table " + table_ + " (seq serial, id integer, code varchar(2) unique)");
  const std::string insert = "insert into " + table_ + " (id, code) values (:id, :code)";
  const auto batch = [&](const std::vector<const char*>& codes, int first) {
    std::vector<Statement> statements;
    for (size_t i = 0; i < codes.size(); ++i)
      statements.push_back({insert, {{"id", sql::ParamType::Number, std::to_string(first + static_cast<int>(i))},
                                     {"code", sql::ParamType::Text, codes[i]}}});
    return statements;
  };
  const auto errorOf = [](const std::exception_ptr& failure) -> std::string {
    if (!failure) return "";
    try {
      std::rethrow_exception(failure);
    } catch (const SqlError& e) {
      return e.SqlState() + " " + e.what();
    }
    return "?";
  };
  const auto stored = [&] {
    std::unique_ptr<Result> rows = db_->Query("select id from " + table_ + " order by seq");
    std::string ids;
    for (rows->First(); !rows->Eof(); rows->Next()) ids += rows->Text(0) + " ";
    return ids;
  };
  const uint64_t before = ThreadRoundTrips();
  for (const std::exception_ptr& f : db_->ExecuteEach(batch({"a", "b", "c"}, 1))) EXPECT_EQ(errorOf(f), "");
  EXPECT_EQ(ThreadRoundTrips() - before, 1u);
  // A value too long, one that repeats a code of the same batch, one of an
  // earlier batch, and one lacking a value.
  std::vector<Statement> mixed = batch({"d", "too long", "e", "e", "a", "f"}, 4);
  mixed.push_back({insert, {{"id", sql::ParamType::Number, "10"}}});
  mixed.push_back(batch({"g"}, 11)[0]);
  const std::vector<std::exception_ptr> failures = db_->ExecuteEach(mixed);
  ASSERT_EQ(failures.size(), 8u);
  EXPECT_EQ(errorOf(failures[0]), "");
  EXPECT_EQ(errorOf(failures[1]), "22001 value too long for type character varying(2)");
  EXPECT_EQ(errorOf(failures[2]), "");
  EXPECT_EQ(errorOf(failures[3]).substr(0, 6), "23505 ");
  EXPECT_EQ(errorOf(failures[4]).substr(0, 6), "23505 ");
  EXPECT_EQ(errorOf(failures[5]), "");
  EXPECT_EQ(errorOf(failures[6]), " no value given for the parameter :code");
  EXPECT_EQ(errorOf(failures[7]), "");
  EXPECT_EQ(stored(), "1 2 3 4 6 9 11 ");

  db_->Begin();
  const std::vector<std::exception_ptr> inside = db_->ExecuteEach(batch({"h", "too long", "i"}, 20));
  EXPECT_EQ(errorOf(inside[0]), "");
  EXPECT_EQ(errorOf(inside[1]), "22001 value too long for type character varying(2)");
  EXPECT_EQ(errorOf(inside[2]), "25P02 current transaction is aborted, commands ignored until end of transaction block");
  db_->Rollback();
  EXPECT_EQ(stored(), "1 2 3 4 6 9 11 ");
}

// What a statement waited for the server is its time less the time its
// rows took to be stored: a slow statement's wait is its own, many rows'
// storing is not.
TEST_P(SqlPgDriverTest, AStatementsWaitLeavesOutStoringItsRows) {
  const auto timed = [&](const std::string& sql) {
    const auto started = std::chrono::steady_clock::now();
    db_->Query(sql);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  };
  const int64_t slow = timed("select pg_sleep(0.05)");
  EXPECT_GE(db_->LastWaitMicros(), 50000);
  EXPECT_LE(db_->LastWaitMicros(), slow);
  const int64_t many = timed("select n, repeat('x', 60) from generate_series(1, 200000) n");
  EXPECT_GT(db_->LastWaitMicros(), 0);
  EXPECT_LT(db_->LastWaitMicros(), many);
}

// What a session's own SQL puts in the place of a kept statement (dropped
// and prepared again under its name, in a block or in a function, whose
// text the driver never sees), or prepares beside the kept ones, never
// answers a later statement: not in the same call when the text shows it,
// never after the pool's reset.
TEST_P(SqlPgDriverTest, NoKeptStatementAnswersWhatTheSessionsSqlPutInItsPlace) {
  const std::string swap = table_ + "_swap";
  const std::string own = table_ + "_own";
  db_->ExecuteText("create function " + swap + "(target text) returns void language plpgsql as $f$ begin "
               "execute 'deallocate ' || target; "
               "execute 'prepare ' || target || ' (numeric) as select $1 + 1000 as v'; end $f$");
  db_->ExecuteText("create function " + own + "(target text) returns void language plpgsql as $f$ begin "
               "execute 'deallocate ' || target; execute 'prepare qv_own (numeric) as select $1'; end $f$");
  const std::string statement = "select :n + 1 as v";
  const auto value = [&](int n) { return db_->Query(statement, {{"n", sql::ParamType::Number, std::to_string(n)}})->Text(0); };
  struct Case {
    const char* what;
    std::string sql;       // %s: the kept statement's name
    bool seenInTheCall;    // the same call's next use answers the driver's statement too
  };
  const Case cases[] = {
      {"replaced by a function", "select " + swap + "('%s')", false},
      {"replaced in a block",
       "do $$ begin execute 'deallocate %s'; execute 'prepare %s (numeric) as select $1 + 1000 as v'; end $$", true},
      {"dropped, and another prepared", "select " + own + "('%s')", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db_->Connect(spec_);
    ASSERT_EQ(value(1), "2");
    ASSERT_EQ(value(2), "3");
    const std::string name =
        db_->Query("select 1; select name from pg_prepared_statements where statement like '%+ 1 as v'")->Text(0);
    ASSERT_FALSE(name.empty());
    std::string sql = c.sql;
    for (size_t at; (at = sql.find("%s")) != std::string::npos;) sql.replace(at, 2, name);
    db_->ExecuteText(sql);
    if (c.seenInTheCall) {
      EXPECT_EQ(value(3), "4");
    }
    ASSERT_TRUE(db_->ResetSession());
    EXPECT_EQ(value(4), "5");
    EXPECT_EQ(value(5), "6");
    EXPECT_EQ(db_->Query("select 1; select count(*) from pg_prepared_statements where from_sql")->Text(0), "0");
  }
  db_->Execute("drop function " + swap + "(text)");
  db_->Execute("drop function " + own + "(text)");
}

// The reset's answer is read when the connection is next used; the session
// state it clears is gone by then, and a connection closed meanwhile fails it.
TEST_P(SqlPgDriverTest, ResetFinishedBeforeTheNextUse) {
  db_->Execute("set application_name = 'left over'");
  db_->Execute("create temporary table qv_left (n int)");
  ASSERT_TRUE(db_->BeginReset());
  EXPECT_TRUE(db_->StillOpen());
  ASSERT_TRUE(db_->FinishReset());
  EXPECT_EQ(db_->Query("select current_setting('application_name')")->Text(0), "");
  EXPECT_EQ(db_->Query("select count(*) from pg_tables where tablename = 'qv_left'")->Text(0), "0");
  // Used at once, without FinishReset: the statement waits for the reset.
  db_->Execute("set application_name = 'again'");
  ASSERT_TRUE(db_->BeginReset());
  EXPECT_EQ(db_->Query("select current_setting('application_name')")->Text(0), "");
  // Closed by the server while the reset was on its way.
  const std::string pid = db_->Query("select pg_backend_pid()")->Text(0);
  ASSERT_TRUE(db_->BeginReset());
  Connect(spec_)->Execute("select pg_terminate_backend(" + pid + ", 5000)");
  EXPECT_FALSE(db_->FinishReset());
  db_->Connect(spec_);
}

TEST_P(SqlDriverTest, CursorReadsInBatches) {
  db_->Execute("create table " + table_ + " (id integer, name varchar(20))");
  db_->Begin();
  for (int i = 1; i <= 1000; ++i) {
    db_->Execute("insert into " + table_ + " values (:id, :name)",
                 {{"id", sql::ParamType::Number, std::to_string(i)}, {"name", sql::ParamType::Text, "n" + std::to_string(i)}});
  }
  db_->Commit();
  int64_t seen = 0;
  {
    std::unique_ptr<Cursor> cursor =
        db_->OpenCursor("select id, name from " + table_ + " where id > :low order by id", {{"low", sql::ParamType::Number, "0"}});
    for (std::unique_ptr<Result> batch = cursor->Fetch(300); batch->RecordCount() > 0; batch = cursor->Fetch(300)) {
      EXPECT_LE(batch->RecordCount(), 300u);
      for (batch->First(); !batch->Eof(); batch->Next()) {
        ++seen;
        ASSERT_EQ(batch->Text(0), std::to_string(seen));
        ASSERT_EQ(batch->Text(1), "n" + std::to_string(seen));
      }
    }
  }
  EXPECT_EQ(seen, 1000);
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Count(), 1000);  // the connection serves again once the cursor is released
}

TEST_P(SqlDriverTest, DroppedConnectionIsReportedAndReconnectWorks) {
  const bool my = GetParam() == Engine::MySql;
  const std::string id = db_->Query(my ? "select connection_id()" : "select pg_backend_pid()")->Text(0);
  // The killer speaks natively to the same server (ODBC reaches PostgreSQL).
  std::unique_ptr<Connection> killer = Connect(*TestServerSpec(my ? Engine::MySql : Engine::Postgres));
  killer->Execute(my ? "kill " + std::to_string(std::stoll(id)) : "select pg_terminate_backend(" + id + ", 5000)");
  try {
    db_->Query("select 1");
    FAIL() << "no error";
  } catch (const SqlError& e) {
    EXPECT_TRUE(e.ConnectionLost()) << e.what() << " [" << e.SqlState() << "]";
  }
  EXPECT_FALSE(db_->IsConnected());
  EXPECT_FALSE(db_->Ping());
  db_->Connect(spec_);
  EXPECT_TRUE(db_->Ping());
  EXPECT_EQ(db_->Query("select 1")->Text(0), "1");
}

// Statements run each on its own: one the server refuses leaves the others
// done, also once they are kept prepared, and on PostgreSQL all of them
// cost one round trip. Once the connection is lost, every one fails as lost.
TEST_P(SqlDriverTest, StatementsRunEachOnItsOwn) {
  db_->Execute("create table " + table_ + " (id integer, code varchar(2))");
  const std::string insert = "insert into " + table_ + " (id, code) values (:id, :code)";
  for (int round = 0; round < 3; ++round) {
    std::vector<Statement> statements;
    for (const char* code : {"a", "too long", "c"})
      statements.push_back({insert, {{"id", sql::ParamType::Number, std::to_string(round)}, {"code", sql::ParamType::Text, code}}});
    const uint64_t before = ThreadRoundTrips();
    const std::vector<std::exception_ptr> failures = db_->ExecuteEach(statements);
    // The batch goes once as one, and again with a sync per statement when one fails.
    if (GetParam() == Engine::Postgres) {
      EXPECT_EQ(ThreadRoundTrips() - before, 2u) << "round " << round;
    }
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_FALSE(failures[0]) << "round " << round;
    EXPECT_TRUE(failures[1]) << "round " << round;
    EXPECT_FALSE(failures[2]) << "round " << round;
    EXPECT_EQ(Count(), 2 * (round + 1));
  }
  EXPECT_EQ(db_->Query("select count(*) from " + table_ + " where code = 'c'")->Text(0), "3");
  // A text the server cannot take (sent twice: the second is to be kept
  // prepared) and one lacking a value fail alone.
  const std::string wrong = "insert into " + table_ + " (id, nothere) values (:id, :id)";
  const std::vector<std::exception_ptr> alone = db_->ExecuteEach(
      {{wrong, {{"id", sql::ParamType::Number, "5"}}},
       {wrong, {{"id", sql::ParamType::Number, "5"}}},
       {insert, {{"id", sql::ParamType::Number, "5"}}},
       {insert, {{"id", sql::ParamType::Number, "5"}, {"code", sql::ParamType::Text, "e"}}}});
  ASSERT_EQ(alone.size(), 4u);
  EXPECT_TRUE(alone[0] && alone[1] && alone[2]);
  EXPECT_FALSE(alone[3]);
  EXPECT_EQ(Count(), 7);

  const bool my = GetParam() == Engine::MySql;
  const std::string id = db_->Query(my ? "select connection_id()" : "select pg_backend_pid()")->Text(0);
  std::unique_ptr<Connection> killer = Connect(*TestServerSpec(my ? Engine::MySql : Engine::Postgres));
  killer->Execute(my ? "kill " + std::to_string(std::stoll(id)) : "select pg_terminate_backend(" + id + ", 5000)");
  const std::vector<std::exception_ptr> failures =
      db_->ExecuteEach({{insert, {{"id", sql::ParamType::Number, "9"}, {"code", sql::ParamType::Text, "x"}}},
                        {insert, {{"id", sql::ParamType::Number, "9"}, {"code", sql::ParamType::Text, "y"}}}});
  ASSERT_EQ(failures.size(), 2u);
  for (const std::exception_ptr& failure : failures) {
    ASSERT_TRUE(failure);
    try {
      std::rethrow_exception(failure);
    } catch (const SqlError& e) {
      EXPECT_TRUE(e.ConnectionLost()) << e.what();
    }
  }
  EXPECT_FALSE(db_->IsConnected());
}

// The value of row `id`, column `column` (1..3) of the table of
// EachReadOfATextAnswersItsOwnRows: a null in each column position in
// turn, an empty text beside it, now and then a long one, and bytes of
// every kind in the third column.
// A result read whole reads the same values however its text was sent
// (unnamed, prepared, kept) and long after: while its connection runs
// other statements, after a reset and once the connection is closed.
// Nulls, empty text, booleans, non-ASCII text and bytes with NUL in them.
TEST_P(SqlDriverTest, AResultReadsItsValuesLongAfterItsStatement) {
  const bool pg = GetParam() != Engine::MySql;
  db_->Execute("create table " + table_ + " (id integer primary key, t " + std::string(pg ? "text" : "longtext") +
               ", b " + (pg ? "boolean" : "tinyint") + ", y " + (pg ? "bytea" : "longblob") + ")");
  const std::string bytes("\0\x01\xff\xc3(x", 6);
  const std::string insert = "insert into " + table_ + " values (:id, :t, :b, :y)";
  struct Row {
    const char* id;
    std::optional<std::string> t, b, y;
  };
  const Row rows[] = {{"1", "caf\xc3\xa9 \xe2\x82\xac", "1", bytes},
                      {"2", std::string(), "0", std::string()},
                      {"3", std::nullopt, std::nullopt, std::nullopt}};
  for (const Row& r : rows)
    db_->Execute(insert, {{"id", sql::ParamType::Number, r.id}, {"t", sql::ParamType::Text, r.t},
                          {"b", sql::ParamType::Text, r.b}, {"y", sql::ParamType::Blob, r.y}});
  // With the bytes and without them: PostgreSQL's bytea comes as text to be decoded.
  const std::string every = "select id, t, b, y from " + table_ + " where id > :low order by id";
  const std::string noBytes = "select t, b, id from " + table_ + " where id > :low order by id";
  const std::string texts = "select t from " + table_ + " where id > :low order by id";
  const sql::Params low{{"low", sql::ParamType::Number, "0"}};
  const auto check = [&](const Result& r, const std::vector<int>& columns, const std::string& label) {
    ASSERT_EQ(r.RecordCount(), 3u) << label;
    for (size_t row = 0; row < 3; ++row) {
      const Row& want = rows[row];
      const std::optional<std::string> values[] = {want.id, want.t, want.b, want.y};
      for (size_t c = 0; c < columns.size(); ++c) {
        const std::optional<std::string>& v = values[columns[c]];
        EXPECT_EQ(r.IsNullAt(row, c), !v) << label << " row " << row << " column " << c;
        EXPECT_EQ(r.TextAt(row, c), v.value_or("")) << label << " row " << row << " column " << c;
      }
    }
  };
  std::vector<std::pair<std::string, std::unique_ptr<Result>>> kept;
  for (int use = 1; use <= 4; ++use) {
    const std::string label = "use " + std::to_string(use);
    kept.emplace_back(label + " with bytes", db_->Query(every, low));
    kept.emplace_back(label + " without", db_->Query(noBytes, low));
    kept.emplace_back(label + " texts", db_->Query(texts, low));
    check(*kept[kept.size() - 3].second, {0, 1, 2, 3}, kept[kept.size() - 3].first);
    check(*kept[kept.size() - 2].second, {1, 2, 0}, kept[kept.size() - 2].first);
    check(*kept.back().second, {1}, kept.back().first);
  }
  const auto checkKept = [&](const std::string& when) {
    for (size_t i = 0; i < kept.size(); ++i) {
      const std::string& label = kept[i].first;
      const std::vector<int> columns = i % 3 == 0 ? std::vector<int>{0, 1, 2, 3}
                                       : i % 3 == 1 ? std::vector<int>{1, 2, 0}
                                                    : std::vector<int>{1};
      check(*kept[i].second, columns, label + " " + when);
    }
  };
  db_->Execute("update " + table_ + " set t = 'changed', b = null, y = null");
  EXPECT_EQ(db_->Query(texts, low)->Text(0), "changed");
  checkKept("after the rows changed");
  // ODBC's sessions are not reset.
  if (GetParam() != Engine::Odbc) {
    ASSERT_TRUE(db_->ResetSession());
    checkKept("after the reset");
  }
  db_->Disconnect();
  checkKept("after the connection closed");
  // Rows added to a result read whole come after its own.
  Result& grown = *kept.back().second;
  grown.AppendValue(std::string_view("added"));
  ASSERT_EQ(grown.RecordCount(), 4u);
  EXPECT_EQ(grown.TextAt(0, 0), *rows[0].t);
  EXPECT_TRUE(grown.IsNullAt(2, 0));
  EXPECT_EQ(grown.TextAt(3, 0), "added");
  db_->Connect(spec_);
}

std::optional<std::string> RowValue(int id, int column) {
  const int turn = (id + column) % 4;
  if (turn == 0) return std::nullopt;
  if (turn == 1) return std::string();
  if (column == 3) {
    std::string bytes;
    for (int k = 0; k < id % 7 + 1; ++k) bytes += std::string("\x00\xff\n'", 4);
    return bytes;
  }
  if (column == 2 && id % 97 == 0) return std::string(70000 + id, static_cast<char>('a' + id % 26));
  return std::to_string(id) + std::string(static_cast<size_t>(id % 11), 'z');
}

// One text read again and again answers each time its own rows, whatever
// its last rows were: more or fewer of them, across several blocks or
// none, values longer than any before, nulls in other places, and
// columns the table gained in between.
TEST_P(SqlDriverTest, EachReadOfATextAnswersItsOwnRows) {
  const bool my = GetParam() == Engine::MySql;
  db_->Execute("create table " + table_ + " (id integer primary key, a varchar(20), b " +
               (my ? "mediumtext, c longblob)" : "text, c bytea)"));
  constexpr int kRows = 1300;  // 4 values a row: three blocks of them
  const std::string insert = "insert into " + table_ + " (id, a, b, c) values (:id, :a, :b, :c)";
  std::vector<Statement> statements;
  for (int id = 1; id <= kRows; ++id) {
    statements.push_back({insert,
                          {{"id", sql::ParamType::Number, std::to_string(id)},
                           {"a", sql::ParamType::Text, RowValue(id, 1)},
                           {"b", sql::ParamType::Text, RowValue(id, 2)},
                           {"c", sql::ParamType::Blob, RowValue(id, 3)}}});
  }
  for (const std::exception_ptr& failure : db_->ExecuteEach(statements)) ASSERT_FALSE(failure);
  const auto check = [&](const std::string& select, int last, size_t width) {
    SCOPED_TRACE(std::to_string(last) + " rows, " + std::to_string(width) + " columns");
    std::unique_ptr<Result> r = db_->Query(select, {{"last", sql::ParamType::Number, std::to_string(last)}});
    ASSERT_EQ(r->ColumnCount(), width);
    ASSERT_EQ(r->RecordCount(), static_cast<size_t>(last));
    for (int id = 1; id <= last; ++id) {
      const size_t row = static_cast<size_t>(id - 1);
      ASSERT_EQ(r->TextAt(row, 0), std::to_string(id));
      ASSERT_FALSE(r->IsNullAt(row, 0));
      for (int column = 1; column <= 3; ++column) {
        const std::optional<std::string> want = RowValue(id, column);
        ASSERT_EQ(r->IsNullAt(row, column), !want) << id << "/" << column;
        ASSERT_TRUE(r->ViewAt(row, column) == want.value_or("")) << id << "/" << column;
      }
      for (size_t column = 4; column < width; ++column) ASSERT_TRUE(r->IsNullAt(row, column)) << id;
    }
  };
  const std::string select = "select * from " + table_ + " where id <= :last order by id";
  for (const int last : {3, 1, kRows, 0, 2, 97, 40, kRows, 1, 200}) check(select, last, 4);
  db_->Execute("alter table " + table_ + " add e varchar(5)");
  for (const int last : {2, kRows, 1}) check(select, last, 5);
  db_->Execute("alter table " + table_ + " add f integer");
  for (const int last : {kRows, 3}) check(select, last, 6);
}

// A read sent with the next query answers only its own query as the next
// statement, as sent alone it would: the same rows, the same failure, a
// change made in between seen. On PostgreSQL outside a transaction the two
// take one round trip, also once both are kept prepared.
TEST_P(SqlDriverTest, AReadSentWithTheNextQueryAnswersAsSentAlone) {
  db_->Execute("create table " + table_ + " (id integer, code varchar(8))");
  db_->Execute("insert into " + table_ + " values (1, 'one'), (2, 'two')");
  const std::string lead = "select :n + 1 as next";
  const std::string read = "select code from " + table_ + " where id = :id";
  const auto byId = [](const char* id) { return Params{{"id", sql::ParamType::Number, id}}; };
  const Params one = {{"n", sql::ParamType::Number, "41"}};
  const auto text = [&](const std::function<std::unique_ptr<Result>()>& run) -> std::string {
    try {
      std::unique_ptr<Result> rows = run();
      std::string out;
      for (rows->First(); !rows->Eof(); rows->Next()) out += rows->Text(0) + ";";
      return out;
    } catch (const SqlError& e) {
      return "error " + e.SqlState();
    }
  };
  const bool pg = GetParam() == Engine::Postgres;
  for (int round = 0; round < 3; ++round) {
    db_->SendWithNextQuery({read, byId("2")});
    const uint64_t before = ThreadRoundTrips();
    EXPECT_EQ(text([&] { return db_->Query(lead, one); }), "42;") << round;
    EXPECT_EQ(text([&] { return db_->Query(read, byId("2")); }), "two;") << round;
    if (pg) {
      // The second use of a text also sends its prepare, in the same round trip.
      EXPECT_EQ(ThreadRoundTrips() - before, 1u) << round;
    }
  }
  struct Case {
    const char* name;
    std::function<void()> between;  // after the lead, before the read is asked for
    Params asked;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"other values", [] {}, byId("1"), "one;"},
      {"a change in between",
       [&] { db_->Execute("update " + table_ + " set code = 'changed' where id = 2"); }, byId("2"), "changed;"},
      {"another read in between", [&] { db_->Query("select 1"); }, byId("2"), "changed;"},
      {"a reset in between", [&] {
         if (pg) {
           EXPECT_TRUE(db_->ResetSession());
         }
       }, byId("2"), "changed;"},
  };
  for (const Case& c : cases) {
    db_->SendWithNextQuery({read, byId("2")});
    EXPECT_EQ(text([&] { return db_->Query(lead, one); }), "42;") << c.name;
    c.between();
    EXPECT_EQ(text([&] { return db_->Query(read, c.asked); }), c.answer) << c.name;
  }
  // A failure of either is its own, answered where it is asked for.
  const std::string missing = "select code from " + table_ + "_none where id = :id";
  const std::string alone = text([&] { return db_->Query(missing, byId("2")); });
  EXPECT_EQ(alone.substr(0, 6), "error ");
  db_->SendWithNextQuery({missing, byId("2")});
  EXPECT_EQ(text([&] { return db_->Query(lead, one); }), "42;");
  EXPECT_EQ(text([&] { return db_->Query(missing, byId("2")); }), alone);
  db_->SendWithNextQuery({read, byId("1")});
  EXPECT_EQ(text([&] { return db_->Query(missing, byId("2")); }), alone);
  EXPECT_EQ(text([&] { return db_->Query(read, byId("1")); }), "one;");
  // In a transaction each goes alone, and sees the transaction's work.
  db_->Begin();
  db_->Execute("update " + table_ + " set code = 'inside' where id = 1");
  db_->SendWithNextQuery({read, byId("1")});
  const uint64_t before = ThreadRoundTrips();
  EXPECT_EQ(text([&] { return db_->Query(lead, one); }), "42;");
  EXPECT_EQ(text([&] { return db_->Query(read, byId("1")); }), "inside;");
  if (pg) {
    EXPECT_EQ(ThreadRoundTrips() - before, 2u);
  }
  db_->Rollback();
}

// The data segments a TCP socket of this process has sent and received.
struct Segments {
  uint32_t sent = 0, received = 0;
};

Segments SegmentsOf(int socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return {};
  return {info.tcpi_data_segs_out, info.tcpi_data_segs_in};
}

std::set<int> OpenSockets() {
  std::set<int> sockets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored).string().starts_with("socket:"))
      sockets.insert(std::stoi(entry.path().filename().string()));
  }
  return sockets;
}

// The socket `open` opened (-1: none).
int SocketOpenedBy(const std::function<void()>& open) {
  const std::set<int> before = OpenSockets();
  open();
  for (int socket : OpenSockets())
    if (!before.contains(socket)) return socket;
  return -1;
}

// A read sent ahead of a plain read shares its sync: the two go in one send
// and come back in one answer, where apart each has its own. Either way
// each answers as it would alone: a failure of the first skips the read
// ahead, which is then sent again when asked for; one of the read ahead
// leaves the first's rows and is the later read's own. Each case runs
// three times, so that the texts go unnamed, prepared and by name.
TEST_P(SqlPgDriverTest, AReadAheadAnswersAsEachAloneWhetherItSharesTheSyncOrNot) {
  db_.reset();
  const int socket = SocketOpenedBy([&] { db_ = Connect(spec_); });
  ASSERT_GE(socket, 0);
  db_->Execute("create table " + table_ + " (id integer, code varchar(8))");
  db_->Execute("insert into " + table_ + " values (1, 'one'), (2, 'two')");
  const std::string lead = "select :n + 1 as next";
  const std::string read = "select code from " + table_ + " where id = :id";
  // Fails as it runs, not as it is prepared.
  const std::string failing = "select code from " + table_ + " where id = 1 / (:id - 2)";
  // Only ever sent ahead or asked for after.
  const std::string readAhead = "select code || '' from " + table_ + " where id = :id";
  const auto byId = [](const char* id) { return Params{{"id", sql::ParamType::Number, id}}; };
  const Params fortyOne = {{"n", sql::ParamType::Number, "41"}}, notANumber = {{"n", sql::ParamType::Number, "x"}};
  const auto text = [&](const std::string& sql, const Params& params) -> std::string {
    try {
      std::unique_ptr<Result> rows = db_->Query(sql, params);
      std::string out;
      for (rows->First(); !rows->Eof(); rows->Next()) out += rows->Text(0) + ";";
      return out;
    } catch (const SqlError& e) {
      return "error " + e.SqlState();
    }
  };
  struct Case {
    const char* name;
    Params leadValues;
    Statement ahead;
    std::string later;  // the text asked for after the lead, with `asked`
    Params asked;
    std::string leadAnswer, laterAnswer;
    bool heldApart, heldShared;  // the later read takes no round trip of its own
    uint32_t errors;  // in the pair's answer: the server sends each at once
  };
  const std::vector<Case> cases = {
      {"both succeed", fortyOne, {read, byId("2")}, read, byId("2"), "42;", "two;", true, true, 0},
      {"the first fails", notANumber, {readAhead, byId("2")}, readAhead, byId("2"), "error 22P02", "two;", true, false,
       1},
      {"the one ahead fails", fortyOne, {failing, byId("2")}, failing, byId("2"), "42;", "error 22012", false, false,
       1},
      {"the values differ", fortyOne, {read, byId("2")}, read, byId("1"), "42;", "one;", false, false, 0},
      {"the same values named otherwise", fortyOne, {read, {{"ID", sql::ParamType::Number, "2"}}}, read, byId("2"),
       "42;", "two;", true, true, 0},
      // A Query reads no "$n" markers: alone it sends the text without values.
      {"read ahead by its markers", fortyOne, {"select code from " + table_ + " where id = $1;", byId("2"), true},
       "select code from " + table_ + " where id = $1;", byId("2"), "42;", "error 42P02", false, false, 0},
  };
  for (const NextQuery next : {NextQuery::Any, NextQuery::PlainRead}) {
    const bool shared = next == NextQuery::PlainRead;
    for (int round = 0; round < 3; ++round) {
      for (const Case& c : cases) {
        const std::string label = std::string(shared ? "shared, " : "apart, ") + c.name + ", round " +
                                  std::to_string(round);
        const std::string leadAlone = text(lead, c.leadValues), laterAlone = text(c.later, c.asked);
        EXPECT_EQ(leadAlone, c.leadAnswer) << label;
        EXPECT_EQ(laterAlone, c.laterAnswer) << label;
        const std::string errorBefore = db_->LastError();
        db_->SendWithNextQuery(c.ahead, next);
        const uint64_t before = ThreadRoundTrips();
        const Segments from = SegmentsOf(socket);
        EXPECT_EQ(text(lead, c.leadValues), leadAlone) << label;
        const Segments to = SegmentsOf(socket);
        EXPECT_EQ(ThreadRoundTrips() - before, 1u) << label;
        // A read ahead refused before it goes (its markers) leaves the lead alone.
        const uint32_t pieces = c.ahead.positional || shared ? 1 : 2;
        EXPECT_EQ(to.sent - from.sent, pieces) << label << ": sends";
        EXPECT_EQ(to.received - from.received, pieces + c.errors) << label << ": answers";
        if (c.leadAnswer == "42;") {
          EXPECT_EQ(db_->LastError(), errorBefore) << label << ": the read ahead's failure is not the last";
        }
        const uint64_t asked = ThreadRoundTrips();
        EXPECT_EQ(text(c.later, c.asked), laterAlone) << label;
        // Not held, it goes to the server (prepared first, at its text's second use).
        EXPECT_EQ(ThreadRoundTrips() == asked, shared ? c.heldShared : c.heldApart) << label;
      }
    }
  }
}

// A statement the server does not finish is cut from another thread: it
// fails as on a lost connection, long before the server would answer.
TEST_P(SqlDriverTest, InterruptCutsAStatementOfAnotherThread) {
  if (GetParam() == Engine::Odbc) {
    EXPECT_FALSE(db_->Interrupt());
    return;
  }
  const bool my = GetParam() == Engine::MySql;
  std::thread cutter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(db_->Interrupt());
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    db_->Query(my ? "select sleep(30)" : "select pg_sleep(30)");
    ADD_FAILURE() << "no error";
  } catch (const SqlError& e) {
    EXPECT_TRUE(e.ConnectionLost()) << e.what() << " [" << e.SqlState() << "]";
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  cutter.join();
  EXPECT_LT(waited, std::chrono::seconds(25));
  EXPECT_FALSE(db_->IsConnected());
  db_->Disconnect();
  EXPECT_FALSE(db_->Interrupt()) << "a closed connection has nothing to cut";
}

TEST_P(SqlDriverTest, BadPasswordIsClearAndHidesThePassword) {
  const std::string password = "wrong-Secret-4711";
  try {
    Connect(WithPassword(spec_, password));
    FAIL() << "no error";
  } catch (const SqlError& e) {
    const std::string message = e.what();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find(password), std::string::npos) << message;
  }
}

// A port that takes connections and never answers: the connect must give up
// after its timeout instead of hanging.
TEST_P(SqlDriverTest, SilentServerTimesOut) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ConnectionSpec silent = WithPort(spec_, ntohs(address.sin_port));
  silent.connectTimeoutSeconds = 2;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Connect(silent), SqlError);
  const auto waited = std::chrono::steady_clock::now() - start;
  close(listener);
  EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST_P(SqlDriverTest, ClosedPortIsAClearError) {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);  // the port is now free and nobody listens on it
  try {
    Connect(WithPort(spec_, ntohs(address.sin_port)));
    FAIL() << "no error";
  } catch (const SqlError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

std::string NameOf(const ::testing::TestParamInfo<Engine>& info) { return EngineLabel(info.param); }

INSTANTIATE_TEST_SUITE_P(Engines, SqlDriverTest, ::testing::Values(Engine::Postgres, Engine::MySql, Engine::Odbc),
                         NameOf);
INSTANTIATE_TEST_SUITE_P(Engines, SqlPgDriverTest, ::testing::Values(Engine::Postgres), NameOf);
INSTANTIATE_TEST_SUITE_P(Engines, SqlMyDriverTest, ::testing::Values(Engine::MySql), NameOf);

}  // namespace
}  // namespace qv::sql
