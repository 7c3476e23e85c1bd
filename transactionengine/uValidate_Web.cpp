// TValidate: preparing the fields of a form for the web client, one field of
// one row at a time: the value the client shows, its id and, for a drop-down,
// the open query its list is written from. The record family answers the
// store's record; the quick family the text "<value>`<row>`<id>".
#include <cctype>
#include <exception>

#include "base/uStrUtils.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// Text that does not parse as a number is not zero, so callers leave it alone.
bool IsZeroNumber(const TGeneralFunctions& gf, const std::string& value) {
  double number = 0;
  return TryTextToFloat(gf.RemoveCommas(Trim(value)), number, gf.LocDecimalSeparator) && number == 0;
}

// True when "dc<frame>" is one of the frames of the list (as a whole name:
// dc1 is not in "dc12").
bool ListsFrame(const std::string& list, int frame) {
  const std::string name = "dc" + std::to_string(frame);
  const std::string lower = LowerCase(list);
  // A rejected match does not end the search. For frame 1 in "dc12,dc1" the match at 0 is followed
  // by a digit, so the search goes on from 1 and accepts the one at 5.
  for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
    const size_t end = at + name.size();
    // The cast is needed because the character tests are undefined for negative char values.
    const bool before = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
    const bool after = end >= lower.size() || !std::isdigit(static_cast<unsigned char>(lower[end]));
    if (before && after) return true;
  }
  return false;
}

}  // namespace

// ---- Shared steps

void TValidate::StorePrepared(pFld f, int RowNo, const std::string& V, double id, bool byDefinition) {
  // The record family stores by field name, the quick family by definition. Both then register the
  // value, so that the store and the registered variable agree.
  if (byDefinition)
    fStoreData->SubmitValue(f, f->FieldName, RowNo, V, "", id, 0, 0);
  else
    fStoreData->SubmitValue(f->FieldName, RowNo, V, "", id, 0, 0);
  RegisterField(f->FieldName, f->DataType, V);
}

std::string TValidate::FormatIfNumeric(pFld f, const std::string& V) {
  return f->DataType == "n" ? FormatNumber(f, V) : V;
}

// Reads the row the query stands on, so the caller must have positioned it. It also overwrites
// IdValue: the first column for a source key field, otherwise 0. A negative searchcol means column
// 0.
std::string TValidate::SearchColumn(pFld f, TXDS& q) {
  const std::string value = ColumnText(q, static_cast<size_t>(std::max(0, f->searchcol)));
  IdValue = f->SourceKey && q.FieldCount() ? q.Fields(0).AsFloat() : 0;
  return value;
}

void TValidate::AutoSelect(pFld f, TXDS& q, std::string& V, bool onlyWithValue) {
  // With onlyWithValue an empty value stays empty even if the list has exactly one row.
  if (q.RecordCount() != 1 || !f->Autoselect || (onlyWithValue && V.empty())) return;
  q.first();
  // SearchColumn resets the id to 0 for a field without a source key, so the former id is put back
  // afterwards.
  const double kept = IdValue;
  V = SearchColumn(f, q);
  if (!f->SourceKey) IdValue = kept;
}

// An empty value is left as it is, id included. For a value that is found, the id changes only if
// the field has a source key. With keepMissing a value not in the list keeps both its text and its
// id.
void TValidate::LocateValue(pFld f, TXDS& q, std::string& V, bool keepMissing) {
  if (V.empty()) return;
  const int found = LocateText(q, static_cast<size_t>(std::max(0, f->searchcol)), V);
  if (found == 1) {
    if (f->SourceKey && q.FieldCount()) IdValue = q.Fields(0).AsFloat();
  } else if (!keepMissing) {
    V.clear();
    IdValue = 0;
  }
}

// A record with an empty value counts as no value, so an autogenerate field holding one still gets
// a number.
bool TValidate::HasStoredValue(pFld f, int RowNo) const {
  const int index = StoreIndex(f, f->FieldName, f->AsGrid ? RowNo : 1);
  return index >= 0 && !fStoreData->FieldList[static_cast<size_t>(index)]->Value.empty();
}

