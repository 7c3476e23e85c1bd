// TEVAL: the variable table, the system and application variables of the
// session and the emptiness tests.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uFormVarSpots.h"
#include "expression/uParse.h"
#include "expression/uProjectSettings.h"
#include "expression/uServerNames.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uDateTime.h"
#include "foundation/uNumberText.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace qv {

namespace {

// Type letters are held in lower case: a letter below "a" gets 32 added.
char TypeLetter(char c) { return c < 'a' ? static_cast<char>(c + 32) : c; }

const char* TF(bool b) { return b ? "T" : "F"; }

struct TSessionVar {
  const char* name;
  char type;
};

// The variables every evaluator has from the session, in registration order.
constexpr TSessionVar kSessionVars[] = {
    {"ApprovalNo", 'n'},    {"Recordid", 'n'},      {"ApprovalStatus", 'c'},  {"CompanyName", 'c'},
    {"UserName", 'c'},      {"UserGroup", 'c'},     {"UserGroupNo", 'c'},     {"GroupNo", 'c'},
    {"UserRoles", 'c'},     {"UserCategory", 'c'},  {"UserDepartment", 'c'},  {"DbRep", 'c'},
    {"CrRep", 'c'},         {"DunmerePath", 'c'},   {"QuvexPath", 'c'},       {"ConnectionName", 'c'},
    {"_MainCurr", 'c'},     {"_SubCurr", 'c'},      {"_currdecimal", 'n'},    {"finyrst", 'd'},
    {"finyred", 'd'},       {"afinyrst", 'd'},      {"afinyred", 'd'},        {"basecurrencyid", 'n'},
    {"_millions", 'c'},     {"_ConnectNo", 'c'},    {"SiteNo", 'n'},          {"qvp_timezone", 'n'},
    {"qvp_language", 'c'},  {"qvp_datemode", 'n'},  {"qvp_service", 'c'},     {"qvp_md5pwd", 'c'},
};

// Their names, types and index, made once per process.
struct TSessionStart {
  std::vector<std::string> names;
  std::string types;
  TVarSlots slots;
};

const TSessionStart& SessionStart() {
  static const TSessionStart start = [] {
    TSessionStart s;
    for (const TSessionVar& v : kSessionVars) {
      // The copy takes each name as new: none may stand twice.
      if (s.slots.Find(v.name, s.names) >= 0) throw QvException(std::string("A session variable twice: ") + v.name);
      s.names.push_back(LowerCase(v.name));
      s.types += TypeLetter(v.type);
      s.slots.Add(s.names, s.names.size() - 1);
    }
    return s;
  }();
  return start;
}

// The financial years' four date texts, written once per thread for as long
// as the dates and the date settings stay: every evaluator of a call (the
// form's, the action engine's) starts with the same ones.
struct TYearTexts {
  TDateTime dates[4] = {};
  TFormatSettings format;
  std::string texts[4];
  bool filled = false;
};

const std::string* YearTexts(const TGeneralFunctions& g) {
  thread_local TYearTexts kept;
  const TDateTime dates[4] = {g.finyrst, g.finyred, g.afinyrst, g.afinyred};
  const TFormatSettings& f = g.ShortDateFormat;
  const bool same = kept.filled && std::equal(std::begin(dates), std::end(dates), std::begin(kept.dates)) &&
                    kept.format.DateSeparator == f.DateSeparator && kept.format.TimeSeparator == f.TimeSeparator &&
                    kept.format.ShortDateFormat == f.ShortDateFormat && kept.format.LongTimeFormat == f.LongTimeFormat;
  if (!same) {
    for (size_t i = 0; i < 4; ++i) {
      kept.dates[i] = dates[i];
      kept.texts[i] = DateTimeToText(dates[i], f);
    }
    kept.format = f;
    kept.filled = true;
  }
  return kept.texts;
}

}  // namespace

// A kind's fixed names as RegisterEmptyVars registers them on a table that
// holds the session's names only, worked out once per list: every new
// evaluator of the kind takes them at once.
struct TKindStart {
  const std::vector<std::string>* list = nullptr;  // the kind's names as given
  std::vector<std::string> added;              // appended, in order
  std::string addedTypes;
  std::vector<std::pair<size_t, char>> again;  // names there already: index, type of the blank
  TVarSlots slots;                             // of the session's names and the added ones
};

