// The designer tables' catalogue and the applying of a metadata document,
// on a source project and a target project of the same engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "actions/uDesignerTablesTestFixture.h"
#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_MetaData.h"
#include "database/uDBTestProject.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv::testing {
namespace {

// One project with the engine of one call over it.
struct TCall {
  // Takes a manager of its own from the project and marks it as running in a service before the
  // provider and the engine are built on it. Provider and engine get raw pointers, so they are
  // usable no longer than this object lives.
  explicit TCall(const ScratchProject& project) : dbm(project.Manager(true, false)) {
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    provider = std::make_unique<TQvProvider>(dbm.get());
    engine = std::make_unique<TDoCoreAction>(provider.get());
  }
  // The closed message buffer as JSON.
  nlohmann::json Message() {
    // The closing writes the whole JSON text into answer. Element 0 is read because a TCall serves
    // one engine call, so the first message is that call's.
    std::string answer;
    engine->CloseMessageNode(answer);
    return nlohmann::json::parse(answer)["message"][0];
  }
  // Members are destroyed in reverse order of declaration: the engine goes first, then the
  // provider it points to, then the manager. Reordering these three lines would leave a raw
  // pointer to a destroyed object during teardown.
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TDoCoreAction> engine;
};

// Holds two databases of the engine under test: project, from the base class, is the source whose
// document is read, and target is the one documents are applied to. Their metadata differs at the
// start.
class MetaDataTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // A skip in the base's SetUp leaves just that function, so it has to be asked for here;
    // otherwise the loading below would run for an engine the base has ruled out.
    if (IsSkipped()) return;
    DropUnusedDesignerTables(*project);
    project->Load("../actions/metadata");
    target = std::make_unique<ScratchProject>(GetParam());
    DropUnusedDesignerTables(*target);
    target->Load("../actions/metadata_target");
  }
  // GetMETAdata of a project: the message's two members, the document parsed.
  std::string Document(const ScratchProject& p, std::string* msg = nullptr) {
    // A new TCall for every reading gives an empty message buffer and a new manager, so a document
    // read after an update comes from the database and not from the state of the earlier call.
    TCall call(p);
    EXPECT_EQ(call.engine->GetMETAdata(), "MetaData fetched successfully.");
    const nlohmann::json m = call.Message();
    if (msg) *msg = m["msg"];
    // Parsing the JSON takes off one layer of escaping, yet the document's text inside the value
    // is still escaped. Apply makes the opposite step with EscapeForJSON, so a document from here
    // can be handed to it as it is.
    return TDoCoreAction::UnescapeFromJSON(m["metadataxml"].get<std::string>());
  }
  // UpdateMETAdata on the target: its answer, or "error: " and the failure.
  std::string Apply(const std::string& xml) {
    // A refusal arrives as an exception and a success as a returned text. Both become one string
    // here, so a test can compare the outcome with a single EXPECT_EQ; the checks inside also hold
    // the returned or thrown text against the one the engine recorded.
    TCall call(*target);
    try {
      const std::string answer = call.engine->UpdateMETAdata(TDoCoreAction::EscapeForJSON(xml));
      EXPECT_EQ(call.Message()["msg"], answer);
      return answer;
    } catch (const std::exception& e) {
      EXPECT_EQ(call.dbm->gf.ErrorInActionExecution, e.what());
      return std::string("error: ") + e.what();
    }
  }
  // True for every parameter but "postgre", so MySQL and MariaDB share one set of expectations.
  bool Mysql() const { return GetParam() != "postgre"; }
  std::unique_ptr<ScratchProject> target;
};

