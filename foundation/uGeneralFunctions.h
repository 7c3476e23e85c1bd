// TGeneralFunctions: the per-call state of one database manager (reached as
// dbm.gf) and the string, list, number, date, XML, dataset, workflow-word,
// encryption, Redis and file helpers the whole system shares. Members that
// need no state are static. One object per call: not safe for concurrent use,
// except NowString, GetNumber and Gen_id, which draw on process-wide counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uDateTime.h"
#include "foundation/uDoDebug.h"
#include "foundation/uSharedTypes.h"
#include "foundation/uStringGrid.h"
#include "foundation/uStringList.h"
#include "platform/sql/SqlTypes.h"

namespace qv::sql {
class Result;
}

namespace qv {

class TGeneralFunctions {
 public:
  TGeneralFunctions();
  ~TGeneralFunctions();
  TGeneralFunctions(const TGeneralFunctions&) = delete;
  TGeneralFunctions& operator=(const TGeneralFunctions&) = delete;

  // ---- Session and user
  std::string username;
  std::string usergroup;    // comma list of the user's groups
  std::string usergroupno;
  std::string userroles;    // comma list of the user's roles
  std::string inuserroles;  // the roles quoted for SQL and joined by commas
  std::string pageaccess;   // comma list of page-access categories
  std::string usercategory;
  std::string userdepartment;
  std::string Applanguage;  // empty for the base language
  std::string SessionId;    // also the name of the session's folder
  std::string d_sessionid;  // no service operation fills it
  int32_t SiteNo = 0;
  int LenMaxSiteNo = 0;  // width of a padded site number
  int SesCount = 0;      // the connection's connect number
  std::string ClientIP;
  std::string connectionname;
  std::string AppName;
  std::string AppTitle;
  std::string proj_usergroup_cond;
  std::string ServiceName;
  // The service the call came to: "NexoTStruct", "NexoAction" or "NexoIViewRest";
  // members that behave differently per service read it.
  std::string CallService;
  std::string actionName;  // the action service's current action, lower case
  std::string execActName;
  // The record letters that could not be applied in this call, one a line,
  // each reported to the host's log once.
  std::string ReportedLetterFaults;

  // ---- Company, currency and financial year
  std::string companyname;
  std::string dbrep;
  std::string crrep;
  std::string dunmerepath;
  std::string QuvexPath;
  std::string _MainCurr;
  std::string _SubCurr;
  int _CurrDecimal = 0;
  TDateTime finyrst = 0;
  TDateTime finyred = 0;
  TDateTime afinyrst = 0;
  TDateTime afinyred = 0;
  double BaseCurrencyId = 0;
  bool Millions = false;  // groups of three; Indian grouping when off
  std::string CurrencySeparator;

  // ---- Application variables and settings
  std::unique_ptr<TStringList> AppVars;  // "name=value" lines; none until loaded
  std::string AppVarTypes;               // one type letter per AppVars line
  std::unique_ptr<TStringList> UserVars;  // "name" or "name=value"; none until loaded
  std::string QvMemVars;
  std::unique_ptr<TStringList> GlobalVarsInSqlParams;  // none until the first entry
  pugi::xml_node GlobalProps;  // application properties node, inside AppXML
  std::unique_ptr<pugi::xml_document> AppXML;  // the application-properties document
  pugi::xml_node mailprops;    // the "mail" node of AppXML
  // The project settings that application variables' scripts give, as this
  // call worked them out (expression/uProjectSettings): for the scripts and
  // the user that `key` names; `running` while they run.
  struct TScriptedSettings {
    std::string key;
    std::vector<std::pair<std::string, std::string>> values;
    bool running = false;
  } ScriptedSettings;
  // The variables the login of `LoginVarsUser` sets (the session's system
  // variables and the application variables it works out), read once a
  // call for the letters (session/uHiddenRecordsSql); none until then.
  struct TLoginVar {
    std::string name;  // lower case
    char type = 'c';
    std::string value;
  };
  std::unique_ptr<std::vector<TLoginVar>> LoginVars;
  std::string LoginVarsUser;
  std::string appverno;
  std::string exeverno;
  std::string fileverno;  // never filled
  bool Qvp_LockOnRead = false;
  bool AutoselectCompatibility = false;
  int qvdecimal = -1;
  TPickListMode PickListMode = plmAnywhere;
  bool PostAutoGen = false;
  bool qvpdataexchange = false;
  bool multilingual = false;
  std::string datemode;  // "8907mode" or "8909mode"
  bool bImageFromDB = false;
  bool IViewSQLPagination = false;
  bool PerfIview = false;
  int defaultdbtimeout = 30;  // seconds
  std::string GridHead;
  std::string AppFontCharSet;
  std::string AppFontName;
  int AppFontSize = 0;
  std::string listvieworderby;
  bool IcompChanged = false;
  std::string FrPrintPath;
  std::string postgre_search_path;
  std::string schemaname;
  std::string dbmflag;  // "qvpman" in the manager-tool mode

