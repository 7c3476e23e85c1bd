// The report definition parser over a fixture definition, given and stored,
// on every test engine.
#include <gtest/gtest.h>

#include <string>

#include "base/uQvException.h"
#include "expression/uDunmereEval.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structuretools/uViewDef.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

class ViewDefTest : public ProviderTest {
 protected:
  // Parses the file afresh on each call, so no test sees a document another one has used.
  static TViewDef::Doc Fixture() {
    const std::string text = TestDataText("/structures/viewdef.xml");
    // A non-fatal failure, because GoogleTest's fatal ones need a function returning void.
    if (text.empty()) ADD_FAILURE() << "cannot read viewdef.xml";
    return TViewDef::Doc(ParseXmlText(text).release());
  }
};

TEST_P(ViewDefTest, ViewPropertiesTakeTheirRulesAndDefaults) {
  // The name and caption passed in differ from those in the fixture's view node, so the checks on
  // Caption and TransId show that the node wins.
  TViewDef v(provider.get(), "given", "Given caption", "", Fixture());
  EXPECT_EQ(v.Name, "stock");
  EXPECT_EQ(v.Caption, "Stock list");
  EXPECT_EQ(v.TransId, "stocktx");
  EXPECT_EQ(v.LoadTStruct, "inv");
  // The 0 here and the 1 for Factor and FixedRows equal the fallbacks ReadView passes for these
  // fields.
  EXPECT_EQ(v.TrailingSpace, 0);
  EXPECT_EQ(v.LinesPerPage, 60);
  EXPECT_EQ(v.Factor, 1);
  EXPECT_EQ(v.FixedRows, 1);
  EXPECT_TRUE(v.PrintPageTotal);
  EXPECT_FALSE(v.RowSeparator);  // "true" is not "True"
  EXPECT_EQ(v.ShowPrinterDialog, "True");
  EXPECT_EQ(v.Left, "0.5");
  EXPECT_EQ(v.Bottom, "0.7");
  EXPECT_EQ(v.ReportHeading1, "Head one");
  EXPECT_FALSE(v.DetailsInFooter);
}

TEST_P(ViewDefTest, ColumnsAreNumberedRegisteredPreparedAndTheirFontsRead) {
  TViewDef v(provider.get(), "given", "", "", Fixture());
  // Fatal on purpose: the references below index the list.
  ASSERT_EQ(v.cols.size(), 3u);
  const TViewDef::TColData& item = *v.cols[0];
  const TViewDef::TColData& value = *v.cols[1];
  const TViewDef::TColData& qty = *v.cols[2];
  // The shortcut pointer is left on the column read last.
  EXPECT_EQ(v.coldata, &qty);
  EXPECT_EQ(item.columnno, 1);
  EXPECT_EQ(value.columnno, 2);
  EXPECT_EQ(qty.columnno, 3);
  EXPECT_EQ(item.QuerySQLName, "q1");
  EXPECT_EQ(value.QuerySQLName, "");  // a "column" node
  EXPECT_EQ(item.datatype, "c");
  EXPECT_EQ(value.datatype, "n");
  EXPECT_EQ(item.width, 20);
  EXPECT_EQ(value.decimals, 2);
  EXPECT_EQ(item.QIndex, -1);

  // Blank expressions are not prepared; given ones are, in this parser's engine.
  EXPECT_EQ(item.exprid, -1);
  EXPECT_EQ(item.Expr, "");
  EXPECT_EQ(item.displayexprn, -1);
  // The expression names qty, which is column 3 and registered later than this one, so Prepare has
  // to accept a name not yet registered.
  EXPECT_GE(value.exprid, 0);
  EXPECT_EQ(value.Expr, "qty * 2");
  EXPECT_GE(value.displayexprn, 0);
  EXPECT_NE(value.exprid, value.displayexprn);
  EXPECT_EQ(value.DisplayExpr, "value + 1");

  TDunmereEVAL& engine = v.Engine();
  // Looking the name up in the engine returned by Engine() must give the handle stored in the
  // record, which ties each column to this parser's own engine.
  EXPECT_EQ(item.VIndex, engine.VarIndex("item"));
  EXPECT_EQ(value.VIndex, engine.VarIndex("value"));
  // Registering a column also creates companion variables, named by a prefix and the column name;
  // the loop samples them for value and, with tot3qty, for a second column.
  for (const char* name : {"groupvalue", "totvalue", "tot1value", "tot10value", "tot3qty"})
    EXPECT_GE(engine.VarIndex(name), 0) << name;

  // Font text: with "~" kept whole; flags by item; blank gives size 8.
  EXPECT_EQ(item.font, "~[Tahoma,9,clBlack,,True,False,False,False]");
  EXPECT_EQ(item.fontname, "Tahoma");
  EXPECT_EQ(item.fontsize, 9);
  EXPECT_EQ(item.fontcolor, "clBlack");
  EXPECT_TRUE(item.fontbold);
  EXPECT_FALSE(item.fontitalic || item.fontunderline || item.fontstrike);
  // Without a leading "~" the whole text is not kept, though its items are still read.
  EXPECT_EQ(value.font, "");
  EXPECT_EQ(value.fontname, "Arial");
  // Strike is the last item, so it is true only if the closing bracket was cut off first.
  EXPECT_TRUE(value.fontitalic && value.fontunderline && value.fontstrike);
  EXPECT_FALSE(value.fontbold);
  EXPECT_EQ(qty.fontsize, 8);
  EXPECT_EQ(qty.fontname, "");
  EXPECT_FALSE(qty.fontbold || qty.fontitalic || qty.fontunderline || qty.fontstrike);

  // Column flags in any case; groups; a55 twice.
  EXPECT_TRUE(item.RunningTotal);
  EXPECT_TRUE(value.colseperator);
  EXPECT_EQ(item.groupno, 0);
  EXPECT_EQ(value.groupno, 3);
  EXPECT_EQ(item.dblclick, "opentx");
  EXPECT_EQ(item.actname, "opentx");
  EXPECT_EQ(item.ColumnHeading, "Item");
}

