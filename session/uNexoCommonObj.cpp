// TNexoCommonObj: creation, the database manager, the trace file, opening
// the project and the report service's log file.
#include "session/uNexoCommonObj.h"

#include <array>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>

#include "base/uJson.h"
#include "foundation/uSecrets.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uConnectionEntry.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uRedisConnections.h"
#include "foundation/uRequestFiles.h"
#include "foundation/uSettledFileCache.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlPool.h"
#include "session/uKeyIdentity.h"
#include "session/uSessionHelpers.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

std::mutex folderMutex;
std::string servicesFolder;
// Counts the changes of servicesFolder: a thread's copy is taken again
// only when it moved on.
std::atomic<uint64_t> folderChanges{1};

constexpr const char* kAllowRequestConnection = "allowrequestconnection";
constexpr const char* kAllowClientDefinitions = "allowclientdefinitions";
constexpr const char* kNoLocalProps = "Local properties node (qvprops) not specified in INPUT XML";
constexpr const char* kNoConnectionFile = "Connection parameters file not found";

// The first child named `name` that is not a numbered row (rows carry "rowno").
pugi::xml_node ConnectionEntryOf(pugi::xml_node root, const std::string& name) {
  for (pugi::xml_node child = root.child(name.c_str()); child;
       child = child.next_sibling(name.c_str())) {
    if (!child.attribute("rowno")) return child;
  }
  return {};
}

// Moves `node` (when there is one) out of the request into a document of its own.
std::unique_ptr<pugi::xml_document> TakeNode(pugi::xml_node root, pugi::xml_node node) {
  if (!node) return nullptr;
  auto copy = std::make_unique<pugi::xml_document>();
  copy->append_copy(node);
  root.remove_child(node);
  return copy;
}

// The first child of each name (none of them empty), found in one pass over
// the children, as a look-up by name finds it.
template <size_t N>
std::array<pugi::xml_node, N> FirstChildrenNamed(pugi::xml_node parent, const std::array<std::string_view, N>& names) {
  std::array<pugi::xml_node, N> found;
  size_t left = N;
  for (pugi::xml_node child = parent.first_child(); child && left; child = child.next_sibling()) {
    // Its first letter first: most children are of none of the names.
    const char* name = child.name();
    for (size_t i = 0; i < N; ++i) {
      if (!found[i] && name[0] == names[i][0] && names[i] == name) {
        found[i] = child;
        --left;
        break;
      }
    }
  }
  return found;
}

// The parsed XML file of the services' folder, shared and read-only, parsed
// again only when it changed; null when it is missing. Malformed XML raises
// the parser's message; an empty file gives an empty document, or with
// emptyAsRoot an empty root. Looked at within the call's `round` when one is given.
std::shared_ptr<const pugi::xml_document> ServerFileXml(const std::string& file, bool emptyAsRoot,
                                                        TStatRound* round = nullptr) {
  const std::shared_ptr<const TSettledXml> read = ReadSettledXmlFile(file, round);
  if (!read) return nullptr;
  if (!read->parsed && read->parsed.status != pugi::status_no_document_element)
    throw QvException(std::string("Error reading ") + fs::path(file).filename().string() + " : " +
                      read->parsed.description());
  if (emptyAsRoot && TrimView(read->text).empty()) {
    static const std::shared_ptr<const pugi::xml_document> emptyRoot = [] {
      auto doc = std::make_shared<pugi::xml_document>();
      doc->append_child("root");
      return doc;
    }();
    return emptyRoot;
  }
  return {read, &read->doc};
}

constexpr size_t kMaxKeptEntries = 256;

// The server's entries of the parsed connections file as documents of their
// own, with their reading, by the name a call asks: made once for each parse
// of the file (kept beside that parse, which a changed file replaces), then
// shared by every call, which only reads them.
struct TKeptEntries {
  struct TKept {
    std::shared_ptr<const pugi::xml_document> apps;
    TChosenEntry entry;
  };
  std::mutex lock;
  std::map<std::string, TKept, std::less<>> byName;
};

