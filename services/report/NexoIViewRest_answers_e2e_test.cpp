// Whole answers of the report service over HTTP, on PostgreSQL and MariaDB,
// compared byte for byte with the ones recorded in
// testdata/reports2/webjson/ (status line, then body): the published
// report in its forms (whole and paged, with metadata and without, hidden
// columns left out, a pivot whose rows repeat member names, a failure) and
// the session report call over the same reports.
// QV_RECORD_ANSWERS=1 writes the files anew.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "reports/uWebJsonAnswerData.h"
#include "services/report/PublishedApiTest.h"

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
      {"http_getiview_groups_page1", "GetIView",
       session + R"("name":"groups","sqlpagination":"true","pageno":"1","pagesize":"5"}})"},
  };
  for (const Case& c : cases) {
    const HttpAnswer a = Post(c.op, c.body);
    const std::string answer = std::to_string(a.status) + "\n" + a.body;
    const std::string file = testing::WebJsonAnswerDir() + c.name + "." + GetParam() + ".txt";
    if (std::getenv("QV_RECORD_ANSWERS")) std::ofstream(file, std::ios::binary) << answer;
    std::ifstream in(file, std::ios::binary);
    const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(answer, recorded) << c.name;
  }
}

QV_ON_EVERY_ENGINE(RecordedAnswersTest);

}  // namespace
}  // namespace qv
