/*
 * Checks the engine's text rules by comparing returned strings with fixed expectations; no
 * database is opened, so a statement is judged by its wording and not by running it. Small rules
 * run through tables of cases, each reporting its own input when it fails. Longer statements are
 * compared by their start and by the fragments that differ between engines, so unrelated wording
 * may change without breaking a test. The cases share no state and can run in any order.
 */
#include "workflow/uQvPEGText.h"

#include <map>

#include <gtest/gtest.h>

#include "base/uQvException.h"

namespace qv::peg {
namespace {

TEST(QvPEGTextTest, PlaceholdersAreFilledRescannedAndBounded) {
  // "x" leads through ":y" to "5", which proves the rescan; "self" holds its own placeholder, and
  // "p" and "q" keep bringing each other back.
  const std::map<std::string, std::string> values{
      {"amount", "250"}, {"x", ":y"}, {"y", "5"}, {"self", "a:self"}, {"p", ":q"}, {"q", ":p"},
      {"10", "ten"}};
  // An unknown name gives the empty text, which the filler takes as "no value"; that is why
  // ":missing" is expected to stay as written.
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
  // ":p" and ":q" alternate, so a colon remains whatever the count; the check leaves open which of
  // the two names is left after ten replacements.
  EXPECT_NE(cycle.find(':'), std::string::npos);
  // The empty text passes here, although an empty form id is refused as part of a table name
  // further down.
  EXPECT_TRUE(IsDynamicParamName("") && IsDynamicParamName("a_Z9") && !IsDynamicParamName("a b"));
}

TEST(QvPEGTextTest, TaskParameterListsParseAndSetItems) {
  // An empty list has no items, not one empty item.
  EXPECT_EQ(SplitTaskParams(""), std::vector<std::string>{});
  // The comma inside the quoted item does not split it, and the outer quotes are gone from the
  // result.
  EXPECT_EQ(SplitTaskParams(R"(a=1,"b=x, y",c)"),
            (std::vector<std::string>{"a=1", "b=x, y", "c"}));
  EXPECT_EQ(SplitTaskParams(R"("q=say ""hi""",z)"), (std::vector<std::string>{"q=say \"hi\"", "z"}));
  EXPECT_EQ(TaskParamName("pgo.xamount=5=6"), "pgo.xamount");
  // The value ends at the second "=", so "=6" is dropped.
  EXPECT_EQ(TaskParamValue("pgo.xamount=5=6"), "5");
  EXPECT_EQ(TaskParamValue("bare"), "");
  EXPECT_EQ(SetTaskParamValue("a=1,b=2,c=3", "b", "9"), "a=1,b=9,c=3");
  EXPECT_EQ(SetTaskParamValue("a=1,b=2", "b", "9"), "a=1,b=9");
  EXPECT_EQ(SetTaskParamValue("a=1", "z", "9"), "z=9,a=1");
  // The new item is put in front with its comma even when nothing follows, hence the comma at the
  // end.
  EXPECT_EQ(SetTaskParamValue("", "z", "9"), "z=9,");
  // Positions count from 1: the fifth character of "pgo.xamount" is the "x" after the point.
  EXPECT_EQ(DeleteCharAt("pgo.xamount", 5), "pgo.amount");
  // 0 and 4 lie just outside the valid range 1 to 3 of "abc".
  EXPECT_EQ(DeleteCharAt("abc", 0), "abc");
  EXPECT_EQ(DeleteCharAt("abc", 4), "abc");
}

TEST(QvPEGTextTest, ActorFiltersComeFromDataGroups) {
  // "~" cuts the text into two items, "|rest" and "|x" fall away, and the comma then cuts the
  // first item into two entries, which makes three references.
  EXPECT_EQ(DataGroupFieldRefs("Amount-(pgo.xamount),Region-(pgo.xregion)|rest~Other-(sal.xcode)|x"),
            (std::vector<std::string>{"pgo.xamount", "pgo.xregion", "sal.xcode"}));
  // An entry without "-(" still loses its first and last characters, here the parentheses.
  EXPECT_EQ(DataGroupFieldRefs("(plain)"), (std::vector<std::string>{"plain"}));
  // The comma inside the quoted entry turns into "~" as well, so a "~" in the result does not
  // always separate two entries.
  EXPECT_EQ(JoinActorFilter({"sales.xamount=5", "sales.xregion=North, East"}),
            "sales.xamount=5~\"sales.xregion=North~ East\"");
  EXPECT_EQ(JoinActorFilter({"a=say \"x\""}), "\"a=say \"\"x\"\"\"");
  EXPECT_EQ(JoinActorFilter({}), "");
  // The way there and back must keep an inner quote and also an empty name, which travels as two
  // single quotes.
  EXPECT_EQ(UnquotedNames(QuotedNames({"a", "o'k", ""})), (std::vector<std::string>{"a", "o'k", ""}));
  EXPECT_EQ(QuotedNames({"a", "o'k"}), "'a','o''k'");
}

TEST(QvPEGTextTest, StatusTablesAreNamedOnlyFromPlainFormIds) {
  EXPECT_EQ(StatusTableName("pgo_2"), "qvpeg_pgo_2");
  // A table name cannot be bound as a parameter and goes into the statement's text, so each of
  // these ids has to raise.
  for (const char* bad : {"", "pg o", "a;drop", "x-y", "t\"q"})
    EXPECT_THROW(StatusTableName(bad), QvException) << bad;
  // Compared whole, so even the blank before "Recordid", which the Oracle text lacks, is part of
  // the expectation.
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
  // The empty text tells the caller that there is no statement to run for this engine.
  EXPECT_EQ(StatusTableCreateSql("access", "qvpeg_f"), "");
}

TEST(QvPEGTextTest, TheOpenTaskLookupIsACommonTableExpressionOnOracle) {
  const std::string oracle = GetTaskIdSql("oracle", "lower");
  // rfind with position 0 can match only at the start, which makes this a test of the prefix.
  EXPECT_EQ(oracle.rfind("with opentasks as (select t.TaskId", 0), 0u);
  EXPECT_NE(oracle.find(") select TaskId from opentasks order by eventdatetime, IndexNo, SubIndexNo desc"),
            std::string::npos);
  const std::string access = GetTaskIdSql("access", "lcase");
  EXPECT_EQ(access.rfind("select t.TaskId from QvActiveTasks t where lcase(t.ProcessName)=:pn", 0), 0u);
  // A task is open as long as no status row carries its id.
  EXPECT_NE(access.find("not exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid)"),
            std::string::npos);
  EXPECT_NE(access.find("order by t.eventdatetime, t.IndexNo, t.SubIndexNo desc"), std::string::npos);
}

TEST(QvPEGTextTest, ReturnLookupsTestOnlyNullOnOracleAndOrderOutsideACommonTableExpression) {
  const std::string anyOracle = AnyLevelReturnSql("oracle", "lower");
  EXPECT_NE(anyOracle.find("and (t.touser is not null or (t.indexno = 1 and t.touser is null)) order by"),
            std::string::npos);
  // Oracle holds the empty text as null, so a comparison with '' would never be true there; no
  // such literal may appear anywhere in the statement.
  EXPECT_EQ(anyOracle.find("''"), std::string::npos);
  for (const char* engine : {"postgre", "mysql", "ms sql", "access"})
    EXPECT_NE(AnyLevelReturnSql(engine, "lower")
                  .find("((t.touser is not null and t.touser <> '') or (t.indexno = 1 and (t.touser is null or "
                        "t.touser = '')))"),
              std::string::npos)
        << engine;
  for (const std::string& any : {anyOracle, AnyLevelReturnSql("postgre", "lower")}) {
    EXPECT_EQ(any.rfind("select t.*, s.username as taskacteduser from QvActiveTasks t left join "
                        "QvActiveTaskStatus s on s.taskid = t.taskid where lower(t.processname)=:pn",
                        0),
              0u);
    // The case expression puts tasks without a status row last on every engine, whatever place the
    // engine gives to nulls by default.
    EXPECT_NE(any.find("order by case when s.eventdatetime is null then 1 else 0 end, s.eventdatetime desc"),
              std::string::npos);
  }

  // The ordered lookups: a CTE on Oracle, a direct order elsewhere; the
  // non-skipped existence test on both.
  struct {
    std::string oracle, other;
  } ordered[] = {
      {ReturnToInitiatorSql("oracle", "lower"), ReturnToInitiatorSql("postgre", "lower")},
      {ReturnToPriorIndexSql("oracle", "lower", true), ReturnToPriorIndexSql("postgre", "lower", true)},
      {ReturnToPriorIndexSql("oracle", "lower", false), ReturnToPriorIndexSql("postgre", "lower", false)},
  };
  const std::string nonSkipped =
      "exists (select 1 from QvActiveTaskStatus s where s.taskid = t.taskid and lower(s.taskstatus) <> 'skipped')";
  for (const auto& o : ordered) {
    EXPECT_EQ(o.oracle.rfind("with returntasks as (select t.", 0), 0u) << o.oracle;
    EXPECT_NE(o.oracle.find(" from returntasks order by eventdatetime, indexno, subindexno desc"),
              std::string::npos)
        << o.oracle;
    EXPECT_EQ(o.other.rfind("select t.", 0), 0u) << o.other;
    EXPECT_NE(o.other.find(" order by t.eventdatetime, t.indexno, t.subindexno desc"), std::string::npos)
        << o.other;
    EXPECT_EQ(o.other.find("returntasks"), std::string::npos) << o.other;
    for (const std::string* sql : {&o.oracle, &o.other}) EXPECT_NE(sql->find(nonSkipped), std::string::npos) << *sql;
  }
  // The initiator lookup hands back just the level, while the lookup by level hands back whole
  // task rows.
  EXPECT_NE(ordered[0].oracle.find(") select indexno from returntasks"), std::string::npos);
  // Only the addressed form compares the user, so only it needs the :tu parameter.
  EXPECT_NE(ordered[1].oracle.find("lower(t.touser)=:tu"), std::string::npos);
  EXPECT_NE(ordered[2].oracle.find(") select * from returntasks"), std::string::npos);
}

// A level is a whole number as integers are read, or as a numeric column
// with a scale writes one; nothing else reads as a level.
TEST(QvPEGTextTest, ALevelIsAWholeNumber) {
  // Zeros after the point are accepted ("10.00" is 10) and so is a bare point ("7."), but digits
  // must come before it (".0" fails). "99999999999" is refused for its size, although it is all
  // digits.
  const struct {
    const char* text;
    bool ok;
    long level;
  } cases[] = {
      {"2", true, 2},    {" 3 ", true, 3},   {"+4", true, 4},    {"2.0", true, 2},   {"10.00", true, 10},
      {"7.", true, 7},   {"-1.0", true, -1}, {"2.5", false, 0},  {"2.01", false, 0}, {"2e0", false, 0},
      {"0x2", false, 0}, {".0", false, 0},   {"", false, 0},     {"two", false, 0},  {"2 .0", false, 0},
      {"99999999999", false, 0},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_EQ(Level(c.text), c.level) << c.text;
    } else {
      try {
        Level(c.text);
        ADD_FAILURE() << c.text;
      } catch (const QvException& e) {
        EXPECT_EQ(e.Message(), "'" + std::string(c.text) + "' is not a valid integer value");
      }
    }
  }
  EXPECT_TRUE(SameLevel("2", "2.00"));
  // "2.5" is no level, so the two are compared as texts and differ; "x" equals "x" below by the
  // same rule.
  EXPECT_FALSE(SameLevel("2", "2.5"));
  EXPECT_TRUE(SameLevel("x", "x"));
}

}  // namespace
}  // namespace qv::peg
