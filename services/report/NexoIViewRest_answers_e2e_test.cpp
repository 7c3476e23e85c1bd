// Whole answers of the report service over HTTP, on PostgreSQL and MariaDB,
// compared byte for byte with the ones recorded in
// testdata/reports2/webjson/ (status line, then body): the published
// report in its forms (whole and paged, with metadata and without, hidden
// columns left out, a pivot whose rows repeat member names, a failure) and
// the session report call over the same reports, the report file a whole
// session run keeps and the Excel export that reads it back.
// QV_RECORD_ANSWERS=1 writes the files anew.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "foundation/uFileUtils.h"
#include "reports/uWebJsonAnswerData.h"
#include "services/report/PublishedApiTest.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"
#include "testsupport/WorkbookReader.h"

namespace qv {
namespace {

class RecordedAnswersTest : public testing::PublishedApiTest {
 protected:
  void SetUp() override {
    PublishedApiTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testing::FillGoldTable(*project);
    for (const char* name : {"cells", "groups", "pivots"}) {
      pugi::xml_document doc;
      ASSERT_TRUE(doc.load_file((testing::WebJsonAnswerDir() + name + ".xml").c_str())) << name;
      StoreStructure("iviews", name, name, doc);
    }
  }
  // `text` beside the recorded file `name`: written anew under
  // QV_RECORD_ANSWERS, else compared with it.
  void ExpectRecorded(const std::string& name, const std::string& text) const {
    const std::string file = testing::WebJsonAnswerDir() + name;
    if (std::getenv("QV_RECORD_ANSWERS")) std::ofstream(file, std::ios::binary) << text;
    std::string recorded;
    EXPECT_TRUE(ReadFileText(file, recorded)) << file;
    EXPECT_EQ(text, recorded) << name;
  }
  // Every cell text of the first sheet, a row a line, cells split by "|",
  // up to the first row that is empty after a non-empty one.
  static std::string SheetTexts(const std::string& book) {
    TReadBook sheet(book);
    std::string texts;
    for (int row = 1, blank = 0; row < 200 && blank < 2; ++row) {
      std::string line;
      for (char column = 'A'; column <= 'Z'; ++column) {
        const std::string cell = sheet.Cell(std::string(1, column) + std::to_string(row));
        line += (column == 'A' ? "" : "|") + (cell == "<none>" ? std::string() : cell);
      }
      while (!line.empty() && line.back() == '|') line.pop_back();
      blank = line.empty() ? blank + 1 : 0;
      texts += line + "\n";
    }
    return texts;
  }
};

TEST_P(RecordedAnswersTest, AnswersAreTheRecordedOnes) {
  struct Case {
    const char* name;  // of the recorded file
    std::string op, body;
  };
  const std::string session = R"({"getiview":{"s":"sess1","qvpapp":"proj",)";
  const Case cases[] = {
      {"http_getreport_cells", "GetReport", Body("getreport", "", "cells")},
      {"http_getreport_cells_metadata", "GetReport",
       Body("getreport", R"("metadata":"true","fetchhidcol":"false")", "cells")},
      {"http_getreport_groups_metadata", "GetReport", Body("getreport", R"("metadata":"true")", "groups")},
      {"http_getreport_groups_page2", "GetReport",
       Body("getreport", R"("sqlpagination":"true","pageno":"2","pagesize":"4","totalrows":"7")", "groups")},
      {"http_getreport_pivots_metadata", "GetReport", Body("getreport", R"("metadata":"true")", "pivots")},
      {"http_getreport_unknown", "GetReport", Body("getreport", "", "nosuchreport")},
      {"http_getiview_cells", "GetIView", session + R"("name":"cells"}})"},
      {"http_getiview_groups", "GetIView", session + R"("name":"groups"}})"},
      {"http_getiview_pivots", "GetIView", session + R"("name":"pivots"}})"},
      {"http_getiview_groups_page1", "GetIView",
       session + R"("name":"groups","sqlpagination":"true","pageno":"1","pagesize":"5"}})"},
  };
  for (const Case& c : cases) {
    const HttpAnswer a = Post(c.op, c.body);
    ExpectRecorded(std::string(c.name) + "." + GetParam() + ".txt", std::to_string(a.status) + "\n" + a.body);
  }
}

// A whole session run keeps the report's data document as a file in the
// session's folder, and the Excel export takes the report from that file:
// both as recorded, for reports with plain cells, groups with sub-totals
// and pivots.
TEST_P(RecordedAnswersTest, KeptReportFilesAndTheirExportsAreTheRecordedOnes) {
  for (const std::string name : {"cells", "groups", "pivots"}) {
    const HttpAnswer a = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":")" + name + R"("}})");
    ASSERT_EQ(a.status, 200) << a.body;
    std::string kept;
    ASSERT_TRUE(ReadFileText(folder + "/MobileLog/sess1/" + name + ".xml", kept)) << name;
    ExpectRecorded("http_getiview_" + name + "_kept." + GetParam() + ".xml", kept);
    SetServicesFolder(folder);
    const std::string book = TNexoIViewObj().SaveAsExcel(
        R"(<root sessionid="sess1" qvpapp="proj" fname="x" sname=")" + name + R"(.xls"/>)");
    ASSERT_EQ(book, folder + "/MobileLog/sess1/" + name + ".xlsx");
    ExpectRecorded("http_getiview_" + name + "_export." + GetParam() + ".txt", SheetTexts(book));
  }
}

QV_ON_EVERY_ENGINE(RecordedAnswersTest);

}  // namespace
}  // namespace qv
