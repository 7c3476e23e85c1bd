#include "services/report/uReportRunRows.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/uFileUtils.h"
#include "metadata/uXmlText.h"

namespace qv {
namespace {

using Members = TWebJsonRows::Members;

// A row buffer holding `rows` as they are given, written to its text where
// `written` (a row with a name twice stays open).
TWebJsonRows Buffer(const std::vector<Members>& rows, bool written) {
  TWebJsonRows buffer;
  for (const Members& row : rows) buffer.Open(buffer.Add("")) = row;
  if (written) buffer.WriteOpenRows([](size_t) { return false; });
  return buffer;
}

// Empties the texts "{}" under `node`: an element that holds an empty text,
// which no XML text reads as.
void EmptyMarkedTexts(pugi::xml_node node) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_pcdata && std::string(c.value()) == "{}") c.set_value("");
    EmptyMarkedTexts(c);
  }
}

// What the indented save gives for the document `xml` (white space alone
// in an element and carriage returns kept; "{}" an empty text).
std::string Saved(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str(), (pugi::parse_full | pugi::parse_ws_pcdata_single) & ~pugi::parse_eol))
      << xml;
  EmptyMarkedTexts(doc);
  std::ostringstream text;
  doc.save(text, "\t", pugi::format_default);
  return text.str();
}

TEST(ReportRunRows, HeadRowAndDataRowsJoinTheRunsOwnRowsInOrder) {
  const auto answer = qv::Json::parse(R"({"headrow":{
      "pivotghead":{"head":{"sn":"1","snno":"1","ghead":"Sales","en":"2","enno":"2"}},
      "rowno":{"hide":"false"},"qvrowtype":{"hide":"true","width":"80","type":"c"},
      "region":{"region":"Region","hide":"false","width":"80","type":"c"},
      "amount":{"amount":"Amount","hide":"false","width":"60","type":"n"},
      "reccount":"4"},
    "row":[]})");
  pugi::xml_document data;
  ASSERT_TRUE(data.load_string("<data><row><rowno>1</rowno><qvrowtype>subhead</qvrowtype></row>"
                               "<row><rowno>3</rowno><qvrowtype>stot</qvrowtype></row></data>"));
  std::vector<std::string> columns;
  ASSERT_TRUE(AddJsonRunHead(answer, data.document_element(), columns));
  EXPECT_EQ(columns, (std::vector<std::string>{"qvrowtype", "region", "amount"}));
  const TWebJsonRows rows = Buffer({{{"rowno", "2"}, {"region", "North"}, {"amount", "5.00"}},
                                    {{"rowno", "4"}, {"amount", "7.00"}}},
                                   true);
  const std::string expected =
      "<data><headrow reccount=\"4\"><pivotghead><head snno=\"1\" enno=\"2\"><sn>1</sn><ghead>Sales</ghead>"
      "<en>2</en></head></pivotghead><rowno hide=\"false\"/><qvrowtype hide=\"true\" width=\"80\" type=\"c\"/>"
      "<region hide=\"false\" width=\"80\" type=\"c\">Region</region>"
      "<amount hide=\"false\" width=\"60\" type=\"n\">Amount</amount></headrow>"
      "<row><rowno>1</rowno><qvrowtype>subhead</qvrowtype></row>"
      "<row><rowno>2</rowno><qvrowtype/><region>North</region><amount>5.00</amount></row>"
      "<row><rowno>3</rowno><qvrowtype>stot</qvrowtype></row>"
      "<row><rowno>4</rowno><qvrowtype/><region/><amount>7.00</amount></row></data>";
  EXPECT_EQ(KeptReportText(data, columns, &rows), Saved(expected));
  // A document with its head row already gets neither head nor rows.
  const std::string once = XmlText(data.document_element());
  EXPECT_FALSE(AddJsonRunHead(answer, data.document_element(), columns));
  EXPECT_TRUE(columns.empty());
  EXPECT_EQ(XmlText(data.document_element()), once);
  // Nor does a document without a head row in the answer.
  pugi::xml_document bare;
  ASSERT_TRUE(bare.load_string("<data/>"));
  EXPECT_FALSE(AddJsonRunHead(qv::Json::parse(R"({"row":[]})"), bare.document_element(), columns));
  EXPECT_FALSE(bare.document_element().first_child());
}

