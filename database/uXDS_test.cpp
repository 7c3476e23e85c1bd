#include "database/uXDS.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/uQvException.h"
#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "database/uDbDialect.h"
#include "platform/sql/SqlConnection.h"

namespace qv {
namespace {

using SqlType = qv::sql::ParamType;
using qv::testing::ProjectTest;

class XDSTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Load("dbaccess");
    dbm = project->Manager(false, false);
    q = dbm->GetXDS();
  }
  std::vector<std::string> Row(const std::string& sql) {
    auto r = project->Raw().Query(sql);
    std::vector<std::string> row;
    for (size_t i = 0; r->RecordCount() && i < r->ColumnCount(); ++i)
      row.push_back(r->IsNull(i) ? "<null>" : r->Text(i));
    return row;
  }
  // Keeps the lines the dataset logs from now until LoggedInserts.
  void KeepLog() {
    dbm->gf.DoDebug.Msg = [this](const std::string& line) { logged.push_back(line); };
  }
  // The insert statements logged since KeepLog, in order; the log is no longer kept.
  std::vector<std::string> LoggedInserts() {
    dbm->gf.DoDebug.Msg = nullptr;
    std::vector<std::string> statements;
    for (const std::string& line : logged)
      if (line.rfind("insert", 0) == 0) statements.push_back(line);
    return statements;
  }
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TXDS> q;
  std::vector<std::string> logged;
};

TEST(XDS, NeedsAConnection) {
  TGeneralFunctions gf;
  try {
    TXDS x("x", nullptr, &gf);
    FAIL();
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), kNoConnectionMessage);
  }
  TDBManager unconnected;
  EXPECT_THROW(unconnected.GetXDS(), QvException);
  // One made later refuses when it is asked for, not at its first use.
  try {
    unconnected.GetLaterXDS();
    FAIL();
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), kNoConnectionMessage);
  }
}

// A dataset made at its first use is the one asked for: named in the order
// asked, on the connection current then, whatever came between.
TEST_P(XDSTest, ADatasetMadeAtItsFirstUseIsTheOneAskedFor) {
  TLaterXDS first = dbm->GetLaterXDS(), second = dbm->GetLaterXDS(), unused = dbm->GetLaterXDS();
  const std::unique_ptr<TXDS> after = dbm->GetXDS();
  const int last = std::stoi(after->Name.substr(3));
  TConnection* asked = dbm->Connection;
  dbm->Connection = nullptr;
  EXPECT_FALSE(second.Made());
  EXPECT_EQ(second->Name, "xds" + std::to_string(last - 2));
  EXPECT_TRUE(second.Made());
  EXPECT_EQ(second->Connection(), asked);
  EXPECT_EQ(first->Name, "xds" + std::to_string(last - 3));
  EXPECT_FALSE(unused.Made());
  dbm->Connection = asked;
  second->SetSqlText("select count(*) as n from items");
  second->open();
  EXPECT_EQ(second->Fields(0).AsString(), "0");
  // Moved, it is the same dataset.
  TXDS* made = second.get();
  TLaterXDS moved = std::move(second);
  EXPECT_EQ(moved.get(), made);
}

TEST_P(XDSTest, SubmitPostAndAddOrEditWithEmptyValues) {
  q->Append("items");
  q->Submit("ITEMSID", "1", "N");
  q->Submit("code", "", "c");
  q->Submit("qty", "", "n");
  q->Submit("made", "", "d");
  q->Post();
  EXPECT_EQ(Row("select itemsid, code, qty, made from items"),
            (std::vector<std::string>{"1", "<null>", "0.000", "<null>"}));

  const std::string tricky = "O'Brien \\' ; drop table items; --";
  q->Submit("itemsid", "2", "n");
  q->Submit("code", tricky, "c");
  q->Submit("qty", "12.5", "n");
  q->Submit("made", "29/02/2024 13:45:07", "d");
  q->Submit("QTY", "7.25", "n");  // again, any case: keeps its place, takes the later value
  q->AddOrEdit("items", "itemsid = :id", {{"id", SqlType::Number, "2"}});
  EXPECT_EQ(Row("select code, qty, made from items where itemsid = 2"),
            (std::vector<std::string>{tricky, "7.250", "2024-02-29 13:45:07"}));
  q->Post();  // AddOrEdit forgot the pending row: nothing more happens

  q->Submit("qty", "3", "n");
  q->AddOrEdit("items", "itemsid = :id", {{"id", SqlType::Number, "2"}});
  EXPECT_EQ(Row("select count(*), max(qty) from items where itemsid = 2"),
            (std::vector<std::string>{"1", "3.000"}));

  q->Edit("items", "itemsid = 1");
  q->Submit("code", "edited", "c");
  q->BeforePost = [](TXDS& ds) { ds.Submit("qty", "9", "n"); };
  q->Post();
  EXPECT_EQ(Row("select code, qty from items where itemsid = 1"),
            (std::vector<std::string>{"edited", "9.000"}));
  q->BeforePost = [](TXDS&) { throw QvException("stopped"); };
  q->Append("items");
  q->Submit("itemsid", "3", "n");
  EXPECT_THROW(q->Post(), QvException);
  q->BeforePost = nullptr;
  q->Submit("made", "31/02/2024", "d");
  EXPECT_THROW(q->Post(), QvException);  // an unreadable date is never written as another
  q->Submit("made", "", "d");
  q->Submit("itemsid", "1", "n");
  EXPECT_THROW(q->Post(), qv::sql::SqlError);  // duplicate key: the pending row stays
  EXPECT_EQ(q->GetTable(), "items");
  q->ClearEdit();
  EXPECT_EQ(q->GetTable(), "");
}