TEST_P(ViewDefTest, SqlParamsSubtotalsAndButtons) {
  TViewDef v(provider.get(), "given", "", "", Fixture());
  ASSERT_EQ(v.sqls.size(), 2u);
  // The two spaces before qty and the final line end show that line-by-line statements are not
  // trimmed; the second statement, stored as one text, has neither.
  EXPECT_EQ(v.sqls[0]->SqlText, "select item,\r\n  qty\r\nfrom stock\r\n");
  EXPECT_EQ(v.sqls[0]->RelationField, "rel");
  EXPECT_EQ(v.sqls[0]->SQLType, "main");
  EXPECT_EQ(v.sqls[1]->SqlText, "select 1 from dual");
  EXPECT_EQ(v.sql, v.sqls[1].get());

  ASSERT_EQ(v.params.size(), 2u);
  const TViewDef::TParam& date = *v.params[0];
  EXPECT_EQ(date.Name, "pdate");
  // A parameter keeps its type text whole, while a column reduces it to one letter.
  EXPECT_EQ(date.Datatype, "Date/Time");
  EXPECT_EQ(date.Decimals, 0);
  EXPECT_TRUE(date.MultiSelect);
  EXPECT_FALSE(date.Hidden);
  EXPECT_EQ(date.SourceField, "src");
  EXPECT_EQ(date.Expression, "src");
  EXPECT_FALSE(date.Deps);
  EXPECT_EQ(v.params[1]->Decimals, 3);
  // The handle is still usable although the test keeps no document of its own, because the parser
  // holds it.
  ASSERT_TRUE(v.params[1]->Deps);
  EXPECT_STREQ(v.params[1]->Deps.first_child().name(), "dep");

  ASSERT_EQ(v.subtotals.size(), 2u);
  const TViewDef::TSubTotal& top = *v.subtotals[0];
  EXPECT_TRUE(top.TotalOnTop);
  EXPECT_TRUE(top.LineSeperator);
  EXPECT_EQ(top.CaptionColumn, "True");
  EXPECT_TRUE(top.PageSkip);
  EXPECT_TRUE(top.Advanced);
  EXPECT_FALSE(v.subtotals[1]->TotalOnTop);
  EXPECT_FALSE(v.subtotals[1]->Advanced);

  ASSERT_EQ(v.buttons.size(), 1u);
  EXPECT_EQ(v.buttons[0]->Caption, "Print");
  EXPECT_TRUE(v.buttons[0]->OptionType);
  EXPECT_FALSE(v.buttons[0]->OptionValue);
}

TEST_P(ViewDefTest, StoredDefinitionsAreReadAndAMissingOneGivesEmptyLists) {
  TViewDef::Doc doc = Fixture();
  provider->SetStructure("iviews", "stock", "Stock list", *doc, false);
  // Stored as "stock" and asked for in capitals, so the lookup must not depend on case.
  TViewDef stored(provider.get(), "STOCK", "", "");
  EXPECT_EQ(stored.cols.size(), 3u);
  EXPECT_EQ(stored.TransId, "stocktx");
  EXPECT_EQ(stored.sqls[0]->SqlText, "select item,\r\n  qty\r\nfrom stock\r\n");

  // Set beforehand to show where TransId comes from: the failed lookup leaves the field alone,
  // Build copies it, and no view node follows to replace it.
  provider->GetStructName = "kept";
  TViewDef missing(provider.get(), "nosuch", "", "");
  EXPECT_TRUE(missing.cols.empty() && missing.sqls.empty() && missing.params.empty());
  EXPECT_EQ(missing.TransId, "kept");
  // A missing definition still yields a document with a bare root, not a null one.
  ASSERT_TRUE(missing.XML());
  EXPECT_STREQ(missing.XML()->document_element().name(), "root");
}

TEST_P(ViewDefTest, ASecondDocumentIsParsedOnTopAndBadIntegersRaise) {
  TViewDef v(provider.get(), "given", "", "", Fixture());
  v.SetXML(Fixture());
  ASSERT_EQ(v.cols.size(), 6u);
  // Index 3 is the first column of the second document: three were there before, and numbering has
  // started again at 1.
  EXPECT_EQ(v.cols[3]->columnno, 1);

  // One integer fails in each case: a width of "wide", a group of "g", a font size of "big", and a
  // width left out altogether. The other integers present are valid, so each throw can be put down
  // to that one field.
  for (const char* bad : {"<a17>wide</a17><a5>0</a5>", "<a17>5</a17><a5>0</a5><a61>g</a61>",
                          "<a17>5</a17><a5>0</a5><a9>[Arial,big,clRed]</a9>", "<a5>0</a5>"}) {
    const std::string text = std::string("<root><c cat=\"column\"><a2>x</a2><a4>c</a4>") + bad + "</c></root>";
    EXPECT_THROW(TViewDef(provider.get(), "bad", "", "", TViewDef::Doc(ParseXmlText(text).release())),
                 QvException)
        << bad;
  }
}

// TEST_P bodies run only once the suite is instantiated with parameters, which this line does.
QV_ON_EVERY_ENGINE(ViewDefTest);

}  // namespace
}  // namespace qv::testing