TEST_P(MetaDataTest, TheDocumentDescribesTheDesignerTablesOfTheConnectionsSchema) {
  std::string msg;
  pugi::xml_document doc;
  // load_string copies its input, so the temporary string from Document may end with this
  // statement. The same call fills msg, which is therefore ready for the next check.
  ASSERT_TRUE(doc.load_string(Document(*project, &msg).c_str()));
  EXPECT_EQ(msg, "MetaData fetched successfully.");
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "metadata");
  // Only the designer tables there are, in the catalogue's name order; the
  // target's tables (another schema) do not show.
  std::string tables;
  // The two orders come from the fourth character of the names: by byte value '_' (95) sorts
  // before 'd' (100), which puts qvp_cards first, but compared as capitals 'D' (68) sorts before
  // '_', which puts qvpdef_jobs first.
  for (pugi::xml_node t : root.children()) tables += std::string(t.name()) + " ";
  EXPECT_EQ(tables, Mysql() ? "emaildef qvpdef_jobs qvp_cards " : "emaildef qvp_cards qvpdef_jobs ");
  // Columns in position order with their letters and properties.
  struct Column {
    const char* table;
    const char* column;
    std::string attributes;
  };
  // The catalogues word the same default differently: PostgreSQL adds the cast to the column's
  // type, the others give the bare literal. The document carries the catalogue's wording
  // unchanged.
  const std::string cardDefault = Mysql() ? "'none'" : "'none'::character varying";
  const std::string qtyDefault = Mysql() ? "0.00" : "0";
  // On MySQL and MariaDB a nullable column without a default reports the word NULL, on PostgreSQL
  // nothing. The columns below with nullable="f" have no default attribute on either side.
  const std::string nullDefault = Mysql() ? " default=\"NULL\"" : "";
  const Column columns[] = {
      {"qvp_cards", "cardid", "type=\"n\" precision=\"16\" scale=\"0\" nullable=\"f\""},
      {"qvp_cards", "caption", "type=\"c\" size=\"60\" default=\"" + cardDefault + "\" nullable=\"t\""},
      {"qvp_cards", "qty", "type=\"n\" precision=\"10\" scale=\"2\" default=\"" + qtyDefault + "\" nullable=\"t\""},
      {"qvp_cards", "notes", "type=\"t\"" + nullDefault + " nullable=\"t\""},
      {"qvp_cards", "createdon", "type=\"d\"" + nullDefault + " nullable=\"t\""},
      {"qvp_cards", "pic", "type=\"i\"" + nullDefault + " nullable=\"t\""},
      {"qvpdef_jobs", "jobname", "type=\"c\" size=\"30\" nullable=\"f\""},
  };
  for (const Column& c : columns) {
    // pugixml answers a missing child with an empty node, so an absent table or column gives an
    // empty attribute string and a readable mismatch instead of a crash.
    pugi::xml_node element = root.child(c.table).child(c.column);
    std::string attributes;
    // Joining the attributes in document order checks more than their values: an additional,
    // missing or reordered attribute fails too.
    for (pugi::xml_attribute a : element.attributes())
      attributes += (attributes.empty() ? "" : " ") + std::string(a.name()) + "=\"" + a.value() + "\"";
    EXPECT_EQ(attributes, c.attributes) << c.table << "." << c.column;
  }
  std::string order;
  // The keys stand in an element named constraints, a sibling of the columns and placed after the
  // last one.
  for (pugi::xml_node c : root.child("qvp_cards").children()) order += std::string(c.name()) + " ";
  EXPECT_EQ(order, "cardid caption qty notes createdon pic constraints ");
  // Keys: a table without one has no constraints element; a key over two
  // columns lists both, a foreign key its referenced table and columns.
  EXPECT_FALSE(root.child("emaildef").child("constraints"));
  pugi::xml_node keys = root.child("qvpdef_jobs").child("constraints");
  EXPECT_STREQ(keys.attribute("constraints").value(), "t");
  // MySQL and MariaDB name every primary key PRIMARY, whatever the table's definition calls it;
  // PostgreSQL keeps the given name.
  const std::string pk = Mysql() ? "PRIMARY" : "qvpdef_jobs_pk";
  EXPECT_STREQ(keys.child(pk.c_str()).attribute("type").value(), "p");
  EXPECT_STREQ(keys.child(pk.c_str()).attribute("columns").value(), "jobid");
  EXPECT_STREQ(keys.child("qvpdef_jobs_uq").attribute("type").value(), "u");
  EXPECT_STREQ(keys.child("qvpdef_jobs_uq").attribute("columns").value(), "jobname,seq");
  EXPECT_FALSE(keys.child("qvpdef_jobs_uq").attribute("rtable"));
  pugi::xml_node fk = keys.child("qvpdef_jobs_fk");
  EXPECT_STREQ(fk.attribute("type").value(), "f");
  EXPECT_STREQ(fk.attribute("table").value(), "qvpdef_jobs");
  EXPECT_STREQ(fk.attribute("columns").value(), "cardid");
  EXPECT_STREQ(fk.attribute("rtable").value(), "qvp_cards");
  EXPECT_STREQ(fk.attribute("rcolumns").value(), "cardid");
}