// Inserts posted while batching go as one statement per run of rows of one
// table and shape, and store what one insert per row stores: empty values,
// numbers, dates; a row of another shape, another table or an update in
// between sends the waiting rows first, so that the writes keep their order;
// switched off without sending, the waiting rows are dropped.
TEST_P(XDSTest, BatchedInsertsStoreWhatSingleInsertsStore) {
  project->Raw().Execute("create table notes (notesid numeric(15), itemsid numeric(15), txt varchar(20))");
  const auto rows = [&](const std::string& table, const std::string& columns) {
    return project->Rows("select " + columns + " from " + table + " order by 1");
  };
  struct Row {
    std::string table, id, code, qty, made;
  };
  const std::vector<Row> posted = {
      {"items", "1", "a", "1.5", "29/02/2024 13:45:07"}, {"items", "2", "", "", ""},
      {"items", "3", "c", "-2", "01/03/2024"},          {"notes", "10", "n1", "", ""},
      {"items", "4", "d", "4", ""},                      {"items", "5", "e", "5", "02/03/2024"}};
  const uint64_t before = qv::sql::RoundTrips();
  q->BatchInserts(true);
  for (const Row& r : posted) {
    q->Append(r.table);
    q->Submit(r.table + "id", r.id, "n");
    if (r.table == "notes") {
      q->Submit("itemsid", "1", "n");
      q->Submit("txt", r.code, "c");
    } else {
      q->Submit("code", r.code, "c");
      q->Submit("qty", r.qty, "n");
      q->Submit("made", r.made, "d");
    }
    q->Post();
    if (r.id == "4") {
      // Not sent yet: the update of row 4 sends it first.
      q->Edit("items", "itemsid = 4");
      q->Submit("tag", "edited", "c");
      q->Post();
    }
  }
  q->BatchInserts(false);
  // Items 1-3, the note, item 4 (before its update), the update, item 5:
  // five statements; on PostgreSQL item 5's text, sent a second time, is
  // prepared first, and MariaDB's driver prepares each.
  EXPECT_EQ(qv::sql::RoundTrips() - before, GetParam() == "postgre" ? 6u : 10u);
  const std::string made = GetParam() == "postgre" ? "to_char(made, 'YYYY-MM-DD HH24:MI:SS')"
                                                   : "date_format(made, '%Y-%m-%d %H:%i:%s')";
  EXPECT_EQ(rows("items", "itemsid, coalesce(code, '-'), qty, coalesce(" + made + ", '-'), coalesce(tag, '-')"),
            "1/a/1.500/2024-02-29 13:45:07/-|2/-/0.000/-/-|3/c/-2.000/2024-03-01 00:00:00/-|"
            "4/d/4.000/-/edited|5/e/5.000/2024-03-02 00:00:00/-");
  EXPECT_EQ(rows("notes", "notesid, itemsid, txt"), "10/1/n1");

  // Dropped after a failure: nothing of the batch reaches the table.
  q->BatchInserts(true);
  q->Append("items");
  q->Submit("itemsid", "6", "n");
  q->Post();
  q->BatchInserts(false, false);
  EXPECT_EQ(project->Raw().Query("select count(*) from items where itemsid = 6")->Text(0), "0");
  // A failing batch raises the database's error, as its single insert would.
  q->BatchInserts(true);
  for (const char* code : {"x", "a"}) {
    q->Append("items");
    q->Submit("itemsid", code[0] == 'x' ? "7" : "8", "n");
    q->Submit("code", code, "c");
    q->Post();
  }
  EXPECT_THROW(q->BatchInserts(false), QvException);  // code "a" is taken
  EXPECT_EQ(project->Raw().Query("select count(*) from items where itemsid in (7, 8)")->Text(0), "0");
}

