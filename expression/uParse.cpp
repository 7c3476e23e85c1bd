// TEVAL core: tokenising, call resolution, postfix conversion and computing,
// Eval re-evaluation and prepared expressions.
#include "expression/uParse.h"
#include "expression/uParse_Lex.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

constexpr char kCallStart = '\x01';
constexpr char kCallEnd = '\x02';
const std::string kEmptyMark = "~e~";

bool IsOperatorText(std::string_view text) { return text.size() == 1 && IsOperatorChar(text[0]); }

// A token written as syntax whose text is the one character `c`.
template <class T>
bool IsSyntax(const T& token, char c) {
  return token.syntax && token.text.size() == 1 && token.text[0] == c;
}

// Input and stack precedence of a syntax token, decided on its text: one
// character's from a table, 11 and 12 for any other text.
struct PrecedenceTable {
  signed char input[256], stack[256];
  constexpr PrecedenceTable() : input(), stack() {
    for (int c = 0; c < 256; ++c) {
      input[c] = 11;
      stack[c] = 12;
    }
    input[')'] = 0, stack[')'] = 12;
    input['('] = 13, stack['('] = 0;
    input['|'] = 1, stack['|'] = 2;
    input['&'] = 3, stack['&'] = 4;
    for (char c : {'+', '-'}) input[static_cast<unsigned char>(c)] = 5, stack[static_cast<unsigned char>(c)] = 6;
    for (char c : {'*', '/'}) input[static_cast<unsigned char>(c)] = 7, stack[static_cast<unsigned char>(c)] = 8;
    for (char c : {'>', '=', '<', '#', '$', '^'})
      input[static_cast<unsigned char>(c)] = 10, stack[static_cast<unsigned char>(c)] = 9;
  }
};
constexpr PrecedenceTable kPrecedence;

inline int InputPrecedence(std::string_view text) {
  return text.size() == 1 ? kPrecedence.input[static_cast<unsigned char>(text[0])] : 11;
}

inline int StackPrecedence(std::string_view text) {
  return text.size() == 1 ? kPrecedence.stack[static_cast<unsigned char>(text[0])] : 12;
}

TGeneralFunctions& ProviderState(TQvProvider* provider) {
  if (!provider || !provider->dbm) throw QvException("The evaluator needs a provider with a database manager");
  return provider->dbm->gf;
}

std::string ListIndexError(size_t index) {
  return "List index out of bounds (" + std::to_string(index) + ")";
}

}  // namespace

// The token state of one evaluation; nested evaluations get their own.
struct TEVAL::State {
  std::vector<Token> exp;  // infix tokens
  std::string bracket;     // "(" per open bracket, "F" before a call's bracket
  std::vector<std::unique_ptr<TFunctions>> calls;  // open calls (innermost last), reused
  size_t openCalls = 0;
  std::vector<Token> fun;  // the argument being gathered
  std::vector<const Token*> stack, postfix;
  std::vector<Operand> operands;
  std::vector<Slot> values;
  std::string scratch;
  std::vector<std::string> callResults;  // results of the call steps of a prepared run
  bool literal = false;
  int strCount = 0;

  // A state for a new nesting depth: one an engine of this thread gave back,
  // else a new one. Every evaluation writes each part before reading it, as
  // it does when an engine reuses its own state for its next evaluation.
  static std::unique_ptr<State> Take();
  // Keeps a state an engine no longer holds, its texts dropped and its room
  // kept, so that the next engine's evaluations do not grow the lists anew;
  // a state grown large, or one past the thread's few, is freed.
  static void Give(std::unique_ptr<State> state);

 private:
  struct Pool;
  // This thread's kept states; null while the thread ends.
  static Pool* ThreadPool();
  void Scrub();
  bool Small() const;
};

namespace {

constexpr size_t kKeptStates = 8;    // per thread: more nesting depths than a call's engines reach
constexpr size_t kKeptRoom = 256;    // a state with room for more tokens or values is freed
thread_local bool tStatesGone = false;  // trivially destroyed: readable to the thread's end

}  // namespace