// Records the query's parameter names only while fields are prepared for a form load; a null query
// is accepted.
void TValidate::NoteUsedGlobals(TXDS* q) {
  if (FormLoadPrepareField && q) gf().GetUsedGlobalVarsInSqlParams(q->GetParamNames());
}

// With evenIfFailed the value passed in is stored even though the expression gave nothing; without
// it a failed evaluation leaves the store and V unchanged.
void TValidate::StoreListDefault(pFld f, int RowNo, std::string& V, bool evenIfFailed) {
  const bool evaluated = EvalHandle(f->Exprn);
  if (!evaluated && !evenIfFailed) return;
  if (evaluated) V = Parser->Value;
  if (sdef->GetField(Trim(V))) V.clear();  // an expression naming a field gives no value
  V = FormatIfNumeric(f, V);
  StorePrepared(f, RowNo, V, 0, true);
}

// The id comes from the member IdValue, so this must run after the branch that sets it and before
// another field is prepared.
std::string TValidate::QuickResult(const std::string& V, int RowNo) {
  if (Tracing()) Trace("Field Value - " + V);
  return V + "`" + std::to_string(RowNo) + "`" + FloatToText(IdValue);
}

// True when the field has no record at this row. A record with an empty value still makes it
// false. Positions past the end of the list are skipped, and name and row are compared again
// because a position alone does not prove whose record is there.
bool TValidate::EmptyCheck(pFld xFld, int rowno) {
  for (const std::string& position : xFld->DataRows.Items()) {
    const size_t at = IndexedPosition(position);
    if (at >= fStoreData->FieldList.size()) continue;
    const TFieldRec& r = *fStoreData->FieldList[at];
    if (SameText(r.FieldName, xFld->FieldName) && r.RowNo == rowno) return false;
  }
  return true;
}

// ---- The record family

TFieldRec* TValidate::PrepareField(pFld field, int R) {
  // Each mode computes V and stores it through StorePrepared, and the record is read back from the
  // store at the end. The result can therefore be an older record if the mode stored nothing.
  if (Tracing()) Trace("Preparing " + field->FieldName + "-" + field->ModeofEntry);
  fld = field;
  std::string V;
  const std::string& mode = field->ModeofEntry;
  const bool hasExpression = field->Exprn != -1;
  // V changes only when the evaluation succeeds. With no expression or with unbound parents the
  // parser is not called.
  auto evaluated = [&](bool bound) {
    if (!hasExpression || !bound || !EvalHandle(field->Exprn)) return false;
    V = Parser->Value;
    return true;
  };

  if (field->txtSelection) {
    V = GetValue(field->FieldName, R);
    // The result is ignored on purpose: if the expression fails, V is still empty and the block
    // below is skipped.
    if (V.empty()) evaluated(FieldParentsBound(field, R));
    if (!V.empty()) {
      Query = field->QSelect.get();
      if (ValidatePickList(field, V, R)) {
        V = SearchColumn(field, *field->QSelect);
      } else {
        V.clear();
        IdValue = 0;
      }
      if (!V.empty()) StorePrepared(field, R, V, IdValue, false);
    }
  } else if (mode == "accept") {
    const bool bound = FieldParentsBound(field, R);
    if (evaluated(bound)) {
      V = FormatIfNumeric(field, V);
      StorePrepared(field, R, V, 0, false);
    }
    // The expression's value is stored before the query opens, and is also handed to it as the
    // current value.
    if (field->QSelect && bound) {
      // The query's answer replaces the expression's.
      TXDS& q = OpenFieldQuery(field, R, V);
      V = FormatIfNumeric(field, FirstColumnByType(q, V));
      StorePrepared(field, R, V, 0, false);
    }
  } else if (mode == "select" && field->FromList) {
    if (evaluated(FieldParentsBound(field, R))) {
      V = FormatIfNumeric(field, V);
      StorePrepared(field, R, V, 0, false);
    }
  } else if (mode == "select") {
    IdValue = 0;
    const bool bound = FieldParentsBound(field, R);
    evaluated(bound);
    if (field->QSelect && bound) {
      // With FastDataFlag the query stays closed when it could change nothing: there is no value
      // to look up and no automatic selection.
      if (!(FastDataFlag && !field->Autoselect && V.empty())) {
        TXDS& q = OpenFieldQuery(field, R, V);
        AutoSelect(field, q, V, false);
        LocateValue(field, q, V, false);
      }
      V = FormatIfNumeric(field, V);
    }
    // An empty value is stored too if the query is open, which overwrites a former value that is
    // no longer valid.
    if (!V.empty() || (field->QSelect && field->QSelect->Active())) StorePrepared(field, R, V, IdValue, false);
  } else if (mode == "fill") {
    const pFld link = sdef->GetField(field->LinkField);
    if (!link) {
      Trace("Master field of " + field->FieldName + " is not found.");
      return nullptr;
    }
    // The value comes from the row the link field's query stands on, so the link must be prepared
    // first. If it has no record or its query is closed, nothing is stored.
    if (StoreIndex(link, link->FieldName, link->AsGrid ? R : 1) >= 0 && link->QSelect &&
        link->QSelect->Active()) {
      Query = link->QSelect.get();
      V = FormatIfNumeric(field, Query->fieldbyname(field->SourceField).AsString());
      StorePrepared(field, R, V, 0, false);
    }
  } else if (mode == "autogenerate") {
    // A number is drawn only if none is stored, so preparing the same row twice does not use up a
    // second one.
    if (!HasStoredValue(field, R)) {
      V = FormatIfNumeric(field, fStoreData->GetLastNo(field->FieldName, true));
      StorePrepared(field, R, V, 0, false);
    }
  } else if (mode == "calculate") {
    if (evaluated(FieldParentsBound(field, R))) {
      V = FormatIfNumeric(field, V);
      StorePrepared(field, R, V, 0, false);
    }
  }
  if (Tracing()) Trace("Field Value - " + V);
  return fStoreData->GetFieldRec(field, field->AsGrid ? R : 1);
}

