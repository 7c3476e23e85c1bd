// TNexoCommonObj: the frame of one service call. The worker creates it, hands
// it the request document, then calls CreateDbManager, ConnectToDB (opens the
// project from the server's qvapps.xml, or from the request when the server
// allows it), the session check (ValidateSession) and, at the end,
// CloseProject, which writes the call-log row and frees the provider and the
// database manager. Nothing of it survives the call. One object per call,
// used by the call's thread alone; not copyable.
//
// Server-side settings, read only from the server's own qvprops.xml in the
// services' folder (never from the request's "qvprops"):
//   allowrequestconnection      "t" lets a connection entry sent in the
//                               request connect as it is (default "f").
//   allowclientdefinitions      "t" lets a form be built from the structure
//                               XML the client sent instead of the stored
//                               definition (default "f": the client's copy
//                               is read for its field lists only).
//   userlevel_access_condition  SQL appended to the user-group query.
//   sessioncache                name of a redisconns.xml entry that caches
//                               the session's user record (default: none).
//   loginkey                    a query reading a user's password from
//                               another source (attribute enc="no").
//   sessionkeysecret            the secret of session and SSO keys (default:
//                               generated once into qvsessionkey.secret).
//   dbpoolsize                  database connections kept open per connection
//                               entry, service and process (default 26: the
//                               service's 25 request places and the log
//                               writer's one; 0: none, each call opens and
//                               closes its own).
//   dbpoolidleseconds           seconds an unused kept connection stays open
//                               (default 60).
//
// The units: uNexoCommonObj.cpp (opening, session verification),
// uNexoCommonObj_Session.cpp (session check), uNexoCommonObj_Vars.cpp
// (database variables, configuration parameters, login variables),
// uNexoCommonObj_Users.cpp and _Login.cpp (password login), _Mob.cpp (report
// service and mobile logins), _AppUser.cpp (REST API users), _Keys.cpp
// (session and SSO keys), _Config.cpp, _Widgets.cpp, _Close.cpp (call log,
// closing).
#pragma once

#include <cstdint>
#include <functional>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/uJsonFwd.h"
#include <pugixml.hpp>

#include "foundation/uDateTime.h"
#include "foundation/uWatchedStat.h"

namespace qv {

class TDBManager;
struct TConnection;
class TQvProvider;
struct TKeptKeySecret;
struct TSessionPath;
class TXDS;
class TEVAL;
class TGeneralFunctions;

// The services' folder: the base of relative file names and the process's
// current directory during a call. The folder of the loaded service library
// until the service's start-up sets it. Safe across threads; the text is the
// calling thread's own, and holds until that thread asks again after a change.
const std::string& ServicesFolder();
void SetServicesFolder(std::string folder);

// The server's own settings: qvprops.xml of the services' folder, read now
// (an empty root when there is none). Raises for a file that is no XML.
std::unique_ptr<pugi::xml_document> ReadServerProps();
// The text of setting `name` in such a document ("" when it has none).
std::string ServerPropsSetting(const pugi::xml_document& props, const char* name);
inline std::string ServerPropsSetting(const pugi::xml_document& props, const std::string& name) {
  return ServerPropsSetting(props, name.c_str());
}

// One application variable: its name, type letter ("c", "n", "d") and value.
struct TAppVar {
  std::string name;
  char type = 'c';
  std::string value;
};

// The application variables a login of `user` gets, read now on `provider`
// and its connection `connection`: the application definition's appvars
// (a script's value evaluated), the user's global variables (form qvglo)
// and the global configuration parameters; a later name replaces an
// earlier one. No value a request sent reaches the scripts. For work done
// in a user's name without a session (the batch jobs) and for the session's
// own values (the letters'). Raises the database errors the login raises
// (those of the global variables; the configuration parameters' are traced).
std::vector<TAppVar> UserApplicationVariables(TQvProvider& provider, TConnection* connection,
                                              const std::string& user);

// The server's record of a session's user: what access checks rely on.
struct TSessionUser {
  std::string username, usergroup, groupno, userroles, pageaccess;
};

// The entry a call connects with (never changed: the server's own is shared
// by every call while its file stays the same) and, for the server's own,
// its reading by ReadConnectionEntry.
struct TChosenEntry {
  std::shared_ptr<const pugi::xml_document> doc;
  std::shared_ptr<const TConnection> read;
  // The entry's part of session keys (KeyProjectOf), made once with a
  // kept server entry.
  std::string keyProject;
  bool fromRequest = false;  // the request's own entry (taken out of it)
};

class TNexoCommonObj {
 public:
  // The empty object: texts empty, structrecord "0", session-key check and
  // issue on, openConnect on, isuniquehybrid "F", no manager or provider.
  TNexoCommonObj();
  ~TNexoCommonObj();
  TNexoCommonObj(const TNexoCommonObj&) = delete;
  TNexoCommonObj& operator=(const TNexoCommonObj&) = delete;

