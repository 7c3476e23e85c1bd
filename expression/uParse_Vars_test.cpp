#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "expression/uProjectSettings.h"
#include "expression/uServerNames.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

TEST(ExprVars, RegisterAndSetFollowTheGivenTypeLetter) {
  TGeneralFunctions gf;
  TEVAL ev(nullptr, gf);
  const int amount = ev.RegisterVar("Amount", 'N', "");
  EXPECT_EQ(ev.GetVarValue("AMOUNT"), "0");
  EXPECT_EQ(ev.LastVarType, "n");
  EXPECT_EQ(ev.RegisterVar("amount", 'c', "x"), amount);
  EXPECT_EQ(ev.GetVarValue("amount"), "x");
  EXPECT_EQ(ev.VarTypeStr[static_cast<size_t>(amount)], 'n');
  const size_t count = ev.VarCount();
  EXPECT_EQ(ev.RegisterVar("", 'c', "x"), 0);
  EXPECT_EQ(ev.VarCount(), count);
  const int text = ev.RegisterVar("t", 'c', "");
  ev.SetVarValue(text, 'n', "1,200 kg");
  EXPECT_EQ(ev.GetVarValue("t"), "1200");
  ev.RegisterVar("price", 'n', "Rs. 100");
  EXPECT_EQ(ev.GetVarValue("price"), ".100");
  ev.SetVarValue(-1, 'c', "ignored");
  EXPECT_THROW(ev.SetVarValue(static_cast<int>(ev.VarCount()), 'c', "x"), QvException);
  EXPECT_EQ(ev.GetVarValue("nothing"), "");
  EXPECT_EQ(ev.LastVarType, "");
}

// What is read of a variable however it came in: in any case, again (the
// last value, the first type, a shorter value into a longer one's room),
// set by its index, through the outside road, from its own value, and
// changed by a script; numbers cleaned, dates and texts as given, empty
// values blank or zero.
TEST(ExprVars, WhatIsReadOfAVariableHoweverItCameIn) {
  TGeneralFunctions gf;
  TEVAL ev(nullptr, gf);
  ev.RegisterVar("Qty", 'N', "1,500");
  ev.RegisterVar("QTY", 'c', "12");
  ev.RegisterVar("Note", 'c', "a remark longer than a short string holds");
  ev.RegisterVar("note", 'C', "ok");
  ev.RegisterVar("Price", 'n', "");
  ev.RegisterVar("Weight", 'n', "1200");
  ev.RegisterVar("weight", 'n', "2,400 kg");
  ev.RegisterVar("DueOn", 'd', "31/03/2025");
  ev.RegisterVar("Blank", 'c', "");
  const int rate = ev.RegisterVar("Rate", 'n', "x");
  ev.SetVarValue(rate, 'n', "2.5 %");
  ev.RegisterOutsideVar("CustCity", 'c', "Pune");
  ev.RegisterOutsideVar("CUSTCITY", 'c', "Goa");
  ev.RegisterOutsideVar("Code", 'n', "0,07");
  const int self = ev.VarIndex("dueon");
  ev.RegisterVar("DUEON", 'd', ev.ValueList[static_cast<size_t>(self)]);
  ev.SetVarValue(self, 'd', std::string_view(ev.ValueList[static_cast<size_t>(self)]).substr(3));
  TStringList lines;
  lines.Add("weight := weight + qty");
  lines.Add("Total := QTY * rate");
  ev.ExprSet = &lines;
  ev.EvalExprSet(0);
  struct {
    const char* name;
    const char* value;
    char type;
  } cases[] = {{"qty", "12", 'n'},         {"NOTE", "ok", 'c'},        {"price", "0", 'n'},
               {"weight", "2412", 'n'},    {"dueon", "03/2025", 'd'},  {"blank", "", 'c'},
               {"rate", "2.5", 'n'},       {"custcity", "Goa", 'c'},   {"code", "007", 'n'},
               {"total", "30", 'n'}};
  for (const auto& c : cases) {
    EXPECT_EQ(ev.GetVarValue(c.name), c.value) << c.name;
    EXPECT_EQ(ev.LastVarType, std::string(1, c.type)) << c.name;
  }
  for (const char* name : {"qty", "Note", "custcity", "dueon", "weight"})
    EXPECT_EQ(std::count(ev.Varlist.begin(), ev.Varlist.end(), LowerCase(name)), 1) << name;
  EXPECT_TRUE(ev.IsOutsideValue("CustCity"));
  EXPECT_TRUE(ev.IsOutsideValue("code"));
  EXPECT_FALSE(ev.IsOutsideValue("qty"));
  EXPECT_EQ(ev.IsVarEmpty("blank"), "T");
  EXPECT_EQ(ev.IsVarEmpty("price"), "T");
  EXPECT_EQ(ev.IsVarEmpty("qty"), "F");
}

TEST(ExprVars, LocaleDecimalComma) {
  TGeneralFunctions gf;
  gf.LocDecimalSeparator = ",";
  gf.LocThousandSeparator = ".";
  TEVAL ev(nullptr, gf);
  ev.RegisterVar("v", 'n', "12.50");
  EXPECT_EQ(ev.GetVarValue("v"), "1250");
  EXPECT_TRUE(ev.Isnumeral("12,5"));
  EXPECT_FALSE(ev.Isnumeral("12.5"));
}

// A number's value is kept as it came only when it holds number characters
// alone and no thousand separator, whatever separator the settings give:
// none, one character, a digit or a longer text.
TEST(ExprVars, ANumberIsCleanedByTheThousandSeparatorTheSettingsGive) {
  const struct {
    const char* separator;
    const char* given;
    const char* held;
  } cases[] = {
      {",", "1200", "1200"},   {",", "1,200", "1200"},  {",", "-12.5", "-12.5"}, {",", "", "0"},
      {",", "12 kg", "12"},    {"", "1200", "1200"},    {"", "1,200", "1200"},   {"'", "1'200", "1200"},
      {"'", "1,200", "1200"},  {"2", "1200", "100"},    {", ", "1, 200", "1200"}, {", ", "1,200", "1200"},
      {", ", "1200", "1200"},  {"-", "-5", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.separator + "' " + c.given);
    TGeneralFunctions gf;
    gf.LocThousandSeparator = c.separator;
    TEVAL ev(nullptr, gf);
    const int at = ev.RegisterVar("amount", 'n', c.given);
    EXPECT_EQ(ev.GetVarValue("amount"), c.held);
    ev.SetVarValue(at, 'n', c.given);
    EXPECT_EQ(ev.GetVarValue("amount"), c.held);
    ev.RegisterOutsideVar("fromclient", 'n', c.given);
    EXPECT_EQ(ev.GetVarValue("fromclient"), c.held);
  }
  // A whole number registered by its spot, where it stood last or not, is
  // held as its text registered by name is.
  const TVarSpot spot("rowcount");
  for (const char* separator : {",", "", "2", "-", "12", ", "}) {
    for (const int number : {1200, -5, 7, 0, 2}) {
      SCOPED_TRACE(std::string("'") + separator + "' " + std::to_string(number));
      TGeneralFunctions gf;
      gf.LocThousandSeparator = separator;
      TEVAL bySpot(nullptr, gf), byName(nullptr, gf);
      for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(bySpot.RegisterVar(spot, number + round), byName.RegisterVar("RowCount", 'n', std::to_string(number + round)));
        EXPECT_EQ(bySpot.ValueList, byName.ValueList);
      }
    }
  }
}

