// The host's own work around a form call's database statements, each beside
// its anchor: the project key asked four times a call, worked out at each
// ask as it was, beside the key kept for the connection record; the session
// key's identity, written as it was, beside its text grown once; the key
// secret found by its file's path composed at each ask, beside found by the
// folder; a dataset named by joining two texts, beside its name written in
// place; a statement's parameters copied into the dataset, beside moved in;
// the
// session's folder asked three times a call, copied at each ask as it was,
// beside referenced; the call's secrets noted in a list grown as they come,
// as they were, beside in room made for a call's few; the server's local
// properties copied for the call, as they were, beside shared; one
// statement through the dataset, and the call's read of the application
// properties with the session's row, beside the same statements sent on the
// driver as the anchor program sends them (each engine's test server; an
// engine whose server is absent is skipped with a message); a connect
// number drawn on PostgreSQL, its block bound as a parameter and its row's
// fields copied, as it was, beside the block written into a text composed
// once and the row read in place. The CPU column is the host's part: the
// server's time is not counted in it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uConnectionEntry.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uXDS.h"
#include "bench/EngineProject.h"
#include "foundation/uInt64Text.h"
#include "foundation/uFileUtils.h"
#include "session/uKeyIdentity.h"
#include "session/uSessionKey.h"

namespace qv {
namespace {

// ---- The project key

// A call's manager with its connection record, copied from the server
// entry's reading as a call copies it.
std::unique_ptr<TDBManager> KeyedManager() {
  static const std::unique_ptr<const TConnection> reading = [] {
    pugi::xml_document entry;
    entry.load_string("<demo><dbuser>demo\\postgres</dbuser><db>PostgreSQL</db><version></version>"
                      "<dbcon>host=127.0.0.1;port=5432;connecttimeout=2;database=qvtest</dbcon><driver></driver>"
                      "<pwd>x</pwd></demo>");
    auto read = std::make_unique<TConnection>();
    ReadConnectionEntry(entry.document_element(), "", *read);
    return read;
  }();
  auto dbm = std::make_unique<TDBManager>();
  auto c = std::make_unique<TConnection>();
  CopyEntryReading(*reading, *c);
  dbm->Connect.push_back(std::move(c));
  dbm->Connection = dbm->Connect.back().get();
  return dbm;
}

// The key as each ask wrote it.
std::string KeyWrittenAtEachAsk(const TConnection& c) {
  const qv::sql::ConnectionSpec& s = c.Spec;
  const std::string port = std::to_string(s.port);
  size_t size = c.DbType.size() + s.host.size() + port.size() + s.socket.size() + s.database.size() +
                s.user.size() + c.SchemaName.size() + 6;
  for (const auto& [name, value] : s.options) size += name.size() + value.size() + 2;
  std::string key;
  key.reserve(size);
  for (const std::string* part : std::initializer_list<const std::string*>{&c.DbType, &s.host, &port, &s.socket,
                                                                            &s.database, &s.user}) {
    key += *part;
    key += '\x1f';
  }
  key += c.SchemaName;
  for (const auto& [name, value] : s.options) {
    key += '\x1f';
    key += name;
    key += '=';
    key += value;
  }
  return key;
}

// A form call's asks: the properties' read and the definition's read take
// it by reference, the form's table list twice as a copy.
void BM_ProjectKeyWrittenAtEachAsk(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<TDBManager> dbm = KeyedManager();
    for (int i = 0; i < 4; ++i) {
      const std::string key = KeyWrittenAtEachAsk(*dbm->Connection);
      benchmark::DoNotOptimize(key.data());
    }
  }
}
BENCHMARK(BM_ProjectKeyWrittenAtEachAsk);

void BM_ProjectKeyKept(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<TDBManager> dbm = KeyedManager();
    for (int i = 0; i < 2; ++i) {
      const std::string& key = dbm->ProjectKey();
      benchmark::DoNotOptimize(key.data());
    }
    for (int i = 0; i < 2; ++i) {
      const std::string key = dbm->ProjectKey();
      benchmark::DoNotOptimize(key.data());
    }
  }
}
BENCHMARK(BM_ProjectKeyKept);

// ---- The session key's identity, made at the key check and again at the close

void AddPartGrowing(std::string& out, std::string_view part) {
  out += std::to_string(part.size());
  out += ':';
  out += part;
}

