/*
 * Exercises the dataset, global-variable, XML and rendering helpers of TGeneralFunctions on small
 * inputs built in memory. Rows supplies the result sets. The lookups move the cursor of the set
 * they are given, so a check of RecNo or Eof depends on the calls before it. Helpers that need
 * state read it from public members, which a test fills first.
 */
#include <gtest/gtest.h>

#include "foundation/uGeneralFunctions.h"
#include "platform/sql/SqlResult.h"

namespace qv {
namespace {

using qv::sql::Column;
using qv::sql::FieldKind;
using qv::sql::Result;

Result Rows(std::vector<std::string> names, std::vector<std::vector<std::string>> rows) {
  std::vector<Column> columns;
  for (auto& n : names) columns.push_back(Column{n});
  Result r(std::move(columns));
  for (auto& row : rows) r.AddRow(row, std::vector<bool>(row.size(), false));
  return r;
}

TEST(GeneralFunctionsData, DatasetHelpers) {
  Result q = Rows({"id", "name"}, {{"1", "a"}, {"2.5", "b"}, {"3", "c"}});
  // Starting on the last row shows that the search also covers the rows before the cursor. 2.5 is
  // in the second row and RecNo counts from 0, hence 1.
  q.Last();
  EXPECT_TRUE(TGeneralFunctions::QueryLocate(q, "ID", 2.5));
  EXPECT_EQ(q.RecNo(), 1u);
  EXPECT_FALSE(TGeneralFunctions::QueryLocate(q, "id", 4));
  EXPECT_TRUE(q.Eof());
  // An unknown column gives false, not an exception. The failed search for 4 already left the
  // cursor at the end, so the next check shows only that it stays there.
  EXPECT_FALSE(TGeneralFunctions::QueryLocate(q, "missing", 1));
  EXPECT_TRUE(q.Eof());

  Result fonts = Rows({"compname", "compcaption"}, {{"Amount", "Total amount"}, {"qty", "Qty"}});
  // Names match in either case, and a hit leaves the cursor on its row; a miss leaves it past the
  // end.
  EXPECT_EQ(TGeneralFunctions::setColHeadings("amount", &fonts), "Total amount");
  EXPECT_EQ(fonts.RecNo(), 0u);
  EXPECT_EQ(TGeneralFunctions::setColHeadings("QTY", &fonts), "Qty");
  EXPECT_EQ(TGeneralFunctions::setColHeadings("none", &fonts), "");
  EXPECT_TRUE(fonts.Eof());
  EXPECT_EQ(TGeneralFunctions::setColHeadings("qty", nullptr), "");
}

TEST(GeneralFunctionsData, UsedGlobalVariables) {
  TGeneralFunctions gf;
  gf.username = "admin";
  gf.AppVars = std::make_unique<TStringList>();
  gf.AppVars->Add("region=North");
  gf.AppVars->Add("YEAR=2024");
  gf.AppVars->Add("Mixed=m");

  // A variable comes out as the caller spelt it (YEAR is stored, Year is written), but UserName
  // becomes username. The repeated region is listed once and the unknown name is dropped.
  gf.GetUsedGlobalVarsInSqlParams({"region", "Year", "mixed", "UserName", "other", "region"});
  ASSERT_TRUE(gf.GlobalVarsInSqlParams);
  // "mixed" is looked up as given, lower and upper case only, so "Mixed" is not found.
  EXPECT_EQ(gf.GlobalVarsInSqlParams->Text(), "region=North\nYear=2024\nusername=admin\n");

  TGeneralFunctions expr;
  expr.username = "u1";
  expr.AppVars = std::make_unique<TStringList>();
  expr.AppVars->Add("Region=North");
  expr.AppVars->Add("rate=5");
  // Here the spelling in AppVars wins: REGION yields Region. rate does not occur in the
  // expression, so it is not collected.
  expr.GetUsedGlobalVarsInExpr("iif(REGION = 'x', {username}, 0)");
  ASSERT_TRUE(expr.GlobalVarsInSqlParams);
  EXPECT_EQ(expr.GlobalVarsInSqlParams->Text(), "Region=North\nusername=u1\n");

  TGeneralFunctions mobile;
  // With this flag set, both calls leave the list null.
  mobile.MobileWSFlag = true;
  mobile.GetUsedGlobalVarsInExpr("username");
  mobile.GetUsedGlobalVarsInSqlParams({"username"});
  EXPECT_FALSE(mobile.GlobalVarsInSqlParams);
}

TEST(GeneralFunctionsData, AutoGenDataClearing) {
  TGeneralFunctions gf;
  gf.ClearAutoGenData();  // no list: nothing happens
  gf.AutoGenData = std::make_unique<TAutoGenList>();
  for (const char* type : {"auto", "mod", "dep", "mod"}) {
    auto rec = std::make_unique<TAutoGenRec>();
    rec->RType = type;
    gf.AutoGenData->push_back(std::move(rec));
  }
  gf.ClearAutoGenData(false);
  ASSERT_EQ(gf.AutoGenData->size(), 2u);
  EXPECT_EQ((*gf.AutoGenData)[0]->RType, "mod");
  // true empties the list but keeps the list object itself, which the next line dereferences.
  gf.ClearAutoGenData(true);
  EXPECT_TRUE(gf.AutoGenData->empty());
}

TEST(GeneralFunctionsData, XmlAndTypes) {
  TGeneralFunctions gf;
  gf.QvProps = std::make_unique<pugi::xml_document>();
  ASSERT_TRUE(gf.QvProps->load_string("<root><pagesize>50</pagesize><OrderBy>name</OrderBy></root>"));
  // The element is a handle into the tree that QvProps owns, so the document must outlive it.
  gf.LocalProps = gf.QvProps->document_element();
  EXPECT_EQ(gf.GetRegistry("pagesize"), "50");
  EXPECT_EQ(gf.GetRegistry("missing"), "");
  EXPECT_EQ(TGeneralFunctions::FindNode(gf.LocalProps, "orderby").text().get(), std::string("name"));
  EXPECT_FALSE(TGeneralFunctions::FindNode(gf.LocalProps, "none"));
  EXPECT_EQ(gf.GetGlobalProperty("x"), "");  // no global properties yet

  const std::pair<FieldKind, std::pair<std::string, std::string>> kinds[] = {
      {FieldKind::Character, {"c", "Character"}}, {FieldKind::Numeric, {"n", "Numeric"}},
      {FieldKind::DateTime, {"d", "Date"}},       {FieldKind::Memo, {"t", "Text"}},
      {FieldKind::Blob, {"i", "Image"}},          {FieldKind::Boolean, {"b", ""}}};
  for (const auto& [kind, names] : kinds) {
    EXPECT_EQ(TGeneralFunctions::GetFieldType(kind), names.first);
    EXPECT_EQ(TGeneralFunctions::GetDataType(kind), names.second);
  }
}

TEST(GeneralFunctionsData, RenderingHelpers) {
  EXPECT_EQ(TGeneralFunctions::ColorToHtml(0x000080), "#800000");  // maroon, held as BGR
  // Blue is the high byte: FF, 80, 00 are blue, green and red, and are written in reverse order.
  EXPECT_EQ(TGeneralFunctions::ColorToHtml(0xFF8000), "#0080FF");
  EXPECT_EQ(TGeneralFunctions::SubTotalColour("abc[TC clRed TC]x"), "clRed");
  EXPECT_EQ(TGeneralFunctions::SubTotalColour("plain"), "clMaroon");
  // An opening marker without its closing one gives an empty text, not the clMaroon of a text with
  // no marker.
  EXPECT_EQ(TGeneralFunctions::SubTotalColour("[tc clRed"), "");
  EXPECT_EQ(TGeneralFunctions::GetDefaultImages("Save As"), 3);
  EXPECT_EQ(TGeneralFunctions::GetDefaultImages("page refresh"), 44);
  EXPECT_EQ(TGeneralFunctions::GetDefaultImages("unknown"), -1);

  TStringGrid grid;
  // Two columns by three rows: Cells is indexed by column, then row, so Cells[1][2] is the last
  // cell.
  grid.Resize(2, 3);
  grid.FixedRows = 1;
  grid.Cells[1][2] = "x";
  grid.ColWidths[0] = 120;
  auto copy = TGeneralFunctions::GridConvert(grid);
  EXPECT_EQ(copy->ColCount, 2);
  EXPECT_EQ(copy->FixedRows, 1);
  EXPECT_EQ(copy->Cells[1][2], "x");
  EXPECT_EQ(copy->ColWidths[0], 120);
}

}  // namespace
}  // namespace qv
