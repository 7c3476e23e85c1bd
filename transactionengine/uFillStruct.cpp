// TFillStruct: filling grid frames of a loaded transaction from SQL results
// and from other frames, by key, with the rules of each fill definition.
#include "transactionengine/uFillStruct.h"

#include <exception>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// "<name>|<row>": the separator keeps "a1" in row 2 apart from "a" in row 12.
std::string Mark(const std::string& name, int row) {
  // Trimmed and lower-cased, so a name written " Qty " in a map and "qty" in the structure leave
  // the same mark.
  return LowerCase(Trim(name)) + "|" + std::to_string(row);
}

bool SameTrimmedText(std::string_view a, std::string_view b) { return SameText(TrimView(a), TrimView(b)); }

}  // namespace

TFillStruct::TFillStruct() = default;

TFillStruct::~TFillStruct() {
  // Fill drops the query itself when it ends normally; this closes one left behind by an
  // exception.
  if (FillQry) FillQry->close();
}

std::string TFillStruct::DCNames() const {
  std::string names;
  for (const std::string& name : DcList.Items()) names += (names.empty() ? "" : ",") + name;
  return names;
}

void TFillStruct::Trace(const std::string& text) const {
  TGeneralFunctions& gf = qvp->dbm->gf;
  if (gf.DoDebug.Active()) gf.DoDebug.Msg(text);
}

// Written whether or not debugging is active, unlike Trace.
void TFillStruct::LogError(const std::string& routine, const std::string& message) const {
  TGeneralFunctions& gf = qvp->dbm->gf;
  gf.DoDebug.Log(gf.Qvp_logstr + "\\uFillStruct\\" + routine + " - " + message);
}

void TFillStruct::AddFrame(int frame) {
  const std::string name = "dc" + std::to_string(frame);
  // Each frame is listed once, in the order first touched; a fill of dc2 that also refreshes a
  // field of dc3 answers "dc2,dc3".
  if (DcList.IndexOf(name) < 0) DcList.Add(name);
}

// ---- The run

void TFillStruct::Fill() {
  if (!ActionNode) return;
  Trace("Filling data using fill task");
  curFrmNo = -1;
  FillQry = qvp->dbm->GetXDS();
  for (pugi::xml_node d = ActionNode.first_child(); d; d = d.next_sibling()) {
    if (d.type() != pugi::node_element) continue;
    // Lines and result of the definition before must go first, as both objects serve the whole
    // run.
    SQL.Clear();
    FillQry->close();
    // Without the attribute the value of the previous definition stays in force.
    if (const pugi::xml_attribute v = d.attribute("validate")) bValidate = std::string(v.value()) == "t";
    FillOn = LowerCase(Trim(d.attribute("fillon").value()));
    // Only these two words restrict a definition; an empty or other fillon runs it for both kinds
    // of transaction.
    if ((FillOn == "new" && !NewTrans) || (FillOn == "modify" && NewTrans)) continue;

    int sourceFrame = 0;
    if (const pugi::xml_node sql = d.child("sql")) {
      // The statement may be split over child elements, one line each, or stand as plain text
      // directly in the sql node.
      for (pugi::xml_node line : sql.children())
        SQL.Add(line.type() == pugi::node_element ? line.text().get() : line.value());
      const std::string text = SQL.Text();
      if (Trim(text).empty()) continue;
      FillQry->SetBuffered(true);
      FillQry->SetSqlText(text);
      if (text.find('{') != std::string::npos || text.find("(:") != std::string::npos)
        validate->DynamicSQL = text;
      const int active = StoreData->structdef->ActiveRow;
      validate->QueryOpen(*FillQry, active > 0 ? active : 1);
      FillFrom = "sql";
    } else {
      const pugi::xml_node frame = d.child("sourceframe");
      if (!frame) throw QvException("Either sql or sourceframe node is needed.");
      const std::string text = Trim(frame.text().get());
      if (text.empty()) continue;
      // Takes at most two digits after the two-letter prefix: "dc3" gives 3 and "dc12" gives 12.
      sourceFrame = TextToInt(text.size() > 2 ? text.substr(2, 2) : std::string());
      const pugi::xml_node map = d.child("map");
      if (!map) throw QvException("Map node is needed.");
      if (Trim(map.text().get()).empty()) throw QvException("Invalid mapping details.");
      ParseMap(map.text().get());
      FillFrom = "dc";
    }
    // FillFrom has to be set by now, because it decides whether a missing key node is allowed.
    ReadDefinition(d);
    if (FillFrom == "sql")
      FillFieldsFromResultSet();
    else
      FillFieldsFromDc(sourceFrame);
  }
  FillQry.reset();
}

