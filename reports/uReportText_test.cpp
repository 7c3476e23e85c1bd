// The engine's text rules that need no database: time arithmetic, comma
// text, request values in placeholders, selection-table names, number texts
// and column text breaks; a definition node's codes and named children read
// in one pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "base/uQvException.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "reports/uDunmereQuery.h"
#include "foundation/uCommaText.h"
#include "reports/uReportNumbers.h"
#include "reports/uReportJson.h"
#include "reports/uReportSqlText.h"
#include "reports/uColumnCodes.h"
#include "reports/uReportNode.h"

namespace qv {
namespace {

// A node's codes and named children read in one pass are the nodes and
// texts its search by name finds: the first of a repeated name, a named
// instruction as well as an element, none for a name it lacks or a code
// written otherwise (capitals, leading zeros, beyond a69).
TEST(DefinitionNode, ReadInOnePassAsSearchedByName) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<m cat=\"iview\"><a0>name</a0><a2>first</a2><a2>second</a2><?a11 true?>"
                              "<a11>True</a11><A63>true</A63><a063>true</a063><a70>x</a70><a64/><b9>head</b9>"
                              "<b9>again</b9><b1>Verdana</b1><?b10 pi?><actions/><a>z</a><a6x>y</a6x><a05>lead</a05><a5>5</a5><a500>x</a500></m>",
                              pugi::parse_default | pugi::parse_pi));
  const pugi::xml_node m = doc.document_element();
  const TColumnCodes codes(m);
  for (int n = 0; n < 70; ++n) {
    const std::string code = "a" + std::to_string(n);
    EXPECT_EQ(codes.Node(n), m.child(code.c_str())) << code;
    EXPECT_EQ(codes.Text(n), ReportCode(m, code.c_str())) << code;
    EXPECT_EQ(codes.IsTrue(n), ReportCodeIsTrue(m, code.c_str())) << code;
  }
  const std::array<const char*, 10> names = {"b9", "b10", "b11", "b1", "actions", "a2", "A63", "b9", "a", "a111"};
  const auto found = FirstChildrenNamed<10>(m, names);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(found[i], m.child(names[i])) << names[i];
    EXPECT_EQ(CodeIsTrue(found[i]), ReportCodeIsTrue(m, names[i])) << names[i];
  }
  EXPECT_FALSE(FirstChildrenNamed<1>(pugi::xml_node(), {"b9"})[0]);
}