// The kept file is what the indented save gives for the document with the
// rows in it as nodes, whether the rows were written to their buffer's text
// or are still open, however the document and the texts look.
TEST(ReportRunRows, TheKeptTextIsTheSavedDocumentWithTheRowsInIt) {
  std::string bytes, escaped;  // every byte but NUL, and as XML text
  for (int c = 1; c < 256; ++c) {
    bytes += static_cast<char>(c);
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c < 32) escaped += "&#" + std::to_string(c) + ";";
    else escaped += static_cast<char>(c);
  }
  const std::vector<std::string> columns = {"a", "b"};
  struct Case {
    const char* what;
    std::string doc;
    std::vector<Members> rows;
    std::string expected;
  };
  const Case cases[] = {
      {"a row goes before the first own row, from where the row before went, whose number is not below its own",
       "<data><comps cat=\"c\"/><row><rowno>1</rowno><a>head</a></row><row><rowno>3</rowno><a>foot</a></row>"
       "<footer><x>1</x></footer></data>",
       {{{"rowno", "1"}, {"a", "r1"}},
        {{"rowno", "2"}, {"a", "r2"}},
        {{"rowno", "x"}, {"a", "no number"}},
        {{"rowno", "3"}, {"a", "r3"}},
        {{"rowno", "5"}, {"a", "r5"}}},
       "<data><comps cat=\"c\"/><row><rowno>1</rowno><a>r1</a><b/></row><row><rowno>1</rowno><a>head</a></row>"
       "<row><rowno>2</rowno><a>r2</a><b/></row><row><rowno>x</rowno><a>no number</a><b/></row>"
       "<row><rowno>3</rowno><a>r3</a><b/></row><row><rowno>3</rowno><a>foot</a></row>"
       "<footer><x>1</x></footer><row><rowno>5</rowno><a>r5</a><b/></row></data>"},
      {"texts are escaped as the save escapes them; a missing member is an empty element, an empty one an empty text",
       "<data><comps/></data>",
       {{{"rowno", "1"}, {"a", bytes}, {"b", ""}},
        {{"rowno", ""}, {"a", " "}, {"b", "\r\n"}},
        {{"a", std::string("cut\0off", 7)}},
        {{"rowno", "4"}, {"b", "first"}, {"b", "second"}}},
       "<data><comps/><row><rowno>1</rowno><a>" + escaped + "</a><b>{}</b></row>"
       "<row><rowno>{}</rowno><a> </a><b>\r\n</b></row><row><rowno>{}</rowno><a>cut</a><b/></row>"
       "<row><rowno>4</rowno><a/><b>first</b></row></data>"},
      {"the root's attributes, a declaration and the nodes around the root stay as they are",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- made by a run --><data a=\"&lt;&quot;&#9;&#10;\" b=\"\">"
       "<comps><!-- c --><x y=\"1\">t</x></comps></data><?after it?>",
       {{{"rowno", "1"}, {"a", "1"}, {"b", "2"}}},
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- made by a run --><data a=\"&lt;&quot;&#9;&#10;\" b=\"\">"
       "<comps><!-- c --><x y=\"1\">t</x></comps><row><rowno>1</rowno><a>1</a><b>2</b></row></data><?after it?>"},
      {"a root with text of its own", "<data>note<row><rowno>2</rowno></row>more</data>",
       {{{"rowno", "1"}, {"a", "x"}}, {{"rowno", "3"}, {"b", "y"}}},
       "<data>note<row><rowno>1</rowno><a>x</a><b/></row><row><rowno>2</rowno></row>more"
       "<row><rowno>3</rowno><a/><b>y</b></row></data>"},
      {"an empty root gets the rows", "<data/>", {{{"rowno", "1"}}},
       "<data><row><rowno>1</rowno><a/><b/></row></data>"},
      {"no rows", "<data><comps/></data>", {}, "<data><comps/></data>"},
      {"an empty root and no rows", "<data/>", {}, "<data/>"},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(c.doc.c_str(), pugi::parse_full)) << c.what;
    for (bool written : {false, true}) {
      const TWebJsonRows rows = Buffer(c.rows, written);
      EXPECT_EQ(KeptReportText(doc, columns, &rows), Saved(c.expected)) << c.what << (written ? ", written" : ", open");
    }
  }
  // Without a row buffer the document is saved as it is.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<data><row><rowno>1</rowno></row></data>"));
  EXPECT_EQ(KeptReportText(doc, columns, nullptr), Saved("<data><row><rowno>1</rowno></row></data>"));
}

// A file far larger than the pieces it is written in, with a text larger
// than one piece, is the indented save of the document with its rows, and
// the file holds the same bytes.
TEST(ReportRunRows, AKeptFileOfManyPiecesIsTheSavedDocument) {
  const std::vector<std::string> columns = {"a", "b", "c"};
  std::vector<Members> members;
  pugi::xml_document expected;
  ASSERT_TRUE(expected.load_string("<data><comps/></data>"));
  for (int n = 1; n <= 30000; ++n) {
    const std::string rowno = std::to_string(n);
    Members row = {{"rowno", rowno}, {"a", "text " + rowno + (n % 7 == 0 ? " & <" : "")}, {"c", n % 5 == 0 ? "\n\x01\"" : "x"}};
    if (n == 20000) row[1].second = std::string(600000, 'w') + "&";
    pugi::xml_node r = expected.document_element().append_child("row");
    r.append_child("rowno").text().set(rowno.c_str());
    for (const std::string& column : columns) {
      pugi::xml_node cell = r.append_child(column.c_str());
      if (const std::string* value = FindMember(row, column)) cell.text().set(value->c_str());
    }
    members.push_back(std::move(row));
  }
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<data><comps/></data>"));
  std::ostringstream saved;
  expected.save(saved, "\t", pugi::format_default);
  const TWebJsonRows rows = Buffer(members, true);
  const std::string text = KeptReportText(doc, columns, &rows);
  EXPECT_GT(text.size(), 1000000u);
  EXPECT_TRUE(text == saved.str()) << "the kept text differs from the saved document";
  const std::string file = ::testing::TempDir() + "/kept_pieces.xml";
  ASSERT_TRUE(WriteKeptReportFile(file, doc, columns, &rows));
  std::string written;
  ASSERT_TRUE(ReadFileText(file, written));
  std::remove(file.c_str());
  EXPECT_TRUE(written == text) << "the file differs from the kept text";
}

}  // namespace
}  // namespace qv
