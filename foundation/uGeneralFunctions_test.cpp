/*
 * Pins down the values a new TGeneralFunctions starts with and the exact results of its text
 * helpers, edge cases included. Helpers called on the class depend on their arguments alone; those
 * called on an object can also read its fields, so the tests set such fields first. Larger groups
 * of inputs sit in tables whose loops name the failing row. Every test builds what it needs
 * itself, so the tests can run in any order.
 */
#include "foundation/uGeneralFunctions.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(GeneralFunctionsFields, NewObjectHasTheDefaults) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.qvdecimal, -1);
  EXPECT_EQ(gf.PickListMode, plmAnywhere);
  EXPECT_EQ(gf.defaultdbtimeout, 30);
  EXPECT_EQ(gf.MaxRecid, 15);
  EXPECT_TRUE(gf.DisplayTotRows);
  EXPECT_EQ(gf.LocDecimalSeparator, ".");
  EXPECT_EQ(gf.LocThousandSeparator, ",");
  EXPECT_EQ(gf.ShortDateFormat.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(gf.ShortDateFormat.DateSeparator, '/');
  EXPECT_EQ(gf.DummyDate, "01/01/1900");
  // No list exists yet, which differs from an empty one: IsAppVar accepts every name while this
  // pointer is null.
  EXPECT_FALSE(gf.AppVars);
  EXPECT_FALSE(gf.AutoGenData);
  EXPECT_TRUE(gf.username.empty());
  EXPECT_FALSE(gf.IsService);
  EXPECT_FALSE(gf.DoDebug.Active());
}

// One call of GetNthString. Positions count from 1; zero, a negative one or one past the last
// piece gives "" and raises nothing.
struct NthCase {
  std::string src;
  int pos;
  std::string sep;  // "" = the comma form, one character = the character form
  std::string want;
};

TEST(GeneralFunctionsStrings, GetNthStringAllForms) {
  // Pieces keep their spaces and may be empty, so "" can't tell an empty piece from a missing one.
  // A longer separator is matched whole from the left: "a$$$b" split at "$$" leaves "$b" as its
  // second piece.
  const NthCase cases[] = {
      {"a,b,c", 1, "", "a"},          {"a,b,c", 3, "", "c"},
      {"a,b,c", 4, "", ""},           {"a,,c", 2, "", ""},
      {"a,,c", 3, "", "c"},           {" a , b", 2, "", " b"},
      {"a,b", 0, "", ""},             {"a,b", -1, "", ""},
      {"", 1, "", ""},                {"a,b,", 3, "", ""},
      {"x=1", 2, "=", "1"},           {"a~b~c", 2, "~", "b"},
      {"a`b", 2, "`", "b"},           {"a b", 1, " ", "a"},
      {"a~$~b~$~c", 3, "~$~", "c"},   {"a~~b", 2, "~~", "b"},
      {"a$$$b", 2, "$$", "$b"},       {"a~$~~$~b", 2, "~$~", ""},
      {"a~$~b", 3, "~$~", ""},        {"a|b", 2, "|", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src + " #" + std::to_string(c.pos) + " sep " + c.sep);
    if (c.sep.empty()) {
      EXPECT_EQ(TGeneralFunctions::GetNthString(c.src, c.pos), c.want);
    } else {
      EXPECT_EQ(TGeneralFunctions::GetNthString(c.src, c.pos, std::string_view(c.sep)), c.want);
      // A one-character separator must give the same piece through the character overload and the
      // text overload.
      if (c.sep.size() == 1) {
        EXPECT_EQ(TGeneralFunctions::GetNthString(c.src, c.pos, c.sep[0]), c.want);
      }
    }
  }
}

