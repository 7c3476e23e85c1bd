// Engine SQL texts that cannot run here, and the value functions that need
// no database: list positions, day counts, rules, amount formatting.
#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "expression/uFormatAmount.h"
#include "expression/uParse.h"
#include "expression/uParse_Sequence.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

TEST(ExprSqlTexts, ColumnDefinitionsPerEngine) {
  const struct { const char* letter; int w, d; const char* engine; const char* text; } cases[] = {
      {"c", 10, 0, "ms sql", "code Varchar(10)"},   {"c", 10, 0, "oracle", "code Varchar2(10)"},
      {"c", 10, 0, "access", "code Text(10)"},      {"c", 10, 0, "mariadb", "code Varchar(10)"},
      {"c", 300, 0, "ms sql", "code varchar(max) "}, {"c", 300, 0, "oracle", "code CLOB "},
      {"c", 300, 0, "mariadb", "code Text "},       {"n", 10, 2, "ms sql", "code  NUMERIC(12,2)"},
      {"n", 4, 0, "access", "code  INTEGER"},       {"n", 6, 0, "access", "code  DOUBLE"},
      {"n", 4, 1, "access", "code  DOUBLE"},        {"d", 0, 0, "ms sql", "code  DATETIME"},
      {"d", 0, 0, "oracle", "code  DATE"},          {"d", 0, 0, "postgre", "code  DATE"},
      {"t", 0, 0, "access", "code Memo "},          {"i", 0, 0, "postgre", "code BYTEA "},
      {"i", 0, 0, "ms sql", "code varbinary(max) "}, {"x", 0, 0, "ms sql", "code"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TEVAL::FieldDefinition("code", c.letter, c.w, c.d, c.engine), c.text) << c.letter << c.w << c.engine;
}

TEST(ExprSqlTexts, SequenceRowLockPerEngine) {
  const std::string c = SequenceCondition("lower", true, false);
  EXPECT_EQ(c, "lower(TRANSTYPE) = :qv_t and lower(FIELDNAME) = :qv_f and ACTIVESEQUENCE = 'T'");
  EXPECT_EQ(SequenceCondition("lcase", false, false),
            "lcase(TRANSTYPE) = :qv_t and lcase(FIELDNAME) = :qv_f and lcase(prefix) = :qv_p");
  EXPECT_EQ(SequenceLockSql("ms sql", " with(holdlock,rowlock) ", "ab", "x = 1"),
            "Select * FROM ABSEQUENCE  with(holdlock,rowlock)  WHERE x = 1");
  EXPECT_EQ(SequenceLockSql("oracle", " for update ", "", "x = 1"), "Select * FROM SEQUENCE WHERE x = 1 for update ");
  EXPECT_EQ(SequenceLockSql("access", " for update ", "", "x = 1"), "Select * FROM SEQUENCE WHERE x = 1");
}

class ExprValues : public ::testing::Test {
 protected:
  TGeneralFunctions gf;
  TEVAL ev{nullptr, gf};
  TDateTime D(int y, int m, int d) { return EncodeDateTime(y, m, d); }
};

TEST_F(ExprValues, ListPositionsAndDayCounts) {
  const struct { const char* text; const char* list; const char* delim; const char* pos; } lists[] = {
      {"b", "a,b,c", ",", "1"},  {"b c", "a,b c", ",", "-1"}, {"b c", "a,\"b c\"", ",", "1"},
      {"c", "a;b;c", ";", "2"},  {"a", "  ", ",", "-1"},      {"B", "a,b", "", "-1"},
      {"c", "a,b c", " ", "2"},
  };
  for (const auto& l : lists) EXPECT_EQ(ev.StringPOS(l.text, l.list, l.delim), l.pos) << l.list;
  EXPECT_EQ(ev.Days360(D(2024, 1, 31), D(2024, 3, 31), ""), 60);
  EXPECT_EQ(ev.Days360(D(2024, 1, 31), D(2024, 3, 31), "t"), 60);
  EXPECT_EQ(ev.Days360(D(2024, 1, 30), D(2024, 3, 31), ""), 60);
  EXPECT_EQ(ev.Days360(D(2024, 1, 15), D(2024, 3, 31), ""), 76);
  EXPECT_EQ(ev.Days360(D(2024, 1, 15), D(2024, 3, 31), "true"), 75);
  EXPECT_EQ(ev.Days360(D(2024, 3, 1), D(2024, 1, 1), ""), -60);
  EXPECT_EQ(ev.NetWorkDays(D(2024, 4, 1), D(2024, 4, 7), 1, ""), 4);  // Monday to Sunday
  EXPECT_EQ(ev.NetWorkDays(D(2024, 4, 7), D(2024, 4, 1), 2, ""), -2);
  ASSERT_TRUE(ev.Evaluate("Days360({15/01/2024}, {31/03/2024}, {})"));
  EXPECT_EQ(ev.Value, "76");
  EXPECT_FALSE(ev.Evaluate("NetWorkDays({x}, {31/03/2024}, 1, {})"));
}

TEST_F(ExprValues, RuleVariations) {
  ev.RegisterVar("rule", 'c', R"({"R1":{"variations":"x~grade","grade":{"A":{"rate":10}},"rate":5},"":{"rate":1}})");
  const struct { const char* grade; const char* code; const char* rate; } cases[] = {
      {"a", "R1", "10"}, {"B", "R1", "5"}, {"", "R1", "5"}, {"a", "R2", ""}, {"a", "", "1"},
  };
  for (const auto& c : cases) {
    ev.RegisterVar("grade", 'c', c.grade);
    EXPECT_EQ(ev.GetQvValue("rule", "rate", c.code), c.rate) << c.grade << " " << c.code;
  }
  EXPECT_EQ(ev.GetQvValue("rule", "nokey", "R1"), "");
  EXPECT_EQ(ev.GetQvValue(" ", "rate", "R1"), "");
  ev.RegisterVar("notjson", 'c', "plain");
  EXPECT_EQ(ev.GetQvValue("notjson", "rate", "R1"), "");
  ev.RegisterVar("array", 'c', "[1]");
  EXPECT_THROW(ev.GetQvValue("array", "rate", "R1"), QvException);
}

TEST_F(ExprValues, PlaceholdersWithoutADatabase) {
  ev.RegisterVar("tab", 'c', "cust");
  ev.RegisterOutsideVar("code", 'c', "x' or '1'='1");
  EXPECT_EQ(ev.ReplaceBraceVars("select * from {tab} where code = '{code}'"),
            "select * from cust where code = 'x'' or ''1''=''1'");
  EXPECT_EQ(ev.ReplaceBraceVars("where code = {code} and x = {missing}"), "where code = 'x'' or ''1''=''1' and x = ");
  ev.RegisterVar("tab", 'c', "changed");
  EXPECT_TRUE(ev.IsOutsideValue("CODE"));
  EXPECT_FALSE(ev.IsOutsideValue("tab"));
}

TEST(ExprFormatting, AmountsGroupsAndMarkers) {
  const struct { double v; int dec; const char *commas, *millions, *neg, *pos, *text; } amounts[] = {
      {1234.5, 2, "t", "t", "Dr", "Cr", "1,234.50 Cr"},   {-1234.5, 2, "t", "t", "Dr", "Cr", "1,234.50 Dr"},
      {-1234.5, 2, "t", "t", "br", "", "(1,234.50)"},     {1234.5, 2, "t", "t", "br", "", "1,234.50"},
      {2.349, 2, "f", "f", "", "", "2.34"},               {1234567, 0, "t", "f", "", "", "12,34,567"},
      {1234567.5, 2, "t", "t", "", "", "1,234,567.50"},   {1234567.5, 2, "T", "x", "", "", "12,34,567.50"},
      {-12345, 0, "t", "f", "", "", "12,345"},            {123.4, 1, "t", "t", "", "", "123.4"},
  };
  for (const auto& a : amounts)
    EXPECT_EQ(FormatAmount(a.v, a.dec, a.commas, a.millions, a.neg, a.pos), a.text) << a.v;
  const struct { double v; const char *nature, *marker, *text; } accounts[] = {
      {-50, "a", "Cr", "50.00 cr"}, {-50, "l", "Cr", "50.00"}, {50, "l", "Cr", "50.00 cr"},
      {-50, "e", "BR", "(50.00)"},  {50, "x", "Cr", "50.00"},  {0, "i", "Cr", "0.00"},
  };
  for (const auto& a : accounts)
    EXPECT_EQ(FormatAccAmount(a.v, 2, "f", "f", a.nature, a.marker), a.text) << a.v << a.nature;
  EXPECT_EQ(InsertCommas("-1234567,5", "t", ","), "-1,234,567,5");  // the grouping ignores a comma separator
  EXPECT_EQ(FormatAmountValue("1.5", 0, "f", "f", "."), "1.5");
  EXPECT_EQ(FormatAmountValue("", 2, "t", "t", "."), "");
  EXPECT_EQ(NthCommaItem("a,b,,d", 2), "b");
  EXPECT_EQ(NthCommaItem("a,b", 3), "");
  EXPECT_EQ(NthCommaItem("a,b", 0), "");
  EXPECT_EQ(Getinteger(-2.9), -2);
  EXPECT_EQ(GetMod(-7, 3), -1);
  EXPECT_THROW(GetMod(7, 0), QvException);
}

}  // namespace
}  // namespace qv
