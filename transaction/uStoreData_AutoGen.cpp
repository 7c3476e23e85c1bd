// TStoreData: auto-numbering. Numbers come from the counter rows of the
// sequence table, drawn inside the save's transaction with the row locked;
// previews read without locking. Every value from the form or the user is
// bound, never pasted into the statements.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

using qv::sql::Param;
using qv::sql::ParamType;

namespace {

// MySQL opens are tried up to 99 times in a row with no pause between them; other databases get
// one try.
constexpr int kMySqlTries = 99;
// Passes 1 to 9 may replace a taken number; one still taken on pass 10 ends the save with an
// error.
constexpr int kUniquePasses = 10;

// The stored lastno is the number to hand out next, not the last one used. Prefix "INV", lastno
// "42" and 5 digits give "INV00042".
std::string Numbered(const std::string& prefix, const std::string& lastno, int digits) {
  return prefix + TGeneralFunctions::LeftPad(Trim(lastno), digits, '0');
}

}  // namespace

// The name becomes part of the statement text, where a table name cannot be bound, so it is
// checked before any caller uses it. The transaction's own field wins over the default "Sequence".
std::string TStoreData::SequenceTableName() {
  std::string name;
  if (structdef->GetField("Qvp_SeqTable")) name = Trim(GetFieldValue("Qvp_SeqTable", 1));
  if (name.empty()) name = "Sequence";
  // The name may come from the transaction itself: it must name a real table.
  if (!SameText(name, seqTable_)) {
    CheckTableName(UpperCase(fCompanyName) + name, "Sequence");
    // Remembered only once the check has returned, so a name that fails is checked again on the
    // next call, while a repeated good name skips the check.
    seqTable_ = name;
  }
  return name;
}

// Reopens the same statement with the same parameters until it succeeds or the tries run out, then
// lets the last exception through. Only QvException is retried; other exceptions leave at once.
void TStoreData::OpenWithRetry(TXDS& ds) {
  const int tries = connection->IsMySql() ? kMySqlTries : 1;
  for (int attempt = 1;; ++attempt) {
    try {
      ds.open();
      return;
    } catch (const QvException&) {
      ds.close();
      if (attempt >= tries) throw;
    }
  }
}

std::string TStoreData::ProvisionalNumber() {
  const std::string number =
      TGeneralFunctions::LeftPad(std::to_string(connection->ConnectNo), 4, '0') +
      TGeneralFunctions::LeftPad(std::to_string(gf().AutoMemNo), 3, '0');
  ++gf().AutoMemNo;
  return number;
}

// Queues what identifies a provisional number: its transaction type, field, table, record and the
// prefix it was meant for. The list in gf() is created on first use and owns its records.
// GetLastNo passes an empty PrefixField; GetPrefixFieldValue passes the dynamic spec without its
// colon.
void TStoreData::AddPendingNumber(const std::string& FieldName, const std::string& Prefix,
                                  const std::string& PrefixField, const std::string& MemNo,
                                  bool Active) {
  if (!gf().AutoGenData) gf().AutoGenData = std::make_unique<TAutoGenList>();
  auto rec = std::make_unique<TAutoGenRec>();
  rec->Transid = fTransType;
  rec->FieldName = LowerCase(FieldName);
  rec->Prefix = Prefix;
  rec->PrefixField = PrefixField;
  rec->Schema = fCompanyName;
  rec->TableName = TableName;
  rec->RType = "auto";
  rec->MemNo = MemNo;
  rec->RecordId = NewRecId;
  rec->Rowno = 1;
  rec->Active = Active;
  rec->RecordidUpdated = true;
  gf().AutoGenData->push_back(std::move(rec));
}