TEST(CalcTime, AddsSubtractsMultipliesInHoursAndMinutes) {
  struct Case {
    const char *a, *b, *op, *want;
  } cases[] = {
      {"1.30", "0.45", "+", "2.15"}, {"1.45", "0.30", "+", "2.15"}, {"2.05", "3.10", "-", "-1.05"},
      {"0.30", "1.00", "-", "-0.30"}, {"1:30", "30", "+", "2.00"},  {"2.00", "0.30", "*", "60.00"},
      {"1.5", "", "+", "1.05"},       {"1.50", "", "+", "1.50"},    {"-1.05", "1.05", "+", "0.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TDunmereQuery::CalcTime(c.a, c.b, c.op), c.want) << c.a << c.op << c.b;
}

TEST(CalcTime, RejectsBadPartsAndDivisionByZero) {
  EXPECT_THROW(TDunmereQuery::CalcTime("1.", "1.00", "+"), QvException);
  EXPECT_THROW(TDunmereQuery::CalcTime("ab", "1.00", "+"), QvException);
  EXPECT_THROW(TDunmereQuery::CalcTime("1.00", "0", "/"), QvException);
}

TEST(CommaText, RoundTripsEntriesWithCommasQuotesBlanksAndLineBreaks) {
  TStringList list;
  for (const char* v : {"plain", "x,y", "say \"hi\"", "two words", "", "line\nbreak", "0"}) list.Add(v);
  const std::string text = CommaText(list);
  EXPECT_EQ(text, "plain,\"x,y\",\"say \"\"hi\"\"\",\"two words\",,\"line\nbreak\",0");
  TStringList back;
  SetCommaText(back, text);
  EXPECT_EQ(back.Items(), list.Items());
  EXPECT_EQ(CommaTextEnd(text + "\nnext=1", 0), text.size());

  TStringList one;
  one.Add("");
  EXPECT_EQ(CommaText(one), "\"\"");
  SetCommaText(back, "\"\"");
  EXPECT_EQ(back.Items(), one.Items());
}

TEST(SqlPlaceholderValue, KeepsRequestDataOutOfTheStatementStructure) {
  EXPECT_EQ(SqlPlaceholderValue("postgre", "reg", "x' or '1'='1", true), "x'' or ''1''=''1");
  EXPECT_EQ(SqlPlaceholderValue("mariadb", "reg", "a\\' or 1=1 -- ", true), "a\\\\'' or 1=1 -- ");
  EXPECT_EQ(SqlPlaceholderValue("postgre", "reg", "a\\b", true), "a\\b");
  EXPECT_EQ(SqlPlaceholderValue("postgre", "amt", " 12.5 ", false), "12.5");
  EXPECT_EQ(SqlPlaceholderValue("postgre", "ids", "1, 2,3", false), "1,2,3");
  for (const char* bad : {"1 or 1=1", "", "1;drop table sales", "1,", "amount"})
    EXPECT_THROW(SqlPlaceholderValue("postgre", "amt", bad, false), QvException) << bad;
  EXPECT_TRUE(InsideQuotedLiteral("where a = '{x}'", 11));
  EXPECT_FALSE(InsideQuotedLiteral("where a = 'it''s' and {x}", 22));
}

TEST(SelectionTables, NamesFillThePlaceholdersOncePerSelect) {
  const std::string sql =
      "select * from qvpselectionC where k in (select k from QVPSELECTIONn)";
  EXPECT_EQ(TDunmereQuery::ReplaceSelectionTables(sql, "regsel12,citysel12"),
            "select * from regsel12 where k in (select k from citysel12)");
  EXPECT_EQ(TDunmereQuery::ReplaceSelectionTables("delete qvpselectionc", "t1"), "delete qvpselectionc");
  // Each "select " starts another pass over the names.
  EXPECT_EQ(TDunmereQuery::ReplaceSelectionTables(
                "select a from qvpselectionc union select a from qvpselectionc", "t1"),
            "select a from t1 union select a from t1");
  EXPECT_THROW(TDunmereQuery::ReplaceSelectionTables("select * from qvpselectionc", "t1;drop"),
               QvException);
  EXPECT_TRUE(IsPlainSqlName("app.regsel_12"));
  EXPECT_FALSE(IsPlainSqlName("x y"));
}

TEST(FixedText, WritesDecimalsHalvesAwayFromZero) {
  EXPECT_EQ(FixedText(5, 2), "5.00");
  EXPECT_EQ(FixedText(0.125, 2), "0.13");
  EXPECT_EQ(FixedText(-0.001, 2), "0.00");
  EXPECT_EQ(FixedText(1234.5, 0), "1235");
  for (const char* kept : {"5.00", "-12.50", "0.00", "123"})
    EXPECT_TRUE(IsFixedText(kept, std::string(kept).find('.') == std::string::npos ? 0 : 2)) << kept;
  for (const char* redone : {"5", "5.0", "05.00", "-0.00", "1e3", " 5.00", "5.", ""})
    EXPECT_FALSE(IsFixedText(redone, 2)) << redone;
  std::string sum;
  EXPECT_TRUE(AddNumberTexts("15", "7.00", sum));
  EXPECT_EQ(sum, "22");
  EXPECT_FALSE(AddNumberTexts("", "1", sum));
}

// FixedText as it was written before it took std::to_chars: the two must agree.
std::string PrintfFixedText(double value, int decimals) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, TGeneralFunctions::RoundEx(value, decimals));
  std::string text = buffer;
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

TEST(FixedText, DecimalTextsGiveWhatTheNumberGives) {
  // Ties, carries through nines, negative zeros, leading zeros, exact and
  // inexact fractions, and texts whose digits a double no longer holds.
  struct Case {
    const char* text;
    int decimals;
    const char* want;  // nullptr: left to the number
  } cases[] = {
      {"12.345", 2, "12.35"},        {"-12.345", 2, "-12.35"},     {"0.125", 2, "0.13"},
      {"99.995", 2, "100.00"},       {"-0.004", 2, "0.00"},        {"-0.005", 2, "-0.01"},
      {"-0", 0, "0"},                {"007.50", 1, "7.5"},         {"5", 3, "5.000"},
      {"1234567.8950", 2, "1234567.90"}, {"0.1", 14, "0.10000000000000"}, {"2.5", 0, "3"},
      {"123456789012345", 0, "123456789012345"}, {"1234567890123.45", 4, nullptr},
      {"9999999999999.99", 1, "10000000000000.0"}, {"1234567890123456", 0, nullptr}, {"1e5", 2, nullptr},
      {"12.", 2, nullptr},           {".5", 2, nullptr},           {" 5", 2, nullptr},
      {"+5", 2, nullptr},            {"", 2, nullptr},             {"-", 2, nullptr},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(FixedTextOfDecimal(c.text, c.decimals, out), c.want != nullptr) << c.text;
    EXPECT_EQ(out, c.want ? c.want : "untouched") << c.text;
  }
  // Every text it takes gives what reading the number and writing it gives,
  // with the old printf writer and the new one alike.
  std::mt19937_64 random(26);
  int taken = 0;
  for (int n = 0; n < 200000; ++n) {
    std::string text = random() % 4 == 0 ? "-" : "";
    const int whole = 1 + static_cast<int>(random() % 15), fraction = static_cast<int>(random() % 8);
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + random() % (k == 0 && whole > 1 ? 3 : 10));
    if (fraction > 0) {
      text += '.';
      // Nines and fives often, so that carries and ties come up.
      for (int k = 0; k < fraction; ++k) text += "0123456789955999"[random() % 16];
    }
    const int decimals = static_cast<int>(random() % 7);
    std::string out;
    if (!FixedTextOfDecimal(text, decimals, out)) continue;
    ++taken;
    const double number = TextToFloat(text);
    ASSERT_EQ(out, FixedText(number, decimals)) << text << " with " << decimals;
    ASSERT_EQ(out, PrintfFixedText(number, decimals)) << text << " with " << decimals;
  }
  EXPECT_GT(taken, 100000);
  for (double x : {0.0, -0.0, 1e-7, 0.5, 2.5, -2.5, 1.005, 123456.789, -9.87654321e14, 1e20, 1e300, -1e-300})
    for (int decimals : {0, 2, 6, 15})
      EXPECT_EQ(FixedText(x, decimals), PrintfFixedText(x, decimals)) << x << " with " << decimals;
}

