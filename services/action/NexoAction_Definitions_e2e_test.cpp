// The definition operations end to end: qvhost serving the action service,
// a second scratch database as the application database ("webapp", named
// by webqvpapp), on every test engine. A new form's WriteDefinition is
// stored whole; the routines not filled yet answer their error. A written
// form's list is read back through the report service.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "services/action/ActionHostTest.h"
#include "base/uJson.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

// Drives the definition operations through a served host and checks both what the client is
// answered and what ends up in two databases, the project and the application database. SetUp
// loads the same data set into both, then gives them different page rows, so a copy that happened
// and one that did not leave different results. Requests go out through Call, mostly built by
// AppRequest; afterwards Value and project->Rows read the project and AppRows reads the
// application database. The host finds its connections in the file that Servers writes, so a test
// that changes a connection must rewrite it before the call that depends on it.
class DefinitionsE2E : public ActionHostTest {
 protected:
  void SetUp() override {
    ActionHostTest::SetUp();
    // A skip or fatal failure inside the base SetUp returns only from that function, so it has to
    // be asked for here before project is used.
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../actionsvc/definitions");
    app = std::make_unique<ScratchProject>(GetParam());
    app->Load("../actionsvc/definitions");
    Servers(app->EntryXml("webapp"));
    // The project starts with two pages and one toolbar row, the application database with the
    // single page PageTsold. Several tests read PageTsold as the proof that nothing was copied, so
    // changing these rows changes their expected values.
    Exec("insert into qvpages (name, caption, blobno) values ('PageTsfsord', 'Order', 1)");
    Exec("insert into qvpages (name, caption, blobno) values ('PageIvsales', 'Sales', 1)");
    Exec("insert into qvtoolbar (stype, name, title) values ('t', 'fsord', 'Save')");
    app->Raw().Execute("insert into qvpages (name, caption, blobno) values ('PageTsold', 'Old', 1)");
  }
  void TearDown() override {
    ActionHostTest::TearDown();
    // Resetting an empty pointer does nothing, so this also holds when SetUp returned before the
    // application database was created.
    app.reset();
  }
  // The server's connections: the project and the application database's
  // entry as given.
  void Servers(const std::string& appEntry) {
    // Opening the stream truncates the file, so a second call replaces the earlier entries. The
    // temporary stream is closed at the end of the statement, which puts the whole text on disk
    // before the next request is sent.
    std::ofstream(folder + "/qvapps.xml") << "<connections>" << project->EntryXml("proj") << appEntry
                                          << "</connections>";
  }
  // A request naming the application database, with its entry.
  std::string AppRequest(const std::string& attributes, const std::string& session = "fs1") {
    // The connection entry travels in the body while webqvpapp names it in the attributes. A test
    // that wants no application database calls Request directly and leaves out both.
    return Request("webqvpapp=\"webapp\" " + attributes, app->EntryXml("webapp"), session);
  }
  // What a write stores besides the definition and the designer tables:
  // the page detail rows, the list views and the application properties
  // that number the page.
  void WritableProject() {
    // The drops tolerate a missing table, so this works whether or not the loaded data brought
    // one, and both tables start empty.
    Exec("drop table if exists qvpagedetail");
    Exec("create table qvpagedetail (name varchar(30), sname varchar(30), stype varchar(1))");
    Exec("drop table if exists lviews");
    Exec("create table lviews (name varchar(30), caption varchar(60), props text, blobno numeric(3), "
         "username varchar(30), transid varchar(10), createdon varchar(30), createdby varchar(30), "
         "updatedon varchar(30), updatedby varchar(30), importedon varchar(30), importedby varchar(30))");
    // The page tables of both databases with the columns the page placing
    // reads and the copy writes.
    for (ScratchProject* db : {project.get(), app.get()}) {
      // Dropping qvpages also discards the pages SetUp inserted, in both databases. Tests that
      // call this therefore start from empty page tables and can count only what their own writes
      // add.
      db->Raw().Execute("drop table qvpages");
      db->Raw().Execute(
          "create table qvpages (name varchar(30), caption varchar(60), props text, blobno numeric(3), "
          "createdon varchar(30), createdby varchar(30), updatedon varchar(30), updatedby varchar(30), "
          "importedon varchar(30), importedby varchar(30), type varchar(1), parent varchar(30), img varchar(30), "
          "visible varchar(1), pagetype varchar(30), icon varchar(30), ordno numeric(5), levelno numeric(3))");
    }
  }
  // Rows come back as one string, with columns parted by a slash and rows by a bar: two pages read
  // as "PageIvsales/Sales|PageTsfsord/Order".
  std::string AppRows(const std::string& sql) { return app->Rows(sql); }
  // The text is placed in the JSON unescaped and the result is compared as a whole, so a message
  // passed here must not contain characters that JSON escapes, such as double quotes.
  static std::string Error(const std::string& text) { return "{\"error\":[{\"msg\":\"" + text + "\"}]}"; }

