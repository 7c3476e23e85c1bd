// The steps of the custom views, prints, PDF images, page details and types,
// workflow tables, PDF flags, messages, profiles and publishing: their
// statements per engine and their conversions on fixtures.
#include <gtest/gtest.h>

#include "metadata/uXmlText.h"
#include "upgrade/uInboxDefinitions.h"
#include "upgrade/uOracleSpelling.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

// Tests that pretend another engine compare the recorded statement text, because a foreign
// spelling need not run on the engine under test. The others let a step work on fixture rows and
// read the tables back.
class UpgradeViewStepsTest : public TUpgradeStepsTest {
 protected:
  // GetParam names the engine the test really runs on, and PretendEngine leaves it alone, so this
  // answers which SQL can execute here.
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  // Returns a copy, so one step's list can be kept while later steps refill the shared one. The
  // list holds the statements of this step alone, which lets callers compare it whole or by fixed
  // index.
  std::vector<std::string> StatementsOf(const std::string& step) {
    RunStep(step);
    return statements;
  }
  // The text has to be well formed, since the parsed document is dereferenced at once; a broken
  // definition must be inserted with plain SQL instead.
  void Store(const std::string& table, const std::string& name, const std::string& xml) {
    auto doc = ParseXmlText(xml);
    provider->SetStructure(table, name, name, *doc, false);
  }
};

// A word is converted only where it stands as a column's type. In "image image" the first word is
// the column and stays, while the second becomes BLOB; userimage and textcol contain type words
// and stay too. Types already outside the conversion, such as blob and nvarchar(20), pass through
// unchanged.
TEST(OracleSpelling, TypesChangeNamesStay) {
  struct Case {
    const char *ms, *oracle;
  };
  const Case cases[] = {
      {"create table t (name varchar(25), props varchar(MAX), n numeric(3,2), d datetime)",
       "create table t (name VARCHAR2(25), props NCLOB, n NUMBER(3,2), d DATE)"},
      {"create table t (image image, text text not null, b varbinary(max), userimage blob)",
       "create table t (image BLOB, text NCLOB not null, b BLOB, userimage blob)"},
      {"alter table t add textcol nvarchar(20)", "alter table t add textcol nvarchar(20)"},
  };
  for (const Case& c : cases) EXPECT_EQ(OracleSpelling(c.ms), c.oracle);
}

