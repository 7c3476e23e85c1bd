// TValidate: the validation of a whole transaction before it is saved and
// the value checks of one field.
#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uGroupedNumber.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "expression/uFormVarSpots.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// Compared in lower case, so "SourceRecordId" counts as well. ValidateOneField lets such a value
// through before any check, even where it would fail the field's pattern.
bool IsPlaceholderValue(const std::string& value) {
  const std::string v = LowerCase(value);
  return v == "sourcerecordid" || v == "parentrecordid" || v == "primaryrecordid";
}

// The number of characters of a UTF-8 text.
size_t CharacterCount(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a character and are not counted: "Ä" is C3 84 and adds
  // one, not two. The text must be valid UTF-8 for the count to hold.
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

// ---- The value checks of one field

bool TValidate::ValidationResult(const std::string& result, int RowNo, bool& failed) {
  const pFld f = fld;
  // A logical result reads "1" or "0" in this engine, "T" or "F" in stored texts.
  if (result.empty() || SameText(result, "t") || result == "1") return true;
  // "#12" looks up the element E12 under the root of the message document. Without a document, or
  // with no text under that code, control falls through to the end and the raw code follows the
  // caption, as in "Code#13".
  if (result[0] == '#') {
    const TGeneralFunctions& g = gf();
    if (g.QvValErrMsgs) {
      const std::string code = "E" + result.substr(1);
      const pugi::xml_node messages = g.QvValErrMsgs->document_element();
      const std::string text = messages.child(code.c_str()).text().get();
      if (!text.empty()) {
        ErrorStr = text;
        failed = true;
        return false;
      }
    }
  } else if (result[0] == '_') {
    return true;  // a warning only
  }
  // The wording depends on the result. "F" or "0" gives the general message, a leading "--" is cut
  // off so that "-- must be set" reads "Code must be set", and other text follows the caption
  // unchanged.
  failed = true;
  const std::string caption = GetFieldCaption(f, RowNo);
  if (SameText(result, "f") || result == "0")
    ErrorStr = "Invalid input in " + caption;
  else if (result.rfind("--", 0) == 0)
    ErrorStr = caption + result.substr(2);
  else
    ErrorStr = caption + result;
  return false;
}

// Evaluates one prepared expression and lets ValidationResult judge what it left in Parser->Value.
// That value must be read before anything else is evaluated on the same parser.
bool TValidate::RunValidation(int handle, std::string_view what, const std::string& expression, int RowNo,
                              bool& failed) {
  // Its trace line is joined only when it is written.
  if (Tracing()) Trace(std::string(what) + expression);
  std::string error;
  if (!EvalHandle(handle, error)) {
    // An expression that cannot be evaluated never lets the value pass.
    ErrorStr = error;
    failed = true;
    return false;
  }
  return ValidationResult(Parser->Value, RowNo, failed);
}

// Checks the value held in fld, FieldValue and IdValue, which the caller must have set for this
// row. The checks down to the empty test stop at the first failure. The later ones all run, and
// each failure overwrites ErrorStr, so "-12345678901234.5" in a positive-only field reports its
// width and not its sign.
bool TValidate::ValidateValue(int RowNo) {
  if (!Validation || Loading) return true;
  const pFld f = fld;
  const std::string& action = gf().actionName;
  // Under these two actions the fields with either editor prefix skip every check below, including
  // duplicates and emptiness.
  if (action == "isave" || action == "usave") {
    const std::string lowerName = LowerCase(f->FieldName);
    if (lowerName.rfind("sql_editor_", 0) == 0 || lowerName.rfind("exp_editor_", 0) == 0) return true;
  }

  // An empty value is not matched against the pattern; whether it may be empty is decided further
  // down.
  if (!f->Pattern.empty() && !FieldValue.empty() && f->CustType != "Time" &&
      !TGeneralFunctions::CheckMatch(f->Pattern, FieldValue)) {
    ErrorStr = "The value in " + GetFieldCaption(f, RowNo) + " should be in this format " + f->Pattern;
    return false;
  }
  bool failed = false;
  // A handle of -1 means that no expression was prepared. RunValidation has set ErrorStr when it
  // returns false, so these branches only need to return.
  if (f->ValExprn != -1 && !RunValidation(f->ValExprn, "Evaluating - ", f->cvalexp, RowNo, failed))
    return false;
  if (f->qvRule_ValExprn != -1 &&
      !RunValidation(f->qvRule_ValExprn, "Evaluating QvRules Validation - ", f->QvRule_cvalexp, RowNo,
                     failed))
    return false;
  if (f->qvRule_ValOnSave_ValExprn != -1 &&
      !RunValidation(f->qvRule_ValOnSave_ValExprn,
                     "Evaluating QvRules Validation OnSave - ", f->QvRule_cvalexp, RowNo, failed))
    return false;

  // Only a refusal names the field: most values pass without it.
  const auto caption = [&] { return GetFieldCaption(f, RowNo); };
  // The two helpers answer in opposite senses: CheckDuplicateInGrid returns true when the value is
  // unique, CheckDuplicateInTable returns true when it is a duplicate.
  if (f->NoDuplicate) {
    if (f->AsGrid) {
      if (!FieldValue.empty() && !CheckDuplicateInGrid(RowNo)) {
        const std::string custom = Parser->GetVarValue("OnDuplicate_" + f->FieldName);
        ErrorStr = !custom.empty() ? FormatCustomMessage(custom, RowNo)
                                   : "Duplicate values are not allowed in " + caption();
        return false;
      }
    } else if (CheckDuplicateInTable(RowNo)) {
      ErrorStr = "Duplicate values are not allowed in " + caption();
      return false;
    }
  }

  const bool numeric = f->DataType == "n";
  double number = 0;
  // Stays false for other data types and for text that is no number, so the zero and negative
  // tests below cannot act on the initial 0 in number.
  const bool readsAsNumber =
      numeric && TryTextToFloat(gf().RemoveCommas(TrimView(FieldValue)), number, gf().LocDecimalSeparator);
  if (!f->Empty) {
    // Zero counts as empty in a numeric field: "0" is refused with "cannot be left empty" just as
    // a blank is.
    const bool empty = numeric ? (TrimView(FieldValue).empty() || (readsAsNumber && number == 0))
                               : gf().IsEmptyValue(FieldValue, f->DataType) == "T";
    if (empty) {
      // The custom text comes from a parser variable named after the field and is looked up for
      // grid fields only; header fields get the standard message.
      const std::string custom = f->AsGrid ? Parser->GetVarValue("OnEmpty_" + f->FieldName) : "";
      ErrorStr = !custom.empty() ? FormatCustomMessage(custom, RowNo) : caption() + " cannot be left empty.";
      return false;
    }
  }
  // From here on a failure is noted without returning, so the order of the checks decides which
  // message remains.
  bool result = true;
  if (f->OnlyPositive && numeric && readsAsNumber && number < 0) {
    const std::string custom = Parser->GetVarValue("OnNegative_" + f->FieldName);
    ErrorStr = !custom.empty() ? FormatCustomMessage(custom, RowNo) : caption() + " cannot be negative";
    result = false;
  }
  if (!f->Tablename.empty() && !CheckWidth()) {
    ErrorStr = caption() + " : value exceeds defined width";
    result = false;
  }
  if (f->QSelect && f->QSelect->Active() && !FieldValue.empty()) {
    if (f->txtSelection) {
      if (!ValidatePickList(f, FieldValue, RowNo)) result = false;
    } else if (f->ModeofEntry == "select") {
      // Sets the member back to the field taken at entry, in case an expression evaluated above
      // moved it; the lookups below rely on the member as well as on their arguments.
      fld = f;
      TXDS& q = *f->QSelect;
      const size_t search = static_cast<size_t>(std::max(0, f->searchcol));
      // For a single value InvalidSelection is asked only when LocateText finds nothing, and its
      // answer then decides. A negative searchcol has been raised to column 0.
      const bool ok = f->CommaSelection ? CheckItemsIn(q, search, FieldValue, RowNo)
                                        : (LocateText(q, search, FieldValue) != 0 ||
                                           InvalidSelection(FieldValue, RowNo));
      if (!ok) result = false;
    }
  }
  return result;
}

// Returns true when the value fits. Component type "cl" and data types other than "c" and "n" are
// not measured.
bool TValidate::CheckWidth() {
  const pFld f = fld;
  if (f->ComponentType == "cl") return true;
  if (f->DataType == "c") return static_cast<int>(CharacterCount(TrimView(FieldValue))) <= f->Width;
  if (f->DataType != "n") return true;
  // Grouping separators and spaces are removed before formatting, and the absolute value is
  // measured, so neither they nor a minus sign use up width.
  std::string v = TGeneralFunctions::FindAndReplace(UngroupedNumber(FieldValue, gf().LocThousandSeparator), " ", "");
  v = FormatNumber(v);
  if (!v.empty()) v = FloatToFixedText(std::abs(NumberOf(v)), gf().LocDecimalSeparator);
  const std::string& sep = gf().LocDecimalSeparator;
  const size_t length = v.size();
  const size_t point = sep.empty() ? std::string::npos : v.find(sep);
  // Width limits the integer digits alone and Dec the decimals; the separator counts for neither.
  // "1234567890.99" has its point at 10, which gives 10 integer digits and 13 - 10 - 1 = 2
  // decimals.
  if (f->Dec > 0) {
    const size_t integerDigits = point == std::string::npos ? length : point;
    const size_t decimals = point == std::string::npos ? 0 : length - point - sep.size();
    return static_cast<int>(integerDigits) <= f->Width && static_cast<int>(decimals) <= f->Dec;
  }
  // A field without decimals refuses a value that still shows a separator after formatting,
  // however short it is.
  return point == std::string::npos && static_cast<int>(length) <= f->Width;
}

bool TValidate::CheckDuplicateInTable(int RowNo) {
  const pFld f = fld;
  const std::optional<TStoreData::TDuplicateQuery> query =
      fStoreData->DuplicateQuery(*f, FieldValue, IdValue, RowNo);
  // Where the store offers no query there is nothing to compare with, and the value counts as
  // unique.
  if (!query) return false;
  TXDS& q = WorkDataset(fCheck);
  q.close();
  q.SetSqlText(query->sql);
  // The value is bound as a parameter and never joined into the SQL, so a text such as x' or
  // '1'='1 is searched for literally.
  q.AssignParam(0, query->param, query->letter);
  q.open();
  const bool duplicate = !q.isempty();
  q.close();
  fCheck.reset();
  if (!duplicate) {
    // The save checks it again as it writes it, under the value's lock.
    const std::string value = FieldValue, row = std::to_string(RowNo);
    // The callback points the error fields back at this value. Row and value are copied because
    // FieldValue moves on with the next field, while this and f are held as pointers and must
    // outlive the claim.
    fStoreData->ClaimUniqueValue(f, RowNo, GetFieldCaption(f, RowNo), [this, f, row, value] {
      error_fieldname = f->FieldName;
      error_row = row;
      error_value = value;
    });
  }
  return duplicate;
}

// Compares trimmed, lower-case texts, so "Pen " in row 2 clashes with "pen" in row 1. Only rows
// under the same parent row are compared, which lets two parents each hold the value once.
bool TValidate::CheckDuplicateInGrid(int RowNo) {
  const pFld f = fld;
  const std::string value = LowerCase(Trim(FieldValue));
  for (const std::string& position : f->DataRows.Items()) {
    const size_t at = IndexedPosition(position);
    // DataRows holds positions in the store's FieldList. One past the end is skipped, and the row
    // number and name are tested below before the record is used.
    if (at >= fStoreData->FieldList.size()) continue;
    const TFieldRec& r = *fStoreData->FieldList[at];
    if (r.RowNo == RowNo || r.RowNo == -1 || !SameText(r.FieldName, f->FieldName)) continue;
    if (LowerCase(Trim(r.Value)) == value && r.ParentRowNo == ParentRowno) return false;
  }
  return true;
}

// ---- The whole transaction

[[noreturn]] void TValidate::RaiseEmptyGrid(pfrm frame) const {
  throw QvException(frame->caption + " grid in " + sdef->Caption + " should have atleast one row.");
}

// Detail rows go first, while the row they belong to still exists. Callers must read the row count
// again and stay on the same row number, since the next row moves into the gap.
void TValidate::DropRow(pfrm frame, int RowNo) {
  RegRow(frame->FrameNo, RowNo);
  if (frame->PopParent != -1) DeleteDetailRows(frame->FrameNo, RowNo);
  fStoreData->DeleteRow(frame->FrameNo, RowNo);
}

// Takes one field through fill, enter and exit, the same path as a value typed by hand, and leaves
// its final value registered for the expressions of later fields. False means that ErrorStr is
// set.
bool TValidate::ValidateOneField(pFld f, int RowNo) {
  const std::string& name = f->FieldName;
  const pFld named = sdef->GetField(name);
  FillFieldValue(named, name, RowNo);
  if (IsPlaceholderValue(FieldValue)) return true;  // filled at save
  if (f->AsGrid && ParentRowno > 0) {
    if (Tracing()) Trace("Parent Row = " + std::to_string(ParentRowno));
    RegisterRow();
  }
  // Entering the field registers the same value under its own type; only a
  // field its name does not find is registered here.
  if (named != f) RegisterField(name, f->DataType, FieldValue);
  if (Tracing())
    Trace(name + " = " + FieldValue + (IdValue > 0 ? " Id = " + FloatToFixedText(IdValue) : ""));
  const std::string old = FieldValue;
  // Set before entering, so that a failure in either step already names this field and the value
  // it started with.
  error_fieldname = name;
  error_value = FieldValue;
  if (!EnterNamedField(named, name, RowNo)) {
    Trace(ErrorStr);
    return false;
  }
  // The value as entered is handed on in place: exiting takes it first of all.
  if (!ExitNamedField(named, name, RowNo, FieldValue, IdValue, enterStored_ && RowNo >= 1)) {
    Trace(ErrorStr);
    return false;
  }
  // The exit's own registration counts only if the name led back to this very field; otherwise the
  // value is registered again below under f's type.
  bool registered = exitPublished_ && named == f;
  if (FieldValue != old) {
    if (Tracing())
      Trace(name + " after validation = " + FieldValue +
            (IdValue > 0 ? " Id = " + FloatToFixedText(IdValue) : ""));
    // A changed parent field alters its dependent pop-up rows. That update may touch parser
    // variables, so the value has to be registered afresh afterwards.
    if (f->PopIndex != -1 && f->IsParentField && !Loading) {
      UpdatePopParentChanges(f, FieldValue, old, RowNo);
      registered = false;
    }
  }
  // Exiting registered this value already where nothing ran since.
  if (!registered) RegisterField(name, f->DataType, FieldValue);
  return true;
}

// Validates the rows of one grid frame, whose fields are sdef->flds from first up to but not
// including end. It returns false on the first failing field and throws when a grid that must have
// rows is empty.
bool TValidate::ValidateGridFrame(size_t first, size_t end, pfrm frame) {
  const int frameNo = frame->FrameNo;
  const std::string frameText = std::to_string(frameNo);
  std::string changed;
  if (gf().IsService && OnWebSave) {
    // chgrowdcs and chgrownos run in parallel: "dc2" in the one has its rows, such as "'2',", at
    // the same index in the other.
    const int at = chgrowdcs.IndexOf("dc" + frameText);
    if (at < 0) return true;  // an unchanged frame is not validated
    const std::string entry = chgrownos[static_cast<size_t>(at)];
    const std::string trimmed = Trim(entry);
    // The last character is cut off before comparing, so "'*'," means all rows. An empty entry
    // does too; in both cases changed stays empty and no row is skipped.
    if (trimmed.empty() || trimmed.substr(0, trimmed.size() - 1) != "'*'") changed = entry;
  }
  if (fStoreData->LastSavedRecordId == 0) {
    // In a transaction not saved before, a single row that is not valid is removed first, because
    // the fill grid runs only for a frame without rows.
    if (fStoreData->GetRowCount(frameNo) == 1 && GetRowValidity(frameNo, 1) == 0) DropRow(frame, 1);
    if (fStoreData->GetRowCount(frameNo) == 0 && ExecuteFillGrid) ExecuteFillGrid(frameNo);
  }
  int rows = fStoreData->GetRowCount(frameNo);
  if (Tracing()) Trace(">>rc " + std::to_string(rows));
  if (rows == 0) {
    if (!frame->AllowEmpty) RaiseEmptyGrid(frame);
    return true;
  }
  LastRegisteredRow = 0;
  if (!changed.empty() && Tracing()) Trace(">>Frame No " + frameText + ", Changed Rows : " + changed);
  // R advances only when a row is kept or skipped. After a deletion the same number is visited
  // again with the row that moved up, and rows is refreshed so the loop ends in time.
  for (int R = 1; R <= rows;) {
    const std::string rowText = std::to_string(R);
    // The quotes are part of the search, so row 1 does not match an entry for row '12'.
    if (!changed.empty() && changed.find("'" + rowText + "'") == std::string::npos) {
      ++R;
      continue;
    }
    if (Tracing()) Trace(">>Frame No " + frameText + ", Row " + rowText);
    error_row = rowText;
    if (frame->Popup) {
      if (!PopRowParentBound(frameNo, R)) {
        fStoreData->DeleteRow(frameNo, R);
        rows = fStoreData->GetRowCount(frameNo);
        continue;
      }
      GetParentActiveRow(R, frame->PopIndex);
      if (!ErrorStr.empty()) {
        Trace(ErrorStr);
        return false;
      }
      ActualRowNo = GetActualRowNo(R, frame->PopIndex);
      if (ActualRowNo == 0) ActualRowNo = R;
    } else {
      RegisterNumber(ActivePRowVar(), R);
    }
    if (TrimRows && GetRowValidity(frameNo, R) == 0) {
      DropRow(frame, R);
      rows = fStoreData->GetRowCount(frameNo);
      continue;
    }
    for (size_t j = first; j < end; ++j) {
      const pFld f = sdef->flds[j].get();
      if (f->DataType == "i") continue;
      // Set again for every field, so that work done for the field before cannot leave another row
      // number behind.
      RegisterNumber(ActiveRowVar(), R);
      if (Tracing()) fStoreData->ShowProgress("Filling dependent : " + f->FieldName + " Row No. " + rowText);
      if (!ValidateOneField(f, R)) return false;
    }
    // Validation may have changed the column that marks a row as valid, so it is read once more. A
    // row without such a value stays; an empty value or "F" drops it.
    if (TrimRows) {
      bool present = false;
      const std::string v = ValidRowValue(frameNo, R, &present);
      if (present) {
        if (v.empty() || SameText(v, "F")) {
          DropRow(frame, R);
          rows = fStoreData->GetRowCount(frameNo);
          if (rows == 0 && !frame->AllowEmpty) RaiseEmptyGrid(frame);
          continue;
        }
      }
    }
    ++R;
  }
  return true;
}

// Validates the header fields and grids in the order of sdef->flds. The first failure returns
// false with ErrorStr and the error fields set, and an empty grid that needs a row throws. Values
// already computed stay in the store either way.
bool TValidate::FillAndValidate(bool TrimEmptyRows) {
  // Read by their spots: every validation of every call asks for both.
  static const TVarSpot kRestRad("qvp_web_sqlexp_val_def_restrad"), kOnSave("onsave");
  isonline = Parser->SpotValue(kRestRad) == "online";
  if (Tracing()) Trace(">>Validating " + fStoreData->TransType());
  Trace(">>Frame No 1");
  ErrorStr.clear();
  // Claims made by an earlier run are dropped; CheckDuplicateInTable makes them anew during this
  // walk.
  fStoreData->ForgetUniqueValues();
  TrimRows = TrimEmptyRows;
  if (starttime == 0) starttime = Now();
  const bool keptWork = Parser->WorkOnStoreData;
  Parser->WorkOnStoreData = true;
  Parser->SetStoreData(fStoreData);
  onsave = Parser->SpotValue(kOnSave) == "s";

  TGeneralFunctions& g = gf();
  // A load in a service only refreshes calculated and unsaved fields. Returning here leaves
  // Loading set, unlike the full walk, which clears it at the end.
  if (g.IsService && !g.FillAllFields && Loading && !DeleteTrans) {
    RefreshNonSaveFields();
    return true;
  }
  // Pop-up rows are built before the walk, so that their frames already have rows when
  // ValidateGridFrame counts them.
  if (!Loading) {
    for (const auto& frame : sdef->frames) {
      if (!frame->Popup) continue;
      if (!FillPopup(frame->FrameNo, 0)) {
        Trace(ErrorStr);
        return false;
      }
      RefreshPopupRows(frame->FrameNo);
      if (Tracing())
        Trace("Time elapsed for popgrid  = dc" + std::to_string(frame->FrameNo) + " - " +
              std::to_string(static_cast<int64_t>((Now() - starttime) * 86400000.0)));
    }
  }
  IdValue = 0;
  const size_t count = sdef->flds.size();
  for (size_t i = 0; i < count;) {
    const pFld f = sdef->flds[i].get();
    if (f->DataType == "i") {
      ++i;
      continue;
    }
    error_fieldname = f->FieldName;
    error_row = "1";
    FrameNo = f->FrameNo;
    if (Tracing()) fStoreData->ShowProgress("Filling dependent : " + f->FieldName);
    RegisterNumber(ActiveFrameVar(), FrameNo);
    RegisterNumber(ActiveRowVar(), 1);
    RegisterText(ActiveFieldVar(), f->FieldName);
    if (!f->AsGrid) {
      if (!ValidateOneField(f, 1)) return false;
      ++i;
      continue;
    }
    // The first field of a grid frame starts the frame; the walk goes on after its last field.
    size_t end = i;
    while (end < count && sdef->flds[end]->FrameNo == f->FrameNo) ++end;
    const pfrm frame = FrameOf(f->FrameNo);
    if (frame && !ValidateGridFrame(i, end, frame)) return false;
    // Relies on the fields of a grid frame standing together in sdef->flds; a frame split in two
    // would be walked twice, each time with part of its fields.
    i = end;
  }
  RelinkSubFrameRows();
  // On a web save ValidateGridFrame passes an unchanged frame before counting its rows, so empty
  // grids are looked for again here. The field name is cleared because the failure belongs to a
  // whole grid.
  if (g.IsService && OnWebSave) {
    for (const auto& frame : sdef->frames) {
      if (frame->AsGrid && !frame->AllowEmpty && fStoreData->GetRowCount(frame->FrameNo) == 0) {
        error_fieldname.clear();
        RaiseEmptyGrid(frame.get());
      }
    }
  }
  Parser->WorkOnStoreData = keptWork;
  Loading = false;
  // Every field passed: a later failure (a map, the store) names none.
  error_fieldname.clear();
  error_row.clear();
  return true;
}

// ---- Loading: the fields that are not saved

void TValidate::RefreshNonSaveFields() {
  Trace("Refreshing nonsave fields during loading");
  for (const auto& framePtr : sdef->frames) {
    const pfrm frame = framePtr.get();
    const int frameNo = frame->FrameNo;
    const int rows = fStoreData->GetRowCount(frameNo);
    for (int r = 1; r <= rows; ++r) {
      if (frame->Popup)
        GetParentActiveRow(r, frame->PopIndex);
      else
        RegisterNumber(ActivePRowVar(), r);
      RegRow(frameNo, r);
      for (const auto& fp : sdef->flds) {
        const pFld f = fp.get();
        if (f->FrameNo != frameNo) continue;
        // Three cases: an unsaved field is refreshed, a saved "calculate" field is evaluated
        // again, and any other saved field keeps its loaded value.
        if (!f->SaveValue) {
          RefreshField(f, r, false);
        } else if (f->ModeofEntry == "calculate" && f->Exprn != -1 && EvalHandle(f->Exprn)) {
          std::string v = Parser->Value;
          // Only a numeric result that is not blank is rounded to Dec places and formatted; a
          // blank one is stored blank instead of turning into zero.
          if (f->DataType == "n" && !Trim(v).empty())
            v = FormatNum(FloatToText(gf().RealRound(gf().strtofloatz(v), f->Dec)), f->Width, f->Dec);
          fStoreData->SubmitValue(f->FieldName, r, v, "", 0, 0, 0);
          RegisterField(f->FieldName, f->DataType, v);
        }
      }
    }
  }
  // Messages left by the refresh are discarded, so a field that fails its check does not make the
  // load fail.
  ErrorStr.clear();
  Trace("Refreshing nonsave fields during loading over");
}

void TValidate::RefreshPopupRows(int frameNo) {
  const pfrm frame = FrameOf(frameNo);
  // PopIndex is used as an index into popgrids below, so a frame without a valid one is left
  // alone.
  if (!frame || frame->PopIndex < 0 || static_cast<size_t>(frame->PopIndex) >= sdef->popgrids.size()) return;
  const TPopgrid& pg = *sdef->popgrids[static_cast<size_t>(frame->PopIndex)];
  const int parent = pg.ParentFrameNo;
  const int parentRows = fStoreData->GetRowCount(parent);
  for (int p = 1; p <= parentRows; ++p) {
    if (Tracing()) Trace("Fill popup with firm bind " + std::to_string(parent) + " Row " + std::to_string(p));
    RegRow(parent, p);
    RegisterNumber(ActivePRowVar(), p);
    GetParentValue(frameNo, p, pg.ParentField, ParentList);
    // Marks the parent list before the rows are looked up; for frame 4 the entry is
    // "sub4_autofill=T".
    if (pg.AutoFillFld) ParentList.Add("sub" + std::to_string(frameNo) + "_autofill=T");
    for (int r : RowsOf(GetActualRows(frameNo, ParentList))) {
      RegRow(frameNo, r);
      RegisterNumber(ActiveRowVar(), r);
      for (const auto& fp : sdef->flds) {
        const pFld f = fp.get();
        if (f->FrameNo != frameNo) continue;
        // Fills gaps only: a field that already has a record in this row is kept, and one whose
        // parents are not bound yet is left out.
        if (StoreIndex(f, f->FieldName, r) < 0 && FieldParentsBound(f, r)) RefreshField(f, r, false);
      }
    }
  }
}

}  // namespace qv
