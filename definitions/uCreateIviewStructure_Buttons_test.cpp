/*
 * Checks the comps node by storing design or toolbar rows for a report "rep", building it without
 * saving, and reading the resulting XML. One suite covers the design rows and the other the
 * published toolbar, which takes over as soon as a toolbar row of type iview exists. The rows have
 * to be inserted before Build runs, since the builder reads them from the database during that
 * call.
 */
#include <gtest/gtest.h>

#include "definitions/uCreateIviewStructureTestFixture.h"

namespace qv::testing {
namespace {

using ReportButtons = ReportBuilder;

// Adds a row writer to the shared fixture, so that each toolbar test can state its button tree in
// a few lines.
class ReportToolbar : public ReportBuilder {
 protected:
  // An empty parent is stored as null, which makes the row a top button. Further columns go in as
  // a pair, and both texts start with a comma: more = ", task" with values = ", 'print'". The
  // values are pasted into the statement, so quotes inside them would have to be doubled.
  void Toolbar(const std::string& stype, const std::string& key, const std::string& title,
               const std::string& parent, int ordno, const std::string& more = "", const std::string& values = "") {
    // KEY is a reserved word in MySQL, hence the backticks; postgre takes the bare name.
    const std::string keyColumn = GetParam() == "postgre" ? "key" : "`key`";
    Exec("insert into QvToolBar (name, stype, " + keyColumn + ", title, parent, ordno" + more +
         ") values ('rep', '" + stype + "', '" + key + "', '" + title + "', " +
         (parent.empty() ? std::string("null") : "'" + parent + "'") + ", " + std::to_string(ordno) + values + ")");
  }
};

TEST_P(ReportButtons, FromTheDesignRows) {
  Exec("insert into dwb_iviewcomps (iname, localnum, abtn, vupd, pnl_height) values ('rep', 4, 2, 'v', 30)");
  Exec("insert into dwb_iviewbuttons (iname, button_name, caption, cat, tlhw, bparent, font, bdef, btask, hint, "
       "img, down, ordno) values ('rep', 'b1', 'Print', 'btn', '1,2,3,4', 'btnPanel', 'Tahoma', 'right', "
       "'print', 'Print it', 'print.bmp', 'false', 1)");
  Exec("insert into dwb_iviewbuttons (iname, button_name, caption, cat, hint, bfile, ordno) values "
       "('rep', 'logo', 'Logo', 'img', 'The logo', 'logo.png', 2)");
  Exec("insert into dwb_iviewbuttons (iname, button_name, caption, cat, font, ptype, balign, bcolor, ordno) values "
       "('rep', 't1', 'Title', 'txt', 'Arial', 'pnl', 'left', 'clRed', 3)");
  // The cat is in capitals on purpose: the builder compares it with case, so the hint of this row
  // must not appear in the result.
  Exec("insert into dwb_iviewbuttons (iname, button_name, caption, cat, hint, ordno) values "
       "('rep', 'b2', 'Odd', 'BTN', 'never read', 4)");
  // A toolbar row of the same name but another type must not pull the builder away from the design
  // rows.
  Exec("insert into QvToolBar (name, stype, title) values ('rep', 'tstruct', 'of a form')");
  auto builder = Build("rep");
  // Compares the whole node as text, so attribute order and empty attributes are checked along
  // with the values.
  EXPECT_EQ(Xml(builder->ivxml->document_element().child("comps")),
            "<comps cat=\"comps\" LocalNum=\"4\" btn=\"2\" vupd=\"v\" pnlheight=\"30\">"
            "<b1 caption=\"Print\" cat=\"btn\" tlhw=\"1,2,3,4\" parent=\"btnPanel\" font=\"Tahoma\" def=\"right\" "
            "task=\"print\" action=\"\" container=\"\" sname=\"\" flat=\"\" position=\"\" img=\"print.bmp\" "
            "hint=\"Print it\" down=\"false\"/>"
            "<logo caption=\"Logo\" cat=\"img\" tlhw=\"\" parent=\"\" hint=\"The logo\" file=\"logo.png\"/>"
            "<t1 caption=\"Title\" cat=\"txt\" tlhw=\"\" parent=\"\" font=\"Arial\" def=\"\" type=\"pnl\" "
            "align=\"left\" color=\"clRed\"/>"
            "<b2 caption=\"Odd\" cat=\"BTN\" tlhw=\"\" parent=\"\"/></comps>");
}

// One tree covers the icon forms, the script action, the flags, a cycle and the labels.
TEST_P(ReportToolbar, FromThePublishedToolbar) {
  Exec("insert into dwb_iviewmain (iname, caption, qvpiv_sub_caption) values ('rep', 'Sales', 'North~$~ ~$~South')");
  Toolbar("iview", "k1", "Print", "", 1, ", task, icon, visible, footer", ", 'print', 'print.bmp', 'T', 'T'");
  Toolbar("iview", "k2", "More", "", 2, ", haschildren, icon, visible", ", 't', 'menu|material-icons', 'true'");
  Toolbar("iview", "k3", "Run", "k2", 1, ", script", ", 'myscript'");
  Toolbar("iview", "k4", "Loop", "k2", 2, ", haschildren", ", 't'");
  Toolbar("iview", "k2", "Back to the top", "k4", 1, ", haschildren", ", 't'");  // a cycle k2 > k4 > k2
  Toolbar("tstruct", "f1", "Of a form", "", 3);
  // Switched on before the build, because the cycle is checked below by counting trace lines.
  KeepTrace();
  auto builder = Build("rep");
  EXPECT_EQ(builder->errormsg, "");
  pugi::xml_node comps = builder->ivxml->document_element().child("comps");
  EXPECT_STREQ(comps.attribute("dwbtb").value(), "true");
  EXPECT_STREQ(comps.attribute("btn").value(), "4");  // three top rows of any kind, then the task button
  // The base of 9 plus the single label made from "North"; "South" stands behind a blank part and
  // is not reached.
  EXPECT_STREQ(comps.attribute("LocalNum").value(), "10");
  pugi::xml_node print = comps.child("btn1");
  EXPECT_STREQ(print.attribute("img").value(), "print.bmp");
  // The row holds 'T' in both flag columns, but visible needs the word "true" while footer also
  // takes the letter.
  EXPECT_STREQ(print.attribute("visible").value(), "false");
  EXPECT_STREQ(print.attribute("footer").value(), "true");
  EXPECT_STREQ(print.attribute("parent").value(), "btnPanel");
  pugi::xml_node more = comps.child("btn2");
  EXPECT_EQ(Xml(more.child("icon")), "<icon><text>menu</text><addClass>material-icons</addClass></icon>");
  EXPECT_STREQ(more.attribute("folder").value(), "true");
  EXPECT_STREQ(more.child("pop1").attribute("action").value(), "myscript");
  EXPECT_STREQ(more.child("pop1").attribute("script").value(), "true");
  EXPECT_STREQ(more.child("pop1").attribute("parent").value(), "k2");
  // The cycle ends, traced, after the first return to k2.
  pugi::xml_node back = more.child("pop2").child("pop1");
  EXPECT_STREQ(back.attribute("key").value(), "k2");
  EXPECT_FALSE(back.first_child());
  EXPECT_EQ(TraceLinesStartingWith("The toolbar button k2 of rep leads back into its own chain"), 1);
  EXPECT_FALSE(comps.child("btn3").attribute("title"));
  pugi::xml_node task = comps.child("btn4");
  EXPECT_STREQ(task.attribute("key").value(), "btnTask");
  EXPECT_STREQ(comps.child("x__head").attribute("caption").value(), "Sales");
  EXPECT_STREQ(comps.child("lbl10").attribute("tlhw").value(), "11,100,18,150");
  EXPECT_FALSE(comps.child("lbl11"));  // a blank part ends the labels
}

// The stored task is "Tasks", so this also shows that the search for an existing task button
// ignores case. The count stays at 1, and the button becomes a folder through its task, as it has
// no child rows.
TEST_P(ReportToolbar, ATaskButtonOnlyWhenNoneIsThere) {
  Toolbar("iview", "k1", "Tasks", "", 1, ", task", ", 'Tasks'");
  auto builder = Build("rep");
  pugi::xml_node comps = builder->ivxml->document_element().child("comps");
  EXPECT_STREQ(comps.attribute("btn").value(), "1");
  EXPECT_STREQ(comps.child("btn1").attribute("folder").value(), "true");
  EXPECT_FALSE(comps.child("btn2"));
}

// GoogleTest runs a parameterised suite only once it is instantiated, so a further TEST_P suite
// needs its own line here.
QV_ON_EVERY_ENGINE(ReportButtons);
QV_ON_EVERY_ENGINE(ReportToolbar);

}  // namespace
}  // namespace qv::testing