  // ---- Opening the project (uNexoCommonObj.cpp)

  // Creates the call's database manager (kept in dbm, owned here) and reads
  // the request's user, language, session, trace and Redis attributes into
  // its gf. `db` is not used. Raises nothing of its own.
  TDBManager* CreateDbManager(const std::string& db);
  // Opens project `db`: takes the session globals and the rule, message and
  // Redis nodes out of the request, finds the connection entry and the local
  // properties, connects and creates the provider. Raises QvException with
  // the message to answer on failure.
  void ConnectToDB(const std::string& db);
  // A further connection entry of the request (the web application's) under
  // the rule of the call's own: the server's entry of that name when the
  // request's names the same target, the request's own when the server
  // allows request connections, else none. Raises nothing of its own.
  std::unique_ptr<pugi::xml_document> CheckedRequestEntry(pugi::xml_node requestEntry);
  // The SOAP services' web application entry: the request root's first
  // child named `name`, or when that one has "rowno" the first of that name
  // without it, leaves the request; traces "Connecting to project found : "
  // -1 or 0. Under the rule above it becomes gf.WebAppConXML and its name
  // the manager's webAppCon, wherever it stood. Raises nothing of its own.
  void SetWebAppConnection(const std::string& name);
  // Report service, after ConnectToDB: the per-call trace file under
  // MobileLog and the session's user from qvmaudit.
  void CreateLogFile();

  // ---- Session check (uNexoCommonObj_Session.cpp)

  // The session step of the SOAP services: the password login when the
  // request has "username" and "password", else the session's user, groups,
  // roles and page access from the server's records and its variables from
  // the request. The user is the one the session key was checked for (a
  // call that checked no key: its session row's); the session's row of
  // qvmconnections must be there and his (only a project without that table
  // serves a checked key's user from the user tables). No request value
  // names another user: globalvars' username must agree, and variables named
  // like the user's own (UserName, UserRoles ...) are dropped. Answers "";
  // every refusal raises with its message.
  std::string ValidateSession();
  // Registers the memory variables ("dbmemvars") and the configuration
  // parameters ("configdata") into gf.AppVars. Never raise.
  void RegisterDBMemVars(const std::string& json);
  void RegisterConfigData(const std::string& json);
  // gf.inuserroles from gf.userroles ('a','b'). Never raises.
  void MakeInUserRoles();
  // gf.usergroup and gf.userroles from the user tables; the caller empties
  // both first. Never raises (a failure is traced).
  void GetUserRoleResponsibility(const std::string& uname);
  // In place of the session check, for a request whose signed workflow mail
  // link names `uname`: the call runs as that user, with his groups and
  // roles from the user tables and no application variables, under a fresh
  // random session id. Raises "Session Authentication failed..." when the
  // user tables hold no active user `uname`.
  void OpenMailLinkSession(const std::string& uname);
  // {"error":[{"msg":"<errmsg>"}]} with double quotes written as "^^dq".
  static std::string CreateErrNode(const std::string& errmsg);

  // ---- Database variables, configuration parameters, login variables
  // (uNexoCommonObj_Vars.cpp). Evaluators are borrowed and may be null.