// Sets every rule again, to its default where the node is missing, so no key, delete or change
// rule leaks from one definition into the next.
void TFillStruct::ReadDefinition(pugi::xml_node d) {
  if (const pugi::xml_node key = d.child("key"))
    KeyFld = Trim(key.text().get());
  else if (FillFrom == "sql")
    KeyFld.clear();
  else
    throw QvException("key node is required for filling from sourceframe.");

  const pugi::xml_node added = d.child("new");
  OnNew = added ? LowerCase(Trim(added.text().get())) : "add";
  const pugi::xml_node del = d.child("del");
  OnDelete = del && del.child("action") ? LowerCase(Trim(ChildText(del, "action"))) : "ignore";
  DelCond = del ? Trim(ChildText(del, "cond")) : "";
  const pugi::xml_node change = d.child("change");
  // The lists are wrapped in commas so that a search for ",qty," meets whole names only and not a
  // part of "qty2". Without a change node everything is applied. With an ignore node but no apply
  // node nothing is, not even the fields that are not ignored.
  OnApplyChange = ",*,";
  OnIgnoreChange.clear();
  if (change) {
    if (const pugi::xml_node apply = change.child("apply"))
      OnApplyChange = "," + std::string(apply.text().get()) + ",";
    else if (change.child("ignore"))
      OnApplyChange.clear();
    if (const pugi::xml_node ignore = change.child("ignore"))
      OnIgnoreChange = "," + std::string(ignore.text().get()) + ",";
  }
}

// The first item that comes back empty ends the map, so a gap between two commas cuts off the
// pairs after it.
void TFillStruct::ParseMap(const std::string& text) {
  Map.Clear();
  for (int i = 1;; ++i) {
    const std::string item = Trim(TGeneralFunctions::GetNthString(text, i));
    if (item.empty()) break;
    Map.Add(item);
  }
}

// ---- Rules

bool TFillStruct::CanAddRow() const { return OnNew != "none" && (OnNew != "first time" || NewTrans); }

// The condition reads the engine's current variables, so the caller registers the row with RegRow
// before asking. An expression that fails to evaluate keeps the row.
bool TFillStruct::CanDeleteRow() {
  if (OnDelete != "delrow") return false;
  if (DelCond.empty()) return true;
  TDunmereEVAL& engine = *validate->Parser;
  return engine.Evaluate(DelCond) && (UpperCase(engine.Value) == "T" || engine.Value == "1");
}

// Names are compared as written, case included. The ignore list counts only while apply holds "*",
// and an ignore list that itself holds "*" is disregarded: apply "*" with ignore "*" applies all,
// apply "*" with ignore "rate,qty" spares those two.
bool TFillStruct::CanApplyChange(const std::string& field) const {
  const std::string item = "," + field + ",";
  if (OnApplyChange.find('*') != std::string::npos) {
    if (OnIgnoreChange.find('*') != std::string::npos) return true;
    return OnIgnoreChange.find(item) == std::string::npos;
  }
  return OnApplyChange.find(item) != std::string::npos;
}

// ---- Rows and values

namespace {

// Folds case and outer blanks as SameTrimmedText does, so that the index and the list search of
// FindRowByKey match the same keys.
std::string KeyText(std::string_view value) { return LowerCase(TrimView(value)); }

}  // namespace

// Maps each key value to the position of its record in FieldList. keyFrame_ stays 0 until the
// index is complete, so any early return here sends FindRowByKey back to searching the list.
void TFillStruct::IndexKeys(int frame) {
  keyRecords_.clear();
  keyFrame_ = 0;
  const pFld key = StoreData->structdef->GetField(KeyFld);
  if (!key) return;
  const auto& list = StoreData->FieldList;
  for (const std::string& position : key->DataRows.Items()) {
    const size_t at = ScannedPosition(position);
    // A stale value index: the walk looks keys up in the store itself.
    if (at >= list.size() || !SameTrimmedText(list[at]->FieldName, KeyFld)) {
      keyRecords_.clear();
      return;
    }
    const TFieldRec& r = *list[at];
    if (r.FrameNo != frame || r.RowNo == -1) continue;
    auto [entry, added] = keyRecords_.emplace(KeyText(r.Value), at);
    // Of duplicate keys the lowest position wins, whatever order DataRows has; the list search
    // would stop at that same record.
    if (!added && at < entry->second) entry->second = at;
  }
  keyFrame_ = frame;
}