TKeptEntries& KeptEntries() {
  static TKeptEntries* kept = new TKeptEntries;
  return *kept;
}

// The kept entry `db` of the parse `apps`, when one was made of it: the
// parse holds that entry, so it need not be looked for again.
std::optional<TChosenEntry> KeptServerEntryOf(const std::shared_ptr<const pugi::xml_document>& apps,
                                              const std::string& db) {
  TKeptEntries& kept = KeptEntries();
  std::lock_guard<std::mutex> hold(kept.lock);
  auto it = kept.byName.find(db);
  // The kept parse is held, so another parse cannot take its address.
  if (it != kept.byName.end() && it->second.apps == apps) return it->second.entry;
  return std::nullopt;
}

// The server's entry `db` of the parse `apps`, kept for the parse's next calls.
TChosenEntry KeptServerEntry(const std::shared_ptr<const pugi::xml_document>& apps, pugi::xml_node serverEntry,
                             const std::string& db) {
  auto doc = std::make_shared<pugi::xml_document>();
  doc->append_copy(serverEntry);
  TChosenEntry chosen{doc, nullptr, KeyProjectOf(doc->document_element())};
  try {
    auto read = std::make_shared<TConnection>();
    read->ConnectionName = Trim(db);
    ReadConnectionEntry(doc->document_element(), "", *read);
    chosen.read = std::move(read);
  } catch (const QvException&) {
    // The connect reads the entry itself and reports what is wrong with it.
  }
  TKeptEntries& kept = KeptEntries();
  std::lock_guard<std::mutex> hold(kept.lock);
  if (kept.byName.size() >= kMaxKeptEntries) kept.byName.clear();
  kept.byName[db] = TKeptEntries::TKept{apps, chosen};
  return chosen;
}

// The process's current folder becomes `folder`; nothing else in the
// process changes it, so a folder entered before is not entered again.
void EnterFolder(const std::string& folder) {
  static std::mutex lock;
  static std::string entered;
  std::lock_guard<std::mutex> hold(lock);
  if (folder == entered) return;
  std::error_code ec;
  fs::current_path(folder, ec);
  entered = ec ? std::string() : folder;
}

// The request root's attributes a call's start reads, found in one pass over
// them; of two of one name the first counts, as a look-up by name finds it.
struct TCallAttributes {
  pugi::xml_attribute username, lang, sessionid, appsessionkey, tracesql, redisserver, redisportno, redispwd;
};

TCallAttributes CallAttributesOf(pugi::xml_node root) {
  TCallAttributes a;
  const auto take = [](pugi::xml_attribute& slot, pugi::xml_attribute found) {
    if (!slot) slot = found;
  };
  for (pugi::xml_attribute at = root.first_attribute(); at; at = at.next_attribute()) {
    const std::string_view name = at.name();
    if (name == "username") take(a.username, at);
    else if (name == "lang") take(a.lang, at);
    else if (name == "sessionid") take(a.sessionid, at);
    else if (name == "appsessionkey") take(a.appsessionkey, at);
    else if (name == "tracesql") take(a.tracesql, at);
    else if (name == "redisserver") take(a.redisserver, at);
    else if (name == "redisportno") take(a.redisportno, at);
    else if (name == "redispwd") take(a.redispwd, at);
  }
  return a;
}

// The loaded library's version text and number: it does not change while
// the library is loaded, so it is read once for each service library, and
// kept for the process (the entries are never removed).
struct TLoadedVersion {
  std::string text, number;
};
const TLoadedVersion& LoadedVersion() {
  static std::mutex lock;
  static std::map<std::string, TLoadedVersion> versions;
  const std::string file = TGeneralFunctions::GetRealExeName();
  // A thread's calls are mostly of one library: its entry is looked up again
  // only for another.
  thread_local std::string lastFile;
  thread_local const TLoadedVersion* last = nullptr;
  if (last && file == lastFile) return *last;
  std::lock_guard<std::mutex> hold(lock);
  auto it = versions.find(file);
  if (it == versions.end()) {
    TGeneralFunctions g;
    std::string text = g.GetVersion(file);
    it = versions.emplace(file, TLoadedVersion{std::move(text), g.exeverno}).first;
  }
  lastFile = file;
  last = &it->second;
  return it->second;
}