  // Stays null until SetUp has passed its skip check.
  std::unique_ptr<ScratchProject> app;
};

// Both calls carry a definition that cannot be used: a form without an iframes node, and metadata
// whose element t is no designer table. The whole answer is compared, so anything appended to the
// error fails the test as well.
TEST_P(DefinitionsE2E, TheDefinitionRoutinesAnswerTheirErrorAndNothingReachesTheApplicationDatabase) {
  struct Case {
    std::string operation, attributes, second, answer;
  };
  const Case cases[] = {
      {"WriteDefinition", "transid=\"qvglo\" stype=\"t\"", "<root/>",
       Error("The form definition of qvglo has no iframes node.")},
      {"UpdateMETAdata", "", "<metadata><t/></metadata>", Error("MetaData refused: t: not a designer table")},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> params = {{"S", AppRequest(c.attributes)}};
    // The two operations spell their second parameter differently, sxml and sXML, so the names
    // cannot be merged into one.
    if (c.operation == "WriteDefinition") params.push_back({"sxml", c.second});
    if (c.operation == "UpdateMETAdata") params.push_back({"sXML", c.second});
    // No key ever follows a definition operation's answer.
    EXPECT_EQ(Call(c.operation, params), c.answer) << c.operation << " " << c.attributes;
  }
  // WriteDefinition was rolled back before any copy.
  EXPECT_EQ(AppRows("select name from qvpages order by name"), "PageTsold");
  // The project has one toolbar row from SetUp, so a copy of that table would show here as 1.
  EXPECT_EQ(AppRows("select count(*) from qvtoolbar"), "0");
  EXPECT_EQ(Value("select count(*) from qvpages"), "2");
}

// Session fs2 belongs to the clerk, while the request body claims the role default. Getting the
// refusal from all six operations shows that the claim in globalvars is not what decides.
TEST_P(DefinitionsE2E, OnlyTheServersDefinitionRoleReachesTheOperations) {
  const std::string refused = Error("Definitions may be changed only by a user with the role default");
  // The clerk's role is "clerk"; roles are whole names from the server's
  // session records, whatever the request claims.
  const std::string claims = "<globalvars><userroles>default</userroles></globalvars>";
  struct Case {
    std::string operation, second;
  };
  for (const Case& c : {Case{"WriteDefinition", "<root/>"}, Case{"DeleteDefinition", ""}, Case{"GetMETAdata", ""},
                        Case{"UpdateMETAdata", "<m/>"}, Case{"UpdateStructTables", ""},
                        Case{"CopyTableDataToAppDB", ""}}) {
    // One set of attributes serves all the operations: a form, its type and a table that may be
    // copied. The refusal thus comes from the role and not from a missing argument.
    std::vector<std::pair<std::string, std::string>> params = {
        {"S", Request("webqvpapp=\"webapp\" transid=\"fsord\" stype=\"t\" tablename=\"qvpages\"",
                      claims + app->EntryXml("webapp"), "fs2")}};
    if (c.operation == "WriteDefinition") params.push_back({"sxml", c.second});
    if (c.operation == "UpdateMETAdata") params.push_back({"sXML", c.second});
    EXPECT_EQ(Call(c.operation, params), refused) << c.operation;
  }
  // A copy of qvpages that slipped through would have replaced this row with the project's two
  // pages.
  EXPECT_EQ(AppRows("select name from qvpages"), "PageTsold");
}