void TFillStruct::NoteNewKey(pFld field, int row) {
  if (keyFrame_ == 0 || field->FrameNo != keyFrame_ || !SameTrimmedText(field->FieldName, KeyFld)) return;
  const auto& list = StoreData->FieldList;
  // A new row's key record is the one just appended; an existing one kept its place.
  if (list.empty() || list.back()->RowNo != row || !SameText(list.back()->FieldName, field->FieldName)) return;
  // emplace leaves an entry already there alone, so an earlier row with the same key goes on being
  // the one found.
  keyRecords_.emplace(KeyText(list.back()->Value), list.size() - 1);
}

// Answers the row, or -1 when no live record matches. As a side result clientData tells whether
// the match is free of ClientNotify; it is true when nothing matched.
int TFillStruct::FindRowByKey(const std::string& keyField, const std::string& keyValue, int frame) {
  clientData = true;
  const auto& list = StoreData->FieldList;
  size_t found = list.size();
  if (keyFrame_ == frame && SameTrimmedText(keyField, KeyFld)) {
    const auto at = keyRecords_.find(KeyText(keyValue));
    if (at != keyRecords_.end()) found = at->second;
  } else {
    // The first record of the frame in list order whose field and value match.
    for (size_t at = 0; at < list.size(); ++at) {
      const TFieldRec& r = *list[at];
      if (r.FrameNo == frame && r.RowNo != -1 && SameTrimmedText(r.FieldName, keyField) &&
          SameTrimmedText(r.Value, keyValue)) {
        found = at;
        break;
      }
    }
  }
  if (found == list.size()) return -1;
  if (list[found]->ClientNotify) clientData = false;
  return list[found]->RowNo;
}

// Marks are not cleared between definitions: a later one can refresh fields whose parents an
// earlier one assigned.
void TFillStruct::MarkAssigned(const std::string& name, int row) { AssignedList.insert(Mark(name, row)); }

void TFillStruct::AssignMappedValue(pFld field, const std::string& value, int row) {
  // Has to come before NoteNewKey, which looks for the new key in the last record of the store.
  StoreData->SubmitValue(field->FieldName, row, value, "", 0, 0, 0);
  NoteNewKey(field, row);
  // Trace checks this too; asking first saves building the text for each value when debugging is
  // off.
  if (qvp->dbm->gf.DoDebug.Active())
    Trace("Mapped " + field->FieldName + " Row = " + std::to_string(row) + " value = " + value);
  // Values from a result or another frame are data wherever SQL uses them.
  validate->Parser->RegisterOutsideVar(field->FieldName, VarTypeLetter(field->DataType), value);
  if (field->SourceKey) validate->RefreshField(field, row, false);  // looks its id up
}

// True when every parent of the field has been assigned in this run, or it has none. A non-grid
// parent is looked up under row 1, where the SQL fill marks its header columns; a grid parent
// under the given row.
bool TFillStruct::ParentsAssigned(pFld field, int row) {
  TStructDef& sdef = *StoreData->structdef;
  const std::string parents = sdef.GetParents(field->FieldName);
  if (Trim(parents).empty()) return true;
  for (int i = 1;; ++i) {
    const std::string name = Trim(TGeneralFunctions::GetNthString(parents, i));
    if (name.empty()) return true;
    const pFld parent = sdef.GetField(name);
    if (AssignedList.count(Mark(name, parent && !parent->AsGrid ? 1 : row)) == 0) return false;
  }
}

void TFillStruct::ClearGridRows(int frame) {
  // Counted once before the loop, since each pass deletes the row that is then the first.
  const int rows = StoreData->GetRowCount(frame);
  for (int k = 0; k < rows; ++k) StoreData->DeleteRow(frame, 1, k == 0);
}

