// Report runs on PostgreSQL and MariaDB: definitions from testdata/reports
// are stored through the provider and run with recording render hooks.
#include "reports/uDunmereQuery.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uWatchedStat.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "reports/uColumnsDescribed.h"
#include "testsupport/TestData.h"

namespace qv {
namespace {

using qv::testing::Described;

// Joins the items with a bar, so an empty item shows as two bars in a row: "a|1||" is four items,
// the last two empty.
std::string Join(const TStringList& list) {
  std::string out;
  for (size_t i = 0; i < list.Count(); ++i) out += (i ? "|" : "") + list[i];
  return out;
}

// Runs stored report definitions against a real database. The render hooks are replaced by ones
// that append a line to events, so a test checks the order of breaks, rows and totals without any
// output format.
class ReportTest : public qv::testing::ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base class only returns from its own SetUp, so this one must stop by itself
    // before it uses the database.
    if (IsSkipped()) return;
    project->Load("../reports/report_data");
    for (const char* name : {"salesgrp", "salesgroupq", "keysmerge", "salesparams", "secretcodes"}) {
      pugi::xml_document doc;
      ASSERT_TRUE(doc.load_file((qv::testing::TestDataDir() + "/reports/" + name + ".xml").c_str()));
      provider->SetStructure("iviews", name, name, doc, false);
    }
  }

  // An engine over the provider with hooks that record what a family would write.
  std::unique_ptr<TDunmereQuery> Engine(const std::string& name) {
    // Each call gives a fresh engine with its definition read but not yet run, so a test can still
    // change nodes, variables or hooks before ExecuteQuery.
    auto q = std::make_unique<TDunmereQuery>(provider.get());
    q->dbm = dbm.get();
    q->SetQueryName(name);
    Record(*q);
    return q;
  }
  void Record(TDunmereQuery& q) {
    // The hooks are stored in the engine and hold a plain pointer to it, so they live no longer
    // than what they point to.
    TDunmereQuery* e = &q;
    // This hook records nothing, but it must fill RunningTotals with one-based column numbers, as
    // CreateColumnsXML does; replacing it with an empty hook would lose the running columns.
    q.CallCreateColumns = [e] {
      e->RunningTotals.Clear();
      for (size_t i = 0; i < e->Cols.size(); ++i)
        if (e->Cols[i]->RunningTotal) e->RunningTotals.Add(std::to_string(i + 1));
    };
    q.CallPrintFirstHeading = [this] { events.push_back("first"); };
    q.CallCopyNewValues = [this, e] { events.push_back("row:" + Join(e->NewValues)); };
    q.CallDisplayFooter = [this, e](int n) {
      // The totals are copied as text at the moment of the break, before the run goes on to the
      // next group.
      events.push_back("foot " + std::to_string(n) + ":" + Join(e->TotalsList[static_cast<size_t>(n)]));
    };
    q.CallDisplayHeader = [this](int n) { events.push_back("head " + std::to_string(n)); };
    q.CallDisplayGrandTotal = [this, e] { events.push_back("grand:" + Join(e->Grandtotals)); };
  }
  // Leaves only the data rows, with the four characters of "row:" cut off. Hooks that write
  // another prefix, such as "row 3:", are not found here.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (const auto& ev : events)
      if (ev.rfind("row:", 0) == 0) rows.push_back(ev.substr(4));
    return rows;
  }
  std::vector<std::string> events;
};

// Two levels break here, region as level 0 and the second column as level 1. Footers run from the
// inner level outwards and headings from the outer level inwards; the opening headings come from
// the "first" hook instead.
TEST_P(ReportTest, SubTotalsRunningTimeAndGrandTotalsAtEveryBreak) {
  auto q = Engine("salesgrp");
  q->ExecuteQuery();
  // For Alpha the amounts 5 and 10 give 15, the running values 5 and 15 give 20, and the times
  // 1.45 and 0.30 give 2.15, because the part after the point is minutes. Adding Beta's 7, 7 and
  // 2.05 gives North's 22, 27 and 4.20. The running column starts again at each inner break, so
  // Beta begins with 7.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "first",
                        "row:North|Alpha|5.00|5.00|1.45",
                        "row:North|Alpha|10.00|15.00|0.30",
                        "foot 1:||15|20|2.15",
                        "head 1",
                        "row:North|Beta|7.00|7|2.05",
                        "foot 1:||7|7|2.05",
                        "foot 0:||22|27|4.20",
                        "head 0",
                        "head 1",
                        "row:South|Gamma|1.00|1|0.10",
                        "foot 1:||1|1|0.10",
                        "foot 0:||1|1|0.10",
                        // The running column's grand total is its last running value.
                        "grand:||23|1|4.30",
                    }));
  EXPECT_EQ(q->TotRecCount, 4);
  // After the run the evaluator still holds the grand total of amount, 22 + 1, where later
  // expressions can read it.
  EXPECT_EQ(q->parser->GetVarValue("Totamount"), "23");
  EXPECT_EQ(q->parser->GetVarValue("LastTotal"), "f");
}