namespace {

const TKindStart& KindStart(const std::vector<std::string>& lowerNames, std::string_view types) {
  // Never freed: an evaluator may be built while the process ends.
  struct TKinds {
    std::mutex mutex;
    std::map<const std::vector<std::string>*, std::unique_ptr<TKindStart>> byList;
  };
  static TKinds* const kinds = new TKinds;
  const std::lock_guard<std::mutex> lock(kinds->mutex);
  std::unique_ptr<TKindStart>& kind = kinds->byList[&lowerNames];
  if (kind) return *kind;
  kind = std::make_unique<TKindStart>();
  kind->list = &lowerNames;
  const TSessionStart& session = SessionStart();
  std::vector<std::string> names = session.names;
  kind->slots = session.slots;
  for (size_t i = 0; i < lowerNames.size(); ++i) {
    const int idx = kind->slots.Find(lowerNames[i], names);
    if (idx >= 0) {
      kind->again.emplace_back(static_cast<size_t>(idx), types[i]);
      continue;
    }
    names.push_back(lowerNames[i]);
    kind->added.push_back(lowerNames[i]);
    kind->addedTypes += types[i];
    kind->slots.Add(names, names.size() - 1);
  }
  return *kind;
}

// The room a new table starts with, and the tables' rooms a thread keeps:
// evaluators are built and freed a few a call, each table the same size. A
// room keeps the session's names where its table began with them (all do but
// a copy of another's), with their types and index, and empty values, and
// the fixed names of the kind that followed them, which the next table of
// that kind takes as they stand too.
constexpr size_t kTableRoom = 500;
constexpr size_t kKeptTables = 2;
thread_local bool tTablesGone = false;  // trivially destroyed: readable to the thread's end

struct TTableRoom {
  std::vector<std::string> names, values;
  std::string types;
  TVarSlots slots;
  bool sessionNames = false;  // names, types and slots are the session's, values empty
  const TKindStart* kind = nullptr;  // whose names follow the session's, values empty
};

struct TTablePool {
  std::vector<TTableRoom> kept;
  TTablePool() { kept.reserve(kKeptTables); }
  ~TTablePool() { tTablesGone = true; }
};

// This thread's kept rooms; null while the thread ends.
TTablePool* TablePool() {
  if (tTablesGone) return nullptr;
  static thread_local TTablePool pool;
  return &pool;
}

}  // namespace

void TEVAL::TakeTableRoom(const std::vector<std::string>* kindNames) {
  kindInRoom_ = nullptr;
  TTablePool* pool = TablePool();
  if (!pool || pool->kept.empty()) {
    Varlist.reserve(kTableRoom);
    ValueList.reserve(kTableRoom);
    VarTypeStr.reserve(kTableRoom);
    return;
  }
  TTableRoom& room = pool->kept.back();
  Varlist.swap(room.names);
  ValueList.swap(room.values);
  VarTypeStr.swap(room.types);
  varSlots_ = std::move(room.slots);
  sessionNamesFirst_ = sessionNamesOnly_ = room.sessionNames;
  kindInRoom_ = room.kind;
  pool->kept.pop_back();
  if (kindInRoom_ && kindInRoom_->list != kindNames) DropRoomKind();
}

void TEVAL::DropRoomKind() {
  if (!kindInRoom_) return;
  kindInRoom_ = nullptr;
  const TSessionStart& start = SessionStart();
  const auto session = static_cast<std::ptrdiff_t>(start.names.size());
  Varlist.erase(Varlist.begin() + session, Varlist.end());
  ValueList.erase(ValueList.begin() + session, ValueList.end());
  VarTypeStr.resize(start.names.size());
  varSlots_ = start.slots;
}

