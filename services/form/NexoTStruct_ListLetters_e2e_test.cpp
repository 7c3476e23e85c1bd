// The operations that list, search or export a form's records, end to end
// through qvhost (serving the form and the report service) on every test
// engine: GetSearchVal, ExportData and the report service's list view of the
// form (GetLView) answer and write only the records the user's letter lets
// him view, the same records whose id GetRecordId (the record's own letter)
// answers him. The
// order form fsord holds A-1 (1500.50, 05/03/2024, Open, remarks), B'2
// (20, 06/03/2024, Closed, empty remarks) and A-3 (7, 07/03/2024, Open, no
// remarks); the clerk's letter changes per case, the administrator has
// none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/uJson.h"
#include "services/form/FormOpsFixture.h"
#include "services/form/QuickFormFixture.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

class ListLettersE2E : public FormOpsTest {
 protected:
  void SetUp() override {
    FormOpsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The export's list query reads the workflow columns of the primary table.
    Exec("ALTER TABLE fdhdr ADD COLUMN wkid VARCHAR(15), ADD COLUMN app_desc NUMERIC(1)");
    Exec("insert into fdhdr (fdhdrid, docno, customer, amount, docdate, status) "
         "values (103, 'A-3', 1, 7, '2024-03-07', 'Open')");
    // The form's list as publishing writes it: its tables under aliases.
    StoreList("select a1.fdhdrid recordid,a1.wkid,a1.app_desc, a1.docno, a1.amount "
              "from fdhdr a1 where 1 = 1  {viewfilter}  order by a1.docno");
    host.reset();
    host = StartServiceHost(std::vector<std::string>{QV_NEXOTSTRUCT_PATH, QV_NEXOIVIEW_PATH}, folder);
    ASSERT_NE(host->Port(), 0);
  }
  // The form's list with the statement `sql`.
  void StoreList(const std::string& sql) {
    pugi::xml_document list;
    ASSERT_TRUE(list.load_string(
        ("<root><fsord cat=\"iview\"><a0>fsord</a0><a2>Orders</a2><a3>fsord</a3><a32>1</a32></fsord>"
         "<row1 cat=\"sql\"><a1>Task1</a1><a2>" + sql + "</a2><a4>reportsql</a4></row1>"
         "<docno cat=\"querycol\"><a1>Task1</a1><a2>docno</a2><a3>Order no</a3><a4>c</a4><a5>0</a5><a17>70</a17><a59>docno</a59></docno>"
         "<amount cat=\"querycol\"><a1>Task1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a17>60</a17><a59>amount</a59></amount>"
         "<comps><title cat=\"txt\" caption=\"Orders\"/></comps></root>").c_str()));
    auto dbm = project->Manager();
    dbm->gf.StartPath = folder;
    TQvProvider(dbm.get()).SetStructure("lviews", "fsord", "fsord", "all", list, false);
  }
  void Letter(const std::string& conditions) {
    Exec("update qvuseraccess set props = '<root><tc>" + conditions +
         "</tc></root>' where rname = 'clerk' and sname = 'fsord'");
  }
  // The docnos of GetSearchVal's answer over every record, joined by ",",
  // after the total row count and "|".
  std::string Searched(const std::string& session, const std::string& value) {
    const std::string answer =
        Body(Call("GetSearchVal", {{"s", Request("transid=\"fsord\" pageno=\"1\" pagesize=\"10\"",
                                                 "<fields>docno,amount</fields><searchfor>docno</searchfor><value>" +
                                                     value + "</value>" + sentVars,
                                                 session)},
                                   {"sxml", ""}}));
    pugi::xml_document doc;
    if (!doc.load_string(answer.c_str()) || !doc.document_element().child("response")) return answer;
    const pugi::xml_node response = doc.document_element().child("response");
    std::vector<std::string> docnos;
    for (pugi::xml_node row : response.children("row")) docnos.push_back(row.child("docno").text().get());
    return std::string(response.attribute("totalrows").value()) + "|" + Sorted(docnos);
  }
  // The docnos ExportData writes for the session, after its count and "|".
  std::string Exported(const std::string& session) {
    const std::string answer =
        Call("ExportData", {{"S", Request("transid=\"fsord\" type=\"csv\" filename=\"out.csv\"",
                                          "<map>Order no (docno)</map>" + sentVars, session)}});
    const size_t count = answer.find("<expcount>");
    if (count == std::string::npos) return answer;
    std::ifstream in(folder + "/Quvex/" + session + "/out.csv", std::ios::binary);
    std::vector<std::string> docnos;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) docnos.push_back(line);
    }
    std::filesystem::remove(folder + "/Quvex/" + session + "/out.csv");
    return answer.substr(count + 10, answer.find('<', count + 10) - count - 10) + "|" + Sorted(docnos);
  }
  // The docnos of the report service's list view of the form for the
  // session, after its row count and "|".
  std::string Listed(const std::string& session) {
    const host::testing::HttpAnswer a = host::testing::Http(
        host->Port(), "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetLView",
        R"({"getlview":{"qvpapp":"proj","name":"fsord","pageno":"1","pagesize":"10","s":")" + session + "\"}}",
        {{"Content-Type", "application/json"}});
    Json page = Json::parse(a.body, nullptr, false);
    if (page.is_object() && page.contains("result") && page["result"].is_array()) page = page["result"][0];
    if (!page.is_object() || !page.contains("row")) return a.body;
    std::vector<std::string> docnos;
    for (const Json& row : page["row"]) docnos.push_back(row.value("docno", "<no docno>"));
    return std::to_string(docnos.size()) + "|" + Sorted(docnos);
  }
  // The docnos whose record id GetRecordId answers the session.
  std::string Found(const std::string& session) {
    std::vector<std::string> docnos;
    for (const char* docno : {"A-1", "B'2", "A-3"}) {
      const std::string answer = Body(Call(
          "GetRecordId", {{"xml", Request("transid=\"fsord\"", std::string("<values><docno>") + docno +
                                                                   "</docno></values>" + sentVars, session)}}));
      if (answer.find("<recordid>") != std::string::npos) docnos.push_back(docno);
      else EXPECT_EQ(answer, "<error>Access denied for this transaction</error>") << docno;
    }
    return Sorted(docnos);
  }
  // The docnos of `records` (docno and id) whose record the session's load
  // by `road` answers: DoFormLoad by the record's key, LoadData by its id,
  // each also on the quick path.
  std::string Loaded(const std::string& session, const std::string& road,
                     const std::vector<std::pair<std::string, std::string>>& records) {
    std::string client = TestDataText("/formsvc/fsord.xml");
    WithDcNumbers(client);
    client.replace(client.find("<fsord cat"), 6, "<fsord wsflds=\"true~docno,custcity~~\"");
    const bool quick = road.starts_with("quick ");
    std::vector<std::string> docnos;
    for (const auto& [docno, id] : records) {
      std::string answer;
      if (road.ends_with("DoFormLoad"))
        answer = Call("DoFormLoad", {{"xml", Request(std::string("transid=\"fsord\" recordid=\"0\"") +
                                                         (quick ? " loadformdata=\"true\"" : ""),
                                                     "<docno>" + docno + "</docno>" + sentVars, session)},
                                     {"sxml", quick ? client : ""}});
      else
        answer = Call("LoadData", {{"s", Request("transid=\"fsord\" recordid=\"" + id + "\"", sentVars, session)},
                                   {"sxml", quick ? client : ""}});
      const std::string shown = FieldValue(answer, "docno");
      if (shown == docno) docnos.push_back(docno);
      // A record kept back shows nothing of itself.
      else EXPECT_TRUE(shown.starts_with("<")) << road << " " << docno << ": " << answer;
    }
    return Sorted(docnos);
  }
  // The variables every request of the helpers above sends ("" for none).
  std::string sentVars;
  static std::string Sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
  }
};

