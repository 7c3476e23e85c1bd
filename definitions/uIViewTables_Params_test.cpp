#include <gtest/gtest.h>

#include "definitions/uIViewTablesTestFixture.h"
#include "foundation/uGeneralFunctions.h"

namespace qv::testing {
namespace {

using IViewParams = IViewTablesTest;

// Flags store T for true, True and TRUE, and F for yes, false or an empty text. The type does
// depend on case: Character gives C, while character and an empty a4 both end as N.
TEST_P(IViewParams, ParameterRows) {
  TestReport report("par", "cap");
  report.Iview();
  report.Column("amount");  // other components first: the first parameter is still ordno 1
  struct Case {
    const char* name;
    const char* a4;
    const char* sugg;  // nullptr: no attribute
    const char* a21;
    const char* a5;
    const char* expected;  // DTYPE|SUGGESTIVE|HIDDEN|DECIMALS|ordno|PORD
  };
  const Case cases[] = {
      {"p1", "Character", "true", "True", "2", "C|T|T|2|1|1"},
      {"p2", "Date/Time", "TRUE", "TRUE", "", "D|T|T|0|2|2"},
      {"p3", "Numeric", "yes", "yes", "3", "N|F|F|3|3|3"},
      {"p4", "", nullptr, "", "0", "N|F|F|0|4|4"},
      {"p'5", "character", "", "false", "1", "N|F|F|1|5|5"},  // a quote in the name
  };
  int ord = 0;
  for (const Case& c : cases) {
    // The counter goes up before the call, so p1 gets 1 and p'5 gets 5, the last two fields of
    // each expected row.
    pugi::xml_node p = report.Param(c.name, ++ord);
    TestReport::Set(p, "a4", c.a4);
    pugi::xml_node a6 = TestReport::Set(p, "a6", "today()");
    if (c.sugg) a6.append_attribute("sugg").set_value(c.sugg);
    TestReport::Set(p, "a21", c.a21);
    TestReport::Set(p, "a5", c.a5);
  }
  Mirror(report);
  for (const Case& c : cases)
    EXPECT_EQ(Row("select DTYPE, SUGGESTIVE, HIDDEN, DECIMALS, ordno, PORD from IVIEWPARAMS where "
                  "PNAME = '" + TGeneralFunctions::FindAndReplace(c.name, "'", "''") + "'"),
              c.expected)
        << c.name;
  EXPECT_EQ(Row("select PCAPTION, EXP, MOE, BLOBNO, QUERY_NAME, SAVE_VALUE, MULTISELECT, clrcache, "
                "Picklist_cols, DEPS, PARAM_WIDTH from IVIEWPARAMS where PNAME = 'p1'"),
            "<null>|today()|accept|1|Task1|T|F|F|<null>|<null>|120");
}

// zone and area fail on their own without stopping month, and the second city takes over the row
// of the first.
TEST_P(IViewParams, OptionalPartsFailuresAndRepeatedNames) {
  TestReport report("opt", "cap");
  report.Iview();
  pugi::xml_node p1 = report.Param("city", 1);
  TestReport::Set(p1, "a67", "200");
  TestReport::Set(p1, "a68", "True");
  pugi::xml_node picks = p1.append_child("a16");
  for (auto [ci, cn] : {std::pair{"name", "Name"}, std::pair{"code", "Code"}}) {
    pugi::xml_node l = picks.append_child("l");
    l.append_attribute("ci").set_value(ci);
    l.append_attribute("cn").set_value(cn);
  }
  TestReport::Set(p1, "a11", "select city from cities\r\nwhere 1=1");
  // a15 must already be there from Param: for a missing child pugixml returns a null node, and the
  // text would be dropped silently.
  p1.child("a15").append_child("s").text().set("zone,area");
  pugi::xml_node noOrd = report.Param("zone", 2);
  noOrd.remove_attribute("ord");  // fails, uses up ordno 2
  pugi::xml_node badPick = report.Param("area", 3);
  badPick.append_child("a16").append_child("l").append_attribute("ci").set_value("x");
  pugi::xml_node third = report.Param("month", 4);
  TestReport::Set(third, "a2", "Month");
  pugi::xml_node again = report.Param("city", 5);  // the same name updates the first row
  TestReport::Set(again, "a2", "City again");
  KeepTrace();
  auto tables = Mirror(report);
  EXPECT_EQ(tables->ErrorMsg, "");  // the parameter writer only logs
  // The second city brings no pick list, dependencies or SQL, so those columns go back to null,
  // clrcache to F and the numbers from 1 to 5, while the width of 200 stays from the first.
  EXPECT_EQ(Row("select PCAPTION, PARAM_WIDTH, clrcache, Picklist_cols, DEPS, ordno, PORD, SCRIPTTEXT "
                "from IVIEWPARAMS where PNAME = 'city'"),
            "City again|200|F|<null>|<null>|5|5|<null>");
  EXPECT_EQ(Row("select PCAPTION, ordno from IVIEWPARAMS where PNAME = 'month'"), "Month|4");
  EXPECT_EQ(Count("IVIEWPARAMS"), 2);
  EXPECT_EQ(TraceLinesStartingWith("The parameter zone has no ord"), 1);
  EXPECT_EQ(TraceLinesStartingWith("A pick-list column of a16 has no ci or cn attribute"), 1);

  // The first city row on its own keeps its optional parts.
  TestReport single("one", "cap");
  single.Iview();
  pugi::xml_node only = single.Param("city", 1);
  // append_copy clones the whole a16 subtree into the other document, so both column pairs come
  // along, each stored as ci~cn@#.
  only.append_copy(p1.child("a16"));
  TestReport::Set(only, "a67", "200");
  TestReport::Set(only, "a68", "True");
  TestReport::Set(only, "a11", "select city from cities\r\nwhere 1=1");
  only.child("a15").append_child("s").text().set("zone,area");
  Mirror(single);
  EXPECT_EQ(Row("select PARAM_WIDTH, clrcache, Picklist_cols, DEPS, SCRIPTTEXT from IVIEWPARAMS "
                "where INAME = 'one'"),
            "200|T|name~Name@#code~Code@#|zone,area|select city from cities\r\nwhere 1=1");
}

// ORDNO counts failed components too: row4 leaves no row but keeps number 4, and row5 moves the
// Task1 row from 1 to 5.
TEST_P(IViewParams, SqlRows) {
  TestReport report("sqls", "cap");
  report.Iview();
  pugi::xml_node lines = report.Sql("row1", "Task1", "reportsql");
  // Each child of a2 is one line and gets a carriage return and line feed after it, the last one
  // included. A plain a2 text, as in row2, is stored as it stands.
  lines.child("a2").append_child("l0").text().set("select code, qty");
  lines.child("a2").append_child("l1").text().set("from items where qty > 0");
  pugi::xml_node plain = report.Sql("row2", "Task2", "ParamSQL");
  TestReport::Set(plain, "a2", "select 1\nfrom dual");
  pugi::xml_node expr = report.Add("calc", "expr", "sql");
  TestReport::Set(expr, "a1", "Task3");
  TestReport::Set(expr, "a2", "a+b");
  TestReport::Set(expr, "a3", "code");
  pugi::xml_node broken = report.Sql("row4", "Task4", "reportsql");
  broken.remove_child("a3");  // fails, uses up ORDNO 4
  pugi::xml_node again = report.Sql("row5", "Task1", "reportsql");  // same task and type
  again.child("a2").append_child("l0").text().set("select 2");
  // Each line has 18 fixed characters plus its number, 64890 characters in all, which must come
  // back uncut.
  std::string longSql;
  for (int i = 0; i < 3000; ++i) longSql += "select " + std::to_string(i) + " union all\n";
  TestReport::Set(report.Sql("row6", "Task6", "UtilSQL"), "a2", longSql);
  Mirror(report);
  const std::string sql = "select SNAME, ORDNO, CAT, SCRIPTTEXT, BLOBNO, RELATION_FIELD from IVIEWSQL "
                          "where TASK = ";
  EXPECT_EQ(Row(sql + "'Task1'"), "row5|5|sql|select 2\r\n|1|<null>");
  EXPECT_EQ(Row(sql + "'Task2'"), "row2|2|sql|select 1\nfrom dual|1|<null>");
  EXPECT_EQ(Row(sql + "'Task3'"), "calc|3|expr|a+b|1|code");
  EXPECT_EQ(Row(sql + "'Task4'"), "<none>");
  EXPECT_EQ(Row("select SCRIPTTEXT from IVIEWSQL where TASK = 'Task6'"), longSql);
  // Six components leave four rows: row5 shares the row of Task1, and row4 failed.
  EXPECT_EQ(Count("IVIEWSQL"), 4);

  // row5 overwrote the two-line text above, so the joining of lines needs a report of its own. It
  // is mirrored last because the queries above filter on TASK alone and would also meet its Task1
  // row.
  TestReport twoLines("lines", "cap");
  pugi::xml_node node = twoLines.Sql("row1", "Task1", "reportsql");
  node.child("a2").append_child("l0").text().set("select code, qty");
  node.child("a2").append_child("l1").text().set("from items");
  Mirror(twoLines);
  EXPECT_EQ(Row("select SCRIPTTEXT from IVIEWSQL where INAME = 'lines'"),
            "select code, qty\r\nfrom items\r\n");
}

// A field name that is too long loses just its own parameter, whereas a link name that is too long
// ends its node: m1 is stored and m3 is not.
TEST_P(IViewParams, HyperlinkRows) {
  TestReport report("links", "cap");
  pugi::xml_node links = report.root().append_child("hyperlinks");
  links.append_attribute("cat").set_value("hyperlinks");
  auto link = [&](pugi::xml_node parent, const char* name, const char* pop,
                  std::initializer_list<std::pair<const char*, const char*>> values) {
    pugi::xml_node h = parent.append_child(name);
    h.append_attribute("sname").set_value("form1");
    h.append_attribute("source").set_value("code");
    h.append_attribute("pop").set_value(pop);
    h.append_attribute("refresh").set_value("True");
    int i = 0;
    for (auto [n, v] : values) {
      pugi::xml_node p = h.append_child(("p" + std::to_string(++i)).c_str());
      p.append_attribute("n").set_value(n);
      p.append_attribute("v").set_value(v);
    }
  };
  link(links, "h1", "True", {{"code", ":code"}, {"a field name far too long", ":x"}, {"qty", ":q"},
                             {"code", ":code2"}});
  link(links, "h2", "no", {});
  link(links, "h1", "False", {});  // the same name updates the first row
  pugi::xml_node more = report.root().append_child("more");
  more.append_attribute("cat").set_value("hyperlinks");
  link(more, "m1", "true", {{"f", "v"}});
  link(more, "a link name longer than the column", "true", {});  // stops the rest of its node
  link(more, "m3", "true", {});
  pugi::xml_node empty = report.root().append_child("none");
  empty.append_attribute("cat").set_value("hyperlinks");
  Mirror(report);
  // Numbers restart in each node: the repeated h1 ends with 3, and m1 starts again at 1.
  EXPECT_EQ(Rows("select HYPNAME, SNAME, HYPSOURCE, POPUP, HYPREFRESH, LOADNAME, ordno from "
                 "IVIEWHYPLINK order by HYPNAME"),
            "h1|form1|code|F|T|F|3;h2|form1|code|F|T|F|2;m1|form1|code|T|T|F|1;");
  // The repeated h1 brought no parameters, yet the rows of the first stay. Within the first, the
  // second code replaced :code with :code2.
  EXPECT_EQ(Rows("select HYPNAME, FIELD, PARVALUE from IVIEWHYPPARVAL order by HYPNAME, FIELD"),
            "h1|code|:code2;h1|qty|:q;m1|f|v;");
}

QV_ON_EVERY_ENGINE(IViewParams);

}  // namespace
}  // namespace qv::testing