// The statements a post sends, word for word: a single insert, an update
// and a batch, whose later rows add only their markers.
TEST_P(XDSTest, PostedStatementsText) {
  std::vector<std::string> sent;
  dbm->gf.DoDebug.Msg = [&](const std::string& line) { sent.push_back(line); };
  const auto post = [&](const std::string& id, const std::string& code) {
    q->Append("items");
    q->Submit("itemsid", id, "n");
    q->Submit("code", code, "c");
    q->Submit("made", "01/03/2024", "d");
    q->Post();
  };
  post("1", "a");
  q->Edit("items", "itemsid = 1");
  q->Submit("code", "x", "c");
  q->Submit("qty", " 2.5 ", "n");
  q->Submit(" CODE ", "b", " C ");  // the same column in any case: its place, the later value
  q->Post();
  q->BatchInserts(true);
  post("2", "c");
  post("3", "d");
  q->BatchInserts(false);
  dbm->gf.DoDebug.Msg = nullptr;
  const std::vector<std::string> expected = {
      "insert into items (itemsid, code, made) values (:qv_submit_1, :qv_submit_2, :qv_submit_3)",
      "update items set code = :qv_submit_1, qty = :qv_submit_2 where itemsid = 1",
      "insert into items (itemsid, code, made) values (:qv_submit_1, :qv_submit_2, :qv_submit_3), "
      "(:qv_submit_1_2, :qv_submit_2_2, :qv_submit_3_2)"};
  std::vector<std::string> statements;
  for (const std::string& line : sent)
    if (line.rfind("insert", 0) == 0 || line.rfind("update", 0) == 0) statements.push_back(line);
  EXPECT_EQ(statements, expected);
  EXPECT_EQ(Row("select itemsid, code, qty from items order by itemsid"), (std::vector<std::string>{"1", "b", "2.500"}));
  EXPECT_EQ(project->Rows("select itemsid, code from items order by 1"), "1/b|2/c|3/d");
}

// A column binds as the type it was last sent with, trimmed and in any
// case; only "n", "d" and "i" alone bind other than as text.
TEST_P(XDSTest, AColumnBindsAsTheTypeItWasLastSentWith) {
  q->Append("items");
  q->Submit("itemsid", "4", " N ");
  q->Submit("code", "12", "n");
  q->Submit("code", "1,5x", "c");  // again as text: read as a number it would fail
  q->Submit("qty", "", "nd");      // text: empty binds null, not the zero of a number
  q->Submit("made", "01/03/2024", "D");
  q->Post();
  EXPECT_EQ(Row("select itemsid, code, qty, made from items"),
            (std::vector<std::string>{"4", "1,5x", "<null>", "2024-03-01 00:00:00"}));
}

// A batched row refused for one of its values leaves nothing of itself in
// the batch: the rows around it are sent and stored as if it never came.
// Numbers are read with the locale's separator, blanks and empty as zero.
TEST_P(XDSTest, ABatchedRowRefusedForAValueLeavesTheBatchWhole) {
  KeepLog();
  dbm->gf.LocDecimalSeparator = ",";
  const auto post = [&](const std::string& id, const std::string& qty, const std::string& made) {
    q->Append("items");
    q->Submit("itemsid", id, "n");
    q->Submit("qty", qty, "n");
    q->Submit("made", made, "d");
    q->Post();
  };
  q->BatchInserts(true);
  post("1", "1,5", "01/03/2024");
  EXPECT_THROW(post("2", "7", "31/02/2024"), QvException);
  q->ClearEdit();
  post("3", " -2,25 ", "");
  post("4", "  ", " 02/03/2024 ");
  q->BatchInserts(false);
  EXPECT_EQ(LoggedInserts(), (std::vector<std::string>{
                            "insert into items (itemsid, qty, made) values (:qv_submit_1, :qv_submit_2, :qv_submit_3), "
                            "(:qv_submit_1_2, :qv_submit_2_2, :qv_submit_3_2), "
                            "(:qv_submit_1_3, :qv_submit_2_3, :qv_submit_3_3)"}));
  const std::string made = GetParam() == "postgre" ? "to_char(made, 'YYYY-MM-DD')" : "date_format(made, '%Y-%m-%d')";
  EXPECT_EQ(project->Rows("select itemsid, qty, coalesce(" + made + ", '-') from items order by 1"),
            "1/1.500/2024-03-01|3/-2.250/-|4/0.000/2024-03-02");
}

