// The report built-ins of a script through qvhost, on every test engine: a
// RemoteDoAction that stops on errors reads a report designed in its design
// rows and refuses an unknown one; deleteiview answers a refused delete of
// the report's mirror rows once the other deletes ran (the database's text
// in the host's log), and passes over a mirror table that is not there; a
// report made and published by createiview and saveiview is deleted by
// deleteiviewdef; report names that are no plain SQL names, or longer than
// the definition tables hold, are refused by every built-in that stores a
// report, and saveiview of a design without SQL publishes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/uJson.h"
#include "database/uDbDialect.h"
#include "services/action/RemoteActionFixture.h"

namespace qv::testing {
namespace {

// A look-alike of "salesreport" with a Cyrillic "а", one with a right-to-left
// override mark, and a name longer than any definition table holds.
const std::string kCyrillicName = "s\xd0\xb0lesreport";
const std::string kOverrideName = "sales\xe2\x80\xaereport";
const std::string kLongName = std::string(302, 'r');

class ReportScriptsE2E : public RemoteActionE2E {
 protected:
  void SetUp() override {
    RemoteActionE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string actions;
    for (const auto& [name, line] : Actions())
      actions += "<" + name + " localnum=\"1\" breakonerror=\"yes\">" + Script(line) + "</" + name + ">";
    StoreOrderForm(actions);
  }
  std::string Run(const std::string& action) { return Body(Remote(FormAction(action), OrderRow(action))); }
  static std::vector<std::pair<std::string, std::string>> Actions() {
    return {
        {"readknown", "x := readiviewdef({known})"},
        {"readnosuch", "x := readiviewdef({nosuch})"},
        {"deletegone", "x := deleteiview({gone})"},
        {"maker1", "x := createiview({r1},{R one},{select region, amount from sales},{})"},
        {"saver1", "y := saveiview({r1},{t})"},
        {"deleter1", "x := deleteiviewdef({r1})"},
        {"deletenowhere", "x := deleteiviewdef({nowhere})"},
        {"savenosql", "y := saveiview({nosql},{t})"},
        {"makecyrillic", "x := createiview({" + kCyrillicName + "},{Look-alike},{select region from sales},{})"},
        {"makeoverride", "x := createiview({" + kOverrideName + "},{Reversed},{select region from sales},{})"},
        {"makelong", "x := createiview({" + kLongName + "},{Long},{select region from sales},{})"},
        {"savecyrillic", "y := saveiview({" + kCyrillicName + "},{t})"},
        {"savelong", "y := saveiview({" + kLongName + "},{t})"},
    };
  }
  // The rows of report `name` in the tables a report is kept in.
  std::string Kept(const std::string& name) {
    std::string counts;
    for (const char* table : {"iviews where name", "dwb_iviewmain where iname", "dwb_iviewsql where iname",
                              "dwb_iviewcols where iname", "dwb_iviewbuttons where iname", "qvpages where name"})
      counts += (counts.empty() ? "" : "/") +
                Count(std::string(table) + " = '" + (std::string(table).starts_with("qvpages") ? "PageIv" : "") +
                      name + "'");
    return counts;
  }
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

TEST_P(ReportScriptsE2E, AReportMadeByTheBuiltInsIsDeletedByDeleteiviewdef) {
  Exec("create table sales (region varchar(10), amount numeric(12,2))");
  std::string answer = Run("maker1");
  EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
  answer = Run("saver1");
  EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
  // The built-ins make design rows and the published report, but no dwb_iviews row.
  EXPECT_EQ(Kept("r1"), "1/1/1/2/7/1");
  EXPECT_EQ(Count("dwb_iviews where name = 'r1'"), "0");

  answer = Run("deleter1");
  EXPECT_NE(answer.find("DWB core definition tables cleared successfully for Iview r1."), std::string::npos)
      << answer;
  EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
  // The design rows are gone; the published report is another delete's.
  EXPECT_EQ(Kept("r1"), "1/0/0/0/0/1");
  EXPECT_EQ(Count("dwb_iviewsubtotalshdrs where hiname = 'r1'"), "0");

  // A report that is nowhere, and r1 once its design is gone, are not there.
  for (const char* action : {"deletenowhere", "deleter1"}) {
    answer = Run(action);
    const std::string name = std::string(action) == "deleter1" ? "r1" : "nowhere";
    EXPECT_NE(answer.find(R"({"error":[{"msg":"Iview )" + name + R"( does not exist"}]})"), std::string::npos)
        << action << ": " << answer;
  }
}

TEST_P(ReportScriptsE2E, ReportNamesAreCheckedAndADesignWithoutSqlIsNotPublished) {
  Exec("create table sales (region varchar(10), amount numeric(12,2))");
  // The platform tables hold 30 characters of a name, and the menu page
  // "PageIv" and the name.
  const std::string plain = "is not a plain SQL name";
  const std::string tooLong = "is longer than the 24 characters the definition tables hold";
  const struct {
    const char* action;
    std::string name;
    std::string refusal;
  } cases[] = {
      {"makecyrillic", kCyrillicName, plain}, {"makeoverride", kOverrideName, plain},
      {"makelong", kLongName, tooLong},       {"savecyrillic", kCyrillicName, plain},
      {"savelong", kLongName, tooLong},
  };
  for (const auto& c : cases) {
    const std::string answer = Run(c.action);
    EXPECT_NE(answer.find("{\"error\":[{\"msg\":\"The report name "), std::string::npos) << c.action << ": " << answer;
    EXPECT_NE(answer.find(c.refusal), std::string::npos) << c.action << ": " << answer;
    EXPECT_EQ(Kept(c.name), "0/0/0/0/0/0") << c.action;
  }
  EXPECT_EQ(Count("iviews"), "0");
  EXPECT_EQ(Count("dwb_iviewmain"), "0");

  const std::string answer = Run("savenosql");
  EXPECT_NE(answer.find(R"({"error":[{"msg":"The design of report nosql holds no SQL; the report is not published"}]})"),
            std::string::npos)
      << answer;
  EXPECT_EQ(Kept("nosql"), "0/0/0/0/0/0");
}

QV_ON_EVERY_ENGINE(ReportScriptsE2E);

}  // namespace
}  // namespace qv::testing
