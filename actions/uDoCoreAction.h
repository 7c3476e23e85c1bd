// TDoCoreAction: the action engine of one service call. A caller hands it an
// action or script node (root) and calls Execute: the engine walks the
// node's children as a flat program of conditions (if, elseif, else, and, or,
// end) and tasks, evaluates conditions against the variables of its core
// parser (a TDunmereEVAL), runs each task through ExecTask (its own
// handlers, the callbacks the form data layer fills, or the parser's script
// runner) and gathers what the client must do or show in four JSON reply
// buffers: data, commands, messages and form control. The caller closes the
// buffers (CloseFormControlNode, CloseCommandNode, CloseMessageNode) and
// joins them into its answer with "*$*".
//
// Every text written into a reply buffer goes through one JSON-string
// escaper, so a closed buffer is always valid JSON.
//
// Ownership: the engine owns its core parser (unless a caller lends one
// through SetParser), its work datasets, the copy-to-table datasets, the
// selected-row grid once set, the loaded forms of the bulk tasks, its FTP
// client and the definition and validator an SQL import made for it; the
// provider, the store, the definition, the validator and every XML node or
// document given by the caller are borrowed. One engine belongs to one call
// and one thread; not copyable.
//
// The operations live in topic units: uDoCoreAction.cpp (life cycle, the
// walk, the reply buffers and their closing), uDoCoreAction_Conditions.cpp,
// uDoCoreAction_Scripts.cpp (script tasks, the lent parser, parameters),
// uDoCoreAction_Dispatch.cpp (the task table), uDoCoreAction_Open.cpp
// (opening forms, reports and pages), uDoCoreAction_FormControl.cpp,
// uDoCoreAction_CopyTable.cpp, uDoCoreAction_Mail.cpp, uDoCoreAction_Import.cpp,
// uDoCoreAction_Pdf.cpp, uDoCoreAction_Remote.cpp, the batch jobs'
// uDoCoreAction_Repost.cpp, uDoCoreAction_OverDue.cpp,
// uDoCoreAction_BatchPrint.cpp (with the queue-row discipline of
// uBatchRows.h), and the definition handlers' uDoCoreAction_Definitions.cpp,
// uDoCoreAction_WriteDef.cpp and uDoCoreAction_ReadDef.cpp among others.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "actions/uCoreParserRef.h"
#include "expression/uSpreadsheet.h"
#include "foundation/uDoDebug.h"
#include "foundation/uStringGrid.h"
#include "foundation/uStringList.h"

namespace qv {

class TDBManager;
class TDbCall;
class TDunmereEVAL;
class TGeneralFunctions;
class TQvProvider;
class TSchemaJournal;
class TStoreData;
class TStructDef;
class TCreateIviewStructure;
class TImport;
class TValidate;
class TXDS;
class TXSMTP;
class TFtpClient;

// The operation of a child of an action node, written as its ordinal in the
// child's `op` attribute.
enum TOpset : uint8_t { osIf, osElse, osElseif, osAnd, osOr, osDo, osCond, osPrm, osEnd };

// Declared for stored definitions; no operation reads it.
enum TConditionSet { csAnyTrue, csAllTrue, csAnyNotTrue, csAllNotTrue };

// One form loaded by the bulk tasks and prints. The validator borrows the
// others, so it is declared last and freed first.
struct TDbObj {
  TDbObj();
  ~TDbObj();
  TDbObj(const TDbObj&) = delete;
  TDbObj& operator=(const TDbObj&) = delete;

  std::string name;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> sd;
  std::unique_ptr<TDunmereEVAL> parser;
  std::unique_ptr<TValidate> val;
};
using pDbObj = TDbObj*;

// The callbacks of the engine (events 2 and 6 to 23 of its table).
using TOnGetparser = std::function<TDunmereEVAL*(const std::string& s)>;
using TSaveFromAction = std::function<std::string()>;
using TLoadDataInAction = std::function<std::string(const std::string& s, pugi::xml_node n)>;
using TDeleteDataInAction = std::function<std::string()>;
using TCancelDataInAction = std::function<std::string()>;
using TCancelDataForScript = std::function<std::string(
    const std::string& trnsid, const std::string& rcdid, const std::string& rem)>;
using TLoadDataInScript =
    std::function<std::string(const std::string& s, const std::string& pFieldValues)>;
using TDeleteDataInScript = std::function<std::string(
    const std::string& trnsid, const std::string& rcdid, const std::string& showresult)>;
using TCancelDataForAction = std::function<std::string(const std::string& rem)>;
using TOpenDataInAction = std::function<std::string(const std::string& s, pugi::xml_node rnode)>;
using TPageDataInAction = std::function<std::string(const std::string& s, pugi::xml_node rnode)>;
using TSetValueInAction = std::function<void(pugi::xml_node n)>;
using TDoFillInAction = std::function<void(pugi::xml_node n)>;
using TPostIviewFromAction = std::function<std::string(pugi::xml_node n)>;
using TCopyCSVToDCInAction =
    std::function<void(const std::string& Filename, const std::string& transname,
                       const std::string& hline, const std::string& seperator,
                       const TStringList& Csflist)>;
using TSetValueForScript = std::function<std::string(const std::string& FieldValues)>;
using TAssignIviewProps = std::function<TDunmereEVAL*(TXSMTP* smtp)>;
// Whether the user may save the record engine holds: "" or the refusal.
using TSaveRefusal = std::function<std::string(TDbCall& engine)>;
// Whether the user may view the record engine has just loaded: "" or the
// refusal.
using TViewRefusal = std::function<std::string(TDbCall& engine)>;
// Whether the user may view the stored record `recordId` of form `form`
// (both as a script names them): "" or the refusal.
using TStoredViewRefusal = std::function<std::string(const std::string& form, const std::string& recordId)>;
using TOnUpdateDigiSign = std::function<std::string(
    const std::string& TransId, const std::string& PrintDocName, const std::string& FileName)>;

// What the form data layer knows of the current record when it closes the
// command buffer.
struct TReplyRecordState {
  bool Cancelled = false;
  std::string CancelRemarks;
  bool Locked = false;  // another session holds the record
  std::string LockedBy;
};

// Joins one closed reply part to an answer: after "*$*", or as the whole
// answer when the answer is empty. An empty part adds nothing.
void JoinReplyPart(std::string& answer, const std::string& part);

class TDoCoreAction {
 public:
  // The buffers' openings.
  static constexpr const char* kDataOpening = "{\"data\":[";
  static constexpr const char* kCommandOpening = "{\"command\":[";
  static constexpr const char* kMessageOpening = "{\"message\":[{\"msg\":\"";
  static constexpr const char* kFormControlOpening = "{\"formcontrol\":[";

