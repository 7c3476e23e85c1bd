// The SQL functions of the language, sequence numbers, SQL variables, table
// construction and posting, exports and dependency tables, on every engine.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uDBTestProject.h"
#include "expression/uParse.h"
#include "foundation/uSharedTypes.h"
#include "metadata/uQvProvider.h"
#include "testsupport/TestEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Gives each test a project database, an evaluator on top of it and a session folder of its own
// for exported files. Tests drive the evaluator through Run and Failure and check the stored data
// with Scalar.
class ExprSqlTest : public qv::testing::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // The base SetUp can skip the test, and a skip does not end this method by itself; without the
    // return the lines below would still run.
    if (IsSkipped()) return;
    project->Load("../expression/expression");
    dbm = project->Manager(false, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    dbm->gf.SessionId = "s1";
    // A unique name keeps tests that run side by side from sharing files. The export tests expect
    // their output in Quvex/s1 below it, the folder that StartPath names.
    folder = fs::temp_directory_path() / qv::testing::UniqueName("qvexpr");
    fs::create_directories(folder / "Quvex" / "s1");
    dbm->gf.exepath = folder.string();
    dbm->gf.StartPath = (folder / "Quvex" / "s1").string() + "/";
    provider = std::make_unique<TQvProvider>(dbm.get());
    ev = std::make_unique<TEVAL>(provider.get());
  }
  // Released from the top down: the evaluator was built on a raw pointer to the provider, and the
  // provider on one to the manager. The folder name is empty when SetUp returned early, and then
  // nothing is removed.
  void TearDown() override {
    ev.reset();
    provider.reset();
    dbm.reset();
    if (!folder.empty()) fs::remove_all(folder);
  }
  // For expressions that must succeed. A failure is recorded with the error message and the test
  // goes on with whatever Value holds.
  std::string Run(const std::string& expr) {
    EXPECT_TRUE(ev->Evaluate(expr)) << expr << ": " << ev->ErrorMsg;
    return ev->Value;
  }
  // The counterpart of Run: the expression must fail, and its message is returned for the caller
  // to compare.
  std::string Failure(const std::string& expr) {
    EXPECT_FALSE(ev->Evaluate(expr)) << expr << " gave " << ev->Value;
    return ev->ErrorMsg;
  }
  std::string Scalar(const std::string& sql) {
    auto rows = project->Raw().Query(sql);
    return rows->RecordCount() ? rows->Text(0) : std::string("<none>");
  }
  // Binary mode keeps the line ends as written, so the expected \r\n can be compared on Windows
  // too.
  static std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path folder;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TEVAL> ev;
};

