// TWorkflowRuntime: the run-time approval workflow of one form in one call.
// The form's transaction engine creates it, binds it to the form (SetTransid)
// and drives it: on load it computes the record's approval bar
// (EnableToolbar), on save it puts the record into its workflow or re-runs
// its step (DoWorkflowProcess, ResetWorkFlowProcess, UpdatePrimaryTable), on
// cancel and delete it updates the record's tasks and history. SetAction
// moves a record by approve, reject, review or return. Everything runs inside
// the caller's database transaction on the provider's connection; database
// and expression failures propagate so that the caller rolls back.
//
// The workflow tables are QvWorkFlow, QvAttachWorkflow, QvTasks,
// QvDelegateUsers, QvDelegatedTasks, QvTempUserFields, the form's history
// table "<form>workflow" and the record's columns wkid, app_level, app_desc,
// app_slevel and wfroles. Values reach SQL bound or quoted for the engine;
// record ids must read as numbers; table names come from the bound form only.
//
// The operations live in topic units: uWorkflowRuntime.cpp (binding, bar,
// status sentence, SQL helpers), _Level.cpp (workflow choice, user levels,
// mandatory roles), _Approvers.cpp (approver resolution), _Progress.cpp
// (level progression, automatic moves, column and history writers),
// _Action.cpp (SetAction, the after-save step, history and task writers),
// _Delegation.cpp (delegated tasks), _Hooks.cpp (save, cancel and delete),
// _History.cpp (the approval history) and _Mail.cpp (the workflow mail, its
// action links and its status row).
//
// One runtime per form engine; one call, one thread; not copyable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uDateTime.h"
#include "foundation/uStringList.h"

namespace qv {

class TEVAL;
class TGeneralFunctions;
class TQvProvider;
class TWorkflow;
class TXDS;

// The user-field values ("field=value") that selected one approver.
struct TUserFldData {
  TStringList FldData;
};

class TWorkflowRuntime {
 public:
  // An unbound, inactive runtime over the call's provider (borrowed). Takes
  // the acting user and his group from the session and creates the
  // definition store.
  explicit TWorkflowRuntime(TQvProvider* provider);
  ~TWorkflowRuntime();
  TWorkflowRuntime(const TWorkflowRuntime&) = delete;
  TWorkflowRuntime& operator=(const TWorkflowRuntime&) = delete;

  // ---- Binding and the approval bar (uWorkflowRuntime.cpp)

  // Binds the runtime to form `transid`: Active when the form has workflow
  // attachments; then slUserId is the definition store's identity list.
  void SetTransid(const std::string& transid);
  // Computes the approval bar of a loaded record into WActList, StrStatus,
  // AppStatus, Wapplevel, EnblAppLevel, AllowEdit, AllowCancel and
  // EnabledTrans; true when a bar is to be shown.
  bool EnableToolbar(const std::string& transid, const std::string& recordid,
                     const std::string& ptabname);
  // The status sentence of a record: its newest history entries, each with
  // its own time, and up to three users it is pending with.
  std::string GetStatus(const std::string& transid, const std::string& recordid);
  // Loads the props of Wwkid into wfXML ("<root></root>" when none).
  pugi::xml_document& GetPropsXML(const std::string& transid, const std::string& recordid,
                                  const std::string& ptabname);
  // The maxlevel of wfXML; raises when it is missing or not a whole number.
  int GetWorkMaxLevel(const std::string& wkid = "");

  // ---- Approval actions and the after-save step (uWorkflowRuntime_Action.cpp)

