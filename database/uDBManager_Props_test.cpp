#include <gtest/gtest.h>

#include <sstream>

#include "database/uDBManager.h"
#include "database/uDBTestProject.h"
#include "platform/sql/SqlConnection.h"

namespace qv {
namespace {

using qv::testing::ProjectTest;

// The report service's read of the application properties, which brings the
// session's open-sessions row, its audit user and the server's time along.
class SessionRowTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    if (IsSkipped()) return;
    project->Raw().Execute("delete from qvprops where name = 'app'");
    project->Raw().Execute("insert into qvprops (name, props, blobno) values ('app', '<root><app/></root>', 1)");
    project->Raw().Execute(
        "insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project, appvars) "
        "values ('sessA', 'ann', 'sales', '3', 'clerk,viewer', 'pa', 'proj,french', 'region=North`c')");
    project->Raw().Execute("insert into qvmaudit (sessionid, username) values ('sessA', 'ann.audit')");
  }
  // A manager connected as the report service connects: the whole session row read along.
  std::unique_ptr<TDBManager> Connected(const std::string& session) {
    auto dbm = project->Manager(false, false);
    dbm->gf.IsService = true;
    dbm->SessionRowFor = session;
    dbm->SessionRowWhole = true;
    dbm->SetDefaults();
    return dbm;
  }
};

TEST_P(SessionRowTest, OneStatementBringsTheRowTheAuditUserAndTheTime) {
  const uint64_t before = qv::sql::RoundTrips();
  std::unique_ptr<TDBManager> dbm = Connected("sessA");
  const uint64_t statements = qv::sql::RoundTrips() - before;
  EXPECT_NE(dbm->gf.GlobalProps.name(), std::string()) << "the properties were read";
  std::optional<TDBManager::TKeptSessionRow> row = dbm->TakeSessionRow("sessA", dbm->Connection);
  ASSERT_TRUE(row && row->found);
  EXPECT_EQ(row->columns,
            (std::vector<std::string>{"ann", "sales", "3", "clerk,viewer", "pa", "proj,french", "region=North`c"}));
  EXPECT_EQ(dbm->TakeAuditUser("sessA", dbm->Connection), std::optional<std::string>("ann.audit"));
  EXPECT_NE(dbm->ServerDateTime, 0) << "the server's time came along";
  EXPECT_EQ(qv::sql::RoundTrips() - before, statements) << "nothing more was read";
  // Handed out once; another session or connection gets nothing.
  EXPECT_FALSE(dbm->TakeSessionRow("sessA", dbm->Connection));
  EXPECT_FALSE(dbm->TakeAuditUser("sessA", dbm->Connection));
  std::unique_ptr<TDBManager> other = Connected("sessA");
  EXPECT_FALSE(other->TakeSessionRow("sessB", other->Connection));
  EXPECT_FALSE(other->TakeAuditUser("sessA", nullptr));

  // A session without rows: read, and none found.
  std::unique_ptr<TDBManager> gone = Connected("nosuch");
  row = gone->TakeSessionRow("nosuch", gone->Connection);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->found);
  EXPECT_EQ(gone->TakeAuditUser("nosuch", gone->Connection), std::optional<std::string>(""));
}

// The statement is composed once a thread for each form of the read: the
// form and the report services' reads, one after the other on one thread,
// each bring their own columns.
TEST_P(SessionRowTest, EachFormOfTheReadBringsItsOwnColumns) {
  const std::vector<std::string> whole{"ann", "sales", "3", "clerk,viewer", "pa", "proj,french", "region=North`c"};
  const std::vector<std::string> part(whole.begin(), whole.begin() + 5);
  for (const bool withWhole : {true, false, false, true, false}) {
    SCOPED_TRACE(withWhole ? "whole" : "part");
    auto dbm = project->Manager(false, false);
    dbm->gf.IsService = true;
    dbm->SessionRowFor = "sessA";
    dbm->SessionRowWhole = withWhole;
    dbm->SetDefaults();
    std::optional<TDBManager::TKeptSessionRow> row = dbm->TakeSessionRow("sessA", dbm->Connection);
    ASSERT_TRUE(row && row->found);
    EXPECT_EQ(row->columns, withWhole ? whole : part);
    EXPECT_EQ(dbm->TakeAuditUser("sessA", dbm->Connection),
              withWhole ? std::optional<std::string>("ann.audit") : std::nullopt);
    EXPECT_EQ(dbm->ServerDateTime != 0, withWhole);
  }
}