  // ---- SQL dialect of the connected engine (written at connect)
  std::string dbase;  // "oracle", "ms sql", "mysql", "mariadb", "postgre" or "access"
  std::string SQLLower;
  std::string SqlNull;
  std::string forupdate;
  std::string DbDateString;  // the engine's date literal holding ":value"
  std::string MsSql_Unicode_Char;
  std::string nullcds;
  std::string DummyDate;
  std::string remotedbType;

  // ---- Number and date formats
  std::string LocDecimalSeparator = ".";
  std::string LocThousandSeparator = ",";
  TFormatSettings ShortDateFormat;  // "dd/mm/yyyy" with "/" from creation

  // ---- Folders, files and copies of request nodes
  std::string exepath;    // the services' folder
  std::string StartPath;  // base of relative file names; join through JoinPath
  pugi::xml_node LocalProps;  // the local-properties node
  std::unique_ptr<pugi::xml_document> QvProps;  // qvprops.xml
  // Deep copies of request nodes: the copied element is the document element.
  std::unique_ptr<pugi::xml_document> QvRuleNode;
  std::unique_ptr<pugi::xml_document> QvValErrMsgs;
  std::unique_ptr<pugi::xml_document> RedisConnXML;
  std::unique_ptr<pugi::xml_document> WebAppConXML;
  std::string WebRedisHost;  // "host[:port]"
  std::string WebRedisPwd;   // never traced
  std::string sMapUserName;
  std::string sMapPassword;  // never traced

  // ---- Modes and switches
  bool IsService = false;
  bool MobileWSFlag = false;
  bool RemoteLogin = false;
  bool ConnectRestDll = false;
  bool pwd_AES = false;
  bool trace_servicesql = false;
  int timezone_diff = 0;  // minutes; 0 means not yet set
  bool FastDataFlag = false;
  // The server's allowclientdefinitions: a form may be built from the
  // structure document the client sent instead of the stored definition.
  bool AllowClientDefinitions = false;
  // The server's definitionrole: the role a user must hold to change
  // definitions; empty means "default".
  std::string DefinitionRole;
  bool RaiseErrOnDBReconnect = false;
  bool ServiceReconnected = false;
  bool GetTotalRowsForWeb = false;
  bool DisplayTotRows = true;

  // ---- Password policy
  int pwdmaxlogintry = 0;
  int pwdexpdays = 0;
  int pwdalterdays = 0;
  int pwdexpdayswithin = 0;
  int pwdminchars = 0;
  int pwdprevnos = 0;
  bool pwdalphanum = false;

  // ---- Paging
  int32_t pagination_pageno = 0;
  int pagination_pagesize = 0;
  int pagination_totalrows = 0;

