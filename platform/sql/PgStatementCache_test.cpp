/*
 * Exercises the statement cache as bookkeeping alone, with no server: the tests play the driver,
 * calling Use before a statement would be sent, Prepared once its prepare would have succeeded,
 * and Forget or Clear when statements go. A key's first Use yields no name, its second a name with
 * `prepare` set, and after Prepared the same name without it. A prepared name that is dropped
 * waits in a list that TakeRetired hands out once. Tests that need a cache build their own, so no
 * state passes between them.
 */
#include "platform/sql/PgStatementCache.h"

#include <gtest/gtest.h>

namespace qv::sql {
namespace {

TEST(PgStatementCacheTest, WhatMayBeKept) {
  struct Case {
    const char* sql;
    // The answers expected of Eligible when its second argument is false and when it is true. The
    // update with "returning" differs from the plain one: it answers rows, so inside a transaction
    // it is refused as a select is.
    bool outside, inside;
  };
  const Case cases[] = {
      {"select a from t where b = $1", true, false},
      {"  -- lead\n/* c */ SELECT 1", true, false},
      {"insert into t (a) values ($1)", true, true},
      {"UPDATE t set a = $1 where b = $2", true, true},
      {"update t set a = a + 1 where b = $1 returning a", true, false},
      {"delete from t where a = $1", true, true},
      {"with x as (select 1) select * from x", true, false},
      {"select 1; select 2", false, false},
      {"insert into t (a) values (';')", false, false},
      {"begin", false, false},
      {"savepoint qv_sp_1", false, false},
      {"declare c cursor for select 1", false, false},
      {"set search_path to x", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PgStatementCache::Eligible(c.sql, false), c.outside) << c.sql;
    EXPECT_EQ(PgStatementCache::Eligible(c.sql, true), c.inside) << c.sql;
  }
}

TEST(PgStatementCacheTest, PreparedAtTheSecondUseAndRunByNameAfter) {
  PgStatementCache cache;
  const std::string sql = "select a from t where b = $1";
  EXPECT_EQ(cache.Use("k", sql, false).name, nullptr);
  const PgStatementCache::Plan second = cache.Use("k", sql, false);
  ASSERT_NE(second.name, nullptr);
  EXPECT_TRUE(second.prepare);
  cache.Prepared("k");
  const PgStatementCache::Plan third = cache.Use("k", sql, false);
  ASSERT_NE(third.name, nullptr);
  EXPECT_FALSE(third.prepare);
  // Reads through the pointer of the second Use after further calls on the cache, so a key's name
  // must stay in place while the key is kept.
  EXPECT_EQ(*third.name, *second.name);
  EXPECT_EQ(cache.PreparedCount(), 1u);
  // Another key of the same text (other parameter types) is its own statement.
  EXPECT_EQ(cache.Use("k2", sql, false).name, nullptr);
  // Inside a transaction a query is sent unnamed, kept or not.
  EXPECT_EQ(cache.Use("k", sql, true).name, nullptr);
}

TEST(PgStatementCacheTest, ForgottenAndRetiredStatementsAreDeallocatedOnce) {
  PgStatementCache cache;
  const std::string sql = "select 1";
  cache.Use("a", sql, false);
  // Copied out of the plan, because the name is compared after Forget has dropped the key.
  const std::string name = *cache.Use("a", sql, false).name;
  // A prepare that failed leaves nothing to deallocate.
  cache.Use("b", sql, false);
  cache.Use("b", sql, false);
  cache.Forget("b");
  EXPECT_TRUE(cache.TakeRetired().empty());
  cache.Prepared("a");
  cache.Forget("a");
  EXPECT_EQ(cache.TakeRetired(), std::vector<std::string>{name});
  EXPECT_TRUE(cache.TakeRetired().empty());
  EXPECT_EQ(cache.PreparedCount(), 0u);
  // A statement forgotten starts counting again.
  EXPECT_EQ(cache.Use("a", sql, false).name, nullptr);
}

TEST(PgStatementCacheTest, BoundedByLeastRecentUse) {
  PgStatementCache cache;
  std::vector<std::string> first;
  // Every key is used twice and confirmed, so kMaxPrepared + 5 statements are prepared in all; the
  // five beyond the limit are the 5 names taken below.
  for (size_t i = 0; i < PgStatementCache::kMaxPrepared + 5; ++i) {
    const std::string key = "k" + std::to_string(i);
    cache.Use(key, "select 1", false);
    cache.Use(key, "select 1", false);
    cache.Prepared(key);
  }
  EXPECT_EQ(cache.PreparedCount(), PgStatementCache::kMaxPrepared);
  EXPECT_EQ(cache.TakeRetired().size(), 5u);
  // Texts counted but never prepared are bounded too.
  for (size_t i = 0; i < PgStatementCache::kKept * 2; ++i) cache.Use("once" + std::to_string(i), "select 1", false);
  EXPECT_LE(cache.PreparedCount(), PgStatementCache::kMaxPrepared);
  // The first five names were taken above, so these are the kMaxPrepared statements that were
  // left: keys used only once push prepared ones out too, and their names must still be handed
  // over.
  EXPECT_EQ(cache.TakeRetired().size(), PgStatementCache::kMaxPrepared);
}

TEST(PgStatementCacheTest, StatementsThatDropPreparedOnes) {
  EXPECT_TRUE(DropsPreparedStatements("DEALLOCATE ALL"));
  EXPECT_TRUE(DropsPreparedStatements("  deallocate x"));
  EXPECT_TRUE(DropsPreparedStatements("discard all"));
  EXPECT_TRUE(DropsPreparedStatements("select 1; discard all"));
  // DISCARD ALL includes a DEALLOCATE ALL, while DISCARD TEMP drops only temporary tables.
  EXPECT_FALSE(DropsPreparedStatements("discard temp"));
  EXPECT_FALSE(DropsPreparedStatements("select 'deallocate'"));
  EXPECT_FALSE(DropsPreparedStatements("select 1;"));
}

// The server's list of a connection's prepared statements against the
// cache's, as each reset asks, while the cache's names change between resets:
// a list found right once is right again only while the names stay.
TEST(PgStatementCacheTest, TheServersNamesAreJudgedAgainstTheNamesHeldNow) {
  PgStatementCache cache;
  const auto prepare = [&](const std::string& key) {
    cache.Use(key, "select 1", false);
    // Only the second use gives a name to dereference; after the first the pointer is null.
    const std::string name = *cache.Use(key, "select 1", false).name;
    cache.Prepared(key);
    return name;
  };
  EXPECT_TRUE(cache.PreparedAre(""));
  const std::string a = prepare("a"), b = prepare("b");
  const std::string both = a + " " + b, turned = b + " " + a;
  struct Step {
    std::string names;
    bool held;
  };
  // The steps run in order on the one cache, so a repeated list also checks that an earlier
  // answer, right or wrong, does not leak into a later one.
  const auto judge = [&](const char* when, const std::vector<Step>& steps) {
    for (const Step& step : steps) EXPECT_EQ(cache.PreparedAre(step.names), step.held) << when << ": " << step.names;
  };
  // Order and outer spaces do not matter, but the set must be exact: a + " x" has the right count
  // and still fails for its second name.
  judge("two held", {{both, true}, {both, true}, {turned, true}, {both, true}, {a, false}, {b, false},
                     {"", false}, {both + " " + a + "x", false}, {a + " x", false}, {" " + both + " ", true}, {both, true}});
  const std::string c = prepare("c");
  judge("a third prepared", {{both, false}, {both + " " + c, true}, {both + " " + c, true}, {both, false}});
  cache.Forget("c");
  judge("the third forgotten", {{both + " " + c, false}, {both, true}});
  cache.Forget("a");
  // Alternates the list that was right before with the one that is right now.
  judge("the first forgotten", {{both, false}, {b, true}, {both, false}, {b, true}});
  cache.Clear();
  judge("cleared", {{b, false}, {"", true}});
}

}  // namespace
}  // namespace qv::sql
