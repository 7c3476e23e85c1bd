// The designer tables' catalogue end to end: GetMETAdata and UpdateMETAdata
// through qvhost over HTTP SOAP, on every test engine.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "actions/uDesignerTablesTestFixture.h"
#include "actions/uDoCoreAction.h"
#include "services/action/ActionHostTest.h"

namespace qv::testing {
namespace {

class MetaDataE2E : public ActionHostTest {
 protected:
  void SetUp() override {
    ActionHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DropUnusedDesignerTables(*project);
    project->Load("../actions/metadata");
  }
  // GetMETAdata's document; the answer's message must be the success.
  std::string Document() {
    const std::string answer = Call("GetMETAdata", {{"S", Request("")}});
    const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << answer;
    if (json.is_discarded()) return "";
    EXPECT_EQ(json["message"].size(), 1u) << answer;
    EXPECT_EQ(json["message"][0]["msg"], "MetaData fetched successfully.") << answer;
    return TDoCoreAction::UnescapeFromJSON(json["message"][0].value("metadataxml", ""));
  }
  std::string Update(const std::string& xml) {
    return Call("UpdateMETAdata", {{"S", Request("")}, {"sXML", xml}});
  }
};

TEST_P(MetaDataE2E, ADocumentFetchedAndAppliedBringsTheSchemaBackAndAgainChangesNothing) {
  const std::string document = Document();
  EXPECT_TRUE(document.starts_with("<metadata><emaildef><emaildefid type=\"n\" precision=\"16\" scale=\"0\""))
      << document;
  EXPECT_NE(document.find("<qvpdef_jobs_uq type=\"u\" table=\"qvpdef_jobs\" columns=\"jobname,seq\"/>"),
            std::string::npos)
      << document;
  EXPECT_EQ(document.find("notdesigner"), std::string::npos);
  // The project's tables drift: a column goes, one comes, one narrows and
  // loses its rule, a key goes.
  const bool pg = GetParam() == "postgre";
  Exec("alter table qvp_cards drop column pic");
  Exec("alter table qvp_cards add obsolete varchar(5)");
  Exec(pg ? "alter table qvpdef_jobs alter column jobname type varchar(10)"
          : "alter table qvpdef_jobs modify jobname varchar(10)");
  Exec(pg ? "alter table qvpdef_jobs drop constraint qvpdef_jobs_uq" : "alter table qvpdef_jobs drop index qvpdef_jobs_uq");
  ASSERT_NE(Document(), document);
  const std::string updated = R"({"message":[{"msg":"MetaData updated successfully."}]})";
  EXPECT_EQ(Update(document), updated);
  EXPECT_EQ(Document(), document);
  EXPECT_EQ(Update(document), updated);
  EXPECT_EQ(Document(), document);
}

TEST_P(MetaDataE2E, ARefusedDocumentChangesNothing) {
  const std::string document = Document();
  const std::string answer =
      Update("<metadata><qvp_cards><cardid type=\"n\" precision=\"16\" scale=\"0\" nullable=\"f\"/></qvp_cards>"
             "<emaildef><subject type=\"c\" size=\"100\" default=\"'x'); drop table qvp_cards; --\"/></emaildef></metadata>");
  EXPECT_EQ(answer, R"({"error":[{"msg":"MetaData refused: emaildef.subject: default ''x'); drop table qvp_cards; --' is not a literal"}]})");
  EXPECT_EQ(Document(), document);
}

TEST_P(MetaDataE2E, ADefaultsQuotedTextIsReadAsTheEngineReadsIt) {
  // On MySQL and MariaDB the backslash ends the quoted text early: what
  // follows would rename the table.
  const std::string hostile = "'\\'' , RENAME TO zz_moved -- '";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(Document().c_str()));
  pugi::xml_node subject = doc.document_element().child("emaildef").child("subject");
  ASSERT_TRUE(subject);
  subject.remove_attribute("default");
  subject.append_attribute("default") = hostile.c_str();
  std::ostringstream text;
  doc.save(text, "", pugi::format_raw | pugi::format_no_declaration);
  const std::string answer = Update(text.str());
  const bool mysql = GetParam() != "postgre";
  if (mysql)
    EXPECT_TRUE(answer.starts_with("{\"error\":[{\"msg\":\"MetaData refused: emaildef.subject: default '") &&
                answer.ends_with("' is not a literal\"}]}"))
        << answer;
  else
    EXPECT_EQ(answer, R"({"message":[{"msg":"MetaData updated successfully."}]})");
  const std::string schema = mysql ? "database()" : "current_schema()";
  for (const auto& [table, count] : {std::pair{"emaildef", "1"}, std::pair{"zz_moved", "0"}})
    EXPECT_EQ(Value("select count(*) from information_schema.tables where table_name = '" + std::string(table) +
                    "' and table_schema = " + schema),
              count)
        << table;
}

// A document that leaves out columns holding values is refused whole, before
// its first table changes; columns without a value may go; a table whose only
// listed column the database refuses keeps its columns.
TEST_P(MetaDataE2E, ColumnsLeftOutGoOnlyWhenTheyHoldNoValue) {
  Exec("insert into qvp_cards (cardid, caption, qty, notes) values (1, 'kept', 2.5, 'note')");
  Exec("insert into qvp_cards (cardid, caption) values (2, null)");
  const std::string cardid = "<cardid type=\"n\" precision=\"16\" scale=\"0\" nullable=\"f\"/>";
  const std::string rows = "1/kept/2.50/note|2//0.00/";
  const std::string cardRows = "select cardid, caption, qty, notes from qvp_cards order by cardid";
  const std::string document = Document();
  // emaildef comes first and would lose its columns to a one-column element.
  EXPECT_EQ(Update("<metadata><emaildef><emaildefid type=\"n\" precision=\"16\" scale=\"0\" nullable=\"t\"/></emaildef>"
                   "<qvp_cards>" + cardid + "</qvp_cards></metadata>"),
            R"({"error":[{"msg":"MetaData refused: the document leaves out columns that hold values: )"
            R"(qvp_cards.caption, qvp_cards.qty, qvp_cards.notes"}]})");
  EXPECT_EQ(Document(), document);
  EXPECT_EQ(project->Rows(cardRows), rows);

  // createdon and pic hold no value in any row: they go, the rest stays.
  EXPECT_EQ(Update("<metadata><qvp_cards>" + cardid +
                   "<caption type=\"c\" size=\"60\" default=\"'none'\" nullable=\"t\"/>"
                   "<qty type=\"n\" precision=\"10\" scale=\"2\" default=\"0\" nullable=\"t\"/>"
                   "<notes type=\"t\" nullable=\"t\"/></qvp_cards></metadata>"),
            R"({"message":[{"msg":"MetaData updated successfully."}]})");
  EXPECT_EQ(project->Rows(cardRows), rows);
  const std::string after = Document();
  EXPECT_NE(after.find("<notes type=\"t\""), std::string::npos) << after;
  EXPECT_EQ(after.find("<createdon "), std::string::npos) << after;
  EXPECT_EQ(after.find("<pic "), std::string::npos) << after;

  // emaildef is empty; its one listed column is new and no engine takes a
  // precision of 2000, so nothing of it is dropped.
  const std::string answer = Update(
      "<metadata><emaildef><wide type=\"n\" precision=\"2000\" scale=\"0\" nullable=\"t\"/></emaildef></metadata>");
  // The database's own text is the operator's.
  EXPECT_EQ(answer, R"({"error":[{"msg":"MetaData not updated completely; the database refused: emaildef.wide"}]})");
  EXPECT_EQ(Document(), after);
}

