// TEVAL: numbers of auto-numbered fields drawn at the end of a save from the
// sequence table, under the engine's row lock.
#include <cmath>
#include <cstdint>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse_Packs.h"
#include "expression/uParse_Sequence.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// The counter of a sequence row; a stored number such as "7.0000" reads as 7.
int64_t CounterOf(const std::string& text) {
  // The text must read as a number once trimmed; anything else raises an error that quotes it, so
  // a damaged row draws no number.
  double value = 0;
  if (!TryTextToFloat(Trim(text), value)) throw QvException("The sequence counter '" + text + "' is not a number");
  // Rounding instead of a plain cast keeps a counter held as a floating value right: 6.9999999
  // gives 7, where cutting would give 6.
  return static_cast<int64_t>(std::llround(value));
}

// Zeros fill the number up to the given digits but nothing is cut off: INV/ with 7 and 4 digits
// gives INV/0007, while 12345 with 4 digits stays 12345. Zero or negative digits mean no padding.
std::string Numbered(const std::string& prefix, int64_t number, int digits) {
  const std::string n = std::to_string(number);
  const size_t width = digits > 0 ? static_cast<size_t>(digits) : 0;
  return prefix + (n.size() < width ? std::string(width - n.size(), '0') : std::string()) + n;
}

// Fills the placeholders of SequenceCondition. The values are lowercased because the columns are
// compared through the engine's lowering function, and withPrefix has to be true exactly when the
// condition names :qv_p.
qv::sql::Params KeyParams(const TAutoGenRec& rec, bool withPrefix) {
  qv::sql::Params params{{"qv_t", qv::sql::ParamType::Text, LowerCase(rec.Transid)},
                         {"qv_f", qv::sql::ParamType::Text, LowerCase(rec.FieldName)}};
  if (withPrefix) params.push_back({"qv_p", qv::sql::ParamType::Text, LowerCase(rec.Prefix)});
  return params;
}

// The statement text has to be set first, since the parameters are looked up by name. A parameter
// without a value is bound as an empty string.
void Bind(TXDS& q, const qv::sql::Params& params) {
  for (const auto& p : params) q.parambyname(p.name).SetAsString(p.value.value_or(""));
}

// A missing column or a blank value counts as 0, which Numbered takes as no padding. The query has
// to stand on the sequence row.
int DigitsOf(TXDS& q) {
  auto f = q.findfield("noofdigits");
  if (!f || Trim(f->AsString()).empty()) return 0;
  return static_cast<int>(CounterOf(f->AsString()));
}

}  // namespace

// withPrefixOnly decides before active does. An active row is found without looking at its prefix,
// so the prefix put before the number comes from the record and not from the row.
std::string SequenceCondition(std::string_view lower, bool active, bool withPrefixOnly) {
  const std::string L(lower);
  std::string c = L + "(TRANSTYPE) = :qv_t and " + L + "(FIELDNAME) = :qv_f";
  if (withPrefixOnly) return c + " and " + L + "(prefix) = :qv_p";
  return c + (active ? " and ACTIVESEQUENCE = 'T'" : " and " + L + "(prefix) = :qv_p");
}

// The place of the lock differs: SQL Server takes it as a hint after the table name, the last
// branch appends it to the condition. No blank is added there, so forupdate must bring its own,
// and schema must likewise end with its separator.
std::string SequenceLockSql(std::string_view dbType, std::string_view forupdate, std::string_view schema,
                            std::string_view condition) {
  const std::string table = UpperCase(schema) + "SEQUENCE";
  if (dbType == "ms sql") return "Select * FROM " + table + " " + std::string(forupdate) + " WHERE " + std::string(condition);
  if (dbType == "access") return "Select * FROM " + table + " WHERE " + std::string(condition);
  return "Select * FROM " + table + " WHERE " + std::string(condition) + std::string(forupdate);
}