// Success is answered with an empty string, so the answer alone cannot tell a copy from no copy
// and the rows have to be read. PageTsold vanishing shows that the target's rows are replaced, not
// added to.
TEST_P(DefinitionsE2E, CopyTableDataToAppDBReplacesTheApplicationTablesRows) {
  EXPECT_EQ(Call("CopyTableDataToAppDB", {{"S", AppRequest("transid=\"x\" tablename=\"qvpages\"")}}), "");
  EXPECT_EQ(AppRows("select name, caption from qvpages order by name"), "PageIvsales/Sales|PageTsfsord/Order");
  // Without the application database nothing is copied.
  Exec("insert into qvpages (name, caption, blobno) values ('PageTsnew', 'New', 1)");
  EXPECT_EQ(Call("CopyTableDataToAppDB", {{"S", Request("transid=\"x\" tablename=\"qvpages\"")}}), "");
  // The project now has three pages; the application database keeping two shows that the call
  // without webqvpapp left it alone.
  EXPECT_EQ(AppRows("select count(*) from qvpages"), "2");
  // Only plain names of existing tables.
  for (const std::string& table : {std::string("qvpages; delete from qvpages"), std::string("nosuch"),
                                   std::string("qvpages where 1=0"), std::string("")}) {
    // The refused name is echoed between single quotes, even when it is empty or carries further
    // SQL.
    const std::string answer =
        Call("CopyTableDataToAppDB", {{"S", AppRequest("transid=\"x\" tablename=\"" + table + "\"")}});
    EXPECT_EQ(answer, Error("'" + table + "' is not a table of the project")) << table;
  }
  // The counts of 2 here and 3 in the project show that the delete inside the first name ran in
  // neither database.
  EXPECT_EQ(AppRows("select count(*) from qvpages"), "2");
  EXPECT_EQ(Value("select count(*) from qvpages"), "3");
}

// Two checks have to come before any deletion: that the listed tables belong to the form, and that
// the application database can be opened. The page and structure counts at the end show that
// neither failure left a half-deleted form.
TEST_P(DefinitionsE2E, DeleteDefinitionChecksTheTransactionTablesAndOpensTheApplicationDatabaseFirst) {
  const auto remove = [&](const std::string& attributes) {
    return Call("DeleteDefinition", {{"S", AppRequest("transid=\"fsord\" stype=\"t\" " + attributes)}});
  };
  // In the first list fdhdr belongs to the form and quvexlog does not, so one foreign name is
  // enough to refuse the call. The second hides a statement behind a semicolon, the third names no
  // existing table.
  for (const std::string& tables : {std::string("fdhdr,quvexlog"), std::string("fdhdr;drop table quvexlog"),
                                    std::string("nosuch")}) {
    const std::string answer = remove("deltranstables=\"" + tables + "\"");
    EXPECT_NE(answer.find("is not a table of the form fsord"), std::string::npos) << tables << " " << answer;
  }
  // An application database that cannot be reached fails the call before
  // anything is deleted.
  Servers(app->EntryXml("webapp", "", 1));
  const std::string unreachable =
      Call("DeleteDefinition", {{"S", Request("webqvpapp=\"webapp\" transid=\"fsord\" stype=\"t\"",
                                              app->EntryXml("webapp", "", 1))}});
  // Only the beginning is compared, because the rest of the message is not fixed by this test.
  EXPECT_TRUE(unreachable.starts_with("{\"error\":[{\"msg\":\"Error in GetDBM.")) << unreachable;
  EXPECT_EQ(Value("select count(*) from qvpages"), "2");
  EXPECT_EQ(Value("select count(*) from tstructs where name = 'fsord'"), "1");
}