// A value read by its spot is what reading it by name gives, its type letter
// left in LastVarType too, wherever the spot last found the name: here, at
// another place of another table, or in a table without the name.
TEST(ExprVars, AValueReadByItsSpotIsTheOneReadByName) {
  const TVarSpot spot("onsave");
  TGeneralFunctions gf;
  const struct {
    const char* what;
    std::vector<std::string> before;
    bool registered;
  } cases[] = {
      {"a name there", {}, true},
      {"a name further on", {"a", "b", "c"}, true},
      {"no such name, another at its last place", {"a", "b", "c", "d"}, false},
      {"a name nearer the start", {"b"}, true},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      TEVAL ev(nullptr, gf);
      for (const std::string& n : c.before) ev.RegisterVar(n, 'd', "01/01/2025");
      if (c.registered) ev.RegisterVar("OnSave", 'c', "s");
      const std::string byName = ev.GetVarValue("onsave");
      const std::string nameType = ev.LastVarType;
      ev.LastVarType = "x";
      EXPECT_EQ(ev.SpotValue(spot), byName);
      EXPECT_EQ(ev.LastVarType, nameType);
      EXPECT_EQ(byName, c.registered ? "s" : "");
    }
  }
}

TEST(ExprVars, EmptinessTests) {
  TGeneralFunctions gf;
  TEVAL ev(nullptr, gf);
  struct {
    const char* value;
    const char* type;
    const char* empty;
  } cases[] = {{" null ", "c", "T"}, {" null ", "n", "T"}, {"0.00", "n", "T"}, {"0.00", "c", "F"},
               {"/  /", "d", "T"},   {"", "t", "T"},       {"5", "n", "F"},    {"x", "d", "F"}};
  for (const auto& c : cases) EXPECT_EQ(ev.IsEmptyValue(c.value, c.type), c.empty) << c.value << c.type;
  EXPECT_THROW(ev.IsEmptyValue("abc", "n"), QvException);
  EXPECT_EQ(ev.IsEmpty(" NULL"), "T");
  EXPECT_EQ(ev.IsEmpty("0"), "F");
  EXPECT_EQ(ev.IsVarEmpty("unknown"), "T");
  const int n = ev.RegisterVar("n", 'n', "0");
  EXPECT_EQ(ev.IsVarEmpty("n"), "T");
  ev.ValueList[static_cast<size_t>(n)] = "1-2";
  EXPECT_THROW(ev.IsVarEmpty("n"), QvException);
  // Calls resolve from the last to the first: IsVarEmpty runs before RegVar.
  ASSERT_TRUE(ev.Evaluate("RegVar({Qty}, {N}, {1,500}) + IsVarEmpty({qty})"));
  EXPECT_EQ(ev.Value, "T");
  ASSERT_TRUE(ev.Evaluate("IsVarEmpty({qty})"));
  EXPECT_EQ(ev.Value, "F");
  EXPECT_EQ(ev.GetVarValue("qty"), "1500");
  EXPECT_FALSE(ev.Evaluate("RegVar({q}, {}, {1})"));
}

TEST(ExprVars, SystemAndApplicationVariables) {
  TGeneralFunctions gf;
  gf.username = "asha";
  gf.usergroupno = "7";
  gf._CurrDecimal = 2;
  gf.finyrst = EncodeDateTime(2024, 4, 1);
  gf.BaseCurrencyId = 12.5;
  gf.Millions = true;
  gf.SesCount = 42;
  gf.IsService = true;
  gf.AppVars = std::make_unique<TStringList>();
  gf.AppVars->Add("qvp_datemode=1");
  gf.AppVars->Add("rate=1,250.5");
  // The request's variable says no; the stored project's yes switches the exchange on.
  gf.AppVars->Add("qvp_dataexchange=no");
  gf.AppVars->Add("label=x");
  gf.AppVarTypes = "nn";
  gf.AppXML = std::make_unique<pugi::xml_document>();
  ASSERT_TRUE(gf.AppXML->load_string("<root><props><appvars><qvp_dataexchange value='YES'/></appvars></props></root>"));
  TEVAL ev(nullptr, gf);
  EXPECT_EQ(ev.LastVarType, "n");  // as reading the date mode leaves it
  EXPECT_EQ(ev.Varlist[0], "approvalno");
  EXPECT_EQ(ev.Varlist[31], "qvp_md5pwd");
  struct {
    const char* name;
    const char* value;
    char type;
  } cases[] = {{"UserName", "asha", 'c'},       {"groupno", "7", 'c'},  {"_currdecimal", "2", 'n'},
               {"finyrst", "01/04/2024", 'd'}, {"basecurrencyid", "12.5", 'n'},
               {"_millions", "T", 'c'},         {"_connectno", "42", 'c'}, {"qvp_service", "T", 'c'},
               {"qvp_md5pwd", "T", 'c'},        {"qvp_datemode", "1", 'n'}, {"rate", "1250.5", 'n'},
               {"label", "x", 'c'}};
  for (const auto& c : cases) {
    EXPECT_EQ(ev.GetVarValue(c.name), c.value) << c.name;
    EXPECT_EQ(ev.VarTypeStr[static_cast<size_t>(ev.VarIndex(c.name))], c.type) << c.name;
  }
  EXPECT_EQ(gf.datemode, "8907mode");
  EXPECT_TRUE(gf.qvpdataexchange);
  EXPECT_FALSE(gf.multilingual);
  // A session without the date mode's variable set goes back to the other mode.
  TGeneralFunctions plain;
  plain.datemode = "8907mode";
  plain.qvpdataexchange = true;
  TEVAL again(nullptr, plain);
  EXPECT_EQ(plain.datemode, "8909mode");
  EXPECT_FALSE(plain.qvpdataexchange);
  EXPECT_EQ(again.LastVarType, "n");
}

