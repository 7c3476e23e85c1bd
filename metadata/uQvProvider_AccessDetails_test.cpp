// The fine rights of a role (view control and transaction-control
// conditions) built from a detail tree, stored as props and read back onto a
// fresh tree, on every test engine.
#include <gtest/gtest.h>

#include <string>

#include "metadata/uRoleAccessTestFixture.h"

namespace qv::testing {
namespace {

// A condition row of the tree as the front end sends it.
std::string Condition(const std::string& expr, const std::string& view, const std::string& edit,
                      const std::string& del, const std::string& field, const std::string& opr,
                      const std::string& val, const std::string& bval) {
  // The arguments go in without escaping, so they must already be valid XML text.
  return "<row><expr>" + expr + "</expr><view>" + view + "</view><edit>" + edit + "</edit><delete>" + del +
         "</delete><selfld>" + field + "</selfld><opr>" + opr + "</opr><val>" + val + "</val><bval>" + bval +
         "</bval></row>";
}

// Details, called with true for a form and false for a report, rebuilds the shared tree, which is
// why the tests below load onto its result and then compare tree.
class AccessDetailsTest : public RoleAccessTest {};

// Follows the rights through the whole cycle: read from an edited tree, saved, loaded onto a new
// tree, then replaced by empty props.
TEST_P(AccessDetailsTest, RightsSetOnATreeComeBackOnAFreshOne) {
  // Kept as text, because later calls of Details replace the tree. It is the expected result once
  // the restrictions have been cleared.
  const std::string pristine = XmlText(Details(true));
  pugi::xml_node d = tree->document_element();
  d.child("dcs").child("dc2").attribute("view") = "false";
  d.child("fields").child("amount").attribute("enable") = "false";
  d.child("fields").child("item").attribute("view") = "FALSE";  // capitals do not restrict here
  // Print is both hidden and disabled. The entry can hold one state, "h", so the button comes back
  // hidden but with enable "true".
  d.child("buttons").child("print").attribute("view") = "false";
  d.child("buttons").child("print").attribute("enable") = "false";
  d.child("listviewbuttons").child("ldel").attribute("enable") = "false";
  // Each row covers one case: a Between with two bounds and a delete flag in capitals, a row
  // without expr that must be skipped, a value containing a comma, an unknown operator with a
  // non-ASCII value, and an operator that needs no value.
  const std::string rows = Condition("a", "true", "true", "FALSE", "amount", "Between", "10", "20") +
                           Condition("", "false", "false", "false", "amount", "Equal to", "1", "") +
                           Condition("b", "FALSE", "", "", "custname", "Contains", "a,b", "") +
                           Condition("c", "true", "false", "", "custname", "bogus", "caf\xC3\xA9", "") +
                           Condition("d", "true", "true", "true", "custname", "Is Empty", "", "");
  // The text holds several rows without a common root; append_buffer parses such a fragment and
  // adds the rows as children of tcexpr.
  d.child("tcexpr").append_buffer(rows.data(), rows.size());

  auto props = ParseXmlText("<root><vc/><tc/></root>");
  pugi::xml_node root = props->document_element();
  EXPECT_EQ(provider->AddViewControlDetails(d, root.child("vc")), "");
  EXPECT_EQ(provider->AddTransControlDetails(d, root.child("tc"), "sorder"), "");
  // The field item is absent because of its capitals. The five rows give four entries numbered l1
  // to l4, since the one without expr takes no number, and the unknown operator is kept as an
  // empty op.
  EXPECT_EQ(XmlText(*props),
            "<root><vc><dc2 c=\"d\" a=\"h\"/><amount c=\"f\" a=\"d\"/><print c=\"b\" a=\"h\"/></vc>"
            "<tc><l1 a=\"e\" f=\"amount\" op=\"btw\" d=\"n\">10,20</l1><l2 a=\"n\" f=\"custname\" op=\"in\" "
            "d=\"c\">a,b</l2><l3 a=\"v\" f=\"custname\" op=\"\" d=\"c\">caf\xC3\xA9</l3>"
            "<l4 a=\"d\" f=\"custname\" op=\"isempty\" d=\"c\"/></tc></root>");
  auto listProps = ParseXmlText("<root><vc/></root>");
  // The list-view entry goes into a document of its own, as it is saved under type "l" and not
  // with the form's rights.
  EXPECT_EQ(provider->AddListViewControlDetails(d.child("listviewbuttons"), listProps->document_element().child("vc")), "");
  EXPECT_EQ(provider->SaveAccessDetails(*props, "clerk", "sorder", "t"), "done");
  EXPECT_EQ(provider->SaveAccessDetails(*listProps, "clerk", "sorder", "l"), "done");

  const std::string condition = "<view>true</view><edit>false</edit><delete>false</delete>";
  // Saved as "clerk" and "sorder" but asked for as "Clerk" and "SORDER", which shows that loading
  // ignores the case of both names.
  provider->LoadAccControl(Details(true).document_element(), "SORDER", "Clerk", "t", true);
  // The expr texts are the composed ones, not the "a" to "d" sent in. An unknown operator leaves
  // two spaces between field and value, and Is Empty leaves a trailing one. The bounds 10 and 20
  // are back in val and bval.
  EXPECT_EQ(XmlText(*tree),
            "<d><dcs><dc1 cap=\"Header\" view=\"true\" enable=\"true\"/><dc2 cap=\"Lines\" view=\"false\" enable=\"true\"/></dcs>"
            "<fields><custname cap=\"Customer\" view=\"true\" enable=\"true\"/><amount cap=\"Amount\" view=\"true\" "
            "enable=\"false\"/><item cap=\"Item\" view=\"true\" enable=\"true\"/></fields><tcfld><custname/><amount/></tcfld>"
            "<buttons><save cap=\"Save\" view=\"true\" enable=\"true\"/><print cap=\"Print it\" view=\"false\" "
            "enable=\"true\"/><bare view=\"true\" enable=\"true\"/></buttons>"
            "<listviewbuttons><lnew cap=\"New\" view=\"true\" enable=\"true\"/><ldel cap=\"Delete\" view=\"true\" "
            "enable=\"false\"/></listviewbuttons><tcexpr>"
            "<row><expr>if amount Between 10 and 20</expr><view>true</view><edit>true</edit><delete>false</delete>"
            "<selfld>amount</selfld><opr>Between</opr><val>10</val><bval>20</bval></row>"
            "<row><expr>if custname Contains a,b</expr><view>false</view><edit>false</edit><delete>false</delete>"
            "<selfld>custname</selfld><opr>Contains</opr><val>a</val><bval>b</bval></row>"
            "<row><expr>if custname  caf\xC3\xA9</expr>" + condition +
                "<selfld>custname</selfld><opr/><val>caf\xC3\xA9</val><bval/></row>"
            "<row><expr>if custname Is Empty </expr><view>true</view><edit>true</edit><delete>true</delete>"
            "<selfld>custname</selfld><opr>Is Empty</opr><val/><bval/></row></tcexpr></d>");

  // Saving again keeps one row and replaces its props.
  auto none = ParseXmlText("<root><vc/><tc/></root>");
  EXPECT_EQ(provider->SaveAccessDetails(*none, "clerk", "sorder", "t"), "done");
  EXPECT_EQ(Scalar("select count(*) from qvuseraccess where rname = 'clerk' and sname = 'sorder' and stype = 't'"), "1");
  // The "l" row saved above still disables ldel. With lview false it is not read, so the tree must
  // equal the pristine one.
  provider->LoadAccControl(Details(true).document_element(), "sorder", "clerk", "t", false);
  EXPECT_EQ(XmlText(*tree), pristine);
}

// Checks that rights reach just the role, object and kind they were stored for, and that entries
// which do not fit the tree are ignored.
TEST_P(AccessDetailsTest, StoredRightsApplyOnlyWhereTheyBelong) {
  // Most entries are meant to miss on a form: gone is no field of it, custname has the unknown
  // kind "q", amount the unknown state "x", and run is a button of the report. That leaves dc1,
  // save and the single condition.
  const std::string hideAll =
      "<root><vc><dc1 c=\"d\" a=\"h\"/><gone c=\"f\" a=\"h\"/><custname c=\"q\" a=\"h\"/><amount c=\"f\" a=\"x\"/>"
      "<run c=\"b\" a=\"h\"/><save c=\"b\" a=\"d\"/></vc><tc><l1 a=\"n\" f=\"amount\" op=\"eq\">1</l1></tc></root>";
  // The default role gets stored rows too, so its unchanged tree below proves that the role is
  // skipped, not that there was nothing to load.
  for (const char* role : {"default", "clerk"})
    for (const char* kind : {"t", "i", "l"})
      EXPECT_EQ(provider->SaveAccessDetails(*ParseXmlText(hideAll), role, std::string(kind) == "i" ? "sales" : "sorder", kind), "done");
  const std::string pristineForm = XmlText(Details(true));
  const std::string pristineReport = XmlText(Details(false));
  struct Case {
    bool form;
    std::string role, kind;
    bool lview;
    std::string changes;  // what differs from the pristine tree, "" for nothing
  };
  const Case cases[] = {
      {true, "DEFAULT", "t", true, ""},
      {true, "nobody", "t", true, ""},
      // Only the report's buttons; its conditions are no report's business.
      {false, "clerk", "i", true, "<d><buttons><run cap=\"Run\" view=\"false\" enable=\"true\"/></buttons></d>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + " " + c.kind);
    // Every case starts from a newly built tree, so restrictions from the case before cannot show
    // up in the next one.
    provider->LoadAccControl(Details(c.form).document_element(), c.form ? "sorder" : "sales", c.role, c.kind, c.lview);
    EXPECT_EQ(XmlText(*tree), c.changes.empty() ? (c.form ? pristineForm : pristineReport) : c.changes);
  }
  // A form: its frames, fields and buttons of known kinds, and its one
  // condition; entries for what the form lacks change nothing.
  provider->LoadAccControl(Details(true).document_element(), "sorder", "clerk", "t", false);
  pugi::xml_node d = tree->document_element();
  EXPECT_EQ(XmlText(d.child("dcs").child("dc1")), "<dc1 cap=\"Header\" view=\"false\" enable=\"true\"/>");
  // Three entries name fields or carry a field's name, yet the whole holder must be as it was.
  EXPECT_EQ(XmlText(d.child("fields")), XmlText(ParseXmlText(pristineForm)->document_element().child("fields")));
  EXPECT_EQ(XmlText(d.child("buttons").child("save")), "<save cap=\"Save\" view=\"true\" enable=\"false\"/>");
  // An "l" row exists for this role and form, but lview was false.
  EXPECT_EQ(XmlText(d.child("listviewbuttons")),
            XmlText(ParseXmlText(pristineForm)->document_element().child("listviewbuttons")));
  // The stored entry has the letter "n", so view, edit and delete are all false, and its code "eq"
  // is turned back into the caption. The entry has no d attribute, which loading does not need.
  EXPECT_EQ(XmlText(d.child("tcexpr")),
            "<tcexpr><row><expr>if amount Equal to 1</expr><view>false</view><edit>false</edit><delete>false</delete>"
            "<selfld>amount</selfld><opr>Equal to</opr><val>1</val><bval/></row></tcexpr>");

  // An unclosed document in the props must end in an exception rather than in a tree shown without
  // its restrictions.
  Exec("update qvuseraccess set props = '<root><vc>' where rname = 'clerk' and stype = 't'");
  EXPECT_THROW(provider->LoadAccControl(Details(true).document_element(), "sorder", "clerk", "t", false),
               std::exception);
}

// The second of three conditions names an unknown field. The first stays as l1, nothing is left of
// the second, and the third is not reached although it is valid.
TEST_P(AccessDetailsTest, AConditionOnNoFieldStopsTheConditionsThereWithNothingHalfAdded) {
  Details(true);
  pugi::xml_node d = tree->document_element();
  const std::string rows = Condition("a", "true", "true", "true", "amount", "Equal to", "1", "") +
                           Condition("b", "true", "true", "true", "nofield", "Equal to", "2", "") +
                           Condition("c", "true", "true", "true", "custname", "Equal to", "3", "");
  d.child("tcexpr").append_buffer(rows.data(), rows.size());
  auto tc = ParseXmlText("<tc/>");
  EXPECT_EQ(provider->AddTransControlDetails(d, tc->document_element(), "sorder"),
            "'nofield' is no field of the form sorder");
  EXPECT_EQ(XmlText(*tc), "<tc><l1 a=\"d\" f=\"amount\" op=\"eq\" d=\"n\">1</l1></tc>");
  // Without a tcexpr holder there is nothing to add.
  auto empty = ParseXmlText("<tc/>");
  EXPECT_EQ(provider->AddTransControlDetails(d.child("dcs"), empty->document_element(), "sorder"), "");
  EXPECT_EQ(XmlText(*empty), "<tc/>");
}

TEST_P(AccessDetailsTest, AGrantIsNeverSavedWithoutItsProps) {
  auto props = ParseXmlText("<root><vc><dc1 c=\"d\" a=\"h\"/></vc></root>");
  // The role name contains quotes and would alter the condition if it were pasted into the SQL. It
  // has to be stored literally, in one row.
  EXPECT_EQ(provider->SaveAccessDetails(*props, "x' or '1'='1", "sorder", "t"), "done");
  EXPECT_EQ(Rows("select rname, sname, stype, props from qvuseraccess where rname like 'x%'"),
            "x' or '1'='1|sorder|t|<root><vc><dc1 c=\"d\" a=\"h\"/></vc></root>;");
  // Without the column the row itself can still be added, but reading or writing its props fails.
  // The count of 0 at the end shows that the added row was rolled back as well.
  Exec("alter table qvuseraccess drop column props");
  const std::string answer = provider->SaveAccessDetails(*props, "newrole", "sorder", "t");
  EXPECT_NE(answer, "done");
  // The caller gets the database's own message, which names the missing column.
  EXPECT_NE(answer.find("props"), std::string::npos) << answer;
  EXPECT_EQ(Scalar("select count(*) from qvuseraccess where rname = 'newrole'"), "0");
}

QV_ON_EVERY_ENGINE(AccessDetailsTest);

}  // namespace
}  // namespace qv::testing
