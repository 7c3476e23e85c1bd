#include "workflow/uQvPEGText.h"

#include <map>

#include <gtest/gtest.h>

#include "base/uQvException.h"

namespace qv::peg {
namespace {

TEST(QvPEGTextTest, PlaceholdersAreFilledRescannedAndBounded) {
  const std::map<std::string, std::string> values{
      {"amount", "250"}, {"x", ":y"}, {"y", "5"}, {"self", "a:self"}, {"p", ":q"}, {"q", ":p"},
      {"10", "ten"}};
  auto lookup = [&](const std::string& n) {
    auto it = values.find(n);
    return it == values.end() ? std::string() : it->second;
  };
  struct Case {
    const char* text;
    const char* filled;
  } cases[] = {
      {"Order of :amount today", "Order of 250 today"},
      {"Nothing :missing here", "Nothing :missing here"},
      {"colon: alone and at the end:", "colon: alone and at the end:"},
      {":x", "5"},
      {"at 10:30", "at 10:30"},  // "30" has no value
      {"it is :10", "it is ten"},
      {"", ""},
      {"no colon", "no colon"},
      // A value that brings back its own placeholder leaves it standing.
      {"keep :self", "keep :self"},
  };
  for (const Case& c : cases) EXPECT_EQ(FillDynamicParams(c.text, lookup), c.filled) << c.text;
  // Two values that name each other still end, after the bound.
  const std::string cycle = FillDynamicParams("loop :p", lookup, 10);
  EXPECT_NE(cycle.find(':'), std::string::npos);
  EXPECT_TRUE(IsDynamicParamName("") && IsDynamicParamName("a_Z9") && !IsDynamicParamName("a b"));
}

TEST(QvPEGTextTest, TaskParameterListsParseAndSetItems) {
  EXPECT_EQ(SplitTaskParams(""), std::vector<std::string>{});
  EXPECT_EQ(SplitTaskParams(R"(a=1,"b=x, y",c)"),
            (std::vector<std::string>{"a=1", "b=x, y", "c"}));
  EXPECT_EQ(SplitTaskParams(R"("q=say ""hi""",z)"), (std::vector<std::string>{"q=say \"hi\"", "z"}));
  EXPECT_EQ(TaskParamName("pgo.xamount=5=6"), "pgo.xamount");
  EXPECT_EQ(TaskParamValue("pgo.xamount=5=6"), "5");
  EXPECT_EQ(TaskParamValue("bare"), "");
  EXPECT_EQ(SetTaskParamValue("a=1,b=2,c=3", "b", "9"), "a=1,b=9,c=3");
  EXPECT_EQ(SetTaskParamValue("a=1,b=2", "b", "9"), "a=1,b=9");
  EXPECT_EQ(SetTaskParamValue("a=1", "z", "9"), "z=9,a=1");
  EXPECT_EQ(SetTaskParamValue("", "z", "9"), "z=9,");
  EXPECT_EQ(DeleteCharAt("pgo.xamount", 5), "pgo.amount");
  EXPECT_EQ(DeleteCharAt("abc", 0), "abc");
  EXPECT_EQ(DeleteCharAt("abc", 4), "abc");
}

TEST(QvPEGTextTest, ActorFiltersComeFromDataGroups) {
  EXPECT_EQ(DataGroupFieldRefs("Amount-(pgo.xamount),Region-(pgo.xregion)|rest~Other-(sal.xcode)|x"),
            (std::vector<std::string>{"pgo.xamount", "pgo.xregion", "sal.xcode"}));
  EXPECT_EQ(DataGroupFieldRefs("(plain)"), (std::vector<std::string>{"plain"}));
  EXPECT_EQ(JoinActorFilter({"sales.xamount=5", "sales.xregion=North, East"}),
            "sales.xamount=5~\"sales.xregion=North~ East\"");
  EXPECT_EQ(JoinActorFilter({"a=say \"x\""}), "\"a=say \"\"x\"\"\"");
  EXPECT_EQ(JoinActorFilter({}), "");
  EXPECT_EQ(UnquotedNames(QuotedNames({"a", "o'k", ""})), (std::vector<std::string>{"a", "o'k", ""}));
  EXPECT_EQ(QuotedNames({"a", "o'k"}), "'a','o''k'");
}

TEST(QvPEGTextTest, StatusTablesAreNamedOnlyFromPlainFormIds) {
  EXPECT_EQ(StatusTableName("pgo_2"), "qvpeg_pgo_2");
  for (const char* bad : {"", "pg o", "a;drop", "x-y", "t\"q"})
    EXPECT_THROW(StatusTableName(bad), QvException) << bad;
  const std::string common =
      "Create table qvpeg_f(EventDateTime varchar(30),Transid varchar(5),ProcessName "
      "varchar(200),KeyValue varchar(500), Recordid Numeric(16),Status Numeric(1),StatusText "
      "Varchar(4000),WithDrawn Varchar(1))";
  for (const char* engine : {"ms sql", "mysql", "mariadb", "postgre"})
    EXPECT_EQ(StatusTableCreateSql(engine, "qvpeg_f"), common) << engine;
  EXPECT_EQ(StatusTableCreateSql("oracle", "qvpeg_f"),
            "Create table qvpeg_f(EventDateTime varchar2(30),Transid varchar(5),ProcessName "
            "varchar2(200),KeyValue varchar2(500),Recordid Number(16),Status Number(1),StatusText "
            "Varchar2(4000),WithDrawn Varchar2(1))");
  EXPECT_EQ(StatusTableCreateSql("access", "qvpeg_f"), "");
}

TEST(QvPEGTextTest, TheOpenTaskLookupIsACommonTableExpressionOnOracle) {
  const std::string oracle = GetTaskIdSql("oracle", "lower");
  EXPECT_EQ(oracle.rfind("with opentasks as (select t.TaskId", 0), 0u);
  EXPECT_NE(oracle.find(") select TaskId from opentasks order by eventdatetime, IndexNo, SubIndexNo desc"),
            std::string::npos);
  const std::string access = GetTaskIdSql("access", "lcase");
  EXPECT_EQ(access.rfind("select t.TaskId from QvActiveTasks t where lcase(t.ProcessName)=:pn", 0), 0u);
  EXPECT_NE(access.find("not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)"),
            std::string::npos);
  EXPECT_NE(access.find("order by t.eventdatetime, t.IndexNo, t.SubIndexNo desc"), std::string::npos);
}

}  // namespace
}  // namespace qv::peg