  // ---- State of the call and bookkeeping
  std::string ErrorInActionExecution;
  bool UsedQuotedStr = false;
  std::string sql_query;
  int sqltimetaken = 0;
  // The call's statements' time: dbMicros exact, dbtimetaken its rounded
  // milliseconds (see database/uStatementTime.h).
  int64_t dbMicros = 0;
  // The statements the call's datasets have sent, each try counted: one who
  // noted the count can tell whether any ran since.
  uint64_t statementsSent = 0;
  int dbtimetaken = 0;
  int dbconnectiontime = 0;
  bool GenMapTrans = false;
  bool Db_Conn_Lost = false;
  // Mails sent and calls made to other servers (HTTP, FTP, SOAP) by the call
  // so far: work no rollback takes back, so a save that made any is not run
  // again.
  int OutsideCalls = 0;
  // Statements of the call whose transaction the server ended as a
  // deadlock's victim: nothing of that transaction stands.
  int DeadlockVictims = 0;
  bool CopyTrans = false;
  bool NewTrans = false;
  bool FillAllFields = false;
  bool breakonerror = false;
  int TransCheckCount = 0;
  std::string RecordLockedBy;
  std::string sQvPegStatus;
  bool bQvPegReadOnlyTrans = false;
  std::string selectTable;

  // ---- Record ids and auto-numbers
  int MaxRecid = 15;
  int AutoMemNo = 0;
  std::unique_ptr<TAutoGenList> AutoGenData;  // none outside a save's call
  int GlobalSerialNo = 0;

  // ---- Mail
  std::string MailHost;
  std::string MailPort;
  std::string MailUserId;
  std::string MailPassword;  // in clear for the call only; never traced
  std::string MailFrom;

  // ---- Logging
  TDoDebug DoDebug;
  std::string Qvp_logstr;  // prefix of every error-log line

  // ==== Strings, lists and name tests (none of these raises)

  // The StrPos-th item (from 1) of SrcString split at ",", at `Separator`, or
  // at every occurrence of the text `Separator`; "" when there is none.
  static std::string GetNthString(std::string_view SrcString, int StrPos);
  static std::string GetNthString(std::string_view SrcString, int StrPos, char Separator);
  static std::string GetNthString(std::string_view SrcString, int StrPos,
                                  std::string_view Separator);
  // S with every FindWhat replaced, left to right, inserted text not rescanned.
  static std::string FindAndReplace(std::string_view S, std::string_view FindWhat,
                                    std::string_view ReplaceWith);
  // S with FindStr replaced until none is left; stops when a replacement would
  // only bring FindStr back (ReplStr contains FindStr).
  static std::string ReplaceStr(std::string_view S, std::string_view FindStr,
                                std::string_view ReplStr);
  static std::string Pad(std::string_view S, int MaxLength, char c);
  static std::string LeftPad(std::string_view S, int MaxLength, char c);
  std::string RemoveCommas(std::string_view S) const;
  std::string RemoveSeparator(std::string_view S) const;
  static std::string RemoveExtraSpaces(std::string_view text);
  static std::string RemoveSpace(std::string_view s);
  static int CountNumberOfComma(std::string_view text);
  static int PosOfLastSeperator(std::string_view text, char separator);
  static std::string GetQuotedStr(std::string_view text, std::string_view delimiter);
  static std::string getValueBetweenCurlyBraces(std::string_view text);
  static bool CheckMatch(std::string_view pattern, std::string_view value);
  static bool IsAlphaNumeric(std::string_view text);
  static bool Isnumeral(std::string_view s);
  static bool IsValidEmailid(std::string_view addr);
  static bool IsKeyword(std::string_view name);
  static bool IsDefaultFldName(std::string_view name);
  static bool IsSysVar(std::string_view name);
  // True when AppVars holds that name (any case), and for every name while
  // AppVars is not loaded.
  bool IsAppVar(std::string_view name) const;
  // "T" when the trimmed value is empty, "null" in any case, or (type "d") the
  // empty date mask; else "F".
  std::string IsEmptyValue(std::string_view value, std::string_view typeLetter) const;
  static std::string Bool2Str(bool b);

  // ==== Numbers