// A batch whose statement fails leaves nothing of itself to the next batch
// of the same run: neither its markers nor its values, nor its rows; the
// next batch, of another shape or of the same, goes as if it were the first.
TEST_P(XDSTest, AFailedBatchLeavesNothingToTheNext) {
  project->Raw().Execute("create table notes (notesid numeric(15), itemsid numeric(15), txt varchar(20))");
  project->Raw().Execute("insert into items (itemsid, code) values (1, 'a')");
  KeepLog();
  const auto item = [&](const std::string& id, const std::string& code) {
    q->Append("items");
    q->Submit("itemsid", id, "n");
    q->Submit("code", code, "c");
    q->Post();
  };
  const auto note = [&](const std::string& id, const std::string& txt) {
    q->Append("notes");
    q->Submit("notesid", id, "n");
    q->Submit("txt", txt, "c");
    q->Post();
  };
  q->BatchInserts(true);
  item("2", "b");
  item("3", "a");  // code "a" is taken: the batch fails when the note sends it
  EXPECT_THROW(note("10", "first"), QvException);
  q->ClearEdit();
  note("11", "second");
  item("4", "d");  // sends the note alone
  q->BatchInserts(false);
  EXPECT_EQ(LoggedInserts(), (std::vector<std::string>{
                            "insert into items (itemsid, code) values (:qv_submit_1, :qv_submit_2), "
                            "(:qv_submit_1_2, :qv_submit_2_2)",
                            "insert into notes (notesid, txt) values (:qv_submit_1, :qv_submit_2)",
                            "insert into items (itemsid, code) values (:qv_submit_1, :qv_submit_2)"}));
  EXPECT_EQ(project->Rows("select itemsid, code from items order by 1"), "1/a|4/d");
  EXPECT_EQ(project->Rows("select notesid, coalesce(txt, '-') from notes order by 1"), "11/second");
}

TEST_P(XDSTest, AssignParamTypesAndUnreadableValues) {
  q->SetSqlText("insert into items (itemsid, code, qty, made) values (:id, :code, :qty, :made)");
  const struct { const char* qty; const char* made; const char* qtyRead; const char* madeRead; } cases[] = {
      {"4.5", "01/03/2024", "4.500", "2024-03-01 00:00:00"},
      {"", "not a date", "0.000", "1900-01-01 00:00:00"},
      {"abc", "", "0.000", "1900-01-01 00:00:00"}};
  int id = 0;
  for (const auto& c : cases) {
    q->AssignParam(0, std::to_string(++id), "N");
    q->AssignParam(1, "x" + std::to_string(id), "");
    q->AssignParam(2, c.qty, "n");
    q->AssignParam(3, c.made, "D");
    q->execsql();
    EXPECT_EQ(Row("select qty, made from items where itemsid = " + std::to_string(id)),
              (std::vector<std::string>{c.qtyRead, c.madeRead}))
        << c.qty << " / " << c.made;
  }
  EXPECT_THROW(q->AssignParam(4, "1", "n"), QvException);
  EXPECT_THROW(q->parambyname("nothere"), qv::sql::SqlError);
}

TEST_P(XDSTest, ParametersAreHeldByNameAndSurviveATextChange) {
  project->Raw().Execute("insert into items (itemsid, code) values (1, 'a'), (2, 'b'), (3, 'c')");
  q->SetSqlText("select itemsid from items where itemsid = :lo or (itemsid > :lo and code = :code)");
  EXPECT_EQ(q->GetParamNames(), (std::vector<std::string>{"lo", "code"}));
  q->parambyname("LO").SetAsNumber("1");
  q->parambyname("code").SetAsString("c");
  q->open();
  EXPECT_EQ(q->RecordCount(), 2u);
  q->SetSqlText("select itemsid from items where itemsid >= :lo and itemsid < :hi order by itemsid");
  EXPECT_EQ(q->parambyname("lo").AsString(), "1");
  EXPECT_FALSE(q->parambyname("hi").Bound());
  EXPECT_FALSE(q->Active());
  EXPECT_THROW(q->open(), qv::sql::SqlError);  // an unbound parameter fails the query
  q->parambyname("hi").SetAsNumber("3");
  q->open();
  EXPECT_EQ(q->RecordCount(), 2u);
  q->ClearParams();
  EXPECT_FALSE(q->parambyname("lo").Bound());
  EXPECT_EQ(q->GetSQL().Count(), 1u);
}

