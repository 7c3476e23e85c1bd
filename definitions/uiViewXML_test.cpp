/*
 * Checks the built template from outside, through the document ConstructXML returns, without
 * touching the tables. One test fixes the kinds, their codes and the order of both; another
 * compares chosen elements attribute by attribute. The last two cover the form without masking and
 * the independence of documents built by the same object. A deliberate change to a table has to be
 * matched in the expected lists and totals here.
 */
#include <gtest/gtest.h>

#include <string>

#include "definitions/uiViewXML.h"

namespace qv::testing {
namespace {

// The codes of a kind element in order, joined by ",".
std::string Codes(pugi::xml_node kind) {
  std::string codes;
  // The comma is added before every name but the first, so "a1" and "a2" give "a1,a2" with none at
  // the end.
  for (pugi::xml_node p : kind.children()) codes += (codes.empty() ? "" : ",") + std::string(p.name());
  return codes;
}

TEST(ReportTemplate, KindsAndTheirCodesInOrder) {
  // The temporary builder is gone after this statement; the document lives on because the returned
  // pointer owns it.
  const auto doc = TiViewXML().ConstructXML();
  pugi::xml_node root = doc->document_element();
  EXPECT_STREQ(root.name(), "root");
  EXPECT_FALSE(root.attribute("pform"));
  struct Case { const char* kind; size_t count; const char* codes; };
  const Case cases[] = {
      {"iview", 67,
       "a0,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13,a14,a15,a16,a17,a18,a19,a51,a52,a53,a54,a55,a57,"
       "a63,a64,b9,b10,b11,b12,b13,b14,b15,b16,b17,b35,b36,b37,a31,a32,a33,a34,a35,a36,a37,a38,a39,"
       "a40,a21,a41,a42,a43,a44,a45,a46,a47,a48,a49,a50,a60,b18,b21,b23,b22,b38,b39"},
      {"sql", 4, "a1,a2,a3,a4"},
      {"querycol", 28,
       "a2,a3,a1,a4,a5,a6,a7,a8,a21,a13,a10,a11,a12,a9,a14,a15,a16,a17,a18,a19,a53,a54,a55,a58,a59,"
       "a61,a62,a69"},
      {"column", 27,
       "a2,a3,a4,a5,a6,a7,a8,a21,a13,a10,a11,a12,a9,a14,a15,a16,a17,a18,a19,a53,a54,a55,a58,a59,a61,"
       "a62,a69"},
      {"params", 15, "a1,a0,a2,a4,a9,a6,a10,a21,a11,a5,a12,a14,a56,a13,a15"},
      {"subtotals", 9, "a1,a12,a4,a5,a18,a7,a10,a11,a13"},
      {"buttons", 5, "a0,a21,a3,a15,a5"},
  };
  std::string kinds;
  size_t total = 0;
  for (pugi::xml_node kind : root.children()) kinds += std::string(kind.name()) + ",";
  // Each name is followed by a comma, the last one included, hence the comma at the end of the
  // expected text.
  EXPECT_EQ(kinds, "iview,sql,querycol,column,params,subtotals,buttons,");
  for (const Case& c : cases) {
    // A missing kind gives a null node with no children, so the checks below fail with the kind's
    // name instead of crashing.
    pugi::xml_node kind = root.child(c.kind);
    EXPECT_EQ(Codes(kind), c.codes) << c.kind;
    const size_t count = std::distance(kind.children().begin(), kind.children().end());
    EXPECT_EQ(count, c.count) << c.kind;
    total += count;
  }
  // 67 + 4 + 28 + 27 + 15 + 9 + 5 = 155, summed from the elements found, not from the expected
  // counts.
  EXPECT_EQ(total, 155u);
}

TEST(ReportTemplate, PropertyRows) {
  const auto doc = TiViewXML().ConstructXML();
  pugi::xml_node root = doc->document_element();
  // The hidden flag comes before the default here, the reverse of the order in the tables.
  struct Case { const char* kind; const char* code; const char* row; };  // cap|type|desc|hide|default
  // The rows cover the special cases: codes given twice (a51, a12), rows with empty fields (b22,
  // a69), and the four codes where "column" differs from "querycol".
  const Case cases[] = {
      {"iview", "a0", "Name|accept|iview|f|iView1"},
      {"iview", "a51", "pagesize|accept||t|"},  // the later row, in the first row's place
      {"iview", "a6", "ExpressionSet|accept||f|"},
      {"iview", "a15", "OptionType|select|!,Query,TreeQuery,RefQuery,Report,FormReport|f|"},
      {"iview", "a43", "Heading1Font|accept||t|[Tahoma,9,clBlack,,True,False,False,False]"},
      {"iview", "a46", "HeadRowColor|accept||t|$00F3AFA0"},
      {"iview", "b22", "|||f|"},
      {"iview", "b39", "CachingType|select|!None,InMemory,Session|f|None"},
      {"sql", "a4", "SqlType|Select|!ReportSQL,ParamSQL,UtilSQL,FunctionSQL,TreeSQL|f|ReportSQL"},
      {"querycol", "a2", "ColumnName|accept|sqlcolumn|f|"},
      {"querycol", "a4", "DataType|select|!Numeric,Character,Date/Time|f|Numeric"},
      {"querycol", "a9", "Font|others|fonddialog|f|[Arial,8,clBlack,,False,False,False,False]"},
      {"querycol", "a69", "|||f|"},
      {"column", "a2", "ColumnName|accept|column|f|"},
      {"column", "a4", "DataType|select|!Numeric,Character,Date/Time|f|Character"},
      {"column", "a6", "Expression|others|exprdialog|f|0"},
      {"column", "a10", "ApplyComma|select|!True,False|f|True"},
      {"column", "a12", "Color|others|colordialog|f|Clwindow"},
      {"params", "a9", "MultiSelect|select|!False|f|False"},
      {"params", "a13", "ModeOfEntry|others|mof|t|accept"},
      {"subtotals", "a12", "LineSeperator|select|!True,False|t|False"},
      {"subtotals", "a13", "TotalOrder|accept||t|1"},
      {"buttons", "a0", "Caption|accept||f|button1"},
  };
  for (const Case& c : cases) {
    pugi::xml_node p = root.child(c.kind).child(c.code);
    std::string attributes, row;
    for (pugi::xml_attribute a : p.attributes()) attributes += std::string(a.name()) + ",";
    // Fixes the attributes' names, number and order. It is also needed for the row check below,
    // where an absent attribute reads as empty text just like an empty one, as in b22.
    EXPECT_EQ(attributes, "cap,type,desc,hide,") << c.kind << " " << c.code;
    for (const char* name : {"cap", "type", "desc", "hide"}) row += std::string(p.attribute(name).value()) + "|";
    // An element without text yields an empty string, so a row with no default ends in "|".
    EXPECT_EQ(row + p.text().get(), c.row) << c.kind << " " << c.code;
  }
}

TEST(ReportTemplate, TheFormServicesTemplateHasNoMasking) {
  const auto doc = TiViewXML().ConstructXML(false);
  size_t total = 0;
  for (pugi::xml_node kind : doc->document_element().children())
    total += std::distance(kind.children().begin(), kind.children().end());
  // Two fewer than the full 155: a69 of "querycol" and a69 of "column".
  EXPECT_EQ(total, 153u);
  // The total alone would not show which elements are gone, so both kinds are asked for a69 by
  // name.
  for (const char* kind : {"querycol", "column"})
    EXPECT_FALSE(doc->document_element().child(kind).child("a69")) << kind;
}

TEST(ReportTemplate, EachCallBuildsItsOwnDocument) {
  // One builder serves both calls, so anything kept between them would show up in the second
  // document.
  TiViewXML builder;
  auto first = builder.ConstructXML();
  first->document_element().child("iview").child("a0").text().set("changed");
  // Built after the edit and while the first document still exists; the default must come from the
  // table again.
  auto second = builder.ConstructXML();
  EXPECT_STREQ(second->document_element().child("iview").child("a0").text().get(), "iView1");
}

}  // namespace
}  // namespace qv::testing