  // An engine on the call's provider (borrowed; it and its database manager
  // outlive the engine) with a core parser of its own, built when first
  // read, the four buffers open and every flag off. Raises as TDBManager::GetXDS without a connection.
  explicit TDoCoreAction(TQvProvider* QvPro);
  // Hands a lent parser its own event bindings back; frees what it owns.
  ~TDoCoreAction();
  TDoCoreAction(const TDoCoreAction&) = delete;
  TDoCoreAction& operator=(const TDoCoreAction&) = delete;

  // ---- The walk (uDoCoreAction.cpp)

  // Runs root's children and answers the reply of the last task that ran
  // ("" when none ran). Stops after a reply of "Exceptions", after the last
  // child or once Moved_To_Other_Page is set. Any failure ends the walk,
  // is logged and raises: the action's failmessage when breakonerror is set
  // and a failmessage is given, else the failure's own message.
  std::string Execute();
  // The truth of a condition node: EvalCondition.
  bool GetCResult(pugi::xml_node n);
  // Runs one task: child npos of root, or root itself when root has no
  // `localnum` attribute (uDoCoreAction_Dispatch.cpp). A failing task raises
  // unchanged under breakonerror; otherwise its message goes to the message
  // buffer and, unless it begins with "@error*" (then it is the reply), it
  // raises again.
  std::string ExecTask(int npos);

  // ---- Reply buffers (uDoCoreAction.cpp)

  // Appends a user message and a comma to msgnode: nothing for a blank
  // text; a database constraint error becomes the application's message;
  // double quotes are removed. After an operation's pairs the message opens
  // the next object of the "message" array.
  void createmsgnode(const std::string& msg);
  // Opens a command element {"cmd":"<cmd>","cmdval":"<val>" in cmdnode; the
  // caller adds further members (AddCmdMember) and then "},".
  void createcmdnode(const std::string& cmd, const std::string& val);
  // Appends ,"<member>":"<value>" to the open command element.
  void AddCmdMember(const std::string& member, const std::string& value);
  // Appends `members` (name, value pairs) as one JSON object and a comma to
  // the form-control buffer.
  void AddFormControl(std::initializer_list<std::pair<const char*, std::string>> members);

  // The form data layer's closing of the buffers. Each leaves a buffer that
  // still equals its opening empty and adds nothing; otherwise it drops the
  // trailing comma, closes the JSON and joins the part to `answer`.
  // The form-control buffer first takes {"readonlytrans":"yes"} when the
  // user may only view the form.
  void CloseFormControlNode(std::string& answer, bool readOnlyTrans);
  // The command buffer first takes the "canceled" command of a cancelled
  // record, else the "recordlocked" command of a record another session
  // holds, and the command elements a script kept (`keptCommands`, each
  // element followed by ","): they go in front of the buffer's own and are
  // emptied, unless the buffer holds a command that leaves the form, which
  // drops them.
  void CloseCommandNode(std::string& answer, const TReplyRecordState& record,
                        std::string& keptCommands);
  void CloseMessageNode(std::string& answer);

  // ---- Conditions (uDoCoreAction_Conditions.cpp)

  // An `exprset` expression (the language's true: "1", or a "T" result) or
  // a comparison of a parser variable with a literal, compared ordinally.
  bool EvalCondition(pugi::xml_node n);

  // ---- Script tasks and the core parser (uDoCoreAction_Scripts.cpp)

  // Runs the script lines under p's first child on the core parser, with
  // the parser's twenty definition, import, delete and cancel events bound
  // to this engine; for a report action over selected rows with "@start", "@row"
  // or "@end" markers, through RunScriptSets. Nothing for a p without
  // children. Failures of the script raise.
  void EvalUserDefinedTask(pugi::xml_node p);
  // The start set once, the row set once per selected row (after
  // RegisterRowVars of the row number in its first cell; a cell that is no
  // integer raises), the end set once.
  void RunScriptSets(const TStringList& lines);
  // Lends the caller's parser (borrowed; it must outlive the lending): the
  // engine's own variables are kept aside (its own parser itself, on a first
  // lending; nothing while it is not built yet; while a parser is lent, what
  // that lending kept, the lent one getting its own bindings back), and the
  // lent parser's event bindings are kept to be handed back.
  void SetParser(TDunmereEVAL* tp);
  // Ends a lending: the lent parser gets its own event bindings back and the
  // engine a new parser of its own with the variables kept aside (none kept:
  // its own is built when next read). Nothing when no parser is lent.
  void ReSetParser();
  // Ends a lending where the engine runs nothing more (its call closes): the
  // lent parser gets its own event bindings back and the parser that kept the
  // engine's variables becomes the engine's own, with no new one built.
  void GiveBackParser();
  // Notes what the report roads read of the request `doc`, its column and
  // parameter orders, as they stand now; nothing of the document is kept.
  void NoteRequest(const pugi::xml_document& doc);
  // The value of a task parameter: ":" and a task reference through
  // GetValueFromTask ("" without a "."), any other text the parser's variable.
  std::string GetParamValue(const std::string& paramstring);
  // "<task>.<variable>": that variable of the task's parser from
  // OnGetparser; "" when OnGetparser is not set.
  std::string GetValueFromTask(const std::string& paramString);

  // ---- Opening forms, reports and pages (uDoCoreAction_Open.cpp)

  // "open tstruct" (mode "open") and "load transaction" (mode "load").
  // Raises "User does not have access to the structure..." for a form the
  // user's roles may not open.
  std::string OpenTStruct(pugi::xml_node node, const std::string& mode);
  std::string OpenIview(pugi::xml_node node);
  // "page open" (cmd "openpage") and "page load" (cmd "loadpage"); raises
  // "Open/Load Page action failed since user does not have access to the page...".
  std::string OpenPage(pugi::xml_node node, const std::string& cmd);

  // ---- Form control (uDoCoreAction_FormControl.cpp)

  // "field access": read-only state, frame, field and button objects into
  // the form-control buffer; keeps VisibleDCs and checkFillGrid.
  void FieldAccess(pugi::xml_node node);

  // ---- Copy and post to table (uDoCoreAction_CopyTable.cpp). Table and key
  // names must be plain names (letters, digits, "_", one "." for a schema);
  // values are always bound. Database failures raise.

  // The read dataset named after the table, made on first use (owned).
  TXDS& GetCopyTable(const std::string& table);
  // Prepares the read SQL of each table of the comma list, keyed by the
  // fields the variable <table>_ID lists; a table prepared before ends the walk.
  void InitCopyToTable(const std::string& CTableNames);
  // Writes the current variable values into each prepared table: an update
  // of the row with the key values, else an insert with a new record id
  // (none where NoAppend has "T" at the table's position).
  void CopyToTable(const std::string& CTableNames);
  // Writes one row of the table a post node describes.
  void PostToTable(pugi::xml_node node);

