// TValidate: recomputing a field of one row after a value it depends on
// changed.
#include <set>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "expression/uFormVarSpots.h"
#include "transactionengine/uValidate.h"

namespace qv {

// An unknown name gives an empty string and touches nothing. A known one is refreshed with depcall
// false, so an entered value is not overwritten by its expression.
std::string TValidate::RefreshField(const std::string& fname, int rowno) {
  const pFld f = sdef->GetField(fname);
  return f ? RefreshField(f, rowno, false) : std::string();
}

// Reads the stored value, decides whether it counts as empty, then takes one branch: query, link
// field, next number, no expression, or expression. The branches are tried in that order, so a
// field with both SQL and an expression is a query field, and its expression only supplies a
// missing starting value.
std::string TValidate::RefreshField(pFld tfld, int rowno, bool depcall) {
  // In quick mode the caller gets the text of QuickResult, value, row and id together, and not the
  // bare value. dependcall must be set first, because Prepare_Selected_Field reads it to decide
  // whether the field counts as visible.
  if (sdef->quickload || sdef->QuickDataFlag) {
    dependcall = depcall;
    return Prepare_Selected_Field(tfld, rowno, "");
  }
  fld = tfld;
  if (Tracing()) Trace("Refresh Field - " + tfld->FieldName + " Row No " + std::to_string(rowno));
  const bool numeric = tfld->DataType == "n";
  const std::string& mode = tfld->ModeofEntry;
  // A field outside a grid has its record at row 1, whatever row the caller is working on.
  TFieldRec* rec = fStoreData->GetFieldRec(tfld, tfld->AsGrid ? rowno : 1);
  std::string answer = rec ? rec->Value : std::string();
  double number = 0;
  // A numeric zero counts as empty: "0" does, "5" does not. Thousands separators are removed
  // before parsing.
  bool empty = !rec || answer.empty() ||
               (numeric && TryTextToFloat(gf().RemoveCommas(Trim(answer)), number, gf().LocDecimalSeparator) &&
                number == 0);
  // Outside the service AutoValue guards what the user typed. An accept field may be recomputed
  // exactly when its value was set automatically, even if it is not empty; other modes need both.
  // Without a record the flag is false, so only a calculation or depcall still runs the
  // expression.
  if (!gf().IsService) {
    if (mode == "accept")
      empty = rec && rec->AutoValue;
    else
      empty = empty && rec && rec->AutoValue;
  }

  const pfrm frame = FrameOf(tfld->FrameNo);
  if (frame && frame->Popup) GetParentActiveRow(ActualRowNo, frame->PopIndex);
  RegisterNumber(ActiveRowVar(), rowno);

  auto store = [&](const std::string& value, double id) {
    fStoreData->SubmitValue(tfld->FieldName, rowno, value, "", id, 0, 0);
    RegisterField(tfld->FieldName, tfld->DataType, value);
  };
  auto evaluate = [&]() {
    if (Tracing()) Trace("Evaluating - " + tfld->cexp);
    if (!EvalHandle(tfld->Exprn)) return false;
    answer = Parser->Value;
    return true;
  };

  const bool hasSql = tfld->SQL && !Trim(tfld->SQL->Text()).empty();
  if (hasSql && tfld->QSelect) {
    if (tfld->DynamicParams)
      DynamicSQL = tfld->SQL->Text();
    else
      DynamicSQL.clear();
    if (tfld->txtSelection) {
      // The expression is a fallback for an empty value. If that also yields nothing, nothing is
      // stored; a value the pick list rejects is stored as empty with id 0.
      if (answer.empty() && tfld->Exprn != -1) evaluate();
      if (!answer.empty()) {
        if (!ValidatePickList(tfld, answer, rowno)) {
          answer.clear();
          IdValue = 0;
        }
        store(answer, IdValue);
      }
    } else if (mode != "accept") {
      QueryOpen(*tfld->QSelect, rowno, "0", answer);
      TXDS& q = *tfld->QSelect;
      // The value is read from the store again once the query is open. LastIdValue is taken only
      // if the index lookup finds a record; otherwise the id starts at 0.
      answer = fStoreData->GetFieldValue(tfld->FieldName, tfld->AsGrid ? rowno : 1);
      IdValue = fStoreData->GetFieldIndex(tfld->FieldName, tfld->AsGrid ? rowno : 1) >= 0
                    ? fStoreData->LastIdValue
                    : 0;
      if (answer.empty() && tfld->Exprn != -1) evaluate();
      const size_t search = static_cast<size_t>(std::max(0, tfld->searchcol));
      // A single row replaces the value, and the lookup below then runs on the replacement.
      if (q.RecordCount() == 1 && tfld->Autoselect) {
        q.first();
        answer = ColumnText(q, search);
        if (tfld->SourceKey && q.FieldCount()) IdValue = q.Fields(0).AsFloat();
      }
      // A value no longer in the list is cleared. If the store holds "West" and the reopened query
      // lacks it, an empty value with id 0 is stored.
      if (LocateText(q, search, answer) == 1) {
        if (tfld->SourceKey && q.FieldCount()) IdValue = q.Fields(0).AsFloat();
      } else {
        answer.clear();
        IdValue = 0;
      }
      if (numeric) answer = FormatNumber(tfld, answer);
      store(answer, IdValue);
    } else {
      QueryOpen(*tfld->QSelect, rowno, "0", answer);
      TXDS& q = *tfld->QSelect;
      answer = FirstColumnByType(q, answer);
      // A first column starting with "++" is not the value itself; after FillTaxBreakup the value
      // is taken from FieldValue.
      if (answer.rfind("++", 0) == 0) {
        FillTaxBreakup(q, rowno);
        answer = FieldValue;
      }
      if (numeric) answer = FormatNumber(tfld, answer);
      store(answer, 0);
    }
  } else if (mode == "fill") {
    answer = RefreshFromLinkField(tfld, rowno, answer);
  } else if (mode == "autogenerate") {
    answer = fStoreData->GetLastNo(tfld->FieldName, true);
    store(answer, 0);
  } else if (tfld->Exprn == -1) {
    // With nothing to compute, a number is only reformatted and stored with its existing id; other
    // types are just registered.
    if (numeric) {
      answer = FormatNumber(tfld, answer);
      fStoreData->SubmitValue(tfld->FieldName, rowno, answer, "", rec ? rec->IdValue : 0, 0, 0);
    }
    // With the expression 100, a stored "5" stays on a plain refresh and becomes "100.00" when
    // depcall is true.
    RegisterField(tfld->FieldName, tfld->DataType, answer);
  } else if (mode == "calculate" || empty || depcall) {
    if (evaluate()) {
      NoteQuotedStrUse(tfld);
      // A blank numeric result is not stored, so an earlier total of "42.00" survives it. Blank
      // text is stored.
      if (!numeric) {
        store(answer, 0);
      } else if (!Trim(answer).empty()) {
        answer = FormatNumber(tfld, answer);
        store(answer, 0);
      }
      // Marks the value as computed so that a later refresh may replace it. The record is fetched
      // again because the store call may have created it.
      if (mode == "accept" && !gf().IsService) {
        if (TFieldRec* r = fStoreData->GetFieldRec(tfld, tfld->AsGrid ? rowno : 1)) r->AutoValue = true;
      }
    }
  }
  if (Tracing()) Trace("Refresh Field Value - " + answer);
  return answer;
}

// Follows dependents from the fields of grid frames to calculated fields outside grids, directly
// or through other such fields, then refreshes them.
void TValidate::RefreshRowTotals() {
  std::set<const TFld*> reached;
  std::vector<const TFld*> pending;
  const auto reach = [&](const TFld& from) {
    if (!from.Dependents) return;
    for (size_t i = 0; i < from.Dependents->Count(); ++i) {
      const char kind = i < from.DependentTypes.size() ? from.DependentTypes[i] : ' ';
      if (kind == 'd' || kind == 'g') continue;  // a frame's or a fill grid's, no field
      const pFld d = sdef->GetField(Trim((*from.Dependents)[i]));
      const bool query = d && d->SQL && !Trim(d->SQL->Text()).empty();
      if (!d || d->AsGrid || d->ModeofEntry != "calculate" || d->Exprn == -1 || query) continue;
      // Queuing a field on its first insertion only makes the walk end even if dependents form a
      // cycle.
      if (reached.insert(d).second) pending.push_back(d);
    }
  };
  for (const auto& owned : sdef->flds) {
    const pfrm frame = FrameOf(owned->FrameNo);
    if (frame && frame->AsGrid) reach(*owned);
  }
  while (!pending.empty()) {
    const TFld* d = pending.back();
    pending.pop_back();
    reach(*d);
  }
  if (reached.empty()) return;
  Trace("Computing the values of the rows a save writes");
  const bool keptWork = Parser->WorkOnStoreData;
  Parser->WorkOnStoreData = true;
  Parser->SetStoreData(fStoreData);
  // The fields run in the order of the definition, not in the order they were reached.
  for (const auto& owned : sdef->flds)
    if (reached.count(owned.get())) RefreshField(owned.get(), 1, true);
  Parser->WorkOnStoreData = keptWork;
}

std::string TValidate::RefreshFromLinkField(pFld f, int rowno, const std::string& current) {
  const pFld link = LinkFieldOf(f, rowno, "");
  if (!link) return current;
  const size_t search = static_cast<size_t>(std::max(0, link->searchcol));
  std::string answer;
  if (link->txtSelection) {
    const std::string linkValue = GetValue(link->FieldName, rowno);
    // The open query is reused if its current row already shows the link's value; otherwise the
    // pick list is validated again, and a failure leaves the answer empty.
    if (!Query || !Query->Active() || !SameText(ColumnText(*Query, search), linkValue)) {
      if (ValidatePickList(link, linkValue, rowno)) answer = link->QSelect->fieldbyname(f->SourceField).AsString();
    } else {
      answer = Query->fieldbyname(f->SourceField).AsString();
    }
  } else {
    Trace("Query assigned");
    if (Query) {
      if (link->DynamicParams && link->SQL)
        DynamicSQL = link->SQL->Text();
      else
        DynamicSQL.clear();
      QueryOpen(*link->QSelect, rowno, "0", StoredValue(link->FieldName, link->AsGrid ? rowno : 1));
      Query = link->QSelect.get();
      const std::string linkValue = GetValue(link->FieldName, rowno);
      if (!linkValue.empty() && !SameText(ColumnText(*Query, search), linkValue))
        LocateText(*Query, search, linkValue);
      // Compared again because the lookup may have failed; a row that does not match the link must
      // not supply the value.
      if (!linkValue.empty() && SameText(ColumnText(*Query, search), linkValue))
        answer = Query->fieldbyname(f->SourceField).AsString();
    }
  }
  fld = f;
  if (f->DataType == "n") answer = FormatNumber(f, answer);
  fStoreData->SubmitValue(f->FieldName, rowno, answer, "", 0, 0, 0);
  RegisterField(f->FieldName, f->DataType, answer);
  return answer;
}

}  // namespace qv