TEST_P(SessionRowTest, AProjectWithoutTheAuditTableReadsThemApart) {
  project->Raw().Execute("drop table qvmaudit");
  std::unique_ptr<TDBManager> dbm = Connected("sessA");
  EXPECT_NE(dbm->gf.GlobalProps.name(), std::string()) << "the properties were read all the same";
  // Nothing kept: the session check and the audit lookup read for themselves.
  EXPECT_FALSE(dbm->TakeSessionRow("sessA", dbm->Connection));
  EXPECT_FALSE(dbm->TakeAuditUser("sessA", dbm->Connection));
  // The form service's read needs no audit table: for the same project it
  // still brings the session's row, call after call.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    auto form = project->Manager(false, false);
    form->gf.IsService = true;
    form->SessionRowFor = "sessA";
    form->SetDefaults();
    std::optional<TDBManager::TKeptSessionRow> row = form->TakeSessionRow("sessA", form->Connection);
    ASSERT_TRUE(row && row->found);
    EXPECT_EQ(row->columns, (std::vector<std::string>{"ann", "sales", "3", "clerk,viewer", "pa"}));
  }
  // And the whole read stays apart.
  std::unique_ptr<TDBManager> again = Connected("sessA");
  EXPECT_FALSE(again->TakeSessionRow("sessA", again->Connection));
}

// The properties are read every call: a changed row is what the next call
// sees, whichever road reads it, and a call that changes its own copy (as
// some saves do) leaves the next call's alone.
TEST_P(SessionRowTest, EachCallSeesThePropertiesRowAsItIsNowInACopyOfItsOwn) {
  struct Step {
    const char* name;
    std::vector<std::string> parts;  // the row's parts, by blobno
    std::string props;               // the call's properties as printed; "" for none
    int decimals = -1;               // the settings taken from them; -1: the default
    int maxTries = -1;
    bool aes = false;
  };
  const Step steps[] = {
      {"one part", {"<root><props><postauto>T</postauto></props></root>"}, "<props><postauto>T</postauto></props>"},
      {"changed", {"<root><props><postauto>F</postauto></props></root>"}, "<props><postauto>F</postauto></props>"},
      {"two parts", {"<root><props><qvdecimal>3", "</qvdecimal></props></root>"},
       "<props><qvdecimal>3</qvdecimal></props>", 3},
      {"passwords", {"<root><props><pwdsetting><maxlogintry>5</maxlogintry><pwdaes>t</pwdaes></pwdsetting></props></root>"},
       "<props><pwdsetting><maxlogintry>5</maxlogintry><pwdaes>t</pwdaes></pwdsetting></props>", -1, 5, true},
      {"passwords changed", {"<root><props><pwdsetting><maxlogintry>7</maxlogintry></pwdsetting></props></root>"},
       "<props><pwdsetting><maxlogintry>7</maxlogintry></pwdsetting></props>", -1, 7},
      {"blank", {" \n\t "}, ""},
      {"back again", {"<root><props><postauto>F</postauto></props></root>"}, "<props><postauto>F</postauto></props>"},
  };
  const TGeneralFunctions defaults;
  auto printed = [](pugi::xml_node node) {
    std::ostringstream text;
    if (node) node.print(text, "", pugi::format_raw);
    return text.str();
  };
  for (const char* session : {"sessA", ""}) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.name) + (*session ? " with the session row" : " alone"));
      project->Raw().Execute("delete from qvprops where name = 'app'");
      for (size_t i = 0; i < step.parts.size(); ++i)
        project->Raw().Execute("insert into qvprops (name, props, blobno) values ('app', '" + step.parts[i] + "', " +
                               std::to_string(i + 1) + ")");
      std::unique_ptr<TDBManager> first = Connected(session);
      EXPECT_EQ(printed(first->gf.GlobalProps), step.props);
      EXPECT_EQ(first->gf.PostAutoGen, step.props.find("<postauto>T<") != std::string::npos);
      EXPECT_EQ(first->gf.qvdecimal, step.decimals < 0 ? defaults.qvdecimal : step.decimals);
      EXPECT_EQ(first->gf.pwdmaxlogintry, step.maxTries < 0 ? defaults.pwdmaxlogintry : step.maxTries);
      EXPECT_EQ(first->gf.pwd_AES, step.aes);
      // This call's change of its properties.
      if (first->gf.GlobalProps) first->gf.GlobalProps.append_child("changedbyfirst");
      std::unique_ptr<TDBManager> second = Connected(session);
      EXPECT_EQ(printed(second->gf.GlobalProps), step.props);
      EXPECT_EQ(second->gf.pwdmaxlogintry, first->gf.pwdmaxlogintry);
      EXPECT_EQ(second->gf.pwd_AES, step.aes);
      EXPECT_NE(first->gf.AppXML.get(), second->gf.AppXML.get());
    }
  }
}

QV_ON_EVERY_ENGINE(SessionRowTest);

}  // namespace
}  // namespace qv
