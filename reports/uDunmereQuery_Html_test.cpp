// The HTML and grid output families and the voucher lines, run on
// PostgreSQL and MariaDB against the report fixtures, with the rendered
// documents compared to testdata/reports3.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uQvException.h"
#include "foundation/uStringGrid.h"
#include "metadata/uProviderTestFixture.h"
#include "reports/uDunmereQuery.h"

namespace qv {
namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QV_TESTDATA_DIR) + "/reports3/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WithoutCR(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

class OutputTest : public qv::testing::ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    project->Load("../reports/report_data");
    Store("reports", "salesgrp");
    Store("reports3", "htmlsales");
  }
  void Store(const std::string& folder, const std::string& name) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((std::string(QV_TESTDATA_DIR) + "/" + folder + "/" + name + ".xml").c_str()));
    provider->SetStructure("iviews", name, name, doc, false);
  }
  std::unique_ptr<TDunmereQuery> Html(const std::string& name) {
    auto q = std::make_unique<TDunmereQuery>(provider.get());
    q->ShowAsHtml = true;
    q->SetStringGrid(nullptr);
    q->dbm = dbm.get();
    q->SetQueryName(name);
    return q;
  }
  // The document as its blocks make it: head block, column block, then the
  // body rows and closing lines, each block one item of the saved text.
  static std::string Document(const TDunmereQuery& q) {
    std::string text = TDunmereQuery::HtmlBlock(q.ReportHeaderHtml) + "\r\n" +
                       TDunmereQuery::HtmlBlock(q.ReportColHtml) + "\r\n";
    bool body = false;
    for (const std::string& item : q.HTML.Items()) {
      body = body || item.rfind("<tr bgcolor", 0) == 0;
      if (body) text += item + "\r\n";
    }
    return text;
  }
};

TEST_P(OutputTest, HtmlDocumentOfAReportWithSubTotalsAndGrandTotal) {
  auto q = Html("htmlsales");
  q->ExecuteQuery();
  EXPECT_EQ(WithoutCR(Document(*q)), Fixture("htmlsales.html"));
}

TEST_P(OutputTest, GridOfAReportWithSubTotals) {
  auto q = std::make_unique<TDunmereQuery>(provider.get());
  TStringGrid grid;
  q->SetStringGrid(&grid);
  q->dbm = dbm.get();
  q->SetQueryName("htmlsales");
  q->ExecuteQuery();
  std::string text;
  for (int r = 0; r < grid.RowCount; ++r) {
    for (int c = 0; c < grid.ColCount; ++c) text += (c ? "|" : "") + grid.Cells[c][r];
    text += "\n";
  }
  EXPECT_EQ(text, Fixture("htmlsales_grid.txt"));
}

QV_ON_EVERY_ENGINE(OutputTest);

}  // namespace
}  // namespace qv