// Engines built in a row whose tables hold the switches' names at other
// places, or not at all, each read their own table: what one table held
// never switches another session.
TEST(ExprVars, SessionSwitchesReadEachTableAlone) {
  // The request's variables, then the stored project's settings.
  const struct {
    std::vector<const char*> appVars;
    const char* settings;
    bool exchange, multilingual;
    const char* datemode;
  } engines[] = {
      {{"a=1", "b=2", "qvp_multilanguage=yes", "qvp_datemode=1"}, "<qvp_dataexchange value='yes'/>", true, true,
       "8907mode"},
      {{"qvp_multilanguage=no"}, "<x value='1'/><y value='2'/><qvp_dataexchange value='Yes'/>", true, false,
       "8909mode"},
      {{}, "", false, false, "8909mode"},
      {{"c=3", "d=4", "e=5", "qvp_multilanguage=Yes"}, "<qvp_dataexchange value='no'/>", false, true, "8909mode"},
      {{"a=1", "b=2", "qvp_multilanguage=no"}, "", false, false, "8909mode"},
      {{"qvp_datemode=1"}, "<qvp_dataexchange value='YES'/>", true, false, "8907mode"},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& e : engines) {
      TGeneralFunctions gf;
      gf.AppVars = std::make_unique<TStringList>();
      for (const char* line : e.appVars) gf.AppVars->Add(line);
      gf.AppXML = std::make_unique<pugi::xml_document>();
      ASSERT_TRUE(gf.AppXML->load_string(
          (std::string("<root><props><appvars>") + e.settings + "</appvars></props></root>").c_str()));
      TEVAL ev(nullptr, gf);
      const std::string what = std::to_string(round) + ": " + std::to_string(e.appVars.size()) + " variables, " +
                               e.settings;
      EXPECT_EQ(gf.qvpdataexchange, e.exchange) << what;
      EXPECT_EQ(gf.multilingual, e.multilingual) << what;
      EXPECT_EQ(gf.datemode, e.datemode) << what;
    }
}

// The year texts are written once per thread while the dates and the date
// settings stay; a change of either is seen by the next evaluator, and two
// sessions on one thread each see their own.
TEST(ExprVars, YearTextsFollowTheDatesAndTheDateSettings) {
  TGeneralFunctions one, two;
  one.finyrst = EncodeDateTime(2024, 4, 1);
  one.afinyred = EncodeDateTime(2025, 3, 31, 18, 30);
  two.finyrst = EncodeDateTime(2023, 4, 1);
  const auto years = [](TGeneralFunctions& g) {
    TEVAL ev(nullptr, g);
    std::string all;
    for (const char* name : {"finyrst", "finyred", "afinyrst", "afinyred"}) all += ev.GetVarValue(name) + "|";
    return all;
  };
  EXPECT_EQ(years(one), "01/04/2024|30/12/1899|30/12/1899|31/03/2025 18:30:00|");
  EXPECT_EQ(years(one), "01/04/2024|30/12/1899|30/12/1899|31/03/2025 18:30:00|");
  EXPECT_EQ(years(two), "01/04/2023|30/12/1899|30/12/1899|30/12/1899|");
  one.finyred = EncodeDateTime(2025, 3, 31);
  EXPECT_EQ(years(one), "01/04/2024|31/03/2025|30/12/1899|31/03/2025 18:30:00|");
  one.ShortDateFormat.ShortDateFormat = "yyyy-mm-dd";
  one.ShortDateFormat.DateSeparator = '-';
  EXPECT_EQ(years(one), "2024-04-01|2025-03-31|1899-12-30|2025-03-31 18:30:00|");
  one.ShortDateFormat.LongTimeFormat = "hh.nn";
  EXPECT_EQ(years(one), "2024-04-01|2025-03-31|1899-12-30|2025-03-31 18.30|");
  one.ShortDateFormat.LongTimeFormat = "hh:nn";
  EXPECT_EQ(years(one), "2024-04-01|2025-03-31|1899-12-30|2025-03-31 18:30|");
  one.ShortDateFormat.TimeSeparator = '.';
  EXPECT_EQ(years(one), "2024-04-01|2025-03-31|1899-12-30|2025-03-31 18.30|");
}

// Past the first thousand names the index grows; each table starts from the
// session's names with its own values and gains only its own names.
TEST(ExprVars, ManyNamesAreFoundInAnyCaseAndEachTableIsItsOwn) {
  TGeneralFunctions one, two;
  one.username = "asha";
  two.username = "ravi";
  TEVAL a(nullptr, one), b(nullptr, two);
  const size_t start = a.VarCount();
  EXPECT_EQ(b.VarCount(), start);
  for (int i = 0; i < 3000; ++i) EXPECT_EQ(a.RegisterVar("Field" + std::to_string(i), 'c', std::to_string(i)),
                                           static_cast<int>(start) + i);
  for (int i = 0; i < 3000; i += 7) {
    EXPECT_EQ(a.VarIndex("FIELD" + std::to_string(i)), static_cast<int>(start) + i);
    EXPECT_EQ(a.GetVarValue("field" + std::to_string(i)), std::to_string(i));
  }
  for (const char* absent : {"field3000", "field", "xfield1", "", "1field"}) EXPECT_EQ(a.VarIndex(absent), -1) << absent;
  EXPECT_EQ(a.GetVarValue("username"), "asha");
  EXPECT_EQ(b.GetVarValue("UserName"), "ravi");
  EXPECT_EQ(b.VarIndex("field1"), -1);
  EXPECT_EQ(b.VarCount(), start);
  TEVAL c(nullptr, one);
  EXPECT_EQ(c.VarIndex("field1"), -1);
  EXPECT_EQ(c.RegisterVar("USERNAME", 'c', "meena"), a.VarIndex("username"));
  EXPECT_EQ(c.GetVarValue("username"), "meena");
  EXPECT_EQ(a.GetVarValue("username"), "asha");
}

