#include "apps/qvadmin/UpgradeProgress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv::admin {
namespace {

TEST(UpgradeProgress, BarFillsWithTheStepsAndStopsFull) {
  struct Case {
    int done, total;
    std::string status, bar;
  } cases[] = {
      {0, 10, "", "[..............................]   0%"},
      {5, 10, "Executing update32", "[###############...............]  50% Executing update32"},
      {10, 10, "", "[##############################] 100%"},
      // A run that steps past what it expected shows full, never more.
      {14, 10, "", "[##############################] 100%"},
      // Without an expected count the bar stays empty until the end.
      {3, 0, "", "[..............................]   0%"},
      {1, 3, std::string(60, 'x'), "[##########....................]  33% " + std::string(42, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(TUpgradeProgress::Bar(c.done, c.total, c.status), c.bar) << c.done;
}

TEST(UpgradeProgress, TerminalRedrawsOneLineElsewhereEachStatusIsALine) {
  std::ostringstream terminal, plain;
  TUpgradeProgress bar(terminal, true), lines(plain, false);
  for (TUpgradeProgress* p : {&bar, &lines}) {
    p->ExpectSteps(4);
    p->Step();
    p->SetStatus("Executing update32");
    p->Step();
    p->SetStatus("Executing update32");  // the same status again shows nothing new
    p->SetStatus("Executing update33");
    p->Finish(true);
  }
  EXPECT_EQ(plain.str(), "Executing update32\nExecuting update33\n");
  const std::string drawn = terminal.str();
  EXPECT_EQ(drawn.find('\n'), drawn.size() - 1) << drawn;
  EXPECT_NE(drawn.find("\r[#######.......................]  25%\x1b[K"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\r[###############...............]  50% Executing update33\x1b[K"), std::string::npos);
  EXPECT_NE(drawn.find("\r[##############################] 100%\x1b[K\n"), std::string::npos) << drawn;

  // A run that stopped ends the line where the bar stood.
  std::ostringstream stopped;
  TUpgradeProgress failed(stopped, true);
  failed.ExpectSteps(4);
  failed.Step();
  failed.Finish(false);
  EXPECT_EQ(stopped.str(), "\r[#######.......................]  25%\x1b[K\n");
}

}  // namespace
}  // namespace qv::admin
