// The dynamic content of report templates on both engines: conditional
// blocks, placeholders in HTML views, memo values with tags and
// placeholders, and field placeholders in the templates' SQL (as data,
// escaped per engine), each bounded; then a template using all of them
// printed to PDF.
#include <gtest/gtest.h>

#include "reportrunner/uDireroRunTestFixture.h"

namespace qv::testing {
namespace {

class DireroDynamicTest : public DireroRunTest {
 protected:
  void SetField(const std::string& name, const std::string& table, const std::string& value, int row = 1) {
    direro->storedata->SetFieldValue(name, "c", table, value, "", row, 0, 0, 0, 5, false);
  }
};

TEST_P(DireroDynamicTest, EvaluatesConditionalBlocks) {
  TDireroRun& d = ForRecord(5, "order", "");
  engine->CoreParser->RegisterVar("loop", 'c', "{qvfrconditionstart}loop{qvfrconditionend}");
  const struct {
    const char* content;
    const char* expected;
  } cases[] = {
      {"Total: {qvfrconditionstart}iif(2>1,{big},{small}){qvfrconditionend}", "Total: big"},
      {"{QVFRCONDITIONSTART} 2*3 {QvFrConditionEnd} and {qvfrconditionstart}1+1{qvfrconditionend}", "6 and 2"},
      {"{qvfrconditionstart}{qvfrconditionend} then {qvfrconditionstart}1+1{qvfrconditionend}",
       "{qvfrconditionstart}{qvfrconditionend} then {qvfrconditionstart}1+1{qvfrconditionend}"},  // first empty
      {"x {qvfrconditionstart}1+1", "x {qvfrconditionstart}1+1"},                                  // no end mark
      {"{qvfrconditionstart}iif(1>2,<br />{a},<br/>{b}){qvfrconditionend}", "b"},
      {"{qvfrconditionstart}loop{qvfrconditionend}", "{qvfrconditionstart}loop{qvfrconditionend}"},  // bounded
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(d.EvalFRContent(c.content), c.expected) << c.content;
}

TEST_P(DireroDynamicTest, FillsPlaceholdersAndStripsTags) {
  TDireroRun& d = ForRecord(5, "order", "");
  SetField("customer", "sorderhdr", "ACME");
  SetField("remark", "sorderhdr", "x{remark}");  // a value holding its own placeholder
  EXPECT_EQ(d.FillDynamicParams("<p>{Customer [customer]}</p>{[frximage_logo]} {[nosuch]} {plain}"),
            "<p>ACME</p>{[frximage_logo]} {[nosuch]} {plain}");
  engine->CoreParser->RegisterVar("customer", 'c', "Var Ltd");
  EXPECT_EQ(d.FillDynamicParams("<p>{Customer [customer]}</p>"), "<p>Var Ltd</p>");  // the variable wins
  EXPECT_EQ(d.GetValue("customer"), "Var Ltd");
  EXPECT_EQ(d.GetValue("docno"), "SO5");

  const std::vector<std::string> fields{"docno", "total"};
  EXPECT_EQ(d.FillDynamicParamWithQueryColumn("<b>{No [DocNo]}</b> {x [other]} {[frximage_a]}", &fields),
            "<b>[DBXQuery1.\"DocNo\"]</b> {x [other]} {[frximage_a]}");
  EXPECT_EQ(d.FillDynamicParamWithQueryColumn("{No [docno]}", nullptr), "{No [docno]}");

  const struct {
    const char* value;
    const char* expected;
  } fills[] = {
      {"no {docno}, {qty} pcs", "no SO5, 2 pcs"},
      {"{ docno }{nosuch}!", "SO5!"},
      {"{remark}", "{remark}"},  // expands without end: left as it was
      {"open {docno and more", "open SO5 and more"},
  };
  for (const auto& c : fills) EXPECT_EQ(d.FillFieldPlaceholders(c.value), c.expected) << c.value;
  const struct {
    const char* value;
    const char* expected;
  } tags[] = {
      {"a <b>bold</b>", "a bold"},
      {"x > y <i>z</i>", "x > y z"},
      {"cut <b here", "cut  here"},
      {"tail <b", "tail "},
  };
  for (const auto& c : tags) EXPECT_EQ(TDireroRun::RemoveHtmlTags(c.value), c.expected) << c.value;
  EXPECT_EQ(TDireroRun::RemoveLineBreaks(" a<br />b<br/>c "), "abc");
}

TEST_P(DireroDynamicTest, PutsFieldValuesIntoSqlAsData) {
  Exec("INSERT INTO SORDERITEMS (SORDERITEMSID, SORDERHDRID, SORDERITEMSROW, ITEM, QTY) VALUES (20, 5, 2, 'ink', 1200)");
  Exec("INSERT INTO SORDERITEMS (SORDERITEMSID, SORDERHDRID, SORDERITEMSROW, ITEM) VALUES (21, 5, 3, 'x''y')");
  TDireroRun& d = ForRecord(5, "order", "");
  SetField("remark", "sorderhdr", "O'Brien");
  d.storedata->SetFieldValue("bigamount", "n", "sorderhdr", "1,200.5", "", 1, 0, 0, 0, 5, false);
  const struct {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"where remark = '{remark}'", "where remark = 'O''Brien'"},
      {"where remark = {remark}", "where remark = 'O''Brien'"},  // outside quotes: one literal
      {"where docno = '{docno}' and total > {total}", "where docno = 'SO5' and total > 10"},
      {"where bigamount = {bigamount}", "where bigamount = 1200.5"},
      {"where item in ({item*})", "where item in ('pen','ink','x''y')"},
      {"where qty in ({qty*})", "where qty in (2,1200,0)"},
      {"where docno = {docno*}", "where docno = 'SO5'"},  // not a grid: the value
      {"where a = '{docno}' and b = {docno", "where a = '{docno}' and b = {docno"},  // unclosed
      {"where a = '{docno}' and b = {nosuch}", "where a = '{docno}' and b = {nosuch}"},
  };
  for (const auto& c : cases) EXPECT_EQ(d.FillSQLParams(c.sql), c.expected) << c.sql;
  // A numeric field whose value is no number leaves the SQL as written.
  d.storedata->SetFieldValue("total", "c", "sorderhdr", "1; delete from sorderhdr", "", 1, 0, 0, 0, 5, false);
  EXPECT_EQ(d.FillSQLParams("where total > {total}"), "where total > {total}");
}

TEST_P(DireroDynamicTest, PrintsATemplateWithDynamicContent) {
  StoreTemplate("dynamic", "dynamic", "sorder", "pdf");
  TDireroRun& d = ForRecord(5, "dynamic", "dyn.pdf");
  SetField("customer", "sorderhdr", "ACME");
  SetField("remark", "sorderhdr", "a&nbsp; <b>bold</b> {docno}");
  d.PrintQvreport();
  const std::string text = PdfText(d.fastpath + "dyn.pdf");
  EXPECT_STREQ(d.frxReport.Root().select_node("//TfrxMemoView[@Name='remark']").node().attribute("Text").value(),
               "a  bold SO5");
  for (const char* part : {"a bold SO5", "Size large", "Order for ACME", "Kind wholesale firm",
                           "Logo {[frximage_logo]}", "Item pen qty 2"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

QV_ON_EVERY_ENGINE(DireroDynamicTest);

}  // namespace
}  // namespace qv::testing