void TEVAL::GiveTableRoom() {
  TTablePool* pool = TablePool();
  // Only the room a new table takes is kept: a table grown past it is freed.
  const bool asNew = Varlist.capacity() == kTableRoom && ValueList.capacity() == kTableRoom &&
                     VarTypeStr.capacity() >= kTableRoom && VarTypeStr.capacity() <= 2 * kTableRoom;
  if (!pool || pool->kept.size() >= kKeptTables || !asNew) return;
  TTableRoom room;
  if (sessionNamesFirst_) {
    // Names never leave a table nor change: its first ones are still the
    // session's, and the kind's after them where the table took those first.
    const TSessionStart& start = SessionStart();
    const TKindStart* kind = kindFirst_;
    const size_t kept = start.names.size() + (kind ? kind->added.size() : 0);
    if (Varlist.size() < kept) return;
    Varlist.erase(Varlist.begin() + static_cast<std::ptrdiff_t>(kept), Varlist.end());
    ValueList.erase(ValueList.begin() + static_cast<std::ptrdiff_t>(kept), ValueList.end());
    for (std::string& value : ValueList) value.clear();
    VarTypeStr.assign(start.types);
    if (kind) VarTypeStr += kind->addedTypes;
    try {
      varSlots_ = kind ? kind->slots : start.slots;  // into the room the index had: it does not grow
    } catch (...) {
      return;  // an evaluator going raises nothing: the room goes with it
    }
    room.slots = std::move(varSlots_);
    room.sessionNames = true;
    room.kind = kind;
  } else {
    Varlist.clear();
    ValueList.clear();
    VarTypeStr.clear();
  }
  room.names = std::move(Varlist);
  room.values = std::move(ValueList);
  room.types = std::move(VarTypeStr);
  pool->kept.push_back(std::move(room));
}

// Each made on first use, whichever file asks for it first.
const TVarSpot& ActiveRowVar() { static const TVarSpot spot("activerow"); return spot; }
const TVarSpot& ActivePRowVar() { static const TVarSpot spot("activeprow"); return spot; }
const TVarSpot& ActiveFrameVar() { static const TVarSpot spot("activeframe"); return spot; }
const TVarSpot& ActiveFieldVar() { static const TVarSpot spot("activefield"); return spot; }
const TVarSpot& RecordIdVar() { static const TVarSpot spot("recordid"); return spot; }
const TVarSpot& OnSaveVar() { static const TVarSpot spot("onsave"); return spot; }

std::string TEVAL::GetNumber(std::string_view s) const {
  std::string out;
  for (char c : s)
    if (IsNumberChar(c)) out += c;
  return out;
}

bool TEVAL::Isnumeral(std::string_view s) const {
  for (char c : s)
    if (!IsNumberChar(c)) return false;
  return true;
}

inline bool TEVAL::IsCleanNumber(std::string_view value) const {
  if (value.empty()) return false;
  const std::string& thousands = gf_.LocThousandSeparator;
  if (thousands.size() == 1) {
    // The usual one-character separator: looked for in the same pass.
    const char separator = thousands[0];
    for (const char c : value)
      if (!IsNumberChar(c) || c == separator) return false;
    return true;
  }
  return Isnumeral(value) && (thousands.empty() || value.find(thousands) == std::string_view::npos);
}

std::string TEVAL::CleanNumber(std::string_view value) const {
  // Nothing holds no digit: zero, without the copies below.
  if (value.empty()) return "0";
  // Already clean (the common case): nothing to remove, no copies on the way.
  if (IsCleanNumber(value)) return std::string(value);
  std::string v = GetNumber(gf_.RemoveCommas(value));
  return v.empty() ? "0" : v;
}

void TEVAL::WriteValue(std::string& to, char VarType, std::string_view value) const {
  // Into the room the old value had: a row's values change every row. A
  // field registered again by each step that checks it mostly brings the
  // value it holds: that one is left as it stands.
  if (TypeLetter(VarType) != 'n' || IsCleanNumber(value)) {
    if (to != value) to.assign(value);
  } else {
    to = CleanNumber(value);
  }
}

int TEVAL::VarIndex(const TVarSpot& spot) const {
  if (const int guess = GuessedAt(spot); guess >= 0) return guess;
  const int idx = varSlots_.Find(spot.Name(), Varlist, spot.NameHash());
  if (idx >= 0) spot.Note(idx);
  return idx;
}

uint64_t TEVAL::NextNamesMark() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

int TEVAL::RegisterVar(std::string_view VarName, char VarType, std::string_view Value) {
  if (VarName.empty()) return 0;
  const size_t hash = TVarSlots::Hash(VarName);
  return RegisterNamed(varSlots_.Find(VarName, Varlist, hash), hash, VarName, VarType, Value);
}

int TEVAL::RegisterVar(const TVarSpot& spot, char VarType, std::string_view Value) {
  if (const int guess = GuessedAt(spot); guess >= 0) {
    WriteValue(ValueList[static_cast<size_t>(guess)], VarType, Value);
    return guess;
  }
  const int idx = RegisterNamed(varSlots_.Find(spot.Name(), Varlist, spot.NameHash()), spot.NameHash(), spot.Name(),
                                VarType, Value);
  spot.Note(idx);
  return idx;
}