TEST_P(ReportTest, InactiveLevelPrintsNothingButStillBreaksTheDeeperOne) {
  auto q = Engine("salesgrp");
  // The node is changed after loading and before the run, so the stored definition stays as it was
  // for other tests.
  q->XTotals[0].TNode.append_attribute("active") = "F";
  q->ExecuteQuery();
  for (const auto& ev : events) EXPECT_NE(ev.substr(0, 6), "foot 0") << ev;
  // One heading comes from Alpha to Beta and the other from North to South. The second shows that
  // a change of region still breaks level 1 although level 0 itself prints nothing.
  EXPECT_EQ(std::count(events.begin(), events.end(), "head 1"), 2);
}

// Where a run keeps its sub-total snapshots, by run mode, and what tells
// one run's files from another's.
TEST_P(ReportTest, SubTotalSnapshotLiesWhereTheRunModeKeepsIt) {
  TGeneralFunctions& g = dbm->gf;
  g.StartPath = "/srv/qv/MobileLog/s1";
  g.exepath = "/srv/qv";
  g.SessionId = "s1";
  g.AppName = "app";
  g.pagination_pagesize = 10;
  // A service run that is not mobile keeps its files in the session's folder; a mobile one uses
  // the user's folder, or the session's when there is no user. The user name is encoded, so "../x"
  // becomes the single folder name "%2E%2E%2Fx" and cannot lead to another folder.
  const struct {
    bool service, mobile;
    std::string user, prefix;
  } cases[] = {
      {true, false, "ann", "/srv/qv/MobileLog/s1/salesgrp.ann.s1."},
      {true, true, "ann", "/srv/qv/MobileLog/ann/salesgrp.ann.s1."},
      {true, true, "", "/srv/qv/MobileLog/s1/salesgrp..s1."},
      {true, true, "../x", "/srv/qv/MobileLog/%2E%2E%2Fx/salesgrp.%2E%2E%2Fx.s1."},
  };
  for (const auto& c : cases) {
    g.IsService = c.service;
    g.MobileWSFlag = c.mobile;
    g.username = c.user;
    // The first argument ends up as the number in the file name's ending, here ".3.lst".
    const std::string path = Engine("salesgrp")->SubTotalsPath(3, false);
    EXPECT_EQ(path.substr(0, c.prefix.size()), c.prefix) << path;
    EXPECT_EQ(path.size(), c.prefix.size() + 32 + 6) << path;  // the run's digest, then ".3.lst"
    EXPECT_TRUE(path.ends_with(".3.lst")) << path;
  }
  // Still runs under the settings of the last case above. Only the digest in the name can tell
  // these paths apart, since report, user, session and page number stay equal.
  auto q = Engine("salesgrp");
  const std::string path = q->SubTotalsPath(1, false);
  EXPECT_EQ(Engine("salesgrp")->SubTotalsPath(1, false), path) << "the same run";
  // The request's values are part of the digest, so a page is never continued from totals that
  // were made for another selection.
  q->SnapshotRunKey = "regs=North";
  EXPECT_NE(q->SubTotalsPath(1, false), path) << "other request values";
  q->SnapshotRunKey.clear();
  // With another page size the same page number ends at a different record, so its snapshot must
  // not be shared.
  g.pagination_pagesize = 20;
  EXPECT_NE(q->SubTotalsPath(1, false), path) << "another page size";
}

TEST_P(ReportTest, PagedRunsContinueFromTheirOwnSnapshot) {
  TGeneralFunctions& g = dbm->gf;
  g.IViewSQLPagination = true;
  // Runs one page in a new engine, as a separate request would. What carries over from page to
  // page is therefore only what lies in files and in the shared settings.
  auto page = [&](int pageno, int size, const std::string& session) {
    events.clear();
    g.SessionId = session;
    g.pagination_pageno = pageno;
    g.pagination_pagesize = size;
    auto q = Engine("salesgrp");
    // Only the first page is announced as the first fetch; the others have to continue from a
    // snapshot.
    q->firsttime = pageno == 1 ? "yes" : "";
    // Replaces the recording hook so that each row also shows DBRow, its position in the whole
    // result rather than on the page.
    q->CallCopyNewValues = [this, e = q.get()] {
      events.push_back("row " + e->parser->GetVarValue("DBRow") + ":" + Join(e->NewValues));
    };
    q->ExecuteQuery();
    return events;
  };
  // Two of the four records are fetched, yet the total row count must already be that of the whole
  // report.
  page(1, 2, "sessA");
  EXPECT_EQ(g.pagination_totalrows, 4);
  // Another session's run of the same report writes its own snapshot.
  page(1, 1, "sessB");
  // Page 2 holds records 3 and 4. Session B has meanwhile run page 1 with one record, so picking
  // up its snapshot would give wrong totals.
  const auto second = page(2, 2, "sessA");
  // The break at the page's first row is not printed, but the running value
  // starts again there, as in the whole run.
  EXPECT_EQ(second.at(1), "row 3:North|Beta|7.00|7|2.05");
  // The page itself adds only 7 + 1; the other 15 come from the snapshot of page 1.
  EXPECT_EQ(second.back(), "grand:||23|1|4.30");
  int snapshots = 0;
  // Counts the files that the three runs so far have left, and checks that each name starts with
  // the report, the user and the session.
  for (const auto& f : std::filesystem::directory_iterator(startPath)) {
    const std::string name = f.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".lst") {
      ++snapshots;
      EXPECT_EQ(name.rfind("salesgrp.admin.sess", 0), 0u) << name;
    }
  }
  EXPECT_EQ(snapshots, 3);  // the end of each page of each run

  // Page 2 of a session that never fetched page 1: page 1 runs again first
  // (its hooks writing into output set aside), then page 2 as above.
  const auto fresh = page(2, 2, "sessC");
  // Must hold before the next line, which steps back from the end by the size of second and would
  // otherwise start before the first event.
  ASSERT_GT(fresh.size(), second.size());
  // Only the tail is compared, because the events of the repeated page 1 come first in the list.
  EXPECT_EQ(std::vector<std::string>(fresh.end() - static_cast<long>(second.size()), fresh.end()), second);
}