// What the server's qvprops.xml sets for opening a project, read once for
// each parse of it (kept with the parse, so that no other takes its
// address); null is the missing file.
struct TOpenSettings {
  std::shared_ptr<const pugi::xml_document> props;
  qv::sql::PoolSettings pool;
  std::chrono::milliseconds redisDeadline{kDefaultRedisDeadlineMs};
  int connectDeadlineMs = 500;
  bool allowClientDefinitions = false;
  std::string definitionRole;
  // The one SQL setting, which only the server's file may give.
  std::string userGroupCondition;
};

std::shared_ptr<const TOpenSettings> KeptOpenSettings(const std::shared_ptr<const pugi::xml_document>& props) {
  static std::mutex keptLock;
  static std::shared_ptr<const TOpenSettings> kept;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    if (kept && kept->props == props) return kept;
  }
  static const pugi::xml_document none;
  const pugi::xml_document& doc = props ? *props : none;
  auto read = std::make_shared<TOpenSettings>();
  read->props = props;
  int number = 0;
  const auto fileSetting = [&](const char* name) { return ServerPropsSetting(doc, name); };
  if (TryTextToInt(fileSetting("dbpoolsize"), number) && number >= 0) read->pool.maxPerEntry = number;
  if (TryTextToInt(fileSetting("dbpoolidleseconds"), number) && number >= 0)
    read->pool.idleTimeout = std::chrono::seconds(number);
  if (TryTextToInt(Trim(fileSetting("connectfailurems")), number) && number >= 0)
    read->pool.failureMemory = std::chrono::milliseconds(number);
  if (TryTextToInt(Trim(fileSetting("redisdeadlinems")), number) && number > 0)
    read->redisDeadline = std::chrono::milliseconds(number);
  // The server's bound on retrying a connect that may pass (milliseconds):
  // a database that is down must not hold a request thread for long.
  if (TryTextToInt(Trim(fileSetting("connectdeadlinems")), number) && number >= 0) read->connectDeadlineMs = number;
  read->allowClientDefinitions = IsSettingOn(fileSetting(kAllowClientDefinitions));
  read->definitionRole = Trim(fileSetting("definitionrole"));
  read->userGroupCondition = fileSetting("userlevel_access_condition");
  std::lock_guard<std::mutex> hold(keptLock);
  kept = read;
  return read;
}

// Gives the process's connection pool the server's dbpoolsize,
// dbpoolidleseconds and connectfailurems, and the kept Redis connections
// their bound on a command, which a call's first cache read already waits under.
void ApplyPoolSettings(const TOpenSettings& settings) {
  SetRedisDeadline(settings.redisDeadline);
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  const qv::sql::PoolSettings current = pool.Settings();
  if (current.maxPerEntry != settings.pool.maxPerEntry || current.idleTimeout != settings.pool.idleTimeout ||
      current.failureMemory != settings.pool.failureMemory)
    pool.Configure(settings.pool);
}

}  // namespace

const std::string& ServicesFolder() {
  // A call asks several times: each thread reads its own copy, made again
  // after the folder is set.
  thread_local uint64_t copied = 0;
  thread_local std::string copy;
  const uint64_t now = folderChanges.load(std::memory_order_acquire);
  if (copied == now && !copy.empty()) return copy;
  std::lock_guard<std::mutex> lock(folderMutex);
  if (servicesFolder.empty())
    servicesFolder = fs::path(TGeneralFunctions::GetRealExeName()).parent_path().string();
  copy = servicesFolder;
  copied = folderChanges.load(std::memory_order_relaxed);
  return copy;
}

std::unique_ptr<pugi::xml_document> ReadServerProps() {
  auto props = std::make_unique<pugi::xml_document>();
  if (auto read = ServerFileXml(JoinPath(ServicesFolder(), "qvprops.xml"), true)) props->reset(*read);
  return props;
}

std::string ServerPropsSetting(const pugi::xml_document& props, const char* name) {
  return props.document_element().child(name).text().get();
}

void SetServicesFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(folderMutex);
  servicesFolder = std::move(folder);
  folderChanges.fetch_add(1, std::memory_order_acq_rel);
}

TNexoCommonObj::TNexoCommonObj() = default;
TNexoCommonObj::~TNexoCommonObj() = default;

TGeneralFunctions& TNexoCommonObj::gf() const { return dbm->gf; }

pugi::xml_node TNexoCommonObj::Root() const {
  return XMLDoc ? XMLDoc->document_element() : pugi::xml_node();
}

void TNexoCommonObj::Trace(std::string_view text) const {
  if (dbm) dbm->gf.DoDebug.Line(text);
}

bool TNexoCommonObj::Tracing() const { return dbm && dbm->gf.DoDebug.Writes(); }

void TNexoCommonObj::NoteSecret(const std::string& value) {
  if (value.empty()) return;
  // A call notes a few: room for them at once.
  if (secrets_.empty()) secrets_.reserve(4);
  secrets_.push_back(value);
}

std::string TNexoCommonObj::WithoutSecrets(std::string text) const {
  // Most texts hold none: a text is made again only where one is.
  for (const std::string& secret : secrets_)
    if (text.find(secret) != std::string::npos) text = TGeneralFunctions::FindAndReplace(text, secret, "***");
  return text;
}

TDBManager* TNexoCommonObj::CreateDbManager(const std::string&) {
  ServiceStartTtime = Now();
  if (CallStarted == std::chrono::steady_clock::time_point{}) CallStarted = std::chrono::steady_clock::now();
  serviceresult = "success";
  const std::string& folder = ServicesFolder();
  EnterFolder(folder);

  dbm = std::make_unique<TDBManager>();
  TGeneralFunctions& g = gf();
  g.IsService = true;
  g.DoDebug.isservice = true;
  g.ShortDateFormat.DateSeparator = '/';
  g.ShortDateFormat.ShortDateFormat = "dd/mm/yyyy";
  g.DummyDate = "01/01/1900";
  g.exepath = folder;

  const TCallAttributes a = CallAttributesOf(Root());
  g.username = a.username.value();
  g.Applanguage = a.lang.value();
  g.SessionId = Trim(a.sessionid.value());
  appsessionkey = Trim(a.appsessionkey.value());
  NoteSecret(appsessionkey);
  g.trace_servicesql = SameText(a.tracesql.value(), "true");
  if (holdTraceUntilChecked) g.DoDebug.Hold();
  ChooseTraceFile();
  if (a.redisserver) {
    g.WebRedisHost = a.redisserver.value();
    const std::string port = Trim(a.redisportno.value());
    if (!port.empty() && TGeneralFunctions::Isnumeral(port) &&
        port.find_first_not_of("0123456789") == std::string::npos)
      g.WebRedisHost += ":" + port;
    TraceParts("Redis Host : ", g.WebRedisHost);
    if (a.redispwd) {
      g.WebRedisPwd = a.redispwd.value();
      NoteSecret(g.WebRedisPwd);
    }
  }

  // Every call carries the version: the login's version gate depends on it.
  const TLoadedVersion& version = LoadedVersion();
  g.exeverno = version.number;
  Trace("Nexo XE3/32/64 DLL running");
  Trace(version.text);
  Trace("DB Manager created");
  TraceParts("Current Nexo DLL folder : ", folder);
  return dbm.get();
}