// Opens the query a drop-down is listed from and brings the stored value in line with it. A field
// without such a list returns its record untouched.
TFieldRec* TValidate::LoadDropDown(pFld field, TFieldRec* frec) {
  if (!DropDownList(*field)) return frec;
  if (Tracing()) Trace("Loading drop down " + field->FieldName);
  fld = field;
  int R = 1;
  std::string V;
  std::string former;
  // No stored record: no id either (a previous field's id does not belong here).
  IdValue = 0;
  if (frec) {
    V = former = frec->Value;
    IdValue = frec->IdValue;
    R = frec->RowNo;
    if (!field->HasGridParents && R > 1) return frec;  // the first row's list serves every row
  }
  const bool bound = FieldParentsBound(field, R);
  bool fromExpression = false;
  // The expression only fills an empty value. Having done so, it also makes the query open below,
  // so that the default is checked against the list.
  if (field->Exprn != -1 && V.empty() && bound && EvalHandle(field->Exprn)) {
    V = Parser->Value;
    fromExpression = true;
  }
  if (field->QSelect && bound) {
    if (DropDownListOpens(*field) || fromExpression) {
      TXDS& q = OpenFieldQuery(field, R, V);
      AutoSelect(field, q, V, true);
      // A field with a component type keeps a value its list does not hold.
      LocateValue(field, q, V, !field->ComponentType.empty());
    }
    V = FormatIfNumeric(field, V);
  }
  if (field->QSelect && field->QSelect->Active()) {
    StorePrepared(field, R, V, IdValue, false);
    // Dependents are refreshed only on a change. The comparison uses the formatted value, so a
    // numeric "5" that becomes "5.00" counts as one. Without a former record, a non-empty value is
    // the change.
    if (frec ? V != former : !V.empty()) RefreshDropDownDependents(field, R);
  }
  if (Tracing()) Trace("Field Value - " + V);
  return frec ? frec : fStoreData->GetFieldRec(field, field->AsGrid ? R : 1);
}

