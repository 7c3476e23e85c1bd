// The approval history of a record on every engine: the status words the
// query decides (Created only on the earliest row), newest first, the XML
// with short times and display names, the removal of an unapproved history,
// and the texts of the engines that cannot run here.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uXDS.h"
#include "workflow/uWorkflowSql.h"
#include "workflow/uWorkflowTestFixture.h"

namespace qv::testing {
namespace {

// Pins the generated SQL as text, so no database is needed. The MS SQL statement is compared
// whole, the other two by the fragments that differ per engine.
TEST(WorkflowHistorySql, TextsOfTheEnginesThatCannotRunHere) {
  const std::string ms = WorkflowHistorySql("ms sql", "dbo.purworkflow", "7");
  EXPECT_EQ(ms,
            "select app_level as LevelNo, CONVERT(datetime, app_datetime, 101) as DateTime, "
            "updusername as Username, case when CONVERT(datetime, app_datetime, 101) = (select "
            "min(CONVERT(datetime, app_datetime, 101)) from dbo.purworkflow where recordid = 7) "
            "and app_desc = 0 then 'Created' else case app_desc when 0 then 'Modified' when 1 "
            "then 'Approved' when 2 then 'Forwarded' when 3 then 'Returned' when 4 then "
            "'Approved' when 5 then 'Rejected' end end as Status, comments as Comments from "
            "dbo.purworkflow where recordid = 7 order by CONVERT(datetime, app_datetime, 101) "
            "desc");
  // Status 3 reads 'Return' here and for Access but 'Returned' for MS SQL, so the expected texts
  // cannot be shared between engines.
  const std::string ora = WorkflowHistorySql("oracle", "purworkflow", "7");
  EXPECT_NE(ora.find("case when TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss') = (select "
                     "min(TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss')) from purworkflow where "
                     "recordid = 7) and app_desc = 0 then 'Created' else decode(app_desc,0,"
                     "'Modified',1,'Approved',2,'Forwarded',3,'Return',4,'Approved',5,"
                     "'Rejected') end as Status"),
            std::string::npos)
      << ora;
  // Access has neither case nor decode, so the same decision is expected as IIf around Switch.
  const std::string acc = WorkflowHistorySql("access", "purworkflow", "7");
  EXPECT_NE(acc.find("IIf(CDate(app_datetime) = (select min(CDate(app_datetime)) from purworkflow "
                     "where recordid = 7) and app_desc = 0,'Created',Switch(app_desc = 0,"
                     "'Modified',app_desc = 1,'Approved',app_desc = 2,'Forwarded',app_desc = 3,"
                     "'Return',app_desc = 4,'Approved',app_desc = 5,'Rejected')) as Status"),
            std::string::npos)
      << acc;
  EXPECT_NE(acc.find(" order by CDate(app_datetime) desc"), std::string::npos) << acc;
}

// Adds two helpers to the common fixture: one writes a history with chosen times and statuses, the
// other flattens the XML answer so that whole rows can be compared as text.
class WorkflowHistoryTest : public WorkflowTest {
 protected:
  // Replaces the record's history by rows "user", level, status, time.
  void Rows(double id, const std::vector<std::tuple<std::string, int, int, std::string>>& rows) {
    // Creating a record already writes history, which has to go so that only the listed rows
    // count. Comments are numbered r1, r2 and so on in list order, which lets a test recognise a
    // row after sorting. The insert names no columns, so its values follow the table's own order,
    // with the time before level and status.
    Exec("delete from purworkflow where recordid = " + IdText(id));
    int n = 0;
    for (const auto& [user, level, status, when] : rows)
      Exec("insert into purworkflow values (" + IdText(id) + ", 'r" + std::to_string(++n) +
           "', '" + user + "', '" + when + "', " + std::to_string(level) + ", " +
           std::to_string(status) + ")");
  }
  // The XML rows as "LevelNo|DateTime|Username|Status|Comments" lines.
  static std::string Lines(const pugi::xml_document& doc) {
    std::string out;
    for (pugi::xml_node row : doc.document_element().children("row")) {
      std::string line;
      for (pugi::xml_node c : row.children()) line += (line.empty() ? "" : "|") + std::string(c.text().get());
      out += line + "\n";
    }
    return out;
  }
};

// Feeds in each known status and an unknown one, oldest first, and expects them back in reverse,
// once from the dataset and once from the XML.
TEST_P(WorkflowHistoryTest, StatusWordsComeNewestFirstWithCreatedOnlyOnTheEarliestRow) {
  Actor& clerk = As("clerk", "staff");
  const double id = Create(clerk, "D1");
  // Both of the first rows have status 0, but only the one at 09:00 is the earliest and becomes
  // Created; the one at 09:30 becomes Modified. The unknown status 9 comes last in time and so
  // first in the answer.
  Rows(id, {{"clerk", 0, 0, "2024-01-01 09:00:00"},
            {"clerk", 0, 0, "2024-01-01 09:30:00"},
            {"head1", 1, 4, "2024-01-02 10:00:00"},
            {"fin1", 2, 2, "2024-01-02 10:00:01"},  // one step: one second apart
            {"aud1", 2, 3, "2024-01-03 11:00:00"},
            {"cfo1", 3, 1, "2024-01-04 12:00:00"},
            {"cfo1", 3, 5, "2024-01-05 13:00:00"},
            {"system", 3, 9, "2024-01-06 14:00:00"}});
  auto h = clerk.wf().GetViewHistoryCDS("pur", IdText(id));
  std::string names;
  for (size_t c = 0; c < h->FieldCount(); ++c) names += h->Fields(c).FieldName() + ",";
  EXPECT_EQ(names, "LevelNo,DateTime,Username,Status,Comments,");
  std::string words;
  for (h->first(); !h->eof(); h->next()) words += h->fieldbyname("Status").AsString() + ",";
  // The leading comma belongs to status 9, for which the query has no word and the field reads as
  // empty.
  EXPECT_EQ(words, ",Rejected,Approved,Return,Forwarded,Approved,Modified,Created,");

  auto doc = clerk.wf().SendHistory("pur", IdText(id));
  const std::string lines = Lines(*doc);
  // The comparison starts at the row of 4 January and runs to the end, so an extra or missing
  // older row would fail it. The rows of head1 and fin1 both show 10:00 because seconds are cut
  // off, yet their order still follows the full time.
  EXPECT_EQ(lines.substr(lines.find("3|04/01/2024")),
            "3|04/01/2024 12:00|cfo1|Approved|r6\n"
            "2|03/01/2024 11:00|aud1|Return|r5\n"
            "2|02/01/2024 10:00|fin1|Forwarded|r4\n"
            "1|02/01/2024 10:00|head1|Approved|r3\n"
            "0|01/01/2024 09:30|clerk|Modified|r2\n"
            "0|01/01/2024 09:00|clerk|Created|r1\n");
  // The two bars in a row enclose the empty status word.
  EXPECT_EQ(lines.substr(0, lines.find('\n')), "3|06/01/2024 14:00|system||r8");

  // With a display-name query the user follows his display name.
  pugi::xml_document props;
  props.load_string("<qvprops><unamesql>select upper(username) from qvusers where username in "
                    "(:u)</unamesql></qvprops>");
  // LocalProps is only a handle into props and does not own the document, so it is reset at the
  // end of the test, before props goes out of scope.
  clerk.m->gf.LocalProps = props.document_element();
  doc = clerk.wf().SendHistory("pur", IdText(id));
  // Newest come first, so the last child is the earliest row, the one clerk created.
  EXPECT_EQ(doc->document_element().last_child().child_value("Username"), std::string("CLERK(clerk)"));
  clerk.m->gf.LocalProps = pugi::xml_node();
}

// Uses history written by the workflow itself instead of the Rows helper, then the cases that
// answer an empty root or throw.
TEST_P(WorkflowHistoryTest, ARealRecordsStepsAndTheRefusals) {
  Actor& clerk = As("clerk", "staff");
  const double id = Create(clerk, "D1");
  // The comment carries markup characters to show that they survive the way into the table and out
  // through the XML.
  ASSERT_EQ(Act(As("head1", "head"), id, "approve", "fine <ok> & \"sure\""), "");
  auto doc = clerk.wf().SendHistory("pur", IdText(id));
  const std::string lines = Lines(*doc);
  EXPECT_EQ(lines.substr(0, 2), "1|") << lines;
  EXPECT_NE(lines.find("|head1|Approved|fine <ok> & \"sure\"\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("|clerk|Created|"), std::string::npos) << lines;
  // Lines reads the text already unescaped, so only the serialised form can show that the
  // characters were escaped.
  std::ostringstream xml;
  doc->document_element().print(xml, "", pugi::format_raw);
  EXPECT_NE(xml.str().find("fine &lt;ok&gt; &amp;"), std::string::npos) << xml.str();

  // A record without history, then the refusals.
  EXPECT_EQ(Lines(*clerk.wf().SendHistory("pur", "999999")), "");
  // The form is the right one here, so it is the id that is refused for not being a plain number.
  EXPECT_THROW(clerk.wf().SendHistory("pur", "1 or 1=1"), QvException);
  EXPECT_THROW(clerk.wf().SendHistory("exp", IdText(id)), QvException);  // not the bound form
  // The form is compared as a whole, so a text that merely begins with the bound form's name is
  // refused as well.
  EXPECT_THROW(clerk.wf().GetViewHistoryCDS("pur; drop table purhdr", IdText(id)), QvException);
  // A runtime without a workflow answers the bare root.
  Actor& other = As("clerk", "staff");
  other.wf().Active = false;
  EXPECT_EQ(Lines(*other.wf().SendHistory("pur", IdText(id))), "");
}

// One record is only created, the other is also approved by cfo1; the outcome must differ by that
// approval alone.
TEST_P(WorkflowHistoryTest, AnApprovedHistoryIsKeptAndAnUnapprovedOneDeleted) {
  Actor& clerk = As("clerk", "staff");
  const double open = Create(clerk, "D1");
  const double done = Create(clerk, "D1", "5000");
  ASSERT_EQ(Act(As("cfo1", "cfo"), done, "approve"), "");
  EXPECT_FALSE(clerk.wf().DeleteTransaction("pur", IdText(done)));
  // The creation and the approval are both still there, so a refused removal has deleted nothing.
  EXPECT_EQ(Count("purworkflow", "recordid = " + IdText(done)), 2);
  EXPECT_TRUE(clerk.wf().DeleteTransaction("pur", IdText(open)));
  EXPECT_EQ(Count("purworkflow", "recordid = " + IdText(open)), 0);
}

// The TEST_P cases above are only patterns until they are instantiated for the engines; the plain
// TEST on the SQL texts does not depend on this.
QV_ON_EVERY_ENGINE(WorkflowHistoryTest);

}  // namespace
}  // namespace qv::testing