void TNexoCommonObj::ChooseTraceFile() {
  TGeneralFunctions& g = gf();
  TDoDebug& debug = g.DoDebug;
  if (tfile.empty()) return;
  if (SameText(tfile, "true")) {
    // The user's name becomes a folder: only a plain name may.
    if (!IsPlainName(g.username)) return;
    g.StartPath = JoinPath(JoinPath(g.exepath, "Quvex"), g.username);
    std::error_code ec;
    if (!debug.Held()) fs::create_directories(g.StartPath, ec);
    static thread_local std::mt19937 random(std::random_device{}());
    const int n = std::uniform_int_distribution<int>(100, 999)(random);
    debug.filename = JoinPath(g.StartPath, TGeneralFunctions::GetDateTimeStampString() +
                                               std::to_string(n) + ".txt");
    debug.SetActive(true);
    return;
  }
  // A client-named trace file must already exist in the caller's session
  // folder (named in it, or from the services' folder), and be a file the
  // gate lets a request name; its lines wait until the session check has
  // accepted the caller as that session's.
  if (!IsPlainName(g.SessionId)) return;
  const std::string named = NormalizePath(tfile);
  const std::string kept = g.StartPath;
  g.StartPath = SessionFolder();
  std::string file;
  std::error_code ec;
  for (const std::string& name : {named, named.starts_with('/') ? named : JoinPath(g.exepath, named)}) {
    try {
      const std::string path = RequestFile(g, name, "The trace file");
      if (fs::is_regular_file(path, ec) && fs::path(path).extension() == ".txt") {
        file = path;
        break;
      }
    } catch (const QvException&) {
      // as a missing file
    }
  }
  g.StartPath = kept;
  if (file.empty()) return;
  debug.filename = file;
  debug.Hold();
  debug.SetActive(true);
}

void TNexoCommonObj::TakeGlobalsOutOfRequest() {
  TGeneralFunctions& g = gf();
  pugi::xml_node root = Root();
  static constexpr std::array<std::string_view, 4> kTaken = {"globalvars", "qvrules", "qvvalerrorcode", "qvp_rconn"};
  auto [globals, rules, errorCodes, redis] = FirstChildrenNamed(root, kTaken);
  if (servicename != "Login" && servicename != "OpenSessionForFlutter" && globals) {
    static constexpr std::array<std::string_view, 2> kDropped = {"timediff", "auth_path"};
    const auto [timediffNode, authPath] = FirstChildrenNamed(globals, kDropped);
    const std::string timediff = Trim(timediffNode.text().get());
    if (!timediff.empty()) g.timezone_diff = g.strtointz(timediff);
    // Key files and session folders lie where the server keeps them: the
    // request's auth_path names no folder, and is no variable either.
    if (authPath) {
      Trace("The request's auth_path ignored");
      globals.remove_child(authPath);
    }
    if (timediffNode) globals.remove_child(timediffNode);
  }
  g.QvRuleNode = TakeNode(root, rules);
  g.QvValErrMsgs = TakeNode(root, errorCodes);
  g.RedisConnXML = TakeNode(root, redis);
}

std::shared_ptr<const pugi::xml_document> TNexoCommonObj::ServerPropsFile() {
  if (!serverPropsRead_) {
    serverProps_ = ServerFileXml(ServerFilePath(ServicesFolder(), "qvprops.xml"), true, &statRound_);
    serverPropsRead_ = true;
  }
  return serverProps_;
}

const pugi::xml_document& TNexoCommonObj::ServerProps() {
  static const pugi::xml_document none;
  const std::shared_ptr<const pugi::xml_document> read = ServerPropsFile();
  return read ? *read : none;
}

std::string TNexoCommonObj::ServerSetting(const char* name) { return ServerPropsSetting(ServerProps(), name); }