  // ---- Mail and messages (uDoCoreAction_Mail.cpp)

  // "email": loads the mail settings, hands the node to a mail sender whose
  // print events are bound to a print runner and answers the sender's
  // answer. A failure goes to the message buffer with mstatus 2 (1 when
  // sent); it is raised again only for the service name "Login".
  std::string SendMail(pugi::xml_node p);
  // "send": one row per receiver in the message table "msgs<groupno>" of
  // the receiver's group, values bound, each with its own msgno. "Done", or
  // the failure's text.
  std::string SendMessage(pugi::xml_node p);
  // "show message": the lines of p's first child with their ":name"
  // references replaced (a bounded number of times), each followed by a
  // blank; "<mtype>`" in front when mtype is given. Failures answer their text.
  std::string showUserMessage(pugi::xml_node p);
  // A variable of the core parser as an SQL literal of the connected engine:
  // "c" quoted, "d" the engine's date literal, an unknown variable '', any
  // other type the number when the value reads as one, else quoted.
  std::string GetPValue(const std::string& pName);

  // ---- Imports (uDoCoreAction_Import.cpp). The input file is the file of
  // the name in the variable "__file", directly in the services' folder.
  // Each import asks SaveRefusal as a save does: a user who may not save
  // the form's records fails the task with the refusal, before anything is
  // read; a record the user may not save is refused and reported.

  // "csv import": "Done" or the failure's text; offers "Results.txt".
  std::string CSVImport(pugi::xml_node p);
  // "excel import": the first sheet of an .xlsx workbook. A failure leaves
  // the result as it was and is written into "Results.txt", which is offered.
  std::string ExcelImport(pugi::xml_node p);
  // "post from sql result": "SQL Result imported successfully"; failures raise.
  std::string SQLResultImport(pugi::xml_node p);
  // The first sheet of an .xlsx workbook; raises the refusal of an Excel
  // 97-2003 workbook (.xls) for one, and "Unable to connect to Excel, make
  // sure given file is an valid Excel file" for any other unreadable file.
  TSheetRows ConnectToExcel(const std::string& FileName);

  // ---- PDF and attachments (uDoCoreAction_Pdf.cpp)

  // "pdf": makes the PDF of the print form for the current record or the
  // selected rows in <services' folder>/PDF, optionally signs it and offers
  // it; answers the file when offered. Every failure ends as a message.
  std::string PDF(pugi::xml_node p);
  // "view attachment": writes the record's stored attachment into the
  // services' folder and offers it; answers its name. Raises when the form,
  // the record or the name is missing, or the attachment cannot be written.
  std::string ViewAttachment(pugi::xml_node p);
  // The key values of the selected rows (the column "<iviewtable>id" or
  // "recordid"), each once.
  void GetSelectedRecIds(TStringList& list);
  // The key value of every selected row, and its "f_printformname" when the
  // grid has that column.
  void GetSelectedRecIdsAndForms(TStringList& list, TStringList& formlist);

  // ---- File transfer and service calls (uDoCoreAction_Remote.cpp). None
  // raises: a failure is the answer. Local files stay inside the services'
  // folder; the FTP password is used only to log in.

  std::string doFtpJob(pugi::xml_node p);
  // Upload of the local file spath to the remote name tpath: "" or the error.
  std::string FileOut(const std::string& urlname, const std::string& uname,
                      const std::string& pword, const std::string& spath,
                      const std::string& tpath, const std::string& fDel);
  // Download of the remote file spath into the local file tpath: "" or the error.
  std::string FileIn(const std::string& urlname, const std::string& uname,
                     const std::string& pword, const std::string& spath,
                     const std::string& tpath, const std::string& fDel);
  std::string doftpfiledel(pugi::xml_node p);
  std::string doftpfoldercreate(pugi::xml_node p);
  // "xcall": sends the request lines of p's first child to XCallMain of the
  // SOAP service described at <name>; answers its answer or the error text.
  std::string doXCall(pugi::xml_node p, int npos, const std::string& id);

  // ---- Posts of scripts into forms and the selected report rows
  // (uDoCoreAction_Post.cpp). The posts never raise: a failure is the answer
  // "@error*<text> in <Target>"; a post that went through answers "" and
  // offers Results.txt when the importer wrote it.

  // The built-in sqlpost: the rows of SQLText into form Target; a blank
  // text posts nothing.
  std::string SQLPost(const std::string& SQLText, const std::string& Target,
                      const std::string& GroupField, const std::string& PrimaryField,
                      const std::string& SQLName);
  // The built-in postfromiview: the selected rows of rnode into form Target
  // (an older Results.txt is deleted first).
  std::string PostFromIview(const std::string& Target, const std::string& GroupField,
                            const std::string& PrimaryField, const std::string& Map);
  // The column names of rnode's first row, each followed by ",", without
  // "rowno" and "qvrowtype"; "" without rows.
  std::string GetSelectedRowColNames();
  // Row `row` (from 1) of rnode as column names and values, all columns;
  // nothing for a row beyond the last.
  void GetSelectedRowValues(int row, TStringList& collist, TStringList& vallist);
  // Registers the columns of row `rowno` of rnode that enode defines as
  // variables of the core parser, typed by the first letter of their "a3".
  void RegisterRowVars(int rowno);

  // ---- The built-in downloadattachment (uDoCoreAction_Download.cpp)

  // Writes the named attachments ("*": all) of record RecordId of form
  // Transid (either may be ":" and a variable) under their plain names into
  // <services' folder>/Downloads and answers the folder once per engine
  // (command "filepath"). Missing arguments are traced only; a failure ends
  // the download with the message "File <name> not downloaded because of :
  // <error>". FilePath is not used.
  void DownLoadAttachment(const std::string& Transid, const std::string& RecordId,
                          const std::string& AttachmentNames, const std::string& FilePath);

  // ---- The uploaded file of an action (uDoCoreAction_FormFiles.cpp).
  // Both read the variable "__file" and take its name inside the services'
  // folder.

  // "attach": stores the file as an attachment of record RecId of form
  // sName; answers "File attached successfully". Raises "Recordid not found
  // for attach", "Structure Name not found for attach" and the provider's
  // reason when nothing was attached.
  std::string AttachFile(pugi::xml_node p);
  // "import into grid": hands each file matching the name (wildcards
  // allowed) with its column map to CopyCSVToDCInAction; answers "File
  // imported to dc successfully". Raises "File not found", "Specified File
  // not found" and the failure of the header or of the callback.
  std::string CopyCSVToDC(pugi::xml_node p);