TEST_P(ReportTest, RequestValuesInPlaceholdersStayData) {
  // North has the amounts 5, 10 and 7, so a minimum of 0 keeps three rows and 6.5 keeps two. The
  // text with quotes is compared as a region name and matches nothing. For the numeric parameter,
  // a text that is not a number stops the run with the given message.
  struct Case {
    const char *reg, *minamt;
    size_t rows;
    const char* error;
  } cases[] = {
      {"North", "0", 3, nullptr},
      {"North", "6.5", 2, nullptr},
      {"x' or '1'='1", "0", 0, nullptr},
      {"North", "0 or 1=1", 0, "The value of parameter minamt must be a number in the report SQL"},
  };
  for (const Case& c : cases) {
    events.clear();
    auto q = Engine("salesparams");
    // The report service's order: the request's values into the engine's
    // evaluator, then a parent evaluator holding a copy.
    q->RegisterRequestVar("reg", 'c', c.reg);
    q->RegisterRequestVar("minamt", 'c', c.minamt);
    // Registered straight in the evaluator, past the request check, to show that even then the
    // query does not take its user from this variable.
    q->parser->RegisterVar("username", 'c', "North");
    TReportParser parent(provider.get(), dbm->gf);
    parent.Assign(q->parser.get());
    q->ParentParser = &parent;
    q->ParamsGiven = true;
    if (c.error) {
      // The message is compared in full, so the error must name the parameter; the catch also
      // shows that the run stops instead of returning rows.
      try {
        q->ExecuteQuery();
        ADD_FAILURE() << "no failure for " << c.minamt;
      } catch (const QvException& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      continue;
    }
    q->ExecuteQuery();
    // :UserName is the logged-in user ("admin"), whatever variable is named so.
    EXPECT_EQ(Rows().size(), c.rows) << c.reg;
  }
}

// Tries both ways by which a request's values reach the engine: the direct call, which reports a
// refusal by returning false, and the parameter nodes read during the run.
TEST_P(ReportTest, RequestCannotSetEngineVariables) {
  auto q = Engine("salesgrp");
  // The spelling differs from the one looked up at the end, so the refusal has to ignore case.
  EXPECT_FALSE(q->RegisterRequestVar("Qvp_PrimarySql", 'c', "select * from secrets"));
  EXPECT_FALSE(q->RegisterRequestVar("username", 'c', "root"));
  pugi::xml_document values;
  pugi::xml_node p = values.append_child("params").append_child("p");
  p.append_attribute("param") = "qvp_primarysql";
  p.append_attribute("value") = "select id from secrets";
  p.append_attribute("datatype") = "c";
  // Points into the local document, which therefore has to stay alive until the run is over.
  q->paramvalues = values.document_element();
  q->ExecuteQuery();
  // The four rows are those of the report's own SQL, so the SQL passed as a parameter was not
  // used.
  EXPECT_EQ(Rows().size(), 4u);
  EXPECT_EQ(q->parser->GetVarValue("qvp_primarysql"), "");
}

TEST_P(ReportTest, DefinitionValueMayNameAColumnAndRenamesIt) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((qv::testing::TestDataDir() + "/reports/salesparams.xml").c_str()));
  pugi::xml_node sql = doc.document_element().child("sql1").child("a2");
  // The placeholder stands where a column name belongs, so its value has to enter the SQL as text
  // and not as a quoted value.
  sql.text() = "select s.id, s.region, {amtcol} from sales s order by s.id";
  // The column is defined under the placeholder's name and without a heading, so both have to come
  // from the value found at run time.
  pugi::xml_node col = doc.document_element().child("amount");
  col.child("a2").text() = "amtcol";
  col.child("a3").text() = "";
  auto q = std::make_unique<TDunmereQuery>(provider.get());
  q->xml = std::make_unique<pugi::xml_document>();
  // reset copies the nodes, so the engine owns its definition and does not depend on doc.
  q->xml->reset(doc);
  q->SetQueryName("salesparams");
  // A calling report's own value (not request data) goes in as SQL text.
  TReportParser parent(provider.get(), dbm->gf);
  parent.RegisterVar("amtcol", 'c', "s.amount");
  q->ParentParser = &parent;
  Record(*q);
  q->ExecuteQuery();
  // "s.amount" gives the column the name amount, without the table alias, and the empty heading
  // follows that name.
  EXPECT_EQ(q->Cols[2]->columnname, "amount");
  EXPECT_EQ(q->Cols[2]->ColumnHeading, "amount");
  EXPECT_EQ(Rows().front(), "1|North|5.00");
}