  // Performs one approval action on record Recordid of the bound form. When
  // the action is refused nothing is written and ErrString says why; else
  // AppStatus holds the new status word and ToBeSaved whether the record must
  // be saved once more. Raises on database failures and when a delegated
  // task cannot be handed back (the caller rolls back).
  void SetAction(const std::string& Actname, const std::string& Ptabname,
                 const std::string& Transid, const std::string& Recordid,
                 const std::string& Comments, int lno, int elno, bool DlgUsr);
  // The after-save step of a saved record: true when an applicable workflow
  // was found and handled; false when none applies, the row or the props are
  // missing, or the record is not where the step may start.
  bool UpdatePrimaryTable(const std::string& transid, const std::string& Ptabname,
                          const std::string& recordid);
  // Writes app_level, app_desc and wfroles after an action.
  void UpdatePrimaryTable(const std::string& TblName);
  void InsertHistory(const std::string& comments, int level, int status);
  void InsertReturnHistory(const std::string& comments, const std::string& user, int level);
  // Closes the record's open tasks and opens tasks for slUser (and delegates).
  void AssignTasks(const std::string& transid, const std::string& recordid,
                   const std::string& ptabname, pugi::xml_document* props, bool moveNext,
                   bool extra);
  std::string GetTransCaption(const std::string& transid);
  // The server time as the engine's date-time text; with `later` LastNo
  // seconds later, and LastNo grows by one.
  std::string getdatatime(bool later);

  // ---- Save, cancel and delete hooks (uWorkflowRuntime_Hooks.cpp)

  // Whether the re-save of an existing record runs the workflow step.
  bool DoWorkflowProcess(const std::string& transid, const std::string& tblName,
                         const std::string& Recordid);
  // The record's app_level; 0 no row, -1 no workflow, -111 props missing.
  int GetCurrentAppLevel(const std::string& transid, const std::string& Ptabname,
                         const std::string& recordid);
  // Reads AllowCancel, AllowEdit and AllowReApprove of the attachment.
  void CheckOptionsAfterApproval(const std::string& transid, const std::string& wkid);
  // Clears the record's workflow state when a workflow applies; true then.
  bool ResetWorkFlowProcess(const std::string& pTabName, const std::string& Transid,
                            const std::string& Recordid);
  // Marks the record's tasks cancelled (status 2); nothing while inactive.
  void UpdateCancelInQvTasks(const std::string& Transid, const std::string& Recid);
  // Deletes the record's tasks and history rows; nothing while inactive.
  void DeleteWFData(const std::string& Transid, const std::string& Recid);
  // The expression engine's savetrans during a workflow step: ToBeSaved, "".
  std::string SaveTrans();

  // ---- Workflow mail (uWorkflowRuntime_Mail.cpp); after the caller's commit

  // Mails each user of maillist (the workflow's subject, copies, the mail
  // text with the status sentence and one action button per offered action)
  // and records the outcome in QvWorkflowMail; a failed send raises
  // "Error : " and its message after the row is written.
  void SendMailWorkflow();
  // Reads the mail settings of workflow `wkid` (adding QvWorkFlow's cc and
  // bcc columns when they are missing).
  void ReadMailSettings(const std::string& wkid);
  // Adds "user=address" of every user of maillist to muserlist.
  void LoadMailAddresses();
  // The address muserlist holds for `user` as SameUser compares names; "".
  std::string MailAddressOf(const std::string& user);
  // The mail request up to its body lines and msoutlook (no mailto yet).
  void BuildMailRequest(pugi::xml_document& mail);
  // The step of record `recordid`'s workflow that a mail link carries (its
  // approval history's digest, MailLinkStep); `locked` reads the history
  // under row locks. Database failures reach the caller.
  std::string LinkStep(const std::string& recordid, bool locked);
  // Fills mstlist and menlist (with one action button per WActList entry)
  // for mailing `user` about record `recordid`.
  void PrepareMailHtml(const std::string& recordid, const std::string& user);
  // Sets the connection's mail server, credentials and sender.
  void SetMailVars();
  // Puts the status sentence in place of the first ":qvp_workflowstatus".
  void ReplaceWorkflowStatus(const std::string& status);
  // Adds the record's starters and the first recipient's delegates to maillist.
  void AddFinalMailRecipients();
  void SaveWorkFlowMailStatus(const std::string& sTransid, const std::string& sRecid,
                              const std::string& usrname, const std::string& MailEMsg);
  // The actions of level element sAppLevel + 1 into WActList.
  void GetActList(int sAppLevel);