  // The integer of the trimmed text without thousands separators; 0 for a
  // blank text; raises QvException for a text that is not an integer.
  int32_t strtointz(std::string_view text) const;
  // As strtointz for a floating-point number.
  double strtofloatz(std::string_view s) const;
  // num rounded to d decimals, halves up (negatives through RoundEx).
  double RealRound(double num, int d) const;
  // num rounded to d decimals, halves away from zero.
  static double RoundEx(double num, int d);
  // x rounded to d decimals by its decimal digits, halves up.
  static double PRound(double x, int d);
  std::string FormatValue(std::string_view value, int Declen) const;
  // The number text grouped with LocThousandSeparator (Indian grouping unless
  // Millions is on), sign and decimals kept.
  std::string InsertCommas(std::string_view Value) const;
  std::string InsertSeparator(std::string_view Value) const;
  std::string MakeFormatString(int Width, int Decimals) const;

  // ==== Dates, times, stamps and counters

  // The date-time as unquoted text in the engine's format (":value" of
  // DbDateString), always with its time: a stamp. Never raises.
  static std::string ConvertToDBDateTime(std::string_view DbType, TDateTime DateTime);
  // The same for a field's or a parameter's date value: the date alone at
  // exactly midnight, as a date without a time of day is written.
  static std::string ConvertToDBDateValue(std::string_view DbType, TDateTime DateTime);
  // The engine's complete date-time literal for SQL.
  static std::string ConvertDateTime(std::string_view DbType, TDateTime DateTime);
  // A date written in the engine's order, rewritten in ShortDateFormat.
  std::string ToShortDateFormat(std::string_view DbType, std::string_view DateText) const;
  // Now as 17 digits: yyyymmddhhnnsszzz.
  static std::string GetDateTimeStampString();
  // A 17-digit stamp as date and time text; raises QvException for a part
  // that is not a number.
  std::string ConvertTimestampToDateTime(std::string_view stamp) const;
  // A time stamp unique in the process: yyyymmddhhnnss, a 4-digit counter of
  // stamps within that second, SesCount padded to 4 and SiteNo padded to
  // LenMaxSiteNo. Never raises.
  std::string NowString() const;
  // As NowString with the priority padded to 3 between SesCount and SiteNo.
  std::string NowStringWithPriority(std::string_view priority) const;
  // A number text unique in the process for temporary files: SesCount padded
  // to 3 and the serial number padded to 5; advances GlobalSerialNo.
  std::string GetNumber();
  // The next serial number as a number (the table name is not used).
  double Gen_id(std::string_view TableName);

  // ==== Dataset column types

  // The one-letter type of a column kind: "c", "n", "d", "t", "i" or "b".
  static std::string GetFieldType(qv::sql::FieldKind kind);
  // "Character", "Numeric", "Date", "Text", "Image" or "" (boolean).
  static std::string GetDataType(qv::sql::FieldKind kind);

  // ==== XML nodes and settings

  // The first child of `node` named `name` in any case; empty when none.
  static pugi::xml_node FindNode(pugi::xml_node node, std::string_view name);
  // The text of the child `name` of LocalProps; "" when none.
  std::string GetRegistry(std::string_view name) const;
  // The text of the child `name` of GlobalProps; "" when none.
  std::string GetGlobalProperty(std::string_view name) const;

  // ==== Helpers over datasets

  // Moves Q to the first row whose column FName reads as FValue; true when
  // found (Q stays there), false with Q after its last row.
  static bool QueryLocate(qv::sql::Result& Q, std::string_view FName, double FValue);
  // The "compcaption" of the row whose "compname" is cName (any case); "" when
  // none or when `dataset` is null. The cursor stays on the row found.
  static std::string setColHeadings(std::string_view cName, qv::sql::Result* dataset);
  // Notes in GlobalVarsInSqlParams the application variables that a query's
  // parameters name.
  void GetUsedGlobalVarsInSqlParams(const std::vector<std::string>& paramNames);
  // Notes in GlobalVarsInSqlParams the application variables an expression names.
  void GetUsedGlobalVarsInExpr(std::string_view expression);

  // ==== Workflow status words

  static std::string GetWFString(int status);
  static int GetWFInt(std::string_view stat);

  // ==== Field encryption (the field-encryption key is a setting, never traced)