// The values a statement sends stay the dataset's: after it ran, after it
// failed, and for the next run of the same text; a list given to be moved
// binds what the same list kept by its caller binds.
TEST_P(XDSTest, ParametersStayBoundAcrossRunsAndFailures) {
  project->Raw().Execute("insert into items (itemsid, code) values (1, 'a long code past a short text'), (2, 'b')");
  const std::string code = "a long code past a short text";
  const qv::sql::Params given{{"id", SqlType::Number, "1"}, {"code", SqlType::Text, code}};
  struct Case {
    const char* label;
    std::string sql;
    bool query, fails;
  };
  const Case cases[] = {
      {"a query", "select itemsid from items where itemsid = :id and code = :code", true, false},
      {"a failing query", "select itemsid from no_such_table where itemsid = :id and code = :code", true, true},
      {"a statement", "update items set code = :code where itemsid = :id", false, false},
      {"a failing statement", "update no_such_table set code = :code where itemsid = :id", false, true},
  };
  for (const Case& k : cases) {
    for (bool moved : {false, true}) {
      SCOPED_TRACE(std::string(k.label) + (moved ? ", moved in" : ", copied in"));
      q->SetSqlText(k.sql);
      q->ClearParams();
      if (moved) {
        qv::sql::Params own = given;
        q->AssignParams(std::move(own));
      } else {
        q->AssignParams(given);
      }
      for (int run = 0; run < 2; ++run) {
        const auto send = [&] { k.query ? q->open() : static_cast<void>(q->execsql()); };
        if (k.fails) {
          EXPECT_THROW(send(), qv::sql::SqlError);
        } else {
          send();
        }
        if (k.query && !k.fails) ASSERT_EQ(q->RecordCount(), 1u);
        EXPECT_EQ(q->GetParamNames(), (std::vector<std::string>{k.query ? "id" : "code", k.query ? "code" : "id"}));
        EXPECT_EQ(q->parambyname("id").AsString(), "1");
        EXPECT_EQ(q->parambyname("id").DataType(), SqlType::Number);
        EXPECT_EQ(q->parambyname("code").AsString(), code);
        EXPECT_TRUE(q->parambyname("code").Bound());
      }
    }
  }
  EXPECT_EQ(given[1].value, code);
  EXPECT_EQ(Row("select code from items where itemsid = 1"), (std::vector<std::string>{code}));
}