TEST_P(DefinitionsE2E, DeleteDefinitionRemovesThePublishedFormAndDropsExactlyItsListedTables) {
  // The rows planted here come in pairs: what belongs to fsord must go, and a neighbour must stay.
  // For qvpflds the neighbour is the form other, for the pages it is PageIvsales.
  Exec("insert into qvpflds (tstruct, fname) values ('fsord', 'docno')");
  Exec("insert into qvpflds (tstruct, fname) values ('other', 'x')");
  // The toolbar already holds a row of stype t for the same name from SetUp. Deletion goes by
  // stype tstruct and name together, so that older row survives as "t/fsord".
  Exec("insert into qvtoolbar (stype, name, title) values ('tstruct', 'fsord', 'Save')");
  Exec("insert into qv_layoutdesign (transid, content) values ('fsord', 'x')");
  Exec("insert into qvuseraccess (stype, sname, rname) values ('p', 'PageTsfsord', 'default')");
  // This table is not named in deltranstables, so it must outlive the form.
  Exec("create table fdextra (x varchar(5))");
  Servers(app->EntryXml("webapp"));
  // The form's own table, in any case; the designer tables this project
  // lacks are passed over.
  EXPECT_EQ(Call("DeleteDefinition", {{"S", AppRequest("transid=\"fsord\" stype=\"t\" deltranstables=\"FDHDR\"")}}),
            R"({"message":[{"msg":"Structure and DC tables removed successfully...!","transid":"fsord"}]})");
  EXPECT_EQ(Value("select count(*) from tstructs where name = 'fsord'"), "0");
  EXPECT_EQ(project->Rows("select tstruct from qvpflds"), "other");
  EXPECT_EQ(project->Rows("select stype, name from qvtoolbar order by stype"), "t/fsord");
  EXPECT_EQ(Value("select count(*) from qv_layoutdesign"), "0");
  EXPECT_EQ(project->Rows("select name from qvpages"), "PageIvsales");
  EXPECT_EQ(Value("select count(*) from qvuseraccess where sname = 'PageTsfsord'"), "0");
  EXPECT_EQ(AppRows("select name from qvpages"), "PageTsold");
  EXPECT_THROW(project->Raw().Execute("select * from fdhdr"), std::exception);
  // The table never received a row, so the zero only means that it can still be queried, unlike
  // fdhdr, whose select throws.
  EXPECT_EQ(Value("select count(*) from fdextra"), "0");
  // Deleted again, it is not there, whatever tables the request names.
  for (const char* attributes : {"", " deltranstables=\"FDHDR\""})
    EXPECT_EQ(Call("DeleteDefinition", {{"S", AppRequest(std::string("transid=\"fsord\" stype=\"t\"") + attributes)}}),
              Error("Structure fsord does not exist"))
        << attributes;
}

