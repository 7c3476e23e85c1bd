// TDoCoreAction: life cycle, the walk over an action's children and the
// reply buffers with their closing.
#include "actions/uDoCoreAction.h"

#include "actions/uDoCoreAction_Internal.h"
#include "actions/uFtpClient.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {
// Before any call runs, the transaction engine learns how to reach us.
const bool kDbCallHooksInstalled = (InstallDbCallHooks(), true);
}  // namespace

// Defined here because the header only forward-declares the members' types, and unique_ptr needs
// the complete types to delete them.
TDbObj::TDbObj() = default;
TDbObj::~TDbObj() = default;

void JoinReplyPart(std::string& answer, const std::string& part) {
  if (part.empty()) return;
  if (!answer.empty()) answer += "*$*";
  answer += part;
}

TDoCoreAction::TDoCoreAction(TQvProvider* QvPro) : qvp(QvPro) {
  fldnode = kDataOpening;
  cmdnode = kCommandOpening;
  msgnode = kMessageOpening;
  formControlNode = kFormControlOpening;
  cxds = dbm().GetXDS();
  cxds->SetBuffered(true);
}

TDoCoreAction::~TDoCoreAction() {
  // A parser still lent must not keep bindings into this engine.
  if (lentEvents_ && CoreParser.Peek()) lentEvents_->RestoreTo(*CoreParser.Peek());
  // CopyTable does not own its dataset, so the pointer is cleared before the owning lists are
  // freed.
  CopyTable = nullptr;
  CopyPost.reset();
  CopyTables.clear();
  postRead_.reset();
  tempParser.reset();
  ownParser_.reset();
  if (cxds) cxds->close();
}

TDunmereEVAL* TDoCoreAction::OwnParser() {
  if (!ownParser_) ownParser_ = std::make_unique<TDunmereEVAL>(qvp);
  return ownParser_.get();
}

TCoreParserRef& TCoreParserRef::operator=(TDunmereEVAL* parser) {
  parser_ = parser ? parser : owner_.ownParser_.get();
  return *this;
}

// The pointer is kept in the mutable parser_, so even this const read can change what Peek answers
// afterwards.
TDunmereEVAL* TCoreParserRef::Get() const {
  if (!parser_) parser_ = owner_.OwnParser();
  return parser_;
}

TGeneralFunctions& TDoCoreAction::gf() const { return qvp->dbm->gf; }

TDBManager& TDoCoreAction::dbm() const { return *qvp->dbm; }

bool TDoCoreAction::Tracing() const { return gf().DoDebug.Active(); }

TDoDebug& TDoCoreAction::Debug() const { return gf().DoDebug; }

void TDoCoreAction::LogError(const std::string& routine, const std::string& message) const {
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uDoCoreAction\\" + routine + " - " + message);
}

// ---- The walk

pugi::xml_node TDoCoreAction::Step(int idx) const {
  if (idx < 0) return {};
  int i = 0;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    // Only elements count, as in Walk: with the children a, a text and b, index 1 is b.
    if (i++ == idx) return child;
  }
  return {};
}

std::string TDoCoreAction::Execute() {
  Error_msg.clear();
  failmessage.clear();
  std::string result;
  breakonerror = false;
  SavefrToDB = false;
  // pugixml answers an empty string for a missing attribute, so failmessage then stays empty.
  if (const char* fm = root.attribute("failmessage").value(); *fm) failmessage = fm;
  if (pugi::xml_attribute boe = root.attribute("breakonerror"))
    breakonerror = std::string_view(boe.value()) == "yes";
  gf().breakonerror = breakonerror;
  const std::string actionName = root.name();
  gf().execActName = actionName;
  if (Tracing()) {
    Trace("");
    Trace("");
    Trace("");
    Trace("Starting Action Execution - ", actionName);
  }
  bool failed = false;
  try {
    if (gf().GenMapTrans) qvp->DeleteFromTransCheck();
    Walk(result);
  } catch (const std::exception& e) {
    failed = true;
    Error_msg = e.what();
    // A failure without a text still fails the action.
    if (Error_msg.empty()) Error_msg = "Action " + actionName + " failed";
  }
  if (failed) {
    LogError("Execute", Error_msg);
    gf().execActName.clear();
    // With breakonerror set and the failmessage "Not saved", a failure "No stock" raises "Not
    // saved", while the log line above has kept "No stock".
    throw QvException(breakonerror && !failmessage.empty() ? failmessage : Error_msg);
  }
  if (Tracing()) {
    Trace("Action Execution over - ", actionName);
    Trace("");
    Trace("");
    Trace("");
  }
  gf().execActName.clear();
  return result;
}

// Two flags drive the walk: run says whether the next osDo executes, and taken whether a branch of
// the current chain was already chosen. For if (false), task A, elseif (true), task B, else, task
// C: the if clears both flags and A is skipped; the elseif flips run, evaluates its condition and
// sets both, so B runs; the else finds taken set and clears run, so C is skipped.
void TDoCoreAction::Walk(std::string& result) {
  pugi::xml_node child = root.first_child();
  while (child && child.type() != pugi::node_element) child = child.next_sibling();
  if (!child) throw QvException("Action " + std::string(root.name()) + " has no steps to run");
  bool run = true, taken = false;
  for (int i = 0; child; ++i) {
    // Only the low eight bits of the ordinal count.
    const auto op = static_cast<uint8_t>(TextToInt(child.attribute("op").value()));
    switch (op) {
      case osIf:
        run = taken = GetCResult(child);
        break;
      case osElse:
        if (taken) {
          run = false;
        } else {
          // Flipping run, not simply setting it, matters after an osOr: if (false) or (true)
          // leaves run true with taken false, and the else that follows must then be skipped.
          run = !run;
          taken = run;
        }
        break;
      case osElseif:
        if (taken) {
          run = false;
        } else {
          run = !run;
          if (run) run = taken = GetCResult(child);
        }
        break;
      case osAnd:
        // The condition is evaluated only while the earlier ones hold; osOr evaluates its own only
        // while they do not.
        if (run) run = GetCResult(child);
        break;
      case osOr:
        if (!run) run = GetCResult(child);
        break;
      case osDo:
        // The position i counts condition elements as well as tasks, which is the numbering Step
        // uses.
        if (run) result = ExecTask(i, child);
        break;
      case osEnd:
        // Steps after an osEnd run unconditionally until the next condition.
        run = true;
        taken = false;
        break;
      default:
        break;
    }
    if (result == "Exceptions") return;
    do child = child.next_sibling();
    while (child && child.type() != pugi::node_element);
    if (Moved_To_Other_Page) return;
  }
}