// A type, size or decimals change over a column holding a value keeps the
// value exactly, or the whole document is refused before its first change,
// naming the column.
TEST_P(MetaDataE2E, ATypeChangeKeepsEveryStoredValueOrTheDocumentIsRefused) {
  struct Case {
    std::string column, declared, stored;  // the column as the project holds it
    std::map<std::string, std::string> to;  // the document's type attributes
    std::string after;                      // the value after; "" when refused
  } const cases[] = {
      {"tdate", "varchar(30)", "'2024-03-05 17:45:00'", {{"type", "d"}}, ""},
      {"tday", "varchar(30)", "'2024-03-05'", {{"type", "d"}}, "2024-03-05"},
      {"tcode", "varchar(30)", "'007'", {{"type", "n"}, {"precision", "10"}, {"scale", "0"}}, ""},
      {"tword", "varchar(30)", "'abc'", {{"type", "n"}, {"precision", "10"}, {"scale", "0"}}, ""},
      {"tnum", "varchar(30)", "'12.50'", {{"type", "n"}, {"precision", "10"}, {"scale", "2"}}, "12.50"},
      {"tcut", "varchar(30)", "'abcdef'", {{"type", "c"}, {"size", "3"}}, ""},
      {"namount", "numeric(12,2)", "12.50", {{"type", "i"}}, ""},
      {"nround", "numeric(12,2)", "12.55", {{"type", "n"}, {"precision", "12"}, {"scale", "1"}}, ""},
      {"nbig", "numeric(12,2)", "12345.50", {{"type", "n"}, {"precision", "5"}, {"scale", "2"}}, ""},
      {"ntext", "numeric(12,2)", "12.50", {{"type", "c"}, {"size", "20"}}, "12.50"},
      // A date becomes the text a load shows of it.
      {"ddate", "date", "'2024-03-05'", {{"type", "c"}, {"size", "20"}}, "05/03/2024"},
      {"tempty", "varchar(30)", "null", {{"type", "n"}, {"precision", "10"}, {"scale", "0"}}, ""},
  };
  Exec("insert into qvp_cards (cardid, caption) values (1, 'kept')");
  for (const Case& c : cases) {
    Exec("alter table qvp_cards add " + c.column + " " + c.declared);
    Exec("update qvp_cards set " + c.column + " = " + c.stored);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column + " " + c.declared + " holding " + c.stored);
    const std::string before = Document();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(before.c_str()));
    pugi::xml_node column = doc.document_element().child("qvp_cards").child(c.column.c_str());
    ASSERT_TRUE(column) << before;
    for (const char* attribute : {"type", "size", "precision", "scale"}) column.remove_attribute(attribute);
    for (const auto& [name, value] : c.to) column.append_attribute(name.c_str()) = value.c_str();
    // The document also widens the caption: a refused one changes nothing.
    pugi::xml_node caption = doc.document_element().child("qvp_cards").child("caption");
    caption.attribute("size") = "90";
    std::ostringstream text;
    doc.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    const std::string answer = Update(text.str());
    const std::string value = Value("select " + c.column + " from qvp_cards where cardid = 1");
    if (c.stored == "null") {
      EXPECT_EQ(answer, R"({"message":[{"msg":"MetaData updated successfully."}]})");
    } else if (c.after.empty()) {
      EXPECT_EQ(answer, "{\"error\":[{\"msg\":\"MetaData refused: the document changes columns whose values the "
                        "new type or size would not keep: qvp_cards." + c.column + "\"}]}");
      EXPECT_EQ(Document(), before);
      EXPECT_EQ(value, project->Rows("select " + c.stored + " from qvp_cards where cardid = 1")) << "kept";
    } else {
      EXPECT_EQ(answer, R"({"message":[{"msg":"MetaData updated successfully."}]})");
      EXPECT_EQ(value, c.after);
      EXPECT_NE(Document().find("<" + c.column + " type=\"" + c.to.at("type") + "\""), std::string::npos);
    }
  }
}