// Draws or copies the number, then writes it into the saved row. The value is stored in the record
// before posting because later records find it there through GetParentValue; a parent must
// therefore be handled before the records that depend on it.
void TEVAL::AutoGenPost(TAutoGenRec* arec, TQvProvider* provider) {
  if (!arec) return;
  if (provider && provider != qvp) qvp = provider;
  autorec = arec;
  if (!ModTable) ModTable = std::make_unique<TXDS>("ModTable", dbm().Connection, &gf_);
  const std::string value = arec->RType == "auto" ? GetLastNo(*arec) : GetParentValue(*arec);
  arec->Value = value;
  // The key column is the table name followed by id, so record 101 of inv is edited where invid =
  // 101.
  ModTable->Edit(arec->Schema + arec->TableName, arec->TableName + "id = :qv_recid",
                 {{"qv_recid", qv::sql::ParamType::Number, FloatToFixedText(arec->RecordId)}});
  ModTable->Submit(arec->FieldName, value, "c");
  ModTable->Post();
}

// The row's lastno is the next number to hand out: 7 is returned and 8 is stored. The row lock
// lasts until the transaction ends, so the draw belongs inside the save's transaction.
std::string TEVAL::GetLastNo(TAutoGenRec& rec) {
  TDBManager& m = dbm();
  const std::string dbType = m.Connection->DbType;
  const std::string condition = SequenceCondition(gf_.SQLLower, rec.Active, false);
  const qv::sql::Params params = KeyParams(rec, !rec.Active);
  if (!QLockSeq) QLockSeq = std::make_unique<TXDS>("QLockSeq", m.Connection, &gf_);
  if (!QSeq) QSeq = std::make_unique<TXDS>("QSeq", m.Connection, &gf_);
  // Access has no row lock: the counter moves only from the value read, and a
  // save that lost the race reads again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Both queries are kept between calls and attempts, so each is closed before it gets a new
    // text.
    QLockSeq->close();
    QLockSeq->SetSqlText(SequenceLockSql(dbType, gf_.forupdate, rec.Schema, condition));
    Bind(*QLockSeq, params);
    QLockSeq->open();
    if (QLockSeq->isempty())
      throw QvException("No sequence row for the field " + rec.FieldName + " of " + rec.Transid +
                        (rec.Active ? std::string() : " with the prefix " + rec.Prefix) +
                        "; the number cannot be drawn");
    const int64_t n = CounterOf(QLockSeq->fieldbyname("lastno").AsString());
    const int digits = DigitsOf(*QLockSeq);
    // With a prefix field the locked row itself does not move; the number comes from a separate
    // row for each prefix. The row must still exist and hold a readable counter, as both were
    // checked above.
    if (!rec.PrefixField.empty()) return GetPrefixFieldValue(rec);
    std::string update = "update " + rec.Schema + "sequence set lastno = " + std::to_string(n + 1) + " where " + condition;
    // Only the row read moves, when several meet the condition.
    if (const auto key = QLockSeq->findfield("sequenceid"); key && !Trim(key->AsString()).empty())
      update += " and sequenceid = " + FloatToFixedText(key->AsFloat());
    if (dbType == "access") update += " and lastno = " + std::to_string(n);
    QSeq->close();
    QSeq->SetSqlText(update);
    Bind(*QSeq, params);
    // On Access no updated row means another save moved the counter first, and the loop reads
    // again. The other engines return on the first pass.
    if (QSeq->execsql() > 0 || dbType != "access") return Numbered(rec.Prefix, n, digits);
  }
  // Reached on Access alone, after ten lost attempts.
  throw QvException("The sequence of " + rec.FieldName + " of " + rec.Transid + " is too busy; try again");
}

