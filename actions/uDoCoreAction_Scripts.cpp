// TDoCoreAction: script tasks on the core parser, report script sets over
// the selected rows, the parser a caller lends, and task parameters.
#include "actions/uDoCoreAction.h"

#include "actions/uDoCoreAction_Internal.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// Puts `lines` into the parser's script for one run and takes them out
// again, whatever the run does: the parser only borrows them.
class TScriptScope {
 public:
  TScriptScope(TEVAL& parser, TStringList& lines) : parser_(parser), saved_(parser.ExprSet) {
    parser.ExprSet = &lines;
  }
  ~TScriptScope() { parser_.ExprSet = saved_; }
  TScriptScope(const TScriptScope&) = delete;
  TScriptScope& operator=(const TScriptScope&) = delete;

 private:
  TEVAL& parser_;
  TStringList* saved_;
};

bool HasMarker(const std::string& text) {
  return text.find("@start") != std::string::npos || text.find("@row") != std::string::npos ||
         text.find("@end") != std::string::npos;
}

}  // namespace

void TDoCoreAction::BindParserEvents(TDunmereEVAL& p) {
  p.OnSQLPost = [this](const std::string& sql, const std::string& target, const std::string& group,
                       const std::string& primary, const std::string& sqlName) {
    return SQLPost(sql, target, group, primary, sqlName);
  };
  p.OnSetCaption = [this](const std::string& field, const std::string& caption) {
    DoSetCaption(field, caption);
  };
  p.OnPostFromIview = [this](const std::string& target, const std::string& group,
                             const std::string& primary, const std::string& map) {
    return PostFromIview(target, group, primary, map);
  };
  p.OnDownLoadAttachment = [this](const std::string& form, const std::string& recordId,
                                  const std::string& names, const std::string& folder) {
    DownLoadAttachment(form, recordId, names, folder);
  };
  // The digital-signature callback goes to the parser as it is (none when unset).
  p.OnSendToSign = OnUpdateDigiSign;
  // The definition built-ins change or hand out definitions: only for a
  // user holding the server's definition role, whichever road runs the script.
  const auto guarded = [this](auto handler) {
    return [this, handler](const auto&... args) {
      RequireDefinitionRole();
      return handler(args...);
    };
  };
  p.OnCreateTStruct = guarded([this](const std::string& id) { return CreateTStruct(id); });
  p.OnDeleteTStructure = guarded([this](const std::string& id) { return DeleteTStructure(id); });
  p.OnCreateIview = guarded([this](const std::string& n, const std::string& cap, const std::string& sql,
                                   const std::string& params) { return CreateIview(n, cap, sql, params); });
  p.OnSaveIview = guarded([this](const std::string& n, const std::string& page) { return SaveIview(n, page); });
  p.OnDeleteIview = guarded([this](const std::string& n) { return DeleteIview(n); });
  p.OnDeleteStructureWithDC = guarded([this](const std::string& id) { return DeleteStructureWithDC(id); });
  p.OnReadTStructDef = guarded([this](const std::string& id) { return ReadTStructDef(id); });
  p.OnWriteTStructDef =
      guarded([this](const std::string& id, const std::string& text) { return WriteTStructDef(id, text); });
  p.OnDeleteTStructDef = guarded([this](const std::string& id, bool appSchema, const std::string& tables) {
    return DeleteTStructDef(id, appSchema, tables);
  });
  p.OnReadIviewDef = guarded([this](const std::string& id) { return ReadIviewDef(id); });
  p.OnDeleteIviewDef = guarded([this](const std::string& id, bool appSchema) { return DeleteIviewDef(id, appSchema); });
  p.OnReadQvGloDef = guarded([this] { return ReadQvGloDef(); });
  p.OnDoSaveAsStructure = guarded([this](const std::string& kind, const std::string& oldId, const std::string& newId,
                                         const std::string& caption) {
    return DoSaveAsStructure(kind, oldId, newId, caption);
  });
  // A script's delete and cancel go through the form data layer's, with the
  // same letters as every delete and cancel.
  p.OnDeleteTransaction = [this](const std::string& form, const std::string& id) {
    return ScriptRemoval("deletetransaction", [&] {
      if (!DeleteDataInScript) ThrowNoCallback("deletetransaction", "DeleteDataInScript");
      return DeleteDataInScript(form, id, "");
    });
  };
  p.OnCancelTransaction = [this](const std::string& form, const std::string& id, const std::string& remarks) {
    return ScriptRemoval("canceltransaction", [&] {
      if (!CancelDataForScript) ThrowNoCallback("canceltransaction", "CancelDataForScript");
      return CancelDataForScript(form, id, remarks);
    });
  };
}

void TDoCoreAction::RequireDefinitionRole() {
  try {
    qvp->CheckDefinitionRole();
  } catch (const std::exception& e) {
    // The script's evaluation raises the refusal, whatever its break-on-error switch.
    gf().ErrorInActionExecution = e.what();
    LogError("DefinitionRole", e.what());
    throw;
  }
}