// A statement sends the values of its own dataset: those of a statement
// before it on the thread are not among them, an unbound parameter still
// fails by its name, and a statement run again on a re-opened session
// (outside service mode) sends the same values, which stay bound after.
TEST_P(XDSTest, EachStatementSendsItsOwnValuesAlsoWhenRunAgain) {
  const bool pg = GetParam() == "postgre";
  const std::string code = "a long code past a short text";
  project->Raw().Execute("insert into items (itemsid, code) values (1, '" + code + "'), (2, 'b')");
  auto ids = [](TXDS& x) {
    std::vector<std::string> read;
    for (x.open(); !x.eof(); x.next()) read.push_back(x.Fields(0).AsString());
    return read;
  };
  auto wide = dbm->GetXDS();
  wide->SetSqlText("select itemsid from items where code = :code and itemsid > :lo and itemsid < :hi");
  wide->parambyname("code").SetAsString(code);
  wide->parambyname("lo").SetAsNumber("0");
  wide->parambyname("hi").SetAsNumber("5");
  EXPECT_EQ(ids(*wide), (std::vector<std::string>{"1"}));

  auto narrow = dbm->GetXDS();
  narrow->SetSqlText("select itemsid from items where code = :code");
  narrow->parambyname("code").SetAsString("b");
  EXPECT_EQ(ids(*narrow), (std::vector<std::string>{"2"}));
  narrow->SetSqlText("select itemsid from items where code = :code and itemsid = :id");
  try {
    narrow->open();
    FAIL() << "an unbound parameter fails its statement";
  } catch (const qv::sql::SqlError& e) {
    EXPECT_NE(e.Message().find(":id"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(narrow->parambyname("code").AsString(), "b");

  q->SetSqlText(pg ? "select pg_backend_pid()" : "select connection_id()");
  q->open();
  project->Raw().Execute((pg ? "select pg_terminate_backend(" : "kill ") + q->Fields(0).AsString() + (pg ? ")" : ""));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ids(*wide), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(dbm->gf.ServiceReconnected);
  EXPECT_EQ(wide->parambyname("code").AsString(), code);
  EXPECT_EQ(wide->parambyname("hi").AsString(), "5");
}

TEST_P(XDSTest, RowsFieldsLocateAndFilter) {
  project->Raw().Execute(
      "insert into items (itemsid, tag, qty, made) values (1, 'Apple', 1.5, '2024-01-02 03:04:05'), "
      "(2, 'pear', NULL, NULL), (3, 'APPLE', 3, NULL)");
  q->SetSqlText("select itemsid, tag, qty, made from items order by itemsid");
  q->open();
  EXPECT_EQ(q->RecordCount(), 3u);
  EXPECT_EQ(q->FieldCount(), 4u);
  EXPECT_EQ(q->fieldbyname("QTY").AsFloat(), 1.5);
  EXPECT_EQ(q->fieldbyname("made").AsDateTime(), EncodeDateTime(2024, 1, 2, 3, 4, 5));
  EXPECT_EQ(q->Fields(1).FieldName(), "tag");
  EXPECT_FALSE(q->findfield("nothere").has_value());
  EXPECT_THROW(q->fieldbyname("nothere"), QvException);
  q->next();
  EXPECT_TRUE(q->fieldbyname("qty").IsNull());
  EXPECT_EQ(q->fieldbyname("qty").AsString(), "");
  EXPECT_EQ(q->fieldbyname("qty").AsInteger(), 0);
  EXPECT_FALSE(q->Locate("tag", "plum"));
  EXPECT_EQ(q->fieldbyname("itemsid").AsInteger(), 2);  // not found: the row stays
  EXPECT_TRUE(q->Locate("tag", "apple", "itemsid", "3"));
  EXPECT_EQ(q->fieldbyname("itemsid").AsInteger(), 3);
  q->last();
  q->next();
  EXPECT_TRUE(q->eof());
  EXPECT_EQ(q->fieldbyname("tag").AsString(), "");

  q->SetFilter("tag = 'apple'");
  q->SetFilterCaseInsensitive(true);
  q->SetFiltered(true);
  std::vector<int64_t> ids;
  for (q->first(); !q->eof(); q->next()) ids.push_back(q->fieldbyname("itemsid").AsInteger());
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 3}));
  q->SetFilter("tag <> 'Apple' and itemsid = '3'");
  q->SetFilterCaseInsensitive(false);
  EXPECT_EQ(q->RecordCount(), 1u);
  q->SetFilter("tag = 'none'");
  EXPECT_TRUE(q->isempty());
  EXPECT_THROW(q->SetFilter("tag like 'x'"), QvException);
  q->SetFiltered(false);
  EXPECT_EQ(q->RecordCount(), 3u);
  q->close();
  EXPECT_TRUE(q->isempty());
  q->SetBuffered(true);
  q->SetBuffered(false);
  EXPECT_TRUE(q->buffered());
}

TEST_P(XDSTest, FindAndDeleteRecordsWithBoundWhere) {
  project->Raw().Execute("insert into items (itemsid, code) values (1, 'a'), (2, 'b')");
  const qv::sql::Params b = {{"code", SqlType::Text, "b"}};
  EXPECT_TRUE(q->FindRecord("items", "code = :code", b));
  EXPECT_FALSE(q->FindRecord("items", " 1=2 "));
  EXPECT_EQ(q->DeleteRecord("items", "code = :code", b), 1);
  EXPECT_FALSE(q->FindRecord("items", "code = :code", b));
  EXPECT_THROW(q->DeleteRecord("nosuchtable", "1=1"), qv::sql::SqlError);  // not retryable: raised at once
}

