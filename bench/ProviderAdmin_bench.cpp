// Against the PostgreSQL test server, beside the database time of their
// statements: the menu tree for arranging of a user without "default" over a
// menu of 5,000 entries (50 heads of 99 pages, a tenth of them a level
// deeper; 3,000 granted), and pages of 50 of the responsibilities list over
// 1,200 grants (120 responsibilities of 10 pages each).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/PgBench.h"
#include "metadata/uQvProvider.h"

namespace {

using namespace qv;

// Runs work once per iteration; reports its mean time beside the database
// time counted meanwhile, and the size of the last answer as `counter`.
template <class Work>
void TimeWithDb(benchmark::State& state, TDBManager& dbm, const char* counter, Work work) {
  double totalMs = 0, dbMs = 0;
  size_t size = 0;
  for (auto _ : state) {
    // The manager's counter is a running integer total, so only the difference across the call
    // belongs to this iteration.
    const int dbBefore = dbm.gf.dbtimetaken;
    const auto start = std::chrono::steady_clock::now();
    // Overwritten on each pass, so the reported size is the last answer's. Whatever work does to
    // count its result is timed too, and ends up in own_ms.
    size = work();
    totalMs += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    dbMs += dbm.gf.dbtimetaken - dbBefore;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  state.counters["own_ms"] = (totalMs - dbMs) / n;
  state.counters[counter] = static_cast<double>(size);
}

// Fills a menu and the grants of one role, then builds the manager and provider that the benchmark
// reuses in each iteration.
struct MenuFixture {
  MenuFixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    project->Load("../metadata/menus");
    auto& raw = project->Raw();
    // Rows that came with the loaded data are removed so the totals are exact: 50 heads plus 50 *
    // 99 pages make 5,000 entries.
    raw.Execute("delete from qvpages");
    raw.Execute("delete from qvuseraccess");
    std::string pages, grants;
    // Runs on through heads and pages alike, so each head is directly followed by its own pages:
    // h0 is 1, its pages are 2 to 100, and h1 is 101.
    int ordno = 0;
    for (int h = 0; h < 50; ++h) {
      const std::string head = "h" + std::to_string(h);
      pages += std::string(pages.empty() ? "" : ",") + "('" + head + "','Head " + head + "',1,'h',null,'T',null," +
               std::to_string(++ordno) + ",0)";
      for (int p = 0; p < 99; ++p) {
        const std::string name = head + "p" + std::to_string(p);
        // Pages 9, 19 and so on up to 89 hang under the page just before them: h0p9 has parent
        // h0p8 and level 2. The parent ends in 8, so it is itself a level 1 page and nesting stops
        // there.
        const bool deep = p % 10 == 9;
        const std::string parent = deep ? head + "p" + std::to_string(p - 1) : head;
        pages += ",('" + name + "','Page " + name + "',1,'p','" + parent + "','T','t" + name + "'," +
                 std::to_string(++ordno) + "," + (deep ? "2" : "1") + ")";
        // Grants the first three of every five pages, 60 per head and 3,000 in all. Pages ending
        // in 8 or 9 fall outside the rule, so neither the deeper pages nor their parents are
        // granted, and heads get no grant either.
        if (p % 5 < 3) grants += std::string(grants.empty() ? "" : ",") + "('clerk','" + name + "','p',1)";
      }
    }
    raw.Execute("insert into qvpages (name,caption,blobno,type,parent,visible,pagetype,ordno,levelno) values " + pages);
    raw.Execute("insert into qvuseraccess (rname,sname,stype,blobno) values " + grants);
    dbm = qv::bench::ServiceManager(*project);
    dbm->gf.CallService = "NexoTStruct";
    // Must equal the rname written in the grants, which is what links them to this user.
    dbm->gf.userroles = "clerk";
    provider = std::make_unique<TQvProvider>(dbm.get());
  }
  // Declared so that destruction runs from provider to manager to project, each going before the
  // one it was made from.
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

void BM_MenuXMLForArrangeMenu5000Entries(benchmark::State& state) {
  MenuFixture* f = qv::bench::PgFixture<MenuFixture>(state);
  if (!f) return;
  TimeWithDb(state, *f->dbm, "entries",
             [&] { return f->provider->MenuXMLForArrangeMenu("", "")->select_nodes("//*[@oname]").size(); });
}
BENCHMARK(BM_MenuXMLForArrangeMenu5000Entries)->Unit(benchmark::kMillisecond);

// Uses its own project, separate from the menu's, with 400 pages that the responsibilities share.
struct ListFixture {
  ListFixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    auto& raw = project->Raw();
    std::string pages, grants;
    for (int p = 0; p < 400; ++p)
      pages += std::string(pages.empty() ? "" : ",") + "('pg" + std::to_string(p) + "','Page " + std::to_string(p) + "',1)";
    // Each responsibility takes ten consecutive pages starting at r * 7, wrapping at 400, so none
    // holds a page twice but neighbours overlap: resp0 has pg0 to pg9, resp1 has pg7 to pg16, and
    // resp57 has pg399 followed by pg0 to pg8.
    for (int r = 0; r < 120; ++r)
      for (int g = 0; g < 10; ++g)
        grants += std::string(grants.empty() ? "" : ",") + "('resp" + std::to_string(r) + "','pg" +
                  std::to_string((r * 7 + g) % 400) + "','p',1)";
    // Added before the grants go in; their insert doesn't name the column, so it is null in all
    // 1,200 rows.
    raw.Execute("alter table qvuseraccess add actflag varchar(1)");
    raw.Execute("insert into qvpages (name,caption,blobno) values " + pages);
    raw.Execute("insert into qvuseraccess (rname,sname,stype,blobno) values " + grants);
    dbm = qv::bench::ServiceManager(*project);
    provider = std::make_unique<TQvProvider>(dbm.get());
  }
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

void BM_ResponsibilityListPagesOf50(benchmark::State& state) {
  ListFixture* f = qv::bench::PgFixture<ListFixture>(state);
  if (!f) return;
  TimeWithDb(state, *f->dbm, "rows", [&] {
    // The page number and size travel through the manager's shared state, not through the call's
    // arguments, so they are set before the call. The number comes from the Arg values of the
    // registration.
    f->dbm->gf.pagination_pageno = static_cast<int32_t>(state.range(0));
    f->dbm->gf.pagination_pagesize = 50;
    return f->provider->GetResponsibilityList("", "", "", "")->select_nodes("/root/row").size();
  });
}
// Page 1 also counts the total; page 2 does not.
BENCHMARK(BM_ResponsibilityListPagesOf50)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
