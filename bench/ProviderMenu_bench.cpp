// The whole web menu of a restricted user granted 1,500 of a menu of 2,000
// pages (20 heads of 99 pages, a tenth of them one level deeper), against the
// PostgreSQL test server, beside the database time of its queries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/PgBench.h"
#include "metadata/uQvProvider.h"

namespace {

using namespace qv;

// Prepares the menu, the grants and one untimed menu call, so that the loop measures repeated
// calls on a provider already used once.
struct Fixture {
  Fixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    project->Load("../metadata/menus");
    auto& raw = project->Raw();
    raw.Execute("delete from qvpages");
    raw.Execute("delete from qvuseraccess");
    std::string pages, grants;
    int ordno = 0, granted = 0;
    for (int h = 0; h < 20; ++h) {
      const std::string head = "h" + std::to_string(h);
      // Heads sit at level 0 with an empty string as parent, which PostgreSQL keeps distinct from
      // null. Only the first head finds the list empty; everything after it starts with a comma.
      pages += std::string(pages.empty() ? "" : ",") + "('" + head + "','Head " + head + "',1,'h','','T',null," +
               std::to_string(++ordno) + ",0)";
      for (int p = 0; p < 99; ++p) {
        const std::string name = head + "p" + std::to_string(p);
        // Page 9 of h0 gets parent h0p8 and level 2, while h0p8 itself stays at level 1 under h0.
        const bool deep = p % 10 == 9;
        const std::string parent = deep ? head + "p" + std::to_string(p - 1) : head;
        pages += ",('" + name + "','Page " + name + "',1,'p','" + parent + "','T','t" + name + "'," +
                 std::to_string(++ordno) + "," + (deep ? "2" : "1") + ")";
        // Skipping every fourth page leaves 75 of each head's 99, and 20 * 75 is exactly 1,500, so
        // the cap is met only at the very last page. With more heads or pages it would leave the
        // later ones without grants.
        if (granted < 1500 && p % 4 != 3) {
          ++granted;
          grants += std::string(grants.empty() ? "" : ",") + "('clerk','" + name + "','p',1)";
        }
      }
    }
    raw.Execute("insert into qvpages (name,caption,blobno,type,parent,visible,pagetype,ordno,levelno) values " + pages);
    raw.Execute("insert into qvuseraccess (rname,sname,stype,blobno) values " + grants);
    dbm = qv::bench::ServiceManager(*project);
    dbm->gf.CallService = "NexoTStruct";
    dbm->gf.userroles = "clerk";
    provider = std::make_unique<TQvProvider>(dbm.get());
    provider->MultiLevelMenuXML("", "");  // the missing menu columns are added once
  }
  // The provider is destroyed first and the project last, since each was created from the one
  // declared above it.
  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
};

void BM_MultiLevelMenuXML2000Pages(benchmark::State& state) {
  Fixture* f = qv::bench::PgFixture<Fixture>(state);
  if (!f) return;
  double totalMs = 0, dbMs = 0;
  size_t elements = 0;
  for (auto _ : state) {
    const int dbBefore = f->dbm->gf.dbtimetaken;
    const auto start = std::chrono::steady_clock::now();
    // The document lives until the end of the iteration, so freeing it is not part of totalMs.
    TXmlDoc menu = f->provider->MultiLevelMenuXML("", "");
    totalMs += qv::bench::Ms(std::chrono::steady_clock::now() - start);
    dbMs += f->dbm->gf.dbtimetaken - dbBefore;
    // Counted after the clock has been read, which keeps the XPath search out of own_ms. It
    // matches elements at any depth that carry oname, whatever their type.
    elements = menu->select_nodes("//*[@oname]").size();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["db_ms"] = dbMs / n;
  // What remains of the call's wall time once the counted database time is taken off, as a mean
  // per iteration.
  state.counters["own_ms"] = (totalMs - dbMs) / n;
  state.counters["pages"] = static_cast<double>(elements);
}
BENCHMARK(BM_MultiLevelMenuXML2000Pages)->Unit(benchmark::kMillisecond);

}  // namespace