// The drawn dataset must still be open on its row, because the key is read from it here. If it has
// no sequenceid, or a blank one, the drawing condition itself selects what is updated.
void TStoreData::RaiseLastNo(const std::string& table, const SqlCond& where, int64_t next,
                             const TXDS& drawn) {
  // Several rows may meet the drawing condition (two active rows of one
  // field): only the row the number came from moves, named by its key.
  SqlCond row = where;
  if (const auto key = drawn.findfield("sequenceid"); key && !Trim(key->AsString()).empty())
    row = {"sequenceid = :qv_seqid", {{"qv_seqid", qv::sql::ParamType::Number, Trim(key->AsString())}}};
  // A separate dataset runs the update, so the drawn one stays open and its row stays readable for
  // the caller.
  std::unique_ptr<TXDS> update = dbm().GetXDS();
  update->SetSqlText("update " + table + " set lastno = " + std::to_string(next) + " where " +
                     row.text);
  update->AssignParams(row.params);
  update->execsql();
}

// The callback is optional. A non-empty reply is taken as an error text and raised, which stops
// the draw.
void TStoreData::AskRefreshAutoGen(const std::string& FieldName, const std::string& number) {
  if (!RefreshAutoGen) return;
  const std::string reply = RefreshAutoGen(ModTable.get(), LowerCase(FieldName), number);
  if (!reply.empty()) throw QvException(reply);
}

// With OnlyGet the next number is shown without locking or raising the counter; otherwise it is
// drawn. The counter row is picked by the field's defined prefix field, else by the user's own
// prefix, else by the active flag. A field that is not auto-numbered gives an empty string.
std::string TStoreData::GetLastNo(const std::string& FieldName, bool OnlyGet) {
  LoadAutoGenDefs();
  const std::string f = LowerCase(FieldName);
  const int i = AutogenFields.IndexOf(f);
  if (i < 0) return "";
  const std::string t = Autogentransid[i];
  const std::string name = SequenceTableName();
  const std::string T = UpperCase(fCompanyName) + name;
  const std::string L = gf().SQLLower;
  const bool drawing = !OnlyGet;
  const bool posted = gf().PostAutoGen;
  // With PostAutoGen the counter is not raised here, only a provisional number is issued, so there
  // is nothing to lock.
  const bool lock = drawing && !posted;
  // SQL Server takes its lock hint right after the table name, while the other databases take the
  // lock clause at the end of the statement.
  const bool msSql = connection->DbType == "ms sql";

  SqlCond where{L + "(TRANSTYPE) = :t and " + L + "(FIELDNAME) = :f",
                {TextParam("t", t), TextParam("f", f)}};
  bool active = false;
  std::string userPrefix;
  if (!Trim(PrefixFields[i]).empty()) {
    where.text += " and " + L + "(prefixfield) = :pf";
    where.params.push_back(TextParam("pf", LowerCase(PrefixFields[i])));
  } else {
    // This lookup runs on QSeq and closes it, so it has to come before the counter query is loaded
    // there.
    userPrefix = GetUserActivePrefix(t, f);
    if (!userPrefix.empty()) {
      where.text += " and " + L + "(prefix) = :up";
      where.params.push_back(TextParam("up", LowerCase(userPrefix)));
    } else {
      where.text += " and ACTIVESEQUENCE = 'T'";
      active = true;
    }
  }
  std::string select = "Select * FROM " + T + (lock && msSql ? " " + gf().forupdate : "") +
                       " WHERE " + where.text + kCounterRowOrder;
  if (lock && !msSql) select += gf().forupdate;
  QSeq->close();
  QSeq->SetBuffered(true);
  QSeq->SetSqlText(select);
  QSeq->AssignParams(where.params);
  OpenWithRetry(*QSeq);
  // A preview without a counter row is simply empty, but a save must not go on without a number.
  if (QSeq->isempty()) {
    QSeq->close();
    if (drawing)
      throw QvException("No sequence row for auto-number field " + f + " of " + t +
                        (userPrefix.empty() ? std::string() : " with prefix " + userPrefix));
    return "";
  }
  // The row's values are copied out before going on, because GetPrefixFieldValue reuses QSeq for
  // its own query.
  const std::string lastno = QSeq->fieldbyname("lastno").AsString();
  const std::string rowPrefixField = Trim(QSeq->fieldbyname("prefixfield").AsString());
  const int digits = static_cast<int>(QSeq->fieldbyname("noofdigits").AsInteger());
  std::string prefix = Trim(QSeq->fieldbyname("prefix").AsString());
  if (!rowPrefixField.empty()) {
    const std::string v = GetFieldValue(rowPrefixField, 1);
    // A leading colon marks a dynamic prefix spec, which has a counter row for each prefix value.
    // Any other value is the prefix itself and replaces the one in the row, even when it is empty.
    if (!v.empty() && v[0] == ':') {
      const std::string number = GetPrefixFieldValue(FieldName, v, t, OnlyGet, digits);
      QSeq->close();
      return number;
    }
    prefix = v;
  }
  std::string result = Numbered(prefix, lastno, digits);
  if (drawing && posted) {
    result = ProvisionalNumber();
    AddPendingNumber(FieldName, prefix, "", result, active);
    AskRefreshAutoGen(FieldName, result);
  } else if (drawing) {
    // If lastno is 41, this save keeps 41 and the row moves to 42. It must run before QSeq closes,
    // since the row's key is read from it.
    RaiseLastNo(fCompanyName + name, where, gf().strtointz(lastno) + int64_t{1}, *QSeq);
    AskRefreshAutoGen(FieldName, result);
  }
  QSeq->close();
  return result;
}