// A row stays if its validity value is neither empty nor F. Where the form defines the field, a
// row without a record for it is dropped as well; where it does not, such a row is kept. With T,
// T, f and no value in rows 1 to 4, rows 4 and 3 go.
void TFillStruct::DropInvalidRows(int frame) {
  const std::string name = "validrow" + std::to_string(frame);
  const pFld f = StoreData->structdef->GetField(name);
  // From the last row up, so a deletion leaves the numbers of the rows still to check unchanged.
  for (int row = StoreData->GetRowCount(frame); row >= 1; --row) {
    const TFieldRec* r = f ? StoreData->GetFieldRec(f, row) : StoreData->GetFieldRec(name, row);
    const bool invalid = r ? (r->Value.empty() || SameText(r->Value, "F")) : f != nullptr;
    if (!invalid) continue;
    StoreData->DeleteRow(frame, row);
    StoreData->DelRowRecWithSdRow(frame, row);
  }
}

void TFillStruct::DeleteUnmatchedRows(int frame) {
  if (KeyFld.empty()) return;
  // The result's keys, once, for every grid row to look up.
  std::unordered_set<std::string> keys;
  const size_t column = FillQry->fieldbyname(KeyFld).Index();
  for (FillQry->first(); !FillQry->eof(); FillQry->next())
    keys.insert(LowerCase(FillQry->Fields(column).AsString()));
  FillQry->first();
  // The rows' keys, once: rows are deleted from the last, so those before stay put.
  std::unordered_map<int, std::string> rowKeys;
  for (const auto& r : StoreData->FieldList)
    if (r->FrameNo == frame && r->RowNo > 0 && SameTrimmedText(r->FieldName, KeyFld))
      rowKeys.emplace(r->RowNo, r->Value);
  for (int row = StoreData->GetRowCount(frame); row >= 1; --row) {
    const auto at = rowKeys.find(row);
    std::string value = at == rowKeys.end() ? std::string() : at->second;
    // An empty grid key counts as matched only if the result holds two quote characters as a key;
    // otherwise the row is a candidate for deletion.
    if (value.empty()) value = "''";
    if (keys.count(LowerCase(value))) continue;
    // Gives the engine this row's values before CanDeleteRow evaluates the condition, as in "qty >
    // 5".
    validate->RegRow(frame, row);
    if (!CanDeleteRow()) continue;
    Trace("Deleting row. Frameno = " + std::to_string(frame) + " Row = " + std::to_string(row));
    StoreData->DeleteRow(frame, row);
  }
}

void TFillStruct::ForgetRowChanges(int frame) {
  const int at = StoreData->ins_del_rows.IndexOfName("DC" + std::to_string(frame));
  if (at >= 0) StoreData->ins_del_rows.Delete(static_cast<size_t>(at));
}

// ---- From an SQL result