TEST_P(XDSTest, ToleratedFailuresLeaveTheTransactionUsable) {
  dbm->StartTransaction("proj");
  q->SetSqlText("insert into items (itemsid, code) values (1, 'kept')");
  q->execsql();
  q->SetSqlText("insert into nosuchtable values (1)");
  std::string error;
  EXPECT_FALSE(q->TryExecSql(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(dbm->TryUnderSavepoint([&] { q->execsql(); }));
  std::stringstream value("long text");
  q->WriteStream("code", "items", "itemsid = :id", value, false, {{"id", SqlType::Number, "1"}});
  std::stringstream bad("x");
  EXPECT_THROW(q->WriteStream("nocolumn", "items", "1=1", bad, false), qv::sql::SqlError);
  q->SetSqlText("insert into items (itemsid, code) values (2, 'after')");
  q->execsql();
  dbm->Commit("proj");
  EXPECT_EQ(Row("select count(*), min(code) from items"), (std::vector<std::string>{"2", "after"}));
}

TEST_P(XDSTest, StoredProcedureOutputs) {
  if (GetParam() == "postgre") {
    project->Raw().Execute(
        "create function ADDUP(a integer, b integer, out total integer, out doubled integer) "
        "as $$ begin total := a + b; doubled := 2 * (a + b); end $$ language plpgsql");
  } else {
    project->Raw().Execute(
        "create procedure ADDUP(in a integer, in b integer, out total integer, out doubled integer) "
        "begin set total = a + b; set doubled = 2 * (a + b); end");
  }
  EXPECT_EQ(q->StoredProcExec("addup", "2~3", "total,doubled"), "total=5~doubled=10~");
  EXPECT_THROW(q->StoredProcExec("nosuchproc", "1", "x"), qv::sql::SqlError);
}

// PostgreSQL runs a procedure with CALL and a function as a query; which one a
// name is comes from the catalogue, for each overload.
TEST_P(XDSTest, PostgresProceduresAreCalledAndFunctionsSelected) {
  if (GetParam() != "postgre") GTEST_SKIP() << "procedures and functions differ on PostgreSQL only";
  for (const char* ddl : {
           "create procedure P_TOTAL(a text, b integer, c text, out tot integer, out cnt integer) "
           "language plpgsql as $$ begin tot := b * 2; cnt := length(a || c); end $$",
           "create procedure TALLY(inout n integer) language plpgsql as $$ begin n := n + 1; end $$",
           "create function TALLY(a integer, b integer, out n integer) as $$ begin n := a + b; end $$ "
           "language plpgsql",
           "create procedure NOTE_IT(t text) language sql as $$ insert into items (itemsid, code) values (9, t) $$",
       })
    project->Raw().Execute(ddl);
  struct Case {
    std::string name;
    const char* in;
    const char* out;
    const char* answer;
  };
  const Case cases[] = {
      {"p_total", "A~5~B", "tot,cnt", "tot=10~cnt=2~"},
      {"tally", "4", "n", "n=5~"},     // the procedure of one input
      {"tally", "4~5", "n", "n=9~"},   // the function of two
      {"Note_It", "noted", "", ""},
      {project->schema + ".p_total", "AB~1~C", "cnt", "cnt=3~"},
  };
  dbm->StartTransaction("proj");
  for (const Case& c : cases) EXPECT_EQ(q->StoredProcExec(c.name, c.in, c.out), c.answer) << c.name;
  try {
    q->StoredProcExec("p_total", "A~notanumber~B", "tot");
    ADD_FAILURE() << "a bad input ran";
  } catch (const QvException& e) {
    EXPECT_NE(e.Message().find("notanumber"), std::string::npos) << e.Message();
  }
  q->SetSqlText("select code from items where itemsid = 9");  // the failure left the transaction usable
  q->open();
  EXPECT_EQ(q->fieldbyname("code").AsString(), "noted");
  dbm->Commit("proj");
}

TEST_P(XDSTest, RowsFetchedElsewhereReplaceTheResult) {
  project->Raw().Execute("insert into items (itemsid, tag) values (1, 'a'), (2, 'b'), (3, 'b')");
  q->SetSqlText("select itemsid, tag from items where itemsid = :id");
  q->parambyname("id").SetAsNumber("1");
  q->open();
  q->SetFilter("tag = 'b'");
  q->SetFiltered(true);
  q->SetData(project->Raw().Query("select itemsid, tag from items order by itemsid"));
  EXPECT_TRUE(q->Active());
  EXPECT_EQ(q->RecordCount(), 2u);  // the filter applies to the new rows
  EXPECT_EQ(q->fieldbyname("itemsid").AsInteger(), 2);
  EXPECT_EQ(q->GetSqlText(), "select itemsid, tag from items where itemsid = :id");
  EXPECT_EQ(q->parambyname("id").AsString(), "1");
  q->SetFiltered(false);
  q->open();  // its own text and parameters run again
  EXPECT_EQ(q->RecordCount(), 1u);
  q->SetData(nullptr);
  EXPECT_FALSE(q->Active());
}

TEST_P(XDSTest, QuotedTextsReadBackWhole) {
  const std::string texts[] = {"", "plain", "O'Brien", "''", "back\\slash", "end\\", "\\'; drop table items; --",
                               "mixed \\' and '\\ \"dq\" ü"};
  for (const std::string& text : texts) {
    q->SetSqlText("select " + QuotedSqlText(GetParam(), text) + " as v");
    q->open();
    EXPECT_EQ(q->Fields(0).AsString(), text) << text;
  }
  EXPECT_EQ(QuotedSqlText("mysql", "a\\'b"), "'a\\\\''b'");
  EXPECT_EQ(QuotedSqlText("ms sql", "a\\'b"), "'a\\''b'");
}

TEST_P(XDSTest, EveryStatementIsRecordedAsTheLastQuery) {
  const struct { std::string sql; bool query; bool fails; } statements[] = {
      {"select count(*) from items where itemsid = :id", true, false},
      {"insert into items (itemsid, code) values (1, 'a')", false, false},
      {"select * from nosuchtable", true, true},
      {"update nosuchtable set x = 1", false, true}};
  for (const auto& s : statements) {
    q->SetSqlText(s.sql);
    if (s.sql.find(":id") != std::string::npos) q->parambyname("id").SetAsNumber("1");
    std::string message;
    try {
      if (s.query) q->open();
      else q->execsql();
    } catch (const qv::sql::SqlError& e) {
      message = e.Message();
    }
    EXPECT_EQ(message.empty(), !s.fails) << s.sql;
    EXPECT_EQ(dbm->gf.sql_query,
              "dbx query : " + s.sql + (s.fails ? " $ Open Error msg : " + message : ""));
  }
  q->Append("items");
  q->Submit("itemsid", "2", "n");
  q->Post();
  EXPECT_EQ(dbm->gf.sql_query.rfind("dbx query : insert into items", 0), 0u) << dbm->gf.sql_query;
}

TEST_P(XDSTest, DatabaseTimeSumsSubMillisecondStatements) {
  TGeneralFunctions& gf = dbm->gf;
  q->SetSqlText(GetParam() == "postgre" ? "select pg_sleep(0.04)" : "select sleep(0.04)");
  q->open();
  EXPECT_GE(gf.sqltimetaken, 39);
  EXPECT_GE(gf.dbtimetaken, 39);

  // Each of these takes well under a millisecond on a local server; counted in
  // whole milliseconds one by one they would add nearly nothing.
  gf.dbtimetaken = 0;
  q->SetSqlText("select 1");
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) q->open();
  const double wall = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now() - started).count();
  EXPECT_LE(gf.dbtimetaken, wall + 1);
  EXPECT_GE(gf.dbtimetaken, wall / 3) << "of " << wall << " ms";
  EXPECT_LT(gf.sqltimetaken, 39);  // the last statement's time, not a sum
}

