// A publication of a form as one unit, end to end through qvhost on every
// test engine, MariaDB's schema statements committing at once included: a
// write that fails leaves neither its definition nor the tables and columns
// it made, whether it fails at a schema statement or after the definition
// was stored, and keeps every column the old definition names;
// publications of one form at the same time run one after the
// other and leave one whole definition.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "services/action/PublishActionFixture.h"

namespace qv::testing {
namespace {

class PublishUnitsE2E : public PublishE2E {
 protected:
  void SetUp() override {
    PublishE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreOrderForm("<publish localnum=\"1\">" + Script("f := {pubu}", 1) + Script("x := createtstruct({f})", 2) +
                   "</publish>");
  }
  // The definition text of form pubu: a head frame on pubuhdr, a grid frame
  // on pubulines, the fields `fields` of the head and item of the grid.
  static std::string Definition(const std::string& fields, const std::string& temp = "") {
    return "<root><pubu cat=\"tstruct\"><a1>pubu</a1><a2>Units</a2></pubu>"
           "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Head</a2><a3>1</a3><a5>pubuhdr</a5><a6>False</a6></dc1>" +
           fields +
           "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>pubulines</a5><a6>True</a6></dc2>" +
           Field("item", "Character", "20", "0") + "<iframes cat=\"iframes\"/>" + temp + "</root>";
  }
  static std::string Field(const std::string& name, const std::string& type, const std::string& width,
                           const std::string& dec) {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type + "</a3><a4>" +
           width + "</a4><a5>" + dec + "</a5><a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></" +
           name + ">";
  }
  std::string Write(const std::string& xml, const std::string& transid = "pubu") {
    return Call("WriteDefinition", {{"S", Request("transid=\"" + transid + "\" stype=\"t\"")}, {"sxml", xml}});
  }
  bool HasTable(const std::string& table) {
    const std::string schema = IsMySqlFamily(GetParam()) ? "database()" : "current_schema()";
    return Count("information_schema.tables where table_name = '" + LowerCase(table) + "' and table_schema = " +
                 schema) == "1";
  }
  std::string Columns(const std::string& table) {
    const std::string schema = IsMySqlFamily(GetParam()) ? "database()" : "current_schema()";
    return project->Rows("select lower(column_name) from information_schema.columns where table_name = '" + LowerCase(table) + "' and table_schema = " + schema + " order by lower(column_name)");
  }
  // Nothing of form pubu is stored: no definition, no mirror row.
  void ExpectNothingStored() {
    EXPECT_EQ(Count("tstructs where name = 'pubu'"), "0");
    for (const char* mirror : {"qvptstructs", "qvpflds", "qvpdc"})
      EXPECT_EQ(Count(std::string(mirror) + " where tstruct = 'pubu'"), "0") << mirror;
  }
};

TEST_P(PublishUnitsE2E, AWriteThatFailsAtASchemaStatementLeavesNothingItMade) {
  // The head table and its first column are made; the column no engine
  // takes (a precision past every engine's largest) ends the write.
  const std::string answer =
      Write(Definition(Field("cust", "Character", "20", "0") + Field("huge", "Numeric", "1200", "0")));
  EXPECT_NE(answer.find("{\"error\":[{\"msg\":\"Cannot create column huge in table pubuhdr"), std::string::npos)
      << answer;
  EXPECT_FALSE(HasTable("pubuhdr"));
  EXPECT_FALSE(HasTable("pubulines"));
  ExpectNothingStored();

  // On an existing table only the columns the write made go again.
  Exec("create table pubuhdr (pubuhdrid numeric(16), cust varchar(20))");
  Exec("insert into pubuhdr (pubuhdrid, cust) values (1, 'kept')");
  const std::string again = Write(Definition(Field("cust", "Character", "20", "0") +
                                             Field("note", "Character", "20", "0") +
                                             Field("huge", "Numeric", "1200", "0")));
  EXPECT_NE(again.find("Cannot create column huge in table pubuhdr"), std::string::npos) << again;
  EXPECT_EQ(Columns("pubuhdr"), "cust|pubuhdrid");
  EXPECT_EQ(Value("select cust from pubuhdr"), "kept");
  EXPECT_FALSE(HasTable("pubulines"));
  ExpectNothingStored();
}

TEST_P(PublishUnitsE2E, AWriteThatFailsAfterItsDefinitionWasStoredKeepsNeitherTheDefinitionNorItsTables) {
  // The list view step comes after the definition and its mirrors: without
  // its table it fails.
  Exec("drop table lviews");
  const std::string answer =
      Write(Definition(Field("cust", "Character", "20", "0"), "<temp><listview>true</listview></temp>"));
  EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
  EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
  ExpectNothingStored();
  EXPECT_FALSE(HasTable("pubuhdr"));
  EXPECT_FALSE(HasTable("pubulines"));
}

TEST_P(PublishUnitsE2E, AFailedPublicationKeepsTheStoredDefinitionAndEveryColumnAndTableItNames) {
  // The list view step comes after the definition and its mirrors: without
  // its table the publication of a form with a list view fails.
  for (const bool script : {false, true}) {
    SCOPED_TRACE(script ? "createtstruct" : "WriteDefinition");
    // The form's designer rows: a head with cust (and note), a grid.
    const auto design = [this](bool withNote) {
      Exec("delete from qvpdef_tstruct");
      Exec("delete from qvpdef_dc");
      Exec("delete from coretstructhdr");
      rows->Form("pubu", {{"caption", "Units"}});
      rows->Frame("pubu", "dc1", {{"tablename", "pubuhdr"}});
      rows->Frame("pubu", "dc2", {{"tablename", "pubulines"}, {"asgrid", "true"}});
      rows->Field("pubu", "dc1", "cust", 1, {{"datawidth", "20"}});
      if (withNote) rows->Field("pubu", "dc1", "note", 2, {{"datawidth", "20"}});
      rows->Field("pubu", "dc2", "item", 1, {{"datawidth", "20"}});
    };
    const std::string listView = "<temp><listview>true</listview></temp>";
    const auto publish = [&](bool withNote) {
      if (script) {
        design(withNote);
        // Its removal is asked for: note holds a value.
        return Remote(FormAction("publish") + (withNote ? "" : " dropcolumns=\"pubuhdr.note\""), OrderRow("U-1"));
      }
      return Write(Definition(Field("cust", "Character", "20", "0") +
                                  (withNote ? Field("note", "Character", "20", "0") : std::string()),
                              listView));
    };
    // Published before with note, which holds a value.
    std::string answer = publish(true);
    ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
    Exec("insert into pubuhdr (pubuhdrid, cust, note) values (1, 'c', 'kept')");
    ASSERT_EQ(Count("qvpflds where tstruct = 'pubu' and fname = 'note'"), "1");

    // The same form without note, and a step after the definition fails.
    Exec("alter table lviews rename to lviews_away");
    answer = publish(false);
    Exec("alter table lviews_away rename to lviews");
    EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
    EXPECT_EQ(Count("qvpflds where tstruct = 'pubu' and fname = 'note'"), "1") << "the old definition stands";
    EXPECT_NE(Columns("pubuhdr").find("note"), std::string::npos) << Columns("pubuhdr");
    if (Columns("pubuhdr").find("note") != std::string::npos) {
      EXPECT_EQ(Value("select note from pubuhdr"), "kept");
    }
    EXPECT_TRUE(HasTable("pubulines"));

    // Published whole, the designer's removal of note follows the commit.
    answer = publish(false);
    EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
    EXPECT_EQ(Count("qvpflds where tstruct = 'pubu' and fname = 'note'"), "0");
    if (script) {
      EXPECT_EQ(Columns("pubuhdr").find("note"), std::string::npos) << Columns("pubuhdr");
    }
    for (const char* table : {"pubuhdr", "pubulines"}) Exec(std::string("drop table if exists ") + table);
    for (const char* table : {"tstructs where name", "qvpflds where tstruct", "qvpdc where tstruct",
                              "qvptstructs where tstruct"})
      Exec(std::string("delete from ") + table + " = 'pubu'");
  }
}

TEST_P(PublishUnitsE2E, PublicationsOfOneFormAtOnceRunOneAfterTheOtherAndLeaveOneWholeDefinition) {
  rows->Form("pubu", {{"caption", "Units"}});
  rows->Frame("pubu", "dc1", {{"tablename", "pubuhdr"}});
  rows->Frame("pubu", "dc2", {{"tablename", "pubulines"}, {"asgrid", "true"}});
  rows->Field("pubu", "dc1", "cust", 1, {{"datawidth", "20"}});
  rows->Field("pubu", "dc2", "item", 1, {{"datawidth", "20"}});
  const std::string written = Definition(Field("cust", "Character", "20", "0"));
  for (const bool script : {false, true}) {
    SCOPED_TRACE(script ? "createtstruct" : "WriteDefinition");
    std::vector<std::string> answers(10);
    std::vector<std::thread> calls;
    for (size_t i = 0; i < answers.size(); ++i)
      calls.emplace_back([&, i] {
        answers[i] = script ? Remote(FormAction("publish"), OrderRow("U-" + std::to_string(i))) : Write(written);
      });
    for (std::thread& call : calls) call.join();
    for (const std::string& answer : answers) {
      // Each waited for the one before, or was told the form was busy.
      const bool done = answer.find("Structure Created Successfully...!") != std::string::npos;
      const bool busy = answer.find("The form pubu is being published by another call; try again later.") !=
                        std::string::npos;
      EXPECT_TRUE(done || busy) << answer;
      EXPECT_EQ(answer.find("deadlock"), std::string::npos) << answer;
    }
    EXPECT_EQ(Value("select count(distinct name) from tstructs where name = 'pubu'"), "1");
    EXPECT_EQ(Count("tstructs where name = 'pubu' and blobno = 1"), "1");
    EXPECT_EQ(Count("qvpdc where tstruct = 'pubu'"), "2");
    EXPECT_EQ(Count("qvpflds where tstruct = 'pubu'"), "2");
    EXPECT_TRUE(HasTable("pubuhdr"));
    EXPECT_TRUE(HasTable("pubulines"));
  }
}

TEST_P(PublishUnitsE2E, WritesOfOneDefinitionUnderOtherIdsAreRefusedAndLeaveItsStoredDefinitionWhole) {
  const std::string answer = Write(Definition(Field("cust", "Character", "20", "0")));
  ASSERT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  // At once, each under an id of its own: they would take locks of their own.
  const std::string changed = Definition(Field("cust", "Character", "20", "0") + Field("note", "Character", "20", "0"));
  std::vector<std::string> answers(10);
  std::vector<std::thread> calls;
  for (size_t i = 0; i < answers.size(); ++i)
    calls.emplace_back([&, i] { answers[i] = Write(changed, "pu" + std::to_string(i)); });
  for (std::thread& call : calls) call.join();
  for (size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], "{\"error\":[{\"msg\":\"The form definition is that of form pubu, not of form pu" +
                              std::to_string(i) + "\"}]}");
  EXPECT_EQ(Count("tstructs where name = 'pubu' and blobno = 1"), "1");
  EXPECT_EQ(Count("qvpflds where tstruct = 'pubu'"), "2");
  EXPECT_EQ(Count("qvpflds where tstruct like 'pu_'"), "0");
  EXPECT_EQ(Count("qvpages where lower(name) like 'pagetspu_'"), "0");
  EXPECT_EQ(Columns("pubuhdr").find("note"), std::string::npos) << Columns("pubuhdr");
}

// What the database refuses of a write is answered as the write's own
// failure; the database's text goes to the host's log only.
TEST_P(PublishUnitsE2E, ADatabasesRefusalOfAWriteIsAnsweredWithoutTheDatabasesText) {
  const bool pg = GetParam() == "postgre";
  struct Case {
    std::string what, xml, answer, logged;
  } const cases[] = {
      {"a column no engine takes", Definition(Field("huge", "Numeric", "1200", "0")),
       "Cannot create column huge in table pubuhdr", pg ? "NUMERIC precision 1200" : "Too big precision"},
      {"a caption longer than the page's column",
       Definition(Field("cust", "Character", "20", "0"),
                  "<temp><fcaption>" + std::string(70, 'c') + "</fcaption></temp>"),
       "WriteTStructDef failed on the database", pg ? "value too long" : "Data too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = Write(c.xml);
    EXPECT_EQ(answer, "{\"error\":[{\"msg\":\"" + c.answer + "\"}]}");
    EXPECT_NE(host->Output().find(c.logged), std::string::npos) << host->Output();
    ExpectNothingStored();
  }
}

// A definition whose text is not UTF-8 (a lone surrogate's bytes in a
// caption) is refused before any statement, naming where it is; nothing of
// it is stored.
TEST_P(PublishUnitsE2E, ADefinitionWhoseTextIsNotUtf8IsRefusedNamingWhere) {
  const std::string surrogate = "\xED\xA0\x80";
  std::string caption = Field("cust", "Character", "20", "0");
  caption.replace(caption.find("<a2>cust</a2>"), 13, "<a2>cu" + surrogate + "st</a2>");
  std::string frame = Definition(Field("cust", "Character", "20", "0"));
  frame.replace(frame.find("<a2>Head</a2>"), 13, "<a2>He" + surrogate + "ad</a2>");
  struct Case {
    std::string what, attributes, xml, answer, stored;
  } const cases[] = {
      {"a field's caption", "transid=\"pubu\" stype=\"t\"", Definition(caption),
       "The form definition of pubu holds text that is not UTF-8 in cust/a2", "tstructs where name = 'pubu'"},
      {"a frame's caption", "transid=\"pubu\" stype=\"t\"", frame,
       "The form definition of pubu holds text that is not UTF-8 in dc1/a2", "tstructs where name = 'pubu'"},
      {"a report's caption", "transid=\"rpu\" stype=\"i\"",
       "<root><rpu cat=\"iview\"><a1>rpu</a1><a2>Sales" + surrogate + "</a2></rpu></root>",
       "The report definition of rpu holds text that is not UTF-8 in rpu/a2", "iviews where name = 'rpu'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = Call("WriteDefinition", {{"S", Request(c.attributes)}, {"sxml", c.xml}});
    EXPECT_EQ(answer, "{\"error\":[{\"msg\":\"" + c.answer + "\"}]}");
    EXPECT_EQ(host->Output().find("failed on the database"), std::string::npos) << host->Output();
    EXPECT_EQ(Count(c.stored), "0");
  }
  ExpectNothingStored();
}

QV_ON_EVERY_ENGINE(PublishUnitsE2E);

}  // namespace
}  // namespace qv::testing