// No success for work not done: a form that is not there is not deleted,
// a table the copy does not take is not copied. What the database itself
// said of a refused statement is the operator's, in the host's log; the
// client is told the operation.
TEST_P(DefinitionsE2E, NoSuccessIsAnsweredForWorkNotDoneNorTheDatabasesOwnWords) {
  const bool pg = GetParam() == "postgre";
  // Dropping a column leaves the table in place, so the server goes on to send its statements and
  // the database refuses them. Without name the toolbar delete fails; without tstruct so do the
  // field delete and the refresh.
  Exec("alter table qvtoolbar drop column name");
  Exec("alter table qvpflds drop column tstruct");
  // logged is the fixed text that precedes the database's message in the host's log; an empty
  // value means the log is not looked at. The case that deletes fsord stands last, so the form is
  // still there for UpdateStructTables.
  struct Case {
    std::string operation, attributes, answer, logged;
  } cases[] = {
      {"DeleteDefinition", "transid=\"nosuch\" stype=\"t\"", Error("Structure nosuch does not exist"), ""},
      {"DeleteDefinition", "transid=\"nosuch\" stype=\"i\"", Error("Iview nosuch does not exist"), ""},
      {"CopyTableDataToAppDB", "transid=\"x\" tablename=\"fdhdr\"",
       Error("'fdhdr' is not a table that is copied to the application database"), ""},
      {"UpdateStructTables", "", Error("UpdateStructTables failed on the database"),
       "definition operation UpdateStructTables refused by the database: "},
      {"DeleteDefinition", "transid=\"fsord\" stype=\"t\"",
       Error("Definition not removed completely: delete from qvtoolbar where stype = 'tstruct' and name = 'fsord': "
             "refused by the database; delete from qvpflds where tstruct = 'fsord': refused by the database"),
       "definition operation delete from qvtoolbar where stype = 'tstruct' and name = 'fsord' refused by the database: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation + " " + c.attributes);
    EXPECT_EQ(Call(c.operation, {{"S", AppRequest(c.attributes)}}), c.answer);
    if (c.logged.empty()) continue;
    const std::string log = host->Output();
    const size_t at = log.find(c.logged);
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts out what follows the prefix up to the end of the line, which is the database's own
    // message. If no line break follows, the length becomes huge and substr stops at the end of
    // the log.
    const std::string said = log.substr(at + c.logged.size(), log.find('\n', at) - at - c.logged.size());
    // PostgreSQL says a column "does not exist", MySQL and MariaDB say "Unknown column".
    EXPECT_NE(said.find(pg ? "does not exist" : "Unknown column"), std::string::npos) << said;
  }
  EXPECT_EQ(AppRows("select name from qvpages"), "PageTsold");
}

// A form counts as out of step when its number of qvpflds rows differs from its number of fields.
// With no rows at the start, fsord has to be written on the first call.
TEST_P(DefinitionsE2E, UpdateStructTablesRewritesAFormOutOfStepAndCopiesTheTablesToTheApplicationDatabase) {
  const std::string fields = Value("select count(*) from qvpflds where tstruct = 'fsord'");
  ASSERT_EQ(fields, "0");
  // This row exists only in the application database, so the later comparison with the project's
  // rows holds only if the copy removes it.
  app->Raw().Execute("insert into qvpflds (tstruct, fname) values ('fsord', 'stale')");
  const std::string done = R"({"message":[{"msg":"Quvex core definition tables updated successfully."}]})";
  EXPECT_EQ(Call("UpdateStructTables", {{"S", AppRequest("")}}), done);
  const std::string written = project->Rows("select fname from qvpflds where tstruct = 'fsord' order by fname");
  EXPECT_NE(written.find("docno"), std::string::npos) << written;
  EXPECT_NE(written.find("amount"), std::string::npos) << written;
  EXPECT_EQ(Value("select count(*) from qvpdc where tstruct = 'fsord'"), "1");
  // The application database holds the form's rows, its own stale one gone.
  EXPECT_EQ(AppRows("select fname from qvpflds where tstruct = 'fsord' order by fname"), written);
  // A form whose rows count its fields is not written again.
  Exec("update qvpflds set caption = 'kept' where tstruct = 'fsord'");
  EXPECT_EQ(Call("UpdateStructTables", {{"S", AppRequest("")}}), done);
  // The caption kept is a marker: writing the form again would replace it with the captions of the
  // definition.
  EXPECT_EQ(Value("select count(*) from qvpflds where tstruct = 'fsord' and caption <> 'kept'"), "0");
  // Without an application database nothing is copied; the answer is the same.
  Exec("delete from qvpflds where fname = 'docno'");
  EXPECT_EQ(Call("UpdateStructTables", {{"S", Request("")}}), done);
  // Deleting docno left the project one row short, so the form was written again and has the row
  // back. The application database still has the docno of the earlier copy.
  EXPECT_EQ(AppRows("select count(*) from qvpflds where fname = 'docno'"), "1");
  EXPECT_EQ(Value("select count(*) from qvpflds where fname = 'docno'"), "1");
}

// Replacing a form's rows must be all or nothing: when the new ones fail, the old row is still
// there, qvpdc holds nothing and no copy is made.
TEST_P(DefinitionsE2E, AFormWhoseRowsCannotBeWrittenKeepsItsOldRowsAndFailsTheRefresh) {
  // The name old has exactly three letters, so it fits the column after it is narrowed to three,
  // while names such as docno and amount do not.
  Exec("insert into qvpflds (tstruct, fname) values ('fsord', 'old')");
  // No field name of the form fits any more.
  Exec(GetParam() == "postgre" ? "alter table qvpflds alter column fname type varchar(3)"
                               : "alter table qvpflds modify fname varchar(3)");
  // The client is told the form; what the database said is the operator's.
  EXPECT_EQ(Call("UpdateStructTables", {{"S", AppRequest("")}}), Error("Struct tables of form fsord not written"));
  // The search runs from the end of the log, so the last mention is the one examined, and the
  // database's reason must stand on that same line.
  const std::string log = host->Output();
  const std::string logged = "Struct tables of form fsord not written";
  const size_t at = log.rfind(logged);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find(GetParam() == "postgre" ? "too long" : "Data too long"), std::string::npos) << line;
  EXPECT_EQ(project->Rows("select fname from qvpflds"), "old");
  EXPECT_EQ(Value("select count(*) from qvpdc"), "0");
  EXPECT_EQ(AppRows("select count(*) from qvpflds"), "0");
}