TEST(ColumnText, BreaksAndColonNames) {
  std::string text = "abcdefgh ijklmnopqrstuvwxyz123";  // 30 characters, a blank at 9
  EXPECT_EQ(TDunmereQuery::FindBreakPos(text, 12), "abcdefgh ");
  std::string withTilde = "Net~Amount in rupees";
  EXPECT_EQ(TDunmereQuery::FindBreakPos(withTilde, 12), "Net");
  EXPECT_EQ(withTilde, "NetAmount in rupees");
  std::string shortText = "Net";
  EXPECT_EQ(TDunmereQuery::FindBreakPos(shortText, 12), "Net");

  auto names = TDunmereQuery::GetColonNames("select :party and :region ");
  EXPECT_EQ(names->Items(), (std::vector<std::string>{"party", "region"}));
  EXPECT_TRUE(TDunmereQuery::GetColonNames("no colon here")->Empty());
}

// The check of a result's texts answers as the strict dump does: it raises
// exactly for the values with a text, or a member name, that is no UTF-8.
TEST(ReportJson, TextsAreUtf8ExactlyWhenTheStrictDumpWritesThem) {
  const std::vector<std::string> texts = {
      "", "plain", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", std::string("nul\0in", 6),
      "\xff", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80" "b", "\xf8\x88\x80\x80\x80"};
  auto strictDumpWrites = [](const ordered_json& v) {
    try {
      (void)v.dump();
      return true;
    } catch (const ordered_json::type_error&) {
      return false;
    }
  };
  for (const std::string& t : texts) {
    ordered_json member = ordered_json::object();
    JsonAdd(member, t, "x");
    ordered_json nested = ordered_json::object();
    JsonAdd(nested, "headrow", ordered_json::object());
    JsonAdd(nested["headrow"], "col", ordered_json::array({1, 2.5, true, nullptr, ordered_json::array({t})}));
    const std::vector<ordered_json> values = {ordered_json(t), member, nested,
                                              ordered_json::array({"ok", t}), ordered_json::binary({0xff, 0xc3})};
    for (const ordered_json& v : values) {
      EXPECT_EQ(JsonTextsAreUtf8(v), strictDumpWrites(v)) << v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
      // The writer tells the same while it writes.
      std::string written;
      EXPECT_EQ(AppendReportJsonText(written, v), strictDumpWrites(v))
          << v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    }
  }
}

// The answer's pieces are written into its buffer in place: each must be
// byte for byte the value's own text, after whatever the buffer holds.
TEST(ReportJson, TextWrittenInPlaceIsTheDumpOfTheValue) {
  ordered_json repeated = ordered_json::object();
  JsonAdd(repeated, "head", ordered_json::object({{"sn", "1"}}));
  JsonAdd(repeated, "head", ordered_json::object({{"sn", "2"}}));
  std::vector<ordered_json> values = {
      ordered_json("quote \" back \\ crlf\r\n tab\t ctrl\x01\x1f del\x7f"),
      ordered_json("D\xc3\xa9lta \xe6\x97\xa5 \xf0\x9f\x98\x80"),
      ordered_json("bad \xff\xc3 bytes"),
      ordered_json::object({{"n\xc3\xa4me \"q\"", "v"}, {"\xff", "\xc3"}}),
      ordered_json::array({0, -0.0, 1.5, -123456789.0051, 1e300, 18446744073709551615u, -9223372036854775807 - 1}),
      ordered_json::array({nullptr, true, false, ordered_json::object(), ordered_json::array()}),
      repeated,
      ordered_json::binary({0xff, 0x00}, 7),
      ordered_json::array({ordered_json::object({{"a", ordered_json::array({"x\xff", ordered_json::object()})}}),
                           ordered_json::object({{"\xe2\x82", ordered_json::array({1, "\xed\xa0\x80"})}})}),
  };
  std::string everyAscii;
  for (int c = 0; c < 0x80; ++c) everyAscii += static_cast<char>(c);
  values.push_back(ordered_json::object({{everyAscii, everyAscii}}));
  for (const ordered_json& v : values) {
    const std::string dumped = v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    std::string out = "{\"before\":";
    AppendReportJsonText(out, v);
    EXPECT_EQ(out, "{\"before\":" + dumped);
    EXPECT_EQ(ReportJsonText(v), dumped);
  }
}

// An object of text members written when it is made stands for the object
// of those members: written out, after JsonReplace (of a member first, in
// the middle, last, alone or absent, whose name or text stands inside
// another member's text, with a value its text cannot take) and made an
// object again, byte for byte as the object would be.
TEST(ReportJson, AWrittenObjectIsWrittenAndChangedAsItsObject) {
  using Members = std::vector<std::pair<std::string, std::string>>;
  const std::vector<Members> objects = {
      {{"id", "Id"}, {"hide", "false"}, {"width", "20"}},
      {{"hide", "true"}},
      {{"hide", "x"}, {"a", "1"}},
      {{"a", "1"}, {"hide", "x"}},
      {{"a", "\"hide\":\"no\""}, {"b", ",\"hide\":"}, {"hide", "q\"\\"}, {"c", "\\"}},
      {{"say \"hide\"", "hide"}, {"x\\", "\\"}, {"ctrl\x01", "tab\t line\n \xc3\xa9\xe2\x82\xac"}},
      {{"", ""}, {"hidden", "hide"}},
      {},
  };
  const std::vector<std::pair<std::string, ordered_json>> changes = {
      {"hide", "false"}, {"hide", "true \"q\""}, {"hide", ""}, {"absent", "v"}, {"", "e"},
      {"hide", "bad \xff"}, {"n\xff", "v"}, {"hide", 5}, {"hide", ordered_json::object({{"k", "v"}})},
  };
  auto text = [](const ordered_json& v, bool& utf8) {
    std::string out = "[";
    utf8 = AppendReportJsonText(out, v);
    return out;
  };
  for (const Members& members : objects) {
    for (size_t n = 0; n <= changes.size(); ++n) {
      ordered_json object = ordered_json::object();
      TJsonWrittenObject written;
      for (const auto& [name, value] : members) {
        JsonAdd(object, name, value);
        written.Add(name, value);
      }
      ASSERT_TRUE(written.Utf8());
      ordered_json kept = written.Take();
      ASSERT_TRUE(IsJsonWritten(kept));
      // No change, one, or two after each other.
      for (size_t c : {n, (n + 3) % (changes.size() + 1)}) {
        if (c == changes.size()) continue;
        JsonReplace(object, changes[c].first, changes[c].second);
        JsonReplace(kept, changes[c].first, changes[c].second);
      }
      bool utf8 = false, keptUtf8 = true;
      const std::string expected = text(object, utf8);
      EXPECT_EQ(text(kept, keptUtf8), expected) << expected;
      EXPECT_EQ(keptUtf8, utf8) << expected;
      ordered_json within = ordered_json::array({kept, ordered_json::object({{"inner", kept}})});
      JsonExpandWritten(within);
      EXPECT_EQ(within, ordered_json::array({object, ordered_json::object({{"inner", object}})})) << expected;
    }
  }
  TJsonWrittenObject notUtf8;
  notUtf8.Add("a", "b\xff");
  EXPECT_FALSE(notUtf8.Utf8());
}

}  // namespace
}  // namespace qv