struct TEVAL::State::Pool {
  std::vector<std::unique_ptr<State>> states;
  Pool() { states.reserve(kKeptStates); }
  ~Pool() { tStatesGone = true; }
};

TEVAL::State::Pool* TEVAL::State::ThreadPool() {
  if (tStatesGone) return nullptr;
  static thread_local Pool pool;
  return &pool;
}

std::unique_ptr<TEVAL::State> TEVAL::State::Take() {
  Pool* pool = ThreadPool();
  if (!pool || pool->states.empty()) return std::make_unique<State>();
  std::unique_ptr<State> kept = std::move(pool->states.back());
  pool->states.pop_back();
  return kept;
}

void TEVAL::State::Give(std::unique_ptr<State> state) {
  Pool* pool = ThreadPool();
  if (!state || !pool || pool->states.size() >= kKeptStates || !state->Small()) return;
  state->Scrub();
  pool->states.push_back(std::move(state));
}

bool TEVAL::State::Small() const {
  return exp.capacity() <= kKeptRoom && fun.capacity() <= kKeptRoom && stack.capacity() <= kKeptRoom &&
         postfix.capacity() <= kKeptRoom && operands.capacity() <= kKeptRoom && values.size() <= kKeptRoom &&
         callResults.size() <= kKeptRoom && calls.size() <= kKeptRoom &&
         scratch.capacity() <= 16 * kKeptRoom && bracket.capacity() <= 16 * kKeptRoom;
}

void TEVAL::State::Scrub() {
  exp.clear();
  bracket.clear();
  for (auto& call : calls) {
    call->Fname.clear();
    call->FType = 's';
    for (std::string& p : call->FParam) p.clear();
    call->FParamCount = 0;
    call->FParamIndex = 1;
  }
  openCalls = 0;
  fun.clear();
  stack.clear();
  postfix.clear();
  operands.clear();
  for (Slot& v : values) {
    v.text = {};
    v.own.clear();
    v.raw = v.number = 0;
    v.isNumber = v.fixed = false;
    v.hasText = true;
  }
  scratch.clear();
  for (std::string& r : callResults) r.clear();
  literal = false;
  strCount = 0;
}

// One prepared step: an argument step (FCall set, pIndex its position), a
// call step (call set) or the top-level step.
struct TEVAL::Prep {
  int num = 0;
  int pIndex = -1;
  PFunctions FCall = nullptr;        // borrowed from the call step it feeds
  std::unique_ptr<TFunctions> call;  // a call step's record
  std::vector<Token> tokens;         // postfix tokens of an expression step
  // On an expression's first step: the variable table's version when its
  // names were last resolved.
  bool resolved = false;
  uint64_t resolvedAt = 0;
};

TEVAL::TEVAL(TQvProvider* QvPro, TGeneralFunctions& gf, std::nullptr_t, const std::vector<std::string>* kindNames)
    : qvp(QvPro), gf_(gf) {
  numberDecimal_ = gf_.LocDecimalSeparator == "." ? '.' : ',';
  TakeTableRoom(kindNames);
  slParams = std::make_unique<TStringList>();
}

TEVAL::TEVAL(TQvProvider* QvPro, TGeneralFunctions& gf) : TEVAL(QvPro, gf, TKindNames{nullptr}) {}

TEVAL::TEVAL(TQvProvider* QvPro, TGeneralFunctions& gf, TKindNames kind) : TEVAL(QvPro, gf, nullptr, kind.names) {
  RegisterSessionVariables();
  ApplySessionSwitches();
}

TEVAL::TEVAL(TQvProvider* QvPro, TKindNames kind) : TEVAL(QvPro, ProviderState(QvPro), kind) {}

TEVAL::TEVAL(TQvProvider* QvPro, TGeneralFunctions& gf, const TEVAL& source)
    : TEVAL(QvPro, gf, nullptr, source.KindListFirst()) {
  // The session's variables registered here would all be replaced by the
  // copy; a room that holds the source's first names keeps them for it.
  Assign(&source);
}