  std::string EncryptFldValue(std::string_view Value, std::string_view DataType) const;
  std::string DecryptFldValue(std::string_view Value, std::string_view DataType) const;
  std::string DecryptStr(std::string_view hex) const;
  std::string EncryptStr(std::string_view text) const;
  // A stored credential (the application properties' mail password): its
  // protected form, "aes:" and the text encrypted with the deployment's key,
  // and the plain text back from either form (a value written before
  // protection is read as it stands). "" stays "".
  static std::string ProtectedSecret(std::string_view plain);
  static std::string RevealedSecret(std::string_view stored);

  // ==== Redis (raise QvException when the server cannot be reached)

  std::string GetValuesFromRedis(std::string_view Hostname, std::string_view KeyName,
                                 std::string_view pwd) const;
  std::string GetValuesFromRedisConn(std::string_view Hostname, std::string_view KeyName) const;
  void SetValuesToRedis(std::string_view HostName, std::string_view KeyName,
                        std::string_view KeyValue, std::string_view pwd, int timeout) const;
  void SetValuesToRedisConn(std::string_view HostName, std::string_view KeyName,
                            std::string_view KeyValue) const;
  // The Redis key a stored script's `key` stands for: "qvscript:<length of
  // the project's name>:<project>:<key>", the call's project being
  // connectionname. The scripts of a project share this space and none of
  // the server's keys lies in it (the session cache's "qvsession:..." and the
  // long calls' answers "<project>-<user>-notify-..."), so no script reads
  // or writes those.
  std::string ScriptRedisKey(std::string_view key) const;
  // True when an entry of redisconns.xml in the services' folder names the
  // server HostName (without regard to case) at Port; pwd then gets the
  // entry's password. False without the file or such an entry.
  bool FindConfiguredRedis(std::string_view HostName, int Port, std::string& pwd) const;
  // The password of the entry of redisconns.xml that FindConfiguredRedis
  // finds for HostName at Port; raises "Redis server <host>:<port> is not a
  // server of redisconns.xml" when none names it.
  std::string ConfiguredRedisPassword(std::string_view HostName, int Port) const;
  // Stores `text` under NotifyKey(connectionname, username, now) on
  // WebRedisHost, which must be a server of redisconns.xml (raises as
  // ConfiguredRedisPassword); the entry's password is used, never WebRedisPwd.
  void PostResultToRedis(std::string_view text) const;
  // The key an answer is kept under in Redis for the client to fetch:
  // "<project>-<user>-notify-<ddmmyyyyhhnnss of at>".
  static std::string NotifyKey(std::string_view project, std::string_view user, double at);

  // ==== Files, folders and the program (file deletions stay inside StartPath)

  void DeleteFilesFromFolder(std::string_view PathWithPattern);
  void DeleteReadOnlyFile(std::string_view FileName);
  static bool IsDirectoryEmpty(std::string_view Folder);
  static bool IsFileInUse(std::string_view FileName);
  // True when the folder can be reached.
  bool IsAccessiblePath(std::string_view path);
  void DisconnectMap(std::string_view path, bool force);
  // The full path of the loaded service library (or program).
  static std::string GetRealExeName();
  // "[Compiled on <date>] [File Version : a.b.c.d] [Product Version : a.b.c.d]"; sets exeverno.
  std::string GetVersion(std::string_view FileName);
  // The number of a version text, its first four parts padded to two digits;
  // 0 for ""; raises QvException when that is not a number.
  static double GetNumericVerNo(std::string_view ver);

  // ==== The auto-number list

  // Empties AutoGenData; with DelModRec off the "mod" records stay.
  void ClearAutoGenData(bool DelModRec = true);

  // ==== Grid and report rendering helpers

  // A copy of `grid`, owned by the caller.
  static std::unique_ptr<TStringGrid> GridConvert(const TStringGrid& grid);
  // "#RRGGBB" of a colour held as 0x00BBGGRR.
  static std::string ColorToHtml(int32_t colour);
  static std::string SubTotalColour(std::string_view formatText);
  static int GetDefaultImages(std::string_view iname);
};

}  // namespace qv
