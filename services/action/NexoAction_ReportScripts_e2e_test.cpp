// The report built-ins of a script through qvhost, on every test engine: a
// RemoteDoAction that stops on errors reads a report designed in its design
// rows and refuses an unknown one; deleteiview answers a refused delete of
// the report's mirror rows once the other deletes ran (the database's text
// in the host's log), and passes over a mirror table that is not there.
#include <gtest/gtest.h>

#include <string>

#include "base/uJson.h"
#include "database/uDbDialect.h"
#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

class ReportScriptsE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string actions;
    for (const auto& [name, line] : kActions)
      actions += "<" + std::string(name) + " localnum=\"1\" breakonerror=\"yes\">" + Script(line) + "</" + name + ">";
    StoreOrderForm(actions);
  }
  std::string Run(const char* action) { return Body(Remote(FormAction(action), OrderRow(action))); }
  static constexpr std::pair<const char*, const char*> kActions[] = {
      {"readknown", "x := readiviewdef({known})"},
      {"readnosuch", "x := readiviewdef({nosuch})"},
      {"deletegone", "x := deleteiview({gone})"},
  };
};

TEST_P(ReportScriptsE2E, ADesignedReportIsReadAndAnUnknownOneIsNotFound) {
  Exec("insert into dwb_iviewmain (dwb_iviewmainid, iname, caption) values (1, 'known', 'Known report')");
  std::string answer = Run("readknown");
  const size_t at = answer.find("{\"message\"");
  ASSERT_NE(at, std::string::npos) << answer;
  const Json message = Json::parse(answer.substr(at, answer.find("*$*", at) - at))["message"][0];
  EXPECT_EQ(message["msg"], "Success");
  EXPECT_EQ(message["transid"], "known");
  EXPECT_NE(message["structxml"].get<std::string>().find("<a2>Known report</a2>"), std::string::npos) << answer;

  // No design row: the template alone is no definition.
  answer = Run("readnosuch");
  EXPECT_EQ(answer.find("Success"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"({"error":[{"msg":"Iview(nosuch) details not found."}]})"), std::string::npos) << answer;
}

TEST_P(ReportScriptsE2E, ARefusedDeleteOfTheMirrorRowsFailsTheDelete) {
  for (const char* table : {"IVIEWMAIN", "IVIEWCOLS"})
    Exec(std::string("insert into ") + table + " (iname) values ('gone')");
  // The column rows cannot be found by their report: their delete is refused.
  Exec(IsMySqlFamily(GetParam()) ? "alter table IVIEWCOLS change INAME XNAME varchar(30)"
                                 : "alter table IVIEWCOLS rename column iname to xname");
  // A mirror table that is not there holds no rows to delete.
  Exec("drop table IVIEWHYPPARVAL");
  const std::string before = host->Output();
  const std::string answer = Run("deletegone");
  const std::string refused = "delete from IVIEWCOLS WHERE INAME ='gone': ";
  EXPECT_NE(answer.find(R"({"error":[{"msg":"Definition not removed completely: )" + refused +
                        R"(refused by the database"}]})"),
            std::string::npos)
      << answer;
  // The database's own text is the operator's.
  EXPECT_NE(host->Output().find("definition operation DeleteIview refused by the database: " + refused, before.size()),
            std::string::npos)
      << host->Output().substr(before.size());
  EXPECT_EQ(answer.find("IVIEWHYPPARVAL"), std::string::npos) << answer;
  // The other deletes ran.
  EXPECT_EQ(Count("IVIEWMAIN where iname = 'gone'"), "0");
  EXPECT_EQ(Count("IVIEWCOLS"), "1");
}

QV_ON_EVERY_ENGINE(ReportScriptsE2E);

}  // namespace
}  // namespace qv::testing
