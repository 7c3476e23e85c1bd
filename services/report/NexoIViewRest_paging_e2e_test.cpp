// Paged report runs end to end through qvhost: the row numbers, sub-totals
// and grand totals that a page shows are those of the run up to that page,
// whichever pages were fetched before, how often, and by whom.
#include <filesystem>
#include <future>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/report/ReportHostTest.h"

namespace qv {
namespace {

// Ten rows, ids 1 to 10, groups A (1-4) and B (5-10); "rn" shows the row
// number DBRow; the grand total sums id and rn.
class PagedTotalsTest : public ReportHostTest {
 protected:
  void SetUp() override {
    ReportHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    project->Load("../reportsvc/pagedtotals");
    StoreStructure("iviews", "pagedtotals");
  }
  // Page `page` of three rows; pages after the first send back the total
  // that page 1 answered, as clients do.
  Json Page(int page, const std::string& session = "sess1", const std::string& extra = "",
            const std::string& totalrows = "10", int port = 0) {
    std::string body = R"({"getiview":{"s":")" + session +
                       R"(","qvpapp":"proj","name":")" + report + R"(","sqlpagination":"true","pagesize":"3","pageno":")" +
                       std::to_string(page) + "\"";
    if (page > 1) body += R"(,"totalrows":")" + totalrows + "\"";
    body += extra + "}}";
    HttpAnswer a = port ? host::testing::Http(port, "POST", "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView",
                                              body, {{"Content-Type", "application/json"}})
                        : Post("GetIView", body);
    EXPECT_EQ(a.status, 200) << a.body;
    return Result(a);
  }
  // The page's rows as "type:grp:id:rn", blank-separated (type "-" for data rows).
  static std::string Rows(const Json& page) {
    std::string out;
    if (!page.contains("row")) return "<no rows>";
    for (const Json& r : page["row"]) {
      auto text = [&r](const char* m) {
        return r.contains(m) && r[m].is_string() ? r[m].get<std::string>() : std::string();
      };
      std::string type = text("qvrowtype");
      if (type.empty()) type = "-";
      else if (text("grp") == "Grand Total") type = "gt";
      out += (out.empty() ? "" : " ") + type + ":" + text("grp") + ":" + text("id") + ":" + text("rn");
    }
    return out;
  }
  // The grand-total row as "id:rn", empty when the page has none.
  static std::string GrandTotal(const Json& page) {
    if (page.contains("row"))
      for (const Json& r : page["row"])
        if (r.contains("grp") && r["grp"] == "Grand Total")
          return r["id"].get<std::string>() + ":" + r["rn"].get<std::string>();
    return "";
  }

  std::string report = "pagedtotals";
};

TEST_P(PagedTotalsTest, PagesAreTheSameInAnyOrderAndWhenRepeated) {
  // Fetched in order in session 1: the reference pages.
  std::map<int, std::string> inOrder;
  for (int page = 1; page <= 4; ++page) inOrder[page] = Page(page).dump();
  EXPECT_EQ(GrandTotal(Json::parse(inOrder[4])), "55:55");
  EXPECT_EQ(GrandTotal(Json::parse(inOrder[3])), "") << "only the last page shows the grand total";
  // Row numbers continue across pages; the group that runs on is not broken
  // at the top of the next page.
  EXPECT_NE(Rows(Json::parse(inOrder[3])).find("-:B:7:7 -:B:8:8 -:B:9:9"), std::string::npos)
      << Rows(Json::parse(inOrder[3]));

  // Out of order, repeated and from the middle, in a session of its own.
  for (int page : {4, 4, 2, 1, 4, 3, 3, 1, 2, 4})
    EXPECT_EQ(Page(page, "sess3").dump(), inOrder[page]) << "page " << page;
  // Session 1 again, after page 1 started the run afresh.
  for (int page : {1, 4, 4})
    EXPECT_EQ(Page(page).dump(), inOrder[page]) << "page " << page;
}

