// The schema side of structure import: the column lists of a form's tables
// on every engine (by their text), the tables made, copied and dropped on
// the test engines (columns read back from the catalogue), the side-table
// flags in both services' modes, the schema move, and the qvschema,
// relation and sequence rows with the use checks and the zero fill.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "database/uDbDialect.h"
#include "definitions/uDiffScript.h"
#include "structureimport/uImportDiff.h"
#include "structureimport/uImportStructDef.h"
#include "structureimport/uTransTableColumns.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// ---- Column lists by engine, as text

struct ColumnsCase {
  const char* dbType;
  bool unicode;
  // The wrappers below bring builders with different parameters to this one signature, so that a
  // single table of cases can drive them. Those whose builder has no Unicode choice ignore the
  // flag.
  std::string (*list)(std::string_view, bool);
  // Compared as a whole, so letter case and spacing count, such as the two spaces before
  // Constraint in the DC lists. A change to a builder's text has to be repeated here exactly.
  const char* expected;
};

// The fixed table name ord shows up in the expected text as the key column ordid and the
// constraint BRLordid.
std::string Primary(std::string_view db, bool u) { return PrimaryTableColumns(db, u, "ord"); }
// Asks for a grid, so the list has the row number column itemsRow; PlainDC below passes false and
// its list ends with the record column and the key.
std::string GridDC(std::string_view db, bool) { return DCTableColumns(db, "items", "ord", true); }
std::string PlainDC(std::string_view db, bool) { return DCTableColumns(db, "note", "ord", false); }
std::string Image(std::string_view db, bool) { return ImageTableColumns(db); }
std::string DCImage(std::string_view db, bool) { return DCImageTableColumns(db); }
std::string Attach(std::string_view db, bool) { return AttachTableColumns(db); }
std::string Workflow(std::string_view db, bool) { return WorkflowTableColumns(db); }

// Pins down where the engines part. In the DC lists the id is Numeric(16,0) on ms sql, Integer on
// oracle, Double on access and Decimal(16) on postgre and mariadb, and it is marked Not Null on ms
// sql, postgre and mariadb but not on oracle or access. The image table's ftype has 4 characters
// on postgre and 3 on ms sql and access.
TEST(TransTableColumns, ListsByEngine) {
  const ColumnsCase cases[] = {
      {"ms sql", false, Primary,
       "ordid numeric(16,0),Cancel char(1),Sourceid numeric(16,0),MapName varchar(20),UserName varchar(50),"
       "Modifiedon Datetime,CreatedBy varchar(50),CreatedOn Datetime,Wkid Varchar(15),App_level numeric(3),"
       "App_desc numeric(1),App_slevel numeric(3),CancelRemarks Varchar(150),WFRoles Varchar(250), "
       "Constraint BRLordid Primary Key(ordid)"},
      {"oracle", false, Primary,
       "ordid Integer,Cancel char(1),Sourceid integer,MapName varchar2(20),UserName varchar2(50),Modifiedon Date,"
       "CreatedBy varchar2(50),CreatedOn Date,Wkid Varchar2(15),App_level number(3),App_desc number(1),"
       "App_slevel number(3),CancelRemarks Varchar2(150),WFRoles Varchar2(250), Constraint BRLordid Primary "
       "Key(ordid)"},
      {"access", false, Primary,
       "ordid Double,Cancel Text(1),Sourceid Double,MapName Text(20),UserName Text(50),Modifiedon Date,"
       "CreatedBy Text(50),CreatedOn Date,Wkid Text(15),App_level integer,App_desc integer,App_slevel integer,"
       "CancelRemarks Text(150),WFRoles Text(250), Constraint BRLordid Primary Key(ordid)"},
      {"ms sql", false, GridDC,
       "itemsid Numeric(16,0) Not Null, ordId Numeric(16,0), itemsRow numeric(4,0),  Constraint BRLitemsid Primary "
       "Key(itemsid)"},
      {"oracle", false, GridDC,
       "itemsid Integer, ordId Integer, itemsRow Integer,  Constraint BRLitemsid Primary Key(itemsid)"},
      {"access", false, GridDC,
       "itemsid Double, ordId Double, itemsRow integer,  Constraint BRLitemsid Primary Key(itemsid)"},
      {"postgre", false, GridDC,
       "itemsid Decimal(16) Not Null, ordId Decimal(16), itemsRow integer,  Constraint BRLitemsid Primary "
       "Key(itemsid)"},
      {"mariadb", false, PlainDC,
       "noteid Decimal(16) Not Null, ordId Decimal(16),  Constraint BRLnoteid Primary Key(noteid)"},
      {"ms sql", false, Image, "recordid numeric(16,0),img varBinary(MAX),blobno numeric(3),ftype varchar(3)"},
      {"postgre", false, Image, "recordid numeric(16,0),img bytea,blobno numeric(3),ftype varchar(4)"},
      {"access", false, Image, "recordid numeric(16),img blob,blobno numeric(3),ftype varchar2(3)"},
      {"oracle", false, DCImage, "recordid numeric(16),img blob,blobno numeric(3),filename varchar2(100)"},
      {"ms sql", false, Attach,
       "recordid numeric(16,0),filename varchar(200),template varbinary(max),blobno numeric(3),recid varchar(217)"},
      {"access", false, Attach,
       "recordid numeric(16),filename varchar2(200),template blob,blobno numeric(3),recid varchar2(217)"},
      {"mysql", false, Workflow,
       "recordid numeric(16),comments varchar(250),updusername varchar(50),app_datetime varchar(25),"
       "app_level numeric(3),app_desc numeric(1)"},
      {"access", false, Workflow,
       "recordid numeric(16),comments varchar2(250),updusername varchar2(50),app_datetime varchar2(25),"
       "app_level numeric(3),app_desc number(1)"},
  };
  for (const ColumnsCase& c : cases) EXPECT_EQ(c.list(c.dbType, c.unicode), c.expected) << c.dbType;
}