TEST_P(ReportTest, SeveralSqlsMergeByTheirRelationKeys) {
  auto q = Engine("keysmerge");
  q->ExecuteQuery();
  // Every key of either SQL gives one row, in key order. Key a occurs only in the first and c only
  // in the second, so the other side stays empty; b and d occur in both and share a row.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|1||", "b|2|b|20", "||c|30", "d|4|d|40"}));
}

// The records of each region are folded into one row: North's amounts 5, 10 and 7 become 22, and
// South's single 1 stays.
TEST_P(ReportTest, GroupQueryFoldsRecordsAndRestoresWholeValues) {
  auto q = Engine("salesgroupq");
  std::string note;
  // This takes the place of the "first" event and reads the variable at the point where the
  // opening heading would be printed. The value contains a comma, so restoring it piecewise would
  // show.
  q->CallPrintFirstHeading = [&, e = q.get()] { note = e->parser->GetVarValue("note"); };
  q->ExecuteQuery();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"North|22|first|1", "South|1|fourth|2"}));
  // After the first group: its last record's value, looked past and put back whole.
  EXPECT_EQ(note, "x,y");
}

TEST_P(ReportTest, EncryptedValuesAreShownButNeverTraced) {
  // The value is stored encrypted, as the application would store it, so the run itself has to
  // decrypt it.
  const std::string sealed = dbm->gf.EncryptFldValue("topsecret", "c");
  Exec("insert into secrets values (1, '" + sealed + "')");
  // Tracing has to be on before the run, or the count of zero below would prove nothing.
  KeepTrace();
  auto q = Engine("secretcodes");
  q->ExecuteQuery();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"topsecret"}));
  EXPECT_EQ(TraceLinesStartingWith("topsecret"), 0);
  // Shows that the column was traced at all, so that the missing plain text is due to masking and
  // not to an empty trace.
  EXPECT_GT(TraceLinesStartingWith("code = "), 0);
}

// "t" in either case lets the run go on. Any other text here stops it before a row is read and
// becomes the message of the exception.
TEST_P(ReportTest, ProceedStatusStopsTheRunBeforeItsSql) {
  for (const char* status : {"t", "T", "Stopped by rule"}) {
    events.clear();
    auto q = Engine("salesgrp");
    q->parser->RegisterVar("ProceedStatus", 'c', status);
    if (std::string(status) == "Stopped by rule") {
      try {
        q->ExecuteQuery();
        ADD_FAILURE();
      } catch (const QvException& e) {
        EXPECT_STREQ(e.what(), status);
      }
      EXPECT_TRUE(Rows().empty());
    } else {
      q->ExecuteQuery();
      EXPECT_EQ(Rows().size(), 4u);
    }
  }
}

TEST_P(ReportTest, BuildOnlyCreatesColumnsAndBadSqlIsRaised) {
  auto q = Engine("salesgrp");
  // With build set the run ends once the columns are made. The column hook records no event, so
  // the list must stay empty.
  q->build = true;
  q->ExecuteQuery();
  EXPECT_TRUE(events.empty());
  auto bad = Engine("salesgrp");
  // The SQL is broken only in the loaded definition; the database's own error has to arrive as a
  // QvException.
  bad->XSQLs[0].TNode.child("a2").text() = "select nothing from nowhere_table";
  EXPECT_THROW(bad->ExecuteQuery(), QvException);
}

QV_ON_EVERY_ENGINE(ReportTest);

// Definition reading and the render helpers, on a definition handed in.
class ReportDefinitionTest : public qv::testing::ProviderTest {
 protected:
  // Reads a definition given as text without storing it. Purpose and round are set before
  // SetQueryName, because that call reads the definition and uses them.
  std::unique_ptr<TDunmereQuery> Load(const std::string& xmlText, const std::string& purpose = "",
                                      TStatRound* round = nullptr) {
    auto q = std::make_unique<TDunmereQuery>(provider.get());
    q->purpose = purpose;
    q->statRound = round;
    q->xml = std::make_unique<pugi::xml_document>();
    // An ASSERT cannot be used in a function that returns a value, so a text that does not parse
    // is only noted here.
    EXPECT_TRUE(q->xml->load_string(xmlText.c_str()));
    q->SetQueryName("rep");
    return q;
  }
  // Puts the given codes into the report node and adds four columns: a number, a text, that text's
  // link column and a time column with an expression. Tests that count or number columns depend on
  // this order.
  static std::string Master(const std::string& codes) {
    return "<root><rep cat=\"iview\"><a32>1</a32>" + codes + "</rep>" +
           "<amount cat=\"querycol\"><a1>s</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a17>10</a17></amount>"
           "<party cat=\"querycol\"><a1>s</a1><a2>party</a2><a3>Party</a3><a4>c</a4><a5>0</a5><a17>10</a17></party>"
           "<party_HLINK cat=\"column\"><a2>party_HLINK</a2><a3>L</a3><a4>c</a4><a5>0</a5><a17>10</a17></party_HLINK>"
           "<qvtime_t cat=\"column\"><a2>QVTIME_t</a2><a3>T</a3><a4>n</a4><a5>2</a5><a6>qvtime_a + qvtime_b</a6><a17>10</a17></qvtime_t>"
           "</root>";
  }
};