TEST_P(MetaDataTest, AnEmptySchemaHasNoTableInfo) {
  ScratchProject empty(GetParam());
  DropUnusedDesignerTables(empty, true);
  TCall call(empty);
  // The inner catch looks at the text and at the recorded error, then throws the same exception
  // on. Without that rethrow EXPECT_THROW would see no exception and fail.
  EXPECT_THROW(
      {
        try {
          call.engine->GetMETAdata();
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "Table info not found.");
          EXPECT_EQ(call.dbm->gf.ErrorInActionExecution, "Table info not found.");
          throw;
        }
      },
      std::exception);
  // Nothing was added to the message buffer.
  EXPECT_EQ(call.engine->msgnode, TDoCoreAction::kMessageOpening);
}

TEST_P(MetaDataTest, ApplyingTheSourcesDocumentBringsTheTargetToItsShapeAndAgainChangesNothing) {
  const std::string source = Document(*project);
  // Stops the test if both projects have the same shape already, because the comparison after the
  // update would then prove nothing.
  ASSERT_NE(Document(*target), source);
  EXPECT_EQ(Apply(source), "MetaData updated successfully.");
  EXPECT_EQ(Document(*target), source);
  // The target's rows stayed where the columns stayed.
  EXPECT_EQ(target->Rows("select cardid, caption, notes from qvp_cards"), "1/kept/note");
  // The second run meets a target that already matches. An update that tried to add existing
  // columns or keys again would be refused by the database and give another answer.
  EXPECT_EQ(Apply(source), "MetaData updated successfully.");
  EXPECT_EQ(Document(*target), source);
  // The new keys hold: the unique key over two columns and the foreign key.
  EXPECT_THROW(target->Raw().Execute("insert into qvpdef_jobs (jobid, cardid, jobname) values (5, 9, 'x')"),
               std::exception);
}