// The statements are compared as text, so a step counts as correct even where the real engine
// refuses what it was given.
TEST_P(UpgradeViewStepsTest, StatementsPerEngine) {
  const std::string msViews =
      "create table qvcustomviews (name varchar(25), caption varchar(25), props varchar(MAX), "
      "blobno numeric(3), updatedon varchar(25), readonly varchar(1), updusername varchar(25), "
      "primary key (name, blobno))";
  const std::string oraViews =
      "create table qvcustomviews (name VARCHAR2(25), caption VARCHAR2(25), props NCLOB, "
      "blobno NUMBER(3), updatedon VARCHAR2(25), readonly VARCHAR2(1), updusername "
      "VARCHAR2(25), primary key (name, blobno))";
  // Differs from the MS SQL text only in props, where varchar(MAX) becomes text.
  const std::string myViews =
      "create table qvcustomviews (name varchar(25), caption varchar(25), props text, "
      "blobno numeric(3), updatedon varchar(25), readonly varchar(1), updusername varchar(25), "
      "primary key (name, blobno))";
  const std::string oraMessage =
      "CREATE TABLE QVMESSAGE (MSGID NUMBER(15), GROUPID NUMBER(15), FROMWHOM VARCHAR2(30), "
      "TOWHOM VARCHAR2(30), FROMSTATUS NUMBER(2), TOSTATUS NUMBER(2), UPDDATETIME VARCHAR2(30), "
      "READSTATUS NUMBER(2), MESSAGE VARCHAR2(4000), TOWHOMS VARCHAR2(3000))";
  const std::string genMessage =
      "CREATE TABLE QVMESSAGE (MSGID NUMERIC(15), GROUPID NUMERIC(15), FROMWHOM VARCHAR(30), "
      "TOWHOM VARCHAR(30), FROMSTATUS NUMERIC(2), TOSTATUS NUMERIC(2), UPDDATETIME VARCHAR(30), "
      "READSTATUS NUMERIC(2), MESSAGE VARCHAR(4000), TOWHOMS VARCHAR(3000))";
  // The first two members are the two readings of the database type handed to PretendEngine; they
  // can differ, as in PostgreSQL and postgre. The message member points into the strings above,
  // which must outlive the table. An empty upload means that the step issues no statement.
  struct Case {
    const char *stored, *normalised;
    std::string views;
    const char *pdfimage, *appvars, *message, *profile, *wfCondition, *upload;
  };
  const Case cases[] = {
      {"oracle", "oracle", oraViews, "alter table pdfimage modify(name varchar2(50))",
       "alter table connections add appvars Nclob", oraMessage.c_str(),
       "create table qvuserprofile (username varchar2(50), userprofile Nclob, blobno number(3))",
       "alter table qvattachworkflow add wf_condition Nclob",
       "ALTER TABLE P.PublishProps ADD UPLOADTYPE VARCHAR2(4) DEFAULT 'FTP' "},
      {"ms sql", "ms sql", msViews, "alter table pdfimage alter column name varchar(50)",
       "alter table connections add appvars varchar(MAX)", genMessage.c_str(),
       "create table qvuserprofile (username varchar(50), userprofile longtext, blobno "
       "numeric(3))",
       "alter table qvattachworkflow add wf_condition varchar(MAX)",
       "ALTER TABLE P.PublishProps ADD UPLOADTYPE VARCHAR(4) DEFAULT 'FTP' "},
      // PostgreSQL and Access take Oracle's statements where the step falls
      // back to them, and no publishing statement at all.
      {"PostgreSQL", "postgre", oraViews, "alter table pdfimage modify(name varchar2(50))",
       "alter table connections add appvars Nclob", genMessage.c_str(),
       "create table qvuserprofile (username varchar(50), userprofile longtext, blobno "
       "numeric(3))",
       "alter table qvattachworkflow add wf_condition varchar(MAX)", ""},
      {"access", "access", oraViews, "alter table pdfimage modify(name varchar2(50))",
       "alter table connections add appvars Nclob", genMessage.c_str(),
       "create table qvuserprofile (username varchar(50), userprofile longtext, blobno "
       "numeric(3))",
       "alter table qvattachworkflow add wf_condition varchar(MAX)", ""},
      // MySQL and MariaDB in MySQL's spelling.
      {"mariadb", "mariadb", myViews, "alter table pdfimage modify name varchar(50)",
       "alter table connections add appvars Text", genMessage.c_str(),
       "create table qvuserprofile (username varchar(50), userprofile longtext, blobno "
       "numeric(3))",
       "alter table qvattachworkflow add wf_condition LONGTEXT",
       "ALTER TABLE P.PublishProps ADD UPLOADTYPE VARCHAR(4) DEFAULT 'FTP' "},
  };
  // The publishing statement is qualified with the project name, so a fixed P makes its text
  // predictable. The real name is put back after the loop.
  const std::string project = dbm->Connection->ProjectName;
  dbm->Connection->ProjectName = "P";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PretendEngine(c.stored, c.normalised);
    // Here the whole list is compared, so an additional statement would fail the case; the checks
    // with at(0) look at a step's first statement and ignore the rest.
    EXPECT_EQ(StatementsOf("createqvcustomviews"), std::vector<std::string>{c.views});
    EXPECT_EQ(StatementsOf("alterpdfimagetable").at(0), c.pdfimage);
    Exec("drop table if exists qvuserlevelgroups");  // a case before made it
    auto workflow = StatementsOf("Workflowrelated");
    // Stops the test before the fixed index below could read past the end of a shorter list.
    ASSERT_GE(workflow.size(), 8u);
    EXPECT_EQ(workflow[6], c.appvars);
    EXPECT_EQ(StatementsOf("createqvmessagetable").at(0), c.message);
    EXPECT_EQ(StatementsOf("createuserprofiletables").at(0), c.profile);
    auto attach = StatementsOf("updateqvattachworkflow");
    // CONDITION is a reserved word in MySQL and MariaDB, so the old column has to stand in
    // backticks there. Building a std::string makes this a comparison of text and not of pointers.
    const std::string condition = c.normalised == std::string("mariadb") ? "`condition`" : "condition";
    // The order matters: the new column must exist before the update can copy the old values into
    // it.
    EXPECT_EQ(attach, (std::vector<std::string>{
                          c.wfCondition, "update qvattachworkflow set wf_condition = " + condition}));
    // PostgreSQL and Access give an empty list, on which front() must not be called; the empty
    // string stands for it and matches their table entry.
    auto upload = StatementsOf("AlterPublishPropsTable");
    EXPECT_EQ(upload.empty() ? std::string() : upload.front(), c.upload);
  }
  dbm->Connection->ProjectName = project;
}

