#include "database/uConnectionEntry.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "key=value;" pairs in order; a value may be braced ("{a;b}", "}}" for "}").
Pairs SplitPairs(const std::string& text) {
  Pairs pairs;
  size_t at = 0;
  while (at < text.size()) {
    const size_t eq = text.find('=', at);
    if (eq == std::string::npos) break;
    std::string key = Trim(text.substr(at, eq - at));
    std::string value;
    size_t end = eq + 1;
    if (end < text.size() && text[end] == '{') {
      size_t i = end + 1;
      while (i < text.size()) {
        if (text[i] == '}') {
          if (i + 1 < text.size() && text[i + 1] == '}') {
            value += '}';
            i += 2;
            continue;
          }
          break;
        }
        value += text[i++];
      }
      end = text.find(';', i);
    } else {
      end = text.find(';', eq);
      value = Trim(text.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1));
    }
    if (!key.empty()) pairs.emplace_back(std::move(key), std::move(value));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return pairs;
}

// What a dbcon text says as the reader takes it: of a key and its aliases
// the last one given wins, except that the user and the password are the
// first ones given (and only where dbuser and pwd give none).
struct TDbcon {
  std::string host, database, socket, dsn, odbcDriver, uid, pwd;
  std::optional<int> port, siteno, timeout, connecttimeout;
  Pairs passed;  // keys as written, in order
};

TDbcon ReadDbcon(const std::string& dbcon) {
  TDbcon d;
  // A text without "=" is a DSN's name.
  if (!dbcon.empty() && dbcon.find('=') == std::string::npos) d.dsn = dbcon;
  for (const auto& [rawKey, value] : SplitPairs(dbcon)) {
    const std::string key = LowerCase(rawKey);
    if (key == "host" || key == "server" || key == "data source") d.host = value;
    else if (key == "port") d.port = std::atoi(value.c_str());
    else if (key == "database" || key == "dbname" || key == "initial catalog") d.database = value;
    else if (key == "socket") d.socket = value;
    else if (key == "siteno") d.siteno = std::atoi(value.c_str());
    else if (key == "timeout") d.timeout = std::atoi(value.c_str());
    else if (key == "connecttimeout") d.connecttimeout = std::atoi(value.c_str());
    else if (key == "driver") d.odbcDriver = value;
    else if (key == "dsn") d.dsn = value;
    else if (key == "uid" || key == "user id") { if (d.uid.empty()) d.uid = value; }
    else if (key == "pwd" || key == "password") { if (d.pwd.empty()) d.pwd = value; }
    else d.passed.emplace_back(rawKey, value);
  }
  return d;
}

// The ODBC driver named when the entry gives neither a driver nor a DSN: the
// names Debian's driver packages (and the engines' own installers) register.
std::string DefaultOdbcDriver(std::string_view dbType) {
  if (dbType == "ms sql") return "FreeTDS";
  if (dbType == "oracle") return "Oracle";
  if (dbType == "access") return "Microsoft Access Driver (*.mdb, *.accdb)";
  if (dbType == "postgre") return "PostgreSQL Unicode";
  return "MariaDB Unicode";
}

// The connection text: the DSN or driver, where the server and database are
// (MS SQL "Server"/"Port" for FreeTDS, else "Server=host,port", and
// "Database"; Oracle "DBQ=host:port/service" or "DBQ=tnsname"; Access
// "DBQ=file"; the others "Server", "Port", "Database"), the keys passed on,
// then UID and PWD.
std::string OdbcText(const TConnection& c, const std::string& dsn, const std::string& driver,
                     const Pairs& passed) {
  std::string text;
  auto add = [&text](const std::string& key, const std::string& value) {
    if (!value.empty()) text += key + "=" + qv::sql::QuoteOdbcAttribute(value) + ";";
  };
  const qv::sql::ConnectionSpec& s = c.Spec;
  const std::string port = s.port > 0 ? std::to_string(s.port) : "";
  const std::string driverName = dsn.empty() && driver.empty() ? DefaultOdbcDriver(c.DbType) : driver;
  if (!dsn.empty()) {
    add("DSN", dsn);
  } else {
    // Driver names hold blanks and brackets: always braced.
    std::string braced = "{";
    for (char ch : driverName) braced += ch == '}' ? "}}" : std::string(1, ch);
    text += "Driver=" + braced + "};";
  }
  if (c.DbType == "ms sql") {
    const bool freetds = LowerCase(driverName).find("freetds") != std::string::npos;
    add("Server", s.host + (freetds || port.empty() || s.host.empty() ? "" : "," + port));
    if (freetds && !s.host.empty()) add("Port", port);
    add("Database", s.database);
  } else if (c.DbType == "oracle") {
    add("DBQ", s.host.empty() ? s.database
                              : s.host + (port.empty() ? "" : ":" + port) +
                                    (s.database.empty() ? "" : "/" + s.database));
  } else if (c.DbType == "access") {
    add("DBQ", s.database);
  } else {
    add("Server", s.host);
    add("Port", port);
    add("Database", s.database);
    if (c.IsPostgres() && !c.SchemaName.empty())
      add("ConnSettings", "set search_path to " + c.SchemaName + ",public");
  }
  for (const auto& [key, value] : passed) add(key, value);
  add("UID", s.user);
  add("PWD", s.password);
  return text;
}

}  // namespace

std::string EntryText(pugi::xml_node entry, const char* name) {
  return Trim(TGeneralFunctions::FindNode(entry, name).text().get());
}

