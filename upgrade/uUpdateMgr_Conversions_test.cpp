// The data conversions of the upgrade steps on fixtures: page order,
// images, report columns, print forms, PDF layouts and the inbox.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "base/uQvException.h"
#include "metadata/uXmlText.h"
#include "reports/uDunmereQuery.h"
#include "upgrade/uInboxDefinitions.h"
#include "upgrade/uUpgradeTestFixture.h"

namespace qv {
namespace {

// Runs the upgrade steps that rewrite stored definitions and checks what they leave behind, once
// for each engine name the suite is given. A test stores small XML documents or rows, runs a step
// by name, then reads the result back through the provider, plain queries, the recorded statements
// and the trace. Several steps send Oracle spellings that PostgreSQL refuses, so expected results
// branch on OnMariaDb. The order inside a test matters: statements and the trace describe the
// latest step, so they are read before the next one runs.
class UpgradeConversionTest : public TUpgradeStepsTest {
 protected:
  bool OnMariaDb() const { return GetParam() == "mariadb"; }
  void Store(const std::string& table, const std::string& name, const std::string& xml) {
    auto doc = ParseXmlText(xml);
    provider->SetStructure(table, name, name, *doc, false);
  }
  // Dereferences what GetStructure returns, so the named row must already exist. Comparing two
  // results of this method compares serialised stored forms, which spares the tests from spelling
  // out the serialiser's whitespace.
  std::string Stored(const std::string& table, const std::string& name) {
    return XmlText(*provider->GetStructure(table, name, "", ""));
  }
  // Matches a fragment anywhere in a trace line, so a caller can look for a message without
  // knowing what surrounds it.
  bool Contains(const std::string& line) const {
    for (const std::string& l : TraceLines())
      if (l.find(line) != std::string::npos) return true;
    return false;
  }
};

TEST_P(UpgradeConversionTest, PageOrderDocumentFillsTheMenuColumns) {
  // Loads the old qvpages layout, because the step does its work only while the menu columns are
  // missing.
  project->Load("../upgrade/oldpages");
  Exec("insert into qvpages (name, caption, props, blobno) values ('p1', 'Old', 'keep', 1)");
  // The entries cover the ways a line is classified: a "head" prefix in either case, a group
  // attribute, the parent "nil", a parent with a "x- " prefix, a parent with surrounding blanks
  // and no parent at all.
  Store("qvprops", "pageorder",
        "<root><headSales>Sales</headSales><p1 parent=\"x- Sales\">Page 1</p1>"
        "<p2 parent=\"x- Sales\" img=\"a.bmp\" visible=\"T\">Page 2</p2><HEADOps>Ops</HEADOps>"
        "<p3>Page 3</p3><g1 group=\"TRUE\">G</g1><n1 parent=\"nil\">N</n1>"
        "<q1 parent=\" plain \">Q</q1></root>");
  RunStep("UpdatePorderOneTime");
  if (!OnMariaDb()) {
    // PostgreSQL runs the Oracle statements as written: all six fail, nothing is filled.
    int errors = 0;
    // The comparison yields 0 or 1, so the sum is the number of trace lines that report an error.
    for (const std::string& l : TraceLines()) errors += l.find(" <error> ") != std::string::npos;
    EXPECT_EQ(errors, 6);
    EXPECT_FALSE(provider->FieldFound("levelno", "qvpages"));
    return;
  }
  // The position in the document becomes ordno, 1 to 8. Type h entries raise levelno and pages
  // take the current value: headSales is 1 and so are p1 and p2, HEADOps is 2 and so is p3, g1 is
  // 3, n1 is 4 and so is q1. The parent "x- Sales" is cut to Sales and " plain " is trimmed. The
  // p1 row that existed keeps its caption Old and its props, while missing rows are inserted.
  EXPECT_EQ(Rows("select name, caption, props, type, parent, ordno, levelno, img, visible, blobno "
                 "from qvpages order by ordno"),
            "headSales|Sales||h||1|1|||1;p1|Old|keep|p|Sales|2|1|||1;"
            "p2|Page 2||p|Sales|3|1|a.bmp|T|1;HEADOps|Ops||h||4|2|||1;p3|Page 3||p||5|2|||1;"
            "g1|G||h||6|3|||1;n1|N||h||7|4|||1;q1|Q||p|plain|8|4|||1;");
  // Once the columns exist the step does nothing more.
  Exec("update qvpages set ordno = 99 where name = 'p1'");
  // A second conversion would number p1 as 2 again, so the surviving 99 shows that the existing
  // columns stop the step.
  RunStep("UpdatePorderOneTime");
  EXPECT_EQ(Scalar("select ordno from qvpages where name = 'p1'"), "99");
}

TEST_P(UpgradeConversionTest, PageOrderIsBuiltOnlyBeforeTheMenuColumnsExist) {
  // The current qvpages has levelno: the conversion leaves pages and columns alone.
  Exec("insert into qvpages (name, caption, blobno, ordno, levelno) values ('p1', 'P', 1, 3, 1)");
  RunStep("createpageOrder");
  EXPECT_EQ(Scalar("select count(*) from qvprops where name = 'pageorder'"), "0");
  EXPECT_TRUE(provider->FieldFound("ordno,img,visible", "qvpages"));
  // No statement at all may be sent here, which also rules out a drop that was tried and refused.
  EXPECT_TRUE(statements.empty());

  // The old layout, no pages: an empty page-order document is stored; the
  // drop is tried (and fails on both test engines, as traced).
  project->Load("../upgrade/oldpages");
  RunStep("createpageOrder");
  // Compares just the opening of the root tag; the next check establishes that the root has no
  // children, since a default xml_node is pugixml's null node.
  EXPECT_EQ(Stored("qvprops", "pageorder").substr(0, 5), "<root");
  EXPECT_EQ(
      provider->GetStructure("qvprops", "pageorder", "", "")->document_element().first_child(),
      pugi::xml_node());
  // Must be an ASSERT on exactly one statement: the conversion of an empty page table sends the
  // drop and nothing else.
  ASSERT_EQ(statements.size(), 1u);
  // MariaDB takes the drop as one clause per column; PostgreSQL runs the
  // Oracle statement as written, which it refuses.
  const bool dropped = !provider->FieldFound("img", "qvpages");
  // The outcome is read from img and then compared for ordno, so a drop that removed one column
  // but not the other fails the test.
  EXPECT_EQ(dropped, OnMariaDb());
  EXPECT_EQ(dropped, !provider->FieldFound("ordno", "qvpages"));
  EXPECT_EQ(Contains("Firing SQL - select * from qvpages where blobno=1 order by ordno  <error> "),
            !OnMariaDb());
  // The work file went with its folder.
  for (const auto& entry : std::filesystem::directory_iterator(startPath))
    EXPECT_EQ(entry.path().filename().string().rfind("upgrade", 0), std::string::npos);
}

TEST_P(UpgradeConversionTest, ImagesAreCountedByTheirUsesAndUnusedOnesDeleted) {
  // Six images start out, five of them used somewhere below. The sixth, unused.bmp, is mentioned
  // just in places that must not count.
  for (const char* image : {"logo", "tree.bmp", "gicon", "pageimg", "rep.bmp", "unused.bmp"})
    Exec(std::string("insert into images (name, img, blobno) values ('") + image + "', 'x', 1)");
  Store("tstructs", "f1", "<root><comps><b1 img=\"logo\"/><b2 img=\"\"/></comps></root>");
  Store("tstructs", "f2", "<root><comps><b1 img=\"logo\"/></comps></root>");
  // An empty img is no use of an image, and neither is an img outside comps, as on the x element.
  Store("iviews", "r1",
        "<root><comps><b1 img=\"\"/><b2 img=\"rep.bmp\"/></comps><x img=\"unused.bmp\"/></root>");
  Store("qvptree", "t1", "<root gimage=\"gicon\" iimage=\"\"><n1 image=\"tree.bmp\"/></root>");
  // The cat value is matched with its case: "img" counts pageimg, while "Img" leaves unused.bmp
  // uncounted.
  Store("qvpages", "pg",
        "<root><i1 cat=\"img\" file=\"pageimg\"/><i2 cat=\"Img\" file=\"unused.bmp\"/></root>");
  RunStep("updateimgtable");
  // logo is used by f1 and f2 and so counts 2; the other four are used once, through the report,
  // the tree's root, a tree node and the page.
  const std::string counted = "gicon|1;logo|2;pageimg|1;rep.bmp|1;tree.bmp|1;";
  // PostgreSQL has no nvl: the delete fails there and the unused image stays.
  EXPECT_EQ(Rows("select name, imgcount from images order by name"),
            counted + (OnMariaDb() ? "" : "unused.bmp|0;"));
}

TEST_P(UpgradeConversionTest, ReportColumnsAndFormsWithPrintDocuments) {
  Store(
      "iviews", "r1",
      "<root><c1 cat=\"column\"><a4>c</a4><a14>Right</a14></c1><c2 cat=\"querycol\"><a4>N</a4></c2>"
      "<c3 cat=\"column\"><a4>n</a4><a14>Right</a14></c3><c4 cat=\"querycol\"><a4>Numeric</a4></c4>"
      "<c5 cat=\"Column\"><a4>c</a4></c5></root>");
  RunStep("alignmentcorrection");
  auto report = provider->GetStructure("iviews", "r1", "", "");
  pugi::xml_node root = report->document_element();
  // c1 is turned from Right to Left and c2 gains a Left it did not have, while c3 keeps its Right.
  // c4, whose type is spelled out as Numeric, and c5, whose cat has a capital C, must not gain an
  // a14.
  EXPECT_STREQ(root.child("c1").child_value("a14"), "Left");
  EXPECT_STREQ(root.child("c2").child_value("a14"), "Left");
  EXPECT_STREQ(root.child("c3").child_value("a14"), "Right");
  EXPECT_FALSE(root.child("c4").child("a14"));
  EXPECT_FALSE(root.child("c5").child("a14"));

  Store("tstructs", "ord", "<root/>");
  Store("tstructs", "inv", "<root pform=\"yes\"/>");
  // The print row names its form as "tord", the form name ord behind a "t". That makes ord the
  // form with a print document, and leaves inv without one.
  Exec(
      "insert into prints (name, caption, sname, blobno, printdoctype) values ('p', 'P', 'tord', "
      "1, 'w')");
  RunStep("updateprintform");
  EXPECT_STREQ(provider->GetStructure("tstructs", "ord", "", "")
                   ->document_element()
                   .attribute("pform")
                   .value(),
               "yes");
  // The flag is recomputed in both directions: inv claimed "yes" beforehand and has to lose it.
  EXPECT_STREQ(provider->GetStructure("tstructs", "inv", "", "")
                   ->document_element()
                   .attribute("pform")
                   .value(),
               "no");
}

// The definition upgrade with the report template it runs with keeps the
// report's font and the side its numbers are shown on.
TEST_P(UpgradeConversionTest, TheDefinitionUpgradeKeepsAReportsFontAndAlignments) {
  // The report mixes columns without an alignment (amount, party) with one that has its own (qty),
  // so the defaults by type and the preservation of an existing value are both exercised.
  Store("iviews", "r2",
        "<root><v cat=\"iview\"><a2>Sales</a2><b1>Verdana</b1><b2>12</b2></v>"
        "<amount cat=\"querycol\"><a2>amount</a2><a4>Numeric</a4></amount>"
        "<party cat=\"querycol\"><a2>party</a2><a4>Character</a4></party>"
        "<qty cat=\"column\"><a2>qty</a2><a4>Numeric</a4><a14>Centre</a14></qty></root>");
  RunStep("upgradetstruct");
  auto report = provider->GetStructure("iviews", "r2", "", "");
  pugi::xml_node root = report->document_element();
  EXPECT_STREQ(root.child("v").child_value("b1"), "Verdana");
  EXPECT_STREQ(root.child("v").child_value("b2"), "12");
  EXPECT_STREQ(root.child("v").child_value("b36"), "Center");  // a missing one is added
  EXPECT_STREQ(root.child("amount").child_value("a14"), "Right");
  EXPECT_STREQ(root.child("party").child_value("a14"), "Left");
  // The existing spelling "Centre" is kept as it stands, although the value added for the missing
  // b36 is "Center".
  EXPECT_STREQ(root.child("qty").child_value("a14"), "Centre");
}

TEST_P(UpgradeConversionTest, PdfLayoutsAreBackedUpAndConverted) {
  Store("pdfprops", "old1",
        "<root><reportheader><c type=\"textbox\" top=\"30\" left=\"1\" extra=\"kept\"/>"
        "<a type=\"textbox\" top=\"10\" left=\"1\"/></reportheader></root>");
  // This layout is deliberately out of order by top. If the step ignored the format="new" mark it
  // would sort the controls, and the text comparison below would notice.
  Store("pdfprops", "done",
        "<root format=\"new\"><reportheader><b top=\"9\"/><a top=\"1\"/></reportheader></root>");
  // The doubled quote stores ab'c, which would break a statement that pasted the value in
  // unescaped. The later row check shows the transid surviving the conversion.
  Exec("update pdfprops set transid = 'ab''c' where name = 'old1'");
  Exec("update pdfprops set transid = 'dn' where name = 'done'");
  const std::string doneBefore = Stored("pdfprops", "done");
  RunStep("updatepdfformat");
  auto old1 = provider->GetStructure("pdfprops", "old1", "", "");
  EXPECT_STREQ(old1->document_element().attribute("format").value(), "new");
  pugi::xml_node band = old1->document_element().child("reportheader");
  // Controls are ordered by top, so a at 10 moves ahead of c at 30. An attribute the conversion
  // does not use, extra, travels with its control.
  EXPECT_STREQ(band.first_child().name(), "a");
  EXPECT_STREQ(band.last_child().attribute("extra").value(), "kept");
  EXPECT_EQ(Stored("pdfprops", "done"), doneBefore);
  EXPECT_EQ(Rows("select name, transid from pdfprops order by name"), "done|dn;old1|ab'c;");
  EXPECT_TRUE(Contains("Update PDF -     old1"));
  EXPECT_FALSE(Contains("Update PDF -     done"));
  // The backup "pdfprops" + ddmm + "_" + hhnnss holds the rows as they were.
  ASSERT_EQ(statements.size() >= 1, true);
  const std::string& backup = statements.front();
  EXPECT_EQ(backup.rfind("create table pdfprops", 0), 0u) << backup;
  // "create table " is 13 characters long, so the table name runs from position 13 to the next
  // blank.
  const std::string table = backup.substr(13, backup.find(' ', 13) - 13);
  // The length is 8 for pdfprops, 4 for day and month, 1 for the underscore and 6 for the time, 19
  // together, which puts the underscore at index 12.
  ASSERT_EQ(table.size(), 19u) << table;
  EXPECT_EQ(table[12], '_');
  EXPECT_EQ(Scalar("select count(*) from " + table), "2");

  // A name taken by a run in the same second: the backup takes the next
  // free one. One that cannot be made converts nothing, and the step fails.
  Exec("drop table " + table);
  Store("pdfprops", "old2",
        "<root><reportheader><b top=\"9\"/><a top=\"1\"/></reportheader></root>");
  std::vector<std::string> taken;
  // Reserves the names for the current second and the next three, so the step still meets a taken
  // name if the clock ticks before it runs.
  for (std::time_t t = std::time(nullptr), end = t + 4; t < end; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char name[32];
    std::strftime(name, sizeof name, "pdfprops%d%m_%H%M%S", &local);
    taken.push_back(name);
    Exec("create table " + taken.back() + " (x numeric(1))");
  }
  RunStep("updatepdfformat");
  ASSERT_FALSE(statements.empty());
  EXPECT_NE(statements.front().find(table.substr(0, 8)), std::string::npos);
  // With the plain name in use, the backup is made under that name followed by _2.
  EXPECT_NE(statements.front().find("_2 as select"), std::string::npos) << statements.front();
  EXPECT_TRUE(engine->Failures().empty());
  EXPECT_TRUE(Contains("Update PDF -     old2"));
  Exec("drop table " + statements.front().substr(13, statements.front().find(' ', 13) - 13));
  for (const std::string& t : taken) Exec("drop table " + t);
  // Stores the layout in its old form again, because the run above has already converted it.
  Store("pdfprops", "old2",
        "<root><reportheader><b top=\"9\"/><a top=\"1\"/></reportheader></root>");
  const std::string old2Again = Stored("pdfprops", "old2");
  engine = Engine();
  // The hook throws just for the backup statement, which simulates a database that cannot make the
  // copy. The step is dispatched on this engine directly, so the hook is in force when it runs.
  engine->OnStatement = [](const std::string& sql) {
    if (sql.rfind("create table pdfprops", 0) == 0) throw QvException("no space left");
  };
  ClearTrace();
  Dispatch(*engine, "updatepdfformat");
  // Without a backup the layout must stay as it was, and the cause must reach the failure list in
  // a readable message.
  EXPECT_EQ(Stored("pdfprops", "old2"), old2Again);
  EXPECT_FALSE(Contains("Update PDF -     old2"));
  ASSERT_EQ(engine->Failures().size(), 1u);
  EXPECT_EQ(engine->Failures()[0].message, "The PDF layouts were not converted: no space left");

  // A position that is no integer ends the step with its message; nothing is saved.
  Store("pdfprops", "bad",
        "<root><page><pageheader><t type=\"textbox\" top=\"abc\"/><u "
        "top=\"1\"/></pageheader></page></root>");
  // Leaves bad as the sole layout, so what the step does next is due to that row alone.
  Exec("delete from pdfprops where name <> 'bad'");
  const std::string badBefore = Stored("pdfprops", "bad");
  RunStep("updatepdfformat");
  EXPECT_EQ(Stored("pdfprops", "bad"), badBefore);
  EXPECT_TRUE(Contains("abc"));
}

TEST_P(UpgradeConversionTest, UserFieldCatalogueTakesTheWidthsOfTheUserColumns) {
  // Recreates the catalogue with two columns, so fldwidth and fldordno have to come from the step.
  Exec("drop table if exists qvtempuserfields");
  Exec("create table qvtempuserfields (fldname varchar(50), fldtype varchar(1))");
  Exec("insert into qvtempuserfields (fldname) values ('nosuch')");
  Exec("insert into qvtempuserfields (fldname) values ('EMAIL')");
  Exec("insert into qvusers (username, build) values ('ann', 'T')");
  RunStep("updateforaddfields");
  // EMAIL finds its column in qvusers despite the capitals and gets type C, width 50 and number 1.
  // nosuch matches no column and stays empty, without using up a number.
  EXPECT_EQ(Rows("select fldname, fldtype, fldwidth, fldordno from qvtempuserfields order by fldname"),
            "EMAIL|C|50|1;nosuch|||;");
  // PostgreSQL gets the Oracle spelling of the new column, which it refuses.
  if (OnMariaDb())
    EXPECT_EQ(Rows("select username, workflow from qvusers"), "ann|T;");
  else
    EXPECT_FALSE(provider->FieldFound("workflow", "qvusers"));
}

TEST_P(UpgradeConversionTest, InboxDefinitionsAreStoredOnce) {
  // The second run must neither add rows nor fail on the existing ones; the queries below expect
  // one page and one report.
  for (int run = 0; run < 2; ++run) RunStep("UpdateInbox");
  EXPECT_EQ(Rows("select name, caption, blobno, visible from qvpages where name = 'inbox'"),
            "inbox|Inbox|1|F;");
  EXPECT_EQ(Rows("select name, caption, blobno from iviews where name = 'inbox'"),
            "inbox|Inbox|1;");
  EXPECT_EQ(Stored("qvpages", "inbox"), XmlText(*InboxPageDocument()));
  EXPECT_EQ(Stored("iviews", "inbox"), XmlText(*InboxReportDocument()));
  for (const auto& entry : std::filesystem::directory_iterator(startPath))
    EXPECT_EQ(entry.path().filename().string().rfind("upgrade", 0), std::string::npos);

  // The message table's number comes from the session's user group and goes
  // into the stored report's SQL only as a number.
  Exec(
      "create table msgs7 (readflag varchar(1), msgfrom varchar(30), msgtime varchar(30), "
      "msg varchar(100), sname varchar(5), recordid numeric(15), msgno numeric(5))");
  Exec("insert into msgs7 values ('n', 'ann', 't', 'hello', 'ab', 1, 1)");
  struct Case {
    const char* groupno;
    bool refused;
  };
  // Group 7 reads msgs7. The other values start with a digit or are empty, so a check of the first
  // character alone would not be enough to refuse them.
  for (const Case& c : {Case{"7", false}, Case{"7 union select 1,2,3,4,5,6 from qvusers", true},
                        Case{"7;drop table msgs7", true}, Case{"", true}}) {
    dbm->gf.usergroupno = c.groupno;
    TDunmereQuery q(provider.get());
    q.dbm = dbm.get();
    q.SetQueryName("inbox");
    if (c.refused) {
      // Caught by hand instead of with EXPECT_THROW, because the message has to be compared as
      // well.
      try {
        q.ExecuteQuery();
        ADD_FAILURE() << "no failure for " << c.groupno;
      } catch (const QvException& e) {
        EXPECT_STREQ(e.what(),
                     "The value of parameter usergroupno must be a number in the report SQL");
      }
    } else {
      EXPECT_NO_THROW(q.ExecuteQuery());
    }
  }
  // The row count also proves that the table is still there, so the drop text in the third case
  // was never run.
  EXPECT_EQ(Scalar("select count(*) from msgs7"), "1");
}

QV_ON_EVERY_ENGINE(UpgradeConversionTest);

}  // namespace
}  // namespace qv