  // ---- Captions and focus (uDoCoreAction_FormControl.cpp): entries of the
  // form-control buffer.

  // "set caption": groups of three children (field, caption, row); a
  // ":" caption or row is a parameter, the caption "''" is empty. Raises for
  // a row that is no whole number or an incomplete last group.
  void SetCaption(pugi::xml_node p);
  // The built-in setcaption: a caption entry for a field of the current
  // form (a ":" caption names a variable); nothing for another name.
  void DoSetCaption(const std::string& FldName, const std::string& FldCaption);
  // "set focus": a focus entry for the text of p's first child.
  void SetFocus(pugi::xml_node p);

  // ---- Print forms and report templates (uDoCoreAction_Print.cpp)

  // "print form" / "preview form" through a Word or text print form of the
  // record: answers the print file's path, or "" when nothing was printed
  // (every failure becomes a user message). Adds the openfile command with
  // "print" or "preview"; a preview is also copied to the print archive.
  std::string PrintForm(pugi::xml_node p);
  std::string PreviewForm(pugi::xml_node p);
  // The report-template print of "print form", "preview form" and "pdf":
  // answers "No Print Doc Template has been selected.", "" or the produced
  // file's name; adds the open, print or multi-document command. Raises
  // every failure ("Recordid not defind to create PDF file", the printer's,
  // "Error in Digital signature : <answer>").
  std::string ReportTemplatePrint(pugi::xml_node p);
  // "fastreport" when the variable named by listName (one leading ":"
  // dropped) holds a stored report template, else "".
  std::string GetPrintSource(const std::string& listName);
  // The text before the first "." of a name that has one; else the name.
  static std::string RemoveFileExt(const std::string& name);
  // Copies produced files to <Qvp_PrintFilePath>/<transid>/<record id>_<name>
  // when that application variable is set; several files are the "|" list in
  // FileName's name part (PDF files taken from its PDF sub folder). Copy
  // failures are ignored.
  void CopyToPrintFilePath(const std::string& FileName, const std::string& RecordId,
                           bool SeveralFiles);

  // ---- Batch jobs over queue tables, called by no service (uDoCoreAction_Repost.cpp,
  // uDoCoreAction_OverDue.cpp). Each row runs in a transaction of its own unless
  // the caller holds one, is claimed first (a second run skips a row the first
  // has) and never stops the job: a failing row is traced, its writes undone
  // and, where its table has a status, marked 2 with its message.

  // Posts the generation maps of the waiting repostgenmap rows (status 0)
  // again; a row ends 1, or 2 with its errormsg.
  void RepostGenmap();
  // Performs the due action of every open workflow task past its due time
  // (only of form Transid unless it is blank) in the name of the user the
  // task is with, and marks a queued approval of the record done.
  void ActOnOverDue(const std::string& Transid);
  // Applies the waiting approvals of Qvp_BulkApproval; a row ends 1, or 2
  // with the refusal or failure in remarks.
  void BulkApprove();
  // The user's groups joined with ","; "" when he has none.
  std::string GetUserGroup(const std::string& uname);
  // The overdue-task select of an engine (MariaDB takes MySQL's form).
  static std::string OverDueTasksSql(const std::string& dbType, const std::string& Transid);

  // ---- Report templates as HTML and batch printing (uDoCoreAction_BatchPrint.cpp)

  // The print-document runner's bulk print for the engine's form (its store)
  // or report; failures are traced only. Always "".
  std::string BulkPrinting();
  // Works through the waiting jobs (status 0) of the table
  // Qvp_ReportJob_Table in jobid order: a form job prints its record's report
  // template as HTML and stores the HTML in the job's TableName; a report job
  // goes to LoadIview (it fails without one). A job ends 1, or 2 with its
  // error, also when its print or store failed.
  void LoadHtmlReport();
  // The HTML print of the current form job (cxds on its row) for form
  // transid; nothing unless stype is "tstructs". Failures raise.
  void PrintFastReportAsHTML(const std::string& formId);
  // Stores the HTML file as the row of jobid in TableName (made when
  // missing, with the columns of the engine's dialect) and deletes the file.
  // Raises "Fastreport (<file>) file does not exist." and the failures of
  // the table, the insert and the write.
  void SaveFastReportHtmlInToDB(const std::string& TableName, const std::string& FileName);
  // Writes mstatus, errmsg and the current time into the job row of jobid;
  // nothing on engines other than Oracle, MS SQL, PostgreSQL, MySQL and MariaDB.
  void UpdateReportJobStatus();
  // The HTML table's columns of an engine ("" where none is made).
  static std::string HtmlTableColumns(const std::string& dbType);
  // The job-status statement of an engine ("" where none is written).
  static std::string ReportJobStatusSql(const std::string& dbType, const std::string& table);

  // ---- Images of the current record for mail attachments
  // (uDoCoreAction_MailImages.cpp). Files are read only below the image
  // store (QvpImageServer, QvpImagePath) and written only below
  // QuvexPath's "temp" folder; names from values must be plain file names.

  // The sender's OnGetImagesForAttachment: "i__" (image fields) and "r__"
  // (referenced images) entries with a pattern; answers "", the copy of the
  // one image found, or the work folder holding the copies. Nothing for an
  // unsaved record. Database and file failures raise.
  std::string GetImagesForAttachment(const std::string& AttachedImages,
                                     const std::string& ReferredImages);
  // The three collectors (work-folder name, entries); a folder answer keeps
  // its trailing separator.
  std::string GetImagesFromImagePath(const std::string& WorkFolder, const std::string& AttachedImgs,
                                     const std::string& RefferedImgs);
  std::string GetImagesFromFieldPaths(const std::string& WorkFolder, const std::string& AttachedImgs,
                                      const std::string& RefferedImgs);
  std::string GetImagesFromDatabase(const std::string& WorkFolder, const std::string& AttachedImgs,
                                    const std::string& RefferedImgs);
  // Adds the matching items of the comma list to File_List by mode
  // ("imagepath"/"upload", "qvppath-r", "table-r"); others add nothing.
  void AddImageFiles(const std::string& folder, const std::string& items, const std::string& recordId,
                     const std::string& pattern, const std::string& mode);
  // QvpImagePath / QvpImageServer, trimmed, with a trailing separator ("" unset).
  std::string GetImagePath();
  std::string GetImageServer();
  // Ftype of the image row of `table` with that record id; "" without one.
  std::string GetImageFileType(const std::string& recordId, const std::string& table);

  // ---- Queued mail jobs (uDoCoreAction_MailJobs.cpp)

