// Each upgrade step that copies, drops or converts data, ended as by a kill
// before each of its round trips to the database in turn and then run
// again, leaves what one run of it leaves; on PostgreSQL, where a step's
// schema changes are one transaction with its data, a step ended anywhere
// leaves its tables as they were.
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "metadata/uXmlText.h"
#include "platform/sql/SqlKilledRun.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

using qv::testing::TChildEnd;
using qv::testing::TChildRun;

// Runs upgrade steps on old-form tables in a child process that is ended at a chosen database
// round trip, then runs them again and compares the tables. Each test passes one TStep to
// EndedAnywhereAndRunAgain, which calls the fixture to build the starting data, takes a text
// snapshot with Values and gets the wanted outcome from one undisturbed InChild run. It then
// raises the stop by one until the child finishes by itself. The fixture has to run before each
// attempt, as the one before has changed the same database.
class UpgradeStepResumeTest : public TUpgradeStepsTest {
 public:
  // The fixture is a member pointer because the same starting data is built again for each stop.
  // Table names must be in lower case, as Values compares them with lower(table_name). Work tables
  // belong in the list too, so that a leftover one shows in the comparison.
  struct TStep {
    const char* name;
    void (UpgradeStepResumeTest::*fixture)();
    std::vector<std::string> tables;  // what the step may change
    bool whole;                       // one transaction on PostgreSQL
  };