TEST_P(ListLettersE2E, SearchesAndExportsLeaveOutTheRecordsTheLetterHides) {
  struct Case {
    std::string letter, session, visible;
  } cases[] = {
      // Over 100 hidden, over 10 view-only: a record he may view is listed.
      {"<c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">100</c1><c2 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">10</c2>", "fs2",
       "A-3,B'2"},
      {"<c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">100</c1>", "fs1", "A-1,A-3,B'2"},
      {"<c1 f=\"docdate\" d=\"d\" op=\"le\" a=\"n\">05/03/2024</c1>", "fs2", "A-3,B'2"},
      // Empty as the letter reads it: no value and an empty text alike.
      {"<c1 f=\"remarks\" d=\"c\" op=\"isempty\" a=\"n\"></c1>", "fs2", "A-1"},
      {"<c1 f=\"status\" d=\"c\" op=\"in\" a=\"n\">Closed,Void</c1>", "fs2", "A-1,A-3"},
      // Either hiding condition hides.
      {"<c1 f=\"amount\" d=\"n\" op=\"lt\" a=\"n\">10</c1><c2 f=\"status\" d=\"c\" op=\"eq\" a=\"n\">Closed</c2>", "fs2",
       "A-1"},
      // A view-only letter hides nothing.
      {"<c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">0</c1>", "fs2", "A-1,A-3,B'2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter + " for " + c.session);
    Letter(c.letter);
    const std::string count = std::to_string(std::count(c.visible.begin(), c.visible.end(), ',') + 1);
    EXPECT_EQ(Found(c.session), c.visible);
    EXPECT_EQ(Searched(c.session, "%"), count + "|" + c.visible);
    EXPECT_EQ(Exported(c.session), count + "|" + c.visible);
    EXPECT_EQ(Listed(c.session), count + "|" + c.visible);
  }
  // A hidden record is not found by its own value, nor by an empty one.
  Letter("<c1 f=\"amount\" d=\"n\" op=\"gt\" a=\"n\">100</c1>");
  EXPECT_EQ(Searched("fs2", "A-1"), "0|");
  EXPECT_EQ(Searched("fs1", "A-1"), "1|A-1");
  EXPECT_EQ(Searched("fs2", ""), "2|A-3,B'2");
}

// A list whose statement joins several selects leaves the hidden records out
// of each of them: each part's own record id column (at the place of the
// first part's recordid) is asked.
TEST_P(ListLettersE2E, AListOfSeveralSelectsLeavesTheHiddenRecordsOutOfEach) {
  Letter(R"(<c1 f="amount" d="n" op="gt" a="n">100</c1>)");
  const std::string columns = "wkid, app_desc, docno, amount from fdhdr";
  struct Case {
    std::string sql, listed;
  } cases[] = {
      {"select a1.fdhdrid recordid, a1." + columns + " a1 where a1.amount &lt; 50 union all select b.fdhdrid, b." +
           columns + " b where b.amount &gt;= 50 order by 4",
       "2|A-3,B'2"},
      // Without a where of their own, and the id not the first column.
      {"select docno, fdhdrid recordid, wkid, app_desc, amount from fdhdr union select docno, fdhdrid, wkid, "
       "app_desc, amount from fdhdr where amount &gt; 1000",
       "2|A-3,B'2"},
      {"select fdhdrid recordid, " + columns + " where docno like 'B%' union all select fdhdrid, " + columns +
           " where docno = 'A-3' union all select fdhdrid, " + columns + " where docno = 'A-1' order by docno",
       "2|A-3,B'2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    StoreList(c.sql);
    EXPECT_EQ(Listed("fs2"), c.listed);
    EXPECT_EQ(Listed("fs1"), "3|A-1,A-3,B'2");
  }
}

// The selects of a list are found as its engine reads its texts: a quote
// escaped by a backslash, or inside PostgreSQL's dollar-quoted text, ended
// the literal for the scan, which then missed the union and put the
// letter's condition into the last select alone (the first listed A-1,
// which the letter hides). A line comment before a union and selects in
// parentheses are read too (they were refused).
TEST_P(ListLettersE2E, AListsSelectsAreFoundAsItsEngineReadsItsTexts) {
  Letter(R"(<c1 f="amount" d="n" op="gt" a="n">100</c1>)");
  const bool postgres = GetParam() == "postgre";
  const std::string columns = "docno, amount, wkid, app_desc";
  const std::string quoted = postgres ? "E'it\\'s'" : "'it\\'s'";
  const std::string cases[] = {
      "select fdhdrid recordid, " + columns + ", " + quoted + " q from fdhdr union all select fdhdrid, " + columns +
          ", " + quoted + " from fdhdr where 1 = 0",
      postgres ? "select fdhdrid recordid, " + columns + ", $$it's$$ q from fdhdr union all select fdhdrid, " +
                     columns + ", $$it's$$ from fdhdr where 1 = 0"
               : "select fdhdrid recordid, " + columns + ", \"it\\\"s\" q from fdhdr union all select fdhdrid, " +
                     columns + ", 'x' from fdhdr where 1 = 0",
      "select fdhdrid recordid, " + columns + " from fdhdr -- the first part\nunion all select fdhdrid, " + columns +
          " from fdhdr where 1 = 0",
      "(select fdhdrid recordid, " + columns + " from fdhdr where amount &lt; 50) union (select fdhdrid, " + columns +
          " from fdhdr where amount &gt;= 50)",
  };
  for (const std::string& sql : cases) {
    SCOPED_TRACE(sql);
    StoreList(sql);
    EXPECT_EQ(Listed("fs2"), "2|A-3,B'2");
    EXPECT_EQ(Listed("fs1"), "3|A-1,A-3,B'2");
  }
}

// The selects of a list are found as its server reads names, numbers and
// comments: PostgreSQL's names and dollar-quote tags take letters of other
// alphabets (a "$q$" after "\xC3\xA9" was read as a dollar quote, which hid
// the union, and the first select listed A-1), and MariaDB runs the text of
// its "/*M!" comments, begins a "--" comment before a control character and
// reads a word after a number as a word of its own (the clerk's list failed
// where the administrator's ran, or its second select listed A-1).
TEST_P(ListLettersE2E, AListsNamesNumbersAndCommentsAreReadAsItsServerReadsThem) {
  Letter(R"(<c1 f="amount" d="n" op="gt" a="n">100</c1>)");
  const std::string columns = "docno, amount, wkid, app_desc";
  const std::vector<std::string> cases =
      GetParam() == "postgre"
          ? std::vector<std::string>{
                "select fdhdrid recordid, " + columns + ", 0 as \xC3\xA9$q$ from fdhdr union all select fdhdrid, " +
                    columns + ", 0 as \xC3\xA9$q$ from fdhdr where 1 = 0",
                "select fdhdrid recordid, " + columns + ", $\xC3\xA9$it's$\xC3\xA9$ q from fdhdr union all select "
                "fdhdrid, " + columns + ", $\xC3\xA9$it's$\xC3\xA9$ from fdhdr where 1 = 0",
            }
          : std::vector<std::string>{
                "select fdhdrid recordid, " + columns + " from fdhdr where amount &lt; 50 /*M! union all select "
                "fdhdrid, " + columns + " from fdhdr where amount &gt;= 50 */",
                "select fdhdrid recordid, " + columns + " from fdhdr where amount &lt; 50 --\x7f the first part\n"
                "union all select fdhdrid, " + columns + " from fdhdr where amount &gt;= 50",
                "select fdhdrid recordid, " + columns + " from fdhdr group by fdhdrid, " + columns +
                    " having 1 = 1.5union all select fdhdrid, " + columns + " from fdhdr",
            };
  for (const std::string& sql : cases) {
    SCOPED_TRACE(sql);
    StoreList(sql);
    EXPECT_EQ(Listed("fs2"), "2|A-3,B'2");
    EXPECT_EQ(Listed("fs1"), "3|A-1,A-3,B'2");
  }
}

// A letter on a text field is judged by the database's own comparison
// wherever a record is reached: the lists filter with it, and a load of the
// record asks it of the stored record, so both see the same records. On
// MariaDB the column's collation ignores letter case and trailing blanks; on
// PostgreSQL (C collation) text compares byte by byte. A record without a
// city is judged as the lists judge it: no comparison holds on it, so it
// passes no letter that hides the records a comparison does not hold on.
TEST_P(ListLettersE2E, ATextLetterIsJudgedAlikeByTheLoadsAndTheLists) {
  const std::vector<std::pair<std::string, std::string>> records = {
      {"A-1", "101"}, {"B'2", "102"}, {"A-3", "103"}, {"C-4", "104"}, {"C-5", "105"}, {"C-6", "106"}, {"C-7", "107"}};
  Exec("insert into fdhdr (fdhdrid, docno, customer, custcity, amount, docdate, status) values "
       "(104, 'C-4', 1, 'PUNE', 4, '2024-03-08', 'Open'), (105, 'C-5', 1, 'Pune ', 5, '2024-03-08', 'Open'), "
       "(106, 'C-6', 2, 'agra', 6, '2024-03-08', 'Open'), (107, 'C-7', 2, 'Mumbai', 8, '2024-03-08', 'Open')");
  const bool my = GetParam() != "postgre";
  struct Case {
    std::string letter, visible;
  } cases[] = {
      {R"(<c1 f="custcity" d="c" op="eq" a="n">Pune</c1>)", my ? "B'2,C-6,C-7" : "B'2,C-4,C-5,C-6,C-7"},
      {R"(<c1 f="custcity" d="c" op="ne" a="n">Pune</c1>)", my ? "A-1,C-4,C-5" : "A-1"},
      {R"(<c1 f="custcity" d="c" op="lt" a="n">M</c1>)", my ? "A-1,C-4,C-5,C-7" : "A-1,C-4,C-5,C-6,C-7"},
      {R"(<c1 f="custcity" d="c" op="gt" a="n">M</c1>)", my ? "B'2,C-6" : "B'2"},
      {R"(<c1 f="custcity" d="c" op="in" a="n">pune,Delhi</c1>)", my ? "C-6,C-7" : "A-1,C-4,C-5,C-6,C-7"},
      // A letter that hides nothing of these records keeps back none.
      {R"(<c1 f="custcity" d="c" op="eq" a="n">Paris</c1>)", "A-1,B'2,C-4,C-5,C-6,C-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    Letter(c.letter);
    const std::string count = std::to_string(std::count(c.visible.begin(), c.visible.end(), ',') + 1);
    EXPECT_EQ(Searched("fs2", "%"), count + "|" + c.visible);
    EXPECT_EQ(Listed("fs2"), count + "|" + c.visible);
    EXPECT_EQ(Exported("fs2").substr(Exported("fs2").find('|') + 1), c.visible);
    for (const char* road : {"DoFormLoad", "LoadData", "quick DoFormLoad", "quick LoadData"})
      EXPECT_EQ(Loaded("fs2", road, records), c.visible) << road;
  }
}

// A letter's value that names a variable (no field of the form) is the
// session's as its login sets it, here the clerk's own global variable: a
// value the request sends under that name, in its uservars or globalvars,
// changes nothing of what the loads, searches and exports answer him.
TEST_P(ListLettersE2E, ALettersVariableIsTheSessionsWhateverTheRequestSends) {
  const bool pg = GetParam() == "postgre";
  Exec(std::string("create table qvglovar (qvglovarid numeric(15) primary key, mycity varchar(40), username "
                   "varchar(30), createdon ") + (pg ? "timestamp" : "datetime") + ", modifiedon " +
       (pg ? "timestamp" : "datetime") + ")");
  Exec("insert into qvglovar (qvglovarid, mycity, username) values (1, 'Pune', 'clerk'), (2, 'Delhi', 'admin')");
  StoreForm("qvglo", "formdata/fdord.xml", [](std::string& xml) {
    xml = "<root tree=\"\" primaryfield=\"mycity\"><qvglo cat=\"tstruct\"><a1>qvglo</a1><a2>Globals</a2></qvglo>"
          "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Globals</a2><a3>1</a3><a5>qvglovar</a5><a6>False</a6></dc1>"
          "<mycity cat=\"field\"><a1>mycity</a1><a2>City</a2><a3>Character</a3><a4>40</a4><a5>0</a5>"
          "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></mycity></root>";
  });
  Letter(R"(<c1 f="custcity" d="c" op="ne" a="n">:mycity</c1>)");
  const std::vector<std::pair<std::string, std::string>> records = {{"A-1", "101"}, {"B'2", "102"}, {"A-3", "103"}};
  for (const std::string vars : {"", "<uservars><mycity>Delhi</mycity></uservars>",
                                 "<globalvars><mycity>Delhi</mycity></globalvars>",
                                 "<globalvars><mycity>x' or 'a' = 'a</mycity></globalvars>"}) {
    SCOPED_TRACE(vars);
    sentVars = vars;
    EXPECT_EQ(Found("fs2"), "A-1");
    EXPECT_EQ(Searched("fs2", "%"), "1|A-1");
    EXPECT_EQ(Exported("fs2"), "1|A-1");
    for (const char* road : {"DoFormLoad", "LoadData", "quick DoFormLoad", "quick LoadData"})
      EXPECT_EQ(Loaded("fs2", road, records), "A-1") << road;
  }
  sentVars.clear();
  EXPECT_EQ(Listed("fs2"), "1|A-1");
}

// A letter that cannot be applied as written (a field the form does not
// have, an operator the letters do not know, a between without its upper
// bound, a value its field's type cannot take) hid nothing: every road
// listed, exported and loaded every record. It hides every record of the
// form for the role now, whatever its letter restricts, and the host's
// failed-call line names the letter and why; its field never reaches a
// statement but as a checked column. A "d" letter restricts nothing and
// stays as it is.
TEST_P(ListLettersE2E, ALetterThatCannotBeAppliedHidesEveryRecord) {
  const std::vector<std::pair<std::string, std::string>> records = {{"A-1", "101"}, {"B'2", "102"}, {"A-3", "103"}};
  struct Case {
    std::string letter, why;  // why: "" where the letter is applied
  } const cases[] = {
      {R"(<c1 f="nosuch" d="c" op="eq" a="n">Pune</c1>)", "it names no field \"nosuch\" of the form"},
      {R"(<c1 f="custcity) or (1=1" d="c" op="eq" a="n">Pune</c1>)", "it names no field \"custcity) or (1=1\""},
      {R"(<c1 f="custcity" d="c" op="like" a="n">Pune</c1>)", "its operator \"like\" is not known"},
      {R"(<c1 f="custcity" d="c" op="xx" a="n">Pune</c1>)", "its operator \"xx\" is not known"},
      {R"(<c1 f="amount" d="n" op="btw" a="n">10</c1>)", "its between has no upper bound"},
      {R"(<c1 f="amount" d="n" op="gt" a="n">abc</c1>)", "its value \"abc\" is not a number"},
      {R"(<c1 f="docdate" d="d" op="le" a="n">31/02/2024</c1>)", "its value \"31/02/2024\" is not a date"},
      {R"(<c1 f="status" d="c" op="in" a="n"></c1>)", "its list holds no value"},
      // A view-only letter that cannot be applied hides too; the
      // applicable letter beside it does not lift it.
      {R"(<c1 f="nosuch" d="c" op="eq" a="v">Pune</c1><c2 f="amount" d="n" op="gt" a="d">0</c2>)",
       "it names no field \"nosuch\""},
      {R"(<c1 f="nosuch" d="c" op="eq" a="d">Pune</c1>)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    Letter(c.letter);
    const size_t before = host->Output().size();
    const std::string visible = c.why.empty() ? "A-1,A-3,B'2" : "";
    const std::string count = c.why.empty() ? "3" : "0";
    EXPECT_EQ(Found("fs2"), visible);
    EXPECT_EQ(Searched("fs2", "%"), count + "|" + visible);
    EXPECT_EQ(Exported("fs2"), count + "|" + visible);
    EXPECT_EQ(Listed("fs2"), count + "|" + visible);
    for (const char* road : {"DoFormLoad", "LoadData", "quick DoFormLoad", "quick LoadData"})
      EXPECT_EQ(Loaded("fs2", road, records), visible) << road;
    // The administrator's role has no letter.
    EXPECT_EQ(Listed("fs1"), "3|A-1,A-3,B'2");
    const std::string said = host->Output().substr(before);
    if (c.why.empty()) {
      EXPECT_EQ(said.find("cannot be applied"), std::string::npos) << said;
      continue;
    }
    const size_t at = said.find("cannot be applied: ");
    ASSERT_NE(at, std::string::npos) << said;
    const size_t start = said.rfind('\n', at) + 1;
    const std::string line = said.substr(start, said.find('\n', at) - start);
    EXPECT_NE(line.find(" failed call: "), std::string::npos) << line;
    EXPECT_NE(line.find("the letter c1 of role clerk on fsord"), std::string::npos) << line;
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
  }
}

QV_ON_EVERY_ENGINE(ListLettersE2E);

}  // namespace
}  // namespace qv::testing