  // Sends every queued row (status 0) of qvp_mailjobs in jobid order and
  // records its outcome on the row: 1 sent, 2 failed with ERRORMESSAGE.
  // A row is claimed (status 3) before it is worked, so concurrent runs
  // never send one job twice. Each job starts from the call's own SMTP
  // login; a sender with an EmailPassword uses it for that job only. A
  // failing job never stops the run; a failing job query or status update
  // of a failure raises.
  void BulkEmail();
  // Raised for a report job (iviewname) before its mail, and for a report
  // job of LoadHtmlReport, with the job dataset on its row; set by no service.
  std::function<void(const std::string& report, TDunmereEVAL* parser, TXDS& job)> LoadIview;
  std::string mailfrom;  // the current job's sender address

  // ---- Push notifications (uDoCoreAction_Push.cpp)

  // The parser's "notify": posts a push message for the devices of the
  // recipients (a ":" name reads them from a variable) to the relay of
  // QvFCMSendMsgURL, or, in the form service, in the push service's legacy
  // form to QvFCMLegacySendURL with the server key of QvFCMServerKey (never
  // traced). The status made from the answer goes to the message buffer and
  // the answer to Redis; answers the push API's answer. A failure goes to
  // the message buffer and raises (unchanged under breakonerror); an
  // "@error*" failure is answered instead.
  std::string Notify(const std::string& NotifyTo, const std::string& NotifyTitle,
                     const std::string& NotifyText, const std::string& OnClickData);
  // The registered device id of one user in this application; "" when none.
  std::string GetFireBaseID(const std::string& user);
  // The device ids of the users of a comma (or blank) separated list that
  // have one, in list order.
  std::vector<std::string> GetMultiUserArray(const std::string& users);
  // The on-click object as JSON text: {"type":<letter>,"value":<items>}, "{}"
  // for an unknown start, "" after a failure.
  std::string OnClickJSON(const std::string& text);
  // The user message made from the push API's answer.
  std::string GetNotificationStatus(const std::string& answer);

  // ---- The mail settings test (uDoCoreAction_MailTest.cpp)

  // Connects to host:portno (25 when empty; implicit TLS on 465, STARTTLS
  // on 587, both TLS 1.2 or later with the peer's certificate checked
  // unless the local setting qvp_mailallowselfsigned is "t"), checks the
  // login (the server's, or the platform's user table when IsValAuth is
  // "true") and sends "Test Mail" to mailfrom. Answers the outcome's text;
  // never raises. The password is never traced.
  std::string TestMailSettings(const std::string& host, const std::string& portno, const std::string& userid,
                               const std::string& pwd, const std::string& IsValAuth,
                               const std::string& mailfrom);
  // The check of the session user's own login: "" when his qvusers row has
  // that mail address (any case) and the password's MD5 digest; else the
  // refusal ("Invalid email/password.", or the lock message once failures
  // pass the login's maximum). Failures count as the login's do.
  std::string CheckMailLogin(const std::string& userid, const std::string& pwd);

  // ---- What every definition operation shares (uDoCoreAction_Definitions.cpp)

  // Definition XML for a JSON answer: trimmed; CR LF, then a lone LF, then a
  // lone CR become "\\r\\n", "\\n", "\\r"; then every backslash is doubled
  // and every double quote becomes "^^dq". The result stands between the
  // quotes of a JSON string once its other control characters are escaped
  // (AddMessagePairs does that).
  static std::string EscapeForJSON(const std::string& text);
  // The inverse of the line-end and quote steps for an incoming definition:
  // trimmed; "\\r\\n", then "\\n", then "\\r" become CR LF, LF, CR; "^^dq"
  // becomes a double quote. Backslashes are not halved.
  static std::string UnescapeFromJSON(const std::string& text);

  // The form id of an operation whose argument names a parser variable
  // (one leading ":" dropped): the variable's value, "" for an unknown one.
  // With the ":" the id is traced as "Transid <id>".
  std::string IdFromVariable(const std::string& arg);
  // The argument itself, or for ":" and a name that variable's value, then
  // traced as `label` and the value ("Transid ", "structure XML ").
  std::string IdOrVariable(const std::string& arg, const char* label = "Transid ");

  // One name-value pair after an operation's message; `xml` marks a value
  // already passed through EscapeForJSON (only its control characters are
  // escaped further), any other value is JSON-escaped whole.
  struct TMessagePair {
    std::string name;
    std::string value;
    bool xml = false;
  };
  // Adds `message` to the message buffer (createmsgnode) and then the pairs
  // into the same object: {"msg":"<message>","<name>":"<value>",...}; the
  // buffer keeps its trailing comma for the closer. The object ends with
  // its pairs: whatever comes next goes into an object of its own.
  void AddMessagePairs(const std::string& message, const std::vector<TMessagePair>& pairs);
  // Inserts the pairs, each followed by a comma, in front of the "msg"
  // member of the buffer's last object (a new one after an operation's
  // pairs), so that messages added later still fill that member.
  void InsertMessagePairs(const std::vector<TMessagePair>& pairs);
  // Runs a definition operation: any failure of `body` is logged as
  // "\uDoCoreAction\<operation> - <message>", put into
  // gf.ErrorInActionExecution and raised again with its message, so that a
  // script's evaluation raises it to its caller.
  // A failure of the database itself is raised as "<operation> failed on
  // the database", its own text going to the host's log alone.
  std::string RunDefinitionOperation(const char* operation, const std::function<std::string()>& body);
  // Writes a database's refusal of a definition operation's step `what` to
  // the host's log (secrets masked).
  void LogDatabaseRefusal(const std::string& what, const std::string& error, const std::string& detail) const;

  // The refusals of an empty form id.
  static constexpr const char* kEmptyIdMessage = "Transid cannot be left empty...!";
  static constexpr const char* kEmptyIdDeleteMessage = "Transid cannot be left Empty...!";

  // ---- The definition handlers.

