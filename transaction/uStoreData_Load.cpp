// TStoreData: loading a transaction. One query per load group (a run of
// field definitions of one table in load order), values turned into the text
// the store keeps, source keys looked up, encrypted fields decrypted, and the
// saved-id list rebuilt for the next save.
#include <algorithm>
#include <utility>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "platform/sql/SqlTypes.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"

namespace qv {

using qv::sql::Param;
using qv::sql::ParamType;

namespace {

// LoadTrans and PrefetchPrimaryRow both find their first group by this test. They have to agree on
// it, or the row read ahead would not match the load's query.
bool StartsGroup(const TFld& f) { return !f.Tablename.empty() && f.DataType != "i"; }

// Reorders the definition's own field list. LoadTrans sorts it for the load and, once the tables
// are read, back into field order, so positions in flds must not be kept across either call.
void SortFields(TStructDef& sd, int (*compare)(const TFld*, const TFld*)) {
  const auto before = [&](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; };
  // Mostly in that order already: a stable sort of an ordered list moves nothing.
  if (std::is_sorted(sd.flds.begin(), sd.flds.end(), before)) return;
  std::stable_sort(sd.flds.begin(), sd.flds.end(), before);
}

}  // namespace

// Returns empty text when the record exists, and leaves it to the caller to throw the text
// otherwise. With Lock the same select is sent in its locking form; where RowLockSql gives none,
// the plain select is sent and no row is locked by it.
std::string TStoreData::MissingRecordText(double RecordId, bool Lock) {
  std::unique_ptr<TXDS> q = dbm().GetXDS();
  q->SetBuffered(true);
  const std::string& table = structdef->PrimaryTable;
  const std::string select =
      "select " + table + "id from " + CompanyName() + table + " where " + table + "id = :recordid";
  const std::string locked = Lock ? RowLockSql(connection->DbType, gf().forupdate, select) : std::string();
  q->SetSqlText(locked.empty() ? select : locked);
  q->AssignParams({{"recordid", ParamType::Number, IdText(RecordId)}});
  q->open();
  const bool found = !q->isempty();
  q->close();
  return found ? std::string() : "Record " + IdText(RecordId) + " of form " + fTransType + " does not exist";
}

// Loads table by table, then fills in what depends on all tables: the missing row ids, the no-save
// fields, and at the end the amendments. The order matters, since no-save fields take their number
// of rows and their "old" values from what the tables have loaded.
void TStoreData::LoadTrans(double RecordId) {
  BeginLoad(RecordId);
  RowCountList.Clear();
  for (int i = 0; i < structdef->framecount; ++i) RowCountList.Add("0");

  TStructDef& sd = *structdef;
  const bool traced = Traced();
  SortFields(sd, &TStructDef::CompareForLoad);
  // The amendments and the process task read after the tables.
  const bool readsAfterTables = sd.IsAmendmentEnabled || sd.isPegAttached;
  // Row counts are kept as text at position frame - 1, so the frame number must be 1 or more. The
  // list grows for a frame beyond framecount.
  const auto rowCountAt = [&](int frame) -> std::string& {
    while (RowCountList.Count() < static_cast<size_t>(std::max(frame, 0)))
      RowCountList.Add("0");
    return RowCountList[static_cast<size_t>(frame - 1)];
  };
  // One group's lists at a time, their room kept for the next group's.
  std::vector<const TFld*> group;
  std::vector<int> columns, subs;
  group.reserve(sd.flds.size());
  size_t i = 0;
  while (i < sd.flds.size()) {
    if (!StartsGroup(*sd.flds[i])) {
      ++i;
      continue;
    }
    fld = sd.flds[i].get();
    TableName = fld->Tablename;
    // Set by the first group and kept for the whole load: the later groups find their rows through
    // this table's id.
    if (FirstTableName.empty()) FirstTableName = TableName;
    const size_t start = i;
    group.clear();
    // A group ends at another table name, compared with case, or at a field of type "i". Fields of
    // one table on both sides of such a field would be read by two queries.
    for (size_t k = start; k < sd.flds.size() && sd.flds[k]->Tablename == TableName &&
                           sd.flds[k]->DataType != "i";
         ++k)
      group.push_back(sd.flds[k].get());
    const size_t end = start + group.size();
    // The load's last read: the last table's own when it looks up no source
    // key, else the look-up of its last row's last source key.
    const bool lastGroup = !readsAfterTables && std::none_of(sd.flds.begin() + static_cast<std::ptrdiff_t>(end),
                                                             sd.flds.end(), [](const auto& f) { return StartsGroup(*f); });
    // A lastKey equal to end means that the group has no source key.
    size_t lastKey = end;
    for (size_t k = start; k < end; ++k)
      if (sd.flds[k]->SourceKey) lastKey = k;
    lastLoadRead_ = lastGroup && lastKey == end;
    LoadIntoDataSet(group, fld->FrameNo);
    // A group served from the prefetched row never gets to SendReadAfterLoad, which is what clears
    // the flag. Left set, it would make a later read pass for the last one.
    lastLoadRead_ = false;
    const bool hasRows = !DQLoad->isempty();
    EntryDocLoaded = EntryDocLoaded || hasRows;
    ReadFirstTableFacts(hasRows);
    if (!hasRows) {
      // A table without rows must not lower a count that another table of the same frame has
      // raised, so only a missing or negative count becomes "0".
      for (const TFld* f : group) {
        const int frame = f->FrameNo;
        if (RowCountList.Count() < static_cast<size_t>(frame)) RowCountList.Add("0");
        else if (frame > 0 && gf().strtointz(RowCountList[frame - 1]) < 0) RowCountList[frame - 1] = "0";
      }
      i = end;
      continue;
    }
    // This refers to DQLoad's own result, so nothing in the row loop may reopen DQLoad. The source
    // key look-ups run on DQLoadQualified for that reason.
    const qv::sql::Result& rows = *DQLoad->Result();
    // Where each value lies and its frame's place among the sub frames, found once per table.
    columns.clear();
    subs.clear();
    columns.reserve(group.size());
    subs.reserve(group.size());
    for (const TFld* f : group) {
      columns.push_back(rows.ColumnIndex(f->FieldName));
      subs.push_back(SubFrames.IndexOf(std::to_string(f->FrameNo)));
    }
    const int idAt = rows.ColumnIndex(TableName + "id");
    const int parentRowAt = rows.ColumnIndex("parentrow");
    int r = 1, loaded = 0, lastParent = 0;
    // Rows count from 1, so 0 matches no row and turns the last-key test off.
    const int lastRow = lastGroup && lastKey < end ? static_cast<int>(DQLoad->RecordCount()) : 0;
    // The frame whose row count this row has already raised: its other
    // values in the row find the count at least as high.
    int countedFrame = -1, countedTo = 0;
    for (DQLoad->first(); !DQLoad->eof(); DQLoad->next(), ++r) {
      fld = sd.flds[start].get();
      const std::string idText = idAt >= 0 ? rows.Text(idAt) : std::string();
      const double rowId = IdNumber(idText);
      // The whole row is entered under the frame of the group's first field. Other frames fed by
      // the same table get their row 1 entry after the loop, from AddFirstRowId.
      RecordIdList.Add(RecordIdEntry(fld->FrameNo, r, rowId, TableName));
      ++loaded;
      if (traced)
        Trace("Loading from " + idText + " into frame " + std::to_string(fld->FrameNo) + ", row " +
              std::to_string(r));
      for (size_t k = start; k < end; ++k) {
        fld = sd.flds[k].get();
        if (fld->FrameNo != countedFrame || countedTo != loaded) {
          std::string& count = rowCountAt(fld->FrameNo);
          // The count is only raised: after a table of 3 rows, a second table of 2 rows in the
          // same frame leaves it at "3".
          if (gf().strtointz(count) < loaded) count = std::to_string(loaded);
          countedFrame = fld->FrameNo;
          countedTo = loaded;
        }
        lastLoadRead_ = r == lastRow && k == lastKey;
        LoadColumnValue(r, columns[k - start], subs[k - start], rowId, parentRowAt, traced, lastParent);
        lastLoadRead_ = false;
      }
    }
    i = end;
  }

  for (const auto& frame : sd.frames) {
    if (!HasRecordIdEntry(frame->FrameNo, 1)) AddFirstRowId(*frame);
    if (HasRows(frame->FrameNo)) frame->HasDataRows = true;
  }
  SortFields(sd, &TStructDef::CompareFieldOrder);
  Trace("Loading no-save fields");
  LoadNoSaveFields();
  DQLoad->close();
  DQLoadQualified->close();
  SortForDisplay();
  // What was read, before amendments show over it.
  NoteLoadedRecord();
  FinishLoad();
}

// ---- Steps both loaders take: at the start, per table, per value and at the end

void TStoreData::BeginLoad(double RecordId) {
  Attachment_files.clear();
  GridDc_Attach = false;
  if (Traced()) Trace(">>Loading transaction " + fTransType + " record " + IdText(RecordId));
  ClearFieldList();
  // Zero stands for not read yet: LoadIntoDataSet goes on looking in each group until one gives
  // another value.
  ParentControl = 0;
  lastLoadRead_ = false;  // a load that failed may have left it
  // The two ids start equal. For a child transaction ReadFirstTableFacts moves RecId to the
  // child's own id, while PrimaryTableId keeps the id the load was asked for until FinishLoad.
  PrimaryTableId = RecId = RecordId;
  TableName.clear();
  FirstTableName.clear();
  RecordIdList.Clear();
  EntryDocLoaded = Cancelled = CancelledTrans = Deleted = false;
  CancelRemarks.clear();
}

// Has to run after the first group is opened and before the next one is, as the later tables are
// read by RecId. A child transaction without a row gets RecId 0. The columns read here are ones
// SelectPartsOf adds for the first table only.
void TStoreData::ReadFirstTableFacts(bool hasRows) {
  if (ChildTrans && TableName == FirstTableName)
    RecId = hasRows ? DQLoad->fieldbyname(TableName + "id").AsFloat() : 0;
  if (TableName != FirstTableName) return;
  if (ApprovalDefined && hasRows) {
    Approval = static_cast<int32_t>(DQLoad->fieldbyname("Approval").AsInteger());
    ApprovalStatus = DQLoad->fieldbyname("ApprovalStatus").AsString();
    MaxApproved = static_cast<int32_t>(DQLoad->fieldbyname("MaxApproved").AsInteger());
  }
  ChildDoc = hasRows && DQLoad->fieldbyname("SourceId").AsFloat() > 0 ? "T" : "F";
}

// Works on the member fld, not on a parameter, so a caller must set fld to the column's field
// first. For a source key the column holds an id: the id goes out through the pointer and the text
// comes from the source table. The row number serves only to find the schema field of that
// look-up.
std::string TStoreData::LoadedFieldValue(int r, int column, double* id) {
  const qv::sql::Result& rows = *DQLoad->Result();
  std::string v;
  *id = 0;
  if (fld->SourceKey) {
    v = GetValueFromTable(r, column);
    *id = column >= 0 ? IdNumber(rows.Text(column)) : 0;
  } else {
    v = LoadedValue(*fld, column);
  }
  if (fld->EncryptValue) v = gf().DecryptFldValue(v, fld->DataType);
  return v;
}

void TStoreData::LoadColumnValue(int r, int column, int sub, double rowId, int parentRowAt, bool traced,
                                 int& lastParent) {
  const qv::sql::Result& rows = *DQLoad->Result();
  double d = 0;
  const std::string v = LoadedFieldValue(r, column, &d);
  FieldOrder = fld->orderno;
  // Encrypted values are traced as stored, never in clear.
  if (traced) {
    Trace(fld->FieldName + " = " + (fld->EncryptValue && column >= 0 ? rows.Text(column) : v));
    if (d > 0) Trace("IdValue = " + IdText(d));
  }
  // A filled qvp_attach in any row marks the transaction as having grid attachments.
  if (SameText(fld->FieldName, "qvp_attach") && !v.empty()) {
    GridDc_Attach = true;
    Attachment_files = "trans data loaded";
  }
  // The same text is given as new and old value, and the same id twice, so a freshly loaded field
  // counts as unchanged.
  SetFieldValue(fld->FieldName, fld->DataType, fld->Tablename, v, v, r, d, d, fld->FrameNo, rowId,
                fld->SourceKey, fld);
  // A parentrow column gives the parent's row number directly. Without one, a sub frame's row
  // holds the parent's record id, which has to be turned into a row number through the parent
  // frame's rows; these must be loaded before.
  if (parentRowAt >= 0) {
    const int at = GetFieldIndex(fld->FieldName, r);
    if (at >= 0)
      FieldList[at]->ParentRowNo = static_cast<int32_t>(DQLoad->Fields(static_cast<size_t>(parentRowAt)).AsInteger());
  } else if (sub >= 0) {
    const int parentFrame = gf().strtointz(Trim(SubFramesParent[sub]));
    const int parentRow =
        GetParentRowNo(parentFrame, DQLoad->fieldbyname("ParentRecordid").AsFloat());
    // Sub rows must come in the order of their parents: parent rows 1, 1, 2 pass, while 1, 2, 1 is
    // refused at the third row. The check repeats for every value of a row, where the parent is
    // the same and passes.
    if (parentRow < lastParent)
      throw QvException("Improper RowOrder in Sub form, Frame No " + std::to_string(fld->FrameNo));
    SetParentRowNo(fld->FieldName, r, parentRow);
    lastParent = parentRow;
  }
}

// Falls back to an id already known for the same table, as when two frames share it. An entry is
// added even when the id is still 0, so that the frame has one for row 1.
void TStoreData::AddFirstRowId(const TFrm& frame) {
  double id = GetRecordId(frame.FrameNo, 1);
  if (id == 0) id = GetTableRecordId(frame.TableName);
  RecordIdList.Add(RecordIdEntry(frame.FrameNo, 1, id, frame.TableName));
}

// RecId is the id the load ended with, so a child transaction is saved later under its own id, and
// one that found no row under 0, as a record not stored yet.
void TStoreData::FinishLoad() {
  FieldOrder = 0;
  LastSavedRecordId = PrimaryTableId = RecId;
  if (LastSavedRecordId > 0 && structdef->IsAmendmentEnabled) {
    Trace("LoadTrans/ LoadAmendment data starts");
    FetchAmendForLoadData();
    Trace("LoadTrans/ LoadAmendment data ends.");
  }
  if (structdef->isPegAttached) gf().bQvPegReadOnlyTrans = IsPegTaskInitiated();
}

// A column missing from the result gives the empty value of the type, "0" for a number. A date
// that cannot be parsed keeps the text the driver gave.
std::string TStoreData::LoadedValue(const TFld& f, int column) const {
  if (column < 0) return f.DataType == "n" ? "0" : "";
  const qv::sql::Result& rows = *DQLoad->Result();
  const std::string& text = rows.Text(column);
  if (f.DataType == "n") return LoadedNumberText(text);
  if (rows.ColumnAt(column).kind == qv::sql::FieldKind::DateTime && !text.empty()) {
    TDateTime value = 0;
    if (ParseDriverDateTime(text, &value)) return ProcessDateTimeText(value, gf().ShortDateFormat);
  }
  return text;
}

// Gathers what SelectPartsOf depends on besides the fields and table names. LoadIntoDataSet
// compares these facts to decide whether a prefetched row still fits, so anything new that changes
// the select must be added here and to that comparison.
TStoreData::TLoadQueryFacts TStoreData::LoadQueryFactsOf(int FrameNo) const {
  TLoadQueryFacts f;
  f.company = fCompanyName;
  f.primary = fPrimaryTableName;
  f.sub = SubFrames.IndexOf(std::to_string(FrameNo));
  f.parentRow = f.sub >= 0 && static_cast<size_t>(f.sub) < ParentRowDefined.size() && ParentRowDefined[f.sub] == 't';
  f.access = connection->DbType == "access";
  f.unicodeText = connection->MsDBverno == "Above 2012";
  if (f.unicodeText) f.unicodeChar = gf().MsSql_Unicode_Char;
  f.mapName = IsMapNameDefined;
  f.cancel = IsCancelDefined;
  f.approval = ApprovalDefined;
  f.createdOn = IsCreatedOnDefined;
  f.modifiedOn = IsModifiedOnDefined;
  f.userName = IsUserNameDefined;
  f.siteNo = IsSiteNoDefined;
  return f;
}

namespace {

// Whether a group of FirstTableName joins the master table to find its rows.
bool JoinsMaster(const std::string& master, const std::string& FirstTableName) {
  return !master.empty() && master != FirstTableName;
}

}  // namespace

// Fills the select, from and order parts and leaves the where part to WherePartOf, which lets a
// look-up by other conditions share them. The query must come in empty, because the parts are
// appended to.
void TStoreData::SelectPartsOf(const TLoadQueryFacts& facts, const std::vector<const TFld*>& columns,
                               const std::string& TableName, const std::string& FirstTableName, TLoadQuery& q) {
  // Built by appending into one reserved text each: the load builds this
  // query once or twice a call. Its words are appended with their lengths known.
  using namespace std::string_view_literals;
  const std::string& MasterTableName = facts.primary;
  std::string& S = q.S;
  std::string& F = q.F;
  std::string& O = q.O;
  S.reserve(96 + columns.size() * 24);
  S.append("Select a."sv).append(TableName).append("id"sv);
  // Only the first table has these columns selected, each under the flag that says the form
  // defines it. LoadIntoDataSet and ReadFirstTableFacts read them by name under the same flags.
  if (TableName == FirstTableName) {
    S.append(", a.SourceId "sv);
    if (facts.mapName) S.append(", a.mapname "sv);
    if (facts.cancel) S.append(", a.cancel, a.cancelremarks "sv);
    if (facts.approval) S.append(", a.Approval, a.ApprovalStatus, a.MaxApproved"sv);
    if (facts.createdOn) S.append(", a.CreatedOn, a.CreatedBy "sv);
    if (facts.modifiedOn) S.append(", a.ModifiedOn "sv);
    if (facts.userName) S.append(", a.UserName "sv);
    if (facts.siteNo) S.append(", a.SiteNo "sv);
  }
  if (facts.sub >= 0) {
    if (facts.parentRow) {
      S.append(", a.ParentRow"sv);
      O = " order by a.ParentRow";
    } else {
      S.append(", a.ParentRecordId"sv);
    }
  }
  const std::string T = facts.access ? UpperCase(facts.company + "\"" + TableName + "\"")
                                     : UpperCase(facts.company + TableName);
  const char* alias = facts.access ? " as a" : " a";
  F.append(" from "sv).append(T).append(alias);
  // The condition tying b to a is written by WherePartOf under the same JoinsMaster test. Changing
  // one without the other would pair every row with every master row, or name an alias that is not
  // there.
  if (JoinsMaster(MasterTableName, FirstTableName))
    F.append(", "sv).append(UpperCase(facts.company + MasterTableName)).append(" b"sv);
  bool grid = false;
  for (const TFld* column : columns) {
    const TFld& f = *column;
    if (facts.unicodeText && f.DataType == "t")
      S.append(", cast(a."sv).append(f.FieldName).append(" as "sv).append(facts.unicodeChar)
          .append("text) as "sv).append(f.FieldName);
    else
      S.append(", a."sv).append(f.FieldName);
    grid = f.AsGrid;
  }
  const std::string rowColumn = TableName + "row";
  // Looks for the row column in the select text built so far, so that a form which has it as a
  // field does not select it twice.
  bool hasRowColumn = ContainsText(S, rowColumn);
  if (grid && !hasRowColumn && !SameText(TableName, MasterTableName)) {
    S.append(",a."sv).append(rowColumn);
    hasRowColumn = true;
  }
  if (hasRowColumn) {
    const std::string lowered = LowerCase(rowColumn);
    // For a sub frame the parent's row comes first: table "items" gives " order by a.ParentRow,
    // itemsrow", the order LoadColumnValue insists on.
    O = O.empty() ? " Order by " + lowered : O + ", " + lowered;
  }
}

// Starts the where part and its parameters afresh, so it can complete a query whose other parts
// were made earlier by the look-up.
void TStoreData::WherePartOf(const std::string& TableName, const std::string& FirstTableName, double RecId,
                             TLoadQuery& q) const {
  using namespace std::string_view_literals;
  const std::string& MasterTableName = fPrimaryTableName;
  std::string& W = q.W;
  W.clear();
  q.params.clear();
  // When the first table is not the primary one, the rows are found through the primary table,
  // which holds the first table's id next to its own.
  if (JoinsMaster(MasterTableName, FirstTableName)) {
    W.append(" where b."sv).append(FirstTableName).append("id = :qvloadid and a."sv).append(MasterTableName);
    W.append("id = b."sv).append(MasterTableName).append("id"sv);
    q.params.push_back(Param{"qvloadid", ParamType::Number, IdText(RecId)});
  } else if (ChildTrans && TableName == FirstTableName) {
    // A child's own id is not known yet, so its first table is found by the record it came from
    // and the map name. Its later tables take the branch below, with the RecId this read gave.
    W.append(" where a.SourceId = "sv).append(IdText(PrimaryTableId)).append(" and a.mapname = :mapname"sv);
    q.params.push_back(Param{"mapname", ParamType::Text, MapName});
  } else {
    W.append(" where a."sv).append(FirstTableName).append("id = :qvloadid"sv);
    q.params.push_back(Param{"qvloadid", ParamType::Number, IdText(RecId)});
  }
}

// Finds a record by the caller's condition with the select of the load's first group, so that the
// load need not read the row again. Returns -1 when this cannot be done (a child transaction, no
// primary table, or a first group of another table), 0 when no record is found, and else the id,
// with the row kept in prefetched_.
double TStoreData::PrefetchPrimaryRow(const std::string& where, const std::vector<std::string>& values,
                                      const std::string& types) {
  // Dropped before anything else, so that a look-up that finds nothing leaves no earlier row
  // behind.
  prefetched_.reset();
  if (ChildTrans || fPrimaryTableName.empty()) return -1;
  // The first load group as LoadTrans forms it, the definition's order untouched.
  std::vector<const TFld*> order;
  order.reserve(structdef->flds.size());
  for (const auto& f : structdef->flds) order.push_back(f.get());
  const auto before = [](const TFld* a, const TFld* b) { return TStructDef::CompareForLoad(a, b) < 0; };
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
  std::vector<const TFld*> group;
  group.reserve(order.size());
  int frame = 0;
  for (const TFld* f : order) {
    if (group.empty() && !StartsGroup(*f)) continue;
    if (!group.empty() && (f->Tablename != group.front()->Tablename || f->DataType == "i")) break;
    // LoadTrans passes the frame of the group's first field too; another frame here could give
    // other facts and make the load read the row again.
    if (group.empty()) frame = f->FrameNo;
    group.push_back(f);
  }
  if (group.empty() || !SameText(group.front()->Tablename, fPrimaryTableName)) return -1;
  const std::string& table = group.front()->Tablename;
  TLoadQueryFacts facts = LoadQueryFactsOf(frame);
  TLoadQuery q;
  SelectPartsOf(facts, group, table, table, q);
  std::unique_ptr<TXDS> find = dbm().GetXDS();
  find->SetBuffered(true);
  std::string sql;
  sql.reserve(q.S.size() + q.F.size() + 7 + where.size() + q.O.size());
  sql.append(q.S).append(q.F).append(" where ").append(where).append(q.O);
  find->SetSqlText(std::move(sql));
  for (size_t i = 0; i < values.size(); ++i) {
    // Values are bound by position, each with its letter in types; a value beyond the letters is a
    // number. With types "cn" and three values, the third is bound as a number.
    const char letter = i < types.size() ? types[i] : 'n';
    find->AssignParam(static_cast<int>(i), values[i], letter == 'c' ? "c" : letter == 'd' ? "d" : "n");
  }
  if (Traced()) Trace("Get Record id sql : " + find->GetSqlText());
  find->open();
  if (find->isempty()) return 0;
  const qv::sql::Result& rows = *find->Result();
  const int idAt = rows.ColumnIndex(table + "id");
  const double id =
      idAt >= 0 && !rows.IsNullAt(0, static_cast<size_t>(idAt)) ? IdNumber(rows.TextAt(0, static_cast<size_t>(idAt))) : 0;
  if (id == 0) return 0;
  // The record's own row only, as its load by id reads it.
  auto kept = std::make_unique<TPrefetchedRow>();
  kept->id = id;
  kept->table = table;
  kept->columns = std::move(group);
  kept->facts = std::move(facts);
  kept->query = std::move(q);
  // A single row is handed over whole. With more, only the first is copied, as the id returned is
  // that row's and a load by id would not see the others.
  if (rows.RecordCount() == 1) {
    kept->rows = find->TakeData();
    kept->rows->First();
  } else {
    kept->rows = std::make_unique<qv::sql::Result>();
    for (size_t c = 0; c < rows.ColumnCount(); ++c) kept->rows->AddColumn(rows.ColumnAt(c));
    for (size_t c = 0; c < rows.ColumnCount(); ++c) {
      // Null is copied as null, so the kept row does not turn it into an empty value.
      if (rows.IsNullAt(0, c)) kept->rows->AppendNull();
      else kept->rows->AppendValue(rows.ViewAt(0, c));
    }
  }
  prefetched_ = std::move(kept);
  return id;
}

void TStoreData::LoadIntoDataSet(const std::vector<const TFld*>& columns, int FrameNo) {
  MasterTableName = fPrimaryTableName;
  // Taken out of the member at once: the kept row serves one read at most, and one that does not
  // fit is dropped here.
  std::unique_ptr<TPrefetchedRow> prefetched = std::move(prefetched_);
  TLoadQueryFacts facts = LoadQueryFactsOf(FrameNo);
  // The lookup of this record read its row with this very query: the parts
  // it made from the same facts and columns are not made again.
  const bool readAhead = prefetched && TableName == FirstTableName && prefetched->id == RecId &&
                         prefetched->table == TableName && prefetched->columns == columns &&
                         prefetched->facts == facts;
  TLoadQuery q;
  if (readAhead) q = std::move(prefetched->query);
  else SelectPartsOf(facts, columns, TableName, FirstTableName, q);
  WherePartOf(TableName, FirstTableName, RecId, q);
  std::string sql;
  sql.reserve(q.S.size() + q.F.size() + q.W.size() + q.O.size());
  sql.append(q.S).append(q.F).append(q.W).append(q.O);
  sql = LatestRead(sql, RecId);
  DQLoad->close();
  DQLoad->SetBuffered(true);
  DQLoad->SetSqlText(sql);
  DQLoad->AssignParams(q.params);
  if (readAhead) {
    // The row the lookup of this record read with this very query.
    gf().DoDebug.Msg(sql);
    DQLoad->SetData(std::move(prefetched->rows));
  } else {
    try {
      SendReadAfterLoad(*DQLoad);
      DQLoad->open();
    } catch (const qv::sql::SqlError& e) {
      // The database's refusal stays one, for the operation to answer as
      // its failure: its words and the statement are the operator's.
      LogError("LoadIntoDataSet", e.what());
      throw;
    } catch (const QvException& e) {
      LogError("LoadIntoDataSet", e.what());
      throw QvException("Unable to load. SQL : " + sql);
    }
  }
  const bool hasRows = !DQLoad->isempty();
  if (TableName == FirstTableName && hasRows) {
    const auto text = [&](const char* c) { return DQLoad->fieldbyname(c).AsString(); };
    // A date that cannot be parsed becomes empty here, unlike a field's value in LoadedValue,
    // which keeps its text.
    const auto when = [&](const char* c) {
      TDateTime value = 0;
      return ParseDriverDateTime(text(c), &value) ? ProcessDateTimeText(value, gf().ShortDateFormat)
                                                  : std::string();
    };
    if (IsCancelDefined) {
      Cancelled = CancelledText(text("cancel"));
      CancelRemarks = text("cancelremarks");
      CancelledTrans = Cancelled;
    }
    if (IsMapNameDefined) MapName = text("MapName");
    SourceId = DQLoad->fieldbyname("Sourceid").AsFloat();
    if (IsCreatedOnDefined) {
      CreatedOn = when("CreatedOn");
      CreatedBy = text("CreatedBy");
    }
    if (IsUserNameDefined) SUserName = text("UserName");
    if (IsSiteNoDefined) SSiteNo = text("SiteNo");
    if (IsModifiedOnDefined) SModifiedOn = when("ModifiedOn");
  }
  if (ParentControl == 0 && hasRows && DQLoad->findfield("qvp_parentcontrol"))
    ParentControl = static_cast<int32_t>(DQLoad->fieldbyname("qvp_parentcontrol").AsInteger());
  // The primary table must have a row for the load to go on. A child transaction is let through
  // without one.
  if (SameText(TableName, fPrimaryTableName) && !hasRows && !ChildTrans)
    throw QvException("Data stored in " + TableName + " is improper. Cannot load transaction");
}

// Call this just before the read is opened. The flag is cleared even when nothing can be sent, so
// one load offers its follow-up query once. Without a callback, a backend or a statement from the
// callback, the read goes out alone.
void TStoreData::SendReadAfterLoad(TXDS& read) {
  if (!std::exchange(lastLoadRead_, false) || !ReadAfterLoad) return;
  TConnection* on = read.Connection();
  if (!on || !on->Backend) return;
  // A load's read is one the server composes as a plain read: the two share one sync.
  if (std::optional<qv::sql::Statement> next = ReadAfterLoad(*on))
    on->Backend->SendWithNextQuery(std::move(*next), qv::sql::NextQuery::PlainRead);
}

std::string TStoreData::GetValueFromTable(int RowNo, int column) {
  DQLoadQualified->close();
  DQLoadQualified->SetBuffered(true);
  const std::string SRC = UpperCase(fld->SourceField);
  const std::string ST = UpperCase(fld->Sourcetable);
  const size_t dot = ST.find('.');
  // The id column is named after the table without its schema: source table "HR.DEPT" is read from
  // HR.DEPT by DEPTid.
  const std::string TID = dot == std::string::npos ? ST : ST.substr(dot + 1);
  std::string table = ST;
  bool schemaOk = true;
  // CField names a field whose value is the schema, taken from the same row or else from row 1.
  // That field must be loaded before this one, or the table is read without the prefix.
  if (!fld->CField.empty()) {
    int at = GetFieldIndex(fld->CField, RowNo);
    if (at < 0) at = GetFieldIndex(fld->CField, 1);
    if (at >= 0) {
      const std::string schema = Trim(FieldList[at]->Value);
      // The schema becomes part of the statement's text and cannot be bound as a parameter, so it
      // must be a plain name. The refusal waits for the try below, to be logged and reported like
      // a failed read.
      schemaOk = IsPlainIdentifier(schema);
      table = schema + "." + ST;
    }
  }
  // Read where the load found the field's column; without one the name is asked, which refuses.
  const std::string idText = column >= 0 ? DQLoad->Fields(static_cast<size_t>(column)).AsString()
                                         : DQLoad->fieldbyname(fld->FieldName).AsString();
  const bool access = connection->DbType == "access";
  try {
    if (!schemaOk) throw QvException("The schema of " + fld->FieldName + " is not a name");
    std::string sql;
    sql.reserve(32 + SRC.size() + table.size() + TID.size());
    sql.append("Select ").append(SRC).append(" from ");
    if (access) sql.append(1, '"').append(table).append(1, '"');
    else sql.append(table);
    sql.append(" Where ").append(TID).append("id = :id");
    DQLoadQualified->SetSqlText(std::move(sql));
    // An empty key is looked up as 0; when no row matches, the value is empty text.
    DQLoadQualified->parambyname("id").SetAsNumber(idText.empty() ? "0" : idText);
    SendReadAfterLoad(*DQLoadQualified);
    DQLoadQualified->open();
  } catch (const qv::sql::SqlError& e) {
    LogError("GetValueFromTable", e.what());
    throw;
  } catch (const QvException& e) {
    LogError("GetValueFromTable", e.what());
    throw QvException("Unable to load. SQL : Select " + SRC + " from " + table + " Where " + TID +
                      "id = " + idText);
  }
  const std::string value = DQLoadQualified->isempty() ? "" : DQLoadQualified->Fields(0).AsString();
  DQLoadQualified->close();
  return value;
}

// Gives each field without a table a value in every row its frame has, as counted while the tables
// loaded. A frame without a count gets no values.
void TStoreData::LoadNoSaveFields() {
  for (const auto& owned : structdef->flds) {
    const TFld& f = *owned;
    if (!Trim(f.Tablename).empty()) continue;
    fld = owned.get();
    FieldOrder = f.orderno;
    const int rows = f.FrameNo >= 1 && static_cast<size_t>(f.FrameNo) <= RowCountList.Count()
                         ? gf().strtointz(RowCountList[f.FrameNo - 1])
                         : 0;
    const bool sub = SubFrames.IndexOf(std::to_string(f.FrameNo)) >= 0;
    for (int r = 1; r <= rows; ++r) {
      std::string value;
      // A name that begins with "old" takes the value of the field named by the rest: "oldqty" in
      // row 2 gets what qty has in row 2. Other no-save fields start empty.
      if (f.FieldName.size() > 3 && SameText(f.FieldName.substr(0, 3), "old")) {
        value = GetFieldValue(f.FieldName.substr(3), r);
        if (Traced()) Trace(f.FieldName + " row = " + std::to_string(r) + " Value = " + value);
      }
      SetFieldValue(f.FieldName, f.DataType, f.Tablename, value, value, r, 0, 0, f.FrameNo, 0,
                    f.SourceKey);
      if (sub) {
        const int parent = GetRowParentRowNo(f.FrameNo, r);
        SetParentRowNo(f.FieldName, r, parent);
        if (Traced()) Trace("Parent row = " + std::to_string(parent));
      }
    }
  }
}

// Asks the values that belong to a table, since only those had their parent row set by the load; a
// no-save value of the same row may not have it yet. Gives 0 when the row has no such value.
int TStoreData::GetRowParentRowNo(int FrameNo, int RowNo) const {
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->RowNo == RowNo && !r->TableName.empty()) return r->ParentRowNo;
  return 0;
}

}  // namespace qv