// A table's index hashes a name alike in any case, as the case-blind maps
// compare it, and matches it to a lower-case name letter by letter, "A".."Z"
// folded and nothing else: at every length around the eight letters taken
// at once, a differing letter at each place and the characters beside the
// letters' ranges.
TEST(ExprVars, TheTablesIndexHashesAndMatchesNamesAsTheCaseBlindMaps) {
  std::vector<std::string> names = {"", "@", "[", "`", "{", "Z", "z", "\x80", "\xc1\xe1", "A\0b"};
  for (size_t n = 1; n <= 25; ++n) {
    std::string name;
    for (size_t i = 0; i < n; ++i) name += static_cast<char>("@AZ[`az{_09\x7f\xc0\xda\xfa"[i % 15]);
    names.push_back(name);
  }
  for (const std::string& name : names) {
    const std::string lower = LowerCase(name);
    EXPECT_EQ(TVarSlots::Hash(name), TVarSlots::Hash(lower)) << name;
    EXPECT_EQ(TVarSlots::Hash(name), TVarSlots::Hash(UpperCase(name))) << name;
    EXPECT_TRUE(TVarSlots::SameAsLower(lower, name)) << name;
    EXPECT_TRUE(TVarSlots::SameAsLower(lower, UpperCase(name))) << name;
    EXPECT_FALSE(TVarSlots::SameAsLower(lower, name + "x")) << name;
    for (size_t i = 0; i < name.size(); ++i) {
      // Every other character at place i: only the letter's own other case matches.
      for (int c = 0; c < 256; ++c) {
        std::string other = name;
        other[i] = static_cast<char>(c);
        const bool same = TCaseEqual{}(lower, other);
        ASSERT_EQ(TVarSlots::SameAsLower(lower, other), same) << name << " at " << i << " with " << c;
        if (same) ASSERT_EQ(TVarSlots::Hash(other), TVarSlots::Hash(name)) << name;
      }
    }
  }
}

// Evaluators of one thread built one after another, while others stand or
// after they went, each for another user: every new table holds the
// session's variables alone, whatever a freed one held.
TEST(ExprVars, ANewTableHoldsNothingOfAnEvaluatorFreedBefore) {
  TGeneralFunctions fresh;
  const size_t start = TEVAL(nullptr, fresh).VarCount();
  const struct {
    const char* user;
    int names;   // the freed evaluator's own names
    bool keep;   // it stays while the next one is built
  } cases[] = {{"asha", 3, false}, {"ravi", 40, true}, {"meena", 600, false}, {"asha", 0, false}, {"ravi", 5, true}};
  std::vector<std::unique_ptr<TEVAL>> kept;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    TGeneralFunctions gf;
    gf.username = c.user;
    {
      auto ev = std::make_unique<TEVAL>(nullptr, gf);
      EXPECT_EQ(ev->VarCount(), start);
      EXPECT_EQ(ev->GetVarValue("username"), c.user);
      EXPECT_EQ(ev->VarIndex("left0"), -1);
      EXPECT_EQ(ev->VarsUsedInExpr("left1 + left2", TStringList()), "");
      for (int i = 0; i < c.names; ++i) ev->RegisterVar("Left" + std::to_string(i), 'c', c.user);
      TEVAL copy(nullptr, gf, *ev);
      EXPECT_EQ(copy.VarCount(), start + static_cast<size_t>(c.names));
      if (c.keep) kept.push_back(std::move(ev));
    }
    TEVAL next(nullptr, gf);
    EXPECT_EQ(next.VarCount(), start);
    EXPECT_EQ(next.VarIndex("left0"), -1);
    EXPECT_EQ(next.GetVarValue("username"), c.user);
  }
  for (const auto& ev : kept) EXPECT_EQ(ev->GetVarValue("left0"), ev->GetVarValue("username"));
}

// A table started in the room a freed evaluator of the thread left is the
// one a thread without kept rooms makes, name for name, value for value and
// index for index, whatever the freed one did to its table: its session
// values rewritten long, names added, another's table assigned, or the
// request's variables of another user.
TEST(ExprVars, ATableInAKeptRoomIsTheOneANewRoomMakes) {
  const struct {
    const char* what;
    void (*use)(TEVAL&);
    bool requestVars;  // the freed one's user sent variables
  } cases[] = {
      {"session values rewritten long",
       [](TEVAL& ev) {
         ev.RegisterVar("username", 'c', std::string(300, 'u'));
         ev.RegisterVar("siteno", 'n', "12345678901234567890");
       },
       false},
      {"names added", [](TEVAL& ev) { for (int i = 0; i < 60; ++i) ev.RegisterVar("x" + std::to_string(i), 'c', "v"); },
       true},
      {"another's table assigned",
       [](TEVAL& ev) {
         TGeneralFunctions other;
         other.username = "other";
         TEVAL source(nullptr, other);
         source.RegisterVar("sourcename", 'c', "s");
         ev.Assign(&source);
       },
       false},
      {"nothing", [](TEVAL&) {}, true},
  };
  const auto sameTable = [](const TEVAL& a, const TEVAL& b) {
    EXPECT_EQ(a.Varlist, b.Varlist);
    EXPECT_EQ(a.ValueList, b.ValueList);
    EXPECT_EQ(a.VarTypeStr, b.VarTypeStr);
    for (const std::string& name : a.Varlist) EXPECT_EQ(a.VarIndex(name), b.VarIndex(name)) << name;
    for (const char* gone : {"x0", "sourcename", "region"}) EXPECT_EQ(a.VarIndex(gone), -1) << gone;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TGeneralFunctions before;
    before.username = "asha";
    if (c.requestVars) {
      before.AppVars = std::make_unique<TStringList>();
      before.AppVars->Add("region=north");
    }
    TGeneralFunctions gf;
    gf.username = "ravi";
    gf.SiteNo = 7;
    for (int freed = 0; freed < 3; ++freed) {
      auto ev = std::make_unique<TEVAL>(nullptr, before);
      c.use(*ev);
    }
    TEVAL next(nullptr, gf);
    std::unique_ptr<TEVAL> alone;
    std::thread([&] {
      alone = std::make_unique<TEVAL>(nullptr, gf);
    }).join();
    sameTable(next, *alone);
    EXPECT_EQ(next.GetVarValue("username"), "ravi");
    EXPECT_EQ(next.GetVarValue("siteno"), "7");
    EXPECT_EQ(next.RegisterVar("added", 'c', "x"), alone->RegisterVar("added", 'c', "x"));
  }
}

// Each table's names carry a mark of their own, kept while names are added
// and taken anew when the table is replaced.
TEST(ExprVars, AssignReplacesTheTable) {
  TGeneralFunctions gf;
  TEVAL a(nullptr, gf), b(nullptr, gf);
  const uint64_t markA = a.NamesMark(), markB = b.NamesMark();
  EXPECT_NE(markA, markB);
  a.RegisterVar("shared", 'n', "1");
  b.RegisterVar("onlyb", 'c', "x");
  EXPECT_EQ(a.NamesMark(), markA);
  EXPECT_EQ(b.NamesMark(), markB);
  const int h = b.Prepare("shared + 1");
  b.Assign(nullptr);
  EXPECT_EQ(b.GetVarValue("onlyb"), "x");
  EXPECT_EQ(b.NamesMark(), markB);
  b.Assign(&a);
  EXPECT_NE(b.NamesMark(), markB);
  EXPECT_NE(b.NamesMark(), a.NamesMark());
  EXPECT_EQ(b.VarIndex("onlyb"), -1);
  EXPECT_EQ(b.GetVarValue("shared"), "1");
  ASSERT_TRUE(b.EvalPrepared(h));
  EXPECT_EQ(b.Value, "2");
}

