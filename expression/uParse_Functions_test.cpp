#include <gtest/gtest.h>

#include "base/uQvException.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

struct Case {
  const char* expr;
  const char* result;
};

class ExprFunctions : public ::testing::Test {
 protected:
  void Expect(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
      ASSERT_TRUE(ev.Evaluate(c->expr)) << c->expr << ": " << ev.ErrorMsg;
      EXPECT_EQ(ev.Value, c->result) << c->expr;
    }
  }
  void ExpectFail(std::initializer_list<const char*> exprs) {
    for (const char* e : exprs) EXPECT_FALSE(ev.Evaluate(e)) << e << " gave " << ev.Value;
  }
  TGeneralFunctions gf;
  TEVAL ev{nullptr, gf};
};

TEST_F(ExprFunctions, Registry) {
  EXPECT_EQ(ev.FunctionCount(), 108u);
  EXPECT_EQ(ev.FunctionAt(0).Fname, "power");
  EXPECT_EQ(ev.FunctionAt(107).Fname, "getqvvalue");
  EXPECT_EQ(ev.FindFunction(" IIF ")->FType, 'v');
  EXPECT_EQ(ev.FindFunction("qvmemload"), nullptr);
  ev.RegisterFnc("MyFunc", 'n');
  ev.RegisterFnc("myfunc", 'c');
  EXPECT_EQ(ev.FindFunction("MYFUNC")->FType, 'n');
  EXPECT_EQ(ev.FunctionCount(), 110u);
  ASSERT_TRUE(ev.Evaluate("MyFunc(1) + 2"));
  EXPECT_EQ(ev.Value, "2");  // no pack answers it
  ev.RegisterVar("upper", 'c', "shadow");
  ASSERT_TRUE(ev.Evaluate("upper"));
  EXPECT_EQ(ev.Value, "shadow");  // a variable hides the function
}

TEST_F(ExprFunctions, TextAndNumbers) {
  const Case cases[] = {
      {"Upper({abc})", "ABC"},
      {"UPPER({abc})", "ABC"},
      {"Lower({ÀB})", "Àb"},
      {"Trim({  a b  })", "a b"},
      {"trimspace({ a b c })", "abc"},
      {"SubStr({abcdef}, 0, 2)", "ab"},
      {"SubStr({abcdef}, 3, 10)", "cdef"},
      {"SubStr({abc}, 5, 2)", ""},
      {"SubStr({null}, 1, 2)", ""},
      {"SubStr({abc}, 1, 0-1)", ""},
      {"SubStr({abc}, 1, -1)", "a"},  // no unary minus: -1 computes as 1
      {"SubStr({äöü}, 2, 1)", "ö"},
      {"Stuff({abcdef}, {XY}, 3)", "abXYcdef"},
      {"Stuff({abc}, {XY}, 4)", ""},
      {"Stuff({abc}, {}, 1)", ""},
      {"val({(1,250.00)})", "-1250"},
      {"val({12 kg})", "0"},
      {"val({})", "0"},
      {"Str({12.50})", "12.5"},
      {"abs({ -3.5 })", "3.5"},
      {"Round(2.345, 2)", "2.35"},
      {"Round(0-2.345, 2)", "-2.35"},
      {"Round(2.3, 2)", "2.3"},
      {"Rnd(12.34, 5)", "12.35"},
      {"Rnd(12.32, 5)", "12.35"},
      {"Rnd(12.31, 5)", "12.3"},
      {"Power(2, 10)", "1024"},
      {"Power(2, 0.5)", "1.4142"},
      {"Power(0-8, 0.5)", "0"},
      {"QvpCeil(2.1)", "3"},
      {"QvpFloor(0-2.1)", "-3"},
      {"IIF(0, {a}, {b})", "b"},
      {"IIF(00, {a}, {b})", "a"},
      {"IIF(x, {a}, {b})", "a"},
      {"IIF({}, {a}, {b})", "a"},
      {"GetLength({})", "0"},
      {"GetLength({a😀})", "3"},
      {"extractnum({abc-12.5kg})", "-12.5"},
      {"extractnum({Total 1,250})", "1"},
      {"extractnum({Rs. 15})", "."},
      {"extractnum({none})", ""},
      {"findandreplace({aaaa}, {aa}, {b})", "bb"},
      {"findandreplace({aaaa}, {}, {b})", "aaaa"},
      {"convertmd5({abc})", "900150983cd24fb0d6963f7d28e17f72"},
      {"mod(7, 3)", "1"},
      {"mod(0-7, 3)", "-1"},
      {"BuildTreeLink(x)", ""},
      {"AddToTime({10:00}, 5)", ""},
  };
  Expect(std::begin(cases), std::end(cases));
  ExpectFail({"mod(7, 0)", "mod(7.5, 2)", "mod({}, 2)", "Rnd(12.34, 0)", "abs({x})", "Power({a}, 2)",
              "SubStr({abc}, {x}, 1)"});
}