// The columns kept out of view are read from the project's file on every
// run, also where the run looks within its call's round of the change
// notices: a file written, changed, replaced or removed is seen by the next
// run, and a name that cannot be a file is no error.
TEST_P(ReportDefinitionTest, ColumnsKeptOutOfViewFollowTheirFile) {
  namespace fs = std::filesystem;
  const fs::path views = fs::path(dbm->gf.StartPath) / "Views";
  const fs::path niv = views / "apprep.niv";
  auto write = [](const fs::path& file, const char* text) { std::ofstream(file, std::ios::binary) << text; };
  // The steps build on each other, each starting from the folder the one before left behind, so
  // their order matters. In the last, Views is itself a file and nothing below it can be opened.
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* kept;
  } steps[] = {
      {"no folder", [&] { fs::remove_all(views); }, ""},
      {"no file", [&] { fs::create_directories(views); }, ""},
      {"written", [&] { write(niv, "party\namount\n"); }, "party|amount"},
      {"changed", [&] { write(niv, "amount\n"); }, "amount"},
      {"replaced by a rename", [&] { write(views / "new.tmp", "party\n"); fs::rename(views / "new.tmp", niv); },
       "party"},
      {"removed", [&] { fs::remove(niv); }, ""},
      {"the folder a file", [&] { fs::remove_all(views); write(views, "x"); }, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // Each state is read once without and once with a round. The round is new for each load, as
    // for a new call, so it may not hide a change made between two steps.
    for (const bool inRound : {false, true}) {
      TStatRound round;
      std::unique_ptr<TDunmereQuery> q;
      ASSERT_NO_THROW(q = Load(Master(""), "", inRound ? &round : nullptr));
      EXPECT_EQ(Join(q->NotInView), step.kept) << inRound;
    }
  }
  // The last step leaves a plain file where other tests may need the folder.
  fs::remove_all(views);
}

TEST_P(ReportDefinitionTest, MasterSettingsPageSizeScriptAndComps) {
  // A page size of -1 in the definition is read as 0, while an empty or missing one gives -1. The
  // row separator comes from the definition, or from the purpose "list" without any code for it.
  struct Case {
    const char* codes;
    const char* purpose;
    int pagesize;
    bool rowseparator;
  } cases[] = {
      {"<a51>-1</a51>", "", 0, false},
      {"<a51></a51>", "", -1, false},
      {"<a51>25</a51><a10>TRUE</a10>", "", 25, true},
      {"", "list", -1, true},
  };
  for (const Case& c : cases) {
    auto q = Load(Master(c.codes), c.purpose);
    EXPECT_EQ(q->pagesize, c.pagesize) << c.codes;
    EXPECT_EQ(q->rowseparator, c.rowseparator) << c.codes;
    // Without a title of its own the report shows its name.
    EXPECT_EQ(q->QueryCaption, "rep");
    EXPECT_STREQ(q->cnode.attribute("localnum").value(), "0");
  }
  // Script lines are trimmed and the name of an expression set is put in lower case, while the
  // expressions keep their spelling.
  auto q = Load(Master("<a6>  {BeforePrintRow}  \n  Amt := 1  </a6><a2>Title</a2>"));
  EXPECT_EQ(q->ExprSetList.Items(), (std::vector<std::string>{"{beforeprintrow}", "Amt := 1"}));
  EXPECT_EQ(q->QueryCaption, "Title");
  // A definition without a report node is refused at loading, not at the run.
  EXPECT_THROW(Load("<root><x cat=\"sql\"/></root>"), QvException);
}

TEST_P(ReportDefinitionTest, ColumnsHyperlinksTimeColumnsAndLookups) {
  auto q = Load(Master(""));
  ASSERT_EQ(q->Cols.size(), 4u);
  EXPECT_EQ(q->ColTypes, "NCCN");
  // HlinkColNo is an index from zero, so 2 is the third column, party_HLINK. GetColNo below counts
  // from one and gives -1 for no match.
  EXPECT_EQ(q->Cols[1]->HlinkColNo, 2);
  EXPECT_EQ(q->Cols[3]->exprid, 99999);
  EXPECT_TRUE(q->calculatetime);
  EXPECT_EQ(q->GetColNo("Amount"), 1);
  EXPECT_EQ(q->GetColNo("nothing"), -1);
  // The variables cover the ways a parent can name a column: in another case, a name that does not
  // exist, and an empty one. The variable amount is also a column here, and the column wins.
  TReportParser parent(provider.get(), dbm->gf);
  parent.RegisterVar("alias", 'c', "party");
  parent.RegisterVar("upper", 'c', "PARTY");
  parent.RegisterVar("gone", 'c', "nothing");
  parent.RegisterVar("blank", 'c', "");
  parent.RegisterVar("amount", 'c', "party");
  q->ParentParser = &parent;
  // A column's own name first; else the name the parent gives it, once.
  const std::pair<const char*, int> lookups[] = {
      {"alias", 2}, {"ALIAS", 2}, {"upper", 2}, {"gone", -1}, {"blank", -1}, {"unknown", -1}, {"amount", 1}};
  for (const auto& [name, colNo] : lookups) EXPECT_EQ(q->GetColNo(name), colNo) << name;
  q->parser->RegisterVar("qvtime_a", 'n', "1.45");
  q->parser->RegisterVar("qvtime_b", 'n', "0.30");
  // EvalColumnExpr works for the current column, so ColData has to be set first.
  q->ColData = q->Cols[3].get();
  // Added as hours and minutes: 1.45 and 0.30 are 105 and 30 minutes, together 135, which is 2.15.
  // Plain addition would give 1.75.
  EXPECT_EQ(q->EvalColumnExpr(q->Cols[3]->exprid), "2.15");
}