TEST(GeneralFunctionsStrings, FindAndReplaceAndReplaceStr) {
  struct Case {
    std::string s, find, repl, once, repeated;
  };
  // FindAndReplace makes one pass and doesn't look at its own output: of three spaces, the first
  // two become one and the third stays, leaving two. ReplaceStr goes on until no match is left, so
  // "aab" turns into "ab", then "b". When the replacement holds the search text that would never
  // end, so there both give the same result.
  const Case cases[] = {
      {"a  b   c", "  ", " ", "a b  c", "a b c"},
      {"abc", "", "x", "abc", "abc"},
      {"abcabc", "b", "", "acac", "acac"},
      {"aaa", "a", "aa", "aaaaaa", "aaaaaa"},  // replacement holds the search text
      {"xAx", "A", "AA", "xAAx", "xAAx"},
      {"aab", "ab", "b", "ab", "b"},         // a replacement makes a new occurrence
      {"Abc", "a", "x", "Abc", "Abc"},        // case-sensitive
      {"", "a", "b", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s + " / " + c.find + " / " + c.repl);
    EXPECT_EQ(TGeneralFunctions::FindAndReplace(c.s, c.find, c.repl), c.once);
    EXPECT_EQ(TGeneralFunctions::ReplaceStr(c.s, c.find, c.repl), c.repeated);
  }
}

TEST(GeneralFunctionsStrings, PaddingAndSmallTexts) {
  EXPECT_EQ(TGeneralFunctions::Pad("ab", 5, '*'), "ab***");
  // Padding only lengthens: a text already longer than the width comes back whole, not cut.
  EXPECT_EQ(TGeneralFunctions::Pad("abcdef", 3, '*'), "abcdef");
  EXPECT_EQ(TGeneralFunctions::Pad("", 3, ' '), "   ");
  EXPECT_EQ(TGeneralFunctions::LeftPad("7", 3, '0'), "007");
  EXPECT_EQ(TGeneralFunctions::LeftPad("12345", 3, '0'), "12345");
  EXPECT_EQ(TGeneralFunctions::RemoveExtraSpaces("  a   b  c "), "a b c");
  EXPECT_EQ(TGeneralFunctions::RemoveSpace(" a b c "), "abc");
  EXPECT_EQ(TGeneralFunctions::CountNumberOfComma("a,b,,c"), 3);
  EXPECT_EQ(TGeneralFunctions::CountNumberOfComma("abc"), 0);
  // The position counts from 1, which leaves 0 free to mean that the separator doesn't occur.
  EXPECT_EQ(TGeneralFunctions::PosOfLastSeperator("a\\b\\c", '\\'), 4);
  EXPECT_EQ(TGeneralFunctions::PosOfLastSeperator("abc", '\\'), 0);
  // An empty separator stands for the comma, and a quote inside a piece is doubled.
  EXPECT_EQ(TGeneralFunctions::GetQuotedStr("a,b'c", ""), "'a','b''c'");
  EXPECT_EQ(TGeneralFunctions::GetQuotedStr("a~b", "~"), "'a','b'");
  // Empty text gives no pieces at all, not one pair of quotes.
  EXPECT_EQ(TGeneralFunctions::GetQuotedStr("", ","), "");
  // The brace opened before c is never closed, so its text is left out.
  EXPECT_EQ(TGeneralFunctions::getValueBetweenCurlyBraces("x{a}y{b}z{c"), "a,b");
  EXPECT_EQ(TGeneralFunctions::getValueBetweenCurlyBraces("none"), "");
  EXPECT_EQ(TGeneralFunctions::Bool2Str(true), "t");
  EXPECT_EQ(TGeneralFunctions::Bool2Str(false), "f");

  TGeneralFunctions gf;
  EXPECT_EQ(gf.RemoveCommas("1,234,567.5"), "1234567.5");
  // RemoveCommas takes out the object's own thousands separator, not a fixed comma; with none set,
  // the text stays as it is.
  gf.LocThousandSeparator = "";
  EXPECT_EQ(gf.RemoveCommas("1,234"), "1,234");
  EXPECT_EQ(gf.RemoveSeparator("1,234"), "1,234");
}

