// Publishing a form from a script end to end through qvhost, on every test
// engine: a RemoteDoAction whose action runs createtstruct, its reply read
// with a strict JSON parser. A publication stores the form's tables, its
// definition and its menu page; one whose import fails answers the failure
// and never its success, and places no menu page.
#include <gtest/gtest.h>

#include <string>

#include "base/uJson.h"
#include "database/uDbDialect.h"
#include "definitions/uPublishingTestFixture.h"
#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

class PublishE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../definitions/publishing");
    // What a publication writes besides the page: the definition tables
    // and the application properties that number the page's container.
    project->Load("../definitions/formtables");
    Exec("drop table if exists lviews");
    Exec("create table lviews (name varchar(30), caption varchar(60), props text, blobno numeric(3), "
         "username varchar(30), transid varchar(10), createdon varchar(30), createdby varchar(30), "
         "updatedon varchar(30), updatedby varchar(30), importedon varchar(30), importedby varchar(30))");
    Exec("insert into qvprops (name, caption, props, blobno) values ('app', 'app', '<root><props/></root>', 1)");
    Exec("drop table if exists qvpages");
    Exec("create table qvpages (name varchar(30), caption varchar(60), props text, blobno numeric(3), "
         "createdon varchar(30), createdby varchar(30), updatedon varchar(30), updatedby varchar(30), "
         "importedon varchar(30), importedby varchar(30), type varchar(1), parent varchar(30), img varchar(30), "
         "visible varchar(1), pagetype varchar(30), icon varchar(30), ordno numeric(5), levelno numeric(3))");
    rows = std::make_unique<DesignRows>(*project);
    StoreOrderForm("<publish localnum=\"1\">" + Script("f := {pubf}", 1) + Script("x := createtstruct({f})", 2) +
                   "</publish><publishid localnum=\"1\">" + Script("x := createtstruct({pubf})", 1) +
                   "</publishid>");
  }
  void TearDown() override {
    rows.reset();
    RemoteActionE2E::TearDown();
  }
  // Each "*$*"-separated part of the answer after its session key must be
  // strict JSON.
  static void ExpectStrictJson(const std::string& whole) {
    const std::string answer = Body(whole);
    size_t from = 0;
    for (;;) {
      const size_t at = answer.find("*$*", from);
      const std::string part = answer.substr(from, at == std::string::npos ? std::string::npos : at - from);
      EXPECT_TRUE(Json::accept(part)) << part;
      if (at == std::string::npos) break;
      from = at + 3;
    }
  }
  std::unique_ptr<DesignRows> rows;
};

TEST_P(PublishE2E, AFailedImportAnswersItsFailureAndNoSuccess) {
  // A field name that is no plain SQL name: the structure import refuses it.
  rows->Form("pubf", {{"caption", "Published \"form\""}});
  rows->Frame("pubf", "dc1", {{"tablename", "pubfhdr"}});
  rows->Field("pubf", "dc1", "cu-st", 1);
  const std::string answer = Remote(FormAction("publish"), OrderRow("P-1"));
  ExpectStrictJson(answer);
  EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
  EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("mport"), std::string::npos) << answer;
  EXPECT_EQ(Count("qvpages where name = 'PageTspubf'"), "0");
}

TEST_P(PublishE2E, AnIdInPlaceOfAVariableIsRefused) {
  rows->Form("pubf");
  rows->Frame("pubf", "dc1");
  rows->Field("pubf", "dc1", "cust", 1);
  const std::string answer = Remote(FormAction("publishid"), OrderRow("P-2"));
  ExpectStrictJson(answer);
  EXPECT_NE(answer.find("Transid cannot be left empty...!"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("Structure Created Successfully"), std::string::npos) << answer;
}

TEST_P(PublishE2E, ASucceedingPublicationMakesTheTablesTheDefinitionAndThePage) {
  rows->Form("pubf", {{"caption", "Published form"}});
  rows->Frame("pubf", "dc1", {{"tablename", "pubfhdr"}});
  rows->Frame("pubf", "dc2", {{"tablename", "pubflines"}, {"asgrid", "true"}});
  rows->Field("pubf", "dc1", "cust", 1, {{"datawidth", "40"}});
  rows->Field("pubf", "dc2", "item", 1);
  const std::string answer = Remote(FormAction("publish"), OrderRow("P-3"));
  ExpectStrictJson(answer);
  EXPECT_NE(answer.find("Structure Created Successfully...!"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("{\"error\""), std::string::npos) << answer;
  for (const std::string table : {"pubfhdr", "pubflines"}) {
    const std::string schema = IsMySqlFamily(GetParam()) ? "database()" : "current_schema()";
    EXPECT_EQ(Count("information_schema.tables where lower(table_name) = '" + table + "' and table_schema = " +
                    schema),
              "1")
        << table;
  }
  EXPECT_EQ(Count("tstructs where name = 'pubf'"), "1");
  EXPECT_EQ(Count("qvpages"), "1");
  EXPECT_EQ(Value("select caption from qvpages where name = 'PageTspubf'"), "Published form");
}

QV_ON_EVERY_ENGINE(PublishE2E);

}  // namespace
}  // namespace qv::testing
