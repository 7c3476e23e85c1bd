// TWorkflow: the workflow definition store of one call. Each workflow runtime
// creates one; the run time uses its identity list (GetUserIdentity), the
// keys by which a workflow level may narrow its approvers. The designer's
// operations (no service reaches them) save, list and remove definitions
// and attachments, turn condition texts into condition lines, prepare a
// form's history table and workflow columns (uWorkFlow_Definitions.cpp,
// uWorkFlow_Attach.cpp), and keep roles, users, delegations and user fields
// (uWorkFlow_Users.cpp). Every value reaches SQL bound; table names must be
// plain SQL names. One call, one thread; not copyable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

class TQvProvider;
class TXDS;

class TWorkflow {
 public:
  // Binds the provider (borrowed) and makes the two buffered work datasets.
  explicit TWorkflow(TQvProvider* provider);
  ~TWorkflow();
  TWorkflow(const TWorkflow&) = delete;
  TWorkflow& operator=(const TWorkflow&) = delete;

  // Does nothing.
  void Init() {}
  // "ReportingTo" when QvUsers has that column, each distinct fldname of
  // QvTempUserFields when that table exists, then "Custom" when m_workflow is
  // an application variable. Database failures raise.
  std::unique_ptr<TStringList> GetUserIdentity();

  // ---- Definitions (uWorkFlow_Definitions.cpp)

  // Adds or updates the definition `name` ("WK<n>") with its props and, when
  // the table has the mail columns, its mail settings. Raises when the name's
  // number is no whole number. Answers "".
  std::string SaveWorkflow(const std::string& name, const std::string& caption,
                           const pugi::xml_document& WorkXML, const std::string& mailcont,
                           const std::string& chkurl, const std::string& chksub, bool chkmsoutlook,
                           const std::string& chkattach, bool chkauth);
  // The name of a new workflow: "WK" and one more than the largest number.
  std::string GetId();
  // The wkid of the form's attachment of subtype stype; "" when none.
  std::string GetId(const std::string& transid, const std::string& stype);
  // A workflow has this caption, ignoring case.
  bool CheckDuplicate(const std::string& WkCaption);
  // A workflow other than wkid has exactly this caption.
  bool CheckDuplicateCaption(const std::string& wkname, const std::string& wkid);
  // Removes an unattached definition; the message says what happened.
  std::string Remove(const std::string& wkname, const std::string& wkid);
  // Removes the definition and its attachments.
  std::string Remove(const std::string& wkname, const std::string& wkid, const std::string& Version);
  // "name=caption" per definition, by name.
  TStringList ListWorkflows();
  // "form=caption$<its workflow names>" per form with workflow enabled.
  TStringList LoadTransactions();
  // "name~caption" of the form's attached workflows, comma separated.
  std::string GetWorkflowNames(const std::string& transid);
  // The form's attachments ("name~caption$condtext"), or without a form the
  // attachments of workflow wfname ("condtext~cancel$edit$$reapproval$$$condition").
  TStringList GetWorkflowConditions(const std::string& transid, const std::string& wfname);
  // The props of workflow wfname; "<root></root>" when empty.
  std::unique_ptr<pugi::xml_document> GetWorkflowprops(const std::string& wfname);

  // ---- Attachments and the form's tables (uWorkFlow_Attach.cpp)