std::string TDoCoreAction::ScriptRemoval(const char* builtin, const std::function<std::string()>& removal) {
  try {
    const std::string answer = removal();
    if (!answer.empty() && answer != "done") throw QvException(answer);
    return answer;
  } catch (const std::exception& e) {
    gf().ErrorInActionExecution = e.what();
    LogError(builtin, e.what());
    throw;
  }
}

void TDoCoreAction::RunLines(TStringList& lines) {
  TScriptScope scope(*CoreParser, lines);
  CoreParser->EvalExprSet(0);
}

void TDoCoreAction::EvalUserDefinedTask(pugi::xml_node p) {
  const pugi::xml_node script = FirstElement(p);
  if (!script) return;
  BindParserEvents(*CoreParser);
  Trace("Assigning expression set to parser");
  TStringList lines;
  for (pugi::xml_node line = script.first_child(); line; line = line.next_sibling())
    if (line.type() == pugi::node_element) lines.Add(NodeText(line));
  // The lines joined serve only a report's row sets and the trace.
  const bool rowSets = SelectedRowList && stype == "iviews";
  std::string text;
  if (rowSets || Tracing()) {
    for (size_t i = 0; i < lines.Count(); ++i) {
      if (i) text += '\n';
      text += lines[i];
    }
  }
  if (rowSets && HasMarker(text)) {
    Trace("Expression: ", text);
    RunScriptSets(lines);
    return;
  }
  Trace("Expression : ", text);
  CoreParser->raiseonactionerr = breakonerror;
  RunLines(lines);
}

void TDoCoreAction::RunScriptSets(const TStringList& lines) {
  TStringList sets[3];  // start, row, end
  TStringList* current = nullptr;
  for (const std::string& line : lines.Items()) {
    const std::string marker = LowerCase(Trim(line));
    if (marker == "@start") current = &sets[0];
    else if (marker.find("@row") != std::string::npos) current = &sets[1];
    else if (marker == "@end") current = &sets[2];
    else if (current) current->Add(line);
  }
  if (!sets[0].Empty()) RunLines(sets[0]);
  if (!sets[1].Empty() && SelectedRowList) {
    const TStringGrid& rows = *SelectedRowList;
    for (int r = 0; r < rows.RowCount; ++r) {
      const std::string cell = rows.ColCount > 0 ? rows.Cells[0][r] : std::string();
      RegisterRowVars(TextToInt(cell));
      RunLines(sets[1]);
    }
  }
  if (!sets[2].Empty()) RunLines(sets[2]);
}

void TDoCoreAction::SetParser(TDunmereEVAL* tp) {
  if (!tp) return;
  TDunmereEVAL* const inUse = CoreParser.Peek() ? CoreParser.Peek() : ownParser_.get();
  // A parser lent before goes back with its own bindings first.
  if (lentEvents_) lentEvents_->RestoreTo(*inUse);
  if (lent_) {
    // The engine's own variables are aside since the first lending; the
    // parser in use is a caller's, whose variables are not the engine's.
  } else if (!inUse) {
    // No parser of the engine's own yet: there are no variables to keep.
  } else if (ownParser_ && inUse == ownParser_.get()) {
    // The own parser keeps its variables aside itself: building a second
    // parser to copy them into costs a whole parser per lending.
    tempParser = std::move(ownParser_);
  } else {
    auto kept = std::make_unique<TDunmereEVAL>(qvp);
    kept->Assign(inUse);
    tempParser = std::move(kept);
    ownParser_.reset();
  }
  CoreParser = tp;
  lent_ = true;
  lentEvents_ = std::make_unique<TParserEvents>(TParserEvents::From(*tp));
}

void TDoCoreAction::ReSetParser() {
  if (!lent_) return;
  if (lentEvents_) lentEvents_->RestoreTo(*CoreParser.Peek());
  lentEvents_.reset();
  lent_ = false;
  if (!tempParser) {
    CoreParser = nullptr;
    return;
  }
  ownParser_ = std::make_unique<TDunmereEVAL>(qvp);
  ownParser_->Assign(tempParser.get());
  CoreParser = ownParser_.get();
  tempParser.reset();
}

void TDoCoreAction::GiveBackParser() {
  if (!lent_) return;
  if (lentEvents_) lentEvents_->RestoreTo(*CoreParser.Peek());
  lentEvents_.reset();
  lent_ = false;
  ownParser_ = std::move(tempParser);
  CoreParser = ownParser_.get();
}

std::string TDoCoreAction::GetParamValue(const std::string& paramstring) {
  if (!paramstring.empty() && paramstring.front() == ':') {
    const std::string s = paramstring.substr(1, 100);
    if (s.find('.') == std::string::npos) return {};
    return GetValueFromTask(s);
  }
  return CoreParser->GetVarValue(paramstring);
}

std::string TDoCoreAction::GetValueFromTask(const std::string& paramString) {
  if (!OnGetparser) return {};
  const size_t dot = paramString.find('.');
  const std::string task = paramString.substr(0, dot);
  const std::string variable = dot == std::string::npos ? "" : paramString.substr(dot + 1, 100);
  TDunmereEVAL* parser = OnGetparser(task);
  return parser ? parser->GetVarValue(variable) : std::string();
}

}  // namespace qv
