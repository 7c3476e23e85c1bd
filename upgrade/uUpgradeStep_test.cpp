#include "upgrade/uUpgradeStep.h"

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "metadata/uXmlText.h"
#include "upgrade/uPdfLayoutFormat.h"

namespace qv {
namespace {

TEST(MySqlSpelling, ColumnTypesAndClausesBecomeMySqls) {
  struct Case {
    const char* given;
    const char* mysql;
  };
  const Case cases[] = {
      // Oracle's types in a table definition.
      {"create table t (a varchar2(50), b Nclob, c numeric(3), d NUMBER(4), e date, f BLOB, g "
       "NUMBER)",
       "create table t (a VARCHAR(50), b LONGTEXT, c numeric(3), d NUMERIC(4), e DATETIME, f "
       "LONGBLOB, g NUMERIC)"},
      // MS SQL's long types; a length unit dropped; DATETIME stays.
      {"CREATE TABLE P (IMG VARBINARY(MAX), PROPS VARCHAR(MAX), X IMAGE, U VARCHAR2(50 BYTE), "
       "D DATETIME)",
       "CREATE TABLE P (IMG LONGBLOB, PROPS LONGTEXT, X LONGBLOB, U VARCHAR(50), D DATETIME)"},
      // Parenthesised lists after add and drop become one clause per column.
      {"alter table qvpages add (img varchar2(50))", "alter table qvpages add img VARCHAR(50)"},
      {"ALTER TABLE QVPAGES DROP (IMG,VISIBLE,ORDNO)",
       "ALTER TABLE QVPAGES DROP IMG, DROP VISIBLE, DROP ORDNO"},
      {"alter table s add (a numeric(2,0), b varchar2 (25))",
       "alter table s add a numeric(2,0), add b VARCHAR (25)"},
      {"alter table t modify (a varchar2(9))", "alter table t modify a VARCHAR(9)"},
      {"ALTER TABLE T ALTER COLUMN A VARCHAR(50)", "ALTER TABLE T modify A VARCHAR(50)"},
      // A column whose name is a type word keeps its name.
      {"alter table t add date date", "alter table t add date DATETIME"},
      {"create table t (image varchar(75), number numeric(2))",
       "create table t (image varchar(75), number numeric(2))"},
      // Statements other than CREATE and ALTER are left alone.
      {"update t set d = 'date' where x = 'NUMBER'", "update t set d = 'date' where x = 'NUMBER'"},
      {"delete from images where nvl(imgcount,0)=0", "delete from images where nvl(imgcount,0)=0"},
      {"create table b as select * from pdfprops", "create table b as select * from pdfprops"},
  };
  for (const Case& c : cases) EXPECT_EQ(MySqlSpelling(c.given), c.mysql) << c.given;
}

std::string Tags(pugi::xml_node band) {
  std::string out;
  for (pugi::xml_node n : band.children())
    out += std::string(n.name()) + "(" + n.attribute("parent").value() + ")";
  return out;
}

TEST(PdfLayoutFormat, SortingMovesWholeControls) {
  auto doc = ParseXmlText(
      "<band><c type=\"textbox\" top=\"30\" left=\"1\" fontcolor=\"red\" custom=\"k\"><x/></c>"
      "<a type=\"Memo\" top=\"10\" left=\"1\" anchor=\"right\"/>"
      "<b type=\"grid\" top=\"20\" left=\"1\"/><d type=\"image\" top=\"20\" left=\"1\"/></band>");
  pugi::xml_node band = doc->document_element();
  EXPECT_EQ(SortControlsByTop(band), band);
  EXPECT_EQ(Tags(band), "a()b()d()c()");  // equal tops keep their order
  // Moved controls keep every attribute and their children.
  EXPECT_STREQ(band.child("a").attribute("anchor").value(), "right");
  EXPECT_STREQ(band.child("c").attribute("custom").value(), "k");
  EXPECT_TRUE(band.child("c").child("x"));

  auto bad = ParseXmlText("<band><a top=\"10\"/><b top=\"abc\"/></band>");
  EXPECT_THROW(SortControlsByTop(bad->document_element()), QvException);
}

TEST(PdfLayoutFormat, BoxesMarkLaterControlsStrictlyInside) {
  auto doc = ParseXmlText(
      "<band><before type=\"textbox\" left=\"150\" top=\"60\"/>"
      "<box1 type=\"box\" left=\"100\" top=\"50\" width=\"200\" height=\"80\"/>"
      "<in type=\"textbox\" left=\"150\" top=\"60\"/><edge type=\"textbox\" left=\"100\" "
      "top=\"60\"/>"
      "<right type=\"textbox\" left=\"300\" top=\"60\"/><below type=\"textbox\" left=\"150\" "
      "top=\"130\"/>"
      "<big type=\"BOX\" left=\"0\" top=\"0\" width=\"999\" height=\"999\"/>"
      "<inner type=\"box\" left=\"140\" top=\"55\" width=\"50\" height=\"20\"/>"
      "<deep type=\"textbox\" left=\"150\" top=\"60\"/></band>");
  AssignBoxParents(doc->document_element());
  EXPECT_EQ(Tags(doc->document_element()),
            "before()box1()in(box1)edge()right()below()big()inner(box1)deep(inner)");
}

TEST(PdfLayoutFormat, ConvertsOnlyOldLayouts) {
  auto old = ParseXmlText(
      "<root><reportheader><b type=\"textbox\" top=\"9\" left=\"1\"/><a type=\"textbox\" top=\"1\" "
      "left=\"1\"/></reportheader>"
      "<page><pagefooter><y top=\"5\" left=\"1\"/><x top=\"2\" left=\"1\"/></pagefooter>"
      "<controls><p1><n top=\"7\" left=\"1\"/><m top=\"3\" left=\"1\"/></p1>"
      "<p2><k type=\"box\" top=\"1\" left=\"1\" width=\"50\" height=\"50\"/><j top=\"9\" "
      "left=\"9\"/></p2></controls></page></root>");
  ASSERT_TRUE(ConvertToNewPdfLayout(*old));
  EXPECT_EQ(XmlText(*old),
            "<root format=\"new\"><reportheader><a type=\"textbox\" top=\"1\" left=\"1\"/><b "
            "type=\"textbox\" top=\"9\" left=\"1\"/></reportheader><page><pagefooter><x top=\"2\" "
            "left=\"1\"/><y top=\"5\" left=\"1\"/></pagefooter><controls><p1><m top=\"3\" "
            "left=\"1\"/><n top=\"7\" left=\"1\"/></p1><p2><k type=\"box\" top=\"1\" left=\"1\" "
            "width=\"50\" height=\"50\"/><j top=\"9\" left=\"9\" parent=\"k\"/></p2>"
            "</controls></page></root>");
  auto bare = ParseXmlText("<root/>");
  EXPECT_TRUE(ConvertToNewPdfLayout(*bare));
  EXPECT_EQ(XmlText(*bare), "<root format=\"new\"/>");
  for (const char* format : {"new", "x"}) {
    auto done = ParseXmlText(std::string("<root format=\"") + format +
                             "\"><reportheader><b top=\"9\"/><a top=\"1\"/></reportheader></root>");
    const std::string before = XmlText(*done);
    EXPECT_FALSE(ConvertToNewPdfLayout(*done));
    EXPECT_EQ(XmlText(*done), before);
  }
}

}  // namespace
}  // namespace qv