int TEVAL::RegisterVar(const TVarSpot& spot, int number) {
  char text[16];
  const auto end = std::to_chars(std::begin(text), std::end(text), number).ptr;
  const std::string_view digits(text, static_cast<size_t>(end - text));
  // A row number written where its name stood last: its digits and sign are
  // number characters, so it is kept as it is unless the thousand separator
  // is among them.
  const std::string& thousands = gf_.LocThousandSeparator;
  const bool clean = thousands.empty() || digits.find(thousands) == std::string_view::npos;
  if (const int guess = GuessedAt(spot); guess >= 0 && clean) {
    std::string& to = ValueList[static_cast<size_t>(guess)];
    if (!TVarSlots::Same(to, digits)) to.assign(digits);
    return guess;
  }
  return RegisterVar(spot, 'n', digits);
}

int TEVAL::RegisterNamed(int idx, size_t hash, std::string_view VarName, char VarType, std::string_view Value) {
  if (idx >= 0) {
    WriteValue(ValueList[static_cast<size_t>(idx)], VarType, Value);
    return idx;
  }
  return AddNamed(LowerCase(VarName), hash, VarType, Value);
}

int TEVAL::AddNamed(std::string lowerName, size_t hash, char VarType, std::string_view Value) {
  const char type = TypeLetter(VarType);
  // Made before the table grows: the value may be one of the table's own.
  std::string v = type == 'n' ? CleanNumber(Value) : std::string(Value);
  return AddVar(std::move(lowerName), hash, type, std::move(v));
}

int TEVAL::AddVar(std::string lowerName, size_t hash, char type, std::string value) {
  const int added = static_cast<int>(Varlist.size());
  Varlist.push_back(std::move(lowerName));
  ValueList.push_back(std::move(value));
  VarTypeStr += type;
  varSlots_.Add(Varlist, Varlist.size() - 1, hash);
  ++varsVersion_;
  return added;
}

int TEVAL::RegisterEmptyLowerVar(std::string_view lowerName, char VarType) {
  const size_t hash = TVarSlots::Hash(lowerName);
  const int idx = varSlots_.Find(lowerName, Varlist, hash);
  if (idx >= 0) {
    EmptyVarAt(idx, VarType);
    return idx;
  }
  const char type = TypeLetter(VarType);
  return AddVar(std::string(lowerName), hash, type, type == 'n' ? std::string(1, '0') : std::string());
}

void TEVAL::EmptyVarAt(int idx, char VarType) {
  // Written in place: an emptied number is the clean "0".
  std::string& value = ValueList[static_cast<size_t>(idx)];
  if (TypeLetter(VarType) == 'n')
    value.assign(1, '0');
  else
    value.clear();
}


void TEVAL::RegisterEmptyVars(const std::vector<std::string>& lowerNames, std::string_view types) {
  const size_t session = SessionStart().names.size();
  const TKindStart* inRoom = kindInRoom_;
  kindInRoom_ = nullptr;
  if (inRoom && inRoom->list == &lowerNames && Varlist.size() == session + inRoom->added.size()) {
    // The room kept this kind's names after the session's, their types and
    // index, with empty values: only the numbers' zeros are written.
    for (size_t i = 0; i < inRoom->addedTypes.size(); ++i)
      if (inRoom->addedTypes[i] == 'n') ValueList[session + i].assign(1, '0');
    for (const auto& [idx, type] : inRoom->again) EmptyVarAt(static_cast<int>(idx), type);
    varsVersion_ += inRoom->added.size();
    kindFirst_ = inRoom;
    return;
  }
  if (Varlist.size() == session) {
    // Tables only grow from the session's names: this one holds them alone.
    const std::string zero = CleanNumber("");
    const TKindStart& kind = KindStart(lowerNames, types);
    Varlist.insert(Varlist.end(), kind.added.begin(), kind.added.end());
    VarTypeStr += kind.addedTypes;
    for (const char type : kind.addedTypes) ValueList.push_back(type == 'n' ? zero : std::string());
    for (const auto& [idx, type] : kind.again) ValueList[idx] = type == 'n' ? zero : std::string();
    varSlots_ = kind.slots;
    varsVersion_ += kind.added.size();
    kindFirst_ = &kind;
    return;
  }
  for (size_t i = 0; i < lowerNames.size(); ++i) RegisterEmptyLowerVar(lowerNames[i], types[i]);
}

