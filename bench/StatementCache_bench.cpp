// What finding a kept statement costs the PostgreSQL driver's statement
// cache, on a key of a form's read (its text of about 400 bytes and its
// parameters' types) among twenty kept:
// - BM_UseKeyHashedAnchor: the key hashed at each use, as it was found;
// - BM_UseWithTheKeptHash: with its hash kept beside it, made where the
//   key is built, as the driver finds it now.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/sql/PgStatementCache.h"

namespace qv::sql {
namespace {

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    std::string key = "select fdord.docno, fdord.customer, fdord.amount, fdord.docdate, fdord.status, fdord.remarks";
    while (key.size() < 400) key += ", fdord.column" + std::to_string(key.size());
    key += " from fdord where fdordid = $1 and branch = " + std::to_string(i) + "\x1f" "1700,0,";
    keys.push_back(key);
  }
  return keys;
}

template <bool kKeptHash>
void Use(benchmark::State& state) {
  const std::vector<std::string> keys = Keys();
  std::vector<size_t> hashes;
  for (const std::string& key : keys) hashes.push_back(PgStatementCache::HashOf(key));
  PgStatementCache cache;
  for (int round = 0; round < 3; ++round)
    for (const std::string& key : keys) cache.Use(key, true);
  size_t i = 0;
  for (auto _ : state) {
    const PgStatementCache::Plan plan = kKeptHash ? cache.Use(keys[i], hashes[i], true) : cache.Use(keys[i], true);
    benchmark::DoNotOptimize(plan.name);
    i = (i + 1) % keys.size();
  }
}

void BM_UseKeyHashedAnchor(benchmark::State& state) { Use<false>(state); }
BENCHMARK(BM_UseKeyHashedAnchor);

void BM_UseWithTheKeptHash(benchmark::State& state) { Use<true>(state); }
BENCHMARK(BM_UseWithTheKeptHash);

}  // namespace
}  // namespace qv::sql

BENCHMARK_MAIN();
