// The designer tables' catalogue end to end: GetMETAdata and UpdateMETAdata
// through qvhost over HTTP SOAP, on every test engine.
#include <gtest/gtest.h>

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
    EXPECT_EQ(Value("select count(*) from information_schema.tables where lower(table_name) = '" +
                    std::string(table) + "' and table_schema = " + schema),
              count)
        << table;
}

QV_ON_EVERY_ENGINE(MetaDataE2E);

}  // namespace
}  // namespace qv::testing