TEST_P(UpgradeViewStepsTest, PrintKeysOnMsSqlDropNothingMissingAndAFailureIsShown) {
  // The key lookups read sys.objects, which the test engines lack: no key is
  // found and none dropped.
  TRecordingHost host;
  Exec("drop table if exists printprops");
  Exec("create table printprops (name varchar(30), caption varchar(60), blobno numeric(3))");
  // The null name is a row that a change of the column to not null has to refuse.
  Exec("insert into prints (name, caption, blobno) values (null, 'x', 1)");
  PretendEngine("ms sql", "ms sql");
  // The engine is created after PretendEngine and given the recording host before the step is
  // dispatched, so that the failure message lands in host.messages.
  engine = Engine();
  engine->host = &host;
  ClearTrace();
  Dispatch(*engine, "AlterPrintsTable");
  // Without this check an empty list would let the loop below pass without having looked at
  // anything.
  ASSERT_FALSE(statements.empty());
  for (const std::string& s : statements) EXPECT_EQ(s.find("Drop"), std::string::npos) << s;
  // The first column change fails (MS SQL's form on a test engine, like a
  // null name on MS SQL): the message is shown and nothing more runs.
  EXPECT_EQ(statements, std::vector<std::string>{
                            "Alter table prints alter column name varchar(25) not null"});
  EXPECT_EQ(host.messages.size(), 1u);

}

TEST_P(UpgradeViewStepsTest, PageDetailsAndPageTypesFromPageDefinitions) {
  Exec("drop table if exists qvpagedetail");
  Exec("create table qvpagedetail (name varchar(15), sname varchar(15), stype varchar(1))");
  // This row has no counterpart in the definition of p1, so it must be gone after the step.
  Exec("insert into qvpagedetail values ('p1', 'stale', 't')");
  // Adding a column that already exists would fail, so it is added only where the table lacks it.
  if (!provider->FieldFound("pagetype", "qvpages")) Exec("alter table qvpages add pagetype varchar(15)");
  // Only some children yield details: a gives r1 as i, tstruct__f1 gives f1 as t, and b gives t1
  // as r. The category is matched by case here, so c with "Tree" gives nothing; neither do d, an
  // img, and e, which has no name.
  Store("qvpages", "p1",
        "<root><a cat=\"iview\" name=\"r1\"/><tstruct__f1 cat=\"tstruct\" transid=\"f1\"/>"
        "<b cat=\"tree\" transid=\"t1\"/><c cat=\"Tree\" transid=\"t2\"/><d cat=\"img\"/>"
        "<e cat=\"iview\"/></root>");
  Store("qvpages", "p2", "<root><a cat=\"cntr\"/><b cat=\"cntr\"/><view__r2 cat=\"iview\"/></root>");
  Store("qvpages", "p3", "<root><tstruct__f1 cat=\"tstruct\" transid=\"f1\"/></root>");
  Store("qvpages", "inbox", XmlText(*InboxPageDocument()));
  Store("qvpages", "p4", "<root><c cat=\"cntr\"/><tree__t1 cat=\"TREE\"/></root>");
  // Store cannot be used for this cut-off XML. The page must not stop the steps from handling the
  // others: it ends up with no detail rows and an empty page type.
  Exec("insert into qvpages (name, caption, props, blobno) values ('bad', 'Bad', '<root', 1)");

  // p1: the last object child (e, no "__") names nothing.
  RunStep("Createqvpagedetail");
  // p2 and p4 have no rows because view__r2 carries no name attribute and tree__t1 no transid; the
  // part after "__" is not used for details.
  EXPECT_EQ(Rows("select name, sname, stype from qvpagedetail order by name, stype"),
            "inbox|inbox|i;p1|r1|i;p1|t1|r;p1|f1|t;p3|f1|t;");
  RunStep("UpdPageType");
  // The type is a letter for the category followed by the object's name, so p3 gives t and f1.
  // Unlike the details, it accepts "TREE" in p4 and takes t1 from the element name. One cntr child
  // leaves p4 as rt1, while p2 with two becomes stem.
  EXPECT_EQ(Rows("select name, pagetype from qvpages order by name"),
            "bad|;inbox|iinbox;p1|;p2|stem;p3|tf1;p4|rt1;");
}