  // The definition handlers of structure publishing. CreateTStruct
  // (uDoCoreAction_Definitions.cpp) publishes the form whose id the named
  // parser variable holds and answers "Structure Created Successfully...!",
  // also into the message buffer; failures raise as RunDefinitionOperation.
  std::string CreateTStruct(const std::string& transid);
  std::string DeleteTStructure(const std::string& sname);
  // The report operations (uDoCoreAction_Reports.cpp): CreateIview and
  // SaveIview answer "" or raise their failure as a script line's failure;
  // DeleteIview answers its failure; ReadIviewDef, WriteIviewDef and
  // DeleteIviewDef answer as the form operations do and fail as
  // RunDefinitionOperation.
  std::string CreateIview(const std::string& ivName, const std::string& ivCap,
                          const std::string& sqltext, const std::string& paramtext);
  std::string SaveIview(const std::string& ivname, const std::string& defaultPage);
  std::string DeleteIview(const std::string& ivName);
  std::string DeleteStructureWithDC(const std::string& sname);
  // ReadTStructDef (uDoCoreAction_ReadDef.cpp) hands out the definition of
  // the form whose id the named parser variable holds: the answer is its
  // XML, and the message buffer gets "Success" with the pairs transid and
  // structxml (escaped for JSON). Failures raise as RunDefinitionOperation.
  std::string ReadTStructDef(const std::string& sTransid);
  std::string WriteTStructDef(const std::string& sTransid, const std::string& sXML);
  std::string DeleteTStructDef(const std::string& sTransId, bool bIsAppSchema,
                               const std::string& sDelTransTables);
  std::string ReadIviewDef(const std::string& sTransid);
  std::string WriteIviewDef(const std::string& sTransid, const std::string& defaultPage,
                            const std::string& sXML);
  std::string DeleteIviewDef(const std::string& sTransid, bool bIsAppSchema);
  // ReadQvGloDef (uDoCoreAction_ReadDef.cpp) rebuilds qvglo from qvp_vp and
  // republishes it; answers the written XML escaped for JSON and puts the
  // pairs transid and structxml (escaped twice) in front of the message
  // buffer's "msg", which later messages fill and which otherwise closes
  // empty. Failures raise as RunDefinitionOperation.
  std::string ReadQvGloDef();
  std::string DoSaveAsStructure(const std::string& sType, const std::string& OldTransId,
                                const std::string& NewTransId, const std::string& NewTransCaption);

  // ---- Save-as of a form or report (uDoCoreAction_SaveAs.cpp).
  // DoSaveAsStructure (the built-in dosaveasstructure; its declaration is
  // above) copies form ("tstruct") or report ("iview", type trimmed, any
  // case) OldTransId to NewTransId with NewTransCaption and answers the
  // new definition XML as its read answers it, leaving saveastransid set
  // for a form; any other type answers "". The copy and the read are one
  // unit of work: a taken or unplain new id is refused, and any failure
  // raises with nothing kept.

  // True when no row of `table` has `id` in `column` (lower-cased on both
  // sides); table and column are the caller's constants. A failing query
  // raises "Error in IsNew - " and its message.
  bool IsNew(const std::string& table, const std::string& column, const std::string& id);
  // Writes report newName's dwb_iviews row from report oldName's (found in
  // any case) and answers the old row's SQL text, its parameter text in
  // params; with no old row writes nothing and answers "". Raises "Error in
  // SubmitAndGetDataForIview - " and the failure.
  std::string SubmitAndGetDataForIview(const std::string& oldName, const std::string& newName,
                                       const std::string& caption, std::string& params);

  // ---- Deleting definitions (uDoCoreAction_DeleteDefs.cpp). DeleteTStructure
  // (the built-in deletestructure) and DeleteStructureWithDC remove the
  // published form of the id the named variable holds with its designer,
  // struct-table, access, script and page rows (the second also drops its
  // frame tables); DeleteTStructDef clears the designer rows (bIsAppSchema
  // false) or removes the published form and drops the listed tables, which
  // must be frame tables of the form. An empty argument answers "" for the
  // first two; an empty id is refused, and so is, before anything is
  // deleted, a delete of a form with no designer row (nor, for the published
  // form, a stored definition): "Structure <id> does not exist"; a
  // DeleteIviewDef of such a report: "Iview <id> does not exist". A missing
  // table is passed over; any other refused statement fails the operation
  // after the rest ran, the database's text going to the host's log.

  // Runs one delete statement; nothing for an empty text.
  void DeleteFromCoreStruct(const std::string& statement);
  void RemoveUserAccess(const std::string& name);
  void RemoveFromQvScripts(const std::string& name);
  // The page rows and their access rows of a "tstruct" or "iview".
  void RemovePages(const std::string& pageType, const std::string& name);
  // The layout-design rows of the id, when it has any.
  void LayoutDesign(const std::string& id);
  // The struct-table rows of the form; a failure other than a missing
  // table raises at once.
  void DeleteStructTables(const std::string& id);
  // The form's frame tables of qvpdc, comma-joined.
  std::string GetDCTableNames(const std::string& id);
  // Drops each plain table name of the list (others are skipped).
  void DropDCTables(const std::string& list);
  // The lower-cased entries of `list`, each a frame table of form `id`
  // (its qvpdc rows or stored definition); raises for any other.
  std::string CheckedFrameTables(const std::string& id, const std::string& list);

  // ---- The designer tables' catalogue (uDoCoreAction_MetaData.cpp). Each
  // operation puts its success message into the message buffer and answers
  // it; a failure is logged, kept as gf.ErrorInActionExecution and raised.
  // "mariadb" connections take MySQL's queries, type letters and key rules.

  // The metadata document of the designer tables of the connection's
  // schema, escaped into the message buffer's member "metadataxml";
  // answers "MetaData fetched successfully.".
  std::string GetMETAdata();
  // The 27 designer tables, comma-separated.
  std::string GetDWBTables();
  // The column and the constraint catalogue of the comma list of tables in
  // the connection's schema, open and buffered; the caller owns them. An
  // engine without a catalogue query raises "... is not available".
  std::unique_ptr<TXDS> FetchTableInfo(const std::string& tables);
  std::unique_ptr<TXDS> FetchTableConstraints(const std::string& tables);
  // The type letter (c, n, d, t, i) of an engine type name; "c" when unknown.
  std::string GetDataTypeLetter(const std::string& typeName);
  // Fills root with the table elements of `tables` and answers it.
  pugi::xml_node getTableInfo(pugi::xml_node root, const std::string& tables);
  // Writes a table element per table of `columns`, with its column elements
  // and its constraints; raises "Table info not found." without rows.
  pugi::xml_node PrepareTableInfoInXMLFormat(TXDS* columns, TXDS* constraints, pugi::xml_node root);
  // The constraints element of one table (none when it has no key).
  void AddConstraintInfo(const std::string& table, pugi::xml_node tableElement, TXDS* constraints);
  // The catalogue queries of an engine; "" where none is written.
  // `list` is the quoted, lower-cased table list, `schema` the lower-cased
  // schema (bound as :pschema in the column query).
  static std::string TableInfoSql(const std::string& dbType, const std::string& list);
  static std::string TableConstraintsSql(const std::string& dbType, const std::string& list,
                                         const std::string& quotedSchema);

  // ---- Applying a metadata document (uDoCoreAction_MetaDataApply.cpp)