TEST_P(MetaDataTest, ADocumentWithAnythingButPlainNamesNumbersAndLiteralsIsRefusedBeforeAnyChange) {
  const std::string before = Document(*target);
  // The element is left open on purpose: a case appends its faulty part and the closing tag. The
  // fragment names obsolete but leaves out other columns of the target, so a document carried out
  // even in part would show in the comparison at the end.
  const std::string table = "<qvp_cards><obsolete type=\"c\" size=\"9\" nullable=\"t\"/>";
  struct Case {
    std::string document, refusal;
  };
  // A refusal names the place first, as table.column or as "table key name", then the attribute
  // with its value and the reason. An empty size fails as no whole number and "-1" as negative, so
  // the two have different texts; a missing type reads as '' and is refused like an unknown
  // letter.
  const Case cases[] = {
      {"<metadata><notdesigner><x type=\"c\" size=\"5\" nullable=\"t\"/></notdesigner></metadata>",
       "notdesigner: not a designer table"},
      // The first table would change; the second refuses the whole document.
      {"<metadata>" + table + "</qvp_cards><qvpdef_jobs><seq type=\"n\" precision=\"5; drop table qvp_cards\" scale=\"0\"/>"
       "</qvpdef_jobs></metadata>",
       "qvpdef_jobs.seq: precision '5; drop table qvp_cards' is not a whole number"},
      {"<metadata>" + table + "<caption type=\"c\" size=\"\"/></qvp_cards></metadata>",
       "qvp_cards.caption: size '' is not a whole number"},
      {"<metadata>" + table + "<qty type=\"n\" precision=\"10\" scale=\"2\" default=\"0; drop table qvp_cards\"/></qvp_cards></metadata>",
       "qvp_cards.qty: default '0; drop table qvp_cards' is not a literal"},
      {"<metadata>" + table + "<qty type=\"n\" precision=\"10\" scale=\"2\" default=\"(select 1)\"/></qvp_cards></metadata>",
       "qvp_cards.qty: default '(select 1)' is not a literal"},
      {"<metadata>" + table + "<constraints constraints=\"t\"><k type=\"u\" table=\"qvp_cards\" columns=\"caption) using x --\"/>"
       "</constraints></qvp_cards></metadata>",
       "qvp_cards key k: columns 'caption) using x --' is not a plain name"},
      {"<metadata>" + table + "<constraints constraints=\"t\"><k type=\"f\" table=\"qvp_cards\" columns=\"cardid\" "
       "rtable=\"qvp_cards(cardid) on delete cascade --\" rcolumns=\"cardid\"/></constraints></qvp_cards></metadata>",
       "qvp_cards key k: rtable 'qvp_cards(cardid) on delete cascade --' is not a plain name"},
      {"<metadata>" + table + "<constraints constraints=\"t\"><k type=\"u\" table=\"notdesigner\" columns=\"x\"/>"
       "</constraints></qvp_cards></metadata>",
       "qvp_cards key k: table 'notdesigner' is not a designer table"},
      // "#" opens a comment on MySQL and MariaDB.
      {"<metadata>" + table + "<constraints constraints=\"t\"><k type=\"u\" table=\"qvp_cards\" columns=\"caption#x\"/>"
       "</constraints></qvp_cards></metadata>",
       "qvp_cards key k: columns 'caption#x' is not a plain name"},
      {"<metadata>" + table + "<caption type=\"c\" size=\"-1\" nullable=\"t\"/></qvp_cards></metadata>",
       "qvp_cards.caption: size '-1' is negative"},
      {"<metadata>" + table + "<qty type=\"n\" precision=\"10\" scale=\"-2\" nullable=\"t\"/></qvp_cards></metadata>",
       "qvp_cards.qty: scale '-2' is negative"},
      {"<metadata>" + table + "<caption type=\"x\" size=\"5\" nullable=\"t\"/></qvp_cards></metadata>",
       "qvp_cards.caption: type 'x' is not a column type"},
      {"<metadata>" + table + "<caption size=\"5\" nullable=\"t\"/></qvp_cards></metadata>",
       "qvp_cards.caption: type '' is not a column type"},
      {"<metadata>" + table + "<select type=\"c\" size=\"5\" nullable=\"t\"/></qvp_cards></metadata>",
       "qvp_cards.select: a word the database reserves"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Apply(c.document), "error: MetaData refused: " + c.refusal) << c.document;
  // One comparison after the loop is enough, since a change made by an earlier case would still be
  // there.
  EXPECT_EQ(Document(*target), before);
  // Empty input is turned down before there is a document to check, hence without the "MetaData
  // refused: " part.
  EXPECT_EQ(Apply(""), "error: MetaData XML is empty. There are no data to process.");
}

// A column the table has already, named by a word the engine reserves, is
// no reason to refuse the document: the catalogue's own document applies
// back unchanged; only a column the document adds is asked.
TEST_P(MetaDataTest, AReservedWordRefusesOnlyAColumnTheDocumentAdds) {
  const std::string quoted = Mysql() ? "`select`" : "\"select\"";
  target->Raw().Execute("alter table qvp_cards add " + quoted + " varchar(5)");
  const std::string own = Document(*target);
  ASSERT_NE(own.find("<select "), std::string::npos) << own;
  EXPECT_EQ(Apply(own), "MetaData updated successfully.");
  EXPECT_EQ(Document(*target), own);
  std::string added = own;
  // The 8 characters of "<select " give way to "<order ", which turns the existing column into one
  // the table lacks. Its attributes stay valid, so the reserved name is the sole reason left to
  // refuse.
  added.replace(added.find("<select "), 8, "<order ");
  EXPECT_EQ(Apply(added), "error: MetaData refused: qvp_cards.order: a word the database reserves");
  EXPECT_EQ(Document(*target), own);
}

TEST_P(MetaDataTest, ANarrowingOverValuesRefusesTheDocumentAndChangesTheDatabaseRefusesAreNamedAfterTheRestRan) {
  // The value has 13 characters: more than the size of 4 tried first, less than the 30 tried after
  // it.
  target->Raw().Execute("update qvp_cards set caption = 'much too long'");
  // Builds a document for qvp_cards with a chosen caption size and optional further columns. It
  // leaves out obsolete, and a column the document does not name is dropped when the update runs.
  const auto document = [](const std::string& caption, const std::string& more) {
    return "<metadata><qvp_cards><cardid type=\"n\" precision=\"16\" scale=\"0\" nullable=\"t\"/>"
           "<caption type=\"c\" size=\"" + caption + "\" default=\"'old'\" nullable=\"t\"/>"
           "<qty type=\"n\" precision=\"8\" scale=\"2\" default=\"1\" nullable=\"t\"/>"
           "<notes type=\"t\" nullable=\"t\"/><createdon type=\"d\" nullable=\"t\"/>" + more +
           "</qvp_cards></metadata>";
  };
  // The caption cannot shrink below its value: nothing changes.
  const std::string before = Document(*target);
  EXPECT_EQ(Apply(document("4", "")),
            "error: MetaData refused: the document changes columns whose values the new type or size would not keep: "
            "qvp_cards.caption");
  EXPECT_EQ(Document(*target), before);
  // No engine takes a precision of 2000; the obsolete column still goes and
  // the notes still become long text. The answer names the change, not the
  // database's text.
  const std::string answer = Apply(document("30", "<wide type=\"n\" precision=\"2000\" scale=\"0\" nullable=\"t\"/>"));
  EXPECT_EQ(answer, "error: MetaData not updated completely; the database refused: qvp_cards.wide");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(Document(*target).c_str()));
  pugi::xml_node cards = doc.document_element().child("qvp_cards");
  EXPECT_FALSE(cards.child("obsolete"));
  EXPECT_FALSE(cards.child("wide"));
  EXPECT_STREQ(cards.child("notes").attribute("type").value(), "t");
  EXPECT_STREQ(cards.child("caption").attribute("size").value(), "30");
  EXPECT_EQ(target->Rows("select caption from qvp_cards"), "much too long");
}

