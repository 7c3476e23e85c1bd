// The save-as built-in through qvhost, on every test engine: a RemoteDoAction
// whose action stops on errors runs dosaveasstructure; the client reads the
// refusal of a taken or unplain new id, and the failure of a report copy
// whose last step fails, with nothing of the copy kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "formpublishing/uPublishingTestFixture.h"
#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

class SaveAsE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DesignRows rows(*project);
    rows.Insert("qvpdef_tstruct", {{"qvpdef_tstructid", "1"}, {"ntransid", "Sales"}, {"caption", "Sales"}});
    rows.Insert("qvpdef_dc", {{"qvpdef_dcid", "11"}, {"stransid", "Sales"}, {"name", "dc1"}, {"ctdc", "1"}});
    Exec("create table sales (code varchar(10), amount numeric(12,2))");
    Exec("drop table if exists qvpages");
    Exec("create table qvpages (name varchar(30), caption varchar(60), props text, blobno numeric(3))");
    rows.Insert("dwb_iviews", {{"dwb_iviewsid", "31"}, {"name", "Old"}, {"caption", "Old report"},
                               {"sql_editor_iviewsql", "select code, amount from sales"}});
    // The report copy's last step fails on this table's absence.
    Exec("drop table dwb_iviewcolsmerge");
    std::string actions;
    for (const auto& [name, line] : kActions)
      actions += "<" + std::string(name) + " localnum=\"1\" breakonerror=\"yes\">" + Script(line) + "</" + name + ">";
    StoreOrderForm(actions);
  }
  static constexpr std::pair<const char*, const char*> kActions[] = {
      {"saveastaken", "x := dosaveasstructure({tstruct},{Sales},{SALES},{Copy})"},
      {"saveasunplain", "x := dosaveasstructure({tstruct},{Sales},{sales2 where 1=1},{Copy})"},
      {"saveasreport", "x := dosaveasstructure({iview},{Old},{copy1},{Copy one})"},
  };
};

TEST_P(SaveAsE2E, TheClientReadsWhyNothingWasCopied) {
  const struct {
    const char* action;
    const char* failure;
  } cases[] = {
      {"saveastaken", "Transid can not be duplicate..!"},
      {"saveasunplain", "Invalid transid 'sales2 where 1=1'"},
      {"saveasreport", "Error in SaveAsIview - Error in CopyColumnMergingDetails - "},
  };
  int docno = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    std::string answer;
    try {
      answer = Body(Remote(FormAction(c.action), OrderRow("S-" + std::to_string(++docno))));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << host->Output();
      return;
    }
    EXPECT_NE(answer.find("{\"error\":[{\"msg\":\""), std::string::npos) << answer;
    EXPECT_NE(answer.find(c.failure), std::string::npos) << answer;
  }
  EXPECT_EQ(Count("qvpdef_tstruct"), "1");
  EXPECT_EQ(Count("qvpdef_dc"), "1");
  EXPECT_EQ(Count("dwb_iviews"), "1");
  EXPECT_EQ(Count("dwb_iviewsql"), "0");
  EXPECT_EQ(Count("dwb_iviewcols"), "0");
}

QV_ON_EVERY_ENGINE(SaveAsE2E);

}  // namespace
}  // namespace qv::testing