// The spec's items are, in order: source, first number, digit count, transaction type and field
// name. All but the source may be empty. A missing counter row is created on a draw, while a
// preview only computes what the first number would be.
std::string TStoreData::GetPrefixFieldValue(const std::string& FieldName, const std::string& Spec,
                                            const std::string& Transid, bool OnlyGet,
                                            int NoOfDigits) {
  const auto item = [&](int n) { return TGeneralFunctions::GetNthString(Spec, n); };
  const std::string source = item(1).substr(1);
  // The source is a field whose row 1 value gives the prefix; if no such field exists, the text
  // itself is the prefix.
  std::string pv = structdef->GetField(source) ? GetFieldValue(source, 1) : source;
  // Items 4 and 5 let a field draw from the counter of another transaction type or field; left
  // empty, the field uses its own.
  const std::string tt = item(4).empty() ? Transid : item(4);
  const std::string ff = item(5).empty() ? FieldName : item(5);
  const std::string name = SequenceTableName();
  const std::string T = UpperCase(fCompanyName) + name;
  const std::string L = gf().SQLLower;
  const bool drawing = !OnlyGet;
  const bool posted = gf().PostAutoGen;
  const bool msSql = connection->DbType == "ms sql";
  const SqlCond where{L + "(TRANSTYPE) = :tt and " + L + "(FIELDNAME) = :ff and " + L +
                          "(prefix) = :pv",
                      {TextParam("tt", LowerCase(tt)), TextParam("ff", LowerCase(ff)),
                       TextParam("pv", LowerCase(pv))}};
  const auto run = [&](TXDS& ds, bool lock) {
    ds.close();
    ds.SetBuffered(true);
    ds.SetSqlText("Select * FROM " + T + (lock && msSql ? " " + gf().forupdate : "") +
                  " WHERE " + where.text + (lock && !msSql ? gf().forupdate : ""));
    ds.AssignParams(where.params);
    OpenWithRetry(ds);
  };
  if (Trim(pv).empty()) {
    if (drawing)
      throw QvException("No prefix for auto-number field " + FieldName + ": " +
                        (Trim(source).empty() ? "its dynamic prefix names no source"
                                              : source + " is empty"));
    return "";
  }
  // This first look takes no lock and only tells whether the row exists. An existing row is read
  // again below, under lock when drawing, because its counter may have moved meanwhile.
  run(*QSeq, false);
  bool exists = !QSeq->isempty();
  std::string lastno;
  bool created = false;
  if (!exists) {
    // With no row yet, prefix "AB", no first number and 4 digits give "AB0001".
    lastno = item(2).empty() ? "1" : item(2);
    if (!item(3).empty()) NoOfDigits = gf().strtointz(item(3));
    if (drawing) {
      // The new row stores the first number plus one, because this save takes the first number
      // itself: a start of 100 stores 101. It is created inactive, so the search for the active
      // row in GetLastNo does not pick it up.
      std::unique_ptr<TXDS> insert = dbm().GetXDS();
      insert->SetSqlText(
          "insert into " + T +
          "(sequenceid, prefix,transtype,fieldname,activesequence,description,prefixfield,lastno,"
          "noofdigits) values(" +
          IdText(dbm().Gen_id(connection)) + ",:pv,:tt,:ff,'F','~dynamic prefix','''', " +
          std::to_string(gf().strtointz(lastno) + int64_t{1}) + "," + std::to_string(NoOfDigits) +
          ")");
      insert->AssignParams({TextParam("pv", pv), TextParam("tt", tt), TextParam("ff", ff)});
      std::string error;
      // A concurrent save may create the row first; the save goes on with that row.
      if (!dbm().TryUnderSavepoint([&] { insert->execsql(); }, &error)) {
        LogError("GetPrefixFieldValue", error);
        // Only an error text that speaks of a unique or duplicate key means the row is already
        // there; any other failure is raised.
        if (!ContainsText(error, "unique") && !ContainsText(error, "duplicate"))
          throw QvException(error);
        exists = true;
      } else {
        created = true;
      }
    }
  }
  // Access gets no lock clause, so its row is read through QSeq like a preview.
  const bool lock = drawing && !posted && connection->DbType != "access";
  try {
    if (exists) {
      TXDS& reader = lock ? *QLockSeq : *QSeq;
      run(reader, lock);
      if (reader.isempty()) {
        // The row has gone since the first look. The empty prefix makes a draw fail below and a
        // preview return empty.
        pv.clear();
      } else {
        lastno = reader.fieldbyname("LASTNO").AsString();
        const std::string digits = reader.fieldbyname("NOOFDIGITS").AsString();
        // The row's own digit count wins over the one in the spec, and its prefix is used as
        // stored, since the lookup ignored case.
        if (!digits.empty()) NoOfDigits = gf().strtointz(digits);
        pv = Trim(reader.fieldbyname("PREFIX").AsString());
      }
    }
    std::string result;
    if (!pv.empty()) {
      result = Numbered(pv, lastno, NoOfDigits);
      if (drawing && posted && (exists || created)) {
        result = ProvisionalNumber();
        AddPendingNumber(FieldName, pv, Spec.substr(1), result, false);
      } else if (drawing) {
        // Asked before the counter is raised, so a refusal leaves an existing row as it was. A row
        // created above already holds the following number and is not raised again.
        AskRefreshAutoGen(FieldName, result);
        if (exists)
          RaiseLastNo(fCompanyName + name, where, gf().strtointz(lastno) + int64_t{1}, lock ? *QLockSeq : *QSeq);
      }
    } else if (drawing) {
      throw QvException("No sequence row for auto-number field " + FieldName + " with prefix " +
                        source);
    }
    QLockSeq->close();
    QSeq->close();
    return result;
  } catch (const QvException& e) {
    LogError("GetPrefixFieldValue", e.what());
    QLockSeq->close();
    throw;
  }
}