// Three secrets are looked for in the trace files: a password in the request, another in the
// definition text, and the session's key.
TEST_P(DefinitionsE2E, TracesCarryNoSecretOfTheRequest) {
  const std::string request = Request("webqvpapp=\"webapp\" trace=\"true\" transid=\"x\" stype=\"t\" tablename=\"qvpages\"",
                                      "<pwd>sec-ret-77</pwd>" + app->EntryXml("webapp"));
  EXPECT_EQ(Call("CopyTableDataToAppDB", {{"S", request}}), "");
  EXPECT_EQ(Call("WriteDefinition", {{"S", request}, {"sxml", "<root><password>sec-ret-78</password></root>"}}),
            Error("The form definition of x has no iframes node."));
  const std::string traces = FileTexts(folder, ".txt");
  // Both headings must be present first. Without them the traces might be missing altogether, and
  // the searches for secrets would pass without showing anything.
  ASSERT_NE(traces.find("Received XML :  "), std::string::npos);
  ASSERT_NE(traces.find("Received SXML :  "), std::string::npos);
  EXPECT_EQ(traces.find("sec-ret-77"), std::string::npos);
  EXPECT_EQ(traces.find("sec-ret-78"), std::string::npos);
  EXPECT_EQ(traces.find(Key("fs1", "admin")), std::string::npos);
}

TEST_P(DefinitionsE2E, AWrittenFormIsStoredWithItsTablesDesignerRowsPageAndListView) {
  WritableProject();
  std::string xml = TestDataText("/formdata/fdord.xml");
  // The sample definition gets the parts a written form needs before its closing tag. Without the
  // iframes node the write would be answered with an error, as for qvglo above.
  xml.insert(xml.rfind("</root>"),
             "<iframes cat=\"iframes\"/><temp><defpage>False</defpage><listview>true</listview>"
             "<fcaption>Orders</fcaption></temp>");
  const std::string answer = Call("WriteDefinition", {{"S", AppRequest("transid=\"fdord\" stype=\"t\"")}, {"sxml", xml}});
  EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  // A success message does not rule out an error in the same answer, so both are checked.
  EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
  EXPECT_EQ(Value("select count(*) from tstructs where name = 'fdord'"), "1");
  EXPECT_NE(Value("select count(*) from qvpdc where lower(tstruct) = 'fdord'"), "0");
  EXPECT_EQ(Value("select count(*) from qvpages where name = 'PageTsfdord'"), "1");
  EXPECT_EQ(Value("select count(*) from lviews where transid = 'fdord'"), "1");
  EXPECT_EQ(Value("select caption from lviews where transid = 'fdord'"), "Orders");  // the caption sent
  // Limits the lookup to this test's own database; information_schema can also list a table of the
  // same name elsewhere on the server.
  const std::string schema = GetParam() == "postgre" ? "current_schema()" : "database()";
  EXPECT_EQ(Value("select count(*) from information_schema.tables where table_name = 'fdhdr' and "
                  "table_schema = " + schema),
            "1");
}

