// The designer tables' catalogue end to end: GetMETAdata and UpdateMETAdata
// through qvhost over HTTP SOAP, on every test engine.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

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
  EXPECT_TRUE(answer.starts_with(
      R"({"error":[{"msg":"MetaData not updated completely; the database refused: emaildef.wide: )"))
      << answer;
  EXPECT_EQ(Document(), after);
}

QV_ON_EVERY_ENGINE(MetaDataE2E);

}  // namespace
}  // namespace qv::testing
