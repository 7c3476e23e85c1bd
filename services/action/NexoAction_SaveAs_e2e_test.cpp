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
    Exec("create table sales (code varchar(10), amount numeric(12,2), sold date)");
    Exec("drop table if exists qvpages");
    Exec("create table qvpages (name varchar(30), caption varchar(60), props text, blobno numeric(3))");
    rows.Insert("dwb_iviews", {{"dwb_iviewsid", "31"}, {"name", "Old"}, {"caption", "Old report"},
                               {"sql_editor_iviewsql", "select code, amount from sales"}});
    // Reports whose SQL has parameters: named in the designer's parameter
    // text, defined by parameter rows only, or neither.
    const std::string sql = "select code, amount from sales where sold >= :pfrom and amount > :pmin and code like :pcode";
    rows.Insert("dwb_iviews", {{"dwb_iviewsid", "32"}, {"name", "ByText"}, {"caption", "By text"},
                               {"sql_editor_iviewsql", sql}, {"iviewparams", "pfrom~d~,pmin~n~,pcode~c~"}});
    rows.Insert("dwb_iviews", {{"dwb_iviewsid", "33"}, {"name", "ByRows"}, {"caption", "By rows"},
                               {"sql_editor_iviewsql", sql}, {"iviewparams", "pcode~c~"}});
    int id = 40;
    for (const auto& [pname, dtype] : {std::pair{"pfrom", "D"}, std::pair{"pmin", "N"}})
      rows.Insert("dwb_iviewparams", {{"dwb_iviewparamsid", std::to_string(++id)}, {"iname", "ByRows"},
                                      {"pname", pname}, {"dtype", dtype}, {"ordno", std::to_string(id)}});
    rows.Insert("dwb_iviews", {{"dwb_iviewsid", "34"}, {"name", "Bare"}, {"caption", "Bare"},
                               {"sql_editor_iviewsql", "select code, amount from sales where code = :pcode"}});
    std::string actions;
    for (const auto& [name, line] : kActions)
      actions += "<" + std::string(name) + " localnum=\"1\" breakonerror=\"yes\">" + Script(line) + "</" + name + ">";
    StoreOrderForm(actions);
  }
  static constexpr std::pair<const char*, const char*> kActions[] = {
      {"saveastaken", "x := dosaveasstructure({tstruct},{Sales},{SALES},{Copy})"},
      {"saveasunplain", "x := dosaveasstructure({tstruct},{Sales},{sales2 where 1=1},{Copy})"},
      {"saveasreport", "x := dosaveasstructure({iview},{Old},{copy1},{Copy one})"},
      {"saveasbytext", "x := dosaveasstructure({iview},{ByText},{copytext},{Copy})"},
      {"saveasbyrows", "x := dosaveasstructure({iview},{ByRows},{copyrows},{Copy})"},
      {"saveasbare", "x := dosaveasstructure({iview},{Bare},{copybare},{Copy})"},
  };
};

TEST_P(SaveAsE2E, TheClientReadsWhyNothingWasCopied) {
  // The report copy's last step fails on this table's absence.
  Exec("drop table dwb_iviewcolsmerge");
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
  EXPECT_EQ(Count("dwb_iviews"), "4");
  EXPECT_EQ(Count("dwb_iviewsql"), "0");
  EXPECT_EQ(Count("dwb_iviewcols"), "0");
}

// A report whose SQL has parameters is copied: its columns are learnt with
// every parameter bound to an empty value of its type (the designer's
// parameter text, else the report's parameter row, else text), and the copy
// has the source's parameters.
TEST_P(SaveAsE2E, AReportWhoseSqlHasParametersIsCopied) {
  const struct {
    const char *action, *copy, *params;
  } cases[] = {
      {"saveasbytext", "copytext", "pcode/C|pfrom/D|pmin/N"},
      {"saveasbyrows", "copyrows", "pcode/C|pfrom/D|pmin/N"},
      {"saveasbare", "copybare", ""},
  };
  int docno = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const std::string answer = Body(Remote(FormAction(c.action), OrderRow("P-" + std::to_string(++docno))));
    EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
    const std::string copy = c.copy;
    EXPECT_EQ(project->Rows("select f_name from dwb_iviewcols where iname = '" + copy + "' order by ordno"),
              "code|amount");
    EXPECT_EQ(project->Rows("select pname, dtype from dwb_iviewparams where iname = '" + copy + "' order by pname"),
              c.params);
  }
}

QV_ON_EVERY_ENGINE(SaveAsE2E);

}  // namespace
}  // namespace qv::testing