// Two hosts over one database and one services folder, pages alternating
// between them as a round-robin balancer sends them: each page, sub-totals
// and grand total included, is the one a single host answers.
TEST_P(PagedTotalsTest, PagesAlternatingOverTwoHostsAreThoseOfOne) {
  std::map<int, std::string> reference;
  for (int page = 1; page <= 4; ++page) reference[page] = Page(page).dump();
  ASSERT_EQ(GrandTotal(Json::parse(reference[4])), "55:55");
  const std::unique_ptr<host::testing::HostProcess> other = StartReportHost(folder);
  ASSERT_NE(other->Port(), 0);
  const int ports[] = {other->Port(), host->Port()};
  int turn = 0;
  for (int page : {1, 2, 3, 4, 1, 3, 2, 4, 4}) {
    EXPECT_EQ(Page(page, "sess3", "", "10", ports[turn]).dump(), reference[page]) << "page " << page << " on host " << turn;
    turn = 1 - turn;
  }
}

TEST_P(PagedTotalsTest, TwoSessionsAtOnce) {
  const std::string last = Page(4, "sess1").dump();
  ASSERT_EQ(GrandTotal(Json::parse(last)), "55:55");
  std::vector<std::future<std::vector<std::string>>> calls;
  for (const char* session : {"sess1", "sess3", "sess1", "sess3"})
    calls.push_back(std::async(std::launch::async, [this, session] {
      std::vector<std::string> answers;
      for (int page : {1, 4, 2, 4, 3, 4}) {
        const Json j = Page(page, session);
        if (page == 4) answers.push_back(j.dump());
      }
      return answers;
    }));
  for (auto& c : calls)
    for (const std::string& answer : c.get()) EXPECT_EQ(answer, last);
}

TEST_P(PagedTotalsTest, AnotherFilterOrChoiceIsAnotherRun) {
  // The same report over the groups that a multi-select parameter chooses.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((qv::testing::TestDataDir() + "/reportsvc/pagedtotals.xml").c_str()));
  doc.document_element().child("sql1").child("a2").text() =
      "select grp, id from ptotals where grp in (select selection from qvpselectionc) order by id";
  pugi::xml_node param = doc.document_element().append_child("grps");
  param.append_attribute("cat") = "params";
  for (const auto& [code, value] : {std::pair{"a0", "grps"}, {"a4", "Character"}, {"a13", "multi select"}})
    param.append_child(code).text() = value;
  StoreStructure("iviews", "pagedchosen", "pagedchosen", doc);

  struct Case {
    std::string report, all, onlyB;  // the extra members of the whole run and of group B's
  } cases[] = {
      {"pagedtotals", "", R"(,"fcolnm":"grp","fcolval1":"B","fcolopr":"=")"},
      {"pagedchosen", R"(,"params":{"grps":"A~B"})", R"(,"params":{"grps":"B"})"},
  };
  for (const Case& c : cases) {
    report = c.report;
    // Pages of the whole run first, then page 2 of the rows of group B alone
    // (ids 5 to 10): its totals are those of that run.
    for (int page = 1; page <= 3; ++page) Page(page, "sess1", c.all);
    const Json onlyB = Page(2, "sess1", c.onlyB, "6");
    EXPECT_EQ(Rows(onlyB).substr(0, 23), "-:B:8:4 -:B:9:5 -:B:10:") << c.report << " " << Rows(onlyB);
    EXPECT_EQ(GrandTotal(onlyB), "45:21") << c.report;
    // And the whole run's last page is still its own.
    EXPECT_EQ(GrandTotal(Page(4, "sess1", c.all)), "55:55") << c.report;
  }
}

// Page 1 tells the run's total at every page size: more rows than the page,
// as many, or fewer.
TEST_P(PagedTotalsTest, FirstPageTellsTheTotalAtEveryPageSize) {
  for (const int size : {3, 10, 11, 40}) {
    HttpAnswer a = Post("GetIView", R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"pagedtotals",)"
                                    R"("sqlpagination":"true","pageno":"1","pagesize":")" + std::to_string(size) + R"("}})");
    ASSERT_EQ(a.status, 200) << a.body;
    const Json page = Result(a);
    EXPECT_EQ(page["headrow"]["totalrows"], "10") << size;
    const std::string rows = Rows(page);
    EXPECT_NE(rows.find("-:A:1:1"), std::string::npos) << size << " " << rows;
    EXPECT_EQ(GrandTotal(page), size >= 10 ? "55:55" : "") << size << " " << rows;
  }
}