  // Brings the connection's tables to the shape of the document (escaped
  // as GetMETAdata writes it). The whole document is checked before the
  // first statement: only designer tables, plain names, whole numbers for
  // sizes and literal defaults. Statements the database refuses do not stop
  // the run; they are raised together at its end, naming each change.
  // Answers "MetaData updated successfully.".
  std::string UpdateMETAdata(const std::string& sMETAdataXML);
  // The default of a document column as the connection's engine writes it.
  std::string GetDefaultValue(const std::string& value);
  // The names of node's element children joined by commas.
  static std::string GetChildNodeNames(pugi::xml_node node);
  // True when the default text is a literal (number, quoted text, null, a
  // current-date function) with the casts and parentheses catalogues write,
  // its quoted texts read as engine dbType reads them (a backslash escapes
  // the next character on MySQL and MariaDB).
  static bool IsLiteralDefault(const std::string& text, std::string_view dbType);

  // ---- Struct-table refresh (uDoCoreAction_StructTables.cpp)

  // Rewrites the struct-table rows of every stored form whose qvpflds row
  // count differs from its definition's field count, each form as one unit,
  // then copies qvpflds, qvpmdmaps, qvpgenmaps and qvpgenmapdtl to the
  // definition schema. Answers "Quvex core definition tables updated successfully.".
  std::string UpdateStructTables();

  // ---- The parser in use: the engine's own or a lent one.

  TCoreParserRef CoreParser{*this};
  bool ParserLent() const { return lent_; }

  // ---- Set by the caller before Execute (borrowed unless said otherwise)

  pugi::xml_node root;  // the action or script node; required
  TQvProvider* qvp = nullptr;
  std::string stype;   // "tstructs", "iviews" or "listviews"
  std::string sName;   // the structure's name
  std::string RecId;   // record id of the current record, as text
  std::string AssTStruct;
  std::string transid;
  std::string iviewtable;  // its key column is this name followed by "id"
  TStoreData* StoreData = nullptr;
  TStructDef* SDef = nullptr;
  TValidate* MainValidate = nullptr;
  // The request document; the action service's varlist/row values are
  // read from it by "open iview".
  pugi::xml_document* tmpxml = nullptr;
  // The selected report rows: one column, a row number per row (owned).
  std::unique_ptr<TStringGrid> SelectedRowList;
  pugi::xml_node rnode;  // the request's selected report rows
  pugi::xml_node enode;  // request node of the definition tasks
  bool isScheduled = false;
  std::string schActName;
  std::string actEvent;
  bool FromRemoteDoAction = false;

  // ---- Read by the caller after Execute

  std::string fldnode;  // data buffer
  std::string cmdnode;  // command buffer
  std::string msgnode;  // message buffer
  std::string formControlNode;  // form-control buffer
  bool Moved_To_Other_Page = false;
  bool SavedFromAction = false;
  bool ValidationErrorInAction = false;
  bool errorinactionsave = false;
  std::string VisibleDCs;     // ",'dc2','dc3'": frames shown by the action
  std::string checkFillGrid;  // "'dc2','dc3'": frames whose fill grids to build
  std::string Container;      // the container the last open task chose
  TStringList flist;          // fields the form data layer computed for a form to open
  // The access document of the last checked "open tstruct" (owned).
  std::unique_ptr<pugi::xml_document> StructAccessXML;
  std::string DSignStatus, DSignResult, DSignMsg;

  // ---- State of the task in progress

  std::string act;   // lower-cased task attribute
  std::string name;  // node name of the task step
  std::string failmessage;
  bool breakonerror = false;
  std::string Error_msg;

  // ---- Switches and work state of the print, document, mail and bulk tasks

  bool downloadfilepath = false;
  bool SavefrToDB = false;
  bool exportfp3 = false;
  bool MultiDoc = false;
  bool ValidateBeforeImpFlag = false;
  bool bSkipSaveStructureToDB = false;
  bool bSkipLviewCreationONPublish = false;
  bool bIsPublishStructure = false;
  // Set by an owner that undoes a failed form write after its rollback: the
  // tables and columns the write made are noted there.
  std::shared_ptr<TSchemaJournal> PublishJournal;
  // The request's dropcolumns: the columns ("table.column") and tables,
  // comma-separated, that a publication it runs may drop with their values.
  std::string DropColumns;
  std::string errmsg;
  std::string jobid;
  int mstatus = 0;
  int dtopint = 0;
  std::string Qvp_ReportJob_Table;
  TStringList fnames;
  TStringList File_List;
  pugi::xml_document xml;
  pugi::xml_node mailnode;
  // The request's "changedColumnOrder" and "changedParamOrder" (NoteRequest);
  // none where the request has no such attribute.
  std::optional<std::string> RequestColumnOrder, RequestParamOrder;
  std::unique_ptr<pugi::xml_document> ixmlDocStructureXML;
  pDbObj Dbobj = nullptr;                     // one of DbObjs
  std::vector<std::unique_ptr<TDbObj>> DbObjs;
  std::unique_ptr<TXDS> cxds;                 // the engine's work dataset

  // ---- Copy and post to table

  TXDS* CopyTable = nullptr;                        // the read dataset in use
  std::unique_ptr<TXDS> CopyPost;                   // the write dataset
  std::vector<std::unique_ptr<TXDS>> CopyTables;    // one read dataset per table
  std::string NoAppend;                             // "T" at i: no insert into table i
  TStringList CopyRecordIds;                        // key-field list per table

  // ---- Events

  TOnGetparser OnGetparser;
  TSaveFromAction SaveFromAction;
  TLoadDataInAction LoadDataInAction;
  TDeleteDataInAction DeleteDataInAction;
  TCancelDataInAction CancelDataInAction;
  TCancelDataForScript CancelDataForScript;
  TLoadDataInScript LoadDataInScript;
  TDeleteDataInScript DeleteDataInScript;
  TCancelDataForAction CancelDataForAction;
  TOpenDataInAction OpenDataInAction;
  TPageDataInAction PageDataInAction;
  TSetValueInAction SetValueInAction;
  TDoFillInAction DoFillInAction;
  TPostIviewFromAction PostIviewFromAction;
  TCopyCSVToDCInAction CopyCSVToDCInAction;
  TSetValueForScript SetValueForScript;
  // The data layer's save check, which the import tasks ask of every record
  // they import (and of the form before the first); unset: no check.
  TSaveRefusal SaveRefusal;
  // The data layer's view check, which the print runners of the print, PDF
  // and mail tasks ask of every record they load by id; unset: no check.
  TViewRefusal ViewRefusal;
  // The same of a record a script names by form and id before its stored
  // attachments are written out (downloadattachment); unset: no check.
  TStoredViewRefusal StoredViewRefusal;
  TAssignIviewProps AssignIviewProps;
  TOnUpdateDigiSign OnUpdateDigiSign;

 private:
  struct TParserEvents;