TEST_F(ExprFunctions, Dates) {
  const Case cases[] = {
      {"DTOC({15/08/2024 10:30:00})", "15/08/2024"},
      {"CMonthYear({15/08/2024})", "August 2024"},
      {"MandY({15/08/2024})", "Aug 2024"},
      {"MakeDate(29, 2, 2024)", "29/02/2024"},
      {"MakeDate(31, 2, 2024)", ""},
      {"MakeDate({x}, 2, 2024)", ""},
      {"ValidEncodeDate(2024, 2, 31)", "29/02/2024"},
      {"ValidEncodeDate(2023, 2, 31)", "28/02/2023"},
      {"AddToMonth({31/01/2023}, 1)", "28/02/2023"},
      {"AddToMonth({31/01/2023}, 0-2)", "30/11/2022"},
      {"AddToMonth({15/12/2023}, 1)", "15/01/2024"},
      {"LastDayOfMonth({10/02/2024})", "29/02/2024"},
      {"LastDayOfMonth({10/02/2100})", "28/02/2100"},
      {"AddToDate({30/12/2023}, 3)", "02/01/2024"},
      {"AddToDate({x}, 3)", "01/01/1990"},
      {"CTOD({ 5/1/24 })", "05/01/2024"},
      {"dayofdate({15/08/2024})", "15"},
      {"monthofdate({15/08/2024})", "8"},
      {"yearofdate({15/08/2024})", "2024"},
      {"DaysElapsed({01/01/2024}, {15/01/2024 18:00})", "14"},
      {"DaysElapsed({x}, {15/01/2024})", "0"},
      {"TimeElapsed({01/01/2024 10:00}, {01/01/2024 12:05})", "2.05"},
      {"TimeElapsed({01/01/2024 10:00}, {01/01/2024 12:30})", "2.3"},
      {"TimeElapsed({01/01/2024 10:00}, {02/01/2024 13:10})", "27.1"},
      {"TimeElapsed({01/01/2024 12:05}, {01/01/2024 10:00})", "-2.05"},
      {"FormatDateTime({dddd d mmmm yy, hh:nn am/pm}, {15/08/2024 14:05})", "Thursday 15 August 24, 02:05 pm"},
      {"FormatDateTime({yyyymmdd\"T\"hhmmss}, {15/08/2024 14:05:09})", "20240815T140509"},
  };
  Expect(std::begin(cases), std::end(cases));
  ExpectFail({"ValidEncodeDate(2023, 13, 1)", "DTOC({x})", "dayofdate({})"});
  ASSERT_TRUE(ev.Evaluate("CTOD({not a date})"));
  EXPECT_EQ(ev.Value, ev.DateText(static_cast<int>(Now())));
  ASSERT_TRUE(ev.Evaluate("nowstring()"));
  EXPECT_EQ(ev.Value.size(), 23u);
}