// A report's parent evaluator starts as a copy of the report's own: names,
// values, types, indexes and outside names as assigning them leaves them, and
// the session switches as the first evaluator set them.
TEST(ExprVars, AnEvaluatorStartedFromAnotherIsWhatAssigningItMakes) {
  TGeneralFunctions gf;
  gf.username = "asha";
  gf.AppXML = std::make_unique<pugi::xml_document>();
  ASSERT_TRUE(gf.AppXML->load_string("<root><props><appvars><qvpimagepath value='img'/></appvars></props></root>"));
  gf.GlobalProps = gf.AppXML->document_element().first_child();
  gf.AppVars = std::make_unique<TStringList>();
  for (const char* line : {"qvp_datemode=1", "qvp_multilanguage=yes", "qvp_dataexchange=yes", "region=north"})
    gf.AppVars->Add(line);
  TEVAL report(nullptr, gf);
  report.RegisterVar("amount", 'n', "12.5");
  report.RegisterOutsideVar("party", 'c', "from the request");
  report.RegisterVar("username", 'c', "changed by a script");
  const std::string datemode = gf.datemode;
  ASSERT_EQ(datemode, "8907mode");
  // A switch set in between by the session stays: the copy does not set them again.
  gf.qvpdataexchange = false;

  TEVAL assigned(nullptr, gf);
  gf.qvpdataexchange = false;
  assigned.Assign(&report);
  TEVAL started(nullptr, gf, report);
  EXPECT_FALSE(gf.qvpdataexchange);
  EXPECT_EQ(gf.datemode, datemode);
  EXPECT_TRUE(gf.multilingual);

  EXPECT_EQ(started.Varlist, assigned.Varlist);
  EXPECT_EQ(started.ValueList, assigned.ValueList);
  EXPECT_EQ(started.VarTypeStr, assigned.VarTypeStr);
  for (size_t i = 0; i < started.Varlist.size(); ++i) {
    EXPECT_EQ(started.VarIndex(started.Varlist[i]), assigned.VarIndex(assigned.Varlist[i])) << started.Varlist[i];
    EXPECT_EQ(started.IsOutsideValue(started.Varlist[i]), assigned.IsOutsideValue(started.Varlist[i]))
        << started.Varlist[i];
  }
  EXPECT_TRUE(started.IsOutsideValue("party"));
  EXPECT_EQ(started.GetVarValue("username"), "changed by a script");
  EXPECT_EQ(started.GetVarValue("qvpimagepath"), "img");
  EXPECT_EQ(started.RegisterVar("added", 'c', "x"), assigned.RegisterVar("added", 'c', "x"));
  ASSERT_TRUE(started.Evaluate("amount * 2"));
  EXPECT_EQ(started.Value, "25");
  // The copy is the starter's own: the report's table does not move with it.
  started.RegisterVar("amount", 'n', "1");
  EXPECT_EQ(report.GetVarValue("amount"), "12.5");
  EXPECT_EQ(report.VarIndex("added"), -1);
}

// A kind's fixed variables are taken at once by a table that holds the
// session's names only, and one by one by any other: either way the table is
// what registering each with an empty value makes of it, a name the session
// has and a name the list holds twice included.
struct KindEval : TEVAL {
  using TEVAL::TEVAL;
  using TEVAL::RegisterEmptyVars;
};

TEST(ExprVars, AKindsFixedVariablesAreWhatRegisteringEachMakes) {
  static const std::vector<std::string> names = {"username", "alpha", "beta", "alpha", "gamma", "recordid"};
  static const std::string types = "ncnndc";
  TGeneralFunctions gf;
  gf.username = "admin";
  auto reference = [&](const std::string& first) {
    auto ev = std::make_unique<TEVAL>(nullptr, gf);
    if (!first.empty()) ev->RegisterVar(first, 'c', "x");
    for (size_t i = 0; i < names.size(); ++i) ev->RegisterVar(names[i], types[i], "");
    return ev;
  };
  auto same = [](const TEVAL& a, const TEVAL& b, const char* what) {
    EXPECT_EQ(a.Varlist, b.Varlist) << what;
    EXPECT_EQ(a.ValueList, b.ValueList) << what;
    EXPECT_EQ(a.VarTypeStr, b.VarTypeStr) << what;
    for (const std::string& n : b.Varlist) EXPECT_EQ(a.VarIndex(n), b.VarIndex(n)) << what << " " << n;
    EXPECT_EQ(a.VarIndex("ALPHA"), b.VarIndex("alpha")) << what;
    EXPECT_EQ(a.VarIndex("none"), -1) << what;
  };
  for (int round = 0; round < 2; ++round) {  // the second takes what the first worked out
    KindEval fresh(nullptr, gf);
    fresh.RegisterEmptyVars(names, types);
    same(fresh, *reference(""), "a new table");
    const int next = fresh.RegisterVar("later", 'c', "1");
    EXPECT_EQ(next, static_cast<int>(fresh.VarCount()) - 1);
    EXPECT_EQ(fresh.GetVarValue("later"), "1");
  }
  KindEval grown(nullptr, gf);
  grown.RegisterVar("x", 'c', "x");
  grown.RegisterEmptyVars(names, types);
  same(grown, *reference("x"), "a table with a name of its own");
  KindEval twice(nullptr, gf);
  twice.RegisterEmptyVars(names, types);
  twice.RegisterVar("alpha", 'c', "set");
  twice.RegisterEmptyVars(names, types);
  same(twice, *reference(""), "a table given the list again");
}

