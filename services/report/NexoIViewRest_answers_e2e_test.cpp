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
    ASSERT_TRUE(ReadFileText(folder + "/MobileLog/sess1/proj/" + name + ".xml", kept)) << name;
    ExpectRecorded("http_getiview_" + name + "_kept." + GetParam() + ".xml", kept);
    SetServicesFolder(folder);
    const std::string book = TNexoIViewObj().SaveAsExcel(
        R"(<root sessionid="sess1" qvpapp="proj" fname="x" sname=")" + name + R"(.xls"/>)");
    ASSERT_EQ(book, folder + "/MobileLog/sess1/" + name + ".xlsx");
    ExpectRecorded("http_getiview_" + name + "_export." + GetParam() + ".txt", SheetTexts(book));
  }
}

QV_ON_EVERY_ENGINE(RecordedAnswersTest);

// The same reports over 3,000 more rows whose notes are long enough that a
// chunk of a query's values holds more than 64 KiB: each answer's status,
// size and MD5 as recorded in testdata/reports2/webjson/ (the answers
// themselves would be megabytes), whole, paged and kept in the report file.
class LargeRecordedAnswersTest : public RecordedAnswersTest {
 protected:
  void SetUp() override {
    RecordedAnswersTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto& db = project->Raw();
    const bool postgres = GetParam() == "postgre";
    db.Execute(postgres ? "alter table gold alter column note type varchar(600)" : "alter table gold modify note varchar(600)");
    const std::string columns =
        "n, substr('ABCDE', n % 5 + 1, 1), substr('xyz', n % 3 + 1, 1), concat('Name ', n), n * 1.25 - 900, n % 7, "
        "n / 7.0, concat('long \"note\" ', n, ' ', repeat('x\"y ', 60 + n % 40)), "
        "case n % 4 when 0 then 'red' when 1 then 'blue' when 2 then 'green' else null end";
    if (postgres) {
      db.Execute("insert into gold select " + columns + " from generate_series(10, 3009) n");
    } else {
      db.Execute("set session max_recursive_iterations = 10000");
      db.Execute("insert into gold with recursive s(n) as (select 10 union all select n + 1 from s where n < 3009) "
                 "select " + columns + " from s");
    }
  }
};

TEST_P(LargeRecordedAnswersTest, AnswersAreTheRecordedOnes) {
  struct Case {
    const char* name;
    std::string op, body;
  };
  const std::string session = R"({"getiview":{"s":"sess1","qvpapp":"proj",)";
  const Case cases[] = {
      {"getreport_cells", "GetReport", Body("getreport", "", "cells")},
      {"getreport_cells_page2", "GetReport",
       Body("getreport", R"("sqlpagination":"true","pageno":"2","pagesize":"1200","totalrows":"3007")", "cells")},
      {"getreport_groups_metadata", "GetReport", Body("getreport", R"("metadata":"true")", "groups")},
      {"getreport_pivots", "GetReport", Body("getreport", "", "pivots")},
      {"getiview_cells", "GetIView", session + R"("name":"cells"}})"},
      {"getiview_cells_page1", "GetIView",
       session + R"("name":"cells","sqlpagination":"true","pageno":"1","pagesize":"2500"}})"},
      {"getiview_groups", "GetIView", session + R"("name":"groups"}})"},
      {"getiview_groups_page2", "GetIView",
       session + R"("name":"groups","sqlpagination":"true","pageno":"2","pagesize":"1000"}})"},
      {"getiview_pivots", "GetIView", session + R"("name":"pivots"}})"},
  };
  std::string digests;
  for (const Case& c : cases) {
    const HttpAnswer a = Post(c.op, c.body);
    EXPECT_EQ(a.status, 200) << c.name << ": " << a.body.substr(0, 300);
    digests += std::string(c.name) + " " + std::to_string(a.status) + " " + std::to_string(a.body.size()) + " " +
               LowerMd5(a.body) + "\n";
    if (std::string(c.name) == "getiview_cells") {
      std::string kept;
      ASSERT_TRUE(ReadFileText(folder + "/MobileLog/sess1/proj/cells.xml", kept));
      digests += "getiview_cells_kept " + std::to_string(kept.size()) + " " + LowerMd5(kept) + "\n";
    }
  }
  ExpectRecorded("http_large_answers." + GetParam() + ".txt", digests);
}

QV_ON_EVERY_ENGINE(LargeRecordedAnswersTest);

}  // namespace
}  // namespace qv