// PrefixField holds a name, a first number and a digit count. With branch,100,5 and the prefix B1
// the first call inserts a row with lastno 101 and returns B100100; the next reads 101 and returns
// B100101. Left out, the first number is 1 and the digits 0.
std::string TEVAL::GetPrefixFieldValue(TAutoGenRec& rec) {
  TDBManager& m = dbm();
  const std::string dbType = m.Connection->DbType;
  const std::vector<std::string> items = SplitAt(rec.PrefixField, ',');
  const std::string first = items.size() > 1 && !Trim(items[1]).empty() ? Trim(items[1]) : "1";
  const int digits = items.size() > 2 && !Trim(items[2]).empty() ? TextToInt(items[2]) : 0;
  const std::string condition = SequenceCondition(gf_.SQLLower, false, true);
  const qv::sql::Params params = KeyParams(rec, true);
  const std::string table = UpperCase(rec.Schema) + "SEQUENCE";
  QSeq->close();
  QSeq->SetSqlText("Select * FROM " + table + " WHERE " + condition);
  Bind(*QSeq, params);
  QSeq->open();
  if (QSeq->isempty()) {
    // The first number is handed out by this very call, so the new row stores the one after it.
    const int64_t start = CounterOf(first);
    const double id = m.Gen_id(m.Connection);
    TXDS insert("QSeqInsert", m.Connection, &gf_);
    insert.SetSqlText("insert into " + table +
                      "(sequenceid, prefix,transtype,fieldname,activesequence,description,prefixfield,lastno,noofdigits) "
                      "values(:qv_id,:qv_prefix,:qv_trans,:qv_field,'F','~dynamic prefix','''',:qv_next,:qv_digits)");
    insert.parambyname("qv_id").SetAsNumber(FloatToFixedText(id));
    insert.parambyname("qv_prefix").SetAsString(rec.Prefix);
    insert.parambyname("qv_trans").SetAsString(rec.Transid);
    insert.parambyname("qv_field").SetAsString(rec.FieldName);
    insert.parambyname("qv_next").SetAsNumber(std::to_string(start + 1));
    insert.parambyname("qv_digits").SetAsNumber(std::to_string(digits));
    std::string error;
    if (Tolerate([&] { insert.execsql(); }, error)) return rec.Prefix.empty() ? std::string() : Numbered(rec.Prefix, start, digits);
    gf_.DoDebug.Log(gf_.Qvp_logstr + "\\uParse\\GetPrefixFieldValue - " + error);
    // Another save made the row meanwhile: number from it under the lock.
    if (LowerCase(error).find("unique") == std::string::npos && LowerCase(error).find("duplicate") == std::string::npos)
      throw QvException(error);
  }
  // The first look at the row took no lock, so the counter is read again here under it before it
  // is used.
  QLockSeq->close();
  QLockSeq->SetSqlText(SequenceLockSql(dbType, gf_.forupdate, rec.Schema, condition));
  Bind(*QLockSeq, params);
  QLockSeq->open();
  // An empty prefix gives an empty value and leaves the counter where it is.
  if (QLockSeq->isempty() || rec.Prefix.empty()) return {};
  const int64_t n = CounterOf(QLockSeq->fieldbyname("lastno").AsString());
  // Once the row exists its own digit count applies, not the one in PrefixField.
  const int rowDigits = DigitsOf(*QLockSeq);
  QSeq->close();
  QSeq->SetSqlText("update " + rec.Schema + "sequence set lastno = " + std::to_string(n + 1) + " where " + condition);
  Bind(*QSeq, params);
  QSeq->execsql();
  return Numbered(rec.Prefix, n, rowDigits);
}

// The first matching record wins, and names are compared with their case. No list or no match
// gives an empty value, which AutoGenPost then writes to the field.
std::string TEVAL::GetParentValue(const TAutoGenRec& rec) const {
  if (!gf_.AutoGenData) return {};
  for (const auto& r : *gf_.AutoGenData)
    if (r->Transid == rec.ParentTransid && r->FieldName == rec.ParentFldName) return r->Value;
  return {};
}

}  // namespace qv
