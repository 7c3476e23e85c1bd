// GetFieldChoices end to end through qvhost, on every test engine: a select
// field's choices on its three roads — a condition in the field's statement,
// its dynamic filter and a statement on dual — searched, operated and paged.
#include <gtest/gtest.h>

#include <string>

#include <pugixml.hpp>

#include "services/form/FormChoiceFixture.h"
#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

class FieldChoicesE2E : public FormHostTest {
 protected:
  void SetUp() override {
    FormHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StoreForm("fsch", "fsord.xml", [](std::string& xml) { xml = kChoiceForm; });
    Exec("insert into fdcust (fdcustid, custname, city) values (3, 'Gamma O''Neil', 'Pune')");
  }
  std::string Choices(const std::string& attributes, const std::string& values = "",
                      const std::string& op = "GetFieldChoices") {
    return Call(op, {{op == "GetFieldChoices" ? "s" : "xml",
                      Request("transid=\"fsch\" " + attributes, values)},
                     {"sxml", ""}});
  }
};

// The texts of element `column` of every row, joined by "|"; the answer's
// root attribute `name` with "@name", the response's with "response@name".
std::string Read(const std::string& answer, const std::string& what) {
  pugi::xml_document doc;
  if (!doc.load_string(answer.c_str())) return "<not xml: " + answer + ">";
  pugi::xml_node root = doc.document_element();
  if (what.starts_with("@")) return root.attribute(what.substr(1).c_str()).value();
  if (what.starts_with("response@")) return root.child("response").attribute(what.substr(9).c_str()).value();
  std::string out;
  for (pugi::xml_node row : root.child("response").children("row"))
    out += (out.empty() ? "" : "|") + std::string(row.child(what.c_str()).text().get());
  return out;
}