  // ---- Approval history (uWorkflowRuntime_History.cpp)

  // The record's history of the bound form, newest first, opened: LevelNo,
  // DateTime, Username, Status, Comments. The caller owns it. Raises when
  // transid is not the bound form, the record id is not a number or the
  // history table cannot be read.
  std::unique_ptr<TXDS> GetViewHistoryCDS(const std::string& transid, const std::string& recordid);
  // The history as <root><row><LevelNo/>...</row></root> with times in the
  // session's short formats and display names; the bare root while inactive.
  std::unique_ptr<pugi::xml_document> SendHistory(const std::string& transid,
                                                  const std::string& recordid);
  // Deletes the record's history unless a row of it is Approved; true when deleted.
  bool DeleteTransaction(const std::string& transid, const std::string& recordid);

  // ---- Delegation and pending tasks (uWorkflowRuntime_Delegation.cpp)

  // Hands a pending task on (or back): "" or the failure's message.
  std::string UpdateDelegatedTasks(const std::string& sname, const std::string& transcap,
                                   const std::string& FromWhom, const std::string& ToWhom,
                                   const std::string& recordid, bool Returned,
                                   const std::string& Finalapp);
  // The user's open tasks as <root><row><msg/><sname/>...</row></root>.
  std::unique_ptr<pugi::xml_document> GetUserPendingTasks(const std::string& uname);
  // Adds a user-field record read from the children of tnode to FldData.
  void AddToUserFldList(pugi::xml_node tnode);
  bool CheckDelegatedTask(const std::string& transid, const std::string& recordid);
  void SetDelegateActions();
  bool UserExists(const std::string& username);
  void ClearDelegatedTasks(const std::string& transid, const std::string& recordid);
  std::string GetDelegatingUser(const std::string& user, const std::string& recordid);
  void ReplaceByDelegates(TStringList& list, const std::string& recordid);
  void ExcludeDelegators(TStringList& list, bool collectRoles);

  // ---- Fields read and set by the owner and the callers

  bool Active = false;
  bool AllowCancel = false, AllowEdit = false, AllowReApprove = false;
  bool EnabledTrans = true;
  bool ToBeSaved = false;
  bool chkmailcont = false;  // the workflow mails its own content
  bool DelegatedTask = false;
  bool DlgTaskFinalApprove = true;
  bool ProcessForDelegatedUser = false;
  bool ApprovedByDelegatedUser = false;
  TEVAL* Parser = nullptr;   // borrowed: the form's expression engine
  std::string Schema;        // the store's company prefix ("" or "schema.")
  std::string PrimaryTable;  // the bound form's primary table (set by the owner)
  std::string Ftransid;
  std::string Wtransid, Wrecordid, Wwkid, WLevel, WAppDesc, AppStatus, StrStatus;
  std::string WRoles, RemovedRoles, WFReturnUser, DelegatedUsers, DelegatedRoles;
  std::string DlgFromUserGroup, TransFullCap, ErrString;
  std::string FUsername, FUsergroup;
  std::string applname, chkmsoutlook;
  int Wapplevel = 0, WappInt = 0, EnblAppLevel = 0, StAppLevel = 0, PriorAppLevel = 0;
  int LastAppLevel = 0, LastAppInt = 0, ActAppLevel = 0, maxlevel = 0;
  int AutoforwardedLevel = -1;
  int Wdays = 0, Whrs = 0, WAct = 4;
  int LastNo = 0;
  TDateTime LastDateTime = 0;
  bool bMndtry = false, bRolesFound = false, OrphanEntry = false, MoveNextLevel = false;
  bool CalledCheckRole = false, AutoForwarded = false, LevelSkipped = false;
  bool CustomList = false, bCreatedUser = false, ChkDelegateUser = true;
  std::string AutoLevel, AutoComments, AutoInt;  // kept as the steps below, for traces
  TStringList WActList;      // "approve", "reject", "review", "return" in that order
  TStringList identifylist;  // identification keys of the level in question
  TStringList slUserId;      // "ReportingTo", user fields, "Custom"
  TStringList slUser;        // approvers found
  TStringList maillist;      // users to mail after the step
  // Mail settings of the workflow loaded last, and the mail being built.
  std::string getmailcont, fromurl, Mmailsub, mattach, chkauth, mailcc, mailbcc, geturl;
  TStringList muserlist;  // "user=address", only growing
  TStringList mcontlist;  // body lines
  TStringList mstlist, menlist;  // HTML before and after the body
  // The link's expiry clock (the current time when unset), for tests.
  std::function<TDateTime()> LinkClock;
  std::vector<std::unique_ptr<TUserFldData>> FldData;
  pugi::xml_document wfXML;  // props of Wwkid
  std::unique_ptr<TWorkflow> workobj;