  TGeneralFunctions& gf() const;
  TDBManager& dbm() const;
  bool Tracing() const;
  // Writes the parts as one trace line; builds nothing while tracing is off.
  template <class... Parts>
  void Trace(const Parts&... parts) const {
    Debug().MsgParts(parts...);
  }
  TDoDebug& Debug() const;
  void LogError(const std::string& routine, const std::string& message) const;

  // uDoCoreAction.cpp
  // The idx-th element child of root; empty when there is none.
  pugi::xml_node Step(int idx) const;
  // ExecTask of child npos, which the walk already holds.
  std::string ExecTask(int npos, pugi::xml_node child);
  void Walk(std::string& result);

  // uDoCoreAction_Dispatch.cpp
  std::string RunTask(pugi::xml_node p, int npos, pugi::xml_node child);
  std::string ScriptTask(pugi::xml_node p);
  // The print-source rule of the print tasks: "", "pdf", "doc", "fastreport"...
  std::string PrintSource(pugi::xml_node p, const char* listChild);
  // The text, or for ":" and a name the core parser's variable of that name.
  std::string ValueOrVariable(const std::string& text);
  // The command that opens the importer's report file (its path) when the
  // importer wrote it (uDoCoreAction_Post.cpp).
  void OfferResults(const std::string& reportFile);
  // Gives the importer the engine's validator (made over the definition of
  // formId when the engine has none) and its record id (uDoCoreAction_Import.cpp).
  void GiveMainValidate(TImport& importer, const std::string& formId);
  // The print and preview of a Word or text print form (uDoCoreAction_Print.cpp).
  std::string PrintOrPreview(pugi::xml_node p, bool preview);

  // uDoCoreAction_MailJobs.cpp (the job row is cxds's current row)
  pDbObj GetDbObj(const std::string& formId);
  void FreeDbObjs();
  void LoadJobRecord();
  std::string GetUserMailAddress(const std::string& user);
  void PrepareMailNode();
  void UpdateMailJobStatus();
  // Marks the queued row as being sent; false when another run took it.
  bool ClaimMailJob();

  // uDoCoreAction_Scripts.cpp
  void BindParserEvents(TDunmereEVAL& parser);
  // Raises the provider's definition-role refusal, kept in
  // gf.ErrorInActionExecution so that the running script raises it.
  void RequireDefinitionRole();
  // The built-ins deletetransaction and canceltransaction: `removal` (the
  // data layer's delete or cancel, which asks the user's letter) answers
  // "done" or "" for no record; any other answer and any failure is kept in
  // gf.ErrorInActionExecution and raised, so that the script stops.
  std::string ScriptRemoval(const char* builtin, const std::function<std::string()>& removal);
  void RunLines(TStringList& lines);

  // uDoCoreAction_Open.cpp
  bool AccessExempt() const;
  void ReadContainer(pugi::xml_node node);

  // uDoCoreAction_CopyTable.cpp
  TXDS& WriteDataset();

  // uDoCoreAction_DeleteDefs.cpp
  std::string QuotedId(const std::string& id) const;
  // A refused statement on a missing table is passed over; any other is
  // raised (raise) or remembered for RaiseDeleteFailures.
  void RunDeleteStatement(const std::string& statement, const char* routine, bool raise = false);
  void DeleteDesignerRows(const std::string& id);
  // True when form id has a designer row (qvpdef_tstruct) or, with
  // `published`, a stored definition (tstructs); a table the schema lacks
  // holds none.
  bool FormDefinitionExists(const std::string& id, bool published);
  // True when report id has a row in a table that DeleteIviewDef clears on
  // its road: the design tables, or with `published` the stored definition
  // and the rows that go with it (uDoCoreAction_Reports.cpp).
  bool ReportDefinitionExists(const std::string& id, bool published);
  // True when `table` holds a row whose `column` is id (and that meets the
  // condition `also`, when given); false for a table the schema lacks.
  bool DefinitionRowExists(const char* table, const char* column, const std::string& id,
                           const std::string& also = "");
  // DeleteTStructure, and with its frame tables DeleteStructureWithDC.
  std::string RemovePublishedForm(const std::string& sname, bool withFrameTables);
  // Raises the refused statements of the delete in progress, if any.
  void RaiseDeleteFailures();
  std::vector<std::string> deleteFailures_;

  // uDoCoreAction_Definitions.cpp
  // When the message buffer still ends where AddMessagePairs left it, closes
  // that object and opens the next one {"msg":" of the "message" array.
  void OpenNextMessage();
  size_t pairsEnd_ = std::string::npos;  // msgnode's size after the last pairs

  // uDoCoreAction_Reports.cpp
  // Sets up a report builder over the design tables ("dwb_"): the "actions"
  // and "dtasks" nodes of report `name`'s stored definition, which `stored`
  // keeps alive (none when it cannot be read), and the request's column
  // order, with its parameter order when asked.
  void PrepareReportBuilder(TCreateIviewStructure& builder, std::unique_ptr<pugi::xml_document>& stored,
                            const std::string& name, bool withParamOrder);
  // Logs a report operation's failure under its unit and routine text.
  void LogReportFailure(const char* unitAndRoutine, const std::string& message) const;

  // uDoCoreAction_OverDue.cpp: the loop of ActOnOverDue and BulkApprove.
  void WorkflowQueue(bool bulk, const std::string& sql);

  friend class TCoreParserRef;
  // The engine's own parser, built now when it is not yet.
  TDunmereEVAL* OwnParser();
  std::unique_ptr<TDunmereEVAL> ownParser_;   // null until first needed and while a parser is lent
  std::unique_ptr<TDunmereEVAL> tempParser;   // the own variables while a parser is lent (null: none built)
  bool lent_ = false;                         // a caller's parser is in use
  std::unique_ptr<TParserEvents> lentEvents_; // the lent parser's own bindings
  std::unique_ptr<TXDS> postRead_;            // PostToTable's read dataset
  std::unique_ptr<TFtpClient> ftp;            // made by the first FTP task
  // The definition and validator SQLResultImport makes when the caller gave
  // none (SDef and MainValidate then point at them).
  std::unique_ptr<TStructDef> ownSDef_;
  std::unique_ptr<TValidate> ownValidate_;

  // uDoCoreAction_Remote.cpp
  TFtpClient& Ftp(const std::string& host, const std::string& user, const std::string& password);
  std::string ResolvedPath(const std::string& value);
  // A remote delete or folder task: the details check, the login and `work`
  // on the remote folder and the name child; "" or the error text.
  std::string RemoteFtpTask(pugi::xml_node p, const char* nameChild, const char* routine,
                            const std::function<void(TFtpClient&, const std::string&,
                                                     const std::string&)>& work);
};

}  // namespace qv