// The flag matters on ms sql alone. There CancelRemarks changes from Varchar(150) to
// NVARCHAR(500), so the length changes along with the type; postgre and oracle are given true and
// must still answer with their ordinary types.
TEST(TransTableColumns, UnicodeSettingOnMsSqlOnly) {
  struct {
    const char* dbType;
    bool unicode;
    const char* remarks;  // the primary table's CancelRemarks
    const char* changed;  // the history table's ChangedValue
    const char* session;  // the trace table's sessionid
  } cases[] = {
      {"ms sql", true, "CancelRemarks NVARCHAR(500)", "oldvalue nvarchar(250)", "sessionid nvarchar(30)"},
      {"ms sql", false, "CancelRemarks Varchar(150)", "oldvalue varchar(250)", "sessionid varchar(30)"},
      {"postgre", true, "CancelRemarks Varchar(150)", "oldvalue varchar(250)", "sessionid varchar(30)"},
      {"oracle", true, "CancelRemarks Varchar2(150)", "oldvalue varchar2(250)", "sessionid varchar2(30)"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(PrimaryTableColumns(c.dbType, c.unicode, "t").find(c.remarks), std::string::npos) << c.dbType;
    EXPECT_NE(HistoryTableColumns(c.dbType, c.unicode).find(c.changed), std::string::npos) << c.dbType;
    EXPECT_NE(TraceTableColumns(c.dbType, c.unicode).find(c.session), std::string::npos) << c.dbType;
  }
  // rfind finds the last ChangedValue, so the comparison covers the end of the list from that
  // column on. If the column were gone, substr would throw and the test would fail as well.
  EXPECT_EQ(HistoryTableColumns("ms sql", true).substr(HistoryTableColumns("ms sql", true).rfind("ChangedValue")),
            "ChangedValue nVarchar(MAX),blobno numeric(3)");
  EXPECT_NE(HistoryTableColumns("access", false).find("ChangedValue Clob"), std::string::npos);
  // The trace table has its primary key on sessionid, unlike the image, attach and workflow lists
  // above, which name no key.
  EXPECT_EQ(TraceTableColumns("postgre", false),
            "transid varchar(5),time timestamp,username varchar(50),xml bytea,blobno numeric(3),"
            "sessionid varchar(30),primary key(sessionid)");
}

// Both forms create the target themselves, so it must not exist beforehand. That is why MoveTable
// clears its target first and MoveTablesToSchema looks for an existing copy before it copies at
// once.
TEST(TransTableColumns, CopyStatementByEngine) {
  EXPECT_EQ(CopyTableSql("ms sql", "s2.t", "t"), "select * into s2.t from t");
  EXPECT_EQ(CopyTableSql("access", "s2.t", "t"), "select * into s2.t from t");
  EXPECT_EQ(CopyTableSql("oracle", "s2.t", "s1.t"), "create table s2.t as select * from s1.t");
}

// ---- On the test engines

class ImportStructDefTest : public ProviderTest {
 protected:
  // Makes qvschema and qvrelations afresh for each test, without keys, so a test can put in
  // whatever rows it needs and count them from zero.
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so this one has to stop by itself
    // before it uses the connection.
    if (IsSkipped()) return;
    Exec("drop table if exists qvschema");
    Exec("create table qvschema (transid varchar(30), tablename varchar(50), schemaname varchar(30))");
    Exec("drop table if exists qvrelations");
    Exec("create table qvrelations (mstruct varchar(30), dstruct varchar(30), mfield varchar(50), "
         "dfield varchar(50), rtype varchar(5))");
    def = std::make_unique<TImportStructDef>(provider.get());
    // Methods without a list parameter, such as InsertSchemaRow, write their lines here. A handler
    // that is given a list replaces this pointer with its own.
    def->SQLScriptList = &script;
  }
  bool Mysql() const { return IsMySqlFamily(GetParam()); }
  // The column names of table (in this connection's schema), lower-cased, in order.
  std::string Columns(const std::string& table) {
    // The schema condition keeps a table of the same name in another schema out of the answer. A
    // table that does not exist gives an empty string, which the tests use as proof that it was
    // not made or has gone.
    const std::string schema = Mysql() ? "database()" : "current_schema()";
    return Rows("select lower(column_name) from information_schema.columns where table_name = '" + LowerCase(table) +
                "' and table_schema = " + schema + " order by ordinal_position");
  }
  // One catalogue property of a column of this connection's schema.
  std::string ColumnInfo(const std::string& table, const std::string& column, const std::string& what) {
    const std::string schema = Mysql() ? "database()" : "current_schema()";
    return Rows("select " + what + " from information_schema.columns where table_name = '" + LowerCase(table) +
                "' and column_name = '" + LowerCase(column) + "' and table_schema = " + schema);
  }
  std::string Lines() const { return script.Text(); }

  std::unique_ptr<TImportStructDef> def;
  TStringList script;
};

// Makes a primary table, a grid and a plain DC table and reads their columns back from the
// catalogue. The words TRUE and false are spelt unlike the form's own True and False because the
// grid flag is compared without regard to case: xitems gets xitemsrow and xnote does not.
TEST_P(ImportStructDefTest, FormTablesAreMadeWithTheirColumnsAndKey) {
  def->CreateTransTable("", "xord", "xord", "P", "False");
  def->CreateTransTable("", "xord", "xitems", "S", "TRUE");
  def->CreateTransTable("", "xord", "xnote", "S", "false");
  EXPECT_EQ(Columns("xord"),
            "xordid;cancel;sourceid;mapname;username;modifiedon;createdby;createdon;wkid;app_level;app_desc;"
            "app_slevel;cancelremarks;wfroles;");
  EXPECT_EQ(Columns("xitems"), "xitemsid;xordid;xitemsrow;");
  EXPECT_EQ(Columns("xnote"), "xnoteid;xordid;");
  // The key holds: a second row with the same id is refused.
  Exec("insert into xitems (xitemsid, xordid, xitemsrow) values (1, 1, 1)");
  // The second row differs in xitemsrow and repeats just the id, so it must be the primary key
  // that refuses it.
  EXPECT_ANY_THROW(Exec("insert into xitems (xitemsid, xordid, xitemsrow) values (1, 1, 2)"));

  EXPECT_TRUE(def->CreateImageTable("xordphoto"));
  EXPECT_EQ(Columns("xordphoto"), "recordid;img;blobno;ftype;");
  EXPECT_TRUE(def->CreateDCimageTable("xorddc1_image"));
  EXPECT_EQ(Columns("xorddc1_image"), "recordid;img;blobno;filename;");
  // With both mode flags untouched, creations are carried out at once and none may leave a line
  // behind.
  EXPECT_TRUE(script.Empty());
}

// A table that is already there makes the server refuse the creation. The two paths then differ:
// CreateTransTable throws and so ends the import, while CreateDCimageTable answers false and lets
// it go on.
TEST_P(ImportStructDefTest, RefusedCreationEndsTheImport) {
  Exec("create table xord (xordid numeric(16))");
  try {
    def->CreateTransTable("", "xord", "xord", "P", "False");
    FAIL() << "no error";
  } catch (const QvException& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create table xord"), std::string::npos) << e.what();
  }
  // A DC image table the server refuses is reported, not raised.
  Exec("create table xorddc1_image (recordid numeric(16))");
  std::string logged;
  // Without this flag CreateDCimageTable would not call WriteLog, and logged would stay empty.
  def->CreateLog = true;
  def->WriteLog = [&](const std::string& line) { logged = line; };
  EXPECT_FALSE(def->CreateDCimageTable("xorddc1_image"));
  EXPECT_FALSE(logged.empty());
}