  // Adds or updates the attachment (transid, wkid) with subtype SType. True.
  bool SaveAttach(const std::string& wkid, const std::string& transid, const std::string& wCondtion,
                  const std::string& wCondtionstr, const std::string& sCancel,
                  const std::string& sEdit, const std::string& sReapproval);
  // Saves the attachment with the condition from its "iif" (any case) on and
  // prepares the form's tables (GetSchemaAndTables first). A non-empty
  // condition without "iif" is refused: it would make the workflow apply always.
  void SaveAttachInfo(const std::string& Condtionstr, const std::string& wkid,
                      const std::string& transid, const std::string& Condtion,
                      const std::string& sCancel, const std::string& sEdit,
                      const std::string& sReapproval);
  void DeleteAttaches(const std::string& transid);
  // <root><WKn caption condtext cancel edit reapproval/>...</root>
  std::unique_ptr<pugi::xml_document> GetAttachDetails(const std::string& transid);
  // <root><WORK condtext cancel edit reapproval/>...</root> of one workflow.
  std::unique_ptr<pugi::xml_document> GetAttachDetails(const std::string& transid,
                                                       const std::string& wkid);
  // The form's multi-condition row: its attachment condition XML. True.
  bool SaveMultiCondAttach(const std::string& transid, const pugi::xml_document& AttachXML);
  void SaveMultiCondAttachInfo(const std::string& transid, const pugi::xml_document& AttachXML);
  std::unique_ptr<pugi::xml_document> GetMultiCondAttachDetails(const std::string& transid);
  void RemoveCondition(const std::string& wkid, const std::string& Wf_condition,
                       const std::string& CONDTEXT);
  // Appends the condition lines l1, l2 ... of a designer's condition text.
  static void ExtractFldFromConditon(const std::string& exprstr, pugi::xml_node Wfcondtext);
  // Sets Wschema ("" or "schema.") and WPtable from the form's structure.
  void GetSchemaAndTables(const std::string& transid);
  // Creates the history table schname + tabname when missing (raises when it
  // is still missing then) and adds the workflow columns to the primary table.
  void createWorkTables(const std::string& schname, const std::string& tabname,
                        const std::string& Ptabname);
  // Copies history table tabname from oldschema to schname. It overwrites
  // and drops only what OnConfirm agrees to; without OnConfirm nothing.
  // False when declined or when the copy failed.
  bool createWorkTables(const std::string& oldschema, const std::string& schname,
                        const std::string& tabname, const std::string& ptabname);
  // Adds Wkid, App_level and App_desc to a table without wkid; never raises.
  void AlterPrimaryTable(const std::string& ptabname);

  // ---- Roles, users, user fields and delegations (uWorkFlow_Users.cpp)

  // The group names (column rname): the active ones when qvusergroups has an
  // active column, else all by name. Open; the caller owns it.
  std::unique_ptr<TXDS> GetRoles();
  // The user names of QvUsers by name.
  TStringList LoadUsers();
  // Adds each declared field (name, type letter, width; positions with an
  // empty part or a name that is no SQL name skipped) to QvUsers and QvTasks
  // where missing, then records every position in QvTempUserFields.
  // Column failures are ignored; a failed declaration row raises.
  void AddUserFields(const TStringList& slfields, const TStringList& sldatatype,
                     const TStringList& slsize);
  // Drops the fields from QvUsers and QvTasks (failures ignored) and deletes
  // their declarations; nothing without a QvUsers table.
  void DeleteUserFields(const TStringList& slfields);
  // <root><row1 fromuser touser fromdate todate/>...</root>, newest first.
  std::unique_ptr<pugi::xml_document> LoadDelegations();
  // Adds a delegation (dates in the session's date format; an empty to date
  // means no end): "" or the failure's message.
  std::string SaveDelegation(const std::string& fromuser, const std::string& touser,
                             const std::string& fromdt, const std::string& todt);
  // Removes that delegation: "" or the delete's message; raises on a date
  // that cannot be read.
  std::string RemoveDelegation(const std::string& fromuser, const std::string& touser,
                               const std::string& fromdt, const std::string& todt);

  // The yes/no questions of the history-table copy, for a host that can ask.
  std::function<bool(const std::string& question)> OnConfirm;

  std::string Wschema;  // schema prefix of the form being prepared
  std::string WPtable;  // primary table of the form being prepared
  std::string SType;    // subtype written with every single attachment

 private:
  const std::string& DbType() const;
  void Trace(const std::string& line) const;
  // Opens sql in Workqry with its bound parameters.
  void Select(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& params);
  // Runs a statement with its bound text parameters.
  void Run(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& params);
  // A memo column as the engine reads it in a select list.
  std::string Memo(const std::string& column) const;
  std::string Lower() const;
  void RegisterUserFields(const TStringList& fields, const TStringList& types,
                          const TStringList& widths);
  // The lower-cased column names of `table` (through uQry).
  std::vector<std::string> ColumnsOf(const std::string& table);

  TQvProvider* Qvpro;
  std::unique_ptr<TXDS> Workqry;
  std::unique_ptr<TXDS> uQry;
};

}  // namespace qv