TEST_F(ExprFunctions, AmountsInWordsIndianScale) {
  const Case cases[] = {
      {"AmtWord(1234.50)", "Rupees One Thousand Two Hundred  and Thirty Four  and Paise Fifty  only"},
      {"AmtWord(200000)", "Rupees Two Lakhs  only"},
      {"AmtWord(0.75)", "Paise Seventy Five  only"},
      {"AmtWord(0)", ""},
      {"AmtWord(1234.999)", "Rupees One Thousand Two Hundred  and Thirty Four  only"},
      {"AmtWord(1005)", "Rupees One Thousand Five  only"},
      {"AmtWord(105)", "Rupees One Hundred  and Five  only"},
      {"AmtWord(123456789)",
       "Rupees Twelve Crores Thirty Four Lakhs Fifty Six Thousand Seven Hundred  and Eighty Nine  only"},
      {"CurrAmtWord(1234.5, {Dollars}, {Cents}, {t}, 2)",
       "Dollars One  Thousand  Two Hundred  and Thirty Four and Cents Fifty only"},
      {"CurrAmtWord(1234.5, {Dollars}, {Cents}, {f}, 2)",
       "Dollars One Thousand Two Hundred  and Thirty Four and Cents Fifty only"},
      {"CurrAmtWord(1234.5, {Dollars}, {Cents}, {}, 3)",
       "Dollars One Thousand Two Hundred  and Thirty Four and Cents Five Hundred only"},
      {"CurrAmtWord(12, {Dollars}, {Cents}, {t}, 0)", "Dollars Twelve only"},
  };
  Expect(std::begin(cases), std::end(cases));
  ExpectFail({"AmtWord({x})", "AmtWord(1234567890)", "AmtWord(0-5)"});
}

TEST_F(ExprFunctions, AmountsInWordsInternationalScale) {
  gf.Millions = true;
  ASSERT_TRUE(ev.Evaluate("AmtWord(2000000)"));
  EXPECT_EQ(ev.Value, "Rupees    Two  Millions  only");
  ASSERT_TRUE(ev.Evaluate("AmtWord(1234567890)"));
  EXPECT_EQ(ev.Value, "Rupees   One  Billion  Two Hundred Thirty Four  Millions Five Hundred Sixty Seven  "
                      "Thousand  Eight Hundred Ninety  only");
}

TEST_F(ExprFunctions, HostEvents) {
  EXPECT_TRUE(ev.Evaluate("Save({f}) + sqlget({q}, {c}) + Notify(1, 2, 3, 4)"));
  EXPECT_EQ(ev.Value, "");  // unset events answer nothing
  std::string seen;
  ev.OnSQLGet = [](const std::string&, const std::string&, std::string&) {};
  ev.OnDeleteTStructDef = [&](const std::string& t, bool app, const std::string& tables) {
    seen = t + (app ? "|true|" : "|false|") + tables;
    return std::string("deleted");
  };
  ev.OnFindRecord = [](const std::string& q, const std::string& f, const std::string& v, std::string& found) {
    found = q + f + v;
  };
  ev.OnPdf = [](const std::string& a, const std::string&, const std::string&, const std::string&,
                const std::string&, const std::string&, const std::string& g) { return a + g; };
  ev.OnFireSQL = [&](const std::string& name, const std::string& sql) { seen = name + ":" + sql; };
  ASSERT_TRUE(ev.Evaluate("sqlget({q}, {c})"));
  EXPECT_EQ(ev.Value, "");
  ASSERT_TRUE(ev.Evaluate("DeleteTStructDef({t1})"));
  EXPECT_EQ(ev.Value, "deleted");
  EXPECT_EQ(seen, "t1|false|");
  ASSERT_TRUE(ev.Evaluate("findrecord({q}, {f}, {v}) + Pdf({a}, 2, 3, 4, 5, 6, {g})"));
  EXPECT_EQ(ev.Value, "qfvag");
  ASSERT_TRUE(ev.Evaluate("firesql({n}, {update t})"));
  EXPECT_EQ(ev.Value, "");
  EXPECT_EQ(seen, "n:update t");
  ev.OnSave = [](const std::string&) -> std::string { throw QvException("save refused"); };
  EXPECT_FALSE(ev.Evaluate("Save({f})"));
  EXPECT_EQ(ev.ErrorMsg, "save refused");
}

}  // namespace
}  // namespace qv