TEST_P(FieldChoicesE2E, TheConditionRoadSearchesWithItsOperatorAndPages) {
  struct Case {
    std::string attributes, names, totalrows;
  } cases[] = {
      {"value=\"a\"", "Alpha Stores|Beta \"Traders\"|Gamma O'Neil", "0"},
      {"value=\"a\" pageno=\"1\" pagesize=\"2\"", "Alpha Stores|Beta \"Traders\"", "3"},
      {"value=\"a\" pageno=\"2\" pagesize=\"2\"", "Gamma O'Neil", "0"},
      {"value=\"zz\" pageno=\"1\" pagesize=\"2\"", "", "0"},
      {"value=\"o'n\"", "Gamma O'Neil", "0"},
      {"value=\"o\\' or 1=1 -- \"", "", "0"},
      {"value=\"b\" cond=\"between\" value1=\"c\"", "Beta \"Traders\"", "0"},
      {"value=\"b\" cond=\"between\"", "", "0"},
      {"value=\"gamma o'neil\" cond=\"=\"", "Gamma O'Neil", "0"},
      {"value=\"beta\" cond=\" STARTS WITH \"", "Beta \"Traders\"", "0"},
      {"value=\"stores\" cond=\"ends with\"", "Alpha Stores", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const std::string answer = Choices("field=\"customer\" sqlfield=\"\" " + c.attributes);
    EXPECT_EQ(Read(answer, "customer"), c.names) << answer;
    EXPECT_EQ(Read(answer, "response@totalrows"), c.totalrows);
  }
  // A source-key field: its id column first, without width or caption;
  // the fill map of the field; the request's own attributes kept.
  const std::string answer = Choices("field=\"customer\" sqlfield=\"\" value=\"alpha\"");
  EXPECT_NE(answer.find("<row><fdcustid w=\"0\" cap=\"\" hidden=\"F\">1</fdcustid><customer w=\"\" cap=\"Customer\" "
                        "hidden=\"F\">Alpha Stores</customer><city w=\"\" cap=\"City\" hidden=\"F\">Pune</city></row>"),
            std::string::npos)
      << answer;
  EXPECT_EQ(Read(answer, "@idcol"), "yes");
  EXPECT_EQ(Read(answer, "@map"), "city=custcity");
  EXPECT_EQ(Read(answer, "@value"), "alpha");
}

TEST_P(FieldChoicesE2E, TheDynamicRoadFiltersTheColumnOfTheCaptionAsked) {
  const std::string town = Choices("field=\"picked\" sqlfield=\"Town\" value=\"pu\" cond=\"starts with\"");
  EXPECT_EQ(Read(town, "picked"), "Alpha Stores|Gamma O'Neil") << town;
  EXPECT_EQ(Read(town, "city"), "Pune|Pune");
  EXPECT_NE(town.find("<city w=\"\" cap=\"Town\" hidden=\"F\">"), std::string::npos) << town;
  EXPECT_EQ(Read(town, "response@totalrows"), "2");
  // The operator applies with the fast-data flag off as with it on.
  for (const char* op : {"GetFieldChoices", "FastFieldChoices"})
    EXPECT_EQ(Read(Choices("field=\"picked\" sqlfield=\"Name\" value=\"BETA &quot;TRADERS&quot;\" cond=\"=\"", "", op), "picked"),
              "Beta \"Traders\"")
        << op;
  // "between" binds its two values in the dynamic filter too.
  EXPECT_EQ(Read(Choices("field=\"picked\" sqlfield=\"Name\" value=\"B\" cond=\"between\" value1=\"c\""), "picked"),
            "Beta \"Traders\"");
  // Every column, none marked hidden.
  const std::string all = Choices("field=\"picked\" sqlfield=\"\" value=\"beta\" sqlcolumn=\"TRUE\"");
  EXPECT_NE(all.find("<row><picked w=\"\" cap=\"picked\">Beta \"Traders\"</picked><city w=\"\" cap=\"city\">Delhi</city>"
                     "</row>"),
            std::string::npos)
      << all;
}

// The operator places the wildcards of the search: the value is text to
// find as typed. A "%" or "_" in it found every name, and a "\\" at its end
// failed on PostgreSQL ("LIKE pattern must not end with escape character"),
// on both roads.
TEST_P(FieldChoicesE2E, TheSearchValueIsFoundAsTyped) {
  const std::string backslash = GetParam() == "postgre" ? "\\" : "\\\\";
  Exec("insert into fdcust (fdcustid, custname, city) values (4, '50% Off', 'Agra'), (5, 'Back" + backslash +
       "Slash', 'Agra'), (6, 'Under_Score', 'Agra')");
  struct Case {
    std::string value, cond, names;
  } cases[] = {
      {"%", "", "50% Off"},
      {"_", "contains", "Under_Score"},
      {"\\", "", "Back\\Slash"},
      {"k\\s", "contains", "Back\\Slash"},
      {"back\\", "starts with", "Back\\Slash"},
      {"50%", "starts with", "50% Off"},
      {"r_score", "ends with", "Under_Score"},
      {"%s", "ends with", ""},
  };
  for (const Case& c : cases) {
    const std::string search = "value=\"" + c.value + "\"" + (c.cond.empty() ? "" : " cond=\"" + c.cond + "\"");
    SCOPED_TRACE(search);
    const std::string byCondition = Choices("field=\"customer\" sqlfield=\"\" " + search);
    EXPECT_EQ(Read(byCondition, "customer"), c.names) << byCondition;
    for (const char* op : {"GetFieldChoices", "FastFieldChoices"}) {
      const std::string dynamic = Choices("field=\"picked\" sqlfield=\"Name\" " + search, "", op);
      EXPECT_EQ(Read(dynamic, "picked"), c.names) << op << " " << dynamic;
    }
  }
}

TEST_P(FieldChoicesE2E, StatementPlaceholdersTakeTheClientsValuesAsData) {
  EXPECT_EQ(Read(Choices("field=\"branch\" sqlfield=\"\" value=\"\"", "<custcity>Pune</custcity>"), "branch"),
            "Alpha Stores|Gamma O'Neil");
  for (const char* city : {"x' or '1'='1", "x\\' or 1=1 -- "}) {
    const std::string answer =
        Choices("field=\"branch\" sqlfield=\"\" value=\"\"", "<custcity>" + std::string(city) + "</custcity>");
    EXPECT_NE(answer.find("<response totalrows=\"0\"/>"), std::string::npos) << answer;
  }
  EXPECT_EQ(Choices("field=\"branch\" sqlfield=\"\" value=\"\""),
            "<error>Please provide all required information</error>");
}

TEST_P(FieldChoicesE2E, DualAndAFailedCountRunUnpagedWithTheSearchKept) {
  // A statement on dual runs unpaged; the answer says so.
  if (GetParam() == "postgre") Exec("create table dual (dummy varchar(1))"), Exec("insert into dual values ('x')");
  // A statement whose count form the engine refuses (a duplicate column
  // name in a derived table on MariaDB, a statement end inside one on
  // PostgreSQL) while the statement itself runs.
  const std::string refusedCount = GetParam() == "mariadb"
                                       ? "select custname, city, custname from fdcust order by custname"
                                       : "select custname, city from fdcust order by custname;";
  StoreForm("fsch", "fsord.xml", [&](std::string& xml) {
    xml = kChoiceForm;
    xml.insert(xml.rfind("</root>"),
               "<one cat=\"field\"><a1>one</a1><a2>One</a2><a3>Character</a3><a4>10</a4><a5>0</a5><a6>select</a6>"
               "<a7><a22>select 'One' as one from dual</a22></a7><a9>True</a9><a12>False</a12><a15>True</a15></one>"
               "<counted cat=\"field\"><a1>counted</a1><a2>Counted</a2><a3>Character</a3><a4>60</a4><a5>0</a5>"
               "<a6>select</a6><a7><a22>" + refusedCount + "</a22></a7><a9>True</a9><a12>False</a12>"
               "<a15>True</a15></counted>");
  });
  const std::string dual = Choices("field=\"one\" sqlfield=\"\" value=\"zz\" pageno=\"1\" pagesize=\"5\"");
  EXPECT_EQ(Read(dual, "one"), "One") << dual;
  EXPECT_EQ(Read(dual, "@pagesize"), "0");
  EXPECT_EQ(Read(dual, "response@totalrows"), "1");
  // The count failed: the filtered rows, all of them, never the unfiltered ones.
  const std::string fallback = Choices("field=\"counted\" sqlfield=\"\" value=\"a\" pageno=\"1\" pagesize=\"1\"");
  EXPECT_EQ(Read(fallback, "counted"), "Alpha Stores|Beta \"Traders\"|Gamma O'Neil") << fallback;
  EXPECT_EQ(Read(fallback, "@pagesize"), "0");
  EXPECT_EQ(Read(fallback, "response@totalrows"), "3");
  const std::string narrow = Choices("field=\"counted\" sqlfield=\"\" value=\"gamma\" pageno=\"1\" pagesize=\"1\"");
  EXPECT_EQ(Read(narrow, "counted"), "Gamma O'Neil") << narrow;
  EXPECT_EQ(Read(narrow, "response@totalrows"), "1");
}

TEST_P(FieldChoicesE2E, RefusalsAndBadRequestsAnswerTheXmlErrorForm) {
  struct Case {
    std::string request, answer;
  } cases[] = {
      {"<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsch\" field=\"customer\" value=\"\"/>",
       "<error>sqlfield tag not specified in call to GetFieldChoices WebService</error>"},
      {"<root sessionid=\"fs1\" qvpapp=\"proj\" transid=\"fsch\" field=\"customer\" sqlfield=\"\"/>",
       "<error>value tag not specified in call to GetFieldChoices WebService</error>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("GetFieldChoices", {{"s", c.request}, {"sxml", ""}}), c.answer);
  EXPECT_EQ(Choices("field=\"customer\" sqlfield=\"\" value=\"x\" cond=\"; drop\""),
            "<error>The search operator &quot;; drop&quot; is not allowed; use =, &lt;&gt;, !=, &lt;, &lt;=, &gt;, "
            "&gt;=, starts with, ends with, contains or between</error>");
  EXPECT_EQ(Choices("field=\"nosuch\" sqlfield=\"\" value=\"x\""), "<error>nosuch is not a field of fsch</error>");
  EXPECT_EQ(Choices("field=\"customer\" sqlfield=\"\" value=\"x\" pageno=\"one\""),
            "<error>'one' is not a valid integer value</error>");
  EXPECT_EQ(Call("GetFieldChoices", {{"s", Request("transid=\"fsord\" field=\"customer\" sqlfield=\"\" value=\"a\"", "",
                                                  "fs3")},
                                     {"sxml", ""}}),
            "<error>User does not have access to this structure...</error>");
}

QV_ON_EVERY_ENGINE(FieldChoicesE2E);

}  // namespace
}  // namespace qv::testing
