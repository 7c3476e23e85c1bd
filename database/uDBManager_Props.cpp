// TDBManager: the application properties of a call, read every call (on
// PostgreSQL and MariaDB in one statement with the caller's open-session
// row) and parsed only when their text changed.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uConnectionEntry.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uDbDialect.h"

namespace qv {

using qv::sql::ParamType;

namespace {

bool IsTrueText(std::string_view text) { return SameText(Trim(text), "t"); }

std::optional<int> IntWhenGiven(pugi::xml_node node, const char* name) {
  const std::string text = EntryText(node, name);
  if (text.empty()) return std::nullopt;
  return std::atoi(text.c_str());
}

void SetWhenGiven(const std::optional<int>& value, int& target) {
  if (value) target = *value;
}

// The settings a call takes from the properties, read once per text.
struct TPropsSettings {
  bool postAuto = false;
  std::optional<int> decimals;
  std::optional<int> maxLoginTry, expiryDays, alertDays, minChars, previousKept;
  bool alphaNumeric = false;
  bool aes = false;
  bool unicode = false;
};

TPropsSettings SettingsOf(pugi::xml_node globals) {
  TPropsSettings s;
  const auto global = [&](const char* name) { return std::string(globals.child(name).text().get()); };
  s.postAuto = IsTrueText(global("postauto"));
  const std::string decimals = Trim(global("qvdecimal"));
  if (!decimals.empty()) s.decimals = std::atoi(decimals.c_str());
  pugi::xml_node pwd = TGeneralFunctions::FindNode(globals, "pwdsetting");
  s.maxLoginTry = IntWhenGiven(pwd, "maxlogintry");
  s.expiryDays = IntWhenGiven(pwd, "pwdexpdays");
  s.alertDays = IntWhenGiven(pwd, "pwdalertdays");
  s.minChars = IntWhenGiven(pwd, "pwdminchars");
  s.previousKept = IntWhenGiven(pwd, "pwdprevnos");
  s.alphaNumeric = IsTrueText(EntryText(pwd, "ispwdalphanum"));
  s.aes = IsTrueText(EntryText(pwd, "pwdaes"));
  s.unicode = SameText(Trim(global("unicode")), "yes");
  return s;
}

constexpr size_t kMaxKeptProjects = 256;

// The last properties text of each project with its parsed document and the
// settings taken from it: a call whose read brings the same bytes copies the
// document instead of parsing.
struct TKeptProps {
  std::string text;
  std::shared_ptr<const pugi::xml_document> doc;
  TPropsSettings settings;
};
std::mutex keptLock;
std::map<std::string, TKeptProps> keptProps;
// Projects where the read with the session row failed (no open-sessions or
// audit table): they read them apart, without an error in the database's
// log every call. The two reads (the whole one at [1]) fail apart.
std::set<std::string, std::less<>> apartProjects[2];

}  // namespace

void TDBManager::SetDefaults() {
  const std::string& project = ProjectKey();
  ApplyProperties(ReadPropertiesText(project), project);
}

std::optional<TDBManager::TKeptSessionRow> TDBManager::TakeSessionRow(const std::string& sessionId,
                                                                       const TConnection* on) {
  std::optional<TKeptSessionRow> row = std::move(sessionRow_);
  sessionRow_.reset();
  if (!row || row->sessionId != sessionId || row->on != on) return std::nullopt;
  return row;
}

std::optional<std::string> TDBManager::TakeAuditUser(const std::string& sessionId, const TConnection* on) {
  std::optional<TKeptSessionRow> row = std::move(auditRow_);
  auditRow_.reset();
  if (!row || row->sessionId != sessionId || row->on != on) return std::nullopt;
  return row->audited ? row->auditUser : std::string();
}

std::string TDBManager::ReadPropertiesText(const std::string& project) {
  sessionRow_.reset();
  auditRow_.reset();
  if (!SessionRowFor.empty() && Connection && (Connection->IsPostgres() || Connection->IsMySql()) &&
      !Connection->InTransaction()) {
    if (std::optional<std::string> text = ReadPropertiesWithSessionRow(project)) return std::move(*text);
  }
  return ReadParts("props", "qvprops", "name = :name", {{"name", ParamType::Text, "app"}}, true).value_or("");
}

namespace {

// The properties' parts ('p', by blobno) and the session's row ('s'); for
// the whole read also the session's audit user ('a') and, on every row, the
// server's time. The properties' name is the same for every call: written
// into the text, the dataset has one parameter less to make and bind.
std::string PropertiesWithSessionSql(bool whole, const std::string& now) {
  if (!whole)
    return "select 'p' as k, props, blobno, null as username, null as usergroup, null as groupno, null as userroles, "
           "null as pageaccess from qvprops where name = 'app' "
           "union all select 's', null, 0, username, usergroup, groupno, userroles, pageaccess from qvmconnections "
           "where sessionid = :sesid order by 1, 3";
  return "select 'p' as k, props, blobno, null as username, null as usergroup, null as groupno, null as userroles, "
         "null as pageaccess, null as project, null as appvars, " + now + " as qvnow from qvprops where name = 'app' "
         "union all select 's', null, 0, username, usergroup, groupno, userroles, pageaccess, project, appvars, " +
         now + " from qvmconnections where sessionid = :sesid "
         "union all select 'a', null, 0, username, null, null, null, null, null, null, " + now +
         " from qvmaudit where sessionid = :audsid order by 1, 3";
}

}  // namespace

std::optional<std::string> TDBManager::ReadPropertiesWithSessionRow(const std::string& project) {
  std::set<std::string, std::less<>>& apart = apartProjects[SessionRowWhole ? 1 : 0];
  {
    std::lock_guard<std::mutex> hold(keptLock);
    if (apart.contains(project)) return std::nullopt;
  }
  TXDS q("propsession", Connection, &gf);
  // Every call sends it: composed once a thread for its engine and form.
  thread_local std::string keptType, keptSql;
  thread_local bool keptWhole = false;
  if (keptSql.empty() || keptWhole != SessionRowWhole || keptType != Connection->DbType) {
    keptSql = PropertiesWithSessionSql(SessionRowWhole, ServerNowExpr(Connection->DbType));
    keptType = Connection->DbType;
    keptWhole = SessionRowWhole;
  }
  q.SetSqlText(keptSql);
  // Made in place, in room for both.
  qv::sql::Params params;
  params.reserve(2);
  params.push_back({"sesid", ParamType::Text, SessionRowFor});
  if (SessionRowWhole) params.push_back({"audsid", ParamType::Text, SessionRowFor});
  q.AssignParams(std::move(params));
  if (ReadWithProperties) {
    // The properties' read is one of the server's own: the two share one sync.
    if (std::optional<qv::sql::Statement> next = std::exchange(ReadWithProperties, nullptr)(gf.SQLLower))
      Connection->Backend->SendWithNextQuery(std::move(*next), qv::sql::NextQuery::PlainRead);
  }
  try {
    q.open();
  } catch (const qv::sql::SqlError& e) {
    if (e.ConnectionLost()) throw;
    gf.DoDebug.Msg("Properties read apart from the session row : " + e.Message());
    std::lock_guard<std::mutex> hold(keptLock);
    if (apart.size() >= kMaxKeptProjects) apart.clear();
    apart.insert(project);
    return std::nullopt;
  }
  TKeptSessionRow row;
  row.sessionId = SessionRowFor;
  row.on = Connection;
  bool audited = false;
  std::string auditUser;
  const size_t columns = SessionRowWhole ? 10 : 8;
  std::string text;
  bool timed = false;
  // Read in place: only what is kept is copied.
  const qv::sql::Result& rows = *q.Result();
  for (q.first(); !q.eof(); q.next()) {
    const std::string_view kind = rows.View(0);
    if (kind == "p") {
      text += rows.View(1);
    } else if (kind == "s" && !row.found) {
      row.found = true;
      row.columns.reserve(columns - 3);
      for (size_t i = 3; i < columns; ++i) row.columns.emplace_back(rows.View(i));
    } else if (kind == "a" && !audited) {
      audited = true;
      auditUser = rows.View(3);
    }
    TDateTime now = 0;
    if (SessionRowWhole && !timed && gf.IsService && GetServerDT && ParseDriverDateTime(rows.View(10), &now)) {
      ServerDateTime = now;
      timed = true;
    }
  }
  if (SessionRowWhole) {
    TKeptSessionRow audit;
    audit.sessionId = row.sessionId;
    audit.on = Connection;
    audit.audited = audited;
    audit.auditUser = std::move(auditUser);
    auditRow_ = std::move(audit);
  }
  sessionRow_ = std::move(row);
  return text;
}

void TDBManager::ApplyProperties(const std::string& text, const std::string& project) {
  gf.AppXML = std::make_unique<pugi::xml_document>();
  TPropsSettings settings;
  if (!TrimView(text).empty()) {
    std::shared_ptr<const pugi::xml_document> parsed;
    {
      std::lock_guard<std::mutex> hold(keptLock);
      auto it = keptProps.find(project);
      if (it != keptProps.end() && it->second.text == text) {
        parsed = it->second.doc;
        settings = it->second.settings;
      }
    }
    if (!parsed) {
      auto fresh = std::make_shared<pugi::xml_document>();
      if (!fresh->load_string(text.c_str())) throw QvException("The application properties are not valid XML");
      parsed = fresh;
      settings = SettingsOf(fresh->document_element().first_child());
      std::lock_guard<std::mutex> hold(keptLock);
      if (keptProps.size() >= kMaxKeptProjects) keptProps.clear();
      keptProps[project] = TKeptProps{text, parsed, settings};
    }
    // The call's own copy: some saves change it.
    gf.AppXML->reset(*parsed);
  }
  gf.GlobalProps = gf.AppXML->document_element().first_child();
  gf.mailprops = TGeneralFunctions::FindNode(gf.GlobalProps, "mail");
  gf.PostAutoGen = settings.postAuto;
  SetWhenGiven(settings.decimals, gf.qvdecimal);
  SetWhenGiven(settings.maxLoginTry, gf.pwdmaxlogintry);
  SetWhenGiven(settings.expiryDays, gf.pwdexpdays);
  SetWhenGiven(settings.alertDays, gf.pwdalterdays);
  SetWhenGiven(settings.minChars, gf.pwdminchars);
  SetWhenGiven(settings.previousKept, gf.pwdprevnos);
  gf.pwdalphanum = settings.alphaNumeric;
  gf.pwd_AES = settings.aes;
  if (Connection && Connection->DbType == "ms sql") gf.MsSql_Unicode_Char = settings.unicode ? "N" : "";
}

}  // namespace qv
