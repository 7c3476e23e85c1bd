// TNexoDataObj: the reply parts after the data part (memory variables, form
// control, commands, messages, attachments, workflow) and GetJSON.
//
// Texts put into a part go, after the platform's own replacements ("<br>"
// and "^^dq"), through the JSON-string escaper, so that every part parses.
#include <filesystem>

#include "actions/uDoCoreAction.h"
#include "base/uJson.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "workflow/uWorkflowRuntime.h"
#include "workflow/uWorkflowSql.h"

namespace qv {

namespace {

// A text of the record or the session in a reply part.
std::string ReplyText(std::string_view v) {
  using G = TGeneralFunctions;
  return JsonEscaped(G::FindAndReplace(
      G::FindAndReplace(G::FindAndReplace(v, "\n", "<br>"), "\r", "<br>"), "\"", "^^dq"));
}

// The part without its outer braces: its member in a mobile reply.
std::string Bare(const std::string& part) {
  return part.size() >= 2 ? part.substr(1, part.size() - 2) : std::string();
}

// A comma text of names: a name holding a blank, comma or double quote is
// enclosed in double quotes with its own doubled.
std::string CommaText(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ',';
    if (n.find_first_of(" ,\"") != std::string::npos)
      out += "\"" + TGeneralFunctions::FindAndReplace(n, "\"", "\"\"") + "\"";
    else
      out += n;
  }
  return out;
}

bool PlainName(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

// The stored date-time text as the engine reads it; empty for an engine
// without a history query.
// The history time as the workflow engine reads it back (both stored forms);
// nothing for an engine whose reading the level history does not know.
std::string HistoryTime(const std::string& dbType, const std::string& column) {
  if (dbType == "oracle" || IsMySqlFamily(dbType) || dbType == "ms sql" || dbType == "postgre")
    return WorkflowTimeExpr(dbType, column);
  return {};
}

}  // namespace

std::string TNexoDataObj::HistorySql(const std::string& dbType, const std::string& table) {
  const std::string time = HistoryTime(dbType, "w.app_datetime");
  if (time.empty()) return {};
  return "select w.app_level lno, w.updusername un, w.app_desc st, w.app_datetime dt, w.comments cm "
         "from " + table + " w where w.recordid = :recid and w.app_desc > 0 and " + time +
         " = (select max(" + HistoryTime(dbType, "x.app_datetime") + ") from " + table +
         " x where x.recordid = w.recordid and x.app_level = w.app_level and x.updusername = "
         "w.updusername and x.app_desc > 0) and not exists (select 1 from qvtasks q where q.sname = "
         ":transid and q.recordid = w.recordid and q.status = 1 and q.towhom = w.updusername and "
         "q.app_level + 1 = w.app_level) "
         "union all select q.app_level + 1 lno, q.towhom un, -1 st, q.upddatetime dt, '' cm from "
         "qvtasks q where q.sname = :transid and q.recordid = :recid and q.status = 1 order by 1, 2";
}

namespace {

// Item `n` (from 1) of a "$##$" list, escaped for a JSON string; "" beyond
// its end.
std::string StatusItem(const std::string& part, int n) {
  return JsonEscaped(TGeneralFunctions::GetNthString(part, n, "$##$"));
}

// The data item as it is when it is JSON, else "{}", so that the answer
// stays readable whatever the process engine left there.
std::string DataItem(const std::string& part) {
  const std::string item = TGeneralFunctions::GetNthString(part, 4, "$##$");
  return !item.empty() && Json::accept(item) ? item : "{}";
}

}  // namespace

void TNexoDataObj::AppendProcessNodes(const TStructDef& sd) {
  if (!(sd.isPegAttached || sd.IsAmendmentEnabled) || !jsonstr.starts_with("{\"data\":[")) return;
  const std::string& status = gf().sQvPegStatus;
  const std::string amend = TGeneralFunctions::GetNthString(status, 1, "$#*#$");
  const std::string peg = TGeneralFunctions::GetNthString(status, 2, "$#*#$");
  const std::string readOnly = gf().bQvPegReadOnlyTrans ? "true" : "false";
  if (SameText(StatusItem(amend, 1), "true")) {
    jsonstr += "*$*{\"qvamend\":[{\"readonlytrans\":\"" + readOnly + "\",\"status\":\"" + StatusItem(amend, 2) +
               "\",\"enableactions\":\"" + StatusItem(amend, 3) + "\",\"data\":" + DataItem(amend) +
               ",\"withdraw\":\"" + StatusItem(amend, 5) + "\",\"confirmmsg\":\"" + StatusItem(amend, 6) +
               "\",\"displaymsg\":\"" + StatusItem(amend, 7) + "\",\"comments\":\"" + StatusItem(amend, 8) +
               "\",\"recall\":\"" + StatusItem(amend, 9) + "\"}]}";
  }
  if (sd.isPegAttached) {
    jsonstr += "*$*{\"qvpeg\":[{\"readonlytrans\":\"" + readOnly + "\",\"status\":\"" + StatusItem(peg, 2) +
               "\",\"enableactions\":\"" + StatusItem(peg, 3) + "\",\"data\":" + DataItem(peg) +
               ",\"withdraw\":\"" + StatusItem(peg, 5) + "\",\"confirmmsg\":\"" + StatusItem(peg, 6) +
               "\",\"displaymsg\":\"" + StatusItem(peg, 7) + "\",\"comments\":\"" + StatusItem(peg, 8) +
               "\",\"recall\":\"" + StatusItem(peg, 9) + "\",\"finalapproval\":\"" + StatusItem(peg, 10) +
               "\"}]}";
  }
}

std::string TNexoDataObj::GetJSON() {
  const bool mobile = gf().MobileWSFlag;
  // A mobile reply is one object whose members are the parts: the data
  // object is opened again (its brace comes back at the end), or a new one
  // is begun, which stays empty when no part comes.
  if (mobile) {
    if (jsonstr.empty())
      jsonstr = "{";
    else
      jsonstr.pop_back();
  }
  try {
    if (MakeMemVarNode) CreateMemVarNode();
    if (!mobile) {
      CreateFormControlNode();
      CreateCommandNode();
    }
    CreateMessageNode();
    if (!(mobile && ServiceName == "Saving data")) CreateAttachmentNode();
    CreateWorkflowNode();
  } catch (const std::exception& x) {
    Trace(std::string("Reply part not written : ") + x.what());
  }
  if (mobile) {
    if (jsonstr == "{")
      jsonstr.clear();
    else
      jsonstr += "}";
  }
  if (NexoCommonObj && NexoCommonObj->enableAPILogging) NexoCommonObj->restApiResponse = jsonstr;
  return jsonstr;
}

void TNexoDataObj::JoinPart(const std::string& part, bool onlyToNonEmpty) {
  if (part.empty()) return;
  if (!gf().MobileWSFlag) {
    if (onlyToNonEmpty && jsonstr.empty()) return;
    JoinReplyPart(jsonstr, part);
    return;
  }
  // Inside the reply object (see GetJSON): the part's member.
  const bool empty = jsonstr == "{";
  if (onlyToNonEmpty && empty) return;
  if (!empty) jsonstr += ",";
  jsonstr += Bare(part);
}

std::string TNexoDataObj::MemVarsToJSON(TEVAL& parser) {
  std::string items;
  for (size_t i = 0; i < parser.MemVarList.size(); ++i) {
    const std::string& line = parser.MemVarList[i];
    const size_t eq = line.find('=');
    const std::string name = line.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    const std::string type =
        i < parser.MemTypeStr.size() ? std::string(1, parser.MemTypeStr[i]) : std::string();
    if (!items.empty()) items += ',';
    items += "{\"n\":\"" + JsonEscaped(name) + "\",\"v\":\"" + ReplyText(value) + "\",\"t\":\"" +
             JsonEscaped(type) + "\"}";
  }
  return items;
}

void TNexoDataObj::CreateMemVarNode() {
  if (RecordHidden()) return;
  TEVAL* parser = nullptr;
  if (act && act->CoreParser.Peek() && !act->CoreParser.Peek()->MemVarList.empty())
    parser = act->CoreParser.Peek();
  else if (DbCall && DbCall->Parser)
    parser = DbCall->Parser.get();
  const std::string items = parser ? MemVarsToJSON(*parser) : std::string();
  if (items.empty()) return;
  JoinPart("{\"memvar\":[" + items + "]}", false);
}

void TNexoDataObj::CreateFormControlNode() {
  if (!act) return;
  std::string part;
  act->CloseFormControlNode(part, TransAccess == "v");
  JoinPart(part, false);
}

void TNexoDataObj::CreateCommandNode() {
  if (!act) return;
  TReplyRecordState record;
  if (DbCall && DbCall->StoreData && !RecordHidden()) {
    // The command buffer's escaper follows; these are the platform's own marks.
    const auto marks = [](const std::string& v) {
      using G = TGeneralFunctions;
      return G::FindAndReplace(
          G::FindAndReplace(G::FindAndReplace(v, "\n", "<br>"), "\r", "<br>"), "\"", "^^dq");
    };
    record.Cancelled = DbCall->StoreData->Cancelled;
    record.CancelRemarks = marks(DbCall->StoreData->CancelRemarks);
    record.Locked = DbCall->RecordLocked;
    record.LockedBy = marks(gf().RecordLockedBy);
  }
  std::string part;
  act->CloseCommandNode(part, record, SaveNodeFromScripts);
  JoinPart(part, false);
}

void TNexoDataObj::CreateMessageNode() {
  if (!act) return;
  std::string part;
  act->CloseMessageNode(part);
  JoinPart(part, false);
}

void TNexoDataObj::CreateAttachmentNode() {
  if (!DbCall || !DbCall->Struct || RecordHidden()) return;
  atnode.clear();
  TDbCall& e = *DbCall;
  const double recid = gf().strtofloatz(e.Parser->GetVarValue("recordid"));
  // Not even the names of the files of a stored record the user may not
  // view, whatever values the call was sent.
  if (AnsweredRecordHidden(recid)) return;
  if (QvmAttachMode != "fs") {
    const pugi::xml_node header =
        e.Struct->XML() ? e.Struct->XML()->document_element().first_child() : pugi::xml_node();
    if (std::string_view(header.child("a18").text().get()) != "True") return;
    // A record this call has just inserted holds only what the call stored.
    if (e.InsertedWithoutAttachments(recid)) return;
    const std::string form =
        e.Struct->SchemaName.empty() ? e.transid() : e.Struct->SchemaName + "." + e.transid();
    const std::string names = QvProvider->GetAttachmentAsStr(form, recid);
    if (names.empty()) return;
    atnode = "{\"attachment\":[{\"att\":\"" + ReplyText(names) + "\"}]}";
    JoinPart(atnode, true);
    return;
  }
  // Folder-kept attachments: the record's folder under QvmAttachDir, copied
  // into the session's folder; names from the request never form a path.
  const std::string session = gf().SessionId.empty() ? gf().username : gf().SessionId;
  if (!PlainName(e.transid()) || !PlainName(session)) return;
  const std::filesystem::path folder =
      std::filesystem::path(QvmAttachDir) / e.transid() / IdText(recid);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  const std::filesystem::path target =
      std::filesystem::current_path() / "MobileLog" / session;
  std::filesystem::create_directories(target, ec);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    names.push_back(entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), target / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  if (names.empty()) return;
  atnode = "\"attachment\":[{\"att\":\"" + ReplyText(CommaText(names)) + "\"}]";
  JoinPart("{" + atnode + "}", true);
}

void TNexoDataObj::CreateWorkflowNode() {
  if (!DbCall || RecordHidden()) return;
  wfnode.clear();
  TDbCall& e = *DbCall;
  if (!e.ApprovalNode || !e.WorkFlow) return;
  const std::string dbType = dbm->Connection ? dbm->Connection->DbType : std::string();
  if (HistorySql(dbType, "t").empty()) return;
  TWorkflowRuntime& wf = *e.WorkFlow;

  std::string part = "{\"wfnode\":[";
  bool first = true;
  for (const char* name : {"btn", "status", "appstatus", "lno", "elno", "allowedit", "allowcancel",
                           "readonlyform", "dlgusr"}) {
    if (!first) part += ",";
    first = false;
    part += "{\"" + std::string(name) + "\":\"" +
            JsonEscaped(e.ApprovalNode.attribute(name).value()) + "\"}";
  }
  const int maxlevel = TextToInt(Trim(wf.wfXML.document_element().attribute("maxlevel").value()));
  part += ",{\"maxlevel\":\"" + std::to_string(maxlevel) + "\"}";

  // The history table is named by the form; the form and the record are bound.
  const std::string table = wf.Ftransid + "workflow";
  if (!PlainName(table) || table.find('.') != std::string::npos)
    throw QvException("Invalid workflow history table " + table);
  const std::string sql = HistorySql(dbType, table);
  Trace("SQL : " + sql);
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetBuffered(true);
  q->SetSqlText(sql);
  q->AssignParams({{"recid", qv::sql::ParamType::Number, IdText(gf().strtofloatz(wf.Wrecordid))},
                   {"transid", qv::sql::ParamType::Text, wf.Ftransid}});
  q->open();
  std::string levels;
  for (q->first(); !q->eof(); q->next()) {
    const int desc = static_cast<int>(q->Fields(2).AsFloat());
    std::string status = desc == -1 ? "Pending" : TGeneralFunctions::GetWFString(desc);
    if (status == "Approve") status = "Approved";
    if (status == "Review") status = "Forwarded";
    if (status == "Return") status = "Returned";
    std::string user = q->Fields(1).AsString();
    const std::string comments = LowerCase(q->Fields(4).AsString());
    for (const char* automatic : {"autoforwarded", "autoapproved", "autoreturned"}) {
      if (comments.rfind(automatic, 0) != 0) continue;
      status = automatic;
      status[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(status[0])));
      user = "system";
    }
    if (!levels.empty()) levels += ",";
    levels += "{\"lno\" : \"" + FloatToText(q->Fields(0).AsFloat()) + "\", \"un\" : \"" +
              ReplyText(user) + "\", \"st\" : \"" + status + "\", \"dt\" : \"" +
              ReplyText(q->Fields(3).AsString()) + "\"}";
  }
  q->close();
  part += ", {\"levels\":[" + levels + "]}]}";
  wfnode = part;
  JoinPart(wfnode, true);
}

}  // namespace qv