TEST_P(UpgradeViewStepsTest, WorkflowMembershipsSeededOnlyIntoANewTable) {
  Exec("insert into qvusers (username, usergroup) values ('ann', 'sales')");
  // A user without a group still gets a membership row, with the group left null.
  Exec("insert into qvusers (username, usergroup) values ('bob', null)");
  if (OnMariaDb()) {
    RunStep("Workflowrelated");
    EXPECT_EQ(Rows("select username, usergroup, enddate from qvuserlevelgroups order by username"),
              "ann|sales|;bob||;");
    EXPECT_NE(Scalar("select startdate from qvuserlevelgroups where username = 'ann'"), "");
  } else {
    // The Oracle spelling does not run here; the table comes from elsewhere.
    Exec("drop table if exists qvuserlevelgroups");
    Exec("create table qvuserlevelgroups (username varchar(30), usergroup varchar(30), "
         "startdate timestamp, enddate timestamp)");
  }
  // A repeated walk finds the table: memberships given meanwhile stay.
  Exec("insert into qvuserlevelgroups (username, usergroup) values ('ann', 'buyers')");
  // On MariaDB this holds the two seeded rows and the added one, elsewhere only ann with buyers.
  // Seeding again would therefore show up on either kind of engine, as a repeated or as a new ann
  // with sales.
  const std::string before = Rows("select username, usergroup from qvuserlevelgroups order by 1, 2");
  RunStep("Workflowrelated");
  EXPECT_EQ(Rows("select username, usergroup from qvuserlevelgroups order by 1, 2"), before);
  // The search text includes the opening bracket, so a statement that names the table in another
  // way does not fail the check.
  for (const std::string& s : statements)
    EXPECT_EQ(s.find("qvuserlevelgroups("), std::string::npos) << s;
}

TEST_P(UpgradeViewStepsTest, FormsWithPdfLayoutsAreMarked) {
  Store("tstructs", "f1", "<root name=\"f1\" caption=\"Form 1\"><a/></root>");
  Store("tstructs", "f2", "<root name=\"f2\" caption=\"Form 2\"/>");
  Exec("insert into pdfprops (name, transid, blobno) values ('l1', 'f1', 1)");
  Exec("insert into pdfprops (name, transid, blobno) values ('l2', 'f1', 1)");
  // The layout for f2 has blobno 2 where those for f1 have 1, and f2 is expected to stay unmarked.
  Exec("insert into pdfprops (name, transid, blobno) values ('l3', 'f2', 2)");
  TRecordingHost host;
  engine = Engine();
  engine->host = &host;
  ClearTrace();
  Dispatch(*engine, "updatepdfflagtotstructsxml");
  EXPECT_STREQ(provider->GetStructure("tstructs", "f1", "", "")->document_element().attribute("pdf").value(),
               "yes");
  // The attribute must be absent altogether; a value such as "no" would fail here.
  EXPECT_FALSE(provider->GetStructure("tstructs", "f2", "", "")->document_element().attribute("pdf"));
  EXPECT_EQ(host.steps, 2);
  // Two layouts belong to f1, yet it is marked and traced once.
  EXPECT_EQ(TraceCount("PDF attributes is set for TStruct f1 - f1"), 1);
}

// Parameterised tests run only once their suite is instantiated with values; the plain
// OracleSpelling test does not depend on this.
QV_ON_EVERY_ENGINE(UpgradeViewStepsTest);

}  // namespace
}  // namespace qv