// TEST_P defines tests without running them; they need an instantiation that supplies the engine
// names GetParam() returns.
QV_ON_EVERY_ENGINE(MetaDataTest);

// The engine texts of the engines that do not run here.
TEST(MetaDataSql, TheCatalogueQueriesOfEachEngine) {
  // These functions build text from the engine's name and need no connection. An empty text means
  // there is no catalogue query for that engine.
  EXPECT_EQ(TDoCoreAction::TableInfoSql("access", "'a'"), "");
  EXPECT_EQ(TDoCoreAction::TableConstraintsSql("access", "'a'", "'s'"), "");
  EXPECT_EQ(TDoCoreAction::TableInfoSql("mariadb", "'a'"), TDoCoreAction::TableInfoSql("mysql", "'a'"));
  // The table names arrive quoted and joined by commas and go into the "in (...)" list as they
  // are. Here the schema stays a bound parameter, :pschema, while TableConstraintsSql takes it as
  // a quoted literal.
  const std::string oracle = TDoCoreAction::TableInfoSql("oracle", "'a','b'");
  EXPECT_NE(oracle.find("data_length fldsize"), std::string::npos) << oracle;
  EXPECT_NE(oracle.find(" from ALL_TAB_COLUMNS where lower(table_name) in ('a','b') and lower(owner) = :pschema"
                        " order by table_name, column_name"),
            std::string::npos)
      << oracle;
  const std::string msSql = TDoCoreAction::TableInfoSql("ms sql", "'a'");
  EXPECT_NE(msSql.find("data_type flddatatype"), std::string::npos) << msSql;
  EXPECT_NE(msSql.find("order by table_name, ordinal_position"), std::string::npos) << msSql;
  const std::string keys = TDoCoreAction::TableConstraintsSql("ms sql", "'a'", "'s'");
  EXPECT_NE(keys.find("where lower(SELF_SCHEMA) = 's' and lower(SELF_TABLE) in ('a')"), std::string::npos) << keys;
  EXPECT_NE(keys.find("order by SELF_SCHEMA, SELF_TABLE, FOREIGN_TABLE, CONSTRAINT_TYPE desc"), std::string::npos);
  // Oracle's keys come from two conditions: 'P' and 'U' are primary and unique keys, 'R' is a
  // foreign key, which also needs the table it refers to.
  const std::string oracleKeys = TDoCoreAction::TableConstraintsSql("oracle", "'a'", "'s'");
  EXPECT_NE(oracleKeys.find("CONSTRAINT_TYPE in ('P','U')"), std::string::npos) << oracleKeys;
  EXPECT_NE(oracleKeys.find("CONS.CONSTRAINT_TYPE = 'R'"), std::string::npos) << oracleKeys;
}