void TFillStruct::FillFieldsFromResultSet() {
  try {
    TStructDef& sdef = *StoreData->structdef;
    Trace("Filling fields value from result set " + std::to_string(FillQry->RecordCount()));
    int target = 0;
    std::vector<std::string> headerColumns;
    // All columns are checked before the store is touched, so an unknown field or a second grid
    // frame fails with the grid still intact.
    for (size_t c = 0; c < FillQry->FieldCount(); ++c) {
      const std::string& column = FillQry->Fields(c).FieldName();
      const pFld f = sdef.GetField(column);
      if (!f) throw QvException("Invalid Fieldname " + column);
      if (!f->AsGrid) {
        headerColumns.push_back(column);
      } else if (target == 0) {
        target = f->FrameNo;
      } else if (f->FrameNo != target) {
        throw QvException("Fields from different grid dcs are used in sql.");
      }
    }
    Trace("Field names validated");
    // Without a grid column there are no rows to fill, and header columns alone are not assigned.
    if (target == 0) return;
    // The list survives only when the last frame filled is the same one, because row numbers mean
    // nothing in another frame.
    if (target != curFrmNo) AddedRowNo.clear();
    AddFrame(target);
    // A keyed fill merges into the grid and removes just its invalid rows; a keyless one replaces
    // the grid.
    if (!KeyFld.empty())
      DropInvalidRows(target);
    else
      ClearGridRows(target);
    DeleteUnmatchedRows(target);
    if (!NewTrans) ForgetRowChanges(target);
    // Comes after the deletions: an empty result still clears a keyless grid and still removes
    // unmatched rows.
    if (FillQry->isempty()) return;

    std::vector<pFld> frameFields;
    for (const auto& f : sdef.flds)
      if (f->FrameNo == target) frameFields.push_back(f.get());
    const pfrm frame = sdef.GetFrame("dc" + std::to_string(target));
    const std::optional<TXField> keyColumn =
        KeyFld.empty() ? std::nullopt : std::optional<TXField>(FillQry->fieldbyname(KeyFld));
    // Built only after the deletions above, because it holds positions in the record list.
    if (keyColumn) IndexKeys(target);
    int base = 0, skipped = 0, i = 0;
    for (FillQry->first(); !FillQry->eof(); FillQry->next()) {
      ++i;
      // True means an existing row, for which the change rule decides column by column; false lets
      // every column through.
      bool flag = true;
      int row = -1;
      clientData = true;
      if (keyColumn) row = FindRowByKey(KeyFld, keyColumn->AsString(), target);
      if (NewTrans)
        flag = false;
      else if (target == curFrmNo &&
               ("," + AddedRowNo + ",").find("," + std::to_string(row) + ",") != std::string::npos)
        flag = false;  // a row an earlier definition of this run added counts as new
      if (row == -1) {
        if (!CanAddRow()) continue;
        if (!NewTrans || StoreData->GetRowCount(target) >= 1) {
          // Only a first result row that is itself new sets base, and then new rows follow the
          // existing ones: two rows present give 3, 4 and so on. If the first row matched, base
          // stays 0 and a new row takes its place in the result: with K1, K2, K8 in the grid and
          // K1, K2, K3 in the result, K3 is inserted as row 3 before K8.
          if (base == 0 && i == 1) base = StoreData->GetRowCount(target);
          row = base + i - skipped;
          StoreData->InsertRow(target, row);
          AddedRowNo += "," + std::to_string(row);
        } else {
          // The first row of an empty grid in a new transaction needs no insert; submitting its
          // values creates it.
          row = StoreData->GetRowCount(target) + 1;
        }
        flag = false;
      } else if (NewTrans && !clientData) {
        ++skipped;
      }
      // Header fields take their values from the first result row alone. If that row is new and
      // may not be added, the loop has moved on before this point.
      if (i == 1) {
        for (const std::string& column : headerColumns) {
          if (!NewTrans && !CanApplyChange(column)) continue;
          MarkAssigned(column, 1);
          AssignMappedValue(sdef.GetField(column), FillQry->fieldbyname(column).AsString(), 1);
        }
      }
      validate->RegRow(target, row);
      if (frame && frame->AsGrid) frame->HasDataRows = true;
      // Goes in structure order: a field with a column takes its value, one without is refreshed
      // from what the row holds by then, in matched rows too.
      for (const pFld f : frameFields) {
        if (const auto column = FillQry->findfield(f->FieldName)) {
          if (flag && !CanApplyChange(f->FieldName)) continue;
          MarkAssigned(f->FieldName, row);
          AssignMappedValue(f, column->AsString(), row);
        } else {
          validate->RefreshField(f, row, false);
        }
      }
      curFrmNo = target;
    }
    // The positions hold only during this walk; with 0 the next search reads the list again. The
    // failure path does the same.
    keyFrame_ = 0;
  } catch (const std::exception& e) {
    keyFrame_ = 0;
    LogError("FillFieldsFromResultSet", e.what());
    throw QvException(e.what());
  }
}

// ---- From another frame