constexpr std::string_view kSessionId = "20240503101112345678", kUser = "admin",
                           kKeyProject = "xK3v9QpL2mN8rT5wY1zA7b";

void BM_SessionIdentityGrowing(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    AddPartGrowing(out, kSessionId);
    AddPartGrowing(out, kUser);
    AddPartGrowing(out, kKeyProject);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SessionIdentityGrowing);

void BM_SessionIdentity(benchmark::State& state) {
  for (auto _ : state) {
    const std::string out = SessionKeyIdentity(kSessionId, kUser, kKeyProject);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SessionIdentity);

// ---- The key secret, asked by every key check

const std::string& SecretFolder() {
  static const std::string folder = [] {
    char name[] = "/tmp/qvbench-secret-XXXXXX";
    return std::string(mkdtemp(name));
  }();
  return folder;
}

// Found by its file's path, as it was.
std::string SecretByPath(const std::string& servicesFolder) {
  static std::mutex lock;
  static std::map<std::string, std::string> secrets;
  const std::string file = JoinPath(servicesFolder, "qvsessionkey.secret");
  std::lock_guard<std::mutex> guard(lock);
  auto found = secrets.find(file);
  if (found != secrets.end()) return found->second;
  const std::string secret = ServerKeySecret(servicesFolder, "");
  secrets.emplace(file, secret);
  return secret;
}

void BM_KeySecretByPath(benchmark::State& state) {
  const std::string& folder = SecretFolder();
  for (auto _ : state) benchmark::DoNotOptimize(SecretByPath(folder).data());
}
BENCHMARK(BM_KeySecretByPath);

void BM_KeySecret(benchmark::State& state) {
  const std::string& folder = SecretFolder();
  for (auto _ : state) benchmark::DoNotOptimize(ServerKeySecret(folder, "").data());
}
BENCHMARK(BM_KeySecret);

// ---- Statements on each engine

using Project = bench::EngineProject;

constexpr const char* kSession = "benchsess";

Project* ProjectFor(const std::string& dbType, benchmark::State& state) {
  Project* p = bench::EngineProjectFor(dbType, state, false, [](testing::ScratchProject& scratch) {
    qv::sql::Connection& raw = scratch.Raw();
    raw.Execute("create table orders (ordersid integer, docno varchar(20), customer varchar(40), amount numeric(12,2))");
    raw.Execute("insert into orders values (1, 'A-1', 'Alpha Stores', 12.5), (2, 'A-2', 'Beta Traders', 7)");
    raw.Execute("delete from qvprops where name = 'app'");
    raw.Execute("insert into qvprops (name, props, blobno) values ('app', '<root><props><postauto>T</postauto>"
                "<qvdecimal>2</qvdecimal><pwdsetting><maxlogintry>5</maxlogintry></pwdsetting></props></root>', 1)");
    raw.Execute("insert into qvmconnections (sessionid, username, usergroup, groupno, userroles, pageaccess, project, "
                "appvars) values ('" + std::string(kSession) + "', 'admin', 'default', '1', 'default', '', 'demo', '')");
  });
  if (p) p->dbm->gf.IsService = true;
  return p;
}

constexpr const char* kOrderSql = "select docno, customer, amount from orders where docno = :docno";

void BM_StatementOnDriver(benchmark::State& state, const std::string& dbType) {
  Project* p = ProjectFor(dbType, state);
  if (!p) return;
  qv::sql::Connection& driver = *p->dbm->Connection->Backend;
  const std::string sql = kOrderSql;
  for (auto _ : state) {
    const qv::sql::Params params{{"docno", qv::sql::ParamType::Text, "A-1"}};
    std::unique_ptr<qv::sql::Result> rows = driver.Query(sql, params);
    benchmark::DoNotOptimize(rows->View(1).size() + rows->View(2).size());
  }
}

void BM_StatementThroughDataset(benchmark::State& state, const std::string& dbType) {
  Project* p = ProjectFor(dbType, state);
  if (!p) return;
  for (auto _ : state) {
    std::unique_ptr<TXDS> q = p->dbm->GetXDS();
    q->SetSqlText(kOrderSql);
    q->AssignParams({{"docno", qv::sql::ParamType::Text, "A-1"}});
    q->open();
    benchmark::DoNotOptimize(q->Fields(1).AsString().size() + q->Fields(2).AsString().size());
  }
}

// The properties' read with the session's row as a form call sends it.
void BM_PropertiesReadOnDriver(benchmark::State& state, const std::string& dbType) {
  Project* p = ProjectFor(dbType, state);
  if (!p) return;
  qv::sql::Connection& driver = *p->dbm->Connection->Backend;
  const std::string sql =
      "select 'p' as k, props, blobno, null as username, null as usergroup, null as groupno, null as userroles, "
      "null as pageaccess from qvprops where name = :name "
      "union all select 's', null, 0, username, usergroup, groupno, userroles, pageaccess from qvmconnections "
      "where sessionid = :sesid order by 1, 3";
  for (auto _ : state) {
    const qv::sql::Params params{{"name", qv::sql::ParamType::Text, "app"},
                                 {"sesid", qv::sql::ParamType::Text, kSession}};
    std::unique_ptr<qv::sql::Result> rows = driver.Query(sql, params);
    benchmark::DoNotOptimize(rows->RecordCount());
  }
}

void BM_PropertiesRead(benchmark::State& state, const std::string& dbType) {
  Project* p = ProjectFor(dbType, state);
  if (!p) return;
  TDBManager& dbm = *p->dbm;
  for (auto _ : state) {
    dbm.SessionRowFor = kSession;
    dbm.SetDefaults();
    benchmark::DoNotOptimize(dbm.TakeSessionRow(kSession, dbm.Connection));
  }
}

// A call's datasets, made on its connection and freed: no statement runs.
void BM_DatasetNamedByJoining(benchmark::State& state) {
  Project* p = ProjectFor("postgre", state);
  if (!p) return;
  int made = 0;
  for (auto _ : state) {
    auto q = std::make_unique<TXDS>("xds" + std::to_string(++made), p->dbm->Connection, &p->dbm->gf);
    benchmark::DoNotOptimize(q.get());
  }
}
BENCHMARK(BM_DatasetNamedByJoining);

void BM_DatasetMade(benchmark::State& state) {
  Project* p = ProjectFor("postgre", state);
  if (!p) return;
  for (auto _ : state) benchmark::DoNotOptimize(p->dbm->GetXDS().get());
}
BENCHMARK(BM_DatasetMade);
// ---- The session's folder, asked at the key check, the session step and the close

struct TFolderMade {
  std::string exepath, sessionId, folder;
};

const TFolderMade& MadeFolder() {
  static const TFolderMade made{"/srv/quvex/services", std::string(kSessionId),
                                JoinPath(JoinPath("/srv/quvex/services", "Quvex"), kSessionId)};
  return made;
}

template <class Folder>
void FolderAsked(benchmark::State& state, Folder folder) {
  std::string startPath;
  for (auto _ : state) {
    // The key check's marker file, the key's issue at the close, the session's start path.
    benchmark::DoNotOptimize(JoinPath(folder(), "key.txt"));
    const auto& kept = folder();
    benchmark::DoNotOptimize(kept.data());
    startPath = folder();
    benchmark::DoNotOptimize(startPath.data());
  }
}

void BM_SessionFolderCopiedAnchor(benchmark::State& state) {
  FolderAsked(state, []() -> std::string { return MadeFolder().folder; });
}
BENCHMARK(BM_SessionFolderCopiedAnchor);

void BM_SessionFolderReferenced(benchmark::State& state) {
  FolderAsked(state, []() -> const std::string& { return MadeFolder().folder; });
}
BENCHMARK(BM_SessionFolderReferenced);

// ---- The secrets a call notes: its session key, the entry's password, the next key

void SecretsNoted(benchmark::State& state, bool roomFirst) {
  const std::string key(44, 'k'), password = "a-password-of-some-length", next(44, 'n');
  for (auto _ : state) {
    std::vector<std::string> secrets;
    for (const std::string* value : {&key, &password, &next}) {
      if (roomFirst && secrets.empty()) secrets.reserve(4);
      secrets.push_back(*value);
    }
    benchmark::DoNotOptimize(secrets.data());
  }
}

void BM_SecretsNotedGrowingAnchor(benchmark::State& state) { SecretsNoted(state, false); }
BENCHMARK(BM_SecretsNotedGrowingAnchor);

void BM_SecretsNotedInRoom(benchmark::State& state) { SecretsNoted(state, true); }
BENCHMARK(BM_SecretsNotedInRoom);

// ---- The server's qvprops.xml as a call's local properties, with the three
// settings the open reads of it: copied into the call's own document and
// looked up by name, as it was (BM_LocalPropsCopiedAnchor), beside the
// shared parse and its settings read once (BM_LocalPropsShared).

struct TLocalSettings {
  std::shared_ptr<const pugi::xml_document> props;
  std::string debugcomp, condition;
  bool startWith = false;
};

const TLocalSettings& ServerLocalProps() {
  static const TLocalSettings kept = [] {
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string("<root><dbpoolsize>8</dbpoolsize><dbpoolidleseconds>60</dbpoolidleseconds>"
                     "<connectdeadlinems>500</connectdeadlinems><sessionkeysecret>a-secret-of-the-server</sessionkeysecret>"
                     "<allowrequestconnection>f</allowrequestconnection><pagesize>500</pagesize>"
                     "<orderby>name</orderby><debugcomp></debugcomp><picklistmode>startwith</picklistmode>"
                     "<userlevel_access_condition>and 1=1</userlevel_access_condition><skin>blue</skin></root>");
    TLocalSettings s;
    const pugi::xml_node root = doc->document_element();
    s.debugcomp = root.child("debugcomp").text().get();
    s.startWith = SameText(root.child("picklistmode").text().get(), "startwith");
    s.condition = root.child("userlevel_access_condition").text().get();
    s.props = std::move(doc);
    return s;
  }();
  return kept;
}

void BM_LocalPropsCopiedAnchor(benchmark::State& state) {
  const TLocalSettings& server = ServerLocalProps();
  for (auto _ : state) {
    auto own = std::make_unique<pugi::xml_document>();
    own->reset(*server.props);
    const pugi::xml_node local = own->document_element();
    std::string debugcomp = local.child("debugcomp").text().get();
    const bool startWith = SameText(local.child("picklistmode").text().get(), "startwith");
    std::string condition = server.props->document_element().child("userlevel_access_condition").text().get();
    benchmark::DoNotOptimize(debugcomp.data());
    benchmark::DoNotOptimize(condition.data());
    benchmark::DoNotOptimize(startWith);
  }
}
BENCHMARK(BM_LocalPropsCopiedAnchor);

void BM_LocalPropsShared(benchmark::State& state) {
  const TLocalSettings& server = ServerLocalProps();
  for (auto _ : state) {
    std::shared_ptr<const pugi::xml_document> held = server.props;
    const pugi::xml_node local = held->document_element();
    std::string debugcomp = server.debugcomp;
    std::string condition = server.condition;
    benchmark::DoNotOptimize(local);
    benchmark::DoNotOptimize(debugcomp.data());
    benchmark::DoNotOptimize(condition.data());
    benchmark::DoNotOptimize(server.startWith);
  }
}
BENCHMARK(BM_LocalPropsShared);

// ---- The properties read's list of values and its dataset's list of
// parameters: grown as they come, as they were, beside made in room for all

struct TNamedParam {
  explicit TNamedParam(std::string n) : name(std::move(n)) {}
  std::string name;
  qv::sql::ParamType type = qv::sql::ParamType::Text;
  std::optional<std::string> value;
};

void PropsListsMade(benchmark::State& state, bool inRoom) {
  const std::string session = "3f2a9c1e-77b0-4d2e-9a51-0c6e1d2b8f43";
  const std::vector<std::string> order = {"name", "sesid", "audsid"};
  for (auto _ : state) {
    qv::sql::Params params;
    if (inRoom) {
      params.reserve(3);
      params.push_back({"name", qv::sql::ParamType::Text, "app"});
      params.push_back({"sesid", qv::sql::ParamType::Text, session});
    } else {
      params = {{"name", qv::sql::ParamType::Text, "app"}, {"sesid", qv::sql::ParamType::Text, session}};
    }
    params.push_back({"audsid", qv::sql::ParamType::Text, session});
    std::vector<std::unique_ptr<TNamedParam>> named;
    if (inRoom) named.reserve(order.size());
    for (const std::string& name : order) named.push_back(std::make_unique<TNamedParam>(name));
    benchmark::DoNotOptimize(params.data());
    benchmark::DoNotOptimize(named.data());
  }
}

void BM_PropsListsGrownAnchor(benchmark::State& state) { PropsListsMade(state, false); }
BENCHMARK(BM_PropsListsGrownAnchor);

void BM_PropsListsInRoom(benchmark::State& state) { PropsListsMade(state, true); }
BENCHMARK(BM_PropsListsInRoom);

// The properties read's three values bound on a dataset and readied for
// the driver, no statement sent: the list copied into the dataset, as it
// was (BM_ParamsCopiedAnchor), beside moved in (BM_ParamsMovedIn).
void ParamsBound(benchmark::State& state, bool moved) {
  Project* p = ProjectFor("postgre", state);
  if (!p) return;
  std::unique_ptr<TXDS> q = p->dbm->GetXDS();
  q->SetSqlText("select 1 from qvprops where name = :name or name = :sesid or name = :audsid");
  const std::string session = "3f2a9c1e-77b0-4d2e-9a51-0c6e1d2b8f43";
  for (auto _ : state) {
    qv::sql::Params params{{"name", qv::sql::ParamType::Text, "app"},
                           {"sesid", qv::sql::ParamType::Text, session},
                           {"audsid", qv::sql::ParamType::Text, session}};
    if (moved) {
      q->AssignParams(std::move(params));
    } else {
      q->AssignParams(params);
    }
    benchmark::DoNotOptimize(q->BoundParams());
  }
}

void BM_ParamsCopiedAnchor(benchmark::State& state) { ParamsBound(state, false); }
BENCHMARK(BM_ParamsCopiedAnchor);

void BM_ParamsMovedIn(benchmark::State& state) { ParamsBound(state, true); }
BENCHMARK(BM_ParamsMovedIn);

// ---- A connect number drawn on PostgreSQL

void BM_ConnectNoBoundAnchor(benchmark::State& state) {
  Project* p = ProjectFor("postgre", state);
  if (!p) return;
  TDBManager& dbm = *p->dbm;
  for (auto _ : state) {
    TXDS q("xdsconnectno", dbm.Connection, &dbm.gf);
    q.SetSqlText(
        "with n as (select nextval('connectno') as cno), "
        "u as (update CONNECTINFO set LASTUPDATED = localtimestamp(0), ACTIVE = 'T', LASTNUMBER = LASTNUMBER + "
        ":block where CONNECTNO = (select cno from n) returning LASTNUMBER), "
        "i as (insert into CONNECTINFO (CONNECTNO, LASTUPDATED, LASTNUMBER, ACTIVE) select cno, localtimestamp(0), "
        ":block, 'T' from n where not exists (select 1 from u) returning LASTNUMBER) "
        "select (select cno from n), coalesce((select LASTNUMBER from u), (select LASTNUMBER from i)), "
        "localtimestamp(0)");
    q.AssignParams({{"block", qv::sql::ParamType::Number, std::to_string(TDBManager::kIdBlock)}});
    q.open();
    const int number = std::atoi(q.Fields(0).AsString().c_str());
    int64_t last = 0;
    TryTextToInt64(q.Fields(1).AsString(), last);
    TDateTime now = 0;
    ParseDriverDateTime(q.Fields(2).AsString(), &now);
    benchmark::DoNotOptimize(number + last + now);
  }
}
BENCHMARK(BM_ConnectNoBoundAnchor);

void BM_ConnectNoDrawn(benchmark::State& state) {
  Project* p = ProjectFor("postgre", state);
  if (!p) return;
  TDBManager& dbm = *p->dbm;
  for (auto _ : state) {
    dbm.TakeConnectNo(*dbm.Connection);
    benchmark::DoNotOptimize(dbm.Connection->ConnectNo + dbm.Connection->IdsLast);
  }
}
BENCHMARK(BM_ConnectNoDrawn);

BENCHMARK_CAPTURE(BM_StatementOnDriver, postgre, std::string("postgre"));
BENCHMARK_CAPTURE(BM_StatementThroughDataset, postgre, std::string("postgre"));
BENCHMARK_CAPTURE(BM_PropertiesReadOnDriver, postgre, std::string("postgre"));
BENCHMARK_CAPTURE(BM_PropertiesRead, postgre, std::string("postgre"));
BENCHMARK_CAPTURE(BM_StatementOnDriver, mariadb, std::string("mariadb"));
BENCHMARK_CAPTURE(BM_StatementThroughDataset, mariadb, std::string("mariadb"));
BENCHMARK_CAPTURE(BM_PropertiesReadOnDriver, mariadb, std::string("mariadb"));
BENCHMARK_CAPTURE(BM_PropertiesRead, mariadb, std::string("mariadb"));

}  // namespace
}  // namespace qv