// Takes the four side tables through the same life: flag clear with no table, flag set, flag set
// again, then flag clear in each service's mode. Pointers to the handlers let one loop serve them
// all.
TEST_P(ImportStructDefTest, SideTablesFollowTheFormsFlagsInEachMode) {
  using Handler = bool (TImportStructDef::*)(bool, const std::string&, const std::string&, TStringList*);
  const struct {
    Handler handler;
    const char* table;
    const char* columns;
    // False for the workflow table, which SideTable is told not to drop; its rows then expect no
    // line and an unchanged table.
    bool drops;
  } cases[] = {
      {&TImportStructDef::DoCreateorDeleteAttachTable, "xordattach", "recordid;filename;template;blobno;recid;",
       true},
      {&TImportStructDef::DoCreateorDeleteHistoryTable, "xordhistory",
       "recordid;modifieddate;username;fieldname;oldvalue;newvalue;rowno;delflag;modno;frameno;parentrow;"
       "tablerecid;idvalue;oldidvalue;transdeleted;newtrans;canceltrans;cancelremarks;changedvalue;blobno;",
       true},
      {&TImportStructDef::DoCreateorDeleteTraceabilityTable, "xordtrace",
       "transid;time;username;xml;blobno;sessionid;", true},
      {&TImportStructDef::DoCreateorDeleteWorkflowTable, "xordworkflow",
       "recordid;comments;updusername;app_datetime;app_level;app_desc;", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // A list of its own for each case, checked at the end to be the one the handler stored. def
    // still points at it when the case is over, so a later call must bring a new list before it
    // writes a line.
    TStringList lines;
    // A clear flag for a missing table does nothing.
    def->CreateLog = false;
    // The spaces around xord check that the transid is trimmed before it becomes part of the table
    // name.
    EXPECT_TRUE(((*def).*c.handler)(false, "", " xord ", &lines));
    EXPECT_EQ(Columns(c.table), "");
    EXPECT_TRUE(((*def).*c.handler)(true, "", " xord ", &lines));
    EXPECT_EQ(Columns(c.table), c.columns);
    EXPECT_TRUE(((*def).*c.handler)(true, "", "xord", &lines));  // already there: nothing
    // The action service: the drop is a line, the table stays for now.
    def->CreateLog = true;
    ((*def).*c.handler)(false, "", "xord", &lines);
    // c.table + 4 skips the four letters of xord and leaves the suffix, so xordattach is expected
    // as Query=drop table xordattach.
    EXPECT_EQ(lines.Text(), c.drops ? std::string("Query=drop table xord") + (c.table + 4) + "\n" : "");
    EXPECT_EQ(Columns(c.table), c.columns);
    // The form service: dropped at once.
    def->CreateLog = false;
    ((*def).*c.handler)(false, "", "xord", &lines);
    EXPECT_EQ(Columns(c.table), c.drops ? "" : c.columns);
    EXPECT_EQ(def->SQLScriptList, &lines);
  }
}

// Nothing may reach the database in compare mode, so the schema s1 does not have to exist. The
// four lines come in the order of the calls: the DC table, the index on its record column, the
// workflow table and the qvschema row. The index has to follow its table, since the lines are
// carried out in order.
TEST_P(ImportStructDefTest, CompareOnlyWritesCreationsAsLines) {
  def->CompareOnly = true;
  def->CreateTransTable("s1", "xord", "xitems", "S", "True");
  def->DoCreateorDeleteWorkflowTable(true, "", "xord", &script);
  def->InsertSchemaRow("xord", "xitems", "s1");
  EXPECT_EQ(Lines(), "CreateTable=s1.xitems<<<>>>" + def->GetDCTableColumns("xitems", "xord", "True") +
                         "\nQuery=create index qvrec_xitems_xordid on s1.xitems (xordid)"
                         "\nCreateTable=xordworkflow<<<>>>" + WorkflowTableColumns(GetParam()) +
                         "\nQuery=insert into qvschema(transid,tablename,schemaname) values('xord','xitems','s1')\n");
  EXPECT_EQ(Columns("xordworkflow"), "");
  EXPECT_EQ(Scalar("select count(*) from qvschema"), "0");
}

// A form in the default schema moved into a named one: its DC tables copied
// with their rows, its side and image tables copied and the old ones dropped
// (by a line in the action service), its qvschema rows rewritten.
TEST_P(ImportStructDefTest, SchemaMoveCopiesRowsBeforeAnyDrop) {
  // Each run works in a schema with a name of its own. Where the account may not create one, the
  // test is skipped and does not count as failed.
  const std::string schema = UniqueName("xs");
  try {
    Exec("create schema " + schema);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "cannot create a schema here: " << e.what();
  }
  // Drops the schema whichever way the test is left, a thrown error included. It is set up right
  // after the schema exists and before the tables are filled.
  struct Cleanup {
    std::function<void()> run;
    ~Cleanup() { run(); }
  } cleanup{[this, schema] {
    // Errors are swallowed here because this runs in a destructor, and an exception leaving a
    // destructor ends the whole test program.
    try {
      Exec(Mysql() ? "drop database " + schema : "drop schema " + schema + " cascade");
    } catch (...) {
    }
  }};
  // Each table gets one row holding its own name, so reading the copy later shows that it came
  // from the right source. No trace table is made, which takes MoveTable through its early return
  // for a missing old table.
  for (const char* t : {"xord", "xitems", "xordattach", "xordphoto", "xordhistory"}) {
    Exec(std::string("create table ") + t + " (v varchar(20))");
    Exec(std::string("insert into ") + t + " values ('" + t + "')");
  }
  // A copy target of a side table left over from before: it goes first.
  Exec("create table " + schema + ".xordattach (stale varchar(5))");
  // This row belongs to the form and has to be gone after the move, although CreateLog is on: its
  // delete runs at once and must not wait as a line.
  Exec("insert into qvschema values ('xord', 'old''row', 'x')");

  TStructDef old(nullptr, "xord", "", "");
  old.Transid = "xord";
  // Just the two DC tables are frames. The attach and history tables are found by their names,
  // built from Transid.
  for (const char* t : {"xord", "xitems"}) {
    old.frames.push_back(std::make_unique<TFrm>());
    old.frames.back()->TableName = t;
  }
  // An image field, whose table name is built in lower case: Photo leads to xordphoto.
  old.flds.push_back(std::make_unique<TFld>());
  old.flds.back()->FieldName = "Photo";
  old.flds.back()->DataType = "i";
  def->CreateLog = true;
  def->MoveTablesToSchema(&old, schema, &script);

  // For xordattach this also proves that the stale table was replaced, since the old one had no
  // column v.
  for (const char* t : {"xord", "xitems", "xordattach", "xordphoto", "xordhistory"})
    EXPECT_EQ(Scalar("select v from " + schema + "." + t), t) << t;
  EXPECT_EQ(Rows("select transid, tablename, schemaname from qvschema order by tablename"),
            "xord|xitems|" + schema + ";xord|xord|" + schema + ";");
  // The old side and image tables go by lines, after the copies; the old
  // DC tables stay.
  EXPECT_EQ(Lines(), "Query=drop table xordattach\nQuery=drop table xordhistory\nQuery=drop table xordphoto\n");
  EXPECT_EQ(Scalar("select v from xitems"), "xitems");
  // Publishing the move again after an ended import keeps what was copied.
  script.Clear();
  // The DC tables are now found in the new schema and are not copied again. The added row brings
  // the count to 2; a fresh copy of the old table would hold 1.
  Exec("insert into " + schema + ".xitems values ('kept')");
  def->MoveTablesToSchema(&old, schema, &script);
  EXPECT_EQ(Scalar("select count(*) from " + schema + ".xitems"), "2");
}

TEST_P(ImportStructDefTest, RowsAreQuotedAndRunOrScriptedByTheFlags) {
  // A quote and a backslash together. MySQL reads a backslash in a string as an escape by default
  // and other engines do not, so the quoting has to suit the engine for the value to come back
  // unchanged.
  const std::string odd = "o'x\\";
  def->InsertSchemaRow(odd, "t1", "s1");
  def->InsertSchemaRow("f2", "t1", "s1");
  EXPECT_EQ(Rows("select transid from qvschema order by transid"), "f2;" + odd + ";");
  // Must find the odd value again, so the delete has to quote it exactly as the insert did; f2
  // shows that no other form's row is touched.
  def->DeleteSchemaRow(odd, "t1", "s1");
  EXPECT_EQ(Rows("select transid from qvschema"), "f2;");
  // Written by hand and not through the quoting under test, hence the doubled backslash on the
  // MySQL family.
  Exec("insert into qvrelations values ('" + std::string("o''x") + (Mysql() ? "\\\\" : "\\") +
       "', 'd1', 'f', 'g', 'md')");
  Exec("insert into qvrelations values ('m1', 'd1', 'f', 'g', 'gm')");
  EXPECT_TRUE(def->DeleteMasterFieldRelations("f", odd));
  EXPECT_EQ(Rows("select mstruct from qvrelations"), "m1;");
  // The action service: deletes become lines and nothing goes yet.
  def->CreateLog = true;
  EXPECT_TRUE(def->DoDeleteDetailRelations("d1", &script));
  def->DeleteSchemaRows("f2");
  // F2 is lower-cased for the sequence table, while DeleteSchemaRows above uses its transid as
  // given. The empty field name leaves out the second condition.
  def->DeleteSequenceRows("", "", "F2");
  def->DeleteSequenceRows("Num", "s1", "F2");
  const std::string L = dbm->gf.SQLLower;
  EXPECT_EQ(Lines(), "Query=delete from qvrelations where dstruct ='d1' and rtype = 'md'\n"
                     "Query=delete from qvschema where transid = 'f2'\n"
                     "Query=delete from sequence where " + L + "(transtype) = 'f2'\n"
                     "Query=delete from s1.sequence where " + L + "(transtype) = 'f2' and " + L +
                         "(fieldname) = 'num'\n");
  // The row of f2 is still there: the delete exists just as a line so far.
  EXPECT_EQ(Scalar("select count(*) from qvschema"), "1");
  // A statement that runs and fails answers false and leaves the
  // transaction usable.
  def->CreateLog = false;
  Exec("drop table qvrelations");
  // An open transaction is needed for this check. PostgreSQL refuses further statements after a
  // failed one until a rollback, so the insert of f3 can succeed and be committed just because Run
  // put a savepoint around the failing delete.
  dbm->StartTransaction(dbm->gf.connectionname);
  EXPECT_FALSE(def->DoDeleteDetailRelations("d1", &script));
  def->InsertSchemaRow("f3", "t", "s");
  dbm->Commit(dbm->gf.connectionname);
  EXPECT_EQ(Scalar("select count(*) from qvschema where transid = 'f3'"), "1");
}

// Two forms share one table, stored once as shared and once as SHARED, and each has a field the
// other lacks. This covers both the letter case of table and form names and the rule that a form
// does not count as its own other user.
TEST_P(ImportStructDefTest, UseChecksSeeOnlyOtherForms) {
  Exec("insert into qvpdc (tstruct, dname, tablename) values ('sa', 'dc1', 'shared')");
  Exec("insert into qvpdc (tstruct, dname, tablename) values ('sb', 'dc1', 'SHARED')");
  Exec("insert into qvpflds (tstruct, fname) values ('sa', 'amt')");
  Exec("insert into qvpflds (tstruct, fname) values ('sb', 'qty')");
  const struct {
    const char* field;
    const char* table;
    const char* transid;
    // True when no other form has a field of this name together with a DC on the table; tableFree
    // is true when no other form has a DC on it at all.
    bool fieldFree;
    bool tableFree;
  } cases[] = {
      {"qty", "shared", "SA", false, false},  // sb has the column on the same table
      {"amt", "shared", "sa", true, false},   // only sa has amt
      {"amt", "shared", "sb", false, false},
      {"amt", "other", "sb", true, true},
  };
  for (const auto& c : cases) {
    // In the last case no form has a DC on the table other, so the field is free although sa has
    // an amt.
    EXPECT_EQ(def->FieldNotUsedByOtherForms(c.field, c.table, c.transid), c.fieldFree) << c.field << c.transid;
    EXPECT_EQ(def->TableNotUsedByOtherForms(c.table, c.transid), c.tableFree) << c.table << c.transid;
  }
}

TEST_P(ImportStructDefTest, ZeroFillSetsEachAddedColumnOnce) {
  Exec("create table xz (netamt numeric(10), amt numeric(10), qty numeric(10), note varchar(5))");
  // Sets note alone, which leaves the three numeric columns null for the fill to change.
  Exec("insert into xz (note) values ('a')");
  def->AddNumericField("xz", "netamt");
  def->AddNumericField("xz", "netamt");
  def->AddNumericField("xz", "amt");  // the end of netamt, still its own column
  def->AddNumericField("xz", "qty");
  EXPECT_EQ(def->AddedNumericFields.Text(), "xz=netamt,amt,qty\n");
  def->ZeroFillNumericFields();
  // Compared with zeros read through the same connection, so the way an engine prints a number
  // does not matter.
  EXPECT_EQ(Rows("select netamt, amt, qty from xz"), Rows("select 0, 0, 0"));
  EXPECT_TRUE(def->AddedNumericFields.Empty());
  // A failing update reaches the caller.
  def->AddNumericField("xz", "nosuch");
  // The fill runs its updates without a savepoint of its own, so the error for a missing column
  // comes out as an exception.
  EXPECT_ANY_THROW(def->ZeroFillNumericFields());
}

// Covers the three answers of CheckField: an absent column must be made, a numeric one is kept,
// and a varchar one is dropped at once and must be made again.
TEST_P(ImportStructDefTest, SourceKeyColumnOfAnotherTypeIsMadeAgainAtOnce) {
  Exec("create table xsk (xskid numeric(16), cust varchar(20), custid numeric(16))");
  Exec("insert into xsk values (1, 'abc', 5)");
  auto TX = dbm->GetXDS();
  // The condition 1=2 returns no rows; the dataset is wanted for its field list.
  TX->SetSqlText("select * from xsk where 1=2");
  TX->open();
  const struct {
    const char* field;
    bool createLog;
    // What CheckField has to answer, that is, whether the column is absent once it returns.
    bool make;     // the caller must make the column
    const char* columns;  // afterwards
  } cases[] = {
      {"nosuch", true, true, "xskid;cust;custid;"},
      {"custid", true, false, "xskid;cust;custid;"},
      {"cust", true, true, "xskid;custid;"},
  };
  // TX is opened once, before the loop, so the case that drops a column comes last and no later
  // case asks about a column that has gone.
  for (const auto& c : cases) {
    def->CreateLog = c.createLog;
    EXPECT_EQ(def->FieldMissing(*TX, c.field, "xsk", "xord"), std::string(c.field) == "nosuch") << c.field;
    EXPECT_EQ(def->CheckField(*TX, c.field, "xsk", "xord"), c.make) << c.field;
    EXPECT_EQ(Columns("xsk"), c.columns) << c.field;
  }
  EXPECT_TRUE(script.Empty());  // no later drop could take the new column
  // Boolean stands for the kinds without a word of their own, which fall to the default branch.
  EXPECT_EQ(TImportStructDef::GetDataTypeName(qv::sql::FieldKind::Boolean), "");
  EXPECT_EQ(TImportStructDef::GetDataTypeName(qv::sql::FieldKind::Memo), "Text");
}

// A field of table xf that is saved. Tests change SaveValue, SourceKey and the like afterwards, so
// what they set is what matters to them.
TFld Fld(const std::string& name, const std::string& type, int width = 10) {
  TFld f;
  f.FieldName = name;
  f.DataType = type;
  f.Width = width;
  f.Tablename = "xf";
  f.SaveValue = true;
  return f;
}

// Five fields take the different paths of creation: an unsaved field gets no column, a character
// and a numeric field get one each, an image field gets a table of its own and no column in xf,
// and a source key gets a numeric column with a foreign key to custmast.
TEST_P(ImportStructDefTest, FieldsGetTheirColumnsKeysAndBlobTables) {
  Exec("create table custmast (custmastid numeric(16) primary key)");
  Exec("insert into custmast values (5)");
  Exec("create table xf (xfid numeric(16))");
  def->CreateLog = true;
  TFld unsaved = Fld("Skip", "c"), name = Fld("Name", "c", 20), amt = Fld("Amt", "n", 12), photo = Fld("Photo", "i"),
       cust = Fld("Cust", "n", 16);
  unsaved.SaveValue = false;
  cust.SourceKey = true;
  cust.Sourcetable = "custmast";
  for (TFld* f : {&unsaved, &name, &amt, &photo, &cust}) def->DoCreateField(f, "", "xord", &script);
  EXPECT_EQ(Columns("xf"), "xfid;name;amt;cust;");
  EXPECT_EQ(Columns("xordphoto"), "recordid;img;blobno;ftype;");
  EXPECT_EQ(def->AddedNumericFields.Text(), "xf=amt\n");  // the key's column was set to 0 with its key
  // Accepted because custmast holds id 5; the next insert asks for 99, which it does not hold.
  Exec("insert into xf (xfid, cust) values (1, 5)");
  EXPECT_ANY_THROW(Exec("insert into xf (xfid, cust) values (2, 99)"));  // the foreign key holds
  EXPECT_TRUE(script.Empty());

  // Removal in the action service: lines in the engine's form, which the
  // runner then carries out in order.
  Exec("insert into qvrelations values ('xord', 'd1', 'Cust', 'x', 'md')");
  // With CreateLog on, neither call may change the tables yet. The checks that follow read the
  // same columns and the same relation row as before.
  def->DoDeleteField(&cust, "", "xord", &script);
  def->DoDeleteField(&photo, "", "xord", &script);
  EXPECT_EQ(Columns("xf"), "xfid;name;amt;cust;");
  EXPECT_EQ(Scalar("select count(*) from qvrelations"), "1");
  // An assertion that stops the test, since the lines are read by index next and a shorter list
  // would be read past its end.
  ASSERT_EQ(script.Count(), 5u) << Lines();
  EXPECT_EQ(script[1], "Query=alter table xf drop column cust");
  EXPECT_EQ(script[3], "Query=drop table xordphoto");
  TDiffScriptRunner runner(provider.get());
  // An empty answer is taken as no failed line. After this run the column, the image table and the
  // relation row must all be gone.
  EXPECT_TRUE(runner.RunLines(script).empty()) << Lines();
  EXPECT_EQ(Columns("xf"), "xfid;name;amt;");
  EXPECT_EQ(Columns("xordphoto"), "");
  EXPECT_EQ(Scalar("select count(*) from qvrelations"), "0");
}

// Three columns in different states: cust is a key but stored as varchar, acct is a key and
// already numeric, and code is numeric but no longer a key. The first and the last are made again,
// and acct is left with its value 7.
TEST_P(ImportStructDefTest, SourceKeyChangesKeepValuesAndRemakeColumnsAtOnce) {
  Exec("create table custmast (custmastid numeric(16) primary key)");
  Exec("create table xf (xfid numeric(16), cust varchar(20), acct numeric(16), code numeric(16))");
  Exec("insert into custmast values (7)");
  Exec("insert into xf values (1, 'text', 7, 3)");
  def->CreateLog = true;
  TFld cust = Fld("cust", "c", 20), acct = Fld("acct", "n", 16), code = Fld("code", "c", 8);
  cust.SourceKey = acct.SourceKey = true;
  cust.Empty = true;  // no foreign key
  acct.Sourcetable = "public.custmast";
  acct.CField = "x";  // no foreign key; the source table loses its schema
  def->DoSourceKeyChange(&cust, "", "xord", &script);
  def->DoSourceKeyChange(&acct, "", "xord", &script);
  def->DoSourceKeyChange(&code, "", "xord", &script);  // no longer a key: made again as character
  EXPECT_EQ(acct.Sourcetable, "custmast");
  // The order tells which columns were remade: a new column goes to the end of the table, so cust
  // and code now follow acct, in the order of the calls.
  EXPECT_EQ(Columns("xf"), "xfid;acct;cust;code;");
  // The kept numeric column keeps its values; the remade ones start empty.
  EXPECT_EQ(Rows("select acct from xf"), "7;");
  EXPECT_EQ(Rows("select count(*) from xf where cust is null and code is null"), "1;");
  // No later drop could take a new column: only the relation rows go later.
  EXPECT_EQ(Lines(), "Query=delete from qvrelations where mstruct ='xord' and mfield ='code' and rtype = 'md'\n");
}

// Takes the handlers through the path chosen by CallService NexoTStruct, where a varchar key
// column is altered in place.
TEST_P(ImportStructDefTest, FormServiceVariantAndColumnChanges) {
  dbm->gf.CallService = "NexoTStruct";
  Exec("create table custmast (custmastid numeric(16) primary key)");
  Exec("create table xf (xfid numeric(16), cust varchar(20), name varchar(20))");
  TFld cust = Fld("cust", "c", 20), ref = Fld("Ref", "c", 10), name = Fld("name", "c", 40);
  cust.SourceKey = true;
  // The quote in the source field checks that the relation row is written with proper quoting.
  cust.Sourcetable = "custmast";
  ref.SourceField = "o'code";
  ref.SourceTransid = "cst";
  // An existing column of another type is altered to a key column.
  def->DoSourceKeyChange(&cust, "", "xord", &script);
  // The two engine families name the same type differently in their catalogue, hence the two
  // expected words.
  EXPECT_EQ(ColumnInfo("xf", "cust", "lower(data_type)"), Mysql() ? "decimal;" : "numeric;");
  // A field with a source form and field records its master-detail row.
  def->DoCreateField(&ref, "", "xord", &script);
  EXPECT_EQ(Rows("select mstruct, dstruct, mfield, dfield, rtype from qvrelations"), "cst|xord|o'code|ref|md;");
  // A wider column at once, or as a line in compare mode.
  EXPECT_EQ(def->DoFieldBasicPropertiesChange(&name, "", "xord", &script), "");
  EXPECT_EQ(ColumnInfo("xf", "name", "character_maximum_length"), "40;");
  def->CompareOnly = true;
  // A second widening in compare mode. It must show up as a line with table, column, type and the
  // new width 60, and not in the table.
  name.Width = 60;
  EXPECT_EQ(def->DoFieldBasicPropertiesChange(&name, "", "xord", &script), "");
  EXPECT_EQ(Lines(), "EditField=xf<<<>>>name<<<>>>c<<<>>>60<<<>>>0\n");
}

// A frame with just what the DC handlers here need: its number, its table and whether it is a
// grid. Its address is handed over below, so the variable has to live as long as the call.
TFrm Frame(int no, const std::string& table, bool grid) {
  TFrm f;
  f.FrameNo = no;
  f.TableName = table;
  f.AsGrid = grid;
  return f;
}

// Starts with two tables whose shape no longer fits their frame: xold has a row number column
// although its frame is no grid now, and xgrid lacks one although its frame has become a grid.
TEST_P(ImportStructDefTest, DCHandlersMakeTablesAndKeepRowNumbers) {
  Exec("create table xold (xoldid numeric(16), xhdrid numeric(16), xoldrow numeric(4))");  // no longer a grid
  Exec("create table xgrid (xgridid numeric(16), xhdrid numeric(16))");                    // now a grid
  Exec("insert into xold values (1, 10, 1), (2, 11, 1)");
  // Put in out of order on purpose, so the numbering has to come from the ids and not from the
  // order of insertion.
  Exec("insert into xgrid values (3, 11), (1, 10), (2, 10)");
  TFrm hdr = Frame(1, "XHdr", false), items = Frame(2, "xitems", true), old = Frame(3, "xold", false),
       grid = Frame(4, "xgrid", true);
  def->CreateLog = true;  // the action service
  def->DoCreateDC(&hdr, "", "xhdr", "xord", &script);  // primary, whatever the case
  def->DoCreateDC(&items, "", "xhdr", "xord", &script);
  def->DoCreateDC(&old, "", "xhdr", "xord", &script);
  def->DoCreateDC(&grid, "", "xhdr", "xord", &script);
  // 14 characters cover xhdrid; and cancel;, enough to show that the header columns were used.
  // XHdr was thus taken as the primary table although the name passed was xhdr.
  EXPECT_EQ(Columns("xhdr").substr(0, 14), "xhdrid;cancel;");
  EXPECT_EQ(Columns("xitems"), "xitemsid;xhdrid;xitemsrow;");
  // A table that becomes a grid numbers its rows per record, in record-id
  // order; one that stops being a grid keeps its numbers.
  EXPECT_EQ(Rows("select xgridid, xgridrow from xgrid order by xgridid"), "1|1;2|2;3|1;");
  EXPECT_EQ(Rows("select xoldid, xoldrow from xold order by xoldid"), "1|1;2|1;");
  EXPECT_EQ(Lines(), "");
  EXPECT_EQ(def->AddedNumericFields.Text(), "");

  // A renamed frame's old table stays for its rows to be carried, in the
  // action service and in the form service, another form's or not.
  Exec("insert into qvpdc (tstruct, dname, tablename) values ('other', 'dc1', 'xgrid')");
  def->DoDeleteDC(&grid, "", "xhdr", "xord", &script);
  def->DoDeleteDC(&items, "", "xhdr", "xord", &script);
  def->CreateLog = false;
  def->DoDeleteDC(&items, "", "xhdr", "xord", &script);
  EXPECT_EQ(Lines(), "");
  EXPECT_EQ(Columns("xitems"), "xitemsid;xhdrid;xitemsrow;");
  EXPECT_EQ(Columns("xgrid"), "xgridid;xhdrid;xgridrow;");

  // The grid switch compares the primary table exactly; rows without a
  // number follow the highest one of their record.
  Exec("insert into xold values (3, 10, null)");
  def->DoAsGridChange(&old, "", "xhdr", "xord", &script);
  EXPECT_EQ(Rows("select xoldid, xoldrow from xold order by xoldid"), "1|1;2|1;3|;");  // no grid: left as saved
  TFrm oldGrid = Frame(3, "xold", true);
  Exec("insert into xold values (4, 10, null)");
  def->DoAsGridChange(&oldGrid, "", "xhdr", "xord", &script);
  // Record 10 already had a row numbered 1, so its two unnumbered rows 3 and 4 get 2 and 3. Row 2
  // belongs to record 11 and keeps its 1.
  EXPECT_EQ(Rows("select xoldid, xoldrow from xold order by xoldid"), "1|1;2|1;3|2;4|3;");
  // Same table as the primary but in another letter case. This handler compares exactly, so XHdr
  // is not taken for xhdr and gets a row number column.
  TFrm hdrGrid = Frame(1, "XHdr", true);
  def->DoAsGridChange(&hdrGrid, "", "xhdr", "xord", &script);
  EXPECT_EQ(Columns("xhdr").substr(Columns("xhdr").size() - 8), "xhdrrow;");
  def->DoAsGridChange(&hdrGrid, "", "XHdr", "xord", &script);  // the primary: nothing
  TFrm hdrPlain = Frame(1, "XHdr", false);
  def->DoAsGridChange(&hdrPlain, "", "xhdr", "xord", &script);
  // Going back from grid to plain must not remove the column.
  EXPECT_NE(Columns("xhdr").find("xhdrrow"), std::string::npos);
}

// For each layout word, checks which frame nodes are written and which DCs each of them holds, and
// that the tables are made even for a word that yields no nodes.
TEST_P(ImportStructDefTest, NewFormLaysOutItsFramesByTheLayoutWord) {
  const struct {
    const char* layout;
    int frames;
    int popup;  // 0-based index of a pop-up frame, or -1
    // Written as node name, then in brackets the first number of tlhw, the DCs and paged if that
    // child exists. The number grows by 259 from node to node: 89, 348, 607. The node of a footer
    // is named after its DC, as in Frame5, but stands third. A pop-up leaves no gap: dc3 gets 348
    // right after dc1.
    const char* nodes;
  } cases[] = {
      {"Default", 3, 1, "Frame1(89:dc1)Frame2(348:dc3)"},
      {"tabbed", 3, -1, "Frame1(89:dc1,dc2,dc3,paged)"},
      {"header tabbed", 4, -1, "Frame1(89:dc1)Frame2(348:dc2,dc3,dc4,paged)"},
      {"header tabbed footer", 5, -1, "Frame1(89:dc1)Frame2(348:dc2,dc3,dc4,paged)Frame5(607:dc5)"},
      {"header tabbed footer", 2, -1, "Frame1(89:dc1)Frame2(348:dc2)"},
      {"header tabbed footer", 1, -1, "Frame1(89:dc1)"},
      {"columns", 2, -1, ""},
  };
  def->servicename = "CreateStruct";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.frames));
    pugi::xml_document doc;
    // inode is a handle into doc and does not keep it alive, so doc has to exist until the nodes
    // have been read. Both are made anew for each case.
    def->inode = doc.append_child("iframes");
    def->layout = c.layout;
    TStructDef form(nullptr, "xl", "", "");
    form.Transid = "xl";
    form.PrimaryTable = "xl1";
    for (int i = 0; i < c.frames; ++i) {
      form.frames.push_back(std::make_unique<TFrm>(Frame(i + 1, "xl" + std::to_string(i + 1), false)));
      // Marks the one frame at that index; with -1 no index matches and the form has no pop-up.
      form.frames.back()->Popup = i == c.popup;
    }
    def->DoCreateTStruct(&form, &script);
    std::string nodes;
    for (pugi::xml_node f : def->inode.children()) {
      nodes += std::string(f.name()) + "(";
      // Just the part before the first comma is kept, so the remaining numbers of the attribute
      // are left unchecked.
      const std::string tlhw = f.attribute("tlhw").as_string();
      nodes += tlhw.substr(0, tlhw.find(',')) + ":";
      std::string dcs;
      for (pugi::xml_node dc : f.child("pages").children("dc")) dcs += (dcs.empty() ? "" : ",") + std::string(dc.text().as_string());
      nodes += dcs + (f.child("paged") ? ",paged" : "") + ")";
    }
    EXPECT_EQ(nodes, c.nodes);
    // Every DC has its table, whatever the word.
    for (int i = 1; i <= c.frames; ++i) EXPECT_NE(Columns("xl" + std::to_string(i)), "") << i;
  }
}