// After the rows change, the next first page starts the run over: the later
// pages follow it, as in a session that never saw the old rows.
TEST_P(PagedTotalsTest, AFirstPageAfterTheRowsChangedStartsTheRunOver) {
  for (int page : {1, 2, 3, 4, 1}) Page(page);
  project->Raw().Execute("delete from ptotals where id = 2");
  project->Raw().Execute("insert into ptotals values (11, 'B')");
  std::map<int, std::string> fresh;
  for (int page = 1; page <= 4; ++page) fresh[page] = Page(page, "sess3").dump();
  EXPECT_EQ(GrandTotal(Json::parse(fresh[4])), "64:55");
  for (int page = 1; page <= 4; ++page) EXPECT_EQ(Page(page).dump(), fresh[page]) << "page " << page;
}

// A running total restarts at every sub-total break, region and city (the
// five sales rows, testdata/reports/salesgrp.xml): each page shows the
// running values of the whole run, whatever the page size, also where a
// page begins at a break and where a page is fetched before the ones in
// front of it.
TEST_P(PagedTotalsTest, RunningTotalsRestartAtEveryBreakOnEveryPageSize) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((qv::testing::TestDataDir() + "/reports/salesgrp.xml").c_str()));
  StoreStructure("iviews", "salesgrp", "salesgrp", doc);
  auto get = [&](const std::string& session, const std::string& paging) {
    HttpAnswer a = Post("GetIView", R"({"getiview":{"s":")" + session + R"(","qvpapp":"proj","name":"salesgrp")" +
                                        paging + "}}");
    EXPECT_EQ(a.status, 200) << a.body;
    return Result(a);
  };
  // The data rows' running values as "city:running", blank-separated.
  auto running = [](const Json& answer) {
    std::string out;
    if (!answer.contains("row")) return "<no rows> " + answer.dump();
    for (const Json& r : answer["row"]) {
      if (r.contains("qvrowtype") && r["qvrowtype"] != "") continue;
      out += (out.empty() ? "" : " ") + r.value("city", std::string()) + ":" + r.value("runamt", std::string());
    }
    return out;
  };
  const std::string whole = running(get("sess1", ""));
  ASSERT_EQ(whole, "Alpha:5.00 Alpha:15.00 Beta:7.00 Gamma:1.00 Zürich:3.00");
  for (int size = 1; size <= 5; ++size) {
    const int pages = (5 + size - 1) / size;
    auto paging = [size](int page) {
      return R"(,"sqlpagination":"true","pagesize":")" + std::to_string(size) + R"(","pageno":")" +
             std::to_string(page) + R"(","totalrows":"5")";
    };
    std::string inOrder;
    for (int page = 1; page <= pages; ++page)
      inOrder += (page > 1 ? " " : "") + running(get("sess1", paging(page)));
    EXPECT_EQ(inOrder, whole) << "page size " << size;
    // The last page first, in a session of its own: the pages before it
    // are computed again.
    const std::string last = running(get("sess3", paging(pages)));
    EXPECT_TRUE(whole.ends_with(last)) << "page size " << size << ": " << last;
  }
}

// A report without sub-totals, running or grand totals and without a row
// number leaves a page nothing to continue: its pages, fetched in any order,
// are the run's rows, and no call writes a file for them.
TEST_P(PagedTotalsTest, PagesOfAReportWithoutTotalsLeaveNoFile) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((qv::testing::TestDataDir() + "/reportsvc/pagedtotals.xml").c_str()));
  pugi::xml_node root = doc.document_element();
  root.child("pagedtotals").remove_child("a11");
  root.remove_child("rn");
  root.remove_child("st_grp");
  StoreStructure("iviews", "pagedplain", "pagedplain", doc);
  report = "pagedplain";
  const std::map<int, std::string> rows = {{1, "-:A:1: -:A:2: -:A:3:"},
                                           {2, "-:A:4: -:B:5: -:B:6:"},
                                           {3, "-:B:7: -:B:8: -:B:9:"},
                                           {4, "-:B:10:"}};
  std::map<int, std::string> inOrder;
  for (int page = 1; page <= 4; ++page) {
    const Json answer = Page(page);
    EXPECT_EQ(Rows(answer), rows.at(page)) << "page " << page;
    inOrder[page] = answer.dump();
  }
  for (int page : {3, 1, 4, 2, 2})
    EXPECT_EQ(Page(page, "sess3").dump(), inOrder[page]) << "page " << page;
  std::vector<std::string> snapshots;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".lst") snapshots.push_back(entry.path().string());
  EXPECT_TRUE(snapshots.empty()) << snapshots.front();
}

QV_ON_EVERY_ENGINE(PagedTotalsTest);

}  // namespace
}  // namespace qv
