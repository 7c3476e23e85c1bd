// Numbers through the operators: every step rounds as the text between steps
// would, so results match to the last digit whether an expression is
// evaluated or prepared, with text and numbers mixed, under the report
// service's fixed pattern and with a comma as the decimal separator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {
namespace {

// One combination of format settings. The mobile flag makes products and quotients use the fixed
// text pattern; sums and differences do not depend on it.
struct Setting {
  const char* name;
  bool mobile;
  const char* decimal;
  const char* thousands;
};

// The order counts: the expected results are read in sequence, all expressions of one setting
// before those of the next.
const Setting kSettings[] = {{"plain", false, ".", ","}, {"fixed", true, ".", ","}, {"comma", false, ",", "."}};

// Adding, removing or moving an expression shifts the expected results in every setting, two
// entries each time.
const char* const kExpressions[] = {
    "x + y - z",           "x + y",                  "1 / 3 * 3",           "2 / 3 + 1 / 3",
    "7 / 9 * 9 - 7",       "x * 3 = z",              "x + y > z",           "x + y # z",
    "{12} + 5",            "5 + {12}",               "w + x",               "x + w",
    "w * 2",               "blank + 5",              "blank / 0",           "1 / 0",
    "5 / blank",           "nul + 2",                "x & y",               "(2 > 1) & (3 > 2)",
    "(2 > 1) | (1 > 2)",   "x $ y",                  "99999999999999.9 + 0.05", "1000000 * 1000000 * 1000",
    "1000000 * 1000000 * 10000 + 1", "small / 3",     "small * small",       "big * big * big",
    "p * q",               "p / q - 5",              "a + b * c - d / e + f * g - h + i * j",
    "(a + b) * (c - d) / (e + f)", "d / e * e",      "0.1 * 3",             "x + y + z + x + y + z",
    "5 / w",               "1 / 3 + w",              "half + half2",        "(x + y) * 10 - 3",
};

TEST(ExprNumbers, OperatorResultsToTheLastDigit) {
  const char* const* expected = nullptr;
  // The included list holds pairs: first the result of Evaluate, then that of Prepare with
  // EvalPrepared.
  static const char* const kExpected[] = {
#include "expression/uParse_Numbers_expected.inc"
  };
  expected = kExpected;
  size_t n = 0;
  for (const Setting& setting : kSettings) {
    // Each setting gets its own settings object and evaluator, so no variable written with one
    // decimal separator is left for the next.
    TGeneralFunctions gf;
    gf.MobileWSFlag = setting.mobile;
    gf.LocDecimalSeparator = setting.decimal;
    gf.LocThousandSeparator = setting.thousands;
    TEVAL ev(nullptr, gf);
    // The values below are written with a dot. Under the comma setting they are rewritten, since
    // the evaluator reads variables with the local decimal separator: "0.1" is registered as
    // "0,1".
    auto number = [&](const char* name, std::string value) {
      if (std::string(setting.decimal) == ",")
        for (char& c : value)
          if (c == '.') c = ',';
      ev.RegisterVar(name, 'n', value);
    };
    number("x", "0.1");
    number("y", "0.2");
    number("z", "0.3");
    // An empty number counts as zero, so this variable also drives the zero divisor case in "5 /
    // blank".
    number("blank", "");
    number("small", "0.0000123");
    number("big", "123456789");
    number("p", "123456.789");
    number("q", "0.007");
    number("half", "0.5000000000000005");
    number("half2", "0.25");
    const char* operands[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    // Gives a to j the values 1 to 10, so (a + b) * (c - d) starts as 3 * -1.
    for (int k = 0; k < 10; ++k) number(operands[k], std::to_string(k + 1));
    ev.RegisterVar("w", 'c', "word");
    ev.RegisterVar("nul", 'c', "null");
    for (const char* expr : kExpressions) {
      // A failure becomes part of the compared text, so error messages are pinned down as well as
      // values.
      std::string direct = ev.Evaluate(expr) ? ev.Value : "failed: " + ev.ErrorMsg;
      std::string prepared;
      try {
        const int handle = ev.Prepare(expr);
        ev.EvalPrepared(handle);
        prepared = ev.Value;
      } catch (const std::exception& e) {
        prepared = std::string("failed: ") + e.what();
      }
      // With this variable set, the run prints its results as quoted pairs in the layout of the
      // expected list and checks nothing. The index n stays put because it is not used then.
      if (std::getenv("QV_PRINT_NUMBER_CASES")) {
        std::cout << "\"" << direct << "\", \"" << prepared << "\",\n";
        continue;
      }
      SCOPED_TRACE(std::string(setting.name) + ": " + expr);
      EXPECT_EQ(direct, expected[n]);
      EXPECT_EQ(prepared, expected[n + 1]);
      n += 2;
    }
  }
}

}  // namespace
}  // namespace qv