class SequenceRowsTest : public ImportStructDefTest {
 protected:
  void SetUp() override {
    ImportStructDefTest::SetUp();
    if (IsSkipped()) return;
    Exec("drop table if exists sequence");
    // No key and no required column, so a test can store a row with the few values it cares about;
    // the others read back empty.
    Exec("create table sequence (sequenceid numeric(15), transtype varchar(30), fieldname varchar(30), "
         "prefix varchar(20), activesequence char(1), prefixfield varchar(30), lastno numeric(10), "
         "noofdigits numeric(3), description varchar(60))");
  }
  // Puts the fields under a root element, because DoCreateSeqInfo goes through the children of the
  // document element. A text that does not parse is reported as a failure here.
  static pugi::xml_document Form(const std::string& fields) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(("<xord>" + fields + "</xord>").c_str()));
    return doc;
  }
  // Builds the places the code reads: the mode in a6 and the sequences under a7 and a41.
  static std::string Field(const std::string& name, const std::string& mode, const std::string& seqs) {
    return "<" + name + " cat=\"field\"><a6>" + mode + "</a6><a7><a41>" + seqs + "</a41></a7></" + name + ">";
  }
  // Leaves out sequenceid, which comes from the generator and is not known beforehand. Sorting by
  // field and prefix makes the text independent of the insertion order.
  std::string Stored() {
    return Rows("select fieldname, prefix, activesequence, description, lastno, prefixfield, noofdigits "
                "from sequence order by fieldname, prefix");
  }
};