  // Raised at each step with AppStatus set; the owner runs the form's event actions.
  std::function<void()> WorkFlowAction;
  // The print-form and PDF attachments of the workflow mail, set by the
  // caller that sends it (the mail itself is not built yet).
  std::function<void(bool PrintMode, const std::string& PrintType, const std::string& FormName,
                     const std::string& FileName)>
      OnPrintDocForm;
  std::function<std::string(double Recordid, const std::string& FormName, const std::string& FileName)>
      OnPrintPDFaws;

 private:
  // One automatic history row of a step.
  struct AutoStep {
    int level;
    std::string comment;
    int status;
  };

  // ---- SQL helpers (uWorkflowRuntime.cpp)
  TGeneralFunctions& gf() const;
  const std::string& DbType() const;
  void Trace(const std::string& line) const;
  void Reg(const std::string& name, char type, const std::string& value);
  void RegLevel();  // WF_Applevel and WF_Status
  std::string Var(const std::string& name);
  std::string Q(const std::string& text) const;  // one literal of the engine
  std::string QList(const std::vector<std::string>& items) const;
  // A record id as a number text; raises when it does not read as one.
  static std::string RecNum(const std::string& recordid);
  std::unique_ptr<TXDS> NewXds() const;
  std::unique_ptr<TXDS> Open(const std::string& sql);
  void Exec(const std::string& sql);
  std::string Lower() const;  // the engine's lower-case function
  std::string HistoryTable(const std::string& transid) const;
  std::string RecordTable(const std::string& ptab) const;
  std::string TimeExpr() const;
  TDateTime ServerDay();
  // The user's roles in force today, comma separated.
  std::string RolesInForce(const std::string& user);
  bool QvUsersHas(const std::string& column);
  // True when `a` and `b` name one user as the users table compares names:
  // the same bytes, or names alike but for letter case that one row of the
  // users table answers to (never on an engine whose names are
  // case-sensitive). Raises database errors.
  bool SameUser(const std::string& a, const std::string& b);
  // Index in `list` of the user `name` as SameUser compares, or -1.
  int UserIndex(const TStringList& list, const std::string& name);
  // The same over `count` names, the i-th given by `nameAt`.
  int UserIndexBy(size_t count, const std::function<std::string(size_t)>& nameAt, const std::string& name);
  std::vector<std::string> UserFieldColumns() const;  // identity fields but ReportingTo, Custom
  pugi::xml_node LevelNode(int level);
  void ReadLevelActions(pugi::xml_node level);
  void ReadLevelDue(pugi::xml_node level);
  // Reads WLevel, WActList, identifylist, the due time and bMndtry; the roles.
  std::string ReadLevel(pugi::xml_node level);
  bool IsCustomerUser();
  std::string ResolveUserNames(const std::string& quotedList);
  bool BarCore(const std::string& transid, const std::string& recordid, bool withStatus);