TEVAL::TEVAL(TQvProvider* QvPro, TGeneralFunctions& gf, TServerOnly) : TEVAL(QvPro, gf, nullptr) {
  RegisterSessionVariables(false);
}

TEVAL::TEVAL(TQvProvider* QvPro) : TEVAL(QvPro, ProviderState(QvPro)) {}

TEVAL::~TEVAL() {
  // Kept queries close before their connection's owner may go.
  for (auto& q : QueryList) q->close();
  for (auto& state : states_) State::Give(std::move(state));
  GiveTableRoom();
}

TDBManager& TEVAL::dbm() const {
  if (!HasDatabase()) throw QvException(kNoConnectionMessage);
  return *qvp->dbm;
}

bool TEVAL::HasDatabase() const { return qvp && qvp->dbm && qvp->dbm->Connection; }

bool TEVAL::Tolerate(const std::function<void()>& work, std::string& error) {
  if (!HasDatabase()) {
    try {
      work();
      return true;
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
  }
  try {
    return dbm().TryUnderSavepoint(work, &error);
  } catch (const std::exception& e) {  // failures that are no database errors
    error = e.what();
    return false;
  }
}

TEVAL::State& TEVAL::EnterState() {
  if (depth_ == states_.size()) states_.push_back(State::Take());
  return *states_[depth_++];
}

void TEVAL::LeaveState() { --depth_; }

bool TEVAL::Tracing() const { return gf_.DoDebug.Active(); }

void TEVAL::Trace(const std::string& line) const {
  if (Tracing()) gf_.DoDebug.Msg(line);
}

void TEVAL::LogError(std::string_view routine, std::string_view message) const {
  gf_.DoDebug.Log(gf_.Qvp_logstr + "\\uParse\\" + std::string(routine) + " - " + std::string(message));
}

bool TEVAL::Evaluate(const std::string& Expr) { return EvaluateText(Expr); }

bool TEVAL::EvaluateText(std::string_view Expr) {
  if (Tracing()) Trace("   Evaluating " + std::string(Expr));
  gf_.ErrorInActionExecution.clear();
  DynamicCompute = false;
  Value.clear();
  // An evaluation started by a built-in during a prepared run is a normal one.
  const char savedMode = CallType;
  if (CallType == 'e') CallType = 'n';
  bool ok = true;
  try {
    RunPasses(Expr);
    if (Tracing()) Trace("   Result = " + Value);
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    if (Tracing()) Trace("   Error while evaluating - " + ErrorMsg);
    ok = false;
  }
  CallType = savedMode;
  if (!gf_.ErrorInActionExecution.empty()) throw QvException(gf_.ErrorInActionExecution);
  return ok;
}

void TEVAL::RunPasses(std::string_view expr) {
  StateScope scope(*this);
  State& s = scope.state;
  int passes = 0;
  std::string again;  // the text Eval asked to evaluate next
  while (true) {
    ExpressionType = 'v';
    Tokenise(s, TrimView(expr), false);
    ResolveCalls(s);
    if (CallType == 'p') {
      AddPrepStep(s.exp, -1, nullptr);
      return;
    }
    Value = ComputeTokens(s, s.exp);
    if (Value == kEmptyMark) Value.clear();
    if (!(DynamicCompute && CallType == 'n')) return;
    DynamicCompute = false;
    if (++passes > Limits.MaxEvalPasses)
      throw QvException("Eval asked to re-evaluate more than " + std::to_string(Limits.MaxEvalPasses) +
                        " times");
    again = Value;
    expr = again;
  }
}

void TEVAL::Tokenise(State& s, std::string_view expr, bool namesOnly) {
  s.exp.clear();
  s.bracket.clear();
  s.openCalls = 0;
  s.literal = false;
  s.strCount = 0;
  const bool preparing = CallType == 'p';
  // Held while its names are resolved: they may evaluate text of their own.
  const std::shared_ptr<const TLexedLine> line = LexedLine(expr);
  for (const TLexPiece& p : line->pieces) {
    switch (p.kind) {
      case TLexPiece::Const:
        ExpressionType = 'c';
        break;
      case TLexPiece::Bad:
        throw QvException("Invalid expression");
      case TLexPiece::Tail:
        if (!namesOnly) s.exp.push_back({p.text, 'v', 'u'});
        break;
      case TLexPiece::Literal:
        // Empty tokens leave the list; a prepared literal keeps its place.
        if (!namesOnly && (!p.text.empty() || CallType == 'p')) s.exp.push_back({p.text, 'c', 'c'});
        break;
      case TLexPiece::Name:
        if (namesOnly) {
          s.exp.push_back({p.text, 'n', 'u'});
        } else {
          Token t{p.text, 'n', 'u'};
          ResolveToken(s, t, p);
          s.exp.push_back(std::move(t));
        }
        break;
      case TLexPiece::Mark:
        if (namesOnly) break;
        switch (p.ch) {
          case '(':
            if (s.bracket.empty() || s.bracket.back() != 'F') s.exp.push_back({"(", 'v', 'u', -1, true});
            s.bracket += '(';
            break;
          case ')':
            if (!s.bracket.empty()) s.bracket.pop_back();
            if (!s.bracket.empty() && s.bracket.back() == 'F') {
              s.bracket.pop_back();
              s.exp.push_back({std::string(1, kCallEnd), 'v', 'u', -1, true});
            } else {
              s.exp.push_back({")", 'v', 'u', -1, true});
            }
            break;
          default:
            s.exp.push_back({std::string(1, p.ch), 'v', preparing && IsOperatorChar(p.ch) ? 'o' : 'u', -1, true});
            break;
        }
        break;
    }
  }
  s.literal = line->literal;
  s.strCount = line->strCount;
}

void TEVAL::RecordParamRef(const std::string& token) {
  auto [it, added] = Dict.try_emplace(token, ParamName);
  if (added) return;
  for (size_t pos = 0, next; pos <= it->second.size(); pos = next + 1) {
    next = it->second.find(',', pos);
    if (next == std::string::npos) next = it->second.size();
    if (it->second.compare(pos, next - pos, ParamName) == 0) return;
  }
  it->second += "," + ParamName;
}

void TEVAL::ResolveToken(State& s, Token& t, const TLexPiece& piece) {
  const bool tracking = gf_.MobileWSFlag;
  const std::string original = tracking ? t.text : std::string();
  char type = 'n';
  if (piece.hinted ? IsVariable(t.text, piece.hash, type) : IsVariable(t.text, type)) {
    t.type = type;
    ExpressionType = type;
    if (CallType == 'p') {
      t.kind = 'v';
      t.ref = std::stoi(t.text);
    }
    if (tracking && slParams && slParams->IndexOf(original) >= 0) RecordParamRef(original);
    return;
  }
  if (const TFunctions* f = piece.hinted ? FindFunction(t.text, piece.builtin, piece.hash) : FindFunction(t.text)) {
    if (s.openCalls == s.calls.size()) s.calls.push_back(std::make_unique<TFunctions>());
    TFunctions& call = *s.calls[s.openCalls++];
    call.Fname = f->Fname;
    call.FType = f->FType;
    call.FParamCount = 0;
    call.FParamIndex = 1;
    for (std::string& p : call.FParam) p.clear();
    s.bracket += 'F';
    t.text.assign(1, kCallStart);
    t.type = 'v';
    t.syntax = true;
    return;
  }
  if (!tracking) return;  // outside the report parameters an unknown name reads as 0
  if (slParams && slParams->IndexOf(t.text) >= 0) {
    RecordParamRef(t.text);
    return;
  }
  if (CallType != 'p' && !Isnumeral(t.text)) throw QvException(t.text + " is not defined");
}

void TEVAL::ResolveCalls(State& s) {
  auto& e = s.exp;
  const bool preparing = CallType == 'p';
  auto isEmpty = [](const Token& t) { return t.text.empty() && t.kind != 'c'; };
  for (size_t i = e.size(); i-- > 0;) {
    if (isEmpty(e[i])) {
      e.erase(e.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!IsSyntax(e[i], kCallStart)) continue;
    if (s.openCalls == 0) throw QvException(ListIndexError(i));
    TFunctions& call = *s.calls[s.openCalls - 1];
    std::unique_ptr<TFunctions> stepCall;
    if (preparing) stepCall = std::make_unique<TFunctions>(call);
    s.fun.clear();
    size_t j = i + 1;
    while (true) {
      if (j >= e.size()) throw QvException(ListIndexError(j));
      const Token& t = e[j];
      const bool atEnd = IsSyntax(t, kCallEnd);
      if (atEnd || IsSyntax(t, ',')) {
        if (call.FParamIndex > kMaxParams)
          throw QvException("Too many arguments for " + call.Fname + ": at most " +
                            std::to_string(kMaxParams) + " are allowed");
        if (preparing) AddPrepStep(s.fun, call.FParamIndex, stepCall.get());
        else call.FParam[static_cast<size_t>(call.FParamIndex - 1)] = ComputeTokens(s, s.fun);
        ++call.FParamIndex;
        s.fun.clear();
        if (atEnd) break;
      } else if (!isEmpty(t)) {
        s.fun.push_back(std::move(e[j]));  // the call's tokens are erased below
      }
      ++j;
    }
    e.erase(e.begin() + static_cast<std::ptrdiff_t>(i + 1), e.begin() + static_cast<std::ptrdiff_t>(j + 1));
    Token& marker = e[i];
    if (preparing) {
      stepCall->FParamIndex = call.FParamIndex;
      const int stepIndex = static_cast<int>(PrepList.size());
      auto step = std::make_unique<Prep>();
      step->num = Prepnum_;
      step->call = std::move(stepCall);
      PrepList.push_back(std::move(step));
      marker = Token{"_xcall" + std::to_string(stepIndex), call.FType, 'u', stepIndex};
    } else {
      if (Tracing()) Trace("   Calling function " + call.Fname);
      std::string result;
      CallFunction(call.Fname, call.FParam, call.FParamCount, result);
      if (Tracing()) Trace("   Result of " + call.Fname + " = " + result);
      ExpressionType = call.FType;
      if (!result.empty() &&
          ((call.Fname == "bulkexecute" && gf_.IsService) || call.Fname == "savesqlresult"))
        throw QvException(result);
      marker.text = std::move(result);
      marker.type = call.FType;
      marker.syntax = false;
    }
    --s.openCalls;
    if (!gf_.ErrorInActionExecution.empty()) break;
  }
  if (!gf_.ErrorInActionExecution.empty()) throw QvException(gf_.ErrorInActionExecution);
}

void TEVAL::ToPostfix(const std::vector<Token>& in, std::vector<const Token*>& out,
                      std::vector<const Token*>& stack) const {
  static const Token kOpen{"(", 'v', 'u', -1, true};
  static const Token kClose{")", 'v', 'u', -1, true};
  // Anything but syntax is an operand, whatever its text spells.
  auto inPrec = [](const Token& t) { return t.syntax ? InputPrecedence(t.text) : 11; };
  auto stackPrec = [](const Token& t) { return t.syntax ? StackPrecedence(t.text) : 12; };
  out.clear();
  stack.clear();
  stack.push_back(&kOpen);
  auto place = [&](const Token& t) {
    if (stack.empty()) {
      if (gf_.IsService) throw QvException("Invalid Expression");
      return false;
    }
    const int ip = inPrec(t);
    while (!stack.empty() && ip < stackPrec(*stack.back())) {
      out.push_back(stack.back());
      stack.pop_back();
    }
    if (!stack.empty() && ip == stackPrec(*stack.back())) stack.pop_back();
    else stack.push_back(&t);
    return true;
  };
  for (const Token& t : in)
    if (!place(t)) return;
  place(kClose);
}

std::string TEVAL::ComputeTokens(State& s, const std::vector<Token>& infix) {
  // A lone operand (a call's argument, a line that is one call) is its own
  // value: the postfix pass would hand back its text as it stands.
  if (infix.size() == 1 && !infix[0].syntax) return infix[0].text;
  ToPostfix(infix, s.postfix, s.stack);
  s.operands.clear();
  for (const Token* t : s.postfix)
    s.operands.push_back({t->text, t->type, t->syntax && IsOperatorText(t->text)});
  return Compute(s, s.operands.data(), s.operands.size());
}

std::string TEVAL::Compute(State& s, const Operand* postfix, size_t count) {
  char opType = 's';
  size_t top = 0;
  auto& vals = s.values;
  // Sized up front: slots view their own texts, so they must not move.
  if (vals.size() < count) vals.resize(count);
  const bool numbers = CarriesNumbers();
  for (const Operand* end = postfix + count; postfix != end; ++postfix) {
    const Operand& o = *postfix;
    if (o.op) {
      if (top == 0) throw QvException(ListIndexError(0));
      if (top >= 2) {
        ApplyToSlots(vals[top - 2], &vals[top - 1], o.text[0], opType, numbers, s.scratch);
        --top;
      } else {
        ApplyToSlots(vals[0], nullptr, o.text[0], opType, numbers, s.scratch);
      }
      continue;
    }
    Slot& slot = vals[top++];
    slot.text = o.text;
    slot.isNumber = false;
    slot.hasText = true;
    if (o.type != 'v') opType = o.type;
  }
  return top == 1 ? std::string(SlotText(vals[0])) : std::string();
}

int TEVAL::Prepare(const std::string& Expr) {
  CallType = 'p';
  Prepnum_ = static_cast<int>(PrepList.size());
  try {
    Evaluate(Expr);
  } catch (...) {
    CallType = 'n';
    throw;
  }
  CallType = 'n';
  return Prepnum_;
}

void TEVAL::AddPrepStep(const std::vector<Token>& infix, int pIndex, PFunctions call) {
  State& s = *states_[depth_ - 1];
  ToPostfix(infix, s.postfix, s.stack);
  auto step = std::make_unique<Prep>();
  step->num = Prepnum_;
  step->pIndex = pIndex;
  step->FCall = call;
  step->tokens.reserve(s.postfix.size());
  for (const Token* t : s.postfix) {
    Token copy = *t;
    if (copy.kind == 'u' && copy.ref < 0 && copy.syntax && IsOperatorText(copy.text)) copy.kind = 'o';
    if (copy.kind == 'o') copy.type = 'v';
    step->tokens.push_back(std::move(copy));
  }
  PrepList.push_back(std::move(step));
}

void TEVAL::ResolvePreparedNames(int handle) {
  Prep& head = *PrepList[static_cast<size_t>(handle)];
  if (head.resolved && head.resolvedAt == varsVersion_) return;  // no name joined since the last run
  for (size_t k = static_cast<size_t>(handle); k < PrepList.size() && PrepList[k]->num == handle; ++k) {
    for (Token& t : PrepList[k]->tokens) {
      if (t.kind != 'u' || t.ref >= 0) continue;
      const int idx = VarIndex(t.text);
      if (idx < 0) continue;
      t.kind = 'v';
      t.ref = idx;
      t.type = VarTypeStr[static_cast<size_t>(idx)];
    }
  }
  head.resolved = true;
  head.resolvedAt = varsVersion_;
}

std::string TEVAL::RunPreparedSteps(int handle) {
  StateScope scope(*this);
  State& s = scope.state;
  const size_t first = static_cast<size_t>(handle);
  size_t last = first;
  while (last < PrepList.size() && PrepList[last]->num == handle) ++last;
  s.callResults.resize(last - first);
  std::string result;
  for (size_t k = first; k < last; ++k) {
    Prep& p = *PrepList[k];
    if (p.call) {
      TFunctions& c = *p.call;
      result.clear();
      CallFunction(c.Fname, c.FParam, c.FParamCount, result);
      if (Tracing()) Trace("   Result of " + c.Fname + " = " + result);
      ExpressionType = c.FType;
      s.callResults[k - first] = result;
      if (c.Fname == "eval") break;
      continue;
    }
    // Filled by position: the vector only grows, once.
    if (s.operands.size() < p.tokens.size()) s.operands.resize(p.tokens.size());
    Operand* operand = s.operands.data();
    for (const Token& t : p.tokens) {
      switch (t.kind) {
        case 'c':
          ExpressionType = 'c';
          *operand++ = {t.text, 'c'};
          break;
        case 'o':
          *operand++ = {t.text, 'v', true};
          break;
        case 'v': {
          const size_t idx = static_cast<size_t>(t.ref);
          if (idx >= ValueList.size()) throw QvException(ListIndexError(idx));
          const std::string& v = ValueList[idx];
          if (Tracing()) Trace("   " + Varlist[idx] + " = " + v);
          const char type = VarTypeStr[idx];
          ExpressionType = type;
          // Only a value that starts blank can be blank throughout.
          const bool blank = v.empty() || (static_cast<unsigned char>(v[0]) <= ' ' && TrimView(v).empty());
          *operand++ = {blank ? std::string_view(kEmptyMark) : std::string_view(v), type};
          break;
        }
        default:
          if (t.ref >= 0) *operand++ = {s.callResults[static_cast<size_t>(t.ref) - first], t.type};
          else *operand++ = {t.text, t.type};
          break;
      }
    }
    result = Compute(s, s.operands.data(), static_cast<size_t>(operand - s.operands.data()));
    if (p.FCall) p.FCall->FParam[static_cast<size_t>(p.pIndex - 1)] = result;
  }
  return result;
}

bool TEVAL::EvalPrepared(int handle) {
  Value.clear();
  if (handle == -1) return false;
  if (handle < 0 || static_cast<size_t>(handle) >= PrepList.size()) return true;
  CallType = 'e';
  DynamicCompute = false;
  std::string last;
  try {
    ResolvePreparedNames(handle);
    last = RunPreparedSteps(handle);
  } catch (...) {
    CallType = 'n';
    throw;
  }
  CallType = 'n';
  if (DynamicCompute) {
    Evaluate(last);
  } else {
    Value = std::move(last);
    if (Value == kEmptyMark) Value.clear();
  }
  return true;
}

std::string TEVAL::Eval(const std::string& Expr) {
  DynamicCompute = true;
  return Expr;
}

bool TEVAL::IsFunctionUsed(std::string_view s) const {
  const std::string name = LowerCase(s);
  for (const auto& p : PrepList)
    if (p->call && p->call->Fname == name) return true;
  return false;
}

std::string TEVAL::VarsUsedInExpr(const std::string& Expr, const TStringList& varnames) {
  DynamicCompute = false;
  StateScope scope(*this);
  State& s = scope.state;
  Tokenise(s, TrimView(Expr), true);
  std::string used;
  for (const Token& t : s.exp)
    if (varnames.IndexOf(t.text) >= 0) used += t.text + ",";
  return used;
}

bool TEVAL::UsesOutsideValue(std::string_view expr) {
  // As VarsUsedInExpr over the names that hold outside values, without
  // their copies: the whole text is tokenised first (a bad one raises
  // alike), then the first such name answers.
  DynamicCompute = false;
  StateScope scope(*this);
  State& s = scope.state;
  Tokenise(s, TrimView(expr), true);
  for (const Token& t : s.exp)
    if (OutsideAt(VarIndex(t.text))) return true;
  return false;
}

}  // namespace qv