void ReadConnectionEntry(pugi::xml_node entry, const std::string& dbpwd, TConnection& c) {
  c.StoredDbType = EntryText(entry, "db");
  c.DbType = NormaliseDbType(c.StoredDbType);
  if (c.DbType.empty()) throw QvException("No database type given for connection " + c.ConnectionName);
  c.MsDBverno = EntryText(entry, "version");
  const std::string driver = LowerCase(EntryText(entry, "driver"));
  const bool nativeClient = EngineOfDbType(c.DbType) != qv::sql::Engine::Odbc;
  c.Driver = driver == "ado" || driver == "dbx" ? driver : (nativeClient ? "dbx" : "ado");
  // "ado" reaches even PostgreSQL and MySQL through ODBC; the others have no other way.
  c.Spec.engine = nativeClient && c.Driver == "dbx" ? EngineOfDbType(c.DbType) : qv::sql::Engine::Odbc;
  const std::string dbuser = EntryText(entry, "dbuser");
  c.ProjectName = dbuser;
  const size_t slash = dbuser.find('\\');
  c.SchemaName = LowerCase(dbuser.substr(0, slash));
  c.Spec.user = slash == std::string::npos ? dbuser : dbuser.substr(slash + 1);
  c.Spec.password = dbpwd.empty() ? EntryText(entry, "pwd") : dbpwd;

  const TDbcon d = ReadDbcon(EntryText(entry, "dbcon"));
  c.Spec.host = d.host;
  if (d.port) c.Spec.port = *d.port;
  c.Spec.database = d.database;
  c.Spec.socket = d.socket;
  if (d.siteno) c.SiteNo = *d.siteno;
  if (d.timeout) c.dbtimeout = *d.timeout;
  if (d.connecttimeout) c.Spec.connectTimeoutSeconds = *d.connecttimeout;
  if (c.Spec.user.empty()) c.Spec.user = d.uid;
  if (c.Spec.password.empty()) c.Spec.password = d.pwd;
  if (c.IsMySql() && c.Spec.database.empty()) c.Spec.database = c.SchemaName;
  // The services name one table in several letter cases.
  c.Spec.caseInsensitiveNames = c.IsMySql();
  if (c.Spec.engine == qv::sql::Engine::Odbc) {
    c.Spec.odbcConnection = OdbcText(c, d.dsn, d.odbcDriver, d.passed);
    c.Spec.queryTimeoutSeconds = c.dbtimeout;
  } else if (c.IsPostgres() && !c.SchemaName.empty()) {
    c.Spec.options["options"] = "-c search_path=" + c.SchemaName + ",public";
  }
}

void CopyEntryReading(const TConnection& from, TConnection& to) {
  to.StoredDbType = from.StoredDbType;
  to.DbType = from.DbType;
  to.MsDBverno = from.MsDBverno;
  to.Driver = from.Driver;
  to.ProjectName = from.ProjectName;
  to.SchemaName = from.SchemaName;
  to.SiteNo = from.SiteNo;
  to.dbtimeout = from.dbtimeout;
  to.Spec = from.Spec;
}

bool SameConnectionTarget(pugi::xml_node a, pugi::xml_node b) {
  return ConnectionTargetText(a) == ConnectionTargetText(b);
}

std::string ConnectionTargetText(pugi::xml_node entry, const std::string* dbuser) {
  const std::string user = dbuser ? Trim(*dbuser) : EntryText(entry, "dbuser");
  const TDbcon d = ReadDbcon(EntryText(entry, "dbcon"));
  // The values the reader takes, under one name each: two texts that reach
  // one place give one target, two that reach two places two.
  std::vector<std::pair<std::string, std::string>> where;
  auto put = [&where](const char* key, const std::string& value) {
    if (!value.empty()) where.emplace_back(key, value);
  };
  put("host", d.host);
  if (d.port) put("port", std::to_string(*d.port));
  put("database", d.database);
  put("socket", d.socket);
  put("driver", d.odbcDriver);
  put("dsn", d.dsn);
  // The user of dbcon counts only where dbuser names no login (dbuser counts anyway).
  const size_t slash = user.find('\\');
  if ((slash == std::string::npos ? user : user.substr(slash + 1)).empty()) put("uid", d.uid);
  for (const auto& [key, value] : d.passed) where.emplace_back(LowerCase(Trim(key)), value);
  std::sort(where.begin(), where.end());
  std::string out;
  auto add = [&out](const std::string& part) {
    out += std::to_string(part.size());
    out += ':';
    out += part;
  };
  add(NormaliseDbType(EntryText(entry, "db")));
  add(LowerCase(user));
  for (const auto& [key, value] : where) {
    add(key);
    add(value);
  }
  return out;
}

std::unique_ptr<pugi::xml_document> ServerEntryMatching(const TGeneralFunctions& gf, const std::string& name,
                                                        pugi::xml_node requested) {
  const std::string folder = !gf.exepath.empty() ? gf.exepath : gf.StartPath;
  pugi::xml_document apps;
  pugi::xml_node entry;
  if (apps.load_file(JoinPath(folder, "qvapps.xml").c_str()))
    entry = TGeneralFunctions::FindNode(apps.document_element(), Trim(name));
  if (!entry || !requested || !SameConnectionTarget(requested, entry))
    throw QvException("The connection entry " + name + " does not match the server's qvapps.xml");
  auto copy = std::make_unique<pugi::xml_document>();
  copy->append_copy(entry);
  return copy;
}

}  // namespace qv
