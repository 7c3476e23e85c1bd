#include <gtest/gtest.h>

#include <algorithm>

#include "database/uDBManager.h"
#include "foundation/uGeneralFunctions.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionTestSupport.h"

namespace qv::testing {
namespace {

constexpr const char* kStart = ",\"getwidgetdetails\":{";

using Widgets = LoginTest;
using AdvanceConfigs = LoginTest;

TEST_P(Widgets, PageWidgets) {
  Exec("insert into items values ('a1', 'it''s\nnew', 2.5)");
  Exec("insert into items values ('a2', 'plain', null)");
  Exec("insert into QV_WIDGET (widget_id, widget_type, title, sqltext) values (7, 'chart', "
       "'Items', 'select code, note, qty from items where code = :code')");
  Exec("insert into pagewidgets values ('Widget', 'w1', 'widget7', '{\"cwd\":\"N\",\"cei\":\"5\"}')");
  Exec("insert into pagewidgets values ('custom__sql', '12', '', "
       "'{\"sql\":\"select count(*) as n from items\",\"cwd\":\"y\",\"cei\":\"9\"}')");
  Exec("insert into pagewidgets values ('other', 'w3', '', '')");
  Exec("insert into iviewsql (iname, scripttext) values ('stock', 'select code from items where code = ''a2''')");
  Exec("insert into pagewidgets values ('iview', 'w4', 'istock', '')");
  Exec("insert into pagewidgets values ('custom__mytsk', 'w5', '', '')");
  Exec("insert into qvtasks (fromwhom, message, upddatetime, sname, recordid, dueby, towhom, status) values ('boss', 'do it', '10/01/2024 10:00:00', 'sales', 1, null, "
       "'alice', 1)");
  Exec("insert into qvtasks (fromwhom, message, upddatetime, sname, recordid, dueby, towhom, status) values ('boss', 'not mine', '10/01/2024 10:00:00', 'sales', 2, null, "
       "'bob', 1)");
  auto s = Opened("<root><qvprops/></root>");
  s->dbm->gf.username = "alice";
  s->dbm->gf.AppVars = std::make_unique<TStringList>();
  s->dbm->gf.AppVars->Add("code=a1");
  s->dbm->gf.AppVarTypes = "c";
  std::unique_ptr<TXDS> q = s->dbm->GetXDS();
  q->SetSqlText("select widget_type, widget_id, target, content from pagewidgets");
  q->open();
  s->GetPageWidgetDetails(*q);
  const std::string& out = s->jsonwidgetstr;
  const std::string widget =
      "\"w1\":{\"data\":[[7,'chart','','Items','select code, note, qty from items where code = "
      ":code','','','']],\"datametaData\":[{name:\"WIDGET_ID\"},{name:\"WIDGET_TYPE\"},"
      "{name:\"SUB_TYPE\"},{name:\"TITLE\"},{name:\"SQLTEXT\"},{name:\"TABLETEXT\"},"
      "{name:\"ATTRIBUTES\"},{name:\"CHARTTYPE\"}],\"sqldata\":[['a1','it\\'s new',2.50]],"
      "\"sqlmetaData\":[{name:\"CODE\"},{name:\"NOTE\"},{name:\"QTY\"}],\"cache_setup\":["
      "{\"cwd\" : \"N\"},{\"sqltext\" : \"select code, note, qty from items where code = :code\"}]},";
  EXPECT_EQ(out.substr(0, std::string(kStart).size()), kStart);
  EXPECT_NE(out.find(widget), std::string::npos) << out;
  EXPECT_NE(out.find("\"12\":{\"data\":[[2]],\"sqlmetaData\":[{name:\"N\"}],\"cache_setup\":["
                     "{\"datetime\" : \""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"cwd\" : \"y\"},{\"cei\" : \"9\"},{\"sqltext\" : \"select count(*) as n "
                     "from items\"}]},"),
            std::string::npos);
  EXPECT_EQ(out.find("w3"), std::string::npos);
  // A report without hyperlinks has no continuation.
  EXPECT_NE(out.find("\"w4\":{\"data\":[['a2']],\"iviewmetaData\":[{name:\"CODE\"}]},"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"w5\":{\"data\":[['boss','do it',"), std::string::npos) << out;
  EXPECT_EQ(out.find("not mine"), std::string::npos);
  EXPECT_EQ(out.back(), ',');
}

TEST_P(Widgets, IndividualWidgetsAndTheirFailures) {
  // The note holds a backslash before a double quote on both engines.
  Exec(std::string("insert into items values ('a2', ") +
       (GetParam() == "postgre" ? "'p\"q\\\"r'" : "'p\"q\\\\\"r'") + ", null)");
  Exec("insert into iviewmain (iname, open_form) values ('stock', '')");
  Exec("insert into iviewsql (iname, scripttext) values ('stock', 'select code from items')");
  Exec("insert into iviewhyplink (iname, hypname, sname) values ('stock', 'h1', 'form1')");
  Exec("insert into IVIEWHYPPARVAL (iname, hypname, parvalue) values ('stock', 'h1', 'code')");
  pugi::xml_document wxml;
  wxml.load_string(
      "<w><custom__sql sqltext='select note, qty from items'>c1</custom__sql>"
      "<widget sqltext='select nothing from nowhere'>c2</widget>"
      "<iview iviewname='istock' pagesize='10'>c3</iview>"
      "<iview iviewname='istock' pagesize='0' sqltext='select code from items where qty &amp;lt; 1 "
      "or qty is null'>c4</iview></w>");
  auto s = Opened("<root><qvprops/></root>");
  s->GetIndividualWIdDetails(wxml.document_element());
  const std::string& out = s->jsonwidgetstr;
  // A backslash-quote pair ends as five backslashes and a quote; a null number as nothing.
  EXPECT_NE(out.find("\"c1\":{\"data\":[['p\\\"q\\\\\\\\\\\"r',]],\"sqlmetaData\":[{name:\"NOTE\"},"
                     "{name:\"QTY\"}]},"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("\"c2\""), std::string::npos);  // both attempts failed
  EXPECT_NE(out.find("\"c3\":{\"data\":[['a2']],\"iviewmetaData\":[{name:\"CODE\"}],\"sqldata\":[['stock',"
                     "'h1','form1','','','','',,'stock','h1','','code']],\"hlmetaData\":"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"c4\":{\"data\":[['a2']]"), std::string::npos);

}

TEST_P(AdvanceConfigs, SettingsThatApply) {
  AddUser("kim", Digest("pw"));
  Exec("insert into qvpstructconfig values ('Form', 'sales', 'c', '', '', '', '', 'p1', 'one', '', 'r1')");
  Exec("insert into qvpstructconfig values ('FORM', 'purch', 'c', '', '', '', '', 'p2', 'two', '', 'r1')");
  Exec("insert into qvpstructconfig values ('form', 'sales', 'c', '', '', '', '', 'p3', 'three', '', null)");
  Exec("insert into qvpstructconfig values ('form', 'ALL Forms', 'c', '', '', '', '', 'p3', 'all', '', 'ALL')");
  Exec("insert into qvpstructconfig values ('form', 'sales', 'c', '', '', '', '', 'p4', 'other role', '', 'r7')");
  Exec("insert into qvpstructconfig values ('report', 'sales', 'c', '', '', '', '', 'p5', 'x', '', null)");
  auto config = [&](const std::string& user, const std::string& roles) {
    auto s = Opened("<root><qvprops/></root>");
    s->dbm->gf.username = user;
    s->dbm->gf.userroles = roles;
    const pugi::xml_node node = s->GetQvp_AdvanceConfigs("FORM", "sales");
    std::vector<std::string> rows;
    for (pugi::xml_node row = node.child("row"); row; row = row.next_sibling("row")) {
      auto text = [&](int i) {
        pugi::xml_node child = row.first_child();
        for (int k = 0; k < i; ++k) child = child.next_sibling();
        return std::string(child.text().get());
      };
      rows.push_back(text(1) + "/" + text(7) + "/" + text(10));
    }
    if (node) {
      EXPECT_EQ(s->XMLDoc->document_element().name(), std::string("qvconfig"));
    }
    // The structure's own row comes before the row for all structures.
    const auto single = std::find(rows.begin(), rows.end(), "sales/p3/SINGLE");
    if (single != rows.end()) {
      EXPECT_LT(single, std::find(rows.begin(), rows.end(), "sales/p3/ALL"));
    }
    std::sort(rows.begin(), rows.end());
    std::string joined;
    for (const std::string& row : rows) joined += row + ";";
    return joined;
  };
  EXPECT_EQ(config("kim", "r1"), "purch/p2/SINGLE;sales/p1/SINGLE;sales/p3/ALL;sales/p3/SINGLE;");
  // Without a group row only everybody's settings; without roles too.
  EXPECT_EQ(config("nobody", "r1"), "sales/p3/ALL;sales/p3/SINGLE;");
  EXPECT_EQ(config("kim", ""), "sales/p3/ALL;sales/p3/SINGLE;");
  Exec("delete from qvpstructconfig");
  EXPECT_EQ(config("kim", "r1"), "");
}

QV_ON_EVERY_ENGINE(Widgets);
QV_ON_EVERY_ENGINE(AdvanceConfigs);

}  // namespace
}  // namespace qv::testing