  // Login: runs the login functions of qvpdef_qvvars and records the forms
  // and reports with load-time functions. Never raises.
  void AddDBVariables(TEVAL* parser);
  // Login: registers the global configuration parameters and records the
  // forms that have their own. Never raises.
  void GetConfigParamDetails();
  // Runs the load-time functions of form (callfrom "tstruct") or report
  // ("iview") sname into vParser. Never raises.
  void GetDBVarsForFormsAndReports(const std::string& sname, const std::string& callfrom,
                                   TEVAL* vParser);
  // Registers form sname's parameters in vParser and answers them as
  // {"configdata":{...}}; "" when none or on failure.
  std::string GetConfigParamForFormsAndReports(const std::string& sname, TEVAL* vParser);
  // Login: the application variables, the version gate, the login switches,
  // the user's global variables, the database variables and the global
  // parameters. Raises "Error in login - Version conflict" or the
  // qvp_loginmessage text.
  void LoadAppVars();
  // LoadAppVars without the version check, the document read afresh.
  void LoadNewAppVars();
  // The user's global variables (form qvglo, table qvglovar) into gf.AppVars
  // and, outside the report service, into parser. Raises database errors.
  void LoadUserGlobalVars(TEVAL* parser);
  // Report service: the users-table row of txds into JObject, less the
  // password and system columns.
  void AddUserDetailsToJSON(TXDS& txds);
  // The user's stored e-mail address, or the error answer.
  std::string ValidateUser(const std::string& uname, const std::string& email);

  // ---- Call log and closing (uNexoCommonObj_Close.cpp)

  // Ends the call: API response row, transaction-check rows, next session
  // key, call-log row, lost-connection trace, then frees provider and
  // manager. Never raises; errors go to close_err.
  void CloseProject();
  // Hands the call-log row (and the SQL performance row) to the log writer.
  // Never raises.
  void WriteCallLog();
  // One qvsql_perf row measured from QryStartTime, handed to the log writer;
  // false when it could not be handed over.
  bool PopulateSqlPerfLog();
  // Frees provider and manager only.
  void CloseProjectAfterSessionVerify();

  // ---- Password login (uNexoCommonObj_Login.cpp)

  // Logs uname in with the password text the client sent (the stored digest,
  // or with a seed the digest of seed + stored digest) under the lock-out,
  // address, expiry and forced-change rules, and loads the user's groups,
  // roles and variables. Answers "done" or the message. Never raises.
  std::string ValidatePassword(const std::string& uname, const std::string& pwd,
                               const std::string& seed);
  // Single-login key mode: adds the key column to qvusers and stores the
  // session's key for the user the table holds as `stored`; true when both
  // statements ran.
  bool AddSingleLoginKeyColumn(const std::string& stored);

  // ---- Report service and mobile logins (uNexoCommonObj_Mob.cpp)

  // The report service's session step: the login with the request's
  // password, else the session's row of Qvmconnections. "" when valid, else
  // {"error":"<message>"}. Database errors raise.
  std::string ValidateSessionForMob();
  // Decodes the escapes of the report service's request values.
  static std::string ReplaceSepcialCharsInJSON(const std::string& cond);
  // The password login with user names in any case and the simpler rules
  // when no password policy is set. "done" or the message; never raises.
  std::string ValidateMobPassword(const std::string& uname, const std::string& pwd,
                                  const std::string& seed);
  // Opens the session for the given user groups (comma-separated). "done"
  // or the message; never raises.
  std::string OpenSessionForFlutter(const std::string& user_groups);

  // ---- REST API users (uNexoCommonObj_AppUser.cpp)

  // Sets the session up for the user that the digits-only key names
  // (UserOfAuthKey). "done" or the message; never raises.
  std::string ValidateAppUser(const std::string& pUserAuthKey);

  // ---- Session keys (uNexoCommonObj_Keys.cpp). Keys are made and read by
  // uSessionKey.h under the server secret.

  // Checks appsessionkey against the identity of the session and the
  // connection document's dbuser; empties it. Raises "Session
  // Authentication failed..." when the key is refused.
  void ValidateAppSessionKey(const pugi::xml_document& conndoc);
  // The same, where the call has taken `project` (KeyProjectOf) of conndoc.
  void ValidateAppSessionKey(const pugi::xml_document& conndoc, const std::string& project);
  // Issues the next session key for identity regkey and creates its marker
  // file (deleting the presented key's). "" when anything failed.
  std::string Get_AppSessionKey(const std::string& regkey);
  // The issue-time part of a key made now.
  std::string GetTimeId();
  // Checks appsessionkey as an SSO key for this project and user; sets
  // internalssokey. Answers ""; raises the refusal text.
  std::string ValidateSSOKey(const pugi::xml_document& conndoc);
  // An SSO key carrying regkey ("<project>~<user>") and now; "" on failure.
  std::string GetInternalSSOKey(const std::string& regkey);
  // A light opening for callers that only verify the session: the key check, or for a
  // key marked "l~" a database connect. Raises the refusal or the error.
  void VerifySession(const std::string& db);
  // The clock of the key checks and key makers: local time when unset.
  std::function<TDateTime()> KeyClock;

