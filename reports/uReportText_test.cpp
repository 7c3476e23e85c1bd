// The engine's text rules that need no database: time arithmetic, comma
// text, request values in placeholders, selection-table names, number texts
// and column text breaks.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportCommaText.h"
#include "reports/uReportNumbers.h"
#include "reports/uReportSqlText.h"

namespace qv {
namespace {

TEST(CalcTime, AddsSubtractsMultipliesInHoursAndMinutes) {
  struct Case {
    const char *a, *b, *op, *want;
  } cases[] = {
      {"1.30", "0.45", "+", "2.15"}, {"1.45", "0.30", "+", "2.15"}, {"2.05", "3.10", "-", "-1.05"},
      {"0.30", "1.00", "-", "-0.30"}, {"1:30", "30", "+", "2.00"},  {"2.00", "0.30", "*", "60.00"},
      {"1.5", "", "+", "1.05"},       {"1.50", "", "+", "1.50"},    {"-1.05", "1.05", "+", "0.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TDunmereQuery::CalcTime(c.a, c.b, c.op), c.want) << c.a << c.op << c.b;
}

TEST(CalcTime, RejectsBadPartsAndDivisionByZero) {
  EXPECT_THROW(TDunmereQuery::CalcTime("1.", "1.00", "+"), QvException);
  EXPECT_THROW(TDunmereQuery::CalcTime("ab", "1.00", "+"), QvException);
  EXPECT_THROW(TDunmereQuery::CalcTime("1.00", "0", "/"), QvException);
}

TEST(CommaText, RoundTripsEntriesWithCommasQuotesBlanksAndLineBreaks) {
  TStringList list;
  for (const char* v : {"plain", "x,y", "say \"hi\"", "two words", "", "line\nbreak", "0"}) list.Add(v);
  const std::string text = CommaText(list);
  EXPECT_EQ(text, "plain,\"x,y\",\"say \"\"hi\"\"\",\"two words\",,\"line\nbreak\",0");
  TStringList back;
  SetCommaText(back, text);
  EXPECT_EQ(back.Items(), list.Items());
  EXPECT_EQ(CommaTextEnd(text + "\nnext=1", 0), text.size());

  TStringList one;
  one.Add("");
  EXPECT_EQ(CommaText(one), "\"\"");
  SetCommaText(back, "\"\"");
  EXPECT_EQ(back.Items(), one.Items());
}

TEST(SqlPlaceholderValue, KeepsRequestDataOutOfTheStatementStructure) {
  EXPECT_EQ(SqlPlaceholderValue("postgre", "reg", "x' or '1'='1", true), "x'' or ''1''=''1");
  EXPECT_EQ(SqlPlaceholderValue("mariadb", "reg", "a\\' or 1=1 -- ", true), "a\\\\'' or 1=1 -- ");
  EXPECT_EQ(SqlPlaceholderValue("postgre", "reg", "a\\b", true), "a\\b");
  EXPECT_EQ(SqlPlaceholderValue("postgre", "amt", " 12.5 ", false), "12.5");
  EXPECT_EQ(SqlPlaceholderValue("postgre", "ids", "1, 2,3", false), "1,2,3");
  for (const char* bad : {"1 or 1=1", "", "1;drop table sales", "1,", "amount"})
    EXPECT_THROW(SqlPlaceholderValue("postgre", "amt", bad, false), QvException) << bad;
  EXPECT_TRUE(InsideQuotedLiteral("where a = '{x}'", 11));
  EXPECT_FALSE(InsideQuotedLiteral("where a = 'it''s' and {x}", 22));
}

TEST(SelectionTables, NamesFillThePlaceholdersOncePerSelect) {
  const std::string sql =
      "select * from qvpselectionC where k in (select k from QVPSELECTIONn)";
  EXPECT_EQ(TDunmereQuery::ReplaceSelectionTables(sql, "regsel12,citysel12"),
            "select * from regsel12 where k in (select k from citysel12)");
  EXPECT_EQ(TDunmereQuery::ReplaceSelectionTables("delete qvpselectionc", "t1"), "delete qvpselectionc");
  // Each "select " starts another pass over the names.
  EXPECT_EQ(TDunmereQuery::ReplaceSelectionTables(
                "select a from qvpselectionc union select a from qvpselectionc", "t1"),
            "select a from t1 union select a from t1");
  EXPECT_THROW(TDunmereQuery::ReplaceSelectionTables("select * from qvpselectionc", "t1;drop"),
               QvException);
  EXPECT_TRUE(IsPlainSqlName("app.regsel_12"));
  EXPECT_FALSE(IsPlainSqlName("x y"));
}

TEST(FixedText, WritesDecimalsHalvesAwayFromZero) {
  EXPECT_EQ(FixedText(5, 2), "5.00");
  EXPECT_EQ(FixedText(0.125, 2), "0.13");
  EXPECT_EQ(FixedText(-0.001, 2), "0.00");
  EXPECT_EQ(FixedText(1234.5, 0), "1235");
  for (const char* kept : {"5.00", "-12.50", "0.00", "123"})
    EXPECT_TRUE(IsFixedText(kept, std::string(kept).find('.') == std::string::npos ? 0 : 2)) << kept;
  for (const char* redone : {"5", "5.0", "05.00", "-0.00", "1e3", " 5.00", "5.", ""})
    EXPECT_FALSE(IsFixedText(redone, 2)) << redone;
  std::string sum;
  EXPECT_TRUE(AddNumberTexts("15", "7.00", sum));
  EXPECT_EQ(sum, "22");
  EXPECT_FALSE(AddNumberTexts("", "1", sum));
}

TEST(ColumnText, BreaksAndColonNames) {
  std::string text = "abcdefgh ijklmnopqrstuvwxyz123";  // 30 characters, a blank at 9
  EXPECT_EQ(TDunmereQuery::FindBreakPos(text, 12), "abcdefgh ");
  std::string withTilde = "Net~Amount in rupees";
  EXPECT_EQ(TDunmereQuery::FindBreakPos(withTilde, 12), "Net");
  EXPECT_EQ(withTilde, "NetAmount in rupees");
  std::string shortText = "Net";
  EXPECT_EQ(TDunmereQuery::FindBreakPos(shortText, 12), "Net");

  auto names = TDunmereQuery::GetColonNames("select :party and :region ");
  EXPECT_EQ(names->Items(), (std::vector<std::string>{"party", "region"}));
  EXPECT_TRUE(TDunmereQuery::GetColonNames("no colon here")->Empty());
}

}  // namespace
}  // namespace qv