// Reads the prefix that SetPrefix stored for this user, or returns empty if there is none. It
// takes over QSeq and leaves it closed, so callers must not hold an open row there.
std::string TStoreData::GetUserActivePrefix(const std::string& transid,
                                            const std::string& fieldname) {
  const std::string L = gf().SQLLower;
  QSeq->close();
  const TUserColumnFilter user = UserColumnFilter(dbm().Connection, gf(), "uname", "u", UserName);
  QSeq->SetSqlText("select prefix from " + UpperCase(fCompanyName) + "USERSEQUENCE where " + L +
                   "(TRANSTYPE) = :t and " + L + "(FIELDNAME) = :f and " + user.sql);
  QSeq->AssignParams({TextParam("t", LowerCase(transid)), TextParam("f", LowerCase(fieldname)), user.param});
  QSeq->open();
  const std::string prefix = QSeq->isempty() ? "" : QSeq->fieldbyname("prefix").AsString();
  QSeq->close();
  return prefix;
}

// Returns the prefix field of the row in use, not its prefix. The user's own prefix selects the
// row first, and the active flag only when there is none.
std::string TStoreData::GetActivePrefix(const std::string& transid, const std::string& fieldname) {
  const std::string userPrefix = GetUserActivePrefix(transid, fieldname);
  const std::string L = gf().SQLLower;
  QSeq->close();
  QSeq->SetSqlText("Select prefixfield FROM " + UpperCase(fCompanyName) + SequenceTableName() +
                   " WHERE " + L + "(TRANSTYPE) = :t and " + L + "(FIELDNAME) = :f" +
                   (userPrefix.empty() ? " and ACTIVESEQUENCE = 'T'" : " and prefix = :p"));
  QSeq->AssignParams({TextParam("t", LowerCase(transid)), TextParam("f", LowerCase(fieldname)),
                      TextParam("p", userPrefix)});
  QSeq->open();
  const std::string prefixField =
      QSeq->isempty() ? "" : Trim(QSeq->fieldbyname("prefixfield").AsString());
  QSeq->close();
  return prefixField;
}