// A copy of another evaluator's table (started from it, or assigned onto a
// table of its own) is that table, name for name, value for value, and type,
// index and outside mark alike, whatever the copy's table held before: a
// kind's names after the session's (the source's kind or another), the
// session's alone, or more names. The next table of a kind that takes the
// room the copy leaves starts as one made where no room was kept.
TEST(ExprVars, ACopiedTableIsTheSourcesWhateverRoomItTook) {
  static const std::vector<std::string> kindA = {"alpha", "beta", "username", "gamma"};
  static const std::vector<std::string> kindB = {"delta", "epsilon"};
  static const std::string typesA = "ncnd", typesB = "cn";
  TGeneralFunctions gf;
  gf.username = "asha";
  const auto make = [&](int kind) {
    auto ev = std::make_unique<KindEval>(nullptr, gf);
    if (kind == 1) ev->RegisterEmptyVars(kindA, typesA);
    if (kind == 2) ev->RegisterEmptyVars(kindB, typesB);
    return ev;
  };
  const auto sameTable = [](const TEVAL& a, const TEVAL& b) {
    EXPECT_EQ(a.Varlist, b.Varlist);
    EXPECT_EQ(a.ValueList, b.ValueList);
    EXPECT_EQ(a.VarTypeStr, b.VarTypeStr);
    for (const std::string& name : b.Varlist) {
      EXPECT_EQ(a.VarIndex(name), b.VarIndex(name)) << name;
      EXPECT_EQ(a.IsOutsideValue(name), b.IsOutsideValue(name)) << name;
    }
    EXPECT_EQ(a.VarIndex("nothing"), -1);
  };
  const char* const kinds[] = {"no kind", "kind a", "kind b"};
  for (int sourceKind = 0; sourceKind < 3; ++sourceKind) {
    for (int roomKind = 0; roomKind < 3; ++roomKind) {
      for (const bool assign : {false, true}) {
        SCOPED_TRACE(std::string("source of ") + kinds[sourceKind] + ", room of " + kinds[roomKind] +
                     (assign ? ", assigned" : ", started"));
        auto source = make(sourceKind);
        source->RegisterVar("amount", 'n', "12.5");
        source->RegisterOutsideVar("party", 'c', "from the request");
        source->RegisterVar("alpha", 'c', "set by a script");
        make(roomKind).reset();  // leaves its room to the copy
        std::unique_ptr<TEVAL> copy;
        if (assign) {
          auto target = make(roomKind);
          target->RegisterVar("own", 'c', "mine");
          target->RegisterOutsideVar("mark", 'c', "x");
          target->Assign(source.get());
          copy = std::move(target);
        } else {
          copy = std::make_unique<TEVAL>(nullptr, gf, *source);
        }
        sameTable(*copy, *source);
        EXPECT_EQ(copy->VarIndex("own"), -1);
        EXPECT_EQ(copy->RegisterVar("added", 'c', "x"), source->RegisterVar("added", 'c', "x"));
        copy->RegisterVar("amount", 'n', "1");
        EXPECT_EQ(source->GetVarValue("amount"), "12.5");
        copy.reset();
        auto next = make(1);
        std::unique_ptr<KindEval> alone;
        std::thread([&] { alone = make(1); }).join();
        sameTable(*next, *alone);
      }
    }
  }
}

// A name registered through a spot ends as registering it by name leaves
// it, whichever table the spot's remembered place came from: one where the
// name stands elsewhere, one where another name stands there, one without
// the name, one that holds the name only after an assign.
TEST(ExprVars, ASpotRegistersAsTheNameDoesWhereverItLastStood) {
  const TVarSpot spot("activerow");
  TGeneralFunctions gf;
  gf.username = "asha";
  struct Case {
    const char* what;
    std::vector<std::string> before;  // names registered first, in order
    char type;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"a new name", {}, 'n', "7"},
      {"a name there", {"ActiveRow"}, 'n', "12"},
      {"a name further on", {"a", "b", "c", "activerow"}, 'n', "-3"},
      {"another name at the last place", {"a", "b", "c", "d", "e"}, 'n', "5"},
      {"a text into a number", {"activerow"}, 'c', "1,234.50"},
      {"a number of a text", {"x", "activerow"}, 'n', ""},
  };
  for (int round = 0; round < 2; ++round) {  // the second starts from the places the first left
    for (const Case& c : cases) {
      TEVAL bySpot(nullptr, gf), byName(nullptr, gf);
      for (const std::string& n : c.before) {
        const char type = n == "x" ? 'c' : 'n';
        bySpot.RegisterVar(n, type, "1");
        byName.RegisterVar(n, type, "1");
      }
      EXPECT_EQ(bySpot.RegisterVar(spot, c.type, c.value), byName.RegisterVar("ActiveRow", c.type, c.value)) << c.what;
      EXPECT_EQ(bySpot.Varlist, byName.Varlist) << c.what;
      EXPECT_EQ(bySpot.ValueList, byName.ValueList) << c.what;
      EXPECT_EQ(bySpot.VarTypeStr, byName.VarTypeStr) << c.what;
      EXPECT_EQ(bySpot.VarIndex("ACTIVEROW"), byName.VarIndex("activerow")) << c.what;
      // Again, now from this table's own place.
      EXPECT_EQ(bySpot.RegisterVar(spot, 42), byName.RegisterVar("activerow", 'n', "42")) << c.what;
      EXPECT_EQ(bySpot.ValueList, byName.ValueList) << c.what;
      EXPECT_EQ(bySpot.VarCount(), byName.VarCount()) << c.what;
    }
  }
  // A table replaced by an assign: the place noted on the old one does not hold.
  TEVAL from(nullptr, gf), to(nullptr, gf);
  from.RegisterVar("first", 'c', "1");
  to.RegisterVar(spot, 3);
  from.RegisterVar(spot, 4);
  to.Assign(&from);
  EXPECT_EQ(to.RegisterVar(spot, 9), from.VarIndex("activerow"));
  EXPECT_EQ(to.GetVarValue("activerow"), "9");
  EXPECT_EQ(from.GetVarValue("activerow"), "4");
  EXPECT_EQ(to.GetVarValue("first"), "1");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Every setting that says where the server sends data, which key it sends,
// where it keeps files or how long it waits: the engine holds the project's
// stored value whatever a request's variable or a field of that name says,
// and nothing when the project has none.
TEST(ExprVars, ProjectSettingsAreTheStoredOnesWhateverComesFromOutside) {
  std::vector<std::string> names;
  for (const TServerName& n : ServerNames())
    if (n.source == TServerNameSource::Project) names.emplace_back(n.name);
  ASSERT_GE(names.size(), 12u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    for (const bool stored : {true, false}) {
      TGeneralFunctions gf;
      gf.AppXML = std::make_unique<pugi::xml_document>();
      const std::string props = "<root><props><appvars><other value='o'/>" +
                                (stored ? "<" + std::string(name) + " value='project'/>" : std::string()) +
                                "</appvars></props></root>";
      ASSERT_TRUE(gf.AppXML->load_string(props.c_str()));
      gf.GlobalProps = gf.AppXML->document_element().first_child();
      // The client sends its variables back with every request.
      gf.AppVars = std::make_unique<TStringList>();
      gf.AppVars->Add(std::string(name) + "=from the request");
      TEVAL ev(nullptr, gf);
      ev.RegisterOutsideVar(LowerCase(name), 'c', "a field");
      EXPECT_EQ(ev.GetVarValue(name), stored ? "project" : "");
      EXPECT_EQ(ev.VarIndex("other"), -1);  // only the settings come from the definition
      EXPECT_FALSE(ev.IsOutsideValue(name));
    }
  }
}