// A definition whose text refers to what is no Unicode character (beyond
// U+10FFFF, a surrogate) is refused as one of bytes that are no UTF-8:
// nothing of it reaches the database.
TEST_P(DefinitionsE2E, ADefinitionReferringToNoUnicodeCharacterIsRefusedAndNothingStored) {
  WritableProject();
  const std::string refused = "The XML text holds a character reference to no Unicode character";
  std::string form = TestDataText("/formdata/fdord.xml");
  form.insert(form.rfind("</root>"), "<iframes cat=\"iframes\"/><temp><defpage>False</defpage><listview>true</listview>"
                                     "<fcaption>Orders CAPTION</fcaption></temp>");
  const std::string report = "<root><sales cat=\"iview\"><a1>sales</a1><a2>Sales CAPTION</a2><a3>fsord</a3></sales></root>";
  // The references sit at the edges: hexadecimal 110000 is the first value past 10FFFF, 1114112 is
  // the same number in decimal, and D800 is the first surrogate. The last case takes the path for
  // reports instead of forms.
  struct Case {
    std::string attributes, definition, reference;
  } const cases[] = {
      {"transid=\"fdord\" stype=\"t\"", form, "&#x110000;"},
      {"transid=\"fdord\" stype=\"t\"", form, "&#xD800;"},
      {"transid=\"salesx\" stype=\"i\"", report, "&#1114112;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes + " " + c.reference);
    std::string definition = c.definition;
    // Seven is the length of CAPTION, so "Orders CAPTION" becomes "Orders &#x110000;". Only the
    // first occurrence is replaced, so the word must not appear earlier in the definition.
    definition.replace(definition.find("CAPTION"), 7, c.reference);
    const std::string answer = Call("WriteDefinition", {{"S", AppRequest(c.attributes)}, {"sxml", definition}});
    EXPECT_TRUE(answer.starts_with("{\"error\":[{\"msg\":\"")) << answer;
    EXPECT_NE(answer.find(refused), std::string::npos) << answer;
  }
  EXPECT_EQ(Value("select count(*) from tstructs where name = 'fdord'"), "0");
  EXPECT_EQ(Value("select count(*) from lviews"), "0");
  EXPECT_EQ(Value("select count(*) from qvpages where name in ('PageTsfdord', 'PageIvsalesx')"), "0");
}

TEST_P(DefinitionsE2E, AWrittenFormKeepsTheUserActionsOfItsStoredDefinition) {
  WritableProject();
  // fsord's definition as the designer writes it back: no user actions.
  std::string xml = TestDataText("/formsvc/fsord.xml");
  // The added 10 is the length of the closing tag, so the erased range runs from the opening tag
  // through the end of the closing one.
  xml.erase(xml.find("<actions>"), xml.find("</actions>") + 10 - xml.find("<actions>"));
  xml.insert(xml.rfind("</root>"), "<iframes cat=\"iframes\"/><temp><fcaption>Order</fcaption></temp>");
  const std::string answer = Call("WriteDefinition", {{"S", AppRequest("transid=\"fsord\" stype=\"t\"")}, {"sxml", xml}});
  EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  // Reads the stored definition directly from the project's database instead of trusting the
  // service's answer.
  auto manager = project->Manager();
  manager->gf.StartPath = folder;
  TQvProvider provider(manager.get());
  const std::string stored = XmlText(*provider.GetStructure("tstructs", "fsord", "", ""));
  for (const std::string action : {"<fl localnum=\"1\" apply=\"On Form Load\">", "<dl localnum=\"1\"",
                                   "<saveorder localnum=\"1\"><s1 op=\"5\" id=\"1\" task=\"save\">", "<lc "})
    EXPECT_NE(stored.find(action), std::string::npos) << action << " in " << stored;
  // The temp node only carries instructions for the write and must not become part of the stored
  // form.
  EXPECT_EQ(stored.find("<temp>"), std::string::npos);
  // The kept actions run: the stored form's save action saves an order.
  const std::string row = "<varlist><row><qvp_recid1>0</qvp_recid1><docno>W-1</docno><amount>12.5</amount>"
                          "<status>Open</status></row></varlist>";
  const std::string saved = Call(
      "RemoteDoAction", {{"S", Request("stype=\"tstructs\" sname=\"fsord\" actname=\"saveorder\"", row)}, {"sxml", ""}});
  EXPECT_NE(saved.find("{\"save\": \"success\"}"), std::string::npos) << saved;
  EXPECT_EQ(Value("select count(*) from fdhdr where docno = 'W-1'"), "1");
}

// Writes the same form twice, first under its present table name and then with the items frame
// renamed, and follows the effects through the data, the designer tables, the page and the list
// view up to what the report service returns.
TEST_P(DefinitionsE2E, ARewrittenFormCarriesItsRenamedFrameTableHidesItsPageAndListsItsRows) {
  WritableProject();
  // Every list reads the workflow columns, which the platform's header
  // tables carry.
  Exec("alter table fdhdr add wkid varchar(15)");
  Exec("alter table fdhdr add app_desc numeric(3)");
  Exec("delete from fditems");
  Exec("delete from fdhdr");
  Exec("insert into fdhdr (fdhdrid, docno, amount, status, modifiedon) values "
       "(1, 'ORD-1', 12.5, 'Open', '2026-01-02 10:00:00'), (2, 'ORD-2', 30, 'Closed', '2026-01-03 10:00:00')");
  Exec("insert into fditems (fditemsid, fdhdrid, fditemsrow, item, qty) values "
       "(11, 1, 1, 'Bolt', 4), (12, 1, 2, 'Nut', 8), (13, 2, 1, 'Pin', 1)");
  // Both writes start from the same sample file, so they differ only in the frame's table name and
  // the extra temp nodes. Sixteen is the length of the a5 element with fditems in it.
  const auto write = [&](const std::string& frameTable, const std::string& temp) {
    std::string xml = TestDataText("/formdata/fdord.xml");
    xml.replace(xml.find("<a5>fditems</a5>"), 16, "<a5>" + frameTable + "</a5>");
    xml.insert(xml.rfind("</root>"), "<iframes cat=\"iframes\"/><temp><listview>true</listview>"
                                     "<fcaption>Orders</fcaption>" + temp + "</temp>");
    return Call("WriteDefinition", {{"S", AppRequest("transid=\"fdord\" stype=\"t\"")}, {"sxml", xml}});
  };
  const auto visible = [&] { return Value("select visible from qvpages where name = 'PageTsfdord'"); };
  std::string answer = write("fditems", "<defpage>False</defpage>");
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  // The spelling of defpage matters: with "False" the page stays visible as T, while "false" in
  // the second write turns it to F.
  EXPECT_EQ(visible(), "T");

  // The designer renamed the items frame's table and asks its rows carried
  // and the old table dropped; the page is hidden this time.
  answer = write("fdlines", "<defpage>false</defpage><changeddc>fditems~fdlines~yes</changeddc>");
  // The changeddc value reads old table, new table, then yes to drop the old one. Rows keep their
  // ids under the new key name: fditemsid 11 becomes fdlinesid 11.
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("\"error\""), std::string::npos) << answer;
  // The new table's qty keeps the field's two decimals.
  EXPECT_EQ(project->Rows("select fdlinesid, fdhdrid, item, qty from fdlines order by fdlinesid"),
            "11/1/Bolt/4.00|12/1/Nut/8.00|13/2/Pin/1.00");
  const std::string schema = GetParam() == "postgre" ? "current_schema()" : "database()";
  EXPECT_EQ(Value("select count(*) from information_schema.tables where table_name = 'fditems' and "
                  "table_schema = " + schema),
            "0");
  EXPECT_EQ(project->Rows("select lower(tablename) from qvpdc where lower(tstruct) = 'fdord' order by dname"),
            "fdhdr|fdlines");
  EXPECT_EQ(visible(), "F");
  // One list view, the rewritten one.
  EXPECT_EQ(project->Rows("select name from lviews where transid = 'fdord'"), "fdord");

  // The report service lists the form's rows through the written view.
  const std::unique_ptr<host::testing::HostProcess> reports = StartServiceHost(QV_NEXOIVIEW_PATH, folder);
  // A second host is started on the same folder, so it works with the connections file written for
  // the first.
  ASSERT_NE(reports->Port(), 0);
  const host::testing::HttpAnswer listed = host::testing::Http(
      reports->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetLView",
      R"({"getlview":{"qvpapp":"proj","name":"fdord","s":"fs1","pageno":"1","pagesize":"10"}})",
      {{"Content-Type", "application/json"}});
  EXPECT_EQ(listed.status, 200) << listed.body;
  // Parsing is told not to throw. Text that is no JSON gives a discarded value, which fails the
  // is_object check below and prints the body.
  Json list = Json::parse(listed.body, nullptr, false);
  if (list.is_object() && list.contains("result") && list["result"].is_array()) list = list["result"][0];
  ASSERT_TRUE(list.is_object() && list.contains("row") && list["row"].is_array()) << listed.body;
  // Two rows are the two orders in fdhdr; the three item rows do not multiply the list.
  EXPECT_EQ(list["row"].size(), 2u) << listed.body;
  for (const std::string docno : {"ORD-1", "ORD-2"}) EXPECT_NE(listed.body.find(docno), std::string::npos) << listed.body;
}

// Supplies the engine name that GetParam returns, such as postgre; the TEST_P bodies do not run
// without such an instantiation.
QV_ON_EVERY_ENGINE(DefinitionsE2E);

}  // namespace
}  // namespace qv::testing