// A caption without braces is read as an empty placeholder: a column of no
// name stands in for it in a header or footer line, its value between the
// two blanks, and in no other caption.
TEST_P(ReportDefinitionTest, ACaptionWithoutBracesShowsAColumnOfNoName) {
  auto q = Load("<root><rep cat=\"iview\"><a32>1</a32></rep>"
                "<blank cat=\"querycol\"><a1>s</a1><a2></a2><a3>B</a3><a4>c</a4><a5>0</a5><a17>10</a17></blank></root>");
  ASSERT_EQ(q->GetColNo(""), 1);
  // Old and new values differ so that the source shows: a footer belongs to the group just ended
  // and reads the old record, a header reads the new one.
  q->OldValues.Add("old");
  q->NewValues.Add("new");
  EXPECT_EQ(q->RePlaceCaption("headercaption", "Sales report"), " new Sales report");
  EXPECT_EQ(q->RePlaceCaption("footercaption", "End"), " old End");
  // An empty caption returns the bare value, without the blanks.
  EXPECT_EQ(q->RePlaceCaption("footercaption", ""), "old");
  EXPECT_EQ(q->RePlaceCaption("columncaption", "Sales report"), "  Sales report");
}

TEST_P(ReportDefinitionTest, CaptionsAndNumberDisplay) {
  auto q = Load(Master(""));
  // OldValues feed the footers and NewValues the headers; their order is that of the columns,
  // amount and then party.
  q->OldValues.Add("10.00");
  q->OldValues.Add(" Acme ");
  q->NewValues.Add("5.00");
  q->NewValues.Add("Bolt");
  q->Factor = 1;
  EXPECT_EQ(q->RePlaceCaption("footercaption", "Total {party}"), "Total  Acme ");
  EXPECT_EQ(q->RePlaceCaption("headercaption", "{party}"), "Bolt");
  EXPECT_EQ(q->RePlaceCaption("headercaption", "Values{factor}"), "Values  in Actuals ");
  q->Factor = 1000;
  EXPECT_EQ(q->RePlaceCaption("headercaption", "Values{factor}"), "Values  in 1000's ");
  // A name that is neither a column nor a variable stays as its own text, without the braces.
  EXPECT_EQ(q->RePlaceCaption("columncaption", "{region}"), "region");
  // Next to other text each value is set between two blanks, hence the double blanks around "and".
  // Standing alone, as in "{party}" above, it comes bare.
  EXPECT_EQ(q->RePlaceCaption("headercaption", "{party} and {amount}"), " Bolt  and  5.00 ");
  // A brace that is never closed opens no placeholder, and the caption stays as it is.
  EXPECT_EQ(q->RePlaceCaption("headercaption", "Open { brace"), "Open { brace");
  // Without a placeholder: the caption's first 100 characters after two
  // blanks, and a closing brace alone drops what stands up to it.
  const std::string longCaption(120, 'w');
  const std::pair<std::string, std::string> plain[] = {
      {"Sales report", "  Sales report"}, {"", ""}, {longCaption, "  " + longCaption.substr(0, 100)}, {"a } b", "   b"}};
  for (const char* heading : {"headercaption", "footercaption", "columncaption"})
    for (const auto& [caption, shown] : plain) EXPECT_EQ(q->RePlaceCaption(heading, caption), shown) << heading << caption;
  // While a report is being built there are no values yet, so the placeholder itself is shown.
  q->build = true;
  EXPECT_EQ(q->RePlaceCaption("headercaption", "{party}"), "{party}");

  // Missing decimals are filled with zeros and surplus ones are cut, not rounded: 1234.567 becomes
  // 1234.56. With 0 decimals an existing fraction stays. Empty and non-numeric values pass
  // unchanged. With commas, existing ones are replaced by groups of two above the last three
  // digits.
  struct Case {
    const char* value;
    int decimals;
    bool commas;
    const char* want;
  } cases[] = {
      {"1234.5", 2, false, "1234.50"}, {"1234.567", 2, false, "1234.56"}, {"7", 0, false, "7"},
      {"7", 3, false, "7.000"},        {"1234.5", 0, false, "1234.5"},    {"", 2, false, ""},
      {"abc", 2, false, "abc"},        {"1,234,567.5", 1, true, "12,34,567.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(q->FormatValue(c.value, c.decimals, c.commas), c.want) << c.value;
}

TEST_P(ReportDefinitionTest, AColumnReadsTheFirstChildOfEachCodeAndNoOtherName) {
  auto q = Load(
      "<root><rep cat=\"iview\"><a32>1</a32></rep>"
      "<amount cat=\"querycol\"><a1>s</a1><a2>amount</a2><a3><![CDATA[Am<t]]></a3><a4>Number</a4>"
      "<a5>3</a5><a5>1</a5><a017>99</a017><a17>12</a17><a17x>5</a17x><a7>TRUE</a7><a21>True</a21><a8>yes</a8>"
      "<a9>~[Tahoma,9,clRed,,True,False,False,False]</a9><a14>right</a14><a55>act1</a55><a61>2</a61>"
      "<a62>Sums</a62><a70>ignored</a70><a69 masking=\"Full\" maskchar=\"*\"/><a15>x TRUE</a15></amount>"
      "</root>");
  ASSERT_EQ(q->Cols.size(), 1u);
  const TColData& c = *q->Cols[0];
  EXPECT_EQ(c.columnname, "amount");
  EXPECT_EQ(c.QuerySQLName, "s");
  EXPECT_EQ(c.ColumnHeading, "Am<t");
  EXPECT_EQ(c.datatype, "n");
  // Of the two a5 nodes the first counts. The width is 12 because a017 and a17x are different
  // names from a17, although they look alike.
  EXPECT_EQ(c.decimals, 3);
  EXPECT_EQ(c.width, 12);
  EXPECT_TRUE(c.RunningTotal);
  EXPECT_TRUE(c.hidden);
  // "yes" is not read as true.
  EXPECT_FALSE(c.displaytotal);
  EXPECT_EQ(c.fontname, "Tahoma");
  EXPECT_EQ(c.fontsize, 9);
  EXPECT_TRUE(c.fontbold);
  EXPECT_EQ(c.alignment, "right");
  EXPECT_EQ(c.dblclick, "act1");
  // One code fills both the double-click action and the action name.
  EXPECT_EQ(c.actname, "act1");
  EXPECT_EQ(c.groupno, 2);
  EXPECT_EQ(c.groupheading, "Sums");
  EXPECT_EQ(c.masking, "Full");
  EXPECT_EQ(c.maskchar, "*");
  EXPECT_TRUE(c.colseperator);
  // Columns without an expression carry -1, which callers test with a check for less than zero.
  EXPECT_EQ(c.exprid, -1);
  EXPECT_EQ(c.displayexprn, -1);
}

// Filling the columns again (the run does it once the parameters are bound)
// leaves the variable table as registering every column again by its name
// leaves it: the same names, values, types and indexes, whatever a call set
// in between, and whether the columns, or the table, changed since.
TEST_P(ReportDefinitionTest, AFillAgainLeavesTheVariablesAsRegisteringAgain) {
  // The names are chosen to collide: the column totamount has the name that the total of amount
  // uses, one column has no name, and the first expression reads a total variable.
  const std::string definition =
      "<root><rep cat=\"iview\"><a32>1</a32></rep>"
      "<amount cat=\"querycol\"><a1>s</a1><a2>amount</a2><a4>n</a4><a6>tot3amount + 1</a6><a5>0</a5><a17>10</a17></amount>"
      "<party cat=\"querycol\"><a1>s</a1><a2>Party</a2><a4>c</a4><a5>0</a5><a17>10</a17></party>"
      "<totamount cat=\"column\"><a2>totamount</a2><a4>c</a4><a5>0</a5><a17>10</a17></totamount>"
      "<nameless cat=\"column\"><a2></a2><a4>n</a4><a5>0</a5><a17>10</a17></nameless>"
      "<qty cat=\"querycol\"><a1>s</a1><a2>qty</a2><a4>d</a4><a5>0</a5><a17>10</a17></qty></root>";
  struct Case {
    const char* name;
    std::function<void(TDunmereQuery&)> between;
  } cases[] = {
      {"as filled", [](TDunmereQuery&) {}},
      {"renamed and retyped",
       [](TDunmereQuery& q) {
         pugi::xml_node root = q.xml->document_element();
         root.child("party").child("a2").text() = "partyname";
         root.child("qty").child("a4").text() = "n";
       }},
      {"table replaced",
       [this](TDunmereQuery& q) {
         // The table is replaced by one with other names, so indexes kept from the first fill
         // would point to the wrong variables.
         TReportParser other(provider.get(), dbm->gf);
         other.RegisterVar("amountx", 'c', "1");
         for (int n = 0; n < 40; ++n) other.RegisterVar("v" + std::to_string(n), 'c', "x");
         q.parser->Assign(&other);
       }},
  };
  for (const Case& c : cases) {
    auto q = Load(definition);
    TReportParser& p = *q->parser;
    // What a call may set between the fills: values of columns and totals.
    c.between(*q);
    // Overwrites every value, so one that the fill should set again but does not is left as 9.
    for (size_t i = 0; i < p.VarCount(); ++i) p.ValueList[i] = "9";
    p.RegisterVar("tot11amount", 'c', "kept");
    TReportParser want(provider.get(), dbm->gf);
    // Copied before the second fill, so that both tables start from the same state. Registering
    // the columns one by one in the copy then gives the expected result.
    want.Assign(&p);
    q->FillColNames();
    std::vector<int> wantIndexes;
    for (const auto& col : q->Cols) wantIndexes.push_back(want.RegisterColumnVars(col->columnname, VarTypeLetter(col->datatype)));
    std::vector<int> indexes;
    for (const auto& col : q->Cols) indexes.push_back(col->VIndex);
    EXPECT_EQ(indexes, wantIndexes) << c.name;
    EXPECT_EQ(p.Varlist, want.Varlist) << c.name;
    EXPECT_EQ(p.ValueList, want.ValueList) << c.name;
    EXPECT_EQ(p.VarTypeStr, want.VarTypeStr) << c.name;
    // A variable set by the call, and not by the fill, has to survive it.
    EXPECT_EQ(p.GetVarValue("tot11amount"), "kept") << c.name;
    // The expressions are prepared again against the table as it stands.
    p.RegisterVar("tot3amount", 'n', "4");
    // With tot3amount at 4 the expression gives 4 + 1. An expression still bound to an old index
    // would read another variable.
    q->ColData = q->Cols[0].get();
    EXPECT_EQ(q->EvalColumnExpr(q->Cols[0]->exprid), "5") << c.name;
  }
}

// The service fills a report's columns at its open and again once the
// parameters are bound. The second fill makes what a fill of the definition
// as it then stands makes, whatever changed between: a column's codes,
// attributes or nodes, a node it keeps replaced by an equal one, a setting
// the fill reads, the variables' values or the variable table.
TEST_P(ReportDefinitionTest, AViewFillAgainMakesWhatAFillOfTheDefinitionAsItStandsMakes) {
  // The note node is not a column. It only marks the place for the column that one case adds, and
  // shows that such nodes are passed over.
  const std::string definition =
      "<root><rep cat=\"iview\"><a32>1</a32></rep>"
      "<amount cat=\"querycol\" customdecimal=\"T\"><a1>s</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5>"
      "<a6>tot3amount + 1</a6><a17>10</a17><a22><f c=\"red\"/></a22></amount>"
      "<party cat=\"querycol\"><a1>s</a1><a2>Party</a2><a3>Party</a3><a4>c</a4><a5>0</a5><a17>12</a17><a61>1</a61></party>"
      "<qty cat=\"column\"><a2>qty</a2><a3>Qty</a3><a4>n</a4><a5>0</a5><a17>8</a17><a21>true</a21></qty>"
      "<note cat=\"comment\"/></root>";
  auto root = [](TDunmereQuery& q) { return q.xml->document_element(); };
  struct Case {
    const char* name;
    std::function<void(TDunmereQuery&)> between;
  } cases[] = {
      {"as filled", [](TDunmereQuery&) {}},
      {"a caption, a width and a type",
       [&](TDunmereQuery& q) {
         root(q).child("party").child("a3").text() = "Customer";
         root(q).child("party").child("a17").text() = "30";
         root(q).child("qty").child("a4").text() = "c";
       }},
      {"a column added, one removed, two swapped",
       [&](TDunmereQuery& q) {
         pugi::xml_node r = root(q);
         // Copies party to a place behind note and renames the copy, so the new column comes last.
         // Moving party in front of amount then swaps those two.
         r.insert_copy_after(r.child("party"), r.child("note")).set_name("party2");
         r.child("party2").child("a2").text() = "party2";
         r.remove_child("qty");
         r.insert_move_before(r.child("party"), r.child("amount"));
       }},
      {"a column no longer one", [&](TDunmereQuery& q) { root(q).child("qty").attribute("cat") = "comment"; }},
      {"the cell font replaced by an equal node",
       [&](TDunmereQuery& q) {
         pugi::xml_node amount = root(q).child("amount");
         const pugi::xml_node was = amount.child("a22");
         // The new node is added before the old one is removed, so both exist at once and cannot
         // be the same node, although their contents are equal.
         amount.append_child("a22").append_child("f").append_attribute("c") = "red";
         amount.remove_child(was);
       }},
      {"the decimals setting", [this](TDunmereQuery&) { dbm->gf.qvdecimal = 4; }},
      {"values set", [](TDunmereQuery& q) {
         for (size_t i = 0; i < q.parser->VarCount(); ++i) q.parser->ValueList[i] = "9";
       }},
      {"the variable table replaced",
       [this](TDunmereQuery& q) {
         TReportParser other(provider.get(), dbm->gf);
         for (int n = 0; n < 40; ++n) other.RegisterVar("v" + std::to_string(n), 'c', "x");
         q.parser->Assign(&other);
       }},
  };
  dbm->gf.MobileWSFlag = true;
  for (const Case& c : cases) {
    // One case changes this setting, so it is put back before each load; otherwise the later cases
    // would start from different decimals.
    dbm->gf.qvdecimal = -1;
    auto q = Load(definition);
    c.between(*q);
    q->FillViewColNames();
    // The expected state comes from a new engine that reads the changed definition from text, so
    // nothing of the first fill can take part in it.
    auto fresh = Load(XmlText(*q->xml));
    EXPECT_EQ(Described(*q), Described(*fresh)) << c.name;
    for (const auto& col : q->Cols) {
      EXPECT_EQ(q->parser->GetVarValue(col->columnname), fresh->parser->GetVarValue(col->columnname))
          << c.name << " " << col->columnname;
      if (col->cellFont) {
        // pugixml compares nodes by identity, so this fails if the column still points to the
        // removed font node.
        EXPECT_EQ(col->cellFont, root(*q).child("amount").child("a22")) << c.name;
      }
      if (col->exprid < 0) continue;
      // Set only now, so that the expression has to find the variable in the table as the second
      // fill left it; 4 + 1 gives 5.
      q->parser->RegisterVar("tot3amount", 'n', "4");
      q->ColData = col.get();
      EXPECT_EQ(q->EvalColumnExpr(col->exprid), "5") << c.name;
    }
  }
  dbm->gf.qvdecimal = -1;
}

QV_ON_EVERY_ENGINE(ReportDefinitionTest);

}  // namespace
}  // namespace qv