TEST_P(SequenceRowsTest, FormRowsForEachAutoGeneratedField) {
  // Belongs to the field other, yet it keeps docno from getting its prefix old, since stored
  // prefixes are compared over the whole form without regard to case.
  Exec("insert into sequence (sequenceid, transtype, fieldname, prefix) values (7, 'xord', 'other', 'OLD')");
  KeepTrace();
  pugi::xml_document doc = Form(
      Field("docno", "AutoGenerate",
            "<l r=\"f\"><a42>IN'V</a42><a43>Invoices</a43><a44>100</a44><a45>false</a45><a53>br</a53>"
            "<a54>5</a54></l><l r=\"f\"><a42>old</a42><a44>1</a44></l>") +
      Field("refno", "autogenerate", "<l r=\"f\"><a42>IN'V</a42><a43>Ref</a43><a44>1</a44><a54></a54></l>") +
      Field("plain", "accept", "<l><a42>X</a42></l>") + "<dc1 cat=\"dc\"><a6>autogenerate</a6></dc1>");
  def->DoCreateSeqInfo("xord", "", &doc);
  // The one prefix stored before the call is kept; the same prefix twice
  // within the call makes two rows. lastno starts at 1.
  EXPECT_EQ(Stored(), "docno|IN'V|F|Invoices|1|br|5;other|OLD|||||;refno|IN'V|T|Ref|1||0;");
  EXPECT_EQ(TraceLinesStartingWith("Set Sequence in xord <<Sequence [ Name=old ] Already Exist...!>>"), 1);
  EXPECT_EQ(TraceLinesStartingWith("Seq_Name : IN'V <OK>"), 2);

  // A number of digits that is not whole fails naming the field; nothing is written.
  Exec("delete from sequence");
  // The first field is valid and the second is not. Inserting field by field would leave a row for
  // docno, so the count of 0 proves that the numbers are checked first.
  pugi::xml_document bad = Form(Field("docno", "autogenerate", "<l><a42>A</a42><a54>5</a54></l>") +
                                Field("lineno", "autogenerate", "<l><a42>B</a42><a54>5;drop</a54></l>"));
  try {
    def->DoCreateSeqInfo("xord", "", &bad);
    ADD_FAILURE() << "no error";
  } catch (const QvException& e) {
    EXPECT_NE(std::string(e.what()).find("lineno"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Scalar("select count(*) from sequence"), "0");
}

// Follows one field with two sequences, of which B is stored and A is not, through loading, saving
// and deleting.
TEST_P(SequenceRowsTest, FieldSequencesAreAddedAndExistingOnesKept) {
  pugi::xml_document doc = Form(Field("docno", "autogenerate",
                                      "<l r=\"f\"><a42>A</a42><a43>First</a43><a44>10</a44><a45>true</a45></l>"
                                      "<l r=\"t\"><a42>B</a42><a44>20</a44><a45>false</a45><a54>4</a54></l>"));
  TFld fld;
  // Spelt differently from the stored docno, as is XOrd in the call further down: both lookups
  // compare in lower case.
  fld.FieldName = "DocNo";
  fld.SequenceNode = doc.document_element().first_child().child("a7").child("a41");
  Exec("insert into sequence (sequenceid, transtype, fieldname, prefix, lastno) values (5, 'xord', 'docno', 'B', 77)");
  def->LoadSeqIds(&fld, "", "xord");
  // The value 20 is the start number from the XML; the stored lastno is 77.
  EXPECT_EQ(def->SeqIdList.Text(), "s5=20\n");
  def->SaveSeqInfo(fld.SequenceNode, "", "XOrd", "docno");
  // A is new and starts at 10 with 0 digits, because its a54 is missing. B keeps 77 and the empty
  // columns it was stored with, though the XML has other values.
  EXPECT_EQ(Stored(), "docno|A|T|First|10||0;docno|B|||77||;");
  EXPECT_EQ(def->SeqIdList.Count(), 2u);
  EXPECT_EQ(def->SeqIdList.ValueFromIndex(1), "10");
  // The delete goes by tempseqid, which neither loading nor saving has filled here.
  def->DeleteUnusedSeqs("", "");  // nothing marks a stored row as unused
  EXPECT_EQ(Scalar("select count(*) from sequence"), "2");

  // Compare only: the insert is a line, with the schema's table.
  Exec("delete from sequence");
  def->CompareOnly = true;
  def->SaveSeqInfo(fld.SequenceNode, "", "xord", "docno");
  // Both rows were deleted above, so A and B are each due for an insert again.
  ASSERT_EQ(script.Count(), 2u);
  // rfind from position 0 with the result 0 means that the line begins with this text. The
  // comparison stops at the bracket, because the id that follows is not known.
  EXPECT_EQ(script[1].rfind("Query=insert into sequence(sequenceid, prefix,transtype,fieldname,activesequence,description,"
            "prefixfield,lastno,noofdigits) values(", 0) ,
            0u);
  // The values for B after the id: F from false, two empty texts for the missing description and
  // prefix field, then 20 and 4 without quotes.
  EXPECT_NE(script[1].find(",'B','xord','docno','F','','',20,4)"), std::string::npos) << script[1];
  EXPECT_EQ(Scalar("select count(*) from sequence"), "0");
  // A start number that is not whole fails naming the field.
  pugi::xml_document bad = Form(Field("docno", "autogenerate", "<l><a42>C</a42><a44>1 or 1=1</a44></l>"));
  // The start number begins with a digit but holds a space and letters, so it must be refused as a
  // whole and not cut down to 1.
  EXPECT_THROW(def->SaveSeqInfo(bad.document_element().first_child().child("a7").child("a41"), "", "xord", "docno"),
               QvException);
}

TEST_P(SequenceRowsTest, ModeOfEntryChangeAddsOrKeepsTheFieldsRows) {
  pugi::xml_document doc = Form(Field("docno", "autogenerate", "<l><a42>A</a42><a44>5</a44><a45>true</a45></l>"));
  TFld auto_, accept, autoLower;
  auto_.FieldName = accept.FieldName = autoLower.FieldName = "docno";
  auto_.ModeofEntry = "AutoGenerate";
  autoLower.ModeofEntry = "autogenerate";
  accept.ModeofEntry = "accept";
  // The field with mode accept gets no sequence node, so the change away from numbering has to
  // manage without one.
  auto_.SequenceNode = autoLower.SequenceNode = doc.document_element().first_child().child("a7").child("a41");
  def->CreateLog = true;
  def->DoModeOfEntryChange(&auto_, &accept, "", "", "xord", "xord", &script);
  EXPECT_EQ(Stored(), "docno|A|T||5||0;");
  // Numbered no more, the field's rows stay with the numbers they gave,
  // and give none.
  Exec("update sequence set lastno = 9");
  def->DoModeOfEntryChange(&accept, &auto_, "", "", "xord", "xord", &script);
  // Just the active flag has changed, to F; the raised lastno of 9 is kept.
  EXPECT_EQ(Stored(), "docno|A|F||9||0;");
  // A mode that differs only in its letter case changes nothing.
  Exec("update sequence set activesequence = 'T'");
  def->DoModeOfEntryChange(&autoLower, &auto_, "", "", "xord", "xord", &script);
  EXPECT_EQ(Stored(), "docno|A|T||9||0;");
  // CreateLog is on, yet none of the three changes may leave a line: they work on the rows at
  // once.
  EXPECT_EQ(script.Count(), 0u);
}

// Tests written with TEST_P run just when their fixture is instantiated. A derived fixture does
// not take this over from its base, so each one needs its own line.
QV_ON_EVERY_ENGINE(ImportStructDefTest);
QV_ON_EVERY_ENGINE(SequenceRowsTest);

}  // namespace
}  // namespace qv::testing