TChosenEntry TNexoCommonObj::ChooseConnectionEntry(const std::string& db) {
  pugi::xml_node root = Root();
  const pugi::xml_node requestEntry = ConnectionEntryOf(root, db);
  TraceParts("Connecting to project found : ", requestEntry ? "-1" : "0");

  const std::shared_ptr<const pugi::xml_document> apps =
      ServerFileXml(ServerFilePath(gf().exepath, "qvapps.xml"), false, &statRound_);
  const bool haveFile = apps != nullptr;
  if (!requestEntry && haveFile)
    if (std::optional<TChosenEntry> kept = KeptServerEntryOf(apps, db)) return std::move(*kept);
  const pugi::xml_node serverEntry =
      haveFile ? TGeneralFunctions::FindNode(apps->document_element(), db) : pugi::xml_node();

  if (requestEntry) {
    auto conn = std::make_unique<pugi::xml_document>();
    NoteSecret(requestEntry.child("pwd").text().get());
    if (serverEntry && SameConnectionTarget(requestEntry, serverEntry)) {
      // The server's entry connects; the request may bring the password
      // only where the server allows request connections at all.
      pugi::xml_node copy = conn->append_copy(serverEntry);
      const std::string pwd = requestEntry.child("pwd").text().get();
      if (!pwd.empty() && !IsSettingOn(ServerSetting(kAllowRequestConnection))) {
        Trace("The request's password for the server's entry ignored");
      } else if (!pwd.empty()) {
        if (!copy.child("pwd")) copy.append_child("pwd");
        copy.child("pwd").text().set(pwd.c_str());
      }
    } else if (IsSettingOn(ServerSetting(kAllowRequestConnection))) {
      conn->append_copy(requestEntry);
    } else {
      root.remove_child(requestEntry);
      const std::string refusal =
          "The connection entry of the request does not match the server's qvapps.xml; set " +
          std::string(kAllowRequestConnection) + " to t in the server's qvprops.xml to allow it";
      Trace(refusal);
      throw QvException(refusal);
    }
    root.remove_child(requestEntry);
    std::string keyProject = KeyProjectOf(conn->document_element());
    return {std::move(conn), nullptr, std::move(keyProject), true};
  }
  if (!haveFile) {
    Trace(std::string(kNoConnectionFile) + " 2");
    throw QvException(kNoConnectionFile);
  }
  if (!apps->document_element()) {
    Trace(std::string(kNoConnectionFile) + " 1");
    throw QvException(kNoConnectionFile);
  }
  if (!serverEntry) {
    Trace("Specified project not available");
    throw QvException("Specified project not available");
  }
  return KeptServerEntry(apps, serverEntry, db);
}

std::unique_ptr<pugi::xml_document> TNexoCommonObj::CheckedRequestEntry(pugi::xml_node requestEntry) {
  if (!requestEntry) return nullptr;
  NoteSecret(requestEntry.child("pwd").text().get());
  const std::shared_ptr<const pugi::xml_document> apps =
      ServerFileXml(ServerFilePath(gf().exepath, "qvapps.xml"), false, &statRound_);
  const pugi::xml_node serverEntry =
      apps ? TGeneralFunctions::FindNode(apps->document_element(), requestEntry.name()) : pugi::xml_node();
  auto entry = std::make_unique<pugi::xml_document>();
  if (serverEntry && SameConnectionTarget(requestEntry, serverEntry)) {
    entry->append_copy(serverEntry);
  } else if (IsSettingOn(ServerSetting(kAllowRequestConnection))) {
    entry->append_copy(requestEntry);
  } else {
    Trace("The request's entry " + std::string(requestEntry.name()) +
          " does not match the server's qvapps.xml; not used");
    return nullptr;
  }
  return entry;
}

void TNexoCommonObj::SetWebAppConnection(const std::string& name) {
  pugi::xml_node root = Root();
  pugi::xml_node taken = root.child(name.c_str());
  if (taken && taken.attribute("rowno")) {
    taken = pugi::xml_node();
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && name == c.name() && !c.attribute("rowno")) {
        taken = c;
        break;
      }
  }
  TraceParts("Connecting to project found : ", taken ? "-1" : "0");
  if (!taken || !dbm) return;
  // The entry connects a second project: it follows the rule of the call's
  // own entry, and leaves the request either way.
  std::unique_ptr<pugi::xml_document> entry = CheckedRequestEntry(taken);
  root.remove_child(taken);
  if (!entry) return;
  dbm->gf.WebAppConXML = std::move(entry);
  dbm->webAppCon = name;
}