TEST(GeneralFunctionsStrings, NameTests) {
  struct Case {
    std::string text;
    bool alnum, numeral, email, match;  // match against "*.tx?"
  };
  // Empty text passes both the alphanumeric and the numeral test, so a caller that needs a value
  // must check for that itself. The pattern ignores case, as "Report.TXT" shows.
  const Case cases[] = {
      {"abc_12", true, false, false, false},
      {"  ab\t", true, false, false, false},
      {"", true, true, false, false},
      {"123", true, true, false, false},
      {"a-b", false, false, false, false},
      {"Report.TXT", false, false, false, true},
      {"john.doe@example.com", false, false, true, false},
      {"a@b", false, false, false, false},
      {"a@@b.com", false, false, false, false},
      {"a..b@x.com", false, false, false, false},
      {"a b@x.com", false, false, false, false},
      {"a.txt", false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TGeneralFunctions::IsAlphaNumeric(c.text), c.alnum);
    EXPECT_EQ(TGeneralFunctions::Isnumeral(c.text), c.numeral);
    EXPECT_EQ(TGeneralFunctions::IsValidEmailid(c.text), c.email);
    EXPECT_EQ(TGeneralFunctions::CheckMatch("*.tx?", c.text), c.match);
  }
  EXPECT_TRUE(TGeneralFunctions::CheckMatch("*", ""));
  EXPECT_TRUE(TGeneralFunctions::CheckMatch("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(TGeneralFunctions::CheckMatch("a*b*c", "aXXbYY"));
}

TEST(GeneralFunctionsStrings, SystemAndApplicationNames) {
  for (const char* name : {"username", "RecordId", "_MAINCURR", "qvp_devschema", "wf_status",
                           "responsibilities", "activerow", "qvp_apipath"})
    EXPECT_TRUE(TGeneralFunctions::IsSysVar(name)) << name;
  // Only whole names count: neither the qvp_ prefix nor a known name with a digit added is enough.
  for (const char* name : {"user", "qvp_other", "", "recordid2"})
    EXPECT_FALSE(TGeneralFunctions::IsSysVar(name)) << name;
  EXPECT_TRUE(TGeneralFunctions::IsDefaultFldName("ModifiedOn"));
  EXPECT_TRUE(TGeneralFunctions::IsDefaultFldName("app_slevel"));
  EXPECT_FALSE(TGeneralFunctions::IsDefaultFldName("amount"));
  EXPECT_TRUE(TGeneralFunctions::IsKeyword("Select"));
  EXPECT_FALSE(TGeneralFunctions::IsKeyword("customer"));

  TGeneralFunctions gf;
  EXPECT_TRUE(gf.IsAppVar("anything"));  // not loaded: every name counts
  gf.AppVars = std::make_unique<TStringList>();
  // The part before the equals sign is the name, compared without regard to case; the value
  // "North" is no name.
  gf.AppVars->Add("Region=North");
  EXPECT_TRUE(gf.IsAppVar("region"));
  EXPECT_FALSE(gf.IsAppVar("North"));
}

TEST(GeneralFunctionsStrings, IsEmptyValue) {
  TGeneralFunctions gf;
  struct Case {
    std::string value, type, want;
  };
  // Blank text and the word null, in either case and with spaces around it, are empty for the
  // types tried here, while a numeric "0" is a value. A date mask with no digits is empty only for
  // type "d"; as "c" it is ordinary text.
  const Case cases[] = {
      {"", "c", "T"},         {"   ", "n", "T"},     {"NULL", "c", "T"},
      {" null ", "d", "T"},   {"x", "c", "F"},       {"0", "n", "F"},
      {"  /  /    ", "d", "T"}, {"  /  /    ", "c", "F"}, {"01/01/2020", "d", "F"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gf.IsEmptyValue(c.value, c.type), c.want) << "'" << c.value << "' " << c.type;
}

}  // namespace
}  // namespace qv
