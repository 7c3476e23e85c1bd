// TDbCall: the form's event actions, the workflow status events and the
// callbacks the expression engine and the generation-map poster raise.
#include <exception>
#include <memory>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uDbCallHooks.h"
#include "transactionengine/uEventActions.h"
#include "transactionengine/uFillStruct.h"
#include "transactionengine/uKeptForms.h"
#include "transaction/uMDMap.h"
#include "transactionengine/uProvideLink.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"
#include "workflow/uWorkflowRuntime.h"
#include "expression/uWrittenFiles.h"

namespace qv {

// Reads the event actions of a form's definition and runs them when a save, a removal or a
// workflow status raises their event. LoadEventActions must come first, since the runs search the
// EventList, ActNode and ScriptNode it fills. ExecuteEventAction evaluates one action's lines in
// the form's own parser, while RunEventActions hands all matching actions to the action engine
// behind the hooks. Posts and fills that a script asks for come back through SQLPost and DoFill,
// which work with whichever validator Validate points to at that moment.
void TDbCall::LoadEventActions() {
  EventList.clear();
  ActNode = ScriptNode = pugi::xml_node();
  if (!Struct || !Struct->XML()) return;
  // A kept build's were read when it was kept, from the document it shares.
  if (const kept_forms::TKeptEvents* kept = StructOrigin ? kept_forms::EventsOf(*StructOrigin, Struct->XML().get())
                                                         : nullptr) {
    EventList = kept->list;
    ActNode = kept->actions;
    ScriptNode = kept->scripts;
    return;
  }
  ReadEventActions(Struct->XML()->document_element(), EventList, ActNode, ScriptNode);
}

// Runs the one action found for the event, by lending the parser a different set of lines. The
// result is empty whether or not an action ran; a failing script shows as an exception.
std::string TDbCall::ExecuteEventAction(const std::string& Event, const std::string& Element) {
  const TEventRec* rec = FindEventAction(EventList, Event, Element);
  if (!rec) return {};
  pugi::xml_node action = ActNode.child(rec->Action.c_str());
  if (!action) action = ScriptNode.child(rec->Action.c_str());
  TStringList lines;
  if (!action || !EventScriptLines(action, lines)) return {};
  // Has to be set before the evaluation, as SQLPost passes it on with each request. The comparison
  // is exact: "Yes" or a missing attribute counts as no.
  BreakOnError = std::string_view(action.attribute("breakonerror").value()) == "yes";
  EventActs = true;
  Parser->OnSQLPost = [this](const std::string& s, const std::string& t, const std::string& g,
                             const std::string& p, const std::string& n) {
    return SQLPost(s, t, g, p, n);
  };
  Parser->OnFill = [this](const std::string& x) { DoFill(x); };
  if (act && DbCallHooks().Notify)
    Parser->OnNotify = [this](const std::string& to, const std::string& title, const std::string& text,
                              const std::string& onClick) {
      return DbCallHooks().Notify(*act, to, title, text, onClick);
    };
  TStringList* before = Parser->ExprSet;
  // The parser now points at a local list, so both ways out must put the earlier pointer back
  // before that list is gone.
  Parser->ExprSet = &lines;
  try {
    Parser->EvalExprSet(0);
  } catch (...) {
    Parser->ExprSet = before;
    EventActs = false;
    // The names are taken and dropped: a failed action has no files opened for the user.
    TakeWrittenFiles(*Parser);
    throw;
  }
  Parser->ExprSet = before;
  EventActs = false;
  const std::string files = TakeWrittenFiles(*Parser);
  if (!files.empty()) {
    createcmdnode("openfile", files);
    // Closes the object createcmdnode leaves open, giving {"cmd":"openfile","cmdval":"..."}, with
    // a comma ready for the next command.
    cmdnode += "},";
  }
  return {};
}

// Runs all actions of the event, collected before the first one starts. An empty Element matches
// any element. An action that answers with an error does not stop the rest, so ErrorStr keeps the
// last error while the returned text is that of the last action run.
std::string TDbCall::RunEventActions(const std::string& Event, const std::string& Element) {
  std::vector<pugi::xml_node> actions;
  for (const TEventRec& e : EventList) {
    if (!SameText(e.Event, Event) || (!Element.empty() && !SameText(e.Element, Element))) continue;
    // A published script's action lives under "scripts" when the form also
    // has user actions: found there, as ExecuteEventAction finds it.
    pugi::xml_node action = ActNode.child(e.Action.c_str());
    if (!action) action = ScriptNode.child(e.Action.c_str());
    if (action) actions.push_back(action);
  }
  // Tested before the hook, so a form without matching actions works without an action engine.
  if (actions.empty()) return {};
  const TDbCallHooks& hooks = DbCallHooks();
  if (!hooks.EventActions)
    throw QvException("The action engine is not available to run the event actions of " + fTransid);
  // The nodes live in the definition's document: held for the run, even if
  // an action switches the form.
  const std::shared_ptr<pugi::xml_document> definition = Struct->XML();
  const int generation = generation_;
  std::unique_ptr<TEventActionRunner> runner = hooks.EventActions(*this);
  Trace("Execute action from dbcall");
  std::string result;
  for (pugi::xml_node action : actions) {
    result = runner->Execute(action);
    // The marker is 7 characters long: "@error*No stock" leaves "No stock".
    if (result.rfind("@error*", 0) == 0) {
      ErrorStr = result.substr(7);
      if (Traced()) Trace("Result from action after save : " + ErrorStr);
    } else if (Traced()) {
      Trace("Result from action after save : " + result);
    }
    // A changed generation means the action switched this engine to another form, so the remaining
    // actions of the old one are not run on it.
    if (generation != generation_) break;
  }
  return result;
}

// Turns the workflow status into the form's event. The match is exact, and one letter matters:
// "Approved" raises "On Approve", while "Approve" raises "On Every Approve". The posters may not
// exist yet, hence the checks, and they learn the decision before the event's script runs. An
// unlisted status runs nothing.
void TDbCall::RunWorkFlowActions() {
  const std::string& status = WorkFlow->AppStatus;
  if (Traced()) Trace("Workflow status : " + status);
  const char* event = nullptr;
  if (status == "Approved") {
    if (ProvideLink) ProvideLink->WorkFlow = "approve";
    if (MDMap) MDMap->WorkFlow = "approve";
    event = "On Approve";
  } else if (status == "Created" || status == "Modified") {
    event = "On Create";
  } else if (status == "Approve") {
    event = "On Every Approve";
  } else if (status == "Rejected") {
    if (ProvideLink) ProvideLink->WorkFlow = "reject";
    if (MDMap) MDMap->WorkFlow = "reject";
    event = "On Reject";
  } else if (status == "Return") {
    event = "On Return";
  }
  if (event) ExecuteEventAction(event, "");
}

// Answers the parser with text and not with exceptions: empty for success or blank SQL, otherwise
// the error and its target, as in "@error*no rows in ord". A missing hook is reported the same
// way, because it is thrown inside the try.
std::string TDbCall::SQLPost(const std::string& SQLText, const std::string& Target,
                             const std::string& GroupField, const std::string& PrimaryField,
                             const std::string& SQLName) {
  if (Trim(SQLText).empty()) return {};
  try {
    const TDbCallHooks& hooks = DbCallHooks();
    if (!hooks.SqlPost) throw QvException("TImport.ReadFromSqlResult is not available yet");
    TSqlPostRequest request;
    request.provider = qvprovider;
    request.EventActs = EventActs;
    request.MainValidate = Validate;
    // Falls back to 0 when there is no validator or it has no store.
    request.PrimaryId =
        Validate && Validate->StoreData() ? Validate->StoreData()->LastSavedRecordId : 0;
    request.SQLName = SQLName;
    request.breakonerror = BreakOnError;
    request.SQLText = SQLText;
    request.Target = Target;
    request.GroupField = GroupField;
    request.PrimaryField = PrimaryField;
    request.SaveRefusal = SaveRefusal;
    hooks.SqlPost(request);
    return {};
  } catch (const std::exception& e) {
    LogError("SQLPost", e.what());
    return "@error*" + std::string(e.what()) + " in " + Target;
  }
}

// Borrows the validator without owning it, so RestoreMainValidate must be called before
// RecValidate is destroyed.
void TDbCall::UseLinkValidate(TValidate* RecValidate) { Validate = RecValidate; }

void TDbCall::RestoreMainValidate() { Validate = MainValidate.get(); }

// Whatever standard exception the fill raises leaves as a QvException with the same text, so
// callers have one type to handle.
void TDbCall::DoFill(const std::string& xmlstring) {
  try {
    RunFillFragment(qvprovider, Validate, StoreData.get(), StoreData->NewTrans, xmlstring);
  } catch (const std::exception& e) {
    throw QvException(e.what());
  }
}

// Appends one command with both texts escaped for JSON, and leaves the object open after the
// value: the caller adds the closing brace, as ExecuteEventAction does.
void TDbCall::createcmdnode(const std::string& cmd, const std::string& val) {
  cmdnode += "{\"cmd\":\"";
  AppendJsonEscaped(cmdnode, cmd);
  cmdnode += "\",\"cmdval\":\"";
  AppendJsonEscaped(cmdnode, val);
  cmdnode += '"';
}

}  // namespace qv