// The statements a call runs outside its queries (the server's time, a
// transaction's begin and end, savepoints) are database time too.
TEST_P(XDSTest, TheServerTimeTransactionsAndSavepointsCountAsDatabaseTime) {
  TGeneralFunctions& gf = dbm->gf;
  const std::string name = dbm->Connection->ConnectionName;
  const auto timed = [&](const std::function<void()>& work) {
    gf.dbtimetaken = 0;
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  };
  const struct {
    const char* what;
    std::function<void()> work;
  } cases[] = {
      {"server time", [&] { for (int i = 0; i < 1000; ++i) dbm->GetServerDateTime(); }},
      {"transactions", [&] {
         for (int i = 0; i < 300; ++i) {
           dbm->StartTransaction(name);
           // Not counted here: on PostgreSQL the begin goes with it, and the end alone is left to count.
           dbm->Connection->Backend->Query("select :n", {{"n", qv::sql::ParamType::Number, "1"}});
           i % 2 ? dbm->Commit(name) : dbm->RollBack(name);
         }
       }},
      {"savepoints", [&] {
         dbm->StartTransaction(name);
         for (int i = 0; i < 500; ++i) dbm->TryUnderSavepointEverywhere([] {});
         for (int i = 0; i < 500; ++i) dbm->TryUnderSavepointEverywhere([] { throw QvException("undone"); });
         dbm->Commit(name);
       }},
  };
  for (const auto& c : cases) {
    const double wall = timed(c.work);
    EXPECT_LE(gf.dbtimetaken, wall + 1) << c.what;
    EXPECT_GE(gf.dbtimetaken, wall / 3) << c.what << ": of " << wall << " ms";
  }
  if (GetParam() != "postgre") return;
  // A commit that waits (here for a deferred check) is counted in full.
  project->Raw().Execute(
      "create function slowcheck() returns trigger language plpgsql as "
      "$$ begin perform pg_sleep(0.05); return null; end $$");
  project->Raw().Execute(
      "create constraint trigger slowcommit after insert on items deferrable initially deferred "
      "for each row execute function slowcheck()");
  dbm->StartTransaction(name);
  q->SetSqlText("insert into items (itemsid, code) values (7, 'slow')");
  q->execsql();
  gf.dbtimetaken = 0;
  dbm->Commit(name);
  EXPECT_GE(gf.dbtimetaken, 45);
}

QV_ON_EVERY_ENGINE(XDSTest);

}  // namespace
}  // namespace qv