  // The step's tables and work tables as a step of an older version finds them.
  void Fresh(const std::vector<std::string>& tables) {
    // The journal goes with the tables: a stage noted by the run before would otherwise make a
    // step such as Workflowrelated take the fresh data for a run it has to resume.
    for (const std::string& t : tables) Exec("drop table if exists " + t);
    Exec("drop table if exists qvupgradejournal");
  }
  void OldForms() {
    Fresh({"tstructs", "tmp_tstructs"});
    Exec(std::string("create table tstructs (name varchar(30), caption varchar(60), props ") +
         (OnMariaDb() ? "longtext" : "text") +
         ", blobno numeric(3), createdon varchar(30), createdby varchar(30), updatedon varchar(30), updatedby "
         "varchar(30), importedon varchar(30), importedby varchar(30), workflow varchar(1), runtimemod "
         "varchar(10), runtimetstruct varchar(10))");
    Exec("insert into tstructs (name, caption, props, blobno) values ('f1', 'Form 1', "
         "'<root name=\"f1\"><a>1</a></root>', 1)");
    Exec("insert into tstructs (name, caption, props, blobno) values ('f2', 'Form 2', "
         "'<root name=\"f2\"><b>2</b></root>', 1)");
  }
  // In lsord, v1 names its list view LV1 while lviews has lv1, v2 names lv2, and v3 has no cond at
  // all; lv1 has rows for both u1 and ALL. lgone has no lviews row with the transid gone, so a
  // definition without a list view is covered as well.
  void OldCustomViews() {
    Fresh({"qvcustomviews", "tmp_qvcustomviews"});
    Exec("create table qvcustomviews (name varchar(25), caption varchar(25), props text, blobno numeric(3), "
         "updatedon varchar(25), readonly varchar(1), updusername varchar(25), createdon varchar(25), importedon "
         "varchar(25), createdby varchar(25), updatedby varchar(25), importedby varchar(25), primary key (name, "
         "blobno))");
    Exec("insert into qvcustomviews (name, caption, props, blobno) values ('lsord', 'lsord', "
         "'<root><v1><cond name=\"LV1\"/></v1><v2><cond name=\"lv2\"/></v2><v3/></root>', 1)");
    Exec("insert into qvcustomviews (name, caption, props, blobno) values ('lgone', 'lgone', '<root><v9/></root>', 1)");
    Exec("delete from lviews");
    for (const char* row : {"'lv1', 'u1', 'sord', 1", "'lv2', 'u2', 'sord', 1", "'lv1', 'ALL', 'sord', 1"})
      Exec(std::string("insert into lviews (name, username, transid, blobno) values (") + row + ")");
  }
  // Field a stands in dc1 and field g in dc2, whose a6 values are False and True. The history has
  // two changes of record 1, by ann and bob, and one of record 2 with transdeleted set to t.
  void OldHistory() {
    Fresh({"f1history", "temp__f1history", "new__f1history"});
    Exec("delete from tstructs");
    auto form = ParseXmlText(
        "<root><t1 cat=\"tstruct\"><a1>f1</a1><a2>F</a2><a6 track=\"t\" ausers=\"t\"/></t1><dc1 cat=\"dc\"><a1>dc1"
        "</a1><a3>1</a3><a5>t1</a5><a6>False</a6></dc1><a cat=\"field\"><a1>a</a1><a3>c</a3><a7/></a><dc2 "
        "cat=\"dc\"><a1>dc2</a1><a3>2</a3><a5>t1g</a5><a6>True</a6></dc2><g cat=\"field\"><a1>g</a1><a3>c</a3>"
        "<a7/></g></root>");
    provider->SetStructure("tstructs", "f1", "f1", *form, false);
    Exec("create table f1history (recordid numeric(15), username varchar(30), modifieddate varchar(30), "
         "transdeleted varchar(1), fieldname varchar(30), rowno numeric(5), delflag varchar(1), oldvalue "
         "varchar(100), newvalue varchar(100))");
    for (const char* row : {"(1, 'ann', '2024-01-01 10:00', 'f', 'a', 3, 'f', 'x', 'y')",
                            "(1, 'bob', '2024-01-01 11:00', 'f', 'g', 2, 'f', '1', '2')",
                            "(2, 'ann', '2024-01-02 09:00', 't', 'a', 0, 'f', 'u', 'v')"})
      Exec(std::string("insert into f1history values ") + row);
  }
  // The images table is made anew each time, while qvusers stays; groupno is therefore added only
  // when it is not there, as a second add would fail.
  void TextImages() {
    Fresh({"images"});
    // The list-view step sets the administrator's group before it gets to the images.
    if (!provider->FieldFound("groupno", "qvusers")) Exec("alter table qvusers add groupno numeric(3)");
    Exec(std::string("create table images (name varchar(50), img ") + (OnMariaDb() ? "longtext" : "text") +
         ", blobno numeric(3), updatedon varchar(50))");
    Exec("insert into images (name, img, blobno) values ('logo', 'iVBORw0KGgoAAAANSUhEUg', 1)");
    Exec("insert into images (name, img, blobno) values ('seal', 'R0lGODlhAQABAIAAAP', 1)");
  }
  // Here p1 is already a page with its own caption and props, while p2 stands only in the page
  // order, so the step meets one page that exists and one that does not. Only p2 has img and
  // visible.
  void OldPageOrder() {
    Fresh({"qvpages"});
    Exec(std::string("create table qvpages (name varchar(30), caption varchar(60), props ") +
         (OnMariaDb() ? "longtext" : "text") +
         ", blobno numeric(3), createdon varchar(30), createdby varchar(30), updatedon varchar(30), updatedby "
         "varchar(30), importedon varchar(30), importedby varchar(30), img varchar(50), visible char(1), ordno "
         "numeric(3))");
    Exec("insert into qvpages (name, caption, props, blobno) values ('p1', 'Old', 'keep', 1)");
    Exec("delete from qvprops where name = 'pageorder'");
    auto order = ParseXmlText(
        "<root><headSales>Sales</headSales><p1 parent=\"x- Sales\">Page 1</p1><p2 parent=\"x- Sales\" "
        "img=\"a.bmp\" visible=\"T\">Page 2</p2></root>");
    provider->SetStructure("qvprops", "pageorder", "pageorder", *order, false);
  }
  // With qvuserlevelgroups dropped, Workflowrelated makes the table itself and seeds it, here with
  // ann in sales and bob in stores. Had the table stayed without a journal note, the step would
  // leave it alone.
  void NoMemberships() {
    Fresh({"qvuserlevelgroups", "qvworkflow", "qvattachworkflow", "qvtasks"});
    Exec("delete from qvusers");
    Exec("insert into qvusers (username, usergroup) values ('ann', 'sales')");
    Exec("insert into qvusers (username, usergroup) values ('bob', 'stores')");
  }
  // Each layout lists b with top 30 before a with top 10, so the order of the elements differs
  // from their position. Only the rows are replaced; pdfprops itself stays.
  void OldLayouts() {
    Exec("delete from pdfprops");
    for (const char* name : {"old1", "old2"}) {
      Exec(std::string("insert into pdfprops (transid, name, caption, props, blobno) values ('f1', '") + name +
           "', '" + name + "', '<root><reportheader><b type=\"textbox\" top=\"30\" left=\"1\"/><a type=\"textbox\" "
           "top=\"10\" left=\"1\"/></reportheader></root>', 1)");
    }
  }