void TEVAL::KeepRegistered(size_t mark, const std::vector<std::pair<int, char>>& touched,
                           TNamesRegistered& out) const {
  out = TNamesRegistered();
  // Names never leave a table nor change: past the session's first ones,
  // the names before and those added tell the table's whole list.
  const size_t session = SessionStart().names.size();
  if (!sessionNamesFirst_ || sessionNamesOnly_ || mark < session || mark > Varlist.size()) return;
  out.before.assign(Varlist.begin() + static_cast<std::ptrdiff_t>(session),
                    Varlist.begin() + static_cast<std::ptrdiff_t>(mark));
  for (const auto& [at, type] : touched) {
    if (at < 0 || static_cast<size_t>(at) >= Varlist.size()) return;
    if (static_cast<size_t>(at) < mark) out.emptied.emplace_back(at, type);
  }
  out.added.assign(Varlist.begin() + static_cast<std::ptrdiff_t>(mark), Varlist.end());
  out.addedValues.assign(ValueList.begin() + static_cast<std::ptrdiff_t>(mark), ValueList.end());
  out.addedTypes = VarTypeStr.substr(mark);
  out.slots = varSlots_;
  out.kept = true;
}

bool TEVAL::TakeRegistered(const TNamesRegistered& kept) {
  const size_t session = SessionStart().names.size();
  if (!kept.kept || !sessionNamesFirst_ || sessionNamesOnly_ || Varlist.size() != session + kept.before.size() ||
      !std::equal(kept.before.begin(), kept.before.end(), Varlist.begin() + static_cast<std::ptrdiff_t>(session)))
    return false;
  for (const auto& [at, type] : kept.emptied) EmptyVarAt(at, type);
  Varlist.insert(Varlist.end(), kept.added.begin(), kept.added.end());
  ValueList.insert(ValueList.end(), kept.addedValues.begin(), kept.addedValues.end());
  VarTypeStr += kept.addedTypes;
  varSlots_ = kept.slots;
  varsVersion_ += kept.added.size();
  return true;
}

void TEVAL::SetVarValue(int posn, char VarType, std::string_view value) {
  if (posn < 0) return;
  if (static_cast<size_t>(posn) >= ValueList.size())
    throw QvException("List index out of bounds (" + std::to_string(posn) + ")");
  WriteValue(ValueList[static_cast<size_t>(posn)], VarType, value);
}

std::string_view TEVAL::ReadVarAt(int idx) {
  if (idx < 0) {
    LastVarType.clear();
    return {};
  }
  LastVarType.assign(1, VarTypeStr[static_cast<size_t>(idx)]);
  return ValueList[static_cast<size_t>(idx)];
}

std::string TEVAL::GetVarValue(std::string_view VarName) { return std::string(ReadVarAt(VarIndex(VarName))); }

std::string_view TEVAL::SpotValue(const TVarSpot& spot) { return ReadVarAt(VarIndex(spot)); }

void TEVAL::NoteVarUsed(const std::string& lowerName) {
  if (varsusedSet_.insert(lowerName).second) Varsused.push_back(lowerName);
}

void TEVAL::ClearVarsused() {
  Varsused.clear();
  varsusedSet_.clear();
}

bool TEVAL::IsVariable(std::string& token, char& type) { return TakeVariable(VarIndex(token), token, type); }

bool TEVAL::IsVariable(std::string& token, size_t hash, char& type) {
  return TakeVariable(varSlots_.Find(token, Varlist, hash), token, type);
}

bool TEVAL::TakeVariable(int idx, std::string& token, char& type) {
  if (idx < 0) return false;
  const size_t i = static_cast<size_t>(idx);
  type = VarTypeStr[i];
  NoteVarUsed(Varlist[i]);
  if (CallType == 'p') {
    token = std::to_string(idx);
    return true;
  }
  const std::string& v = ValueList[i];
  if (Tracing()) Trace("   " + token + " = " + v);
  if (TrimView(v).empty()) token.assign("~e~");
  else token.assign(v);
  return true;
}

std::string TEVAL::IsEmpty(std::string_view value) const {
  std::string_view t = TrimView(value);
  return TF(t.empty() || SameText(t, "null"));
}

std::string TEVAL::IsEmptyValue(std::string_view value, std::string_view DataType) const {
  if (gf_.IsEmptyValue(value, DataType) == "T") return "T";
  if (LowerCase(Trim(DataType)) == "n") return TF(gf_.strtofloatz(TrimView(value)) == 0);
  return "F";
}