// Gives the statement that reads the list, without opening the query here, or nothing if the read
// depends on the state of the form. Grid fields and lists that would not open are left out.
std::optional<qv::sql::Statement> TValidate::DropDownListRead(pFld field, const TConnection& on) {
  if (!DropDownList(*field) || field->AsGrid || !field->QSelect || !DropDownListOpens(*field))
    return std::nullopt;
  // Parents decide whether it is read, dynamic text what it reads.
  if (DynamicTextOf(*field) || !Trim(sdef->GetParents(field->FieldName)).empty()) return std::nullopt;
  TXDS& q = *field->QSelect;
  // The same connection object is required, not merely an equal one, since the statement is meant
  // for the connection passed in.
  if (q.Connection() != &on) return std::nullopt;
  return PagedReadAsWritten(q);
}

TFieldRec* TValidate::EvalExpression(pFld field, TFieldRec* frec) {
  int R = 1;
  std::string V;
  // No stored record: no id either (a previous field's id does not belong here).
  IdValue = 0;
  if (frec) {
    V = frec->Value;
    IdValue = frec->IdValue;
    R = frec->RowNo;
  }
  // A null result means nothing was evaluated or stored: there is no expression, or a parent is
  // not bound.
  if (field->Exprn == -1 || !FieldParentsBound(field, R)) return nullptr;
  fld = field;
  if (Tracing()) Trace("Evaluating expression of " + field->FieldName);
  // If the evaluation fails, V still holds the record's value, and that is stored again with its
  // own id.
  if (EvalHandle(field->Exprn)) V = Parser->Value;
  StorePrepared(field, R, V, IdValue, false);
  if (Tracing()) Trace("Field Value - " + V);
  return frec ? frec : fStoreData->GetFieldRec(field, field->AsGrid ? R : 1);
}

void TValidate::RefreshDropDownDependents(pFld field, int R) {
  // The list is built with a comma on both sides of each name so that whole names can be searched:
  // "tax" is not found in ",taxamt,".
  FldDependentFields = ",";
  if (!field->Dependents || Loading) return;
  const pfrm own = FrameOf(field->FrameNo);
  const bool ownPopup = own && own->Popup;
  for (size_t i = 0; i < field->Dependents->Count(); ++i) {
    const char kind = i < field->DependentTypes.size() ? field->DependentTypes[i] : ' ';
    if (kind == 'd' || kind == 'g') continue;
    const pFld dependent = sdef->GetField(Trim((*field->Dependents)[i]));
    if (!dependent) continue;
    // Dependents in a popup frame are refreshed only if the field itself is in a popup frame.
    if (!ownPopup) {
      const pfrm frame = FrameOf(dependent->FrameNo);
      if (frame && frame->Popup) continue;
    }
    // depcall is false, so a dependent's expression does not overwrite a value the user entered.
    RefreshField(dependent, R, false);
    // Dependents in other frames alone are reported, each name once; those in the field's own
    // frame are refreshed but not listed.
    if (dependent->FrameNo != field->FrameNo &&
        FldDependentFields.find("," + dependent->FieldName + ",") == std::string::npos)
      FldDependentFields += dependent->FieldName + ",";
  }
  // Strips the outer commas: ",city,state," becomes "city,state", and a lone comma becomes empty.
  FldDependentFields = FldDependentFields.size() < 2 ? std::string()
                                                     : FldDependentFields.substr(1, FldDependentFields.size() - 2);
}

// ---- The quick family

