// The pages of sectioned text documents: fixed pages with their places and
// merge lines, growing tables broken by lines per page, report headers and
// footers in template order, and running totals.
#include "textdocuments/uDosObject.h"

#include <gtest/gtest.h>

#include "textdocuments/uTextPrintTestFixture.h"

namespace qv::testing {
namespace {

using DosPagesTest = TextPrintTest;

// `count` lines "i<n>" of width w (from `first`), each ended by "\n".
std::string Items(int first, int count, int width = 6) {
  std::string out;
  for (int n = first; n < first + count; ++n) {
    std::string item = "i" + std::to_string(n);
    item.append(static_cast<size_t>(std::max(0, width - static_cast<int>(item.size()))), ' ');
    out += item + "\n";
  }
  return out;
}

std::string Lines(const std::string& line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += line + "\n";
  return out;
}

std::string PageEnd(int page, int total) {
  return "\nPage No " + std::to_string(page) + "/" + std::to_string(total) + "\n<12>\n";
}

std::string Closing(int total) { return PageEnd(total, total) + "\n"; }

// A frame table of `places` row places.
std::string PlacesTable(int places) {
  return "<table name=t source=dc2>\n<td>\n" + Lines("{item}", places) + "</td>\n</table>\n";
}

TEST_P(DosPagesTest, FixedPagesAreCopiedForTheRowsTheirPlacesHold) {
  struct Case {
    int rows;
    bool autoSize;
    std::string shown;
  } cases[] = {
      {25, false, Items(1, 10) + PageEnd(1, 3) + Items(11, 10) + PageEnd(2, 3) + Items(21, 5) + Lines("", 5) + Closing(3)},
      {25, true, Items(1, 10) + PageEnd(1, 3) + Items(11, 10) + PageEnd(2, 3) + Items(21, 5) + Closing(3)},
      {0, false, Lines("", 10) + Closing(1)},
      {0, true, Closing(1)},
      {10, false, Items(1, 10) + Closing(1)},
  };
  for (const Case& c : cases) {
    store->ClearFieldList();
    PutItems(c.rows);
    Options o;
    o.printMode = false;
    o.autoSize = c.autoSize;
    EXPECT_EQ(Shown(PlacesTable(10), o), c.shown) << c.rows << " rows";
  }
}

TEST_P(DosPagesTest, TheTallestTableSetsThePageCount) {
  PutItems(15);
  Options o;
  o.printMode = false;
  for (int n = 1; n <= 20; ++n)
    project->Raw().Execute("INSERT INTO TLINES (SEQNO, DOCNO) VALUES (" + std::to_string(n) + ", 'T-20')");
  o.dataSource = "<sql1>select seqno as n from tlines where docno = 'T-20' order by seqno</sql1>";
  const std::string shown =
      Shown(PlacesTable(10) + "<table name=q source=sql1>\n<td>\n" + Lines("{n }", 10) + "</td>\n</table>\n", o);
  auto numbers = [](int first, int count) {
    std::string out;
    for (int n = first; n < first + count; ++n) out += (n < 10 ? "   " : "  ") + std::to_string(n) + "\n";
    return out;
  };
  EXPECT_EQ(shown, Items(1, 10) + numbers(1, 10) + PageEnd(1, 2) + Items(11, 5) + Lines("", 5) + numbers(11, 10) +
                       Closing(2));
}

TEST_P(DosPagesTest, ReportHeaderAndFooterStandWhereTheTemplateOpensThem) {
  LoadInvoice();
  const std::string parts =
      "<commands>\n<ps>\n#27 #64\n</ps>\n<rs>\n#27 #69\n</rs>\n<re>\n#27 #70\n</re>\n</commands>\n";
  struct Case {
    std::string templ;
    std::string service;
    std::string shown;
  } cases[] = {
      {parts + "<rh>\nR {docno}\n</rh>\n<ph>\nP\n</ph>\n<rf>\nE\n</rf>\n<pf>\nF\n</pf>\n", "",
       "<27>E\nR T-1    \n<27>CB\n<27>@\nP\n<27>F\nE\nF\n" + Closing(1)},
      {parts + "<ph>\nP\n</ph>\n<rh>\nR {docno}\n</rh>\n<pf>\nF\n</pf>\n<rf>\nE\n</rf>\n", "",
       "<27>CB\n<27>@\nP\n<27>E\nR T-1    \nF\n<27>F\nE\n" + Closing(1)},
      // The action service: the report header on top, the footer last.
      {parts + "<ph>\nP\n</ph>\n<rh>\nR {docno}\n</rh>\n<rf>\nE\n</rf>\n<pf>\nF\n</pf>\n", "NexoAction",
       "<27>E\nR T-1    \n<27>CB\n<27>@\nP\nF\n<27>F\nE\n" + Closing(1)},
  };
  for (const Case& c : cases) {
    Options o;
    o.service = c.service;
    EXPECT_EQ(Shown(c.templ, o), c.shown) << c.templ;
  }
  // Growing tables put them in the same places.
  const std::string reportFirst = parts + "<ph>\nP\n</ph>\n<rh>\nR {docno}\n</rh>\n<rf>\nE\n</rf>\n<pf>\nF\n</pf>\n";
  const std::pair<std::string, std::string> growing[] = {
      {"", "<27>CB\n<27>@\nP\n<27>E\nR T-1    \n<27>F\nE\nF\n" + Closing(1)},
      {"NexoAction", "<27>E\nR T-1    \n<27>CB\n<27>@\nP\nF\n<27>F\nE\n" + Closing(1)},
  };
  for (const auto& [service, shown] : growing) {
    Options o;
    o.service = service;
    o.autoGrow = true;
    EXPECT_EQ(Shown(reportFirst, o), shown) << service;
  }
}

TEST_P(DosPagesTest, MergeLinesLieOverTheRowsAndFillEmptyPlaces) {
  const std::string twoOverThree =
      "<table name=t source=dc2>\n<tdmerge>\nA:\nB:\n</tdmerge>\n<td>\n" + Lines("   {item}", 3) + "</td>\n</table>\n";
  const std::string threeOverOne =
      "<table name=t source=dc2>\n<tdmerge>\nA:\nB:\nC:\n</tdmerge>\n<td>\n   {item}\n</td>\n</table>\n";
  const std::string twoOverTwo =
      "<table name=t source=dc2>\n<tdmerge>\nA:\nB:\n</tdmerge>\n<td>\n" + Lines("   {item}", 2) + "</td>\n</table>\n";
  struct Case {
    std::string templ;
    int rows;
    std::string shown;
  } cases[] = {
      {twoOverThree, 2, "A: i1    \nB: i2    \n\n" + Closing(1)},
      {twoOverThree, 0, "A:\nB:\n\n" + Closing(1)},
      {twoOverThree, 4, "A: i1    \nB: i2    \n   i3    \n" + PageEnd(1, 2) + "A: i4    \nB:\n\n" + Closing(2)},
      // A merge block taller than the places: every row still gets a place.
      {threeOverOne, 3, "A: i1    \nB:\nC:\n" + PageEnd(1, 3) + "B: i2    \nB:\nC:\n" + PageEnd(2, 3) +
                            "C: i3    \nB:\nC:\n" + Closing(3)},
      {threeOverOne, 4, "A: i1    \nB:\nC:\n" + PageEnd(1, 4) + "B: i2    \nB:\nC:\n" + PageEnd(2, 4) +
                            "C: i3    \nB:\nC:\n" + PageEnd(3, 4) + "A: i4    \nB:\nC:\n" + Closing(4)},
      // ... and the completed block after the rows makes no pages of its own.
      {threeOverOne, 1, "A: i1    \nB:\nC:\n" + Closing(1)},
      {threeOverOne, 0, "A:\nB:\nC:\n" + Closing(1)},
      // Rows that fill the block exactly leave nothing to complete.
      {twoOverTwo, 2, "A: i1    \nB: i2    \n" + Closing(1)},
      {twoOverTwo, 3, "A: i1    \nB: i2    \n" + PageEnd(1, 2) + "A: i3    \nB:\n" + Closing(2)},
  };
  for (const Case& c : cases) {
    store->ClearFieldList();
    PutItems(c.rows);
    Options o;
    o.printMode = false;
    EXPECT_EQ(Shown(c.templ, o), c.shown) << c.templ << c.rows;
  }
}

TEST_P(DosPagesTest, GrowingTablesBreakAtTheBreakPoint) {
  const std::string templ =
      "<ph>\nH1\nH2\nH3\n</ph>\n<table name=t source=dc2>\n<th>\nT1\nT2\n</th>\n<td>\n{item}\n</td>\n"
      "<tf>\nF\n</tf>\n</table>\n<pf>\nP1\nP2\n</pf>\n";
  PutItems(60);
  Options o;
  o.printMode = false;
  o.autoGrow = true;
  const std::string top = "H1\nH2\nH3\nT1\nT2\n";
  // 5 lines counted, then the row at which 5 + rows + 1 + 2 reaches 60 ends page 1.
  EXPECT_EQ(Shown(templ, o), top + Items(1, 53) + "F\nP1\nP2\n" + PageEnd(1, 2) + top + Items(54, 7) +
                                 "F\nP1\nP2\n" + Closing(2));
  // In print mode the page-length command and the page-start commands do not count.
  o.printMode = true;
  o.linesPerPage = "20";
  const std::string printed = Shown("<commands>\n<ps>\n#27 #64\n</ps>\n</commands>\n" + templ, o);
  const std::string printedTop = "<27>C<20>\n<27>@\n" + top;
  EXPECT_EQ(printed.rfind(printedTop + Items(1, 7) + "F\nP1\nP2\n\nPage No 1/", 0), 0u) << printed;
}

TEST_P(DosPagesTest, AGrowingTableThatStartsPastTheBreakPointStillBreaks) {
  // The report footer alone passes the break point of 10 - 6: the count never
  // meets it exactly, and each row ends its page.
  PutItems(3);
  Options o;
  o.printMode = false;
  o.autoGrow = true;
  o.linesPerPage = "10";
  const std::string footer = Lines("R", 7);
  EXPECT_EQ(Shown("<table name=t source=dc2>\n<td>\n{item}\n</td>\n</table>\n<rf>\n" + footer + "</rf>\n", o),
            Items(1, 1) + PageEnd(1, 3) + Items(2, 1) + PageEnd(2, 3) + Items(3, 1) + footer + Closing(3));
}

TEST_P(DosPagesTest, RunningTotalsAddTheirOwnFieldOnly) {
  struct Case {
    std::string row;                  // the row template
    std::vector<std::string> amounts;  // lineamt of rows 1...
    std::string shown;
    std::string messages;
  } cases[] = {
      {"{item } {lineamt  }", {"10", "20", "12.5"},
       "i1      " + std::string(9, ' ') + "10\ni2      " + std::string(9, ' ') + "20\ni3      " +
           std::string(7, ' ') + "12.5\nTotal       42.5|       42.5\n",
       ""},
      // Written in another case the row's placeholder is not the total's.
      {"{item } {LineAmt  }", {"10", "20"}, "", ""},
      // An empty or non-numeric value adds nothing; the next column never counts.
      {"{lineamt}{item}", {"", "abc", "7"}, "", "The running total of 'lineamt' leaves out 'abc': it is not a number|"},
      {"|{lineamt}|", {"10", "20"}, "", ""},
  };
  const std::pair<int, std::string> totals[] = {{0, "        42.5"}, {1, "           0"}, {2, "           7"},
                                                {3, "          30"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    store->ClearFieldList();
    for (size_t r = 0; r < c.amounts.size(); ++r) {
      Put("item", static_cast<int>(r + 1), "i" + std::to_string(r + 1) + (i == 2 ? "99 x" : ""));
      Put("lineamt", static_cast<int>(r + 1), c.amounts[r]);
    }
    Options o;
    o.printMode = false;
    const std::string shown = Shown("<table name=t source=dc2>\n<td>\n" + Lines(c.row, 3) +
                                        "</td>\n<tf>\nTotal{#lineamt  }|{#LineAmt}\n</tf>\n</table>\n",
                                    o);
    if (!c.shown.empty()) {
      EXPECT_EQ(shown, c.shown + Closing(1)) << c.row;
    }
    const std::string footer = "Total" + totals[i].second.substr(1) + "|" + totals[i].second.substr(1);
    EXPECT_NE(shown.find(footer), std::string::npos) << c.row << "\n" << shown;
    EXPECT_EQ(Messages(), c.messages) << c.row;
  }
}

TEST_P(DosPagesTest, TotalsAreCarriedForwardOverPages) {
  PutItems(5);  // lineamt 1 to 5
  Options o;
  o.printMode = false;
  const std::string shown = Shown(
      "<table name=t source=dc2>\n<td>\n{lineamt}\n{lineamt}\n</td>\n<tf>\n={#lineamt}\n</tf>\n</table>\n", o);
  EXPECT_EQ(shown, "        1\n        2\n=        3\n" + PageEnd(1, 3) + "        3\n        4\n=       10\n" +
                       PageEnd(2, 3) + "        5\n\n=       15\n" + Closing(3));
}

TEST_P(DosPagesTest, ScansOfRowsAndTotalsEnd) {
  // A total left open in a footer is text; a totalled field that the row
  // names outside any placeholder of its own gets no marker and adds nothing.
  PutItems(2);
  Options o;
  o.printMode = false;
  EXPECT_EQ(Shown("<table name=t source=dc2>\n<td>\nlineamt {item}\n</td>\n<tf>\n{#lineamt}|{#lineamt\n</tf>\n"
                  "</table>\n",
                  o),
            "lineamt i1    \n        0|{#lineamt\n" + PageEnd(1, 2) + "lineamt i2    \n        0|{#lineamt\n" +
                Closing(2));
  // The same name in the text before its placeholder: the placeholder is marked.
  EXPECT_EQ(Shown("<table name=t source=dc2>\n<td>\nlineamt:{lineamt}\n</td>\n<tf>\n{#lineamt}\n</tf>\n"
                  "</table>\n",
                  o),
            "lineamt:        1\n        1\n" + PageEnd(1, 2) + "lineamt:        2\n        3\n" + Closing(2));
}

QV_ON_EVERY_ENGINE(DosPagesTest);

}  // namespace
}  // namespace qv::testing