// Locks the matching row, then writes the given columns to it; with upsert a missing row is added.
// An already open transaction is joined and left for its owner to end. On Access it neither starts
// a transaction nor locks.
void TStoreData::UpdateSequenceRow(const std::string& table, const SqlCond& where, bool upsert,
                                   const std::vector<std::pair<std::string, std::string>>& columns) {
  const bool access = connection->DbType == "access";
  const bool msSql = connection->DbType == "ms sql";
  bool startedHere = false;
  if (!access && !dbm().InTransaction()) {
    dbm().StartTransaction(connection->ConnectionName);
    startedHere = true;
  }
  try {
    if (!access) {
      QLockSeq->close();
      QLockSeq->SetSqlText("Select * FROM " + table + (msSql ? " " + gf().forupdate : "") +
                           " WHERE " + where.text + (msSql ? "" : gf().forupdate));
      QLockSeq->AssignParams(where.params);
      QLockSeq->open();
    }
    // The two modes differ in order: an upsert collects the values first and finds the row at the
    // end, while a plain edit opens the row before values are submitted.
    if (upsert) Qupdseq->ClearEdit();
    else Qupdseq->Edit(table, where.text, where.params);
    for (const auto& [column, value] : columns) Qupdseq->Submit(column, value, "c");
    if (upsert) Qupdseq->AddOrEdit(table, where.text, where.params);
    else Qupdseq->Post();
    QLockSeq->close();
    if (startedHere) dbm().Commit(connection->ConnectionName);
  } catch (...) {
    // Only a transaction started here is rolled back; otherwise the exception tells the owner to
    // decide.
    QLockSeq->close();
    if (startedHere) dbm().RollBack(connection->ConnectionName);
    throw;
  }
}