  // ---- Advanced structure configuration (uNexoCommonObj_Config.cpp)

  // The settings of qvpstructconfig that apply to the user for structure
  // sname of kind stype, as <qvconfig><row>...</row></qvconfig>; the
  // document replaces XMLDoc. No node when none apply or on failure.
  pugi::xml_node GetQvp_AdvanceConfigs(const std::string& stype, const std::string& sname);

  // ---- Home-page widgets (uNexoCommonObj_Widgets.cpp). Each appends to
  // jsonwidgetstr; parser may be null (values then come without variables).

  void GetPageWidgetDetails(TXDS& q);
  void GetIndividualWIdDetails(pugi::xml_node wxml);
  void GetCustomSQLDetails(TXDS& q);
  void GetSqlWidgetDetails(const std::string& widsql, const std::string& wgid, TEVAL* parser,
                           bool customsql_widget, const std::string& ind_wid,
                           const std::string& cwd, const std::string& cei);
  void ExeSqlWidgetDetails(const std::string& widsql, const std::string& wgid, TEVAL* parser,
                           bool customsql_widget, const std::string& ind_wid,
                           const std::string& cwd, const std::string& cei);
  void GetIviewWidgetDetails(const std::string& sql, const std::string& wgid,
                             const std::string& iname, TEVAL* parser, const std::string& cwd,
                             const std::string& cei);
  void AddWidgetJSON(const std::string& id, const std::string& meta, TXDS& ds);
  std::string GetMyTaskSQL();
  static std::string DecodeXMLEntities(const std::string& s);

  // ---- Fields (in the order of the design)

  std::string sesid_filename;
  bool internalssokey = false;
  TDateTime ServiceStartTtime = 0;
  TDateTime QryStartTime = 0;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> QvProvider;  // freed before dbm
  TConnection* connection = nullptr;        // inside dbm
  bool openConnect = true;
  bool singlelogin = false;
  std::string url;
  std::string bld, firsttimelogin, webskin, wflow, umanage;
  std::string tfile;
  std::string u_Group;
  std::string close_err;
  std::string impaccess, expaccess;
  std::string NickName, MobileNo, UserType, user_emailid;
  std::string servicename;
  std::string serviceresult;
  std::string structrecord = "0";
  std::string structname;
  std::string debugcomp;
  std::shared_ptr<pugi::xml_document> XMLDoc;  // shared with the worker
  // Local properties taken as the request's when it carries none (the report
  // service's defaults): handed apart, not into the request and out of it
  // again, and shared, as a call only reads its local properties.
  std::shared_ptr<const pugi::xml_document> PropsUnlessRequested;
  bool direct = false;
  // The call's statement time (gf.dbMicros) as the close left it, before
  // it freed the manager.
  int64_t dbMicros = 0;
  // When the call began, as its worker counts it (the start of its timing
  // fragment); CreateDbManager sets it when the worker has not.
  std::chrono::steady_clock::time_point CallStarted{};
  std::string qvglo;
  std::string appsessionkey;
  bool GenerateSessionAppKey = true;
  bool ValidateSessionAppKey = true;
  std::string loginip;
  std::unique_ptr<qv::Json> JObject;
  std::string single_loginkey;
  std::string ssoname;
  std::string CardDetails;
  std::string seed;
  std::string poweruser;
  std::string jsonwidgetstr = ",\"getwidgetdetails\":{";
  std::string userlp;
  std::string roleslp;
  std::string AppMgr;
  std::string saverequest, savereponce;
  std::string requeststring, reponcestring;
  std::string ses_usergroup, ses_project;
  std::string isuniquehybrid = "F";
  std::string internalsso;
  std::string otpauth, authpwd, db_otpauth, pwdauth;
  bool isQuvexPublishedAPI = false;
  bool enableAPILogging = false;
  // The call's trace waits in memory, and its file and folder are not made,
  // until ValidateSessionForMob or ValidateAppUser accepts the caller.
  bool holdTraceUntilChecked = false;
  std::string restApiResponse, restApiError;
  // The answer's length when restApiResponse holds only what the API log
  // keeps of a large one; -1: restApiResponse is the whole answer.
  int64_t restApiResponseLength = -1;
  // The HTTP status the answer is sent with, where the call knows its state;
  // 0: the API log reads it from restApiResponse.
  int restApiStatus = 0;