bool TDoCoreAction::GetCResult(pugi::xml_node n) { return EvalCondition(n); }

// ---- Reply buffers

void TDoCoreAction::createmsgnode(const std::string& msg) {
  Trace("Creating message node");
  if (TrimView(msg).empty()) return;
  const std::string text = TGeneralFunctions::FindAndReplace(dbm().GetQuvexMsg(msg), "\"", "");
  OpenNextMessage();
  AppendJsonEscaped(msgnode, text);
  // This comma lies inside the open "msg" string, so the texts A and B build up as A,B, there.
  // CloseMessageNode drops the last comma and closes the string, which leaves "msg":"A,B".
  msgnode += ',';
}

void TDoCoreAction::createcmdnode(const std::string& cmd, const std::string& val) {
  cmdnode += "{\"cmd\":\"";
  AppendJsonEscaped(cmdnode, cmd);
  cmdnode += "\",\"cmdval\":\"";
  AppendJsonEscaped(cmdnode, val);
  cmdnode += '"';
}

void TDoCoreAction::AddCmdMember(const std::string& member, const std::string& value) {
  AppendJsonMember(cmdnode, member, value);
}

void TDoCoreAction::AddFormControl(
    std::initializer_list<std::pair<const char*, std::string>> members) {
  formControlNode += '{';
  bool first = true;
  for (const auto& [member, value] : members) {
    if (!first) formControlNode += ',';
    first = false;
    formControlNode += '"';
    // Member names are written without escaping, so callers must pass plain names; only values are
    // escaped.
    formControlNode += member;
    formControlNode += "\":\"";
    AppendJsonEscaped(formControlNode, value);
    formControlNode += '"';
  }
  formControlNode += "},";
}

namespace {

// Closes a buffer that holds more than its opening: its trailing comma
// dropped and `closing` appended; the part is joined to the answer. A
// buffer that still equals its opening is emptied.
void CloseBuffer(std::string& buffer, std::string_view opening, std::string_view closing,
                 std::string& answer) {
  if (buffer == opening) {
    buffer.clear();
    return;
  }
  if (buffer.empty()) return;
  // The last character is dropped unseen, so every writer must leave its buffer ending in a comma.
  // A form-control buffer ending in "yes"}, becomes one ending in "yes"}]}.
  buffer.pop_back();
  buffer += closing;
  JoinReplyPart(answer, buffer);
}

// The words are searched with their quotes in lower-cased text, so they match whole JSON strings
// in any case: "OpenPage" counts, "openpages" does not. A command's value is searched as well as
// its name.
bool LeavesTheForm(const std::string& buffer) {
  const std::string lower = LowerCase(buffer);
  for (const char* word : {"\"opentstruct\"", "\"loadtstruct\"", "\"openpage\"", "\"loadpage\"",
                           "\"openiview\"", "\"loadiview\""})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

void TDoCoreAction::CloseFormControlNode(std::string& answer, bool readOnlyTrans) {
  if (readOnlyTrans) AddFormControl({{"readonlytrans", "yes"}});
  CloseBuffer(formControlNode, kFormControlOpening, "]}", answer);
}

void TDoCoreAction::CloseCommandNode(std::string& answer, const TReplyRecordState& record,
                                     std::string& keptCommands) {
  if (record.Cancelled) {
    createcmdnode("canceled", "yes");
    AddCmdMember("reason", record.CancelRemarks);
    cmdnode += "},";
  } else if (record.Locked) {
    createcmdnode("recordlocked", "true");
    AddCmdMember("lockedby", record.LockedBy);
    cmdnode += "},";
  }
  if (!keptCommands.empty()) {
    // The kept elements go right behind the opening, ahead of a canceled or recordlocked command
    // added above. Each brings its own comma, so the array stays well formed even when the buffer
    // held nothing else.
    if (!LeavesTheForm(cmdnode))
      cmdnode.insert(std::string_view(kCommandOpening).size(), keptCommands);
    keptCommands.clear();
  }
  CloseBuffer(cmdnode, kCommandOpening, "]}", answer);
}

void TDoCoreAction::CloseMessageNode(std::string& answer) {
  // Pairs put in front of a "msg" member that no message filled: the
  // member closes empty.
  static constexpr std::string_view emptyMsg = "\"msg\":\"";
  // CloseBuffer would otherwise drop the opening quote of the empty "msg" value. The added comma
  // is dropped in its place, so a buffer ending in "msg":" closes as "msg":""}]}.
  if (msgnode != kMessageOpening && msgnode.ends_with(emptyMsg)) msgnode += ',';
  CloseBuffer(msgnode, kMessageOpening, "\"}]}", answer);
}

}  // namespace qv