// Makes a prefix current in three steps: clear the active row, activate the row with the new
// prefix, then record the choice for this user, which GetLastNo prefers over the active flag.
void TStoreData::SetPrefix(const std::string& Transid, const std::string& FieldName,
                           const std::string& Prefix) {
  if (FieldName.empty()) return;
  LoadAutoGenDefs();
  const std::string f = LowerCase(FieldName);
  const int i = AutogenFields.IndexOf(f);
  if (i < 0) return;
  // Later draws in this store then use the given transaction type. This happens before the remote
  // branch, so it holds for remote logins too.
  if (!Transid.empty()) Autogentransid[i] = LowerCase(Transid);
  const std::string t = LowerCase(Transid.empty() ? fTransType : Transid);
  if (gf().RemoteLogin) {
    provider().RemoteSetPrefix(t, f, Prefix);
    return;
  }
  const std::string L = gf().SQLLower;
  const std::string T = UpperCase(fCompanyName) + SequenceTableName();
  const std::string key = L + "(TRANSTYPE) = :t and " + L + "(FIELDNAME) = :f";
  const qv::sql::Params keyParams{TextParam("t", t), TextParam("f", f)};
  // Cleared first, so that the old row and the new one are not both active for the field.
  UpdateSequenceRow(T, {key + " and ACTIVESEQUENCE = 'T'", keyParams}, false,
                    {{"activesequence", "F"}});
  qv::sql::Params withPrefix = keyParams;
  withPrefix.push_back(TextParam("p", Prefix));
  UpdateSequenceRow(T, {key + " and PREFIX = :p", withPrefix}, false, {{"activesequence", "T"}});
  qv::sql::Params withUser = keyParams;
  const TUserColumnFilter user = UserColumnFilter(dbm().Connection, gf(), "uname", "u", UserName);
  withUser.push_back(user.param);
  // An upsert, because the user may not have chosen a prefix for this field before.
  UpdateSequenceRow(UpperCase(fCompanyName) + "USERSEQUENCE", {key + " and " + user.sql, withUser},
                    true, {{"transtype", t}, {"fieldname", f}, {"uname", UserName}, {"prefix", Prefix}});
}

void TStoreData::NoAutoGen(const std::string& FieldName) {
  if (FieldName.empty()) return;
  LoadAutoGenDefs();
  // Semicolons on both sides keep a short name from matching inside a longer one: ";no;" is not
  // found in ";docno;". The search is case-sensitive.
  const std::string entry = ";" + FieldName + ";";
  if (AutogenFields.IndexOf(FieldName) >= 0 && NoAutoGenStr.find(entry) == std::string::npos)
    NoAutoGenStr += entry;
}

void TStoreData::RemoveNoAutoGen(const std::string& FieldName) {
  if (FieldName.empty() || AutogenFields.IndexOf(FieldName) < 0) return;
  const size_t at = NoAutoGenStr.find(";" + FieldName + ";");
  if (at == std::string::npos) return;
  // The two extra characters are the entry's own semicolons, so removing "a" from ";a;;b;" leaves
  // ";b;".
  NoAutoGenStr = Trim(NoAutoGenStr.erase(at, FieldName.size() + 2));
}

// Looks for another record that already holds one of this new record's numbers and draws again
// where it does. A redrawn number may be taken as well, so passes repeat until one changes
// nothing.
void TStoreData::CheckAutoNumberUnique() {
  if (!NewTrans) return;
  for (int pass = 1;; ++pass) {
    bool changed = false;
    // A name may appear more than once in AutogenFields; it is checked once per pass.
    std::vector<std::string> handled;
    for (const std::string& name : AutogenFields.Items()) {
      if (std::find(handled.begin(), handled.end(), name) != handled.end()) continue;
      handled.push_back(name);
      const int index = GetFieldIndex(name, 1);
      if (index < 0) continue;
      TFieldRec& r = *FieldList[index];
      // Only fields of the main table are checked, because the query excludes this record by
      // NewRecId.
      if (LowerCase(r.TableName) != LowerCase(TableName)) continue;
      work->close();
      work->SetSqlText("select " + name + " from " + r.TableName + " where " + name +
                       " = :value and " + r.TableName + "id <> :t");
      work->AssignParams({TextParam("value", r.Value),
                          Param{"t", ParamType::Number, IdText(NewRecId)}});
      work->open();
      const bool taken = !work->isempty();
      work->close();
      if (!taken) continue;
      if (pass >= kUniquePasses) throw QvException("Unable to get unique number. Please Save again");
      Trace("Changed value of " + name);
      // This is a full draw that raises the counter again. If INV00042 is taken and the counter
      // stands at 43, the record gets INV00043, which the next pass checks.
      r.Value = GetLastNo(name, false);
      // The edit table must carry the same number as the field list, or the two would disagree on
      // what is saved.
      ModTable->Submit(name, r.Value, "c");
      Trace("to " + r.Value);
      changed = true;
    }
    if (!changed) return;
  }
}

}  // namespace qv
