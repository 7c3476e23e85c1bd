#include "database/uConnectionEntry.h"

#include <algorithm>
#include <cstdlib>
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

  const std::string dbcon = EntryText(entry, "dbcon");
  std::string dsn, odbcDriver;
  Pairs passed;
  if (!dbcon.empty() && dbcon.find('=') == std::string::npos) dsn = dbcon;
  for (const auto& [rawKey, value] : SplitPairs(dbcon)) {
    const std::string key = LowerCase(rawKey);
    if (key == "host" || key == "server" || key == "data source") c.Spec.host = value;
    else if (key == "port") c.Spec.port = std::atoi(value.c_str());
    else if (key == "database" || key == "dbname" || key == "initial catalog") c.Spec.database = value;
    else if (key == "socket") c.Spec.socket = value;
    else if (key == "siteno") c.SiteNo = std::atoi(value.c_str());
    else if (key == "timeout") c.dbtimeout = std::atoi(value.c_str());
    else if (key == "connecttimeout") c.Spec.connectTimeoutSeconds = std::atoi(value.c_str());
    else if (key == "driver") odbcDriver = value;
    else if (key == "dsn") dsn = value;
    else if (key == "uid" || key == "user id") { if (c.Spec.user.empty()) c.Spec.user = value; }
    else if (key == "pwd" || key == "password") { if (c.Spec.password.empty()) c.Spec.password = value; }
    else passed.emplace_back(rawKey, value);
  }
  if (c.IsMySql() && c.Spec.database.empty()) c.Spec.database = c.SchemaName;
  // The services name one table in several letter cases.
  c.Spec.caseInsensitiveNames = c.IsMySql();
  if (c.Spec.engine == qv::sql::Engine::Odbc) {
    c.Spec.odbcConnection = OdbcText(c, dsn, odbcDriver, passed);
    c.Spec.queryTimeoutSeconds = c.dbtimeout;
  } else if (c.IsPostgres() && !c.SchemaName.empty()) {
    c.Spec.options["options"] = "-c search_path=" + c.SchemaName + ",public";
  }
}

namespace {

// The pairs of a dbcon text that say where it connects, keys in lower case;
// with `names`, an item without "=" (a DSN's name) too, under an empty key.
std::vector<std::pair<std::string, std::string>> TargetOf(const std::string& dbcon, bool names = false) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start <= dbcon.size()) {
    size_t end = dbcon.find(';', start);
    if (end == std::string::npos) end = dbcon.size();
    const std::string item = dbcon.substr(start, end - start);
    const size_t eq = item.find('=');
    if (eq != std::string::npos) {
      const std::string key = LowerCase(Trim(item.substr(0, eq)));
      if (key != "timeout" && key != "connecttimeout" && key != "siteno" && key != "pwd" &&
          key != "password")
        pairs.emplace_back(key, Trim(item.substr(eq + 1)));
    } else if (names && !Trim(item).empty()) {
      pairs.emplace_back("", Trim(item));
    }
    start = end + 1;
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

}  // namespace

bool SameConnectionTarget(pugi::xml_node a, pugi::xml_node b) {
  auto text = [](pugi::xml_node e, const char* name) { return Trim(e.child(name).text().get()); };
  return NormaliseDbType(text(a, "db")) == NormaliseDbType(text(b, "db")) &&
         SameText(text(a, "dbuser"), text(b, "dbuser")) &&
         TargetOf(text(a, "dbcon")) == TargetOf(text(b, "dbcon"));
}

std::string ConnectionTargetText(pugi::xml_node entry, const std::string* dbuser) {
  auto text = [&](const char* name) { return Trim(entry.child(name).text().get()); };
  std::string out;
  auto add = [&out](const std::string& part) {
    out += std::to_string(part.size());
    out += ':';
    out += part;
  };
  add(NormaliseDbType(text("db")));
  add(LowerCase(dbuser ? Trim(*dbuser) : text("dbuser")));
  for (const auto& [key, value] : TargetOf(text("dbcon"), true)) {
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