TEST(MetaDataSql, DefaultsThatMayReachAStatement) {
  for (const char* dbType : {"postgre", "mariadb"}) {
    // Accepted are numbers, quoted texts, NULL and a few date functions, also within balanced
    // parentheses and followed by one or more casts. The empty string passes as well: it stands
    // for a column without a default.
    for (const char* literal : {"0", "-1.5", "'abc'", "'it''s'", "'abc'::character varying", "((0))", "('x')",
                                "(getdate())", "now()", "sysdate", "NULL", "null::character varying",
                                "current_timestamp()", "CURRENT_TIMESTAMP", "'0'::numeric", "(-1)::numeric",
                                "N'abc'", "'2024-01-01'::date", "'x'::text::character varying", ""})
      EXPECT_TRUE(TDoCoreAction::IsLiteralDefault(literal, dbType)) << dbType << " " << literal;
    // Everything here has something beyond one literal: an operator, a second statement, a
    // comment, a function with arguments, an unbalanced quote or parenthesis, or a cast that names
    // no type. A name such as user or "x" is no literal either.
    for (const char* other : {"0; drop table t", "nextval('s'::regclass)", "(select 1)", "'a' || 'b'", "1 + 1",
                              "'abc", "0)", "(0", "user", "'a'::", "now() --", "'x'); delete from t; --",
                              "0 # comment", "\"x\""})
      EXPECT_FALSE(TDoCoreAction::IsLiteralDefault(other, dbType)) << dbType << " " << other;
  }
  // A backslash escapes the next character where the engine reads it so:
  // the quote after it does not end the text there.
  struct Case {
    const char* text;
    bool postgres, mariadb;
  };
  // In the first text PostgreSQL takes the backslash as a plain character and '' as a quote within
  // the text, so the literal runs to the last quote. MariaDB takes \' as the inner quote, ends the
  // text at the next one and finds RENAME outside it. With 'it\'s' it is the other way round:
  // PostgreSQL ends the text after the backslash and is left with s'.
  for (const Case& c : {Case{"'\\'' , RENAME TO zz_moved -- '", true, false}, Case{"'a\\b'", true, true},
                        Case{"'a\\\\'", true, true}, Case{"'a\\'", true, false}, Case{"'it\\'s'", false, true}}) {
    EXPECT_EQ(TDoCoreAction::IsLiteralDefault(c.text, "postgre"), c.postgres) << c.text;
    EXPECT_EQ(TDoCoreAction::IsLiteralDefault(c.text, "mariadb"), c.mariadb) << c.text;
  }
}

TEST(MetaDataSql, DocumentDefaultsAsEachEngineWritesThem) {
  struct Case {
    const char *dbType, *value, *expected;
  };
  // Letter case does not matter in the matching: NOW() becomes sysdate for Oracle. The cast to
  // character varying is PostgreSQL's own and is taken off for the other engines, while a
  // different cast, such as ::text, stays as it is. An empty default stays empty.
  for (const Case& c : {Case{"oracle", "NOW()", "sysdate"}, Case{"ms sql", "now()", "(getdate())"},
                        Case{"postgre", "now()", "now()"}, Case{"mariadb", "now()", "now()"},
                        Case{"oracle", "null::character varying", "null"}, Case{"mysql", "NULL::character varying", "null"},
                        Case{"postgre", "null::character varying", "null::character varying"},
                        Case{"ms sql", "'a'::Character Varying", "'a'"},
                        Case{"mariadb", "'a'::character varying", "'a'"},
                        Case{"postgre", "'a'::character varying", "'a'::character varying"},
                        Case{"oracle", "'a'::text", "'a'::text"}, Case{"mysql", "", ""}})
    EXPECT_EQ(DefaultForEngine(c.dbType, c.value), c.expected) << c.dbType << " " << c.value;
}

}  // namespace
}  // namespace qv::testing