// Follows one kept query through its life: bound, read, given a new text, searched, and released
// by a statement of the same name.
TEST_P(ExprSqlTest, KeptQueriesBindFindAndRead) {
  ev->RegisterVar("custid", 'n', "7");
  ev->RegisterVar("empty", 'n', "");
  Run("firesql(q1, {select name from cust where id = :custid})");
  EXPECT_EQ(Run("sqlget(q1, name)"), "Acme Ltd");
  EXPECT_EQ(Failure("sqlget(q1, nofield)"), "Unable to Evaluate an expression : SQLGet");
  EXPECT_EQ(Run("sqlget(never, name)"), "");
  // The empty number is bound as 0, so id > 0 holds for all three rows, and the unregistered name
  // excludes none of them. The text also replaces the earlier one under q1.
  Run("firesql(q1, {select count(*) as n from cust where id > :empty and code <> :nosuch})");
  EXPECT_EQ(Run("sqlget(q1, n)"), "3");

  Run("firesql(q2, {select code, id from cust order by id})");
  // The order matters, as each sqlget reads the row the search before it left. The last search
  // finds nothing, and the query still stands on GAMMA from the step before.
  const struct { const char* expr; const char* found; const char* field; const char* value; } steps[] = {
      {"findrecord(q2, code, beta)", "T", "id", "8"},
      {"findrecord(q2, id, 9.0)", "T", "code", "GAMMA"},
      {"findrecord(q2, code, zzz)", "F", "code", "GAMMA"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(Run(s.expr), s.found) << s.expr;
    EXPECT_EQ(Run(std::string("sqlget(q2, ") + s.field + ")"), s.value) << s.expr;
  }
  EXPECT_EQ(Failure("findrecord(q2, nofield, 1)"), "Unable to Evaluate an expression : SQLGetnofield");
  // The blank in the name makes it unusable as a component name, and the call fails before any SQL
  // is run.
  EXPECT_NE(Failure("firesql({bad name}, {select 1})").find("not a valid component name"), std::string::npos);

  // A statement under a kept name releases that query.
  ev->RegisterVar("newid", 'n', "10");
  Run("firesql(q2, {insert into cust (id, code, name) values (:newid, 'D', 'Delta')})");
  EXPECT_EQ(ev->KeptQuery("q2"), nullptr);
  EXPECT_EQ(Scalar("select name from cust where id = 10"), "Delta");
  // Under this action firesql does nothing, so the delete leaves the three original rows and the
  // one just added.
  dbm->gf.actionName = "isave";
  Run("firesql(q3, {delete from cust})");
  EXPECT_EQ(Scalar("select count(*) from cust"), "4");
}

// Variables of the definitions may supply table names and conditions, while outside ones must
// arrive as plain values, inside quotes or not.
TEST_P(ExprSqlTest, PlaceholdersKeepOutsideValuesAsData) {
  ev->RegisterVar("tab", 'c', "cust");
  // The value has a placeholder of its own, so where {cond} takes two substitutions before it
  // reads id = 8.
  ev->RegisterVar("cond", 'c', "id = {wanted}");
  ev->RegisterVar("wanted", 'c', "8");
  ev->RegisterOutsideVar("hostile", 'c', "x' or '1'='1");
  ev->RegisterOutsideVar("plain", 'c', "GAMMA");
  ev->RegisterOutsideVar("num", 'n', "9");
  ev->RegisterOutsideVar("badnum", 'n', "5-");
  ev->RegisterOutsideVar("named", 'c', "Gamma & Co");
  // The value of hostile contains quotes. Compared as one whole text it equals no code, so both
  // cases must come back empty; if its quotes ended the literal, rows would appear.
  const struct { const char* sql; const char* codes; } cases[] = {
      {"select code from {tab} where id = 7", "ACME"},
      {"select code from cust where {cond}", "BETA"},
      {"select code from cust where code = '{hostile}'", ""},
      {"select code from cust where code = {hostile}", ""},
      {"select code from cust where code = {plain}", "GAMMA"},
      {"select code from cust where id = {num}", "GAMMA"},
      {"select code from cust where name = '{named}'", "GAMMA"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Run(std::string("getdelimitedstr({") + c.sql + "}, code, {,})"), c.codes) << c.sql;
  // The value is registered as a number but 5- does not parse, so the call fails before the query
  // is opened.
  EXPECT_NE(Failure("getdelimitedstr({select code from cust where id = {badnum}}, code, {,})").find("not a number"),
            std::string::npos);
  try {
    ev->ReplaceBraceVars("select {tab} from {tab");
    ADD_FAILURE() << "an unclosed placeholder passed";
  } catch (const QvException& e) {
    // The message shows the text as far as it was filled: the first {tab} is already cust, the
    // unclosed one is left as written.
    EXPECT_EQ(std::string(e.what()), "Invalid sql select cust from {tab");
  }
  // The variable names itself, so each substitution brings the same placeholder back until the
  // limit of 100 is passed.
  ev->RegisterVar("loop", 'c', "{loop}");
  EXPECT_NE(Failure("firesql(q, {select {loop}})").find("substituted more than 100 times"), std::string::npos);
}

TEST_P(ExprSqlTest, DelimitedValues) {
  // An empty delimiter falls back to a comma, and one of two characters is removed whole at the
  // end. No rows, an unknown column and a line break after select each give an empty text, not an
  // error.
  const struct { const char* expr; const char* result; } cases[] = {
      {"getdelimitedstr({select code from item order by code}, code, {;})", "A;B;C"},
      {"getdelimitedstr({select code from item order by code}, code, {})", "A,B,C"},
      {"getdelimitedstr({select code from item order by code}, code, {;;})", "A;;B;;C"},
      {"getdelimitedstr({select code from item where 1=2}, code, {;})", ""},
      {"getdelimitedstr({select code from item}, nofield, {;})", ""},
      {"getdelimitedstr({select\ncode from item}, code, {;})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.expr), c.result) << c.expr;
  // A bar, a comma or a bracket given as a literal or a variable's value is
  // the delimiter, not an operator or a separator of the call.
  ev->RegisterVar("bar", 'c', "|");
  // The name bar is given without braces, so its value is used; the others are literals. Each
  // character here also has a meaning in the expression language or in a call.
  const struct { const char* delimiter; const char* result; } data[] = {
      {"{|}", "A|B|C"}, {"bar", "A|B|C"}, {"{,}", "A,B,C"}, {"{)}", "A)B)C"}, {"{-}", "A-B-C"}};
  for (const auto& d : data)
    EXPECT_EQ(Run(std::string("getdelimitedstr({select code from item order by code}, code, ") + d.delimiter + ")"),
              d.result)
        << d.delimiter;
}

// A procedure's outputs arrive as variables and its result is "false"; a call
// that fails answers the database's message instead.
TEST_P(ExprSqlTest, StoredProceduresSetTheirOutputs) {
  // The two engines need different declarations for the same procedure. It doubles b and counts
  // the characters of a and c together.
  project->Raw().Execute(
      GetParam() == "postgre"
          ? "create procedure P_TOTAL(a text, b integer, c text, out tot integer, out cnt integer) "
            "language plpgsql as $$ begin tot := b * 2; cnt := length(a || c); end $$"
          : "create procedure P_TOTAL(in a text, in b integer, in c text, out tot integer, out cnt integer) "
            "begin set tot = b * 2; set cnt = length(concat(a, c)); end");
  // In the argument list x is unquoted and therefore read as this variable: tot is 5 * 2 = 10, and
  // cnt is the length of ABC, 3.
  ev->RegisterVar("x", 'n', "5");
  EXPECT_EQ(Run("dostoredproc({p_total}, {'A',x,'BC'}, {tot,cnt})"), "false");
  EXPECT_EQ(Run("tot"), "10");
  EXPECT_EQ(Run("cnt"), "3");
  // Cleared so that the last check can show that a failed call sets no output; the earlier 10
  // would otherwise still be there.
  ev->RegisterVar("tot", 'c', "");
  // The text many cannot be passed as an integer, so the database refuses the call and its message
  // becomes the result.
  const std::string failed = Run("dostoredproc({p_total}, {'A','many','B'}, {tot})");
  EXPECT_NE(failed, "false");
  EXPECT_FALSE(failed.empty());
  EXPECT_EQ(Run("tot"), "");
}

TEST_P(ExprSqlTest, BulkExecuteStopsAtTheFirstFailureAndKeepsTheTransaction) {
  // Three statements, run by ordno: the first adds a row, the second fails, and the third would
  // empty the table if the run went on.
  project->Raw().Execute("insert into stmts values (1, 'insert into sales values (2, ''B2'', 5, ''new'')')");
  project->Raw().Execute("insert into stmts values (2, 'insert into nosuchtable values (1)')");
  project->Raw().Execute("insert into stmts values (3, 'delete from sales')");
  dbm->StartTransaction(dbm->Connection->ConnectionName);
  const std::string error = ev->BulkExecute("select stmt from stmts order by ordno");
  EXPECT_NE(error, "");
  // The transaction is still usable after the tolerated failure.
  Run("firesql(n, {select count(*) as n from sales})");
  // One row was there before and one was added. A count of 0 would mean the delete ran, a count of
  // 1 that the failure took the first insert with it.
  EXPECT_EQ(Run("sqlget(n, n)"), "2");
  dbm->Commit(dbm->Connection->ConnectionName);
  EXPECT_EQ(Scalar("select count(*) from sales"), "2");
  // A query without rows has nothing to run and counts as a success.
  EXPECT_EQ(ev->BulkExecute("select stmt from stmts where 1=2"), "");
  // In a service the failure fails the evaluation.
  EXPECT_FALSE(ev->Evaluate("bulkexecute({select stmt from stmts order by ordno})"));
}

// Covers three ways to a number: the active row, an inactive row found by its prefix, and rows
// made for each prefix on first use.
TEST_P(ExprSqlTest, SequenceNumbersAreDrawnUnderTheRowLock) {
  auto& raw = project->Raw();
  raw.Execute("insert into sequence (sequenceid, prefix, transtype, fieldname, activesequence, description, prefixfield, lastno, noofdigits) values (1, 'INV/', 'sinv', 'docno', 'T', '', '', 7, 4)");
  // Holds more digits than its width of 4, and its prefix is in lower case while the record below
  // asks for OLD/.
  raw.Execute("insert into sequence (sequenceid, prefix, transtype, fieldname, activesequence, description, prefixfield, lastno, noofdigits) values (2, 'old/', 'sinv', 'docno', 'F', '', '', 12345, 4)");
  raw.Execute("insert into sequence (sequenceid, prefix, transtype, fieldname, activesequence, description, prefixfield, lastno, noofdigits) values (3, '', 'sinv', 'refno', 'T', '', 'branch,100,5', 1, 0)");
  raw.Execute("insert into inv values (101, 'tmp', 'tmp')");
  // Every record points to the same row of inv, so each post overwrites the value that the one
  // before it left in that field.
  auto rec = [](const char* field, const char* prefix, bool active, const char* prefixField = "") {
    auto r = std::make_unique<TAutoGenRec>();
    r->Transid = "sinv";
    r->FieldName = field;
    r->Prefix = prefix;
    r->TableName = "inv";
    r->RType = "auto";
    r->RecordId = 101;
    r->Active = active;
    r->PrefixField = prefixField;
    return r;
  };
  // This list is where a dependent record looks for its parent's value; the loop below fills it
  // after each draw.
  dbm->gf.AutoGenData = std::make_unique<TAutoGenList>();
  dbm->StartTransaction(dbm->Connection->ConnectionName);
  // The cases build on each other. The first two take 7 and 8 from one row; OLD/ shows the prefix
  // as the record spells it and the number uncut; B1 starts at 100 and moves on to 101; B2 has no
  // first number and begins at 1 without padding.
  const struct { const char* field; const char* prefix; bool active; const char* prefixField; const char* value; } cases[] = {
      {"docno", "INV/", true, "", "INV/0007"},
      {"docno", "INV/", true, "", "INV/0008"},
      {"docno", "OLD/", false, "", "OLD/12345"},
      {"refno", "B1", true, "branch,100,5", "B100100"},
      {"refno", "B1", true, "branch,100,5", "B100101"},
      {"refno", "B2", true, "branch", "B21"},
  };
  for (const auto& c : cases) {
    auto r = rec(c.field, c.prefix, c.active, c.prefixField);
    ev->AutoGenPost(r.get(), provider.get());
    EXPECT_EQ(r->Value, c.value) << c.field << " " << c.prefix;
    dbm->gf.AutoGenData->push_back(std::move(r));
  }
  auto dep = rec("refno", "", false);
  dep->RType = "dep";
  dep->ParentTransid = "sinv";
  dep->ParentFldName = "docno";
  ev->AutoGenPost(dep.get(), provider.get());
  // Two docno records are in the list, and the first one supplies the value.
  EXPECT_EQ(dep->Value, "INV/0007");
  // There is no sequence row for this field, which is an error and not a reason to create one.
  auto missing = rec("nofield", "X", true);
  EXPECT_THROW(ev->AutoGenPost(missing.get(), provider.get()), QvException);
  dbm->Commit(dbm->Connection->ConnectionName);
  // Two draws moved the counter from 7 to 9, the next number to be given. The row for B1 likewise
  // holds 102 after 100 and 101.
  EXPECT_EQ(Scalar("select lastno from sequence where sequenceid = 1"), "9");
  EXPECT_EQ(Scalar("select lastno from sequence where sequenceid = 2"), "12346");
  EXPECT_EQ(Scalar("select lastno from sequence where prefix = 'B1'"), "102");
  EXPECT_EQ(Scalar("select noofdigits from sequence where prefix = 'B1'"), "5");
  // The docno left in the row is that of the last docno case, and the refno is the one copied by
  // the dependent record.
  EXPECT_EQ(Scalar("select docno from inv where invid = 101"), "OLD/12345");
  EXPECT_EQ(Scalar("select refno from inv where invid = 101"), "INV/0007");
}

// The last argument chooses the mode: t makes a variable of each column, f reads a name, a value
// and a type from each row.
TEST_P(ExprSqlTest, SqlVariablesInColumnAndRowMode) {
  Run("sqlregvar({select code, qty, dt from item order by code}, t)");
  // The rows come in the order A, B, C and the variables end with the values of the last one.
  EXPECT_EQ(ev->GetVarValue("code"), "C");
  EXPECT_EQ(ev->LastVarType, "c");
  EXPECT_EQ(ev->GetVarValue("qty"), "2.50");
  EXPECT_EQ(ev->LastVarType, "n");
  ASSERT_EQ(ev->MemVarList.size(), 3u);
  // One letter for each column in the order of the select: text, number, date.
  EXPECT_EQ(ev->MemTypeStr, "cnd");
  Run("sqlregvar({select 'grade' as varname, 'A' as varvalue, 'c' as vartype from item where code = 'A'}, f)");
  EXPECT_EQ(ev->GetVarValue("grade"), "A");
  // The query has no vartype column, and no variable is registered from it.
  Run("sqlregvar({select 'nothing' as varname, 'x' as varvalue from item}, f)");
  EXPECT_EQ(ev->VarIndex("nothing"), -1);
  // Names come in the order of the text, separated by commas; the placeholder in braces is not
  // among them.
  EXPECT_EQ(ev->ExtractQueryParams("select * from {tab} where a = :one and b = :two"), "one,two");
  // Date() is the database server's date.
  TDateTime today = 0;
  EXPECT_TRUE(TryTextToDate(Run("Date()"), dbm->gf.ShortDateFormat, today)) << ev->Value;
  // Date() has no time of day while the server's clock has one, so the two may differ by up to a
  // day.
  EXPECT_LE(std::abs(today - dbm->GetServerDateTime()), 1.0);
}

// ConstructTable is run three times on one table: to create it, to add a column, and with nothing
// to change. PostToTable is then tried on an existing and on a new key.
TEST_P(ExprSqlTest, TablesAreBuiltAndPosted) {
  // Each row describes one column of the table to build: name, type letter, width and decimals.
  const std::string columns =
      "select 'code' as cname, 'c' as ctype, 10 as cwidth, 0 as cdec from item where code = 'A' union all "
      "select 'qty', 'n', 10, 2 from item where code = 'A' union all "
      "select 'docdate', 'd', 0, 0 from item where code = 'A'";
  ev->ConstructTable(columns, "stock");
  Run("firesql(s, {select * from stock})");
  EXPECT_EQ(Run("sqlget(s, qty)"), "");
  ev->ConstructTable(columns + " union all select 'remarks', 'c', 300, 0 from item where code = 'A'", "stock");
  project->Raw().Execute("insert into stock (code, qty, remarks) values ('x', 1.5, 'long text')");
  EXPECT_EQ(Scalar("select remarks from stock"), "long text");
  // The same description again. If remarks were dropped and made anew, the text inserted above
  // would be lost.
  ev->ConstructTable(columns + " union all select 'remarks', 'c', 300, 0 from item where code = 'A'", "stock");
  EXPECT_EQ(Scalar("select remarks from stock"), "long text");  // an unchanged long column is kept

  ev->RegisterVar("docno", 'c', "A1");
  // The comma is part of the value on purpose: the column must receive 1250.50.
  ev->RegisterVar("amount", 'n', "1,250.50");
  ev->PostToTable("sales", "docno", "F");
  EXPECT_EQ(Scalar("select amount from sales where docno = 'A1'"), "1250.50");
  // The post changed the row that was there, and a column without a matching variable kept its
  // content.
  EXPECT_EQ(Scalar("select remarks from sales where docno = 'A1'"), "old");
  ev->RegisterVar("docno", 'c', "N1");
  // With T the unknown key N1 adds no row and the count stays at 1; with F the same call inserts
  // it under a new id.
  ev->PostToTable("sales", "docno", "T");
  EXPECT_EQ(Scalar("select count(*) from sales"), "1");
  ev->PostToTable("sales", "docno", "F");
  EXPECT_EQ(Scalar("select count(*) from sales where docno = 'N1' and salesid > 1"), "1");
}

TEST_P(ExprSqlTest, ExportsAndDependencies) {
  // Only the file name of the given path is used, and the file lands in the session folder. The
  // delimiter is given in quotes, which do not appear in the output.
  EXPECT_EQ(ev->SaveSqlResult("select code, qty from item order by code", "C:\\x\\items.txt", "'|'"), "");
  EXPECT_EQ(FileText(folder / "Quvex" / "s1" / "items.txt"), "A|10.00\r\nB|5.00\r\nC|2.50\r\n");
  EXPECT_EQ(Failure("savesqlresult({select code from item where 1=2}, {x.txt}, {})"), "No data to export...");

  // The formats follow the column names: c6 fills text to six places, n8.2 sets numbers right in
  // eight with two decimals, and the date takes ten. Row C has no date and gets ten blanks. The
  // final t writes the header line.
  ev->ExportSql("select code, qty, dt from item order by code", "code~c6,qty~n8.2,dt~ddd-mm-yyyy", "out.txt", ",", "t");
  EXPECT_EQ(FileText(folder / "Quvex" / "s1" / "out.txt"),
            "code,qty,dt\r\nA     ,   10.00,01-04-2024\r\nB     ,    5.00,02-04-2024\r\nC     ,    2.50,          \r\n");
  // Written to the same file without a header, so its line has to follow directly after the last
  // line of the first export.
  ev->ExportSql("select code from item where code = 'A'", "code~c2", "out.txt", "", "f");
  EXPECT_NE(FileText(folder / "Quvex" / "s1" / "out.txt").find("2.50,          \r\nA \r\n"), std::string::npos);
  // A query without rows creates no file, and the name kept in ExpSqlFileName is still that of the
  // export before.
  ev->ExportSql("select code from item where 1=2", "code~c2", "none.txt", "", "f");
  EXPECT_FALSE(fs::exists(folder / "Quvex" / "s1" / "none.txt"));
  EXPECT_EQ(ev->ExpSqlFileName, "out.txt");

  // Each variable is listed with the names it depends on, separated by commas, and all three rows
  // start with dirty set to f.
  ev->SetDeps("depstab");
  EXPECT_EQ(Scalar("select deps from depstab where varname = 'b'"), "a");
  EXPECT_EQ(Scalar("select deps from depstab where varname = 'c'"), "a,b");
  EXPECT_EQ(Scalar("select count(*) from depstab where dirty = 'f'"), "3");
}

// The tests above are parameterized and run only through this line, once for each engine; GetParam
// gives the engine's name.
QV_ON_EVERY_ENGINE(ExprSqlTest);

}  // namespace
}  // namespace qv
