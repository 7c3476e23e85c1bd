// TStoreData: construction, identity of the transaction and the value
// operations (adding, updating and finding values by field and row).
#include "transaction/uStoreData.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uGroupedNumber.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlName.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreText.h"

namespace qv {

namespace {

// A date made only of the date separator and blanks (an empty masked date).
bool IsEmptyDate(const TGeneralFunctions& gf, const std::string& value) {
  const char separator = gf.ShortDateFormat.DateSeparator;
  return std::all_of(value.begin(), value.end(),
                     [&](char c) { return c == separator || c == ' '; });
}

// `n` as std::to_string writes it, in `room`: a text only compared needs no string.
std::string_view DecimalText(int n, char (&room)[12]) {
  return {room, static_cast<size_t>(std::to_chars(room, room + sizeof room, n).ptr - room)};
}

}  // namespace

TStoreData::TStoreData(TStructDef* Sdef, const std::string& pTransid) : structdef(Sdef) {
  if (!structdef || !structdef->qvprovider || !structdef->qvprovider->dbm)
    throw QvException("The transaction store needs a structure with a provider");
  connection = dbm().Connection;
  SetCompanyName(structdef->SchemaName);
  SetTransType(pTransid);
  // The form is built from the definition the call has just read.
  if (const std::string* digests = provider().StoredFormDigests(pTransid)) builtDigests_ = *digests;
  else if (const std::string* stored = provider().StoredFormBytes(pTransid)) builtFrom_ = std::hash<std::string>{}(*stored);
}

TStoreData::~TStoreData() = default;

TDBManager& TStoreData::dbm() const { return *structdef->qvprovider->dbm; }
TQvProvider& TStoreData::provider() const { return *structdef->qvprovider; }
TGeneralFunctions& TStoreData::gf() const { return dbm().gf; }

void TStoreData::Trace(std::string_view text) const { gf().DoDebug.Line(text); }

bool TStoreData::Traced() const { return !gf().DoDebug.Quiet(); }

void TStoreData::LogError(const std::string& routine, const std::string& message) const {
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uStoreData\\" + routine + " - " + message);
}

void TStoreData::CheckTableName(const std::string& table, const std::string& what) {
  const std::optional<TSqlName> name = TSqlName::Of(table);
  if (!name) throw QvException("Invalid " + what + " table name \"" + table + "\"");
  std::unique_ptr<TXDS> probe = dbm().GetXDS();
  probe->SetSqlText("select * from " + name->String() + " where 1=2");
  if (!dbm().TryUnderSavepoint([&] { probe->open(); }))
    throw QvException(what + " table \"" + table + "\" does not exist");
}

// ---- Identity

void TStoreData::FreeDatasets() {
  for (TStoreDataset* ds : {&work, &DQLoad, &DQLoadQualified, &DQTrackFields, &QSeq, &QLockSeq, &Qupdseq,
                            &historytable, &qpkt, &ModTable})
    ds->reset();
  for (auto* ds : {&xtemp, &tlink, &tparents}) ds->reset();
}

void TStoreData::TakeDatasets() {
  for (TStoreDataset* ds : {&work, &DQLoad, &DQLoadQualified, &DQTrackFields, &QSeq, &QLockSeq, &Qupdseq,
                            &historytable, &qpkt, &ModTable})
    ds->Take(dbm());
}

void TStoreData::LoadStructSettings() {
  NoChange = structdef->NoChange;
  DeleteControl = structdef->delcontrol;
  tables = "," + LowerCase(structdef->tables) + ",";
}

void TStoreData::SetTransType(const std::string& value) {
  if (value == fTransType && ModTable) return;
  fTransType = value;
  FreeDatasets();
  TakeDatasets();
  LoadStructSettings();
  IsInsertToOutbound = IsOutboundForm(fTransType);
}

void TStoreData::SetPrimaryTableName(const std::string& value) {
  fPrimaryTableName = value;
  IsCancelDefined = true;
  HasSendToSite = structdef->GetField("sendtosite") != nullptr;
  if (gf().MobileWSFlag || structdef->quickload || fPrimaryTableName.empty()) return;
  // The form's tables exist under their upper-case names, as publishing creates them.
  const TSqlName table = TSqlName::Checked(UpperCase(fCompanyName + fPrimaryTableName), "primary table");
  const TSchemaFacts& facts = dbm().SchemaFacts;
  const TSchemaStamp changes = dbm().SchemaChanges();
  // A form whose table is not made yet (its first publication) has no
  // standard columns to find.
  if (facts.Fact(table.String(), changes) == TSchemaFacts::TFact::Missing) return;
  // The save's first new row of the table takes these columns.
  const qv::sql::Result* columns = nullptr;
  TRowShape* known = nullptr;
  if (std::unique_ptr<qv::sql::Result> rows = facts.EmptyRows(table.String(), changes)) {
    // The facts' own copy becomes the shape: no dataset needs to hold it.
    TRowShape& shape = newRowShapes_[LowerCase(table.String())];
    shape = {changes, std::move(rows), std::nullopt};
    columns = shape.rows.get();
    known = &shape;
  } else {
    // Only a probe makes the work dataset: a call whose facts are known
    // needs none of it.
    work->close();
    work->SetSqlText("select * from " + table.String() + " where " + fPrimaryTableName + "id=0");
    try {
      // Under a savepoint: a failed probe must not end the caller's transaction.
      dbm().ReadUnderSavepoint([&] { work->open(); });
    } catch (const std::exception&) {
      if (!provider().TableFound(table)) return;
      throw;
    }
    if (work->Result()) NoteNewRowShape(table.String(), *work->Result());
    columns = work->Result();
  }
  // The table's columns read once for all the standard ones asked.
  TRowColumns held;
  if (columns) held.NoteAll(*columns);
  // The save's first new row of the table finds them noted.
  if (known) known->columns = held;
  IsCreatedOnDefined = held.Has(TRowColumn::createdon);
  IsModifiedOnDefined = held.Has(TRowColumn::modifiedon);
  IsUserNameDefined = held.Has(TRowColumn::username);
  IsSiteNoDefined = held.Has(TRowColumn::siteno);
  IsTransidDefined = held.Has(TRowColumn::transid);
  IsMapNameDefined = held.Has(TRowColumn::mapname);
  if (work.Made()) work->close();
}

void TStoreData::SetCompanyName(const std::string& value) {
  fCompanyName = value.empty() ? std::string() : value + ".";
}

void TStoreData::Setsiteno(int32_t value) {
  if (value == fsiteno) return;
  fsiteno = value;
  DataClosed = false;
}

// ---- Values

std::string TStoreData::CheckedDate(const TGeneralFunctions& gf, const std::string& DataType,
                                    const std::string& Value) {
  if (DataType != "d" || Value.empty()) return Value;
  if (IsEmptyDate(gf, Value)) return "";
  TDateTime date = 0;
  if (!TryStrToDateTime(Value, gf.ShortDateFormat, &date))
    throw QvException("'" + Value + "' is not a valid date");
  return DecodeDateTime(date).Year <= 1900 ? std::string() : Value;
}

const std::string& TStoreData::CheckedValue(const std::string& DataType, const std::string& Value,
                                            std::string& checked) const {
  // Only a date may come out other than given: any other value is read where it lies.
  if (DataType != "d" || Value.empty()) return Value;
  checked = CheckedDate(gf(), DataType, Value);
  return checked;
}

char TStoreData::TableClass(const std::string& table, int FrameNo) const {
  if (SameText(table, fPrimaryTableName)) return 'a';
  char room[12];
  if (SubFrames.IndexOf(DecimalText(FrameNo, room)) >= 0) return 'x';
  return 'b';
}

std::unique_ptr<TFieldRec> TStoreData::NewRecord(const std::string& FieldName,
                                                 const std::string& type,
                                                 const std::string& Table, int RowNo,
                                                 int FrameNo, double RecordId, bool SourceKey,
                                                 const std::string& OldValue,
                                                 double OldIdValue) const {
  auto rec = std::make_unique<TFieldRec>();
  rec->DataType = type;
  rec->FrameNo = FrameNo;
  rec->RecordId = RecordId;
  rec->FieldName = FieldName;
  rec->TableName = UpperCase(Table);
  rec->RowNo = RowNo;
  rec->SourceKey = SourceKey;
  rec->PrimaryTable = TableClass(Table, FrameNo);
  // An empty old number is "0", as the value itself would be.
  if (type == "n" && OldValue.empty())
    rec->OldValue = "0";
  else
    rec->OldValue = OldValue;
  rec->OldIdValue = OldIdValue;
  return rec;
}

int TStoreData::RowBound(std::string_view FieldName) const { return rowBounds_.Of(FieldName); }

void TStoreData::NoteRowBound(const TFieldRec& r) { rowBounds_.Raise(r.FieldName, r.RowNo, r.fld); }

void TStoreData::AddToIndex(int position, bool newRecord) {
  pFld f = FieldList[position]->fld;
  if (!f) return;
  char room[12];
  const std::string_view text = DecimalText(position, room);
  if (newRecord) {
    f->DataRows.Add(std::string(text));
    return;
  }
  // Positions only grow while records are appended, so a present one is last,
  // or, for values added row by row, at its row's place.
  const size_t count = f->DataRows.Count();
  if (count && f->DataRows[count - 1] == text) return;
  const int row = FieldList[position]->RowNo;
  if (row >= 1 && static_cast<size_t>(row) <= count && f->DataRows[static_cast<size_t>(row - 1)] == text) return;
  if (f->DataRows.IndexOf(text) < 0) f->DataRows.Add(std::string(text));
}

void TStoreData::SetRecValue(TFieldRec& rec, const std::string& Value, bool zeroRules) {
  // The value before is compared only for a value the engine set itself.
  std::string previous;
  if (rec.AutoValue) previous = rec.Value;
  if (rec.DataType == "d" && IsEmptyDate(gf(), Value)) {
    rec.Value.clear();
  } else if (rec.DataType != "n") {
    rec.Value = Value;
  } else if (!Value.empty()) {
    // Only separators that group digits go: any other text is kept for the
    // validator to refuse, never joined into a number it was not.
    rec.Value = UngroupedNumber(Value, gf().LocThousandSeparator);
    if (zeroRules) rec.ZeroValue = true;
  } else {
    rec.Value = "0";
    if (zeroRules) rec.ZeroValue = false;
  }
  if (rec.AutoValue && rec.Value != previous) rec.AutoValue = false;
  if (webdata) rec.webvalue = Value;
  rec.ClientNotify = ClientNotify;
}

void TStoreData::SetFieldValue(const std::string& FieldName, const std::string& DataType,
                               const std::string& Table, const std::string& Value,
                               const std::string& OldValue, int RowNo, double IdValue,
                               double OldIdValue, int FrameNo, double Recordid, bool SourceKey,
                               const TFld* known) {
  // A type given in lower case, as the definitions write it, is not copied.
  std::string lowered;
  const bool lower = std::none_of(DataType.begin(), DataType.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  const std::string& type = lower ? DataType : (lowered = LowerCase(DataType));
  std::string checked;
  const std::string* given = &CheckedValue(type, Value, checked);
  if (type == "i") return;
  int index = RowNo == -1 ? -1 : FindFieldTableIndex(FieldName, Table, RowNo, known);
  const bool made = index < 0;
  if (made) {
    auto rec = NewRecord(FieldName, type, Table, RowNo, FrameNo, Recordid, SourceKey, OldValue,
                         OldIdValue);
    rec->fld = structdef->GetField(FieldName);
    rec->Orders = rec->fld ? rec->fld->orderno : 0;
    NoteRowBound(*rec);
    FieldList.push_back(std::move(rec));
    index = static_cast<int>(FieldList.size()) - 1;
    const pFld f = FieldList[index]->fld;
    if (f && f->AsGrid && (!structdef->quickload || !given->empty() || type == "n"))
      NoteInsertedRow(f->FrameNo, RowNo);
    AddToIndex(index, true);
  }
  TFieldRec& rec = *FieldList[index];
  // The record's own text given back stays as given while it is overwritten.
  if (given == &rec.Value) given = &(checked = rec.Value);
  const std::string& value = *given;
  SetRecValue(rec, value, true);
  rec.IdValue = IdValue;
  rec.OldRow = 0;
  // A value just made was indexed with it.
  if (!made) AddToIndex(index);
  // The name first: only that one field's value is trimmed.
  if (RowNo > 0 && SameText(FieldName, "qvpcurrencydec") && !TrimView(value).empty())
    ApplyCurrencyDecimals(value, RowNo);
}

void TStoreData::DirectSubmitValue(pFld f, const std::string& Value, const std::string& OldValue,
                                   int RowNo, double IdValue, double OldIdValue,
                                   double RecordId) {
  if (!f) return;
  std::string checked;
  const std::string& value = CheckedValue(f->DataType, Value, checked);
  if (f->DataType == "i") return;
  auto rec = NewRecord(f->FieldName, f->DataType, f->Tablename, RowNo, f->FrameNo, RecordId,
                       f->SourceKey, OldValue, OldIdValue);
  rec->fld = f;
  rec->Orders = f->orderno;
  TFieldRec& stored = *rec;
  NoteRowBound(stored);
  FieldList.push_back(std::move(rec));
  SetRecValue(stored, value, true);
  stored.IdValue = IdValue;
  AddToIndex(static_cast<int>(FieldList.size()) - 1, true);
}

void TStoreData::SubmitValue(const std::string& FieldName, int RowNo, const std::string& Value,
                             const std::string& OldValue, double IdValue, double OldIdValue,
                             double Recordid) {
  SubmitValue(structdef->GetField(FieldName), FieldName, RowNo, Value, OldValue, IdValue,
              OldIdValue, Recordid);
}

void TStoreData::SubmitValue(pFld fp, const std::string& FieldName, int RowNo,
                             const std::string& Value, const std::string& OldValue,
                             double IdValue, double OldIdValue, double Recordid) {
  if (fp) {
    SetFieldValue(FieldName, fp->DataType, fp->Tablename, Value, OldValue,
                  fp->AsGrid ? RowNo : 1, IdValue, OldIdValue, fp->FrameNo, Recordid,
                  fp->SourceKey, fp);
    return;
  }
  if (FieldName.size() <= 2) return;
  const std::string table = LowerCase(fCompanyName + FieldName.substr(0, FieldName.size() - 2));
  if (("," + LowerCase(tables) + ",").find("," + table + ",") != std::string::npos)
    SetFieldValue(FieldName, "n", "", Value, "", RowNo, 0, 0, 0, 0, false);
}

void TStoreData::SetRecFieldValue(const std::string& FieldName, const std::string& DataType,
                                  const std::string& Table, const std::string& Value,
                                  const std::string& OldValue, int RowNo, double IdValue,
                                  double OldIdValue, int FrameNo, double RecordId,
                                  bool SourceKey) {
  const std::string type = LowerCase(DataType);
  int index = GetRecIndex(FieldName, Table, RecordId);
  if (index < 0) {
    auto rec = NewRecord(FieldName, type, Table, RowNo, FrameNo, RecordId, SourceKey, OldValue,
                         OldIdValue);
    rec->Orders = FieldOrder;
    FieldList.push_back(std::move(rec));
    index = static_cast<int>(FieldList.size()) - 1;
  }
  TFieldRec& rec = *FieldList[index];
  SetRecValue(rec, Value, false);
  rec.IdValue = IdValue;
  rec.OldRow = 0;
  rec.RowNo = RowNo;
  NoteRowBound(rec);
}

std::string TStoreData::GetFieldValue(const std::string& FieldName, int RowNo) {
  const int index = GetFieldIndex(FieldName, RowNo);
  if (index < 0) return "";
  LastIdValue = FieldList[index]->IdValue;
  return FieldList[index]->Value;
}

std::string TStoreData::GetOldValue(const std::string& FieldName, int RowNo) const {
  const int index = GetFieldIndex(FieldName, RowNo);
  return index < 0 ? std::string() : FieldList[index]->OldValue;
}

int TStoreData::GetFieldIndex(std::string_view FieldName, int RowNo) const {
  // No record of that name lies beyond its bound (a name the form has not, a new row).
  if (RowNo > RowBound(FieldName)) return -1;
  for (size_t i = 0; i < FieldList.size(); ++i)
    if (FieldList[i]->RowNo == RowNo && SameText(FieldList[i]->FieldName, FieldName))
      return static_cast<int>(i);
  return -1;
}

int TStoreData::GetFieldFirstIndex(std::string_view FieldName) const {
  for (size_t i = 0; i < FieldList.size(); ++i)
    if (SameText(FieldList[i]->FieldName, FieldName)) return static_cast<int>(i);
  return -1;
}

int TStoreData::FindFieldTableIndex(std::string_view FieldName, std::string_view Table,
                                    int RowNo, const TFld* known) const {
  auto matches = [&](size_t i) {
    const TFieldRec& r = *FieldList[i];
    return r.RowNo == RowNo && SameText(r.FieldName, FieldName) && SameText(r.TableName, Table);
  };
  // No record of that name lies beyond its bound (a new grid row's value).
  if (RowNo > RowBound(FieldName)) return -1;
  // An existing value is found through its field's value index (mostly in
  // row order) without walking the whole list; a miss walks it, so a field
  // the caller knows needs no look-up by name.
  const TFld* field = known;
  if (!field && structdef) {
    const int at = structdef->GetFieldIndex(FieldName);
    if (at >= 0) field = structdef->flds[static_cast<size_t>(at)].get();
  }
  if (field && RowNo > 0) {
    const std::vector<std::string>& positions = field->DataRows.Items();
    const size_t guess = static_cast<size_t>(RowNo - 1);
    for (size_t k = guess < positions.size() ? guess : 0, tried = 0; tried < positions.size();
         ++tried, k = (k + 1) % positions.size()) {
      const size_t at = ScannedPosition(positions[k]);
      if (at < FieldList.size() && matches(at)) return static_cast<int>(at);
    }
  }
  for (size_t i = 0; i < FieldList.size(); ++i) {
    const TFieldRec& r = *FieldList[i];
    if (r.RowNo == RowNo && SameText(r.FieldName, FieldName) && SameText(r.TableName, Table))
      return static_cast<int>(i);
  }
  return -1;
}

int TStoreData::GetRecIndex(std::string_view FieldName, std::string_view Table,
                            double RecordId) const {
  if (RecordId == 0) return -1;
  for (size_t i = 0; i < FieldList.size(); ++i) {
    const TFieldRec& r = *FieldList[i];
    if (r.RecordId == RecordId && SameText(r.FieldName, FieldName) && SameText(r.TableName, Table))
      return static_cast<int>(i);
  }
  return -1;
}

PFieldRec TStoreData::GetFieldRec(std::string_view FieldName, int RowNo) const {
  const int index = GetFieldIndex(FieldName, RowNo);
  return index < 0 ? nullptr : FieldList[index].get();
}

PFieldRec TStoreData::GetFieldRec(pFld f, int RowNo) const {
  if (!f || RowNo > RowBound(f->FieldName)) return nullptr;
  const std::vector<std::string>& positions = f->DataRows.Items();
  // Values added row by row sit at their row's place in the index: tried first.
  if (RowNo >= 1 && static_cast<size_t>(RowNo) <= positions.size()) {
    const size_t at = ScannedPosition(positions[static_cast<size_t>(RowNo - 1)]);
    if (at < FieldList.size() && FieldList[at]->RowNo == RowNo && FieldList[at]->fld == f)
      return FieldList[at].get();
  }
  for (const std::string& position : positions) {
    const size_t at = IndexedPosition(position);
    if (at < FieldList.size() && FieldList[at]->RowNo == RowNo) return FieldList[at].get();
  }
  return nullptr;
}

void TStoreData::FieldRecords(const TFld& f, std::vector<TFieldRec*>& out) const {
  out.clear();
  for (const std::string& position : f.DataRows.Items()) {
    int at = -1;
    if (!TryTextToInt(position, at) || at < 0 || static_cast<size_t>(at) >= FieldList.size()) continue;
    out.push_back(FieldList[static_cast<size_t>(at)].get());
  }
}

void TStoreData::SetParentRowNo(const std::string& FieldName, int RowNo, int ParentRowNo) {
  const int index = GetFieldIndex(FieldName, RowNo);
  if (index >= 0) FieldList[index]->ParentRowNo = ParentRowNo;
}

int TStoreData::GetRowCount(int FrameNo) const {
  int highest = 0;
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo) highest = std::max(highest, r->RowNo);
  return highest;
}

int TStoreData::RowCount(int FrameNo) const { return LiveRows(FrameNo, false); }

bool TStoreData::HasRows(int FrameNo) const { return LiveRows(FrameNo, true) > 0; }

int TStoreData::LiveRows(int FrameNo, bool anyOne) const {
  const TFrm* frame = nullptr;
  for (const auto& f : structdef->frames)
    if (f->FrameNo == FrameNo) frame = f.get();
  if (!frame || frame->StartIndex < 0) return 0;
  int most = 0;
  const size_t end = std::min(structdef->flds.size(),
                              static_cast<size_t>(frame->StartIndex + frame->FieldCount));
  for (size_t i = static_cast<size_t>(frame->StartIndex); i < end; ++i) {
    int rows = 0;
    for (const std::string& position : structdef->flds[i]->DataRows.Items()) {
      const size_t at = IndexedPosition(position);
      if (at < FieldList.size() && FieldList[at]->RowNo >= 0) {
        // One live value answers whether there are any: the rest are not walked.
        if (anyOne) return 1;
        ++rows;
      }
    }
    most = std::max(most, rows);
  }
  return most;
}

void TStoreData::ClearFieldList() {
  FieldList.clear();
  Approval = 0;
  ApprovalStatus.clear();
  MaxApproved = 0;
  PrimaryTableId = LastSavedRecordId = RecId = 0;
  ChildDoc = "F";
  Cancelled = CancelledTrans = Deleted = false;
  CancelRemarks.clear();
  RecordIdList.Clear();
  ClearFieldIndexes();
  rowBounds_.Clear();
  takenRows_.clear();
  leftOut_.clear();
  joinedUnlocked_ = 0;
  loadedUnlocked_ = 0;
  submittedMoves_.clear();
  namedRows_.clear();
}

void TStoreData::InitRecordIds() {
  for (auto& r : FieldList) r->RecordId = 0;
  LastSavedRecordId = PrimaryTableId = RecId = 0;
}

void TStoreData::ClearFieldIndexes() {
  for (auto& f : structdef->flds) f->DataRows.Clear();
}

bool TStoreData::FieldIndexesFollowList() const {
  size_t indexed = 0;
  for (const auto& f : structdef->flds) {
    size_t next = 0;  // the least position the next entry may hold
    for (const std::string& entry : f->DataRows.Items()) {
      // Only the text std::to_string writes: digits, no leading zero (and
      // few enough not to overflow; a longer one is no position of a list).
      if (entry.empty() || entry.size() > 18 || (entry.size() > 1 && entry[0] == '0')) return false;
      size_t at = 0;
      for (const char c : entry) {
        if (c < '0' || c > '9') return false;
        at = at * 10 + static_cast<size_t>(c - '0');
      }
      if (at < next || at >= FieldList.size() || FieldList[at]->fld != f.get()) return false;
      next = at + 1;
      ++indexed;
    }
  }
  // Distinct positions, each a value of its own definition: all of them
  // when they count the values that have a definition.
  size_t defined = 0;
  for (const auto& r : FieldList)
    if (r->fld) ++defined;
  return indexed == defined;
}

void TStoreData::AfterSort() {
  // A list the sort left in place mostly holds its index already, which is
  // then kept rather than written again.
  if (!FieldIndexesFollowList()) {
    ClearFieldIndexes();
    for (size_t i = 0; i < FieldList.size(); ++i)
      if (FieldList[i]->fld) FieldList[i]->fld->DataRows.Add(std::to_string(i));
  }
  // The bounds are noted again from the list. A name's entry is kept at 0,
  // which answers as no entry does, so that its node is not made again.
  rowBounds_.ZeroAll();
  for (const auto& r : FieldList) NoteRowBound(*r);
}

namespace {

// A stable sort of an ordered list moves nothing: the values mostly come in order.
template <class Before>
void SortValues(std::vector<std::unique_ptr<TFieldRec>>& values, Before before) {
  if (!std::is_sorted(values.begin(), values.end(), before)) std::stable_sort(values.begin(), values.end(), before);
}

}  // namespace

void TStoreData::SortForSave() {
  SortValues(FieldList, [](const auto& a, const auto& b) {
    if (a->PrimaryTable != b->PrimaryTable) return a->PrimaryTable < b->PrimaryTable;
    if (a->TableName != b->TableName) return a->TableName < b->TableName;
    if (a->RowNo != b->RowNo) return a->RowNo < b->RowNo;
    return a->RecordId < b->RecordId;
  });
  AfterSort();
}

void TStoreData::SortForDisplay() {
  SortValues(FieldList, [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->RowNo != b->RowNo) return a->RowNo < b->RowNo;
    return a->Orders < b->Orders;
  });
  AfterSort();
}

void TStoreData::ShowProgress(const std::string&) {
  // The services attach no progress panel.
}

}  // namespace qv