// Columns the table has already, named by words the engine reserves
// ("key" on MariaDB, "order" on both), are changed, given their rules and
// defaults, kept with their values and dropped as any other column.
TEST_P(MetaDataE2E, ColumnsNamedByReservedWordsAreChangedAndDroppedAsAnyOther) {
  const bool pg = GetParam() == "postgre";
  const auto quoted = [&](const std::string& name) { return pg ? "\"" + name + "\"" : "`" + name + "`"; };
  Exec("alter table qvp_cards add " + quoted("key") + " varchar(100)");
  Exec("alter table qvp_cards add " + quoted("order") + " numeric(5,0)");
  Exec("insert into qvp_cards (cardid, caption, " + quoted("key") + ", " + quoted("order") + ") values (1, 'c', 'k1', 7)");
  const std::string values = "select " + quoted("key") + ", " + quoted("order") + " from qvp_cards";
  struct Case {
    std::string column;
    std::map<std::string, std::string> to;  // attributes set; "-" removes the column's element
    std::string rows;                       // the values after
  } const cases[] = {
      {"key", {{"size", "120"}}, "k1/7"},
      {"order", {{"precision", "8"}, {"default", "0"}, {"nullable", "f"}}, "k1/7"},
      {"key", {{"nullable", "f"}, {"default", "'none'"}}, "k1/7"},
  };
  const std::string updated = R"({"message":[{"msg":"MetaData updated successfully."}]})";
  const auto edited = [&](const std::function<void(pugi::xml_node)>& edit) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(Document().c_str()));
    edit(doc.document_element().child("qvp_cards"));
    std::ostringstream text;
    doc.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    return text.str();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const std::string document = edited([&](pugi::xml_node cards) {
      pugi::xml_node column = cards.child(c.column.c_str());
      ASSERT_TRUE(column);
      for (const auto& [name, value] : c.to) {
        column.remove_attribute(name.c_str());
        column.append_attribute(name.c_str()) = value.c_str();
      }
    });
    EXPECT_EQ(Update(document), updated);
    pugi::xml_document after;
    ASSERT_TRUE(after.load_string(Document().c_str()));
    const pugi::xml_node column = after.document_element().child("qvp_cards").child(c.column.c_str());
    // A default reads back in the catalogue's spelling.
    for (const auto& [name, value] : c.to) {
      const std::string read = column.attribute(name.c_str()).value();
      if (name == "default") EXPECT_NE(read, "");
      else EXPECT_EQ(read, value) << name;
    }
    EXPECT_EQ(project->Rows(values), c.rows);
  }
  // Left out while it holds a value it stays; empty, it goes.
  const std::string withoutOrder = edited([](pugi::xml_node cards) { cards.remove_child("order"); });
  EXPECT_EQ(Update(withoutOrder),
            R"({"error":[{"msg":"MetaData refused: the document leaves out columns that hold values: qvp_cards.order"}]})");
  Exec("alter table qvp_cards " + std::string(pg ? "alter column \"order\" drop not null" : "modify `order` numeric(8,0) null"));
  Exec("update qvp_cards set " + quoted("order") + " = null");
  const std::string emptied = edited([](pugi::xml_node cards) { cards.remove_child("order"); });
  EXPECT_EQ(Update(emptied), updated);
  EXPECT_EQ(Document().find("<order "), std::string::npos);
  EXPECT_EQ(project->Rows("select " + quoted("key") + " from qvp_cards"), "k1");
}

QV_ON_EVERY_ENGINE(MetaDataE2E);

}  // namespace
}  // namespace qv::testing
