// Web JSON answers of reports that reach every step of the writer, on
// PostgreSQL and MariaDB, compared byte for byte with the answers recorded in
// testdata/reports2/webjson/ (uWebJsonAnswerData.h): numbers of every kind,
// texts that need escaping, two sub-total levels with a total on top,
// advanced lines, empty rows, a pivot whose rows take several colour
// entries, hidden columns left out or written, cells read back by
// expressions while the rows run, the published form with and without
// metadata. QV_RECORD_ANSWERS=1 writes the files anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "reports/uDunmereQueryTestFixture.h"
#include "reports/uWebJsonAnswerData.h"

namespace qv {
namespace {

struct AnswerCase {
  const char* name;    // of the recorded file
  const char* report;  // testdata/reports2/webjson/<report>.xml
  bool displayTotRows = true;
  bool exportHidden = true;
  bool publishApi = false;
  bool metadata = false;
};

const AnswerCase kCases[] = {
    {"cells", "cells"},
    {"cells_hidden_left_out", "cells", true, false},
    {"cells_published", "cells", true, true, true, false},
    {"cells_published_metadata", "cells", true, true, true, true},
    {"groups", "groups"},
    {"groups_empty_rows", "groups", false},
    {"pivots", "pivots"},
};

class WebJsonAnswersTest : public testing::ReportOutputTest {
 protected:
  void SetUp() override {
    ReportOutputTest::SetUp();
    if (IsSkipped()) return;
    testing::FillGoldTable(*project);
  }

  std::string Answer(const AnswerCase& c) {
    pugi::xml_document definition;
    EXPECT_TRUE(definition.load_file((testing::WebJsonAnswerDir() + c.report + ".xml").c_str())) << c.report;
    provider->SetStructure("iviews", c.report, c.report, definition, false);
    dbm->gf.DisplayTotRows = c.displayTotRows;
    auto q = std::make_unique<TDunmereQuery>(provider.get());
    q->bIsPublishApi = c.publishApi;
    q->bExportMetaData = c.metadata;
    q->bExportHiddenColumn = c.exportHidden;
    q->ShowAsJsonForWeb = true;
    q->InitJsonVars();
    q->SetStringGrid(nullptr);
    q->dbm = dbm.get();
    q->firsttime = "yes";
    q->SmartView = true;
    q->structxml.clear();
    q->SetQueryName(c.report);
    q->ExecuteQuery();
    pugi::xml_document props;
    props.load_string("<root caption=\"Cap &quot;1&quot;\"><h1 font=\"Arial\">Head\\line</h1><h1>again</h1></root>");
    q->SetCompPropsJSONforWeb(props.document_element());
    return JsonTextOf(*q) + "\n" + q->SetTotalRowsJSONforWeb();
  }
};

TEST_P(WebJsonAnswersTest, AnswersAreTheRecordedOnes) {
  for (const AnswerCase& c : kCases) {
    const std::string file = testing::WebJsonAnswerDir() + c.name + "." + GetParam() + ".json";
    const std::string answer = Answer(c);
    if (std::getenv("QV_RECORD_ANSWERS")) std::ofstream(file, std::ios::binary) << answer << "\n";
    EXPECT_EQ(answer, FileText(file)) << c.name;
  }
}

QV_ON_EVERY_ENGINE(WebJsonAnswersTest);

}  // namespace
}  // namespace qv