  // A setting of the server's own qvprops.xml, never of a request's
  // qvprops; "" when absent.
  std::string ServerSetting(const char* name);
  std::string ServerSetting(const std::string& name) { return ServerSetting(name.c_str()); }
  // True once the session step accepted the caller (a session, a login, a
  // user key, a mail link): only then do the call-log and API-log rows and
  // the error traces of the call get written.
  bool CallerChecked() const { return callerChecked_; }
  // The call's one look at the files it stats (WatchedStat).
  TStatRound& StatRound() { return statRound_; }

 private:
  // A key marker file as the session check found it.
  struct TMarkerStat {
    bool exists = false, regular = false;
    std::chrono::system_clock::time_point written{};
  };
  // One stat of the file at `path`, within `round` when one is given.
  static TMarkerStat MarkerOf(const std::string& path, TStatRound* round = nullptr);
  TMarkerStat presentedMarker_;
  // The call's look at the server's files and the presented key's marker;
  // the close looks at the markers anew.
  TStatRound statRound_;
  TGeneralFunctions& gf() const;
  pugi::xml_node Root() const;
  void Trace(std::string_view text) const;
  // A trace line of several parts, joined only when the call traces.
  template <class... Parts>
  void TraceParts(const Parts&... parts) const {
    if (!Tracing()) return;
    std::string line;
    ((line += parts), ...);
    Trace(line);
  }
  bool Tracing() const;
  // Opening (uNexoCommonObj.cpp).
  void ChooseTraceFile();
  void TakeGlobalsOutOfRequest();
  TChosenEntry ChooseConnectionEntry(const std::string& db);
  void ReadLocalProperties(bool requestEntry);
  // The server's qvprops.xml (loaded once; empty when there is none).
  const pugi::xml_document& ServerProps();
  // The server's qvprops.xml as this call read it, null when there is none:
  // read once a call, so that the call's settings and local properties come
  // from one version of it and a change is seen by the next call.
  std::shared_ptr<const pugi::xml_document> ServerPropsFile();
  // Secrets met in the request and the entry, for WithoutSecrets.
  void NoteSecret(const std::string& value);
  std::string WithoutSecrets(std::string text) const;
  // Session check (uNexoCommonObj_Session.cpp).
  // The server's record of the user who acts (see ValidateSession); raises
  // "Session Authentication failed..." when there is none, or when the
  // request's user names (`claimed`: globalvars' username) are another's.
  TSessionUser ServerSessionUser(const std::optional<std::string>& claimed);
  // The session's row of qvmconnections; `read` false when the table could
  // not be read (a project without it).
  struct TSessionRowRead {
    bool read = false;
    std::optional<TSessionUser> user;
    std::string failure;  // why it could not be read
  };
  TSessionRowRead SessionRow();
  // The record of active user `uname` in the user tables; none, and `why`
  // says so, for a user who is not there or is inactive, or when the tables
  // cannot be read.
  std::optional<TSessionUser> UserTablesRecord(const std::string& uname, std::string& why);
  // Valid until the session id or the server's folder changes.
  const std::string& SessionFolder() const;
  // SessionFolder's last answer and what it was made of (SessionPath): a
  // call asks for it at the key check, the session step and the close.
  mutable std::shared_ptr<const TSessionPath> sessionFolder_;
  // IsPlainName(gf().SessionId).
  bool PlainSessionId() const;
  // Login variables (uNexoCommonObj_Vars.cpp).
  void LoadVars(bool versionCheck);
  // Users (uNexoCommonObj_Users.cpp): steps the logins share.
  void ClearLoginResults();
  // nullopt without a loginkey setting; "" when it verified the password,
  // else the refusal.
  std::optional<std::string> ExternalLoginCheck(const std::string& uname, const std::string& pwd);
  void ReadUserDetails(TXDS& q, const std::string& uname, bool json);
  // The user row's settings; contact adds email, carddetails, homepage and
  // appmanager, hybrid isuniquehybrid, otp pwdauth and otpauth.
  void ReadUserSettings(TXDS& q, const std::string& uname, bool contact, bool hybrid, bool otp);
  void ResetUserVars(TXDS& q);
  // gf.usergroup and u_Group: the groups valid at `at` of the user whose
  // name the users table holds as `uname` (UserColumnFilter).
  std::vector<std::string> ValidUserGroups(const std::string& uname, TDateTime at);
  // Appends the groups' roles to gf.userroles (and the first home page to roleslp).
  void LoadGroupRoles(const std::vector<std::string>& groups, bool ordered, bool homepage);
  void UserRowToJSON(TXDS& txds);
  // Password login (uNexoCommonObj_Login.cpp).
  std::string CheckAccount(TXDS& q, const std::string& uname, const std::string& pwd,
                           const std::string& seed, bool verified, bool twin,
                           std::string& stored);
  std::string FinishLogin(TXDS& q, const std::string& uname, const std::string& stored, bool twin);
  std::optional<std::string> SimpleMobRules(TXDS& q, const std::string& uname,
                                            const std::string& pwd, const std::string& seed,
                                            bool verified, std::string& stored);
  bool PasswordMatches(const std::string& pwd, const std::string& seed, const std::string& stored,
                       bool decrypt) const;
  // Session keys (uNexoCommonObj_Keys.cpp). The server's key secret, read
  // once a call (the check and the next key's issue use one).
  const std::string& KeySecret();
  TDateTime KeyNow() const;
  // What a key check found: the refusal ("" when accepted) and, when the age
  // test ran, the times it compared.
  struct TKeyVerdict {
    std::string refusal;
    // Whose refusal it is, for the refusal logs' shares: the identity of a
    // key this server issued; "" for a missing key or one it did not issue.
    std::string caller;
    bool aged = false;
    TDateTime issued = 0, now = 0;
    long long minutes = 0;
    void Aged(TDateTime from, TDateTime to);
  };
  // Ends a check: empties appsessionkey; on a refusal traces it, rewrites the
  // refusal log and answers true.
  bool EndKeyCheck(const TKeyVerdict& verdict);
  void WriteKeyLog(const TKeyVerdict& verdict);
  // The project name as SSO keys carry it: up to its first "\".
  static std::string KeyDbUser(const std::string& dbuser);
  // Widgets (uNexoCommonObj_Widgets.cpp).
  void RunWidgetSql(TXDS& x, const std::string& sql, const std::string& wgid, TEVAL* parser,
                    bool newEntry, const std::string& cwd, const std::string& cei,
                    bool namedParamsTrace);
  void AppendCacheSetup(const std::string& sql, const std::string& cwd, const std::string& cei);
  void ReopenLastEntry();
  // Closing (uNexoCommonObj_Close.cpp).
  // Hands the call's row of `table` to the log writer.
  void InsertLogRow(const char* table, bool perfRow, TDateTime calledOn);
  void SaveErrorTrace();
  void SaveKeptLines(const std::string& file);

  // The session step accepted the caller: what he sent may now be kept (his
  // trace, the API log's request row). Records it, releases the held trace
  // and stores the API request row when the call logs API traffic.
  void AcceptCaller();

  // The user the accepted session key was issued for; none when no key was
  // checked.
  std::optional<std::string> checkedKeyUser_;
  // The connection entry's part of session keys and cached sessions
  // (KeyProjectOf), once the call has chosen its entry.
  std::string keyProject_;
  bool callerChecked_ = false;
  // The call's local properties (the request's qvprops or the server's file), read only.
  std::shared_ptr<const pugi::xml_document> requestProps_;
  std::shared_ptr<const pugi::xml_document> serverProps_;  // shared, read-only
  bool serverPropsRead_ = false;
  std::shared_ptr<const TKeptKeySecret> keySecret_;  // kept with its parse of qvprops.xml
  std::vector<std::string> secrets_;
};

}  // namespace qv
