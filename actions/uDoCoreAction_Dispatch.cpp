// TDoCoreAction: the task table. ExecTask finds a step's task name among
// the names below and runs its handler, writes the commands that need no
// handler, routes the answers into the buffers and decides what a failed
// task does to the action.
#include "actions/uDoCoreAction.h"

#include <filesystem>
#include <unordered_map>

#include "actions/uDoCoreAction_Internal.h"
#include "base/uQvException.h"
#include "base/uQvRefusal.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "expression/uWrittenFiles.h"

namespace qv {

namespace {

// Handlers such as SaveFromAction are set from outside and may be empty. An empty one ends in
// ThrowNoCallback, which is given the task and the handler's name. Otherwise the same callback is
// handed back by reference, so it can be called in the same expression.
template <class Callback>
const Callback& Need(const Callback& callback, const std::string& task, const char* name) {
  if (!callback) ThrowNoCallback(task, name);
  return callback;
}

bool ResultsFileExists(const TGeneralFunctions& gf) {
  // With an error code the check does not throw: a path that cannot be read simply counts as no
  // file.
  std::error_code ec;
  return std::filesystem::is_regular_file(JoinPath(gf.StartPath, "Results.txt"), ec);
}

}  // namespace

std::string TDoCoreAction::ExecTask(int npos) { return ExecTask(npos, Step(npos)); }

// Runs one step and is the single place where a failed task is judged. It ends in one of four
// ways: the handler's answer, the original exception when breakonerror is set, the failure text
// returned as an answer, or the failure raised again after the user's message was written.
std::string TDoCoreAction::ExecTask(int npos, pugi::xml_node child) {
  Error_msg.clear();
  // When the root carries localnum, the step is the given child; otherwise the root itself is the
  // step.
  const pugi::xml_node step = root.attribute("localnum") ? child : root;
  name = step.name();
  act = LowerCase(step.attribute("task").value());
  Trace("Executing task - ", act);
  const pugi::xml_node first = FirstElement(step);
  // Handlers receive the step's first element, where the parameters stand, or the step itself when
  // it has no child element.
  const pugi::xml_node p = first ? first : step;
  std::string r;
  try {
    r = RunTask(p, npos, child);
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("ExecTask", Error_msg);
    // A refusal is met again by the same call: the client is not told to
    // send it once more.
    if (CurrentFailureIsRefusal()) ValidationErrorInAction = true;
    // Leaves before a message is written, so the action's buffers do not show this failure;
    // whoever catches it has to report it.
    if (breakonerror) throw;
    Trace("Error in Executing task ", act);
    createmsgnode(Error_msg);
    Trace(Error_msg);
    // A failure that begins with the seven characters @error* is handed back as the task's answer,
    // so the caller sees a return value and no exception.
    if (Error_msg.compare(0, 7, "@error*") == 0) return Error_msg;
    ThrowLikeCurrent(Error_msg);
  }
  Trace("Executing task ", act, " over");
  return r;
}

// An explicit source wins. Without one, a list value that starts with a colon is looked up through
// GetPrintSource. Any other list leaves the result empty, which the callers take as their default
// kind, pdf or doc.
std::string TDoCoreAction::PrintSource(pugi::xml_node p, const char* listChild) {
  std::string source = LowerCase(Trim(ChildText(p, "source")));
  const std::string list = Trim(ChildText(p, listChild));
  if (source.empty() && !list.empty() && list.front() == ':') source = GetPrintSource(list);
  return source;
}

// Runs the script, then offers the files it wrote. TakeWrittenFiles is called on both paths
// because taking also empties the parser's list.
std::string TDoCoreAction::ScriptTask(pugi::xml_node p) {
  try {
    EvalUserDefinedTask(p);
  } catch (...) {
    // A failed script's files are not offered by the task after it.
    TakeWrittenFiles(*CoreParser);
    throw;
  }
  const std::string r = TakeWrittenFiles(*CoreParser);
  if (!r.empty()) {
    createcmdnode("openfile", r);
    // createcmdnode leaves its element open so that more can be added; this closes it and leaves
    // the comma for the next command.
    cmdnode += "},";
  }
  if (gf().CopyTrans) {
    createcmdnode("copytrans", "true");
    cmdnode += "},";
  }
  return r;
}

// Looks the task up by its lower-cased name and runs the matching case. The returned text is the
// step's answer to the caller; what the client shows or does goes separately into the message and
// command buffers.
std::string TDoCoreAction::RunTask(pugi::xml_node p, int npos, pugi::xml_node child) {
  enum class T {
    OpenTStruct, LoadTransaction, OpenIview, Save, Delete, Cancel, Script, Post, Refresh, New,
    Email, CsvImport, ExcelImport, DbfImport, SqlResultImport, ImportIntoGrid, Send, SetValue,
    SetCaption, Fill, FieldAccess, SetFocus, ShowMessage, PageLoad, PageOpen, Pdf, Attach,
    ViewAttachment, PrintForm, PreviewForm, Exchange, FtpJob, FtpFileDelete, FtpFolderCreate,
    CloseWindow, ClearForm, XCall, XmlImport
  };
  // The names compare exactly, after lower-casing only.
  static const std::unordered_map<std::string_view, T> kTasks = {
      {"open tstruct", T::OpenTStruct},
      {"load transaction", T::LoadTransaction},
      {"open iview", T::OpenIview},
      {"save", T::Save},
      {"delete row", T::Delete},
      {"delete transaction", T::Delete},
      {"cancel transaction", T::Cancel},
      {"user defined task", T::Script},
      {"scripts", T::Script},
      {"post", T::Post},
      {"refresh", T::Refresh},
      {"new", T::New},
      {"email", T::Email},
      {"csv import", T::CsvImport},
      {"excel import", T::ExcelImport},
      {"dbf import", T::DbfImport},
      {"post from sql result", T::SqlResultImport},
      {"import into grid", T::ImportIntoGrid},
      {"send", T::Send},
      {"set value", T::SetValue},
      {"set caption", T::SetCaption},
      {"fill", T::Fill},
      {"field access", T::FieldAccess},
      {"set focus", T::SetFocus},
      {"show message", T::ShowMessage},
      {"page load", T::PageLoad},
      {"page open", T::PageOpen},
      {"pdf", T::Pdf},
      {"doattach", T::Attach},
      {"attach", T::Attach},
      {"view attachment", T::ViewAttachment},
      {"print form", T::PrintForm},
      {"preview form", T::PreviewForm},
      {"data syncronize", T::Exchange},
      {"exchange data", T::Exchange},
      {"ftp upload/download ", T::FtpJob},
      {"ftp import/export", T::FtpJob},
      {"ftp file delete", T::FtpFileDelete},
      {"ftp folder create", T::FtpFolderCreate},
      {"close window", T::CloseWindow},
      {"clear form", T::ClearForm},
      {"xcall", T::XCall},
      {"xml import", T::XmlImport},
  };
  // The keys are views of string literals, which live as long as the static table, and act is
  // looked up without being copied.
  const auto found = kTasks.find(act);
  if (found == kTasks.end()) {
    // Skipped, as the action goes on; the trace says which step did nothing.
    Trace("Task ", act, " is not known; step ", name, " skipped");
    return {};
  }

  // A command that needs no handler: one element, closed at once.
  auto command = [this](const std::string& cmd, const std::string& value) {
    createcmdnode(cmd, value);
    cmdnode += "},";
  };
  // An answer that is also the user's message.
  auto message = [this](std::string answer) {
    // Writes the answer to the message buffer and returns it too, so a case can do both in one
    // statement.
    createmsgnode(answer);
    return answer;
  };

  switch (found->second) {
    case T::OpenTStruct: return OpenTStruct(p, "open");
    case T::LoadTransaction: return OpenTStruct(p, "load");
    case T::OpenIview: return "openiview," + OpenIview(p);
    case T::Save: return Need(SaveFromAction, act, "SaveFromAction")();
    case T::Delete: {
      // Only the exact answer done refreshes the page. Anything else is taken as text for the user
      // and is shown as a message.
      const std::string answer = Need(DeleteDataInAction, act, "DeleteDataInAction")();
      if (answer != "done") return message(answer);
      command("refreshpage", "done");
      return "refresh";
    }
    case T::Cancel: {
      const std::string answer = Need(CancelDataInAction, act, "CancelDataInAction")();
      // Unlike the delete above, the command is written whatever the answer is, and carries it as
      // its value.
      command("refreshpage", answer);
      return answer == "done" ? "refresh" : answer;
    }
    case T::Script: return ScriptTask(p);
    case T::Post: {
      const std::string answer = Need(PostIviewFromAction, act, "PostIviewFromAction")(p);
      Trace("Error1 : ", answer);
      // An answer other than done becomes an exception, so it takes the same failure path in
      // ExecTask as an error thrown by a handler.
      if (answer != "done") throw QvException(answer);
      return "done";
    }
    case T::Refresh: {
      // The value is the text of the first child node; an empty one falls back to the word
      // refresh, so the command always carries a value.
      std::string value = NodeText(p.first_child());
      if (value.empty()) value = "refresh";
      command("refresh", value);
      return value;
    }
    case T::New: command("new", "new"); return {};
    case T::Email: return SendMail(p);
    case T::CsvImport: {
      std::string answer = CSVImport(p);
      Trace("csv import completed.");
      return answer;
    }
    case T::ExcelImport: {
      std::string answer = ExcelImport(p);
      Trace("Excel import completed.");
      return answer;
    }
    case T::DbfImport:
      Trace("dbf import completed.");
      if (ResultsFileExists(gf())) command("openfile", "Results.txt");
      return {};
    case T::SqlResultImport: {
      std::string answer = SQLResultImport(p);
      Trace("SQL Result Import completed.");
      return answer;
    }
    case T::ImportIntoGrid: return CopyCSVToDC(p);
    case T::Send: return SendMessage(p);
    case T::SetValue:
      // Without StoreData the step does nothing and succeeds. The handler is asked for only inside
      // the condition, so a host that stores no data need not supply one.
      if (StoreData) Need(SetValueInAction, act, "SetValueInAction")(p);
      return {};
    case T::SetCaption: SetCaption(p); return {};
    case T::Fill:
      if (StoreData) Need(DoFillInAction, act, "DoFillInAction")(p);
      return {};
    case T::FieldAccess: FieldAccess(p); return {};
    case T::SetFocus: SetFocus(p); return {};
    case T::ShowMessage: return message(showUserMessage(p));
    case T::PageLoad: return "pageload," + OpenPage(p, "loadpage");
    case T::PageOpen: return "pageopen," + OpenPage(p, "openpage");
    case T::Pdf: {
      const std::string source = PrintSource(p, "pdfformlist");
      // An empty source means pdf. A source that is neither pdf nor fastreport prints nothing and
      // gives an empty answer.
      if (source.empty() || source == "pdf") return PDF(p);
      if (source == "fastreport") return ReportTemplatePrint(p);
      return {};
    }
    case T::Attach: return message(AttachFile(p));
    case T::ViewAttachment: return ViewAttachment(p);
    case T::PrintForm:
    case T::PreviewForm: {
      // The two tasks share one case and differ in the list they read and in the handler for doc,
      // which is also the default. An unknown source leaves only the prefix opendocument, with
      // nothing behind it.
      const bool print = found->second == T::PrintForm;
      const std::string source = PrintSource(p, print ? "printformlist" : "previewformlist");
      std::string answer;
      if (source.empty() || source == "doc") answer = print ? PrintForm(p) : PreviewForm(p);
      else if (source == "fastreport") answer = ReportTemplatePrint(p);
      return "opendocument," + answer;
    }
    case T::Exchange: return {};
    case T::FtpJob: return message(doFtpJob(p));
    case T::FtpFileDelete: return message(doftpfiledel(p));
    case T::FtpFolderCreate: return message(doftpfoldercreate(p));
    case T::CloseWindow: command("close", "close window"); return {};
    case T::ClearForm: command("clear", "clear form"); return {};
    // The id is read from child, not from p, because p may already be the element inside the step.
    // The position passed on is one higher than the step's own.
    case T::XCall: return doXCall(p, npos + 1, child.attribute("id").value());
    case T::XmlImport: return "XML file Imported";
  }
  return {};
}

}  // namespace qv
