#include "platform/sql/SqlPool.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/uServiceScope.h"

namespace qv::sql {
namespace {

// The thread's kept key answers as the key made anew, whatever member of
// the description or service scope changed since the last ask, and going
// back to a description asked for before.
TEST(PoolKeyTest, TheKeptKeyIsTheKeyOfTheDescriptionAskedFor) {
  ConnectionSpec base;
  base.host = "127.0.0.1";
  base.port = 5432;
  base.database = "qv";
  base.user = "svc";
  base.password = "secret";
  std::vector<ConnectionSpec> specs(1, base);
  const auto with = [&](auto change) {
    ConnectionSpec s = base;
    change(s);
    specs.push_back(s);
  };
  with([](ConnectionSpec& s) { s.engine = Engine::MySql; });
  with([](ConnectionSpec& s) { s.host = "127.0.0.2"; });
  with([](ConnectionSpec& s) { s.port = 5433; });
  with([](ConnectionSpec& s) { s.socket = "/tmp"; });
  with([](ConnectionSpec& s) { s.database = "qv2"; });
  with([](ConnectionSpec& s) { s.user = "svc2"; });
  with([](ConnectionSpec& s) { s.password = "secret2"; });
  with([](ConnectionSpec& s) { s.odbcConnection = "DSN=x"; });
  with([](ConnectionSpec& s) { s.caseInsensitiveNames = true; });
  with([](ConnectionSpec& s) { s.options["application_name"] = "a"; });
  // Not part of the key: the same key, still answered right.
  with([](ConnectionSpec& s) { s.connectTimeoutMs = 250; });
  const TServiceScope named{"NexoTStruct", ""}, other{"NexoAction", ""}, unnamed{"", ""};
  const std::vector<const TServiceScope*> scopes = {nullptr, &named, &other, &unnamed};
  std::set<std::string> keys;
  for (int round = 0; round < 2; ++round) {
    for (const TServiceScope* scope : scopes) {
      const TServiceScopeGuard guard(scope);
      for (const ConnectionSpec& spec : specs) {
        const std::string made = ConnectionPool::KeyOf(spec);
        EXPECT_EQ(ConnectionPool::KeptKeyOf(spec), made);
        EXPECT_EQ(ConnectionPool::KeptKeyOf(spec), made) << "asked twice";
        keys.insert(made);
      }
    }
  }
  // Every description and scope its own key but the one whose change is not part of it.
  EXPECT_EQ(keys.size(), scopes.size() * (specs.size() - 1));
}

}  // namespace
}  // namespace qv::sql