std::string TEVAL::IsVarEmpty(std::string_view VarName) {
  const int idx = VarIndex(VarName);
  if (idx < 0) return "T";
  const std::string& v = ValueList[static_cast<size_t>(idx)];
  const char type = VarTypeStr[static_cast<size_t>(idx)];
  if (type == 'n' && !TrimView(v).empty()) TextToNumber(v);  // a numeric value must read as a number
  return IsEmptyValue(v, std::string(1, type));
}

const std::vector<std::string>* TEVAL::KindListFirst() const { return kindFirst_ ? kindFirst_->list : nullptr; }

size_t TEVAL::NamesSharedWith(const TEVAL& source) const {
  // Names never leave a table nor change: where both tables began with the
  // session's names, and the same kind's after them, those stand in both.
  const size_t session = SessionStart().names.size();
  if (!sessionNamesFirst_ || !source.sessionNamesFirst_ || std::min(Varlist.size(), source.Varlist.size()) < session)
    return 0;
  const TKindStart* kind = kindFirst_ ? kindFirst_ : kindInRoom_;
  const size_t withKind = kind ? session + kind->added.size() : session;
  if (kind != source.kindFirst_ || std::min(Varlist.size(), source.Varlist.size()) < withKind) return session;
  return withKind;
}

void TEVAL::Assign(const TEVAL* source) {
  if (!source) return;
  if (source != this) {
    // The names both tables hold at their start stay; the rest are copied.
    const auto shared = static_cast<std::ptrdiff_t>(NamesSharedWith(*source));
    Varlist.erase(Varlist.begin() + shared, Varlist.end());
    Varlist.insert(Varlist.end(), source->Varlist.begin() + shared, source->Varlist.end());
  }
  ValueList = source->ValueList;
  VarTypeStr = source->VarTypeStr;
  outsideAt_ = source->outsideAt_;
  varSlots_ = source->varSlots_;  // it indexes the same names
  sessionNamesFirst_ = source->sessionNamesFirst_;
  sessionNamesOnly_ = false;
  kindFirst_ = source->kindFirst_;
  kindInRoom_ = nullptr;
  ++varsVersion_;
  namesMark_ = NextNamesMark();
}

void TEVAL::RegisterSessionVariables(bool requestVars) {
  const TGeneralFunctions& g = gf_;
  const std::string* years = YearTexts(g);
  static const std::string zero = "0", none, yes = "T", no = "F";
  const std::string currDecimal = std::to_string(g._CurrDecimal), baseCurrency = NumToText(g.BaseCurrencyId),
                    sesCount = std::to_string(g.SesCount), siteNo = std::to_string(g.SiteNo);
  // In the order of kSessionVars, four a line: each copied once, into the table.
  const std::string* const values[] = {
      &zero, &zero, &none, &g.companyname,
      &g.username, &g.usergroup, &g.usergroupno, &g.usergroupno,
      &g.userroles, &g.usercategory, &g.userdepartment, &g.dbrep,
      &g.crrep, &g.dunmerepath, &g.QuvexPath, &g.connectionname,
      &g._MainCurr, &g._SubCurr, &currDecimal, &years[0],
      &years[1], &years[2], &years[3], &baseCurrency,
      g.Millions ? &yes : &no, g.RemoteLogin ? &g.SessionId : &sesCount, &siteNo, &zero,
      &g.Applanguage, &zero, g.IsService ? &yes : &no, g.pwd_AES ? &no : &yes};
  static_assert(std::size(values) == std::size(kSessionVars));
  if (Varlist.empty() || sessionNamesOnly_) {
    // A new table starts as a copy of the one made once of these names,
    // unless its room kept them.
    const TSessionStart& start = SessionStart();
    if (!sessionNamesOnly_) {
      Varlist.insert(Varlist.end(), start.names.begin(), start.names.end());
      VarTypeStr += start.types;
      varSlots_ = start.slots;
      ValueList.resize(start.names.size());
    }
    // A number is cleaned only when it is not clean already.
    for (size_t i = 0; i < std::size(values); ++i) {
      const std::string& v = *values[i];
      if (start.types[i] == 'n' && !IsCleanNumber(v)) ValueList[i] = CleanNumber(v);
      else ValueList[i].assign(v);
    }
    varsVersion_ += start.names.size();
    sessionNamesFirst_ = true;
    sessionNamesOnly_ = false;
  } else {
    for (size_t i = 0; i < std::size(values); ++i) RegisterVar(kSessionVars[i].name, kSessionVars[i].type, *values[i]);
  }
  if (g.AppVars && requestVars) {
    const TStringList& vars = *g.AppVars;
    // The request's names stand before a kind's: a kind's kept after the
    // session's go.
    if (vars.Count() > 0) DropRoomKind();
    for (size_t i = 0; i < vars.Count(); ++i) {
      const char type = g.AppVarTypes.size() >= i + 1 ? g.AppVarTypes[i] : 'c';
      // The client sends these back with every request: outside values.
      RegisterRequestVar(vars.Names(i), type, vars.ValueFromIndex(i));
    }
  }
  RegisterProjectSettings();
}