  // The rows of the tables that exist, each column by name; times a run
  // stamps left out, form definitions read through the provider.
  std::string Values(const std::vector<std::string>& tables) {
    const std::regex stamps(R"( (updatedon|createdon|importedon)="[^"]*")");
    std::string out;
    for (const std::string& table : tables) {
      // Column names and types go into the snapshot with the rows, so a step that changes only the
      // schema still shows. The filter on the current database or schema keeps out tables of the
      // same name elsewhere.
      const std::string columns = Rows(
          "select lower(column_name), lower(data_type) from information_schema.columns where lower(table_name) = '" +
          table + "' and " + (OnMariaDb() ? "table_schema = database()" : "table_schema = current_schema()") +
          " order by ordinal_position");
      out += "\n" + table + ": " + columns;
      // No columns means no table. Its heading stays in the text, so an absent table and an empty
      // one compare as different.
      if (columns.empty()) continue;
      std::string list;
      bool binaryForms = false;
      for (const std::string& column : SplitAt(columns, ';')) {
        if (column.empty()) continue;
        const std::string name = column.substr(0, column.find('|'));
        const std::string type = column.substr(column.find('|') + 1);
        if (name == "updatedon" || name == "createdon" || name == "importedon" || name == "startdate") continue;
        // Binary form definitions are compared as XML read through the provider, not byte for
        // byte; a text props column stays in the select list.
        if (table == "tstructs" && name == "props" && (type.find("blob") != std::string::npos || type == "bytea")) {
          binaryForms = true;
          continue;
        }
        if (type.find("date") != std::string::npos || type.find("time") != std::string::npos) continue;
        list += (list.empty() ? "" : ", ") + name;
      }
      // Ordering by every listed column makes the text independent of the order in which the rows
      // were written.
      out += "\n" + std::regex_replace(Rows("select " + list + " from " + table + " order by " + list), stamps, "");
      if (binaryForms)
        for (const std::string& name : SplitAt(Rows("select distinct name from tstructs order by name"), ';'))
          if (!name.empty())
            out += "\n" + name + ": " +
                   std::regex_replace(XmlText(*provider->GetStructure("tstructs", name, "", "")), stamps, "");
    }
    return out;
  }

  // The step run in a child process on a connection of its own, ended just
  // before round trip `stop` + 1.
  TChildRun InChild(const std::string& step, uint64_t stop) {
    qv::testing::TKillPoint point;
    point.roundTrips = stop;
    // A stop of 0 ends the child before its first round trip; the largest uint64_t lies beyond
    // what a step reaches, so that run goes to its end.
    return qv::testing::RunKilled(point, [&](const std::function<void(const std::string&)>&) {
      auto manager = NewManager("child");
      manager->gf.userroles = "default";
      TQvProvider qvp(manager.get());
      TupdateMgr child(&qvp);
      Dispatch(child, step);
    });
  }

  // The number of round trips need not be known. If the child makes three, stops 0, 1 and 2 end it
  // early, each followed by a complete run, and stop 3 lets it finish and breaks the loop.
  void EndedAnywhereAndRunAgain(const TStep& step) {
    (this->*step.fixture)();
    const std::string before = Values(step.tables);
    ASSERT_EQ(InChild(step.name, std::numeric_limits<uint64_t>::max()).end, TChildEnd::Finished);
    const std::string expected = Values(step.tables);
    // PostgreSQL refuses some steps' statements: they change nothing there.
    if (OnMariaDb()) {
      ASSERT_NE(expected, before);
    }
    // Every round trip in turn, until the step gets to its end first.
    for (uint64_t stop = 0;; ++stop) {
      SCOPED_TRACE("ended after round trip " + std::to_string(stop));
      (this->*step.fixture)();
      const TChildEnd end = InChild(step.name, stop).end;
      // A child that failed by itself was not ended by the kill and tells nothing about resuming,
      // so the test stops here.
      ASSERT_NE(end, TChildEnd::Failed);
      if (end == TChildEnd::Finished) break;
      // MariaDB commits implicitly at a schema change, so a half-done step can be visible there,
      // and only the state after the second run is compared.
      if (step.whole && !OnMariaDb()) {
        // All of the step or none of it.
        const std::string left = Values(step.tables);
        EXPECT_TRUE(left == before || left == expected) << left;
      }
      RunStep(step.name);
      ASSERT_EQ(Values(step.tables), expected);
    }
  }
};

TEST_P(UpgradeStepResumeTest, FormDefinitionsIntoTheBinaryColumn) {
  EndedAnywhereAndRunAgain({"prodidupdate", &UpgradeStepResumeTest::OldForms, {"tstructs", "tmp_tstructs"}, true});
}

TEST_P(UpgradeStepResumeTest, CustomViewsPerListViewAndUser) {
  EndedAnywhereAndRunAgain({"AlterQvCustomviewsTable",
                            &UpgradeStepResumeTest::OldCustomViews,
                            {"qvcustomviews", "tmp_qvcustomviews"},
                            true});
}

TEST_P(UpgradeStepResumeTest, ChangeHistoriesToOneRowPerRecord) {
  EndedAnywhereAndRunAgain({"updatehistorytable",
                            &UpgradeStepResumeTest::OldHistory,
                            {"f1history", "temp__f1history", "new__f1history"},
                            true});
}

// The list-view step turns the images binary among its other work.
TEST_P(UpgradeStepResumeTest, ImagesTurnedBinary) {
  EndedAnywhereAndRunAgain({"CreatelViewTable", &UpgradeStepResumeTest::TextImages, {"images"}, true});
}

TEST_P(UpgradeStepResumeTest, PageOrderIntoTheMenuColumns) {
  EndedAnywhereAndRunAgain({"UpdatePorderOneTime", &UpgradeStepResumeTest::OldPageOrder, {"qvpages"}, true});
}

// With whole false, only the state after the second run is compared. The step issues its other
// create and alter statements ahead of the part that makes and seeds this table.
TEST_P(UpgradeStepResumeTest, MembershipsSeededWithTheirTable) {
  EndedAnywhereAndRunAgain({"Workflowrelated", &UpgradeStepResumeTest::NoMemberships, {"qvuserlevelgroups"}, false});
}

TEST_P(UpgradeStepResumeTest, PdfLayoutsKeepTheirForm) {
  EndedAnywhereAndRunAgain({"updatepdfformat", &UpgradeStepResumeTest::OldLayouts, {"pdfprops"}, false});
}

QV_ON_EVERY_ENGINE(UpgradeStepResumeTest);

}  // namespace
}  // namespace qv