  // ---- Workflow choice and user levels (uWorkflowRuntime_Level.cpp)
  bool FindWorkflow(const std::string& transid);
  std::string GetWorkflowName(const std::string& caption);
  bool LoadWorkflowProps(const std::string& wkid);
  bool PropsLoaded() const;
  void DropProps();
  void ResetRunState();
  int FindUserLevel(int L, const std::string& pending, const std::string& wkid, bool forBar,
                    const std::string& groups);
  int GetDelegatorLevel(int L, const std::string& pending, const std::string& wkid, bool forBar);
  bool Checkmandatory(int n);
  void LoadIdentifyList(pugi::xml_node level);
  std::string GetCustomRoles(const std::string& roles);
  // The SQL of the custom approver query (variable m_workflow); raises when
  // a request supplied it.
  std::string CustomQuery();
  std::string ReplaceListParams(std::string sql, const std::string& values);
  void BindFromParser(TXDS& q);
  void RemoveUserRoles();
  bool CheckUserRoles();
  static bool RolesContained(const std::string& list, const std::string& items);
  bool HasNotActed(const std::string& transid, const std::string& recordid);

  // ---- Approver resolution (uWorkflowRuntime_Approvers.cpp)
  void Checkrole(pugi::xml_document* props, int level, const std::string& returnUsers,
                 bool forNext);
  bool CheckUserActions(pugi::xml_document* props);
  void GetRoleUsers(const std::string& roles, TStringList& list, bool collectRoles);
  void FilterUsersByIdentity(TStringList& users, const std::string& actingUser,
                             const TStringList& keys, const std::string& statusWord);
  void FilterUsersByUserFields(TStringList& users, const std::string& actingUser,
                               const TStringList& keys, const std::string& statusWord);
  std::string GetDelegatedUsers(const std::string& user, const std::string& column);
  std::string GetReportingTo(const std::string& user);
  // The delegations in force today of the users, as (from user, delegate)
  // pairs in database order, keyed by the lower-cased from user: a key holds
  // every spelling of a name, which SameUser tells apart.
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> DelegatesOf(
      const TStringList& users);
  void ClearFldData();

  // ---- Level progression (uWorkflowRuntime_Progress.cpp)
  void AddAuto(int level, const std::string& comment, int status);
  bool AutoHasLevel(int level) const;
  void AutoForwardRoles(const std::string& roles, int n, int status);
  int ProcessNextLevel(const std::string& Actname, const std::string& Ptabname, int lno);
  int GetNextLevel(const std::string& Actname, const std::string& Ptabname, int lno);
  static int GetStatusCode(const std::string& word);
  std::string GetLevelStatusText(const std::string& transid, const std::string& recordid, int n);
  void ApplyLevelSkip();
  void ProcessReturn();
  std::unique_ptr<TXDS> NewestNotReturned(int levelBound);
  void CheckReturnRole(const std::string& returnUser, const std::string& user,
                       TStringList& list);
  void GetStartLevelUsers(const std::string& transid, const std::string& recordid,
                          TStringList& list);
  void CheckForcedUsers(bool next);
  void SetRecordWorkflow(const std::string& wkid, const std::string& table, int oldLevel,
                         int oldStatus);
  void SaveActionHistory(const std::string& comments);
  // Refuses an action the approval bar would not offer: "" when offered.
  std::string ActionRefusal(const std::string& Actname, int elno);

  // ---- Hooks (uWorkflowRuntime_Hooks.cpp)
  std::string GetRecordCreator(const std::string& transid, const std::string& recordid);

  TQvProvider* qvp_;
  std::vector<AutoStep> autoSteps_;
  std::vector<std::string> qvusersColumns_;  // lower case; read once
  bool qvusersRead_ = false;
  bool mailColumnsChecked_ = false;
  std::string linkSecret_;  // read on the first link
  bool delegatorLookup_ = false;
  bool recordInWorkflow_ = false;  // the row GetCurrentAppLevel read has a wkid
  TDateTime stepBase_ = 0;  // time of the step's first history row
};

}  // namespace qv