std::string TValidate::Prepare_Selected_Field(pFld field, const std::string& visibleDCs, int R) {
  if (Tracing()) Trace("Preparing " + field->FieldName + "-" + field->ModeofEntry);
  // Stays set after the call. The overload that takes a value then treats its field as visible,
  // and RefreshQuickFill looks the link's value up again.
  dependcall = true;
  ErrorStr.clear();
  std::string V;
  fld = field;
  IdValue = 0;
  const bool loadData = visibleDCs == "loaddata";
  const std::string& mode = field->ModeofEntry;
  const bool hasExpression = field->Exprn != -1;
  try {
    if (field->txtSelection) {
      V = GetValue(field->FieldName, R);
      if (V.empty() && hasExpression && FieldParentsBound(field, R) && EvalHandle(field->Exprn))
        V = Parser->Value;
      if (!V.empty()) {
        Query = field->QSelect.get();
        IdValue = 0;
        if (ValidatePickList(field, V, R)) {
          NoteUsedGlobals(field->QSelect.get());
          V = SearchColumn(field, *field->QSelect);
        } else {
          V.clear();
          IdValue = 0;
        }
        V = FormatIfNumeric(field, V);
        if (!V.empty()) StorePrepared(field, R, V, IdValue, true);
      }
    } else if (mode == "accept") {
      V = GetValue(field->FieldName, R);
      // A numeric zero is treated as not entered, so the expression or the query may replace it.
      if (field->DataType == "n" && IsZeroNumber(gf(), V)) V.clear();
      bool fromExpression = false;
      if (V.empty() && hasExpression && EvalHandle(field->Exprn)) {
        V = FormatIfNumeric(field, Parser->Value);
        StorePrepared(field, R, V, 0, true);
        fromExpression = true;
      }
      // A stored non-zero value is kept as it is.
      if ((fromExpression || V.empty()) && field->QSelect && FieldParentsBound(field, R)) {
        TXDS& q = OpenFieldQuery(field, R, V);
        NoteUsedGlobals(&q);
        V = FormatIfNumeric(field, FirstColumnByType(q, V));
        StorePrepared(field, R, V, 0, true);
      }
    } else if (mode == "select" && field->FromList) {
      if (FieldParentsBound(field, R)) {
        V = GetValue(field->FieldName, R);
        // V is empty here, so a failed expression stores an empty value.
        if (V.empty() && hasExpression) StoreListDefault(field, R, V, true);
      }
    } else if (mode == "select") {
      IdValue = 0;
      V = GetValue(field->FieldName, R);
      const bool listed = field->Autoselect || !field->ComponentType.empty();
      // A stored value (with its id) is kept unless the list must be consulted.
      if ((V.empty() && hasExpression) || listed) {
        if (V.empty() && hasExpression && EvalHandle(field->Exprn)) V = Parser->Value;
        // A listed field opens its query even without a value, because the client needs the rows
        // and a single row may be selected.
        if ((!V.empty() || listed) && field->QSelect && FieldParentsBound(field, R)) {
          TXDS& q = OpenFieldQuery(field, R, V);
          NoteUsedGlobals(&q);
          AutoSelect(field, q, V, false);
          // A loaded value missing from the list is kept on a data load.
          if (!loadData || (gf().AutoselectCompatibility && field->ComponentType.empty()))
            LocateValue(field, q, V, false);
        }
        V = FormatIfNumeric(field, V);
        StorePrepared(field, R, V, IdValue, true);
      }
    } else if (mode == "fill") {
      const pFld link = sdef->GetField(field->LinkField);
      if (!link) {
        Trace("Master field of " + field->FieldName + " is not found.");
        // Returns a plain empty string, without the row and id parts, so a caller that splits the
        // result must allow for it.
        return "";
      }
      V = PrepareQuickFill(field, R, V);
    } else if (mode == "autogenerate") {
      if (!HasStoredValue(field, R)) {
        // On a form load no number is drawn; an empty value is stored, and the number is left for
        // a later preparation.
        if (!FormLoadPrepareField) V = FormatIfNumeric(field, fStoreData->GetLastNo(field->FieldName, true));
        StorePrepared(field, R, V, 0, true);
      }
    } else if (mode == "calculate") {
      if (hasExpression && EvalHandle(field->Exprn)) {
        V = FormatIfNumeric(field, Parser->Value);
        StorePrepared(field, R, V, 0, true);
      }
    }
    if (FormLoadPrepareField && !field->cexp.empty()) gf().GetUsedGlobalVarsInExpr(field->cexp);
  } catch (const std::exception& e) {
    // An exception does not leave this method. The value reached so far is stored with id 0, and
    // the caller learns of the failure from ErrorStr, which was cleared at the start.
    fStoreData->SubmitValue(field, field->FieldName, R, V, "", 0, 0, 0);
    RegisterField(field->FieldName, field->DataType, V);
    ErrorStr = e.what();
  }
  const std::string result = QuickResult(V, R);
  if (!ErrorStr.empty()) Trace("Error in prepare field : " + ErrorStr);
  return result;
}