void TFillStruct::FillFieldsFromDc(int sourceFrame) {
  try {
    TStructDef& sdef = *StoreData->structdef;
    Trace("Filling fields from dc");
    int target = 0;
    for (size_t m = 0; m < Map.Count(); ++m) {
      const std::string name = Trim(Map.Names(m));
      const pFld f = sdef.GetField(name);
      if (!f) throw QvException("Invalid Fieldname " + name);
      if (!f->AsGrid) continue;
      if (target == 0)
        target = f->FrameNo;
      else if (f->FrameNo != target)
        throw QvException("Fields from different grid dcs are used.");
    }
    if (target == 0) return;
    AddFrame(target);
    // The source field mapped to the key: key lkey with the map "lkey=skey" gives skey.
    const std::string sourceKey = Trim(Map.Values(KeyFld));
    for (int r = 1; r <= StoreData->GetRowCount(sourceFrame); ++r) {
      // Rows added earlier in this loop are found as well, so a source key that occurs twice adds
      // one row.
      int row = FindRowByKey(KeyFld, StoreData->GetFieldValue(sourceKey, r), target);
      // Mapped values go to new rows only; a matched row keeps its own and is just refreshed
      // below.
      if (row == -1 && CanAddRow()) {
        StoreData->AddGridRow(target);
        row = StoreData->GetRowCount(target);
        for (size_t m = 0; m < Map.Count(); ++m) {
          const std::string name = Trim(Map.Names(m));
          MarkAssigned(name, row);
          AssignMappedValue(sdef.GetField(name), StoreData->GetFieldValue(Trim(Map.ValueFromIndex(m)), r), row);
        }
      }
      if (row != -1) RefreshRowFields(target, row);
    }
  } catch (const std::exception& e) {
    LogError("FillFieldsFromDc", e.what());
    throw QvException(e.what());
  }
}

// Relies on the fields of a frame standing next to each other in flds, and stops at the first one
// of another frame.
void TFillStruct::RefreshRowFields(int frame, int row) {
  TStructDef& sdef = *StoreData->structdef;
  const int first = sdef.GetFirstFieldIndex(frame);
  if (first < 0) return;
  for (size_t i = static_cast<size_t>(first); i < sdef.flds.size() && sdef.flds[i]->FrameNo == frame; ++i) {
    const pFld f = sdef.flds[i].get();
    // A field without a record is handled here only if its entry mode is "accept": with no SQL it
    // gets an empty value, and no assignment mark. Other fields, such as computed ones, get theirs
    // when RefreshDependents reaches them from an assigned parent.
    if (!StoreData->GetFieldRec(f, row)) {
      if (f->ModeofEntry == "accept") {
        if (!f->SQL || Trim(f->SQL->Text()).empty())
          AssignMappedValue(f, "", row);
        else if (ParentsAssigned(f, row))
          validate->RefreshField(f, row, false);
      }
    } else if (ParentsAssigned(f, row)) {
      validate->RefreshField(f, row, false);
    }
    RefreshDependents(f, row);
  }
}

void TFillStruct::RefreshDependents(pFld field, int row) {
  if (!field->deps) return;
  TStructDef& sdef = *StoreData->structdef;
  if (!field->deps->Empty()) Trace("Refreshing dependent fields of " + field->FieldName);
  for (size_t i = 0; i < field->deps->Count(); ++i) {
    const pFld d = sdef.GetField(Trim((*field->deps)[i]));
    if (!d) continue;
    // A dependent in another grid has no row matching this one, so all its rows are tried and
    // those whose parents are marked under the same row number are refreshed. With qty assigned in
    // rows 2 and 3, a dependent total there is refreshed in rows 2 and 3 but not in row 1.
    if (d->AsGrid && d->FrameNo != field->FrameNo) {
      for (int r = 1; r <= StoreData->GetRowCount(d->FrameNo); ++r) {
        if (!ParentsAssigned(d, r)) continue;
        AddFrame(d->FrameNo);
        validate->RegRow(d->FrameNo, r);
        validate->RefreshField(d, r, false);
      }
    } else {
      if (!ParentsAssigned(d, row)) continue;
      // Non-grid dependents are refreshed without their frame being listed in DcList.
      if (d->AsGrid) AddFrame(d->FrameNo);
      validate->RefreshField(d, row, false);
    }
    Trace(" ");
  }
}

// ---- The creators' sequence

std::string RunFillFragment(TQvProvider* qvp, TValidate* validate, TStoreData* store, bool newTrans,
                            const std::string& fragment) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(fragment.c_str());
  // Raised before a fill exists, so malformed text leaves the store untouched.
  if (!parsed) throw QvException(std::string("The fill definition is no XML: ") + parsed.description());
  TFillStruct fill;
  fill.qvp = qvp;
  fill.validate = validate;
  fill.StoreData = store;
  fill.NewTrans = newTrans;
  // The node is a handle into doc, which therefore has to live until Fill returns. The root's own
  // name is not checked; its child elements are the definitions.
  fill.ActionNode = doc.document_element();
  fill.Fill();
  return fill.DCNames();
}

}  // namespace qv