void TNexoCommonObj::ReadLocalProperties(bool requestEntry) {
  TGeneralFunctions& g = gf();
  pugi::xml_node root = Root();
  // Not the request's own: a document that other calls share.
  bool shared = true;
  if (pugi::xml_node requested = root.child("qvprops")) {
    requestProps_ = TakeNode(root, requested);
    g.LocalProps = requestProps_->document_element();
    shared = false;
  } else if (PropsUnlessRequested) {
    requestProps_ = std::move(PropsUnlessRequested);
    g.LocalProps = requestProps_->document_element();
  } else if (requestEntry) {
    Trace(kNoLocalProps);
    throw QvException(kNoLocalProps);
  } else {
    // Mostly the services' own file, which the call has read already.
    const std::string& folder = ServicesFolder();
    const bool serverFile =
        g.exepath == folder || JoinPath(g.exepath, "qvprops.xml") == JoinPath(folder, "qvprops.xml");
    const std::shared_ptr<const pugi::xml_document> read =
        serverFile ? ServerPropsFile() : ServerFileXml(JoinPath(g.exepath, "qvprops.xml"), true, &statRound_);
    if (!read) {
      Trace(kNoLocalProps);
      throw QvException(kNoLocalProps);
    }
    // Shared, not copied: a call only reads its local properties.
    requestProps_ = read;
    g.LocalProps = read->document_element();
  }
  // A shared document never changes: what a call reads of it is looked at
  // once a thread for each (the document held, so that no other takes its
  // address).
  thread_local struct {
    std::shared_ptr<const pugi::xml_document> of;
    std::string debugcomp;
    bool startWith = false;
  } lookedAt;
  if (!shared) {
    debugcomp = g.GetRegistry("debugcomp");
    if (SameText(g.GetRegistry("picklistmode"), "startwith")) g.PickListMode = plmStartwith;
  } else {
    if (lookedAt.of != requestProps_) {
      lookedAt.debugcomp = g.GetRegistry("debugcomp");
      lookedAt.startWith = SameText(g.GetRegistry("picklistmode"), "startwith");
      lookedAt.of = requestProps_;
    }
    debugcomp = lookedAt.debugcomp;
    if (lookedAt.startWith) g.PickListMode = plmStartwith;
  }
  // This one becomes SQL: only the server's own file may set it.
  g.proj_usergroup_cond = KeptOpenSettings(ServerPropsFile())->userGroupCondition;
}

void TNexoCommonObj::ConnectToDB(const std::string& db) {
  TGeneralFunctions& g = gf();
  g.AppName = db;
  TakeGlobalsOutOfRequest();
  TraceParts("Connecting to project : ", db);
  TChosenEntry conn = ChooseConnectionEntry(db);
  keyProject_ = std::move(conn.keyProject);
  NoteSecret(conn.doc->document_element().child("pwd").text().get());
  ReadLocalProperties(conn.fromRequest);

  const pugi::xml_attribute dbpwd = Root().attribute("dbpwd");
  if (dbpwd) {
    NoteSecret(dbpwd.value());
    // A password chosen by the request replaces the server's only where the
    // server allows request connections.
    if (IsSettingOn(ServerSetting(kAllowRequestConnection))) {
      dbm->dbpwd = dbpwd.value();
    } else {
      Trace("The request's dbpwd ignored");
    }
  }
  g.IsService = true;
  const std::shared_ptr<const TOpenSettings> settings = KeptOpenSettings(ServerPropsFile());
  g.AllowClientDefinitions = settings->allowClientDefinitions;
  g.DefinitionRole = settings->definitionRole;
  g.connectionname = db;
  if (!openConnect) dbm->remoteOpen = false;

  if (ValidateSessionAppKey) {
    ValidateAppSessionKey(*conn.doc, keyProject_);
  } else if (internalsso == "yes") {
    ValidateSSOKey(*conn.doc);
  }
  Trace("Db Manager Connection starts");
  if (g.DoDebug.Active()) {
    const std::unique_ptr<pugi::xml_document> shown = MaskedXmlCopy(conn.doc->document_element());
    std::ostringstream entryText;
    shown->document_element().print(entryText, "", pugi::format_raw);
    Trace("Db Manager Connection XML receied : " + entryText.str());
  }
  dbm->UseConnectionEntry(std::move(conn.doc), std::move(conn.read));
  ApplyPoolSettings(*settings);
  dbm->ConnectDeadlineMs = settings->connectDeadlineMs;
  // The session check's row comes with the connect's first statement; the
  // report service names its session apart from the request's attributes.
  dbm->SessionRowFor = Trim(dbm->SessionRowWhole ? g.SessionId : Root().attribute("sessionid").value());
  dbm->ConnectToDatabase(db);
  Trace("Db Manager Connection ends");
  if (!dbm->ErrorStr.empty()) {
    Trace("Error in Connecting to project " + db);
    return;
  }
  connection = dbm->Connection;
  if (connection) NoteSecret(connection->Spec.password);
  if (!QvProvider) QvProvider = std::make_unique<TQvProvider>(dbm.get());
  Trace("Connection to DB Successful ");
  // The API log's request row waits for the session step (AcceptCaller):
  // a caller it refuses leaves none.
  close_err.clear();
}