std::string TValidate::PrepareQuickFill(pFld field, int R, std::string V) {
  // The link is used without a test, so the caller must have made sure that it exists.
  const pFld link = sdef->GetField(field->LinkField);
  if (StoreIndex(link, link->FieldName, link->AsGrid ? R : 1) >= 0) {
    Query = link->QSelect.get();
    // A closed query is opened for the link field and moved to the link's value, and a failed
    // lookup gives an empty result. A query that is already open is read at its current row.
    if (Query && !Query->Active()) {
      TXDS& q = OpenFieldQuery(link, R, V);
      NoteUsedGlobals(field->QSelect.get());
      const std::string linkValue = GetValue(link->FieldName, R);
      V = LocateText(q, static_cast<size_t>(std::max(0, link->searchcol)), linkValue) == 1
              ? q.fieldbyname(field->SourceField).AsString()
              : std::string();
    } else if (Query) {
      V = Query->fieldbyname(field->SourceField).AsString();
    }
  }
  // What the user typed into a suggestive text field wins over the master's value.
  if (field->Suggestive && field->DataType != "n") {
    const std::string typed = Parser->GetVarValue(field->FieldName);
    if (!typed.empty()) V = typed;
  }
  V = FormatIfNumeric(field, V);
  StorePrepared(field, R, V, 0, true);
  return V;
}

std::string TValidate::Prepare_Selected_Field(pFld field, int R, const std::string& fval) {
  if (Tracing()) Trace("Preparing " + field->FieldName + "-" + field->ModeofEntry);
  ErrorStr.clear();
  fld = field;
  // fval is only a starting value: the branches that read the store replace it, while a select
  // from a fixed list and a fill start from it.
  std::string V = fval;
  IdValue = 0;
  // For a field that is not visible, a select does not open its query, and a text selection is
  // validated only if it has a source key.
  const bool visible = dependcall || ListsFrame(sdef->visibleDCs, field->FrameNo);
  const std::string& mode = field->ModeofEntry;
  const bool hasExpression = field->Exprn != -1;

  if (field->txtSelection) {
    V = GetValue(field->FieldName, R);
    if (V.empty() && hasExpression && EvalHandle(field->Exprn)) V = Parser->Value;
    if (!V.empty()) {
      Query = field->QSelect.get();
      IdValue = 0;
      if (visible) {
        if (ValidatePickList(field, V, R)) {
          V = SearchColumn(field, *field->QSelect);
        } else {
          V.clear();
          IdValue = 0;
        }
      } else if (field->SourceKey && ValidatePickList(field, V, R)) {
        // Outside the visible frames only the id of a source key is looked up.
        V = SearchColumn(field, *field->QSelect);
      }
      V = FormatIfNumeric(field, V);
      if (!V.empty()) StorePrepared(field, R, V, IdValue, true);
    }
  } else if (mode == "accept") {
    V = GetValue(field->FieldName, R);
    // While loading, a stored zero is kept as a real value; otherwise it counts as empty and the
    // expression may fill it.
    if (!Loading && field->DataType == "n" && IsZeroNumber(gf(), V)) V.clear();
    if (V.empty() && hasExpression && EvalHandle(field->Exprn)) {
      V = FormatIfNumeric(field, Parser->Value);
      StorePrepared(field, R, V, 0, true);
    }
    // The query runs even if a value is stored, and its answer replaces that value. The other
    // quick overload asks it only for an empty or just computed value.
    if (field->QSelect) {
      TXDS& q = OpenFieldQuery(field, R, V);
      V = FormatIfNumeric(field, FirstColumnByType(q, V));
      StorePrepared(field, R, V, 0, true);
    }
  } else if (mode == "select" && field->FromList) {
    if (hasExpression) StoreListDefault(field, R, V, false);
  } else if (mode == "select") {
    IdValue = 0;
    V = GetValue(field->FieldName, R);
    const bool listed = field->Autoselect || !field->ComponentType.empty();
    // A stored value (with its id) is kept unless it is computed again.
    if (hasExpression || listed) {
      // If the evaluation fails, the stored value read above remains.
      if (hasExpression && EvalHandle(field->Exprn)) V = Parser->Value;  // the expression wins here
      if ((!V.empty() || listed) && field->QSelect && visible) {
        TXDS& q = OpenFieldQuery(field, R, V);
        AutoSelect(field, q, V, false);
        LocateValue(field, q, V, false);
      }
      V = FormatIfNumeric(field, V);
      StorePrepared(field, R, V, IdValue, true);
    }
  } else if (mode == "autogenerate") {
    // No new number is drawn here; the one already stored is written back and registered again.
    V = StoredValue(field->FieldName, field->AsGrid ? R : 1);
    StorePrepared(field, R, V, 0, true);
  } else if (mode == "calculate") {
    if (hasExpression && EvalHandle(field->Exprn)) {
      V = Parser->Value;
      // Rounds to the field's decimals before formatting. A blank result skips this, so it is not
      // turned into a number here.
      if (field->DataType == "n" && !Trim(V).empty())
        V = FloatToText(gf().RealRound(gf().strtofloatz(V), field->Dec));
      V = FormatIfNumeric(field, V);
      StorePrepared(field, R, V, 0, true);
    }
  } else if (mode == "fill") {
    // An empty value is a valid result, so a missing link needs a flag of its own.
    bool missingLink = false;
    V = RefreshQuickFill(field, R, V, missingLink);
    if (missingLink) return "";
  }
  const std::string result = QuickResult(V, R);
  if (!ErrorStr.empty()) Trace(ErrorStr);
  return result;
}

