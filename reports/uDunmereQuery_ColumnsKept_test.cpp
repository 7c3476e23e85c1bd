// A run whose caller keeps the definition takes the columns as opening it
// filled them instead of filling them again: on PostgreSQL and MariaDB, its
// answer, its columns and their variables are those of a run that fills them
// again, also where the columns changed between opening and the run (a
// column hidden by a parameter's expression, a request value under a
// column's name), and where a fill again would make them otherwise (an
// expression, a time column, a pivot).
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "metadata/uXmlText.h"
#include "reports/uColumnsDescribed.h"
#include "reports/uDunmereQueryTestFixture.h"

namespace qv {
namespace {

std::string Head(const char* where) {
  return std::string("<root><kept cat=\"iview\"><a0>kept</a0><a2>Kept</a2><a32>1</a32></kept>"
                     "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select region, city, amount, note from sales ") +
         where + " order by id</a2><a4>reportsql</a4></sql1>";
}
constexpr const char* kColumns =
    "<region cat=\"querycol\"><a1>sql1</a1><a2>region</a2><a3>Region</a3><a4>c</a4><a5>0</a5><a17>80</a17></region>"
    "<city cat=\"querycol\"><a1>sql1</a1><a2>city</a2><a3>City</a3><a4>c</a4><a5>0</a5><a14>left</a14><a17>80</a17></city>"
    "<amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>Amount</a3><a4>n</a4><a5>2</a5><a17>60</a17></amount>";

struct KeptCase {
  const char* name;
  std::string columns;  // after the head's
  const char* between;  // evaluated between opening and the run
  const char* where;    // of the report's SQL
  bool taken;           // whether the opening's columns stand for the run's (else filled again)
};

class ColumnsKeptTest : public testing::ReportOutputTest {
 protected:
  struct Run {
    std::string answer, vars;
    bool sameColumns = false;
  };
  Run RunReport(const KeptCase& c, bool kept) {
    Store("kept", Head(c.where) + c.columns + "</root>");
    TGeneralFunctions& g = dbm->gf;
    g.IsService = true;
    g.MobileWSFlag = true;
    g.Applanguage = "english";
    auto q = Engine("kept", 1, kept);
    const TColData* first = q->Cols.empty() ? nullptr : q->Cols.front().get();
    if (*c.between) q->parser->Evaluate(c.between);
    q->RegisterRequestVar("amount", 'n', "42");
    q->ParamsGiven = true;
    q->build = false;
    q->ExecuteQuery();
    Run run;
    run.answer = JsonTextOf(*q);
    for (const auto& col : q->Cols)
      run.vars += col->columnname + "=" + q->parser->GetVarValue(col->columnname) + (col->hidden ? " hidden;" : ";");
    run.sameColumns = first && !q->Cols.empty() && q->Cols.front().get() == first;
    return run;
  }
};

TEST_P(ColumnsKeptTest, TheRunAnswersAsAFillAgainWould) {
  const KeptCase cases[] = {
      {"plain", kColumns, "", "", true},
      // No row sets the variables after the request's value in one.
      {"no rows", kColumns, "", "where id &lt; 0", true},
      {"hidden between", kColumns, "hidecolumn({city})", "", true},
      {"expression", std::string(kColumns) +
                         "<twice cat=\"column\"><a2>twice</a2><a3>Twice</a3><a4>n</a4><a5>0</a5><a6>amount*2</a6><a17>9</a17></twice>",
       "", "", false},
      {"time column", std::string(kColumns) +
                          "<later cat=\"column\"><a2>later</a2><a3>Later</a3><a4>c</a4><a5>0</a5><a6>qvtime_x</a6><a17>9</a17></later>"
                          "<qvtime_x cat=\"column\"><a2>qvtime_x</a2><a3>At</a3><a4>c</a4><a5>0</a5><a17>9</a17></qvtime_x>",
       "", "", false},
      {"pivot", std::string(kColumns) +
                    "<pivot cat=\"column\"><a2>pivot</a2><a3>Pivot</a3><a4>c</a4><a5>0</a5><a17>9</a17></pivot>",
       "", "", false},
  };
  for (const KeptCase& c : cases) {
    const Run again = RunReport(c, false);
    const Run kept = RunReport(c, true);
    EXPECT_EQ(kept.answer, again.answer) << c.name;
    EXPECT_EQ(kept.vars, again.vars) << c.name;
    if (c.taken) {
      EXPECT_TRUE(kept.sameColumns) << c.name;
    }
  }
}

// An opening whose caller names the stored text it parsed takes the columns
// of this thread's last fill of that text. On one thread, reports and their
// definitions in turn (the same report again, another, one stored anew, the
// decimals setting changed, a field list that drops columns, grand totals
// and sub-totals shown or not, time and group columns, a pivot, a user's
// values in the table before) each open and answer as where every opening
// fills its columns, and as on a fresh thread: the column model, the
// engine's state beside it, the variable table and the answer.
class ColumnsFromTextTest : public testing::ReportOutputTest {
 protected:
  struct Opened {
    std::string columns, vars, answer;
  };
  static std::string Table(const TDunmereQuery& q) {
    std::string t;
    for (size_t i = 0; i < q.parser->VarCount(); ++i) t += q.parser->Varlist[i] + "=" + q.parser->ValueList[i] + ";";
    return t;
  }
  static void ExpectSame(const Opened& a, const Opened& b, const std::string& what) {
    EXPECT_EQ(a.columns, b.columns) << what;
    EXPECT_EQ(a.vars, b.vars) << what;
    EXPECT_EQ(a.answer, b.answer) << what;
  }
  // `fromText`: the caller names `text` as the stored text it parsed; else
  // it keeps the definition without naming its text (every opening fills).
  // The engine as opened, before its run.
  std::unique_ptr<TDunmereQuery> Opening(const std::string& text, bool fromText,
                                         const std::function<void(TDunmereQuery&)>& before = {}) {
    Store("kept", text);
    TGeneralFunctions& g = dbm->gf;
    g.IsService = true;
    g.MobileWSFlag = true;
    g.Applanguage = "english";
    return Engine("kept", 1, true, fromText ? text : "", [&](TDunmereQuery& e) {
      e.xml = ParseXmlText(text);
      if (before) before(e);
    });
  }
  static Opened Ran(TDunmereQuery& q) {
    Opened o;
    o.columns = testing::Described(q) + "\ntime " + (q.calculatetime ? "yes" : "no") + ", perf " +
                (q.bPerfData ? "yes" : "no");
    o.vars = Table(q);
    q.ParamsGiven = true;
    q.build = false;
    q.ExecuteQuery();
    o.answer = JsonTextOf(q);
    o.vars += "\n" + Table(q);
    return o;
  }
  Opened Open(const std::string& text, bool fromText, const std::function<void(TDunmereQuery&)>& before = {}) {
    return Ran(*Opening(text, fromText, before));
  }
};

TEST_P(ColumnsFromTextTest, EachOpeningOnAThreadAnswersAsItsOwnFillWould) {
  const std::string plain = Head("") + kColumns + "</root>";
  std::string decimals = plain;
  decimals.insert(decimals.find("cat=\"querycol\"", decimals.find("<amount ")), "customdecimal=\"T\" ");
  const std::string storedAgain =
      Head("") +
      "<region cat=\"querycol\"><a1>sql1</a1><a2>region</a2><a3>Area</a3><a4>c</a4><a5>0</a5><a17>30</a17></region>"
      "<note cat=\"querycol\"><a1>sql1</a1><a2>note</a2><a3>Note</a3><a4>c</a4><a5>0</a5><a17>20</a17></note>"
      "<amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>Sum</a3><a4>n</a4><a5>1</a5><a17>60</a17></amount>"
      "</root>";
  const std::string timeAndGroup =
      Head("") + kColumns +
      "<qvtime_at cat=\"column\"><a2>qvtime_at</a2><a3>At</a3><a4>c</a4><a5>0</a5><a17>9</a17></qvtime_at>"
      "<city2 cat=\"column\"><a2>city2</a2><a3>City</a3><a4>c</a4><a5>0</a5><a17>9</a17><a61>1</a61>"
      "<a62>Place</a62></city2></root>";
  std::string grandTotals = plain;
  grandTotals.replace(grandTotals.find("<a32>"), 0, "<a11>true</a11>");
  const std::string subTotals =
      Head("") + kColumns +
      "<st cat=\"subtotals\"><a1>region</a1><a4>{region}</a4><a5>Total {region}</a5><a12>city</a12><a13>0</a13></st>"
      "</root>";
  const std::string pivot =
      Head("") + kColumns + "<pivot cat=\"column\"><a2>pivot</a2><a3>Pivot</a3><a4>c</a4><a5>0</a5><a17>9</a17></pivot>"
      "</root>";
  const auto fieldList = [](TDunmereQuery& q) {
    q.QvFldList = std::make_unique<TStringList>();
    q.QvFldList->Add("region");
    q.QvFldList->Add("amount");
    q.QvTxtList = std::make_unique<TStringList>();
  };
  const auto fourDecimals = [this](TDunmereQuery&) { dbm->gf.qvdecimal = 4; };
  // A user's values in the table before the opening, one under a column's
  // own name and one under its total's: the opening empties them.
  const auto userValues = [](const char* user, const char* amount) {
    return [=](TDunmereQuery& q) {
      q.parser->RegisterVar("username", 'c', user);
      q.parser->RegisterVar("amount", 'n', amount);
      q.parser->RegisterVar("TotCity", 'c', user);
    };
  };
  const std::string otherTotals =
      Head("") +
      "<region cat=\"querycol\"><a1>sql1</a1><a2>region</a2><a3>Area</a3><a4>n</a4><a5>0</a5><a17>30</a17></region>"
      "<note cat=\"querycol\"><a1>sql1</a1><a2>note</a2><a3>Note</a3><a4>c</a4><a5>0</a5><a17>20</a17></note>"
      "<amount cat=\"querycol\"><a1>sql1</a1><a2>amount</a2><a3>Sum</a3><a4>n</a4><a5>1</a5><a17>60</a17></amount>"
      "<st cat=\"subtotals\"><a1>note</a1><a4>{note}</a4><a5>Total {note}</a5><a12>amount</a12><a13>0</a13></st>"
      "</root>";
  const struct {
    const char* name;
    const std::string& text;
    std::function<void(TDunmereQuery&)> before;
  } steps[] = {
      {"a report", plain, {}},
      {"the same again", plain, {}},
      {"another", timeAndGroup, {}},
      {"the first again", plain, {}},
      {"a field list", plain, fieldList},
      {"the whole list again", plain, {}},
      {"stored anew", storedAgain, {}},
      {"stored anew, again", storedAgain, {}},
      {"grand totals", grandTotals, {}},
      {"without them", plain, {}},
      {"sub-totals", subTotals, {}},
      {"sub-totals again", subTotals, {}},
      {"a decimal column", decimals, {}},
      {"the decimals setting changed", decimals, fourDecimals},
      {"and back", decimals, {}},
      {"time and group columns again", timeAndGroup, {}},
      {"a pivot", pivot, {}},
      {"a pivot again", pivot, {}},
      {"the first once more", plain, {}},
      {"a user's values before", plain, userValues("ann", "42")},
      {"another user's", plain, userValues("bob", "7")},
      {"none again", plain, {}},
      {"stored again with other totals", otherTotals, {}},
      {"and again", otherTotals, {}},
      {"the first after it", plain, {}},
      {"a field list after it", plain, fieldList},
      {"a pivot after it", pivot, {}},
      {"the first last", plain, {}},
  };
  for (const auto& step : steps) {
    dbm->gf.qvdecimal = -1;
    const Opened fromText = Open(step.text, true, step.before);
    dbm->gf.qvdecimal = -1;
    const Opened filled = Open(step.text, false, step.before);
    ExpectSame(fromText, filled, step.name);
    Opened alone;
    std::thread([&] {
      dbm->gf.qvdecimal = -1;
      alone = Open(step.text, true, step.before);
    }).join();
    ExpectSame(fromText, alone, std::string(step.name) + ", on a fresh thread");
  }
  dbm->gf.qvdecimal = -1;
  // The openings above took the thread's fills: a caller naming the text of
  // another definition than it parsed gets that text's columns.
  Open(plain, true);
  const Opened named = Open(plain, true, [&](TDunmereQuery& q) { q.xml = ParseXmlText(storedAgain); });
  EXPECT_EQ(named.columns.find("|Area|"), std::string::npos);
  EXPECT_NE(named.columns.find("|City|"), std::string::npos);
}

// An opening that took the columns of the thread's fill of its text runs
// with them after the thread has filled so many other texts between its
// opening and its run that its fill is no longer kept, and after its own
// columns changed (one hidden): as an opening that filled them itself.
TEST_P(ColumnsFromTextTest, ARunTakesItsOpeningsColumnsAfterTheThreadDroppedTheirFill) {
  const std::string plain = Head("") + kColumns + "</root>";
  for (const char* between : {"", "hidecolumn({city})"}) {
    dbm->gf.qvdecimal = -1;
    Open(plain, true);
    dbm->gf.qvdecimal = -1;
    std::unique_ptr<TDunmereQuery> taken = Opening(plain, true);
    if (*between) taken->parser->Evaluate(between);
    for (int other = 0; other < 12; ++other) {
      std::string columns = kColumns;
      for (const char* caption : {"<a3>Region", "<a3>City", "<a3>Amount"})
        columns.insert(columns.find(caption) + 4, "Other " + std::to_string(other) + " ");
      dbm->gf.qvdecimal = -1;
      Open(Head(("where id > " + std::to_string(other)).c_str()) + columns + "</root>", true);
    }
    Store("kept", plain);
    dbm->gf.qvdecimal = -1;
    const Opened run = Ran(*taken);
    dbm->gf.qvdecimal = -1;
    std::unique_ptr<TDunmereQuery> filled = Opening(plain, false);
    if (*between) filled->parser->Evaluate(between);
    const Opened alone = Ran(*filled);
    ExpectSame(run, alone, between);
  }
}

// A page's heading entries of one report after another's, on one thread,
// are those the page writes on a thread of its own: the same column names at
// the same places under another caption, width, decimals, alignment, type,
// running total, hidden or not, at another place, in another language.
TEST_P(ColumnsFromTextTest, AHeadingAfterAnothersOnAThreadIsAsWrittenAlone) {
  const auto column = [](const char* name, const char* codes) {
    return std::string("<") + name + " cat=\"querycol\"><a1>sql1</a1><a2>" + name + "</a2>" + codes + "</" + name + ">";
  };
  const char* const region = "<a3>Region</a3><a4>c</a4><a5>0</a5><a17>80</a17>";
  const char* const amount = "<a3>Amount</a3><a4>n</a4><a5>2</a5><a17>60</a17>";
  const auto report = [&](const std::string& regionCodes, const std::string& amountCodes, bool cityFirst = false,
                          const char* regionName = "region") {
    const std::string city = column("city", "<a3>City</a3><a4>c</a4><a5>0</a5><a17>80</a17>");
    return Head("") + (cityFirst ? city : "") + column(regionName, regionCodes.c_str()) +
           column("amount", amountCodes.c_str()) + "</root>";
  };
  const struct {
    const char* name;
    std::string text;
    const char* language;
  } variants[] = {
      {"as first written", report(region, amount), "english"},
      {"a caption", report("<a3>Area</a3><a4>c</a4><a5>0</a5><a17>80</a17>", amount), "english"},
      {"a width", report("<a3>Region</a3><a4>c</a4><a5>0</a5><a17>81</a17>", amount), "english"},
      {"decimals", report(region, "<a3>Amount</a3><a4>n</a4><a5>3</a5><a17>60</a17>"), "english"},
      {"an alignment", report("<a3>Region</a3><a4>c</a4><a5>0</a5><a14>right</a14><a17>80</a17>", amount), "english"},
      {"a type", report(region, "<a3>Amount</a3><a4>c</a4><a5>2</a5><a17>60</a17>"), "english"},
      {"a running total", report(region, "<a3>Amount</a3><a4>n</a4><a5>2</a5><a7>true</a7><a17>60</a17>"), "english"},
      {"hidden", report("<a3>Region</a3><a4>c</a4><a5>0</a5><a17>80</a17><a21>true</a21>", amount), "english"},
      {"another place", report(region, amount, true), "english"},
      {"another name", report(region, amount, false, "city"), "english"},
      {"another language", report(region, amount), "french"},
  };
  const auto open = [&](const std::string& text, const char* language) {
    dbm->gf.qvdecimal = -1;
    const Opened o = Open(text, true, [&](TDunmereQuery&) { dbm->gf.Applanguage = language; });
    dbm->gf.Applanguage = "english";
    return o;
  };
  // Each variant after the first report, and the first after it.
  for (const auto& v : variants) {
    for (const auto& [text, language] : {std::pair{v.text, v.language}, std::pair{variants[0].text, "english"}}) {
      const Opened afterAnother = open(text, language);
      Opened alone;
      std::thread([&] { alone = open(text, language); }).join();
      EXPECT_EQ(afterAnother.answer, alone.answer) << v.name << (text == v.text ? "" : ", then the first");
      EXPECT_EQ(afterAnother.columns, alone.columns) << v.name << (text == v.text ? "" : ", then the first");
    }
  }
}

QV_ON_EVERY_ENGINE(ColumnsKeptTest);
QV_ON_EVERY_ENGINE(ColumnsFromTextTest);

}  // namespace
}  // namespace qv