void TEVAL::RegisterProjectSettings() {
  const auto settings = StoredProjectSettings(gf_, qvp);
  // The settings stand before a kind's names, too.
  if (!settings.empty()) DropRoomKind();
  for (const auto& [name, value] : settings) RegisterVar(name, 'c', value);
}

int TEVAL::RegisterOutsideVar(std::string_view VarName, char VarType, std::string_view Value) {
  // Where the server sends data, what key it sends and how long it waits are
  // the project's: an outside value of such a name is dropped.
  if (VarName.empty()) return 0;
  const auto marked = [this](int at) {
    return at >= 0 && static_cast<size_t>(at) < outsideAt_.size() && outsideAt_[static_cast<size_t>(at)] == kOutsideMarked;
  };
  // A form's field is registered from outside several times a call, each
  // step that checks it mostly right after the one before: the place the
  // last marked name stood is tried first. A marked name is no setting.
  const int last = lastOutsideAt_;
  if (marked(last) && static_cast<size_t>(last) < Varlist.size() &&
      TVarSlots::SameAsLower(Varlist[static_cast<size_t>(last)], VarName)) {
    WriteValue(ValueList[static_cast<size_t>(last)], VarType, Value);
    return last;
  }
  // One look-up serves the setting check, the value and a new name.
  const size_t hash = TVarSlots::Hash(VarName);
  const int idx = varSlots_.Find(VarName, Varlist, hash);
  const auto mark = [this](int at) {
    OutsideMark(at) = kOutsideMarked;
    lastOutsideAt_ = at;
  };
  if (idx >= 0 && marked(idx)) {
    lastOutsideAt_ = idx;
    return RegisterNamed(idx, hash, VarName, VarType, Value);
  }
  if (IsProjectSetting(VarName)) return idx;
  if (idx >= 0) {
    mark(idx);
    return RegisterNamed(idx, hash, VarName, VarType, Value);
  }
  const int added = AddNamed(LowerCase(VarName), hash, VarType, Value);
  mark(added);
  return added;
}

int TEVAL::RegisterRequestVar(std::string_view VarName, char VarType, std::string_view Value) {
  if (IsServerName(VarName)) return VarIndex(VarName);
  return RegisterOutsideVar(VarName, VarType, Value);
}

bool TEVAL::IsOutsideValue(std::string_view VarName) const {
  return !outsideAt_.empty() && OutsideAt(VarIndex(VarName));
}

void TEVAL::ApplySessionSwitches() {
  // The switches are compared where they stand, without copies.
  const auto valueAt = [this](int idx) {
    return idx < 0 ? std::string_view() : std::string_view(ValueList[static_cast<size_t>(idx)]);
  };
  // Every engine built reads the same three names: by their spots.
  static const TVarSpot kDataExchange("qvp_dataexchange"), kMultiLanguage("qvp_multilanguage"),
      kDateMode("qvp_datemode");
  gf_.qvpdataexchange = SameText(valueAt(VarIndex(kDataExchange)), "yes");
  if (SameText(valueAt(VarIndex(kMultiLanguage)), "yes")) gf_.multilingual = true;
  // LastVarType as reading the date mode's value leaves it.
  const int mode = VarIndex(kDateMode);
  if (mode < 0) LastVarType.clear();
  else LastVarType.assign(1, VarTypeStr[static_cast<size_t>(mode)]);
  const char* const modeName = valueAt(mode) == "1" ? "8907mode" : "8909mode";
  if (gf_.datemode != modeName) gf_.datemode = modeName;
}

}  // namespace qv
