// The manager's decoders of a session key's parts, on keys of the session
// object's shape "<mid>.<dtid>.<nonce>.<mac>".
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"

namespace qv {
namespace {

TEST(SessionKeyDecoders, IdentityAndIssueTimeOfAKey) {
  // Session id "S1", user "admin" and dbuser "proj"; the nonce and mac are not read.
  const std::string key = "UzFhZG1pbnByb2o.20240229235958.AAECAwQFBgcICQoL.bWFjLW5vdC1yZWFk";
  const std::vector<std::string> parts = SplitAt(key, '.');
  ASSERT_EQ(parts.size(), 4u);
  TDBManager dbm;
  EXPECT_EQ(dbm.Get_MacId(parts[1], parts[0]), "S1adminproj");
  EXPECT_EQ(dbm.GetTimeId(parts[1]), EncodeDateTime(2024, 2, 29, 23, 59, 58));

  const struct {
    const char* dtid;
    const char* mid;
    const char* text;
  } ids[] = {
      {"20240229235958", "ZGVtb35hbGljZQ", "demo~alice"},  // an SSO key's text
      {"", "w6lsaXNl", "\xC3\xA9lise"},                    // dtid plays no part
      {"not a time", "-_8", "\xFB\xFF"},
      {"20240229235958", "ZGVtb35hbGljZQ==", ""},  // padded
      {"20240229235958", "ZGVt+35h", ""},          // plain base64
      {"20240229235958", "Z", ""},
      {"20240229235958", "", ""},
  };
  for (const auto& c : ids) EXPECT_EQ(dbm.Get_MacId(c.dtid, c.mid), c.text) << c.mid;

  const struct {
    const char* insid;
    TDateTime at;
  } times[] = {
      {"20240101000000", EncodeDateTime(2024, 1, 1)},
      {"19991231235959", EncodeDateTime(1999, 12, 31, 23, 59, 59)},
      {"20230229120000", 0},  // no such day
      {"20240229246000", 0},
      {"2024022923595", 0},
      {"202402292359580", 0},
      {"2024022923595x", 0},
      {"", 0},
  };
  for (const auto& c : times) EXPECT_EQ(dbm.GetTimeId(c.insid), c.at) << c.insid;
}

// The project key names one connection entry: a change of any part of its
// target gives another key, and so does a letter moved from one part to the
// next; the same target gives the same key, call after call.
TEST(ProjectKeys, EveryPartOfTheTargetCounts) {
  auto keyOf = [](const std::function<void(TConnection&)>& change) {
    TDBManager dbm;
    auto c = std::make_unique<TConnection>();
    c->DbType = "postgre";
    c->SchemaName = "demo";
    c->Spec.host = "db1";
    c->Spec.port = 5432;
    c->Spec.database = "qv";
    c->Spec.user = "owner";
    c->Spec.options = {{"sslmode", "require"}};
    change(*c);
    dbm.Connect.push_back(std::move(c));
    dbm.Connection = dbm.Connect.back().get();
    return dbm.ProjectKey();
  };
  const std::string base = keyOf([](TConnection&) {});
  EXPECT_EQ(keyOf([](TConnection&) {}), base);
  const struct {
    const char* what;
    std::function<void(TConnection&)> change;
  } changes[] = {
      {"engine", [](TConnection& c) { c.DbType = "mysql"; }},
      {"schema", [](TConnection& c) { c.SchemaName = "demo2"; }},
      {"host", [](TConnection& c) { c.Spec.host = "db2"; }},
      {"port", [](TConnection& c) { c.Spec.port = 5433; }},
      {"socket", [](TConnection& c) { c.Spec.socket = "/run/pg"; }},
      {"database", [](TConnection& c) { c.Spec.database = "qv2"; }},
      {"user", [](TConnection& c) { c.Spec.user = "other"; }},
      {"option value", [](TConnection& c) { c.Spec.options["sslmode"] = "disable"; }},
      {"another option", [](TConnection& c) { c.Spec.options["connecttimeout"] = "5"; }},
      {"a letter of the database to the user",
       [](TConnection& c) { c.Spec.database = "q"; c.Spec.user = "vowner"; }},
      {"a letter of the user to the schema",
       [](TConnection& c) { c.Spec.user = "owne"; c.SchemaName = "rdemo"; }},
  };
  for (const auto& c : changes) EXPECT_NE(keyOf(c.change), base) << c.what;
}

}  // namespace
}  // namespace qv
