// TNexoDataObj: access to a form and the transaction-control letter of the
// user for a record, from the conditions of the role's access rows, in the
// expression language (evaluated on the record) and as SQL filters.
#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "session/uHiddenRecordsSql.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "expression/uVarTypeLetter.h"

namespace qv {

namespace {

constexpr std::string_view kLetterOrder = "nved";

// One operand of a condition: a ":" reference names a variable, a date
// field's literal goes through ctod, a numeric field's number stands bare
// (in braces it would be text, and "500" > "10000" as text), any other
// literal stands in braces. The language has no unary minus ("-1" reads as
// 1): a negative number is written as a difference.
std::string Operand(const std::string& d, const std::string& v) {
  if (!v.empty() && v[0] == ':') return v.substr(1);
  if (d == "d") return "ctod({" + v + "})";
  double number = 0;
  if (d == "n" && ReadPlainDecimal(Trim(v), '.', number)) {
    const std::string text = Trim(v);
    return text[0] == '-' ? "(0 - " + text.substr(1) + ")" : text;
  }
  return "{" + v + "}";
}

std::string Iif(const std::string& condition) { return "iif (" + condition + " , {T} , {F})"; }

// "f op x" in the expression language's spelling.
std::string Compare(const std::string& f, const char* op, const std::string& x) {
  return f + " " + op + " " + x;
}

}  // namespace

std::unique_ptr<pugi::xml_document> TNexoDataObj::AccessDocument(const std::string& sname) {
  if (NexoCommonObj) NexoCommonObj->MakeInUserRoles();
  TXmlDoc doc = QvProvider->CheckStructureAccess("tstructs", sname);
  if (!doc) {
    // A refusal for the user's roles: the same call would be refused again.
    if (act) act->ValidationErrorInAction = true;
    throw QvException("User does not have access to this structure...");
  }
  return doc;
}

void TNexoDataObj::CheckStructureReach(const std::string& stype, const std::string& sname) {
  if (QvProvider->HasDefaultRole()) return;
  if (stype != "iviews") {
    AccessDocument(sname);
    return;
  }
  if (NexoCommonObj) NexoCommonObj->MakeInUserRoles();
  if (!QvProvider->CheckStructureAccess("iviews", sname)) {
    if (act) act->ValidationErrorInAction = true;
    throw QvException("User does not have access to this report...");
  }
}

std::string TNexoDataObj::CheckForAccess(const std::string& sname) {
  std::string result;
  if (QvProvider->HasDefaultRole()) return result;
  TXmlDoc doc = AccessDocument(sname);
  result = GetTransControlString("t", sname, doc.get());
  TransAccess = result;
  return result;
}

std::string TNexoDataObj::WriteRefusal(TDbCall& e, TWrite kind, double storedId) {
  std::string letter;
  if (!QvProvider->HasDefaultRole()) {
    TXmlDoc doc = AccessDocument(e.transid());
    std::vector<TTransCondition> conditions = ReadConditions(*doc, e.Struct.get());
    letter = LetterOn(e, conditions, storedId);
    if (&e == DbCall.get()) {
      conditions_ = std::move(conditions);
      accessChecked_ = true;
      TransAccess = letter;
    }
  }
  if (Allows(letter, kind)) return {};
  // As a hidden record's refusal: the action fails for the user's letter.
  if (act) act->ValidationErrorInAction = true;
  return kind == TWrite::Save ? kSaveRefusal : kDeleteRefusal;
}

namespace {

// The record's own values, read by the store, as outside values of parser p.
void RegisterReadValues(TDbCall& e, TDunmereEVAL& p) {
  for (const auto& f : e.Struct->flds) {
    if (f->AsGrid) continue;
    if (const PFieldRec rec = e.StoreData->GetFieldRec(f.get(), 1))
      p.RegisterOutsideVar(f->FieldName, VarTypeLetter(f->DataType), rec->Value);
  }
}

}  // namespace

std::string TNexoDataObj::ReadRecordLetter(TDbCall& e, const std::vector<TTransCondition>& conditions,
                                           TEVAL& values) {
  const double id = e.StoreData->LastSavedRecordId;
  const std::string stored =
      id > 0 && !e.StoreData->FieldList.empty() ? StoredRecordLetter(e, conditions, id, &values) : std::string();
  // A record read from nowhere its form stores it has only its values.
  return stored.empty() ? GetTransControl(conditions, values) : stored;
}

std::string TNexoDataObj::ReadRecordLetter(TDbCall& e) {
  if (!accessChecked_ || conditions_.empty() || &e != DbCall.get() || !e.Struct || !e.StoreData || !e.Parser) return {};
  TDunmereEVAL probe(QvProvider, gf());
  probe.Assign(e.Parser.get());
  RegisterReadValues(e, probe);
  return ReadRecordLetter(e, conditions_, probe);
}

void TNexoDataObj::GateEngine(TDbCall& e) {
  e.RecordMayBeLocked = [this, &e] { return ReadRecordLetter(e) != "n"; };
  e.StoredViewRefusal = [this, &e](double id) { return StoredReadRefusal(e, id); };
  e.SaveRefusal = [this](TDbCall& target) { return WriteRefusal(target, TWrite::Save); };
}

std::string TNexoDataObj::CheckLoadedRecordAccess() {
  if (!accessChecked_) return TransAccess;
  TDbCall& e = *DbCall;
  // The loaded record as it is stored decides, whatever the load's scripts
  // left.
  RegisterReadValues(e, *e.Parser);
  TransAccess = ReadRecordLetter(e, conditions_, *e.Parser);
  judgedRecord_ = e.StoreData->FieldList.empty() ? 0 : e.StoreData->LastSavedRecordId;
  if (RecordHidden()) {
    Trace("The user may not view this record; its values are not answered");
    DropReadRecord(e);
  }
  return TransAccess;
}

std::string TNexoDataObj::ReadRefusal(TDbCall& e) {
  if (QvProvider->HasDefaultRole() || !e.StoreData || e.StoreData->FieldList.empty()) return {};
  if (&e == DbCall.get()) {
    // The data object's own engine keeps the letter, as DoFormLoad's load does.
    if (!accessChecked_) CheckForAccess(e.transid());
    if (CheckLoadedRecordAccess() != "n") return {};
  } else {
    TXmlDoc doc = AccessDocument(e.transid());
    const std::vector<TTransCondition> conditions = ReadConditions(*doc, e.Struct.get());
    // Decided on a copy of e's variables, so that what runs on the record
    // afterwards sees them as the load left them.
    TDunmereEVAL probe(QvProvider, gf());
    probe.Assign(e.Parser.get());
    RegisterReadValues(e, probe);
    if (ReadRecordLetter(e, conditions, probe) != "n") return {};
    Trace("The user may not view this record; it is neither printed nor run on");
    DropReadRecord(e);
  }
  return ReadRefused();
}

std::string TNexoDataObj::ReadRefused() {
  // The action this fails fails for the user's letter, not for a lost
  // connection: its client is not told to try again.
  if (act) act->ValidationErrorInAction = true;
  return kReadRefusal;
}

std::string TNexoDataObj::StoredReadRefusal(TDbCall& of, double id) {
  if (!StoredRecordHidden(of, id)) return {};
  Trace("The user may not view this record; nothing of it is answered");
  return ReadRefused();
}

bool TNexoDataObj::StoredRecordHidden(TDbCall& of, double id) {
  if (QvProvider->HasDefaultRole() || id <= 0) return false;
  // The record this call has loaded and judged so.
  if (&of == DbCall.get() && id == judgedRecord_) return RecordHidden();
  TXmlDoc doc = AccessDocument(of.transid());
  return StoredRecordLetter(of, ReadConditions(*doc, of.Struct.get()), id) == "n";
}

bool TNexoDataObj::AnsweredRecordHidden(double id) {
  // Without conditions asked (the role "default", or no letter checked by
  // the call) no letter hides a record.
  return accessChecked_ && DbCall && StoredRecordHidden(*DbCall, id);
}

void TNexoDataObj::DropReadRecord(TDbCall& e) {
  e.StoreData->ClearFieldList();
  e.StoreData->RecordIdList.Clear();
}

bool TNexoDataObj::Allows(const std::string& letter, TWrite kind) {
  return letter.empty() || letter == "d" || (kind == TWrite::Save && letter == "e");
}

bool TNexoDataObj::SaveAllowed() const { return Allows(TransAccess, TWrite::Save); }

std::string TNexoDataObj::LetterOn(TDbCall& e, const std::vector<TTransCondition>& conditions,
                                   double storedId) {
  std::string letter = GetTransControl(conditions, *e.Parser);
  // The record as stored decides too: a condition of the role may hold on
  // the values kept, whatever the request sent.
  const double saved = e.StoreData->LastSavedRecordId;
  for (const double id : {saved, storedId == saved ? 0.0 : storedId}) {
    if (id <= 0) continue;
    const std::string stored = StoredRecordLetter(e, conditions, id);
    if (!stored.empty() && kLetterOrder.find(stored[0]) < kLetterOrder.find(letter[0]))
      letter = stored;
  }
  return letter;
}

std::string TNexoDataObj::StoredAttachmentRefusal(const std::string& form, const std::string& recordId) {
  if (QvProvider->HasDefaultRole()) return {};
  try {
    double id = 0;
    if (!TryTextToFloat(Trim(recordId), id)) return "Invalid record id : " + recordId;
    TDbCall engine;
    engine.Dbm = dbm;
    engine.qvprovider = QvProvider;
    engine.SetTransid(form);
    return StoredReadRefusal(engine, id);
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::unique_ptr<TDbCall> TNexoDataObj::StoredRecord(TDbCall& of, double id) {
  // No lock, no load scripts, and the call's variables as they are.
  auto stored = std::make_unique<TDbCall>();
  stored->Dbm = dbm;
  stored->qvprovider = QvProvider;
  stored->SetTransid(of.transid());
  // Under the record's lock, the record as the write before left it.
  stored->StoreData->SetReadLatest(of.StoreData && of.StoreData->ReadsLatest(id));
  stored->StoreData->LoadTrans(id);
  stored->Parser->Assign(of.Parser.get());
  return stored;
}

std::string TNexoDataObj::StoredRecordLetter(TDbCall& of,
                                             const std::vector<TTransCondition>& conditions,
                                             double id, TEVAL* values) {
  // The database's own comparison (its collation, its empty values), as
  // every list of the form filters with it.
  std::vector<TLetterCondition> sources;
  for (const TTransCondition& c : conditions) sources.push_back(c.source);
  std::unique_ptr<TXDS> q = dbm->GetXDS();
  q->SetBuffered(true);
  const std::string sql = StoredConditionsSql(sources, *of.Struct, *of.Parser, gf().dbase, IdText(id));
  q->SetSqlText(of.StoreData ? of.StoreData->LatestRead(sql, id) : sql);
  q->open();
  if (q->isempty()) return {};
  std::vector<bool> onRow(conditions.size());
  std::vector<bool> held(conditions.size());
  for (size_t n = 0; n < conditions.size(); ++n) {
    onRow[n] = OnPrimaryRow(sources[n], *of.Struct);
    if (onRow[n]) held[n] = q->fieldbyname("qvc" + std::to_string(n)).AsInteger() == 1;
  }
  q->close();
  std::unique_ptr<TDbCall> stored;
  const auto holds = [&](size_t n) -> bool {
    if (!conditions[n].fault.empty()) return true;
    if (onRow[n]) return held[n];
    if (!values) {
      // The record's values in place of the submitted ones.
      stored = StoredRecord(of, id);
      for (const auto& f : stored->Struct->flds) {
        if (f->AsGrid) continue;
        const PFieldRec rec = stored->StoreData->GetFieldRec(f.get(), 1);
        stored->Parser->RegisterOutsideVar(f->FieldName, VarTypeLetter(f->DataType),
                                           rec ? rec->Value : std::string());
      }
      values = stored->Parser.get();
    }
    return Holds(conditions[n], *values);
  };
  return StrictestLetter(conditions, holds);
}

std::string TNexoDataObj::ViewableRecordsFilter(const std::string& sname) {
  if (QvProvider->HasDefaultRole()) return {};
  return FrameCondStr(*AccessDocument(sname), sname);
}

std::string TNexoDataObj::GetTransControlString(const std::string& mode,
                                                const std::string& formid,
                                                const pugi::xml_document* doc) {
  std::string result;
  if (!doc || !doc->document_element()) return result;
  Trace("Executing GetTransControlString");
  conditions_ = ReadConditions(*doc, formid.empty() ? nullptr : LetterForm(formid));
  accessChecked_ = true;
  if (mode == "t") return GetTransControl(conditions_, Parser());
  return FrameCondStr(*doc, formid);
}

std::vector<TNexoDataObj::TTransCondition> TNexoDataObj::ReadConditions(const pugi::xml_document& doc,
                                                                         TStructDef* form) {
  std::vector<TTransCondition> conditions;
  for (const TLetterCondition& c : ReadLetterConditions(doc)) {
    std::string fault = form ? LetterFault(c, *form) : std::string();
    if (!fault.empty() && RestrictingLetter(c.a)) ReportUnappliedLetter(gf(), form->Transid, c, fault);
    conditions.push_back({ConvertToExprg(c.f, c.d, c.op, c.low, c.high), c.a, c, std::move(fault),
                          LetterVariableNames(c, form)});
  }
  return conditions;
}

TStructDef* TNexoDataObj::LetterForm(const std::string& sname) {
  if (DbCall && DbCall->Struct && SameText(DbCall->transid(), sname)) return DbCall->Struct.get();
  if (letterForm_ && letterForm_->Struct && SameText(letterForm_->transid(), sname)) return letterForm_->Struct.get();
  try {
    letterForm_ = std::make_unique<TDbCall>();
    letterForm_->Dbm = dbm;
    letterForm_->qvprovider = QvProvider;
    letterForm_->SetTransid(sname);
  } catch (const std::exception& e) {
    Trace(std::string("The letters of ") + sname + " are judged on no form: " + e.what());
    letterForm_.reset();
    return nullptr;
  }
  return letterForm_->Struct.get();
}

std::string TNexoDataObj::ConvertToExprg(const std::string& f, const std::string& d,
                                         const std::string& op, const std::string& low,
                                         const std::string& high) {
  Trace("Executing ConvertToExprg");
  const std::string x = Operand(d, low);
  if (op == "le" || op == "ge") {
    const char* cmp = op == "le" ? "<" : ">";
    return "iif ((" + Compare(f, cmp, x) + ") | (" + Compare(f, "=", x) + "), {T} , {F})";
  }
  if (op == "ne") return Iif(Compare(f, "#", x));
  if (op == "eq") return Iif(Compare(f, "=", x));
  if (op == "lt") return Iif(Compare(f, "<", x));
  if (op == "gt") return Iif(Compare(f, ">", x));
  if (op == "isempty") return "isemptyvalue (" + f + " , {" + d + "})";
  if (op == "btw") {
    // Both bounds included, as SQL's between; each side grouped, since "&"
    // binds before "|".
    const std::string y = Operand(d, high);
    return "iif (((" + Compare(f, ">", x) + ") | (" + Compare(f, "=", x) + ")) & ((" +
           Compare(f, "<", y) + ") | (" + Compare(f, "=", y) + ")), {T} , {F})";
  }
  if (op == "in" || op == "notin") {
    // The field's value among the listed ones (or none of them), as SQL's in.
    const bool in = op == "in";
    std::string test;
    for (const std::string& item : LetterListItems(low)) {
      if (!test.empty()) test += in ? " | " : " & ";
      test += "(" + Compare(f, in ? "=" : "#", Operand(d, item)) + ")";
    }
    if (test.empty()) return {};
    return "iif (" + test + ", {T} , {F})";
  }
  return {};
}

bool TNexoDataObj::Holds(const TTransCondition& c, TEVAL& parser) {
  // The session's values of the names it reads, on a copy of the record's
  // values: what the request sent under such a name counts not. Values that
  // cannot be read fail the call, which then answers nothing.
  std::unique_ptr<TEVAL> judged;
  if (!c.sessionNames.empty()) {
    judged = std::make_unique<TEVAL>(parser.qvp, parser.gf(), parser);
    for (const std::string& name : c.sessionNames) {
      const TLetterValue v = LetterVariable(parser, name);
      judged->RegisterVar(Trim(name), v.type, v.value);
    }
  }
  TEVAL& on = judged ? *judged : parser;
  try {
    return on.Evaluate(c.expression) && on.Value == "T";
  } catch (const std::exception& x) {
    Trace(std::string("Access condition not evaluated: ") + x.what());
    return false;
  }
}

std::string TNexoDataObj::GetTransControl(const std::vector<TTransCondition>& conditions,
                                          TEVAL& parser) {
  Trace("Executing GetTransControl");
  return StrictestLetter(conditions, [&](size_t n) { return Holds(conditions[n], parser); });
}

std::string TNexoDataObj::StrictestLetter(const std::vector<TTransCondition>& conditions,
                                          const std::function<bool(size_t)>& holds) {
  size_t best = kLetterOrder.size();
  for (size_t n = 0; n < conditions.size(); ++n) {
    const TTransCondition& c = conditions[n];
    if (c.letter.size() != 1) continue;
    size_t rank = kLetterOrder.find(c.letter[0]);
    if (rank == std::string_view::npos) continue;
    // A restricting condition that cannot be applied hides, whatever the
    // record holds; otherwise one the expression language does not spell
    // never holds.
    const bool hides = !c.fault.empty() && RestrictingLetter(c.letter);
    if (hides) rank = 0;
    else if (c.expression.empty() || !c.fault.empty()) continue;
    if (rank >= best || (!hides && !holds(n))) continue;
    best = rank;
    if (rank == 0) break;
  }
  return best == kLetterOrder.size() ? "d" : std::string(1, kLetterOrder[best]);
}

std::string TNexoDataObj::ConvertToCondStr(const std::string& f, const std::string& d,
                                           const std::string& op, const std::string& low,
                                           const std::string& high) {
  Trace("Executing ConvertToCondStr");
  return HidingConditionSql(gf().dbase, {f, d, op, "n", low, high, {}, {}});
}

std::string TNexoDataObj::FrameCondStr(const pugi::xml_document& access, const std::string& formid) {
  Trace("Executing FrameCondStr function");
  TDbCall form;
  form.Dbm = dbm;
  form.qvprovider = QvProvider;
  form.SetTransid(formid);
  return ViewableRecordsSql(access, *form.Struct, *form.Parser, gf().dbase);
}

}  // namespace qv