std::string TValidate::RefreshQuickFill(pFld field, int R, std::string V, bool& missingLink) {
  // Outside loading and dependent calls the link's query is taken as it stands; if it is closed, V
  // is returned without being stored. The other route finds the link's row again first.
  if (!(Loading || dependcall)) {
    const pFld link = sdef->GetField(field->LinkField);
    if (!link) {
      Trace("Master field of " + field->FieldName + " is not found.");
      missingLink = true;
      return "";
    }
    if (link->QSelect && link->QSelect->Active()) {
      V = FormatIfNumeric(field, link->QSelect->fieldbyname(field->SourceField).AsString());
      StorePrepared(field, R, V, 0, true);
    }
    return V;
  }
  const pFld link = LinkFieldOf(field, R, "");
  if (!link) {
    missingLink = true;
    return "";
  }
  const size_t search = static_cast<size_t>(std::max(0, link->searchcol));
  if (link->txtSelection) {
    const std::string L = GetValue(link->FieldName, R);
    // Validating again is avoided if the open query already stands on the link's value. A rejected
    // value gives an empty result.
    if (!Query || !Query->Active() || !SameText(ColumnText(*Query, search), L))
      V = ValidatePickList(link, L, R) ? link->QSelect->fieldbyname(field->SourceField).AsString() : "";
    else
      V = Query->fieldbyname(field->SourceField).AsString();
  } else {
    Trace("Query assigned");
    if (Query) {
      TXDS& q = OpenFieldQuery(link, R, StoredValue(link->FieldName, link->AsGrid ? R : 1));
      Query = &q;
      V = GetValue(link->FieldName, R);
      // An empty link value leaves V empty, and that is stored below, which clears the field along
      // with its link.
      if (!V.empty()) {
        if (!SameText(ColumnText(q, search), V)) LocateText(q, search, V);
        // The row is compared again after the lookup, so a failed search gives an empty value and
        // not data from an unrelated row.
        V = SameText(ColumnText(q, search), V) ? q.fieldbyname(field->SourceField).AsString() : "";
      }
    }
  }
  fld = field;
  V = FormatIfNumeric(field, V);
  StorePrepared(field, R, V, 0, true);
  return V;
}

}  // namespace qv