namespace qv::testing {
namespace {

// The handlers bound to the structure import driver: a fixture form
// published new, then changed, in the action service's mode.
class PublishFormTest : public ImportStructDefTest {
 protected:
  // Loads a project and sets the action service before any form is published. custmast is made by
  // hand, since publishing ord does not create it.
  void SetUp() override {
    ImportStructDefTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../workflow/workflow");
    dbm->gf.CallService = "NexoAction";
    Exec("create table custmast (custmastid numeric(16) primary key, cust varchar(40), total numeric(14, 2))");
  }
  // Applies the edits in order, each to the first place that matches, so a later edit can build on
  // the text an earlier one produced. A text that is not found counts as a failure, because the
  // test would otherwise go on with an unchanged form.
  static std::string Ord(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
    std::string text = TestDataText("/definitions/import/ord.xml");
    for (const auto& [from, to] : edits) {
      const size_t at = text.find(from);
      if (at == std::string::npos) ADD_FAILURE() << "no " << from;
      else text.replace(at, from.size(), to);
    }
    return text;
  }
  // Publishes text with fresh handlers; "" or the failure's message.
  std::string Publish(const std::string& text, TStringList* lines = nullptr) {
    // New objects for each publication, so nothing remembered from the first one can influence the
    // second. The handlers have to be bound before the import starts.
    TImportDiff d(provider.get(), true);
    TImportStructDef h(provider.get());
    h.BindTo(d);
    h.CreateLog = true;
    try {
      // The parsed document goes into a shared pointer, which takes over its ownership. Failures
      // other than QvException are not caught and fail the test directly.
      d.ImportStructXMLandCreateTransactionTables("ord", std::shared_ptr<pugi::xml_document>(ParseXmlText(text)));
    } catch (const QvException& e) {
      return e.what();
    }
    // Reached after a successful import only; the lines of the form's differences are joined in
    // their order, ready for the script runner.
    if (lines)
      for (const auto& diff : d.GetStructDiffList())
        for (const std::string& line : diff->LogSQLScript->Items()) lines->Add(line);
    return "";
  }
};

// Publishes a form, stores a row, publishes a changed form and then runs the lines. The stored row
// shows at each stage what has happened to the data.
TEST_P(PublishFormTest, ANewFormGetsItsTablesThenItsChanges) {
  const std::pair<std::string, std::string> saved{"<a12>False</a12>", "<a12>True</a12>"};  // remark's
  // With this edit remark is a saved field and so has a column; without one the second half would
  // have nothing to remove.
  ASSERT_EQ(Publish(Ord({saved})), "");
  EXPECT_EQ(Columns("ordhdr"),
            "ordhdrid;cancel;sourceid;mapname;username;modifiedon;createdby;createdon;wkid;app_level;app_desc;"
            "app_slevel;cancelremarks;wfroles;docno;cust;amt;remark;");
  EXPECT_EQ(Columns("orditems"), "orditemsid;ordhdrid;orditemsrow;item;qty;");
  EXPECT_EQ(Columns("ordnote"), "ordnoteid;ordhdrid;ordnoterow;note;");

  // Rows present, then a field removed and one added: the new column is
  // there at once, the old one goes with the form's lines.
  Exec("insert into ordhdr (ordhdrid, docno, remark) values (1, 'A1', 'keep me')");
  TStringList lines;
  // The edits form a chain: the first of the new ones renames the opening tag and a1, the next
  // searches for the already renamed a1 to change caption and type, and the last closes the
  // renamed element.
  ASSERT_EQ(Publish(Ord({saved, {"<remark cat=\"field\">\n    <a1>remark</a1>", "<disc cat=\"field\">\n    <a1>disc</a1>"},
                         {"<a1>disc</a1><a2>Remark</a2><a3>Character</a3>", "<a1>disc</a1><a2>Disc</a2><a3>Numeric</a3>"},
                         {"</remark>", "</disc>"}}),
                    &lines),
            "");
  // Read before the lines are run: the old column and its text must still be there after the
  // second publication.
  EXPECT_EQ(Rows("select docno, remark from ordhdr"), "A1|keep me;");
  EXPECT_NE(Columns("ordhdr").find("disc;"), std::string::npos);
  EXPECT_NE(lines.Text().find("Query=alter table ordhdr drop column remark"), std::string::npos) << lines.Text();
  TDiffScriptRunner runner(provider.get());
  EXPECT_TRUE(runner.RunLines(lines).empty());
  // The leading semicolon makes this match a whole column name, so that no longer name ending in
  // remark could be taken for it.
  EXPECT_EQ(Columns("ordhdr").find(";remark;"), std::string::npos);
  EXPECT_EQ(Rows("select docno from ordhdr"), "A1;");
}

QV_ON_EVERY_ENGINE(PublishFormTest);

}  // namespace
}  // namespace qv::testing
