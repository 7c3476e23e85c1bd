// TNexoDataObj: access to a form and the transaction-control letter of the
// user for a record, from the conditions of the role's access rows, in the
// expression language (evaluated on the record) and as SQL filters.
#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "expression/uDunmereEval.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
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

// SQL text of one value of a condition, for engine dbType.
std::string SqlValue(const std::string& dbType, const std::string& d, const std::string& v) {
  if (d == "d")
    return IsMySqlFamily(dbType) ? "str_to_date(" + QuotedSqlText(dbType, v) + ",'%d/%m/%Y')"
                                 : "to_date(" + QuotedSqlText(dbType, v) + ",'dd/mm/yyyy')";
  double number = 0;
  // A number (or a ":" reference, which FrameCondStr fills) stands bare;
  // any other text is data, never SQL.
  if (d == "n" && (v.starts_with(':') || ReadPlainDecimal(Trim(v), '.', number))) return Trim(v);
  return QuotedSqlText(dbType, v);
}

std::vector<std::string> ListItems(const std::string& text) {
  std::vector<std::string> items;
  for (std::string& item : SplitAt(text, ',')) {
    if (item.empty()) break;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::unique_ptr<pugi::xml_document> TNexoDataObj::AccessDocument(const std::string& sname) {
  if (NexoCommonObj) NexoCommonObj->MakeInUserRoles();
  TXmlDoc doc = QvProvider->CheckStructureAccess("tstructs", sname);
  if (!doc) throw QvException("User does not have access to this structure...");
  return doc;
}

void TNexoDataObj::CheckStructureReach(const std::string& stype, const std::string& sname) {
  if (QvProvider->HasDefaultRole()) return;
  if (stype != "iviews") {
    AccessDocument(sname);
    return;
  }
  if (NexoCommonObj) NexoCommonObj->MakeInUserRoles();
  if (!QvProvider->CheckStructureAccess("iviews", sname)) throw QvException("User does not have access to this report...");
}

std::string TNexoDataObj::CheckForAccess(const std::string& sname) {
  std::string result;
  if (QvProvider->HasDefaultRole()) return result;
  TXmlDoc doc = AccessDocument(sname);
  result = GetTransControlString("t", "", doc.get());
  TransAccess = result;
  return result;
}

std::string TNexoDataObj::WriteRefusal(TDbCall& e, TWrite kind, double storedId) {
  std::string letter;
  if (!QvProvider->HasDefaultRole()) {
    TXmlDoc doc = AccessDocument(e.transid());
    std::vector<TTransCondition> conditions = ReadConditions(*doc, nullptr, nullptr);
    letter = LetterOn(e, conditions, storedId);
    if (&e == DbCall.get()) {
      conditions_ = std::move(conditions);
      accessChecked_ = true;
      TransAccess = letter;
    }
  }
  if (Allows(letter, kind)) return {};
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

std::string TNexoDataObj::ReadRecordLetter(TDbCall& e) {
  if (!accessChecked_ || conditions_.empty() || &e != DbCall.get() || !e.Struct || !e.StoreData || !e.Parser) return {};
  TDunmereEVAL probe(QvProvider, gf());
  probe.Assign(e.Parser.get());
  RegisterReadValues(e, probe);
  return GetTransControl(conditions_, probe);
}

void TNexoDataObj::GateEngine(TDbCall& e) {
  e.RecordMayBeLocked = [this, &e] { return ReadRecordLetter(e) != "n"; };
  e.StoredViewRefusal = [this, &e](double id) { return StoredReadRefusal(e, id); };
  e.SaveRefusal = [this](TDbCall& target) { return WriteRefusal(target, TWrite::Save); };
}

std::string TNexoDataObj::CheckLoadedRecordAccess() {
  if (!accessChecked_) return TransAccess;
  TDbCall& e = *DbCall;
  // The loaded record's own values decide, whatever the load's scripts left.
  RegisterReadValues(e, *e.Parser);
  TransAccess = GetTransControl(conditions_, *e.Parser);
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
    const std::vector<TTransCondition> conditions = ReadConditions(*doc, nullptr, nullptr);
    // Decided on a copy of e's variables, so that what runs on the record
    // afterwards sees them as the load left them.
    TDunmereEVAL probe(QvProvider, gf());
    probe.Assign(e.Parser.get());
    RegisterReadValues(e, probe);
    if (GetTransControl(conditions, probe) != "n") return {};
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
  if (QvProvider->HasDefaultRole() || id <= 0) return {};
  return ReadRefusal(*StoredRecord(of, id));
}

void TNexoDataObj::DropReadRecord(TDbCall& e) {
  e.StoreData->ClearFieldList();
  e.StoreData->RecordIdList.Clear();
}

std::string TNexoDataObj::CheckSaveAccess() {
  if (!accessChecked_) return TransAccess;
  TransAccess = LetterOn(*DbCall, conditions_, 0);
  return TransAccess;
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

std::unique_ptr<TDbCall> TNexoDataObj::StoredRecord(TDbCall& of, double id) {
  // No lock, no load scripts, and the call's variables as they are.
  auto stored = std::make_unique<TDbCall>();
  stored->Dbm = dbm;
  stored->qvprovider = QvProvider;
  stored->SetTransid(of.transid());
  stored->StoreData->LoadTrans(id);
  stored->Parser->Assign(of.Parser.get());
  return stored;
}

std::string TNexoDataObj::StoredRecordLetter(TDbCall& of,
                                             const std::vector<TTransCondition>& conditions,
                                             double id) {
  // The record's values in place of the submitted ones.
  const std::unique_ptr<TDbCall> stored = StoredRecord(of, id);
  if (stored->StoreData->FieldList.empty()) return {};
  for (const auto& f : stored->Struct->flds) {
    if (f->AsGrid) continue;
    const PFieldRec rec = stored->StoreData->GetFieldRec(f.get(), 1);
    stored->Parser->RegisterOutsideVar(f->FieldName, VarTypeLetter(f->DataType),
                                       rec ? rec->Value : std::string());
  }
  return GetTransControl(conditions, *stored->Parser);
}

std::string TNexoDataObj::ViewableRecordsFilter(const std::string& sname) {
  if (QvProvider->HasDefaultRole()) return {};
  const TXmlDoc doc = AccessDocument(sname);
  TStringList sqlConditions, tuples;
  ReadConditions(*doc, &sqlConditions, &tuples);
  return FrameCondStr(sqlConditions, tuples, sname);
}

std::string TNexoDataObj::GetTransControlString(const std::string& mode,
                                                const std::string& formid,
                                                const pugi::xml_document* doc) {
  std::string result;
  if (!doc || !doc->document_element()) return result;
  Trace("Executing GetTransControlString");
  TStringList sqlConditions, tuples;
  conditions_ = ReadConditions(*doc, &sqlConditions, &tuples);
  accessChecked_ = true;
  if (mode == "t") return GetTransControl(conditions_, Parser());
  return FrameCondStr(sqlConditions, tuples, formid);
}

std::vector<TNexoDataObj::TTransCondition> TNexoDataObj::ReadConditions(
    const pugi::xml_document& doc, TStringList* sqlConditions, TStringList* tuples) {
  std::vector<TTransCondition> conditions;
  for (pugi::xml_node role : doc.document_element().children()) {
    const pugi::xml_node tc = role.first_child().child("tc");
    if (!tc) continue;
    for (pugi::xml_node c : tc.children()) {
      if (c.type() != pugi::node_element) continue;
      const std::string f = c.attribute("f").value();
      const std::string d = c.attribute("d").value();
      const std::string op = c.attribute("op").value();
      const std::string a = c.attribute("a").value();
      const std::string text = c.text().get();
      std::string low = text, high;
      if (op == "btw") {
        low = TGeneralFunctions::GetNthString(text, 1);
        high = TGeneralFunctions::GetNthString(text, 2);
      }
      conditions.push_back({ConvertToExprg(f, d, op, low, high), a});
      if (a == "n" && sqlConditions && tuples) {
        sqlConditions->Add(ConvertToCondStr(f, d, op, low, high));
        tuples->Add(f + "," + d + "," + low + "," + high);
      }
    }
  }
  return conditions;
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
    for (const std::string& item : ListItems(low)) {
      if (!test.empty()) test += in ? " | " : " & ";
      test += "(" + Compare(f, in ? "=" : "#", Operand(d, item)) + ")";
    }
    if (test.empty()) return {};
    return "iif (" + test + ", {T} , {F})";
  }
  return {};
}

std::string TNexoDataObj::GetTransControl(const std::vector<TTransCondition>& conditions,
                                          TEVAL& parser) {
  Trace("Executing GetTransControl");
  size_t best = kLetterOrder.size();
  for (const TTransCondition& c : conditions) {
    if (c.expression.empty() || c.letter.size() != 1) continue;
    const size_t rank = kLetterOrder.find(c.letter[0]);
    if (rank == std::string_view::npos) continue;
    bool holds = false;
    try {
      holds = parser.Evaluate(c.expression) && parser.Value == "T";
    } catch (const std::exception& x) {
      Trace(std::string("Access condition not evaluated: ") + x.what());
    }
    if (!holds) continue;
    best = std::min(best, rank);
    if (rank == 0) break;
  }
  return best == kLetterOrder.size() ? "d" : std::string(1, kLetterOrder[best]);
}

std::string TNexoDataObj::ConvertToCondStr(const std::string& f, const std::string& d,
                                           const std::string& op, const std::string& low,
                                           const std::string& high) {
  Trace("Executing ConvertToCondStr");
  const std::string p = "$$" + Trim(f) + "$$";
  const std::string& db = gf().dbase;
  std::string v;
  if (op == "in" || op == "notin") {
    for (const std::string& item : ListItems(low)) v += (v.empty() ? "" : ",") + SqlValue(db, d, item);
  } else {
    v = SqlValue(db, d, low);
  }
  if (op == "le") return "not(" + p + " <= " + v + ")";
  if (op == "ge") return "not(" + p + " >= " + v + ")";
  if (op == "ne") return "not(" + p + " != " + v + ")";
  if (op == "eq") return "not(" + p + " = " + v + ")";
  if (op == "lt") return "not(" + p + " < " + v + ")";
  if (op == "gt") return "not(" + p + " > " + v + ")";
  // Empty as the expression language reads it: no value, blanks, or a
  // number's zero.
  if (op == "isempty") {
    if (d == "n") return "not(" + p + " is null or " + p + " = 0)";
    if (d == "c" || d == "t") return "not(" + p + " is null or trim(" + p + ") = '')";
    return "not(" + p + " is null)";
  }
  if (op == "in") return "not(" + p + " in (" + v + "))";
  if (op == "notin") return "not(" + p + " not in (" + v + "))";
  if (op == "btw") {
    return "not(" + p + " between " + SqlValue(db, d, low) + " and " + SqlValue(db, d, high) + ")";
  }
  return {};
}

std::string TNexoDataObj::FrameCondStr(const TStringList& conditions, const TStringList& tuples,
                                       const std::string& formid) {
  Trace("Executing FrameCondStr function");
  TDbCall form;
  form.Dbm = dbm;
  form.qvprovider = QvProvider;
  form.SetTransid(formid);
  TStructDef& sd = *form.Struct;
  const auto column = [&](const std::string& name, bool sourceTable) -> std::string {
    const pFld f = sd.GetField(name);
    if (!f) return {};
    const std::string table = sourceTable && f->SourceKey ? f->Sourcetable : f->Tablename;
    return table + "." + f->FieldName;
  };
  // A reference is a field's column or, for any other name, the variable's
  // value as data (quoted for the engine), never SQL text.
  const auto reference = [&](std::string& cond, const std::string& value, const std::string& d,
                             bool sourceTable) {
    if (value.empty() || value[0] != ':') return;
    const std::string name = value.substr(1, 99);
    std::string replacement = column(name, sourceTable);
    const bool quoted = d == "c" || d == "d";
    const std::string target = quoted ? "'" + value + "'" : value;
    if (replacement.empty()) {
      const std::string v = form.Parser->GetVarValue(name);
      const char type = VarTypeLetter(form.Parser->LastVarType);
      replacement = quoted ? "'" + form.Parser->OutsideSqlValue(name, v, type, true) + "'"
                           : form.Parser->OutsideSqlValue(name, v, type, false);
    }
    cond = TGeneralFunctions::FindAndReplace(cond, target, replacement);
  };
  std::string result;
  for (size_t i = 0; i < conditions.Count() && i < tuples.Count(); ++i) {
    std::string cond = conditions[i];
    const std::string f = TGeneralFunctions::GetNthString(tuples[i], 1);
    const std::string d = TGeneralFunctions::GetNthString(tuples[i], 2);
    const std::string low = TGeneralFunctions::GetNthString(tuples[i], 3);
    const std::string high = TGeneralFunctions::GetNthString(tuples[i], 4);
    const std::string col = column(f, true);
    if (!col.empty()) cond = TGeneralFunctions::FindAndReplace(cond, "$$" + Trim(f) + "$$", col);
    reference(cond, low, d, true);
    reference(cond, high, d, false);
    // A condition of an operator the filter does not know hides nothing, as
    // its expression never holds.
    if (!Trim(cond).empty()) result += " and " + cond;
  }
  return result.empty() ? result : result.substr(5);
}

}  // namespace qv