void TNexoCommonObj::VerifySession(const std::string& db) {
  TGeneralFunctions& g = gf();
  Trace("Verifying the session validity");
  const TChosenEntry conn = ChooseConnectionEntry(db);
  keyProject_ = conn.keyProject;
  if (!conn.fromRequest) ReadLocalProperties(false);
  g.IsService = true;
  g.connectionname = db;
  if (!openConnect) dbm->remoteOpen = false;
  char mode = 0;
  if (appsessionkey.find('~') != std::string::npos) {
    mode = static_cast<char>(std::tolower(static_cast<unsigned char>(appsessionkey[0])));
    appsessionkey.erase(0, 2);
  }
  if (mode != 'l') {
    ValidateAppSessionKey(*conn.doc, keyProject_);
    AcceptCaller();
    Trace("Verifying the session validity Successful ");
    close_err.clear();
    return;
  }
  Trace("Verifying the session in db validity Successful ");
  dbm->GetServerDT = false;
  dbm->SetDefaultValues = false;
  dbm->ConnectToDatabase(db);
  if (!dbm->ErrorStr.empty()) {
    Trace("Error in Connecting to project " + db);
    return;
  }
  Trace("Verifying the session validity Successful ");
  close_err.clear();
}

void TNexoCommonObj::CreateLogFile() {
  TGeneralFunctions& g = gf();
  g.DoDebug.SetActive(tfile == "true");
  if (g.DoDebug.Active()) {
    const std::string who =
        servicename == "Login" ? g.SessionId : (!g.username.empty() ? g.username : g.SessionId);
    const std::string time = FormatDateTime("dd_mm_yyyy_hhnnsszzz", Now());
    std::error_code ec;
    g.StartPath = JoinPath(JoinPath(g.exepath, "MobileLog"), IsPlainName(who) ? who : "");
    // A held trace makes its folder when the caller has been accepted.
    if (!g.DoDebug.Held()) fs::create_directories(g.StartPath, ec);
    if (ec) g.DoDebug.bWriteFlag = false;
    if (!g.SessionId.empty()) {
      g.DoDebug.filename = JoinPath(g.StartPath, "M_" + time + ".txt");
    } else {
      g.SessionId = "M_" + time;
      if (!seed.empty() && IsPlainName(seed))
        g.DoDebug.filename = JoinPath(g.StartPath, g.SessionId + "_" + seed + ".txt");
    }
  }
  if (!g.SessionId.empty() && g.username.empty() && connection) {
    // Read with the application properties, as the call connected.
    std::optional<std::string> audited = dbm->TakeAuditUser(g.SessionId, connection);
    if (!audited) {
      try {
        TXDS q("qvmaudit", connection, &g);
        q.SetSqlText("select username from qvmaudit where sessionid = :sessionid");
        q.AssignParams({{"sessionid", qv::sql::ParamType::Text, g.SessionId}});
        q.open();
        audited = q.isempty() ? std::string() : q.Fields(0).AsString();
      } catch (const std::exception& e) {
        // The user stays unknown; the session check decides.
        Trace(std::string("The session's user not read: ") + e.what());
      }
    }
    if (audited && !audited->empty()) {
      g.username = *audited;
      TraceParts("Username : ", g.username);
    }
  }
  Trace("Nexo XE3/32/64 DLL running");
  if (g.DoDebug.Active()) Trace(LoadedVersion().text);
  Trace("DB Manager created");
}

}  // namespace qv