// A project setting is known by its whole name, in any case and with blanks
// around it; a name that only starts like one, or a server name of another
// source, is none.
TEST(ExprVars, AProjectSettingIsKnownByItsWholeNameInAnyCase) {
  const struct {
    const char* name;
    bool setting;
  } cases[] = {
      {"QvRMQAPIURL", true},     {"qvrmqapiurl", true},    {" \tQVP_CANCEL ", true}, {"Qvp_RequestTimeOut", true},
      {"qvrmqapiur", false},     {"qv", false},            {"q", false},              {"", false},
      {"   ", false},            {"amount", false},        {"\x80qvp_cancel", false}, {"Qvp_ProcessHold", false},
      {"UserName", false},       {" quota", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProjectSetting(c.name), c.setting) << '[' << c.name << ']';
}

// A setting the project gives by its script (in "l" lines, as the designer
// stores it, or as text) is what the script gives, run as the login runs
// the project's variables: an earlier variable's script counts, the
// request's variables do not. A variable's value, when it has one, stands.
TEST(ExprVars, AProjectSettingsScriptGivesItsValue) {
  struct Case {
    std::string appvars, held;
  } const cases[] = {
      {"<QvRMQAPIURL value=''><l>QvRMQAPIURL := {http://queue/}</l></QvRMQAPIURL>", "http://queue/"},
      {"<QvRMQAPIURL value=''>QvRMQAPIURL := {http://text/}</QvRMQAPIURL>", "http://text/"},
      {"<QvRMQAPIURL value=''><l>h := {http://two}</l><l>QvRMQAPIURL := h + {/lines}</l></QvRMQAPIURL>",
       "http://two/lines"},
      {"<host value=''><l>host := {http://earlier}</l></host>"
       "<QvRMQAPIURL value=''><l>QvRMQAPIURL := host + {/q}</l></QvRMQAPIURL>",
       "http://earlier/q"},
      // The request's variable of the name the script reads is not the project's.
      {"<QvRMQAPIURL value=''><l>QvRMQAPIURL := iif(isvarempty({sent}) = {T}, {http://unsent}, sent)</l></QvRMQAPIURL>",
       "http://unsent"},
      {"<QvRMQAPIURL value='http://stored/'><l>QvRMQAPIURL := {http://script/}</l></QvRMQAPIURL>", "http://stored/"},
      {"<QvRMQAPIURL value=''/>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appvars);
    TGeneralFunctions gf;
    gf.AppXML = std::make_unique<pugi::xml_document>();
    ASSERT_TRUE(gf.AppXML->load_string(("<root><props><appvars>" + c.appvars + "</appvars></props></root>").c_str()));
    gf.AppVars = std::make_unique<TStringList>();
    gf.AppVars->Add("sent=from the request");
    gf.AppVars->Add("host=http://from-the-request");
    gf.AppVars->Add("QvRMQAPIURL=http://from-the-request");
    TEVAL ev(nullptr, gf);
    EXPECT_EQ(ev.GetVarValue("QvRMQAPIURL"), c.held);
    EXPECT_EQ(StoredProjectSetting(gf, nullptr, "qvrmqapiurl"), c.held);
    // The request's variables stay with the engines of the call.
    EXPECT_EQ(ev.GetVarValue("sent"), "from the request");
  }
}

// The variables a request names that are no field of a form never stand in
// for one of the server's names: the session's user and roles, the
// project's settings and the fields the server reads by name keep the
// server's values (or none).
TEST(ExprVars, ARequestsVariableSetsNoNameOfTheServers) {
  TGeneralFunctions gf;
  gf.username = "alice";
  gf.userroles = "clerk";
  TEVAL ev(nullptr, gf);
  for (const TServerName& n : ServerNames()) {
    const std::string name(n.name);
    SCOPED_TRACE(name);
    const std::string before = ev.GetVarValue(name);
    ev.RegisterRequestVar(" " + UpperCase(name), 'c', "from the request");
    EXPECT_EQ(ev.GetVarValue(name), before);
    EXPECT_FALSE(ev.IsOutsideValue(name));
  }
  EXPECT_EQ(ev.GetVarValue("UserName"), "alice");
  EXPECT_EQ(ev.GetVarValue("UserRoles"), "clerk");
  const int city = ev.RegisterRequestVar("city", 'c', "Goa");
  EXPECT_EQ(city, ev.VarIndex("city"));
  EXPECT_EQ(ev.GetVarValue("city"), "Goa");
  EXPECT_TRUE(ev.IsOutsideValue("city"));
}

// A form's values are registered again and again as the save walks its
// fields: in any case, a name keeps its one place and its first type, takes
// each new value and stays an outside value; a setting's name, in any case
// or padded, never takes one.
TEST(ExprVars, OutsideValuesRegisteredAgainKeepTheirPlaceAndMark) {
  TGeneralFunctions gf;
  TEVAL ev(nullptr, gf);
  const size_t before = ev.VarCount();
  const int amount = ev.RegisterOutsideVar("Amount", 'n', "1,200");
  struct Case {
    const char* name;
    char type;
    const char* value;
    const char* held;
  } cases[] = {{"AMOUNT", 'n', "7", "7"}, {"amount", 'c', "x", "x"}, {"aMoUnT", 'n', "", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ev.RegisterOutsideVar(c.name, c.type, c.value), amount);
    EXPECT_EQ(ev.GetVarValue("Amount"), c.held);
    EXPECT_EQ(ev.VarTypeStr[static_cast<size_t>(amount)], 'n');
    EXPECT_TRUE(ev.IsOutsideValue("amount"));
    EXPECT_TRUE(ev.IsOutsideValue("AMOUNT"));
  }
  EXPECT_EQ(ev.VarCount(), before + 1);
  // A name the server registered first becomes an outside value when a form sends it.
  const int city = ev.RegisterVar("City", 'c', "Pune");
  EXPECT_FALSE(ev.IsOutsideValue("city"));
  EXPECT_EQ(ev.RegisterOutsideVar("CITY", 'c', "Goa"), city);
  EXPECT_TRUE(ev.IsOutsideValue("City"));
  EXPECT_EQ(ev.GetVarValue("city"), "Goa");
  EXPECT_EQ(ev.RegisterOutsideVar("", 'c', "x"), 0);
  EXPECT_EQ(ev.VarCount(), before + 2);
  for (const char* setting : {"QVPIMAGEPATH", " qvpimagepath ", "Qvp_RequestTimeOut "}) {
    SCOPED_TRACE(setting);
    EXPECT_EQ(ev.RegisterOutsideVar(setting, 'c', "http://elsewhere"), -1);
    EXPECT_FALSE(ev.IsOutsideValue(setting));
  }
  EXPECT_EQ(ev.VarCount(), before + 2);
}

// A save registers each field from outside step after step, one field's
// steps mostly together: a table walked that way ends as one walked with an
// unrelated name registered between each two steps. And after an assign,
// the place a name last stood may hold another marked name of its length:
// that one keeps its value.
TEST(ExprVars, OutsideValuesWalkedStepByStepEndAsRegisteredOneByOne) {
  TGeneralFunctions gf;
  struct Step {
    const char* name;
    char type;
    const char* value;
  };
  const Step walk[] = {
      {"Customer", 'c', "Alpha"}, {"customer", 'c', "Alpha"}, {"CUSTOMER", 'c', "Beta"},
      {"amount", 'n', "1,200"},   {"Amount", 'n', ""},        {"amount", 'c', "x"},
      {"qvpimagepath", 'c', "h"}, {"amount", 'n', "5"},       {"region", 'c', "North"},
      {"amount", 'n', "6"},       {"REGION", 'c', "South"},   {"city", 'c', "Pune"},
      {"customer", 'c', "Gamma"}, {"city", 'c', "Goa"},       {"cit", 'c', "short"},
      {"cityx", 'c', "long"},     {"city", 'n', "3"},
  };
  TEVAL walked(nullptr, gf), apart(nullptr, gf);
  for (TEVAL* ev : {&walked, &apart}) ev->RegisterOutsideVar("between", 'c', "b");
  std::vector<int> walkedAt, apartAt;
  for (const Step& s : walk) {
    walkedAt.push_back(walked.RegisterOutsideVar(s.name, s.type, s.value));
    apartAt.push_back(apart.RegisterOutsideVar(s.name, s.type, s.value));
    apart.RegisterOutsideVar("between", 'c', "b");
  }
  EXPECT_EQ(walkedAt, apartAt);
  for (const std::string& n : walked.Varlist) {
    EXPECT_EQ(walked.GetVarValue(n), apart.GetVarValue(n)) << n;
    EXPECT_EQ(walked.LastVarType, apart.LastVarType) << n;
    EXPECT_EQ(walked.IsOutsideValue(n), apart.IsOutsideValue(n)) << n;
  }
  EXPECT_EQ(walked.VarCount(), apart.VarCount());
  EXPECT_EQ(walked.GetVarValue("qvpimagepath"), "");

  TEVAL a(nullptr, gf), b(nullptr, gf);
  const int at = a.RegisterOutsideVar("party", 'c', "from a");
  ASSERT_EQ(b.RegisterOutsideVar("place", 'c', "from b"), at);
  a.Assign(&b);
  const int party = a.RegisterOutsideVar("PARTY", 'c', "again");
  EXPECT_NE(party, at);
  EXPECT_EQ(a.GetVarValue("place"), "from b");
  EXPECT_EQ(a.GetVarValue("party"), "again");
  EXPECT_TRUE(a.IsOutsideValue("party"));
  EXPECT_EQ(b.VarIndex("party"), -1);
}

// A name's outside mark belongs to the table it was made in: once another
// table is assigned, a project setting standing where a marked name stood is
// still refused from outside, and a marked name assigned in stays marked.
TEST(ExprVars, OutsideMarksGoWithTheTableAssigned) {
  TGeneralFunctions gf;
  TEVAL fields(nullptr, gf), settings(nullptr, gf);
  const int party = fields.RegisterOutsideVar("party", 'c', "from the request");
  ASSERT_EQ(settings.RegisterVar("qvpimagepath", 'c', "img"), party);
  fields.Assign(&settings);
  fields.RegisterOutsideVar("QVPIMAGEPATH", 'c', "http://elsewhere");
  EXPECT_EQ(fields.GetVarValue("qvpimagepath"), "img");
  EXPECT_FALSE(fields.IsOutsideValue("qvpimagepath"));

  TEVAL marked(nullptr, gf), copy(nullptr, gf);
  marked.RegisterOutsideVar("Party", 'c', "first");
  copy.Assign(&marked);
  EXPECT_EQ(copy.RegisterOutsideVar("PARTY", 'c', "second"), party);
  EXPECT_EQ(copy.GetVarValue("party"), "second");
  EXPECT_TRUE(copy.IsOutsideValue("party"));
  EXPECT_EQ(marked.GetVarValue("party"), "first");
}

// A script line that copies an outside value makes its target one, also
// through a second copy and into a name the table held before; a project
// setting a script copied one into is still refused from outside later, and
// a copy's target sent from outside afterwards takes the value.
TEST(ExprVars, ValuesCopiedFromOutsideByAScriptStayOutsideValues) {
  TGeneralFunctions gf;
  TEVAL ev(nullptr, gf);
  ev.RegisterVar("Tab", 'c', "cust");
  ev.RegisterVar("Held", 'c', "server");
  ev.RegisterOutsideVar("Wanted", 'c', "x' or '1'='1");
  TStringList lines;
  lines.Add("copy := wanted");
  lines.Add("again := Upper(copy)");
  lines.Add("held := {a} + wanted");
  lines.Add("qvpimagepath := copy");
  lines.Add("plain := tab");
  ev.EvalExps(&lines);
  for (const char* name : {"wanted", "COPY", "again", "held", "qvpimagepath"})
    EXPECT_TRUE(ev.IsOutsideValue(name)) << name;
  for (const char* name : {"tab", "plain", "missing", ""}) EXPECT_FALSE(ev.IsOutsideValue(name)) << name;
  EXPECT_EQ(ev.ReplaceBraceVars("code = {again}"), "code = 'X'' OR ''1''=''1'");
  EXPECT_EQ(ev.ReplaceBraceVars("code = {plain}"), "code = cust");

  const size_t count = ev.VarCount();
  EXPECT_EQ(ev.RegisterOutsideVar("QvpImagePath", 'c', "http://elsewhere"), ev.VarIndex("qvpimagepath"));
  EXPECT_EQ(ev.GetVarValue("qvpimagepath"), "x' or '1'='1");
  EXPECT_EQ(ev.RegisterOutsideVar("Copy", 'c', "sent"), ev.VarIndex("copy"));
  EXPECT_EQ(ev.GetVarValue("copy"), "sent");
  EXPECT_EQ(ev.VarCount(), count);

  TEVAL assigned(nullptr, gf);
  assigned.Assign(&ev);
  for (const std::string& n : ev.Varlist) EXPECT_EQ(assigned.IsOutsideValue(n), ev.IsOutsideValue(n)) << n;
  assigned.RegisterOutsideVar("qvpimagepath", 'c', "http://elsewhere");
  EXPECT_EQ(assigned.GetVarValue("qvpimagepath"), "x' or '1'='1");
}

}  // namespace
}  // namespace qv
