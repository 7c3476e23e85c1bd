// TValidate: one field of one row through the validator: entering computes
// the value by the field's mode of entry, exiting publishes and checks it;
// and the number formats both use.
#include <charconv>
#include <cmath>
#include <cstdio>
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
#include "expression/uFormVarSpots.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

// Whether exiting `f` checks without evaluating an expression or reopening
// a pick list (a designer's text checked is told apart by its name).
bool ExitEvaluatesNothing(const TFld& f) {
  // A handle of -1 means that no expression is attached, so all three must be -1. ExitNamedField
  // uses the answer to decide whether a value just entered has to be stored a second time.
  return f.ValExprn == -1 && f.qvRule_ValExprn == -1 && f.qvRule_ValOnSave_ValExprn == -1 && !f.txtSelection;
}

// "0", "0.00" and " 0 " all count as zero, while a text that doesn't parse doesn't.
// EnterNamedField uses this to let a default replace a numeric zero as it would an empty value.
bool IsZeroText(const TGeneralFunctions& gf, const std::string& value) {
  double number = 0;
  return TryTextToFloat(gf.RemoveCommas(Trim(value)), number, gf.LocDecimalSeparator) && number == 0;
}

// With '/' as separator the blank mask "  /  /    " is empty, and so is a text without characters,
// because the loop then finds nothing to object to.
bool IsEmptyDateText(const TGeneralFunctions& gf, std::string_view value) {
  const char separator = gf.ShortDateFormat.DateSeparator;
  for (char c : value)
    if (c != separator && c != ' ') return false;
  return true;
}

}  // namespace

// ---- Number formats

int TValidate::FixedDecimals(double value, int decimals, int precision) {
  if (decimals < 0) decimals = 0;
  // A precision of zero or less sets no limit on the digits.
  if (precision <= 0) return decimals;
  // The precision counts significant digits: integer digits leave fewer decimals.
  const double magnitude = std::fabs(value);
  // For 1234.567 log10 is about 3.09, so the floor plus one gives 4 integer digits. Magnitudes
  // below 1 count as one digit, which also keeps zero away from log10.
  const int integerDigits = magnitude < 1 ? 1 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
  // With precision 5 and 4 integer digits, 3 decimals shrink to 1. The outer max stops a number
  // with more integer digits than the precision from giving a negative count.
  return std::max(0, std::min(decimals, precision - integerDigits));
}

std::string TValidate::FixedText(double value, int decimals, int precision) const {
  if (decimals < 0) decimals = 0;
  const int shown = FixedDecimals(value, decimals, precision);
  // Rounding comes first and to the decimals really shown, so that to_chars only writes out a
  // value already rounded by the application's own rule.
  const double rounded = gf().RealRound(value, shown);
  // As printf's "%.*f" writes it, without its locale and format parsing.
  char buffer[400];
  // The largest double has 309 integer digits, so 400 characters hold it with its sign, point and
  // dozens of decimals. If the text still doesn't fit, to_chars reports an error and
  // std::to_string writes the number.
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, shown);
  std::string text = written.ec == std::errc() ? std::string(buffer, written.ptr) : std::to_string(rounded);
  // A small negative such as -0.004 at 2 decimals becomes "-0.00" and must lose its sign. The loop
  // tells it from "-0.50", where the digit 5 keeps the minus.
  if (text == "-0" || text.rfind("-0.", 0) == 0) {
    bool zero = true;
    for (char c : text) zero = zero && (c == '-' || c == '0' || c == '.');
    if (zero) text.erase(0, 1);
  }
  // Decimals withheld by the precision are filled with zeros: 1234.567 with 3 decimals and
  // precision 5 is written as "1234.6" and becomes "1234.600". When no decimals were shown the
  // point has to be added too.
  if (shown < decimals) text += (shown == 0 ? "." : "") + std::string(static_cast<size_t>(decimals - shown), '0');
  const size_t point = text.find('.');
  // The local separator goes in last, because the steps above work with '.'.
  if (point != std::string::npos) text.replace(point, 1, gf().LocDecimalSeparator);
  return text;
}

double TValidate::NumberOf(const std::string& s) const {
  // The text as a number or the conversion failure naming it: keeping only
  // its digits would store "101 or 1=1" as 10111.
  return TextToFloat(UngroupedNumber(s, gf().LocThousandSeparator), gf().LocDecimalSeparator);
}

// Makes the text carry exactly the given number of decimals by cutting or padding. It cuts without
// rounding, so callers pass a text that FixedText has already rounded.
std::string TValidate::ExactDecimals(std::string text, int decimals) const {
  const std::string& sep = gf().LocDecimalSeparator;
  // Searching for an empty separator would match at position 0, so an empty one is treated as no
  // decimal point found.
  const size_t point = sep.empty() ? std::string::npos : text.find(sep);
  if (point != std::string::npos) {
    if (decimals <= 0) return text.substr(0, point);
    // The target length counts the integer part, the separator and the decimals: for "12.5" with 2
    // decimals that is 2 + 1 + 2 = 5.
    return TGeneralFunctions::Pad(text.substr(0, point + sep.size() + static_cast<size_t>(decimals)),
                                  static_cast<int>(point + sep.size()) + decimals, '0');
  }
  if (decimals > 0) text += sep + std::string(static_cast<size_t>(decimals), '0');
  return text;
}

std::string TValidate::FormatNumber(const std::string& s) { return FormatNumber(fld, s); }

std::string TValidate::FormatNumber(const std::string& fieldname, const std::string& s) {
  // The lookup also moves the shared current field. An unknown name leaves it null, and the text
  // then comes back unchanged.
  fld = sdef->GetField(fieldname);
  return FormatNumber(fld, s);
}

std::string TValidate::FormatNumber(pFld tfld, const std::string& s) {
  if (!tfld) return s;
  if (s.empty()) {
    // An empty number stays empty unless one of the two quick flags of the structure is set. Then
    // it is written as a zero with the field's decimals, such as "0.00" for Dec 2.
    if (!(sdef->quickload || sdef->QuickDataFlag)) return "";
    return tfld->Dec > 0 ? "0" + gf().LocDecimalSeparator + std::string(static_cast<size_t>(tfld->Dec), '0')
                         : "0";
  }
  TFormatted& last = lastFormatted_;
  const std::string& decimalSeparator = gf().LocDecimalSeparator;
  const std::string& thousandSeparator = gf().LocThousandSeparator;
  // The last result is reused only when everything that shapes it is unchanged: text, decimals,
  // currency decimals, width and both separators. A new input to the formatting has to join this
  // comparison, or a stale text would be returned.
  if (last.valid && last.dec == tfld->Dec && last.curDec == tfld->CurDec && last.width == tfld->Width &&
      last.given == s && last.decimalSeparator == decimalSeparator &&
      last.thousandSeparator == thousandSeparator)
    return last.written;
  // Rounded to Dec with halves up; the fixed writing rounds the same way, so a
  // second rounding is needed only where the precision leaves fewer decimals.
  double number = NumberOf(s);  // raises for a text that is no number
  // This comes after the conversion so that a text that is no number is refused even here. With
  // both decimals at 0, "12.7" is returned as given; with Dec 0 and CurDec 2 it goes on and
  // becomes "13".
  if (tfld->Dec == 0 && tfld->CurDec == 0) return s;
  if (FixedDecimals(number, tfld->Dec, tfld->Width) < tfld->Dec)
    number = TGeneralFunctions::PRound(number, tfld->Dec);
  std::string written = ExactDecimals(FixedText(number, tfld->Dec, tfld->Width), tfld->Dec);
  // The entry is invalid while its parts are replaced. If a string assignment throws midway, a
  // half-changed entry can't be taken for a match later.
  last.valid = false;
  last.given = s;
  last.written = written;
  last.decimalSeparator = decimalSeparator;
  last.thousandSeparator = thousandSeparator;
  last.dec = tfld->Dec;
  last.curDec = tfld->CurDec;
  last.width = tfld->Width;
  last.valid = true;
  return written;
}

// The counterpart of FormatNumber for callers without a field; it doesn't use the remembered
// result. "1.5E3" with 1 decimal gives "1500.0", while with 0 decimals a valid number is returned
// as it was written.
std::string TValidate::FormatNum(const std::string& s, int wid, int dec) {
  if (s.empty()) return "";
  const double number = NumberOf(s);  // raises for a text that is no number
  if (dec == 0) return s;
  return ExactDecimals(FixedText(number, dec, wid), dec);
}

std::string TValidate::GetRelevantExpression(int PExpressionId) {
  // Id 0 stands for no expression and gives an empty text, whereas any other id without a row in
  // the table raises an exception.
  if (PExpressionId == 0) return "";
  TXDS& q = WorkDataset(RepExpr);
  q.close();
  q.SetSqlText("select * from repexpr where exprid = :i");
  q.AssignParam(0, std::to_string(PExpressionId), "n");
  q.open();
  if (q.isempty()) throw QvException("Unable find expression");
  return q.fieldbyname("Expression").AsString();
}

// ---- Helpers of entry

void TValidate::NoteQuotedStrUse(pFld f) {
  // Hands the global flag over to the field whose expression was just evaluated. Clearing it, even
  // for a null field, keeps the next evaluation from being credited with this one's use.
  if (!gf().UsedQuotedStr) return;
  if (f) f->UsedQuotedStr = true;
  gf().UsedQuotedStr = false;
}

std::string TValidate::FirstColumnByType(TXDS& q, const std::string& current) {
  // The type is taken from the shared current field, so fld must already be the field being
  // entered. Dates are rewritten in the short date format; types not handled here, and queries
  // without columns, keep the current value.
  const std::string& type = fld->DataType;
  if (q.FieldCount() == 0) return current;
  if (type == "c" || type == "n" || type == "t") return q.Fields(0).AsString();
  if (type == "d") {
    const TXField column = q.Fields(0);
    if (column.AsString().empty()) return "";
    return DateTimeToText(column.AsDateTime(), gf().ShortDateFormat);
  }
  return current;
}

TXDS& TValidate::OpenFieldQuery(pFld f, int RowNo, const std::string& value) {
  // DynamicSQL is shared between fields, so it is cleared for a field without dynamic text;
  // otherwise the previous field's text would still be there when the query opens. The caller must
  // have made sure that QSelect isn't null.
  if (const TStringList* text = DynamicTextOf(*f))
    DynamicSQL = text->Text();
  else
    DynamicSQL.clear();
  QueryOpen(*f->QSelect, RowNo, "", value);
  return *f->QSelect;
}

bool TValidate::EvalDefault(pFld f) {
  if (Tracing()) Trace("Evaluating - " + f->cexp);
  // FieldValue is replaced only on success, so a default that fails to evaluate leaves the entered
  // value alone.
  if (!EvalHandle(f->Exprn)) return false;
  FieldValue = Parser->Value;
  return true;
}

bool TValidate::InvalidSelection(const std::string& value, int RowNo) {
  // The caption comes from fld, so callers that ran another check in between set fld back first.
  // The constant false lets them return this call directly.
  ErrorStr = "Invalid selection \"" + value + "\" in " + GetFieldCaption(fld, RowNo);
  return false;
}

bool TValidate::CheckItemsIn(TXDS& q, size_t column, const std::string& value, int RowNo) {
  const std::string sep = fld->Separator.empty() ? "," : fld->Separator;
  // Items are numbered from 1 and an empty one ends the list. For "North,capital,West" where only
  // West is missing from the query, the message names West alone.
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(value, i, sep);
    if (item.empty()) return true;
    if (LocateText(q, column, item) == 0) return InvalidSelection(item, RowNo);
  }
}

// Computes one tax per row, leaves the sum in FieldValue and stores the list of codes and amounts
// in a second field. With a basic amount of 1000 and two taxes of 90 each, the sum is 180 and the
// list "CGST,90,SGST,90".
void TValidate::FillTaxBreakup(TXDS& q, int RowNo) {
  if (q.RecordCount() == 0) return;
  q.first();
  // The first column holds a marker starting with "++", then a space and the name of the field
  // that takes the list. It is read before the loop moves off the first row.
  const std::string target = TGeneralFunctions::GetNthString(q.Fields(0).AsString(), 2, ' ');
  double sum = 0;
  std::string breakup;
  for (; !q.eof(); q.next()) {
    Parser->RegisterVar("basicamount", 'n', q.fieldbyname("basicamount").AsString());
    Parser->RegisterVar("rate", 'n', q.fieldbyname("rate").AsString());
    const std::string code = q.fieldbyname("taxcode").AsString();
    // A formula that fails stops the entry with an exception, as counting it as zero would
    // understate the tax.
    if (!Parser->Evaluate(q.fieldbyname("formula").AsString()))
      throw QvException("The tax formula of " + code + " does not evaluate: " + Parser->ErrorMsg);
    const std::string result = Parser->Value;
    // Each amount is published under its tax code, so the formula of a later row can refer to the
    // taxes before it.
    Parser->RegisterVar(code, 'n', result);
    sum += gf().strtofloatz(Parser->GetVarValue(code));
    breakup += (breakup.empty() ? "" : ",") + code + "," + result;
  }
  // The rows stay for the next row's entry, which reads the first row again.
  q.first();
  FieldValue = FloatToText(sum);
  if (!target.empty() && sdef->GetField(target))
    fStoreData->SubmitValue(target, RowNo, breakup, "", 0, 0, 0);
}

// ---- Entering a field

pFld TValidate::BeginField(pFld f, int& RowNo) {
  // The error is cleared before the null test, so entering or exiting an unknown field returns
  // false with an empty ErrorStr. The helpers that follow rely on fld and FrameNo being set here.
  ErrorStr.clear();
  if (!f) return nullptr;
  fld = f;
  FrameNo = f->FrameNo;
  if (!f->AsGrid) RowNo = 1;  // a field outside a grid lives in row 1
  return f;
}

pFld TValidate::LinkFieldOf(pFld f, int RowNo, const std::string& where) {
  const bool tracing = Tracing();
  if (tracing) Trace("Finding linkfield" + where);
  const pFld link = sdef->GetField(f->LinkField);
  if (!link) {
    ErrorStr = "Unable to find LinkField for " + GetFieldCaption(f, RowNo);
    return nullptr;
  }
  if (tracing) Trace("Linkfield found and assigning Query from link field" + where);
  // Besides returning the link field, this points the shared Query at its query. That may be null,
  // which EnterFill tests before use.
  Query = link->QSelect.get();
  return link;
}

void TValidate::SubmitFieldValue(pFld named, const std::string& FName, int RowNo) {
  // A field pointer belongs to sdef, so it is passed on only when the store works with that same
  // structure. Otherwise the store gets the name alone.
  if (fStoreData->structdef == sdef)
    fStoreData->SubmitValue(named, FName, RowNo, FieldValue, "", IdValue, 0, 0);
  else
    fStoreData->SubmitValue(FName, RowNo, FieldValue, "", IdValue, 0, 0);
}

bool TValidate::EnterField(const std::string& FName, int RowNo) {
  return EnterNamedField(sdef->GetField(FName), FName, RowNo);
}

bool TValidate::EnterNamedField(pFld named, const std::string& FName, int RowNo) {
  // Stays false on every early return below, whether the entry failed or a mode reported it done
  // without storing.
  enterStored_ = false;
  const pFld f = BeginField(named, RowNo);
  if (!f) return false;
  FillFieldValue(f, FName, RowNo);

  const bool numeric = f->DataType == "n";
  const TFieldRec* stored = CurrentRec();
  // An open value may be replaced by a default. Without a stored record, being empty or a numeric
  // zero is enough; with one, the conditions below narrow it.
  bool open = FieldValue.empty() || (numeric && IsZeroText(gf(), FieldValue));
  if (open && stored) {
    // With a default of 100 and a stored "0" the user gave, a service entry yields 100.00, but a
    // web save keeps 0.00. Outside the services only a value marked as computed stays open.
    if (!gf().IsService)
      open = stored->AutoValue;
    else
      open = OnWebSave ? stored->AutoValue : (stored->AutoValue || f->Exprn != -1);
  }

  const pfrm frame = FrameOf(f->FrameNo);
  RegisterNumber(ActiveRowVar(), frame && frame->Popup ? ActualRowNo : RowNo);
  // The value is registered before the mode of entry runs, so that the expressions and queries
  // below see this row's value rather than that of the field's previous entry.
  RegisterField(FName, f->DataType, FieldValue);
  if (f->SourceKey) Parser->RegisterVar("id_" + FName, 'n', FloatToFixedText(IdValue));

  bool computed = false;
  const std::string& mode = f->ModeofEntry;
  // Loading a record generates no new value; at most, with PostAutoGen set, the row is queued for
  // later.
  if (mode == "autogenerate") {
    if (!Loading)
      AutoGenerateValue(RowNo);
    else if (gf().PostAutoGen)
      QueueModAutoGen(RowNo);
  }
  if (mode == "accept") {
    bool done = false;
    if (!EnterAccept(RowNo, open, computed, done)) return false;
    if (done) return true;
  }
  // A select field, or any field that auto-selects when the application asks for it.
  if ((mode == "select" && !Loading && !f->cl_multiselect) ||
      (gf().AutoselectCompatibility && f->Autoselect)) {
    if (!EnterSelect(RowNo, open)) return false;
  }
  if (mode == "fill") {
    bool done = false;
    if (!EnterFill(RowNo, open, computed, done)) return false;
    if (done) return true;
  }
  // While loading, a calculated field that has a table keeps its loaded value instead of being
  // evaluated again.
  if (mode == "calculate" && !(Loading && !f->Tablename.empty())) {
    if (EvalDefault(f)) {
      // An empty result stays empty here, since converting it would turn it into 0. A result such
      // as 10 / 3 becomes 3.33 with 2 decimals.
      if (numeric && !Trim(FieldValue).empty())
        FieldValue = FloatToText(gf().RealRound(gf().strtofloatz(FieldValue), f->Dec));
      NoteQuotedStrUse(f);
    }
    computed = true;
  }

  // An accepted value with no query or default to run is registered
  // already, unless its format changed it.
  bool registered = mode == "accept" && !f->QSelect && f->Exprn == -1 &&
                    !(gf().AutoselectCompatibility && f->Autoselect);
  if (numeric) {
    // If "1000" becomes "1000.00" the earlier registration no longer matches, so the value is
    // registered again and the parser and the store agree.
    std::string formatted = FormatNumber(FieldValue);
    registered = registered && formatted == FieldValue;
    FieldValue = std::move(formatted);
  }
  if (!registered) RegisterField(FName, f->DataType, FieldValue);
  SubmitFieldValue(f, FName, RowNo);
  enterStored_ = true;
  if (computed) {
    // The mark is set after the value is submitted. It lets a later entry treat an empty or zero
    // value as open again. Fields outside a grid have their record in row 1.
    if (TFieldRec* r = fStoreData->GetFieldRec(f, f->AsGrid ? RowNo : 1)) r->AutoValue = true;
  }
  return true;
}

bool TValidate::EnterAccept(int RowNo, bool open, bool& computed, bool& done) {
  const pFld f = fld;
  if (f->QSelect && ((!Loading && (!f->Suggestive || open)) || (Loading && f->Tablename.empty()))) {
    // Fields listed in FillOnLoadFlds are left out of this entry while loading: done makes the
    // caller return success without storing anything.
    if (Loading && f->Tablename.empty() && FillOnLoadFlds.IndexOf(f->FieldName) >= 0) {
      done = true;
      return true;
    }
    if (f->Refresh) f->QSelect->close();
    TXDS& q = OpenFieldQuery(f, RowNo, FieldValue);
    FieldValue = FirstColumnByType(q, FieldValue);
    // A first column starting with "++" is no value but the marker of a tax query. FieldValue
    // holds the sum afterwards.
    if (FieldValue.rfind("++", 0) == 0) FillTaxBreakup(q, RowNo);
    IdValue = 0;
    RegisterField(f->FieldName, f->DataType, FieldValue);
    fStoreData->SubmitValue(f->FieldName, RowNo, FieldValue, "", 0, 0, 0);
    computed = true;
  }
  // Whether the value is open was decided before the query ran, so the default of an open field
  // also replaces what the query gave.
  if (open && f->Exprn != -1 && EvalDefault(f)) {
    NoteQuotedStrUse(f);
    computed = true;
  }
  return true;
}

bool TValidate::EnterSelect(int RowNo, bool open) {
  const pFld f = fld;
  if (f->FromList && f->QSelect) {
    TXDS& q = *f->QSelect;
    if (FieldValue.empty() && open && f->Exprn != -1) EvalDefault(f);
    // A single row is taken even over a value already given, when the field auto-selects.
    if (q.RecordCount() == 1 && f->Autoselect) {
      q.first();
      FieldValue = ColumnText(q, 0);
    }
    if (FieldValue.empty()) return true;
    if (f->CommaSelection) return CheckItemsIn(q, 0, FieldValue, RowNo);
    const int found = LocateText(q, 0, FieldValue);
    if (found == 0) return InvalidSelection(FieldValue, RowNo);
    // A result of 1 takes the spelling of the row, so "capital" becomes "Capital". For other
    // nonzero results the text stays as entered.
    if (found == 1) FieldValue = ColumnText(q, 0);
    return true;
  }
  if (f->txtSelection) {
    // A default has to pass the pick list as well. If it is refused, the value and id are cleared,
    // and the copy taken first still gives the message its text.
    if (FieldValue.empty() && open && f->Exprn != -1 && EvalDefault(f) && !FieldValue.empty()) {
      if (!ValidatePickList(f, FieldValue, RowNo)) {
        const std::string refused = FieldValue;
        FieldValue.clear();
        IdValue = 0;
        fld = f;
        return InvalidSelection(refused, RowNo);
      }
    }
    // A value that already carries an id was picked from the list and isn't looked up again.
    if (!FieldValue.empty() && IdValue == 0 && !ValidatePickList(f, FieldValue, RowNo)) {
      fld = f;
      return InvalidSelection(FieldValue, RowNo);
    }
    return true;
  }
  if (!f->QSelect) return true;
  TXDS& q = OpenFieldQuery(f, RowNo, FieldValue);
  if (FieldValue.empty() && open && f->Exprn != -1) EvalDefault(f);
  const size_t search = static_cast<size_t>(std::max(0, f->searchcol));
  if (q.RecordCount() == 1 && f->Autoselect) {
    q.first();
    FieldValue = ColumnText(q, search);
    // For a source key, column 0 of the query holds the id and column 1 the text.
    if (f->SourceKey) IdValue = q.FieldCount() ? q.Fields(0).AsFloat() : 0;
  }
  if (f->SourceKey) {
    // Only the text is known, so the id is looked up: "alpha STORES" finds the row with id 1042. A
    // comma selection is checked item by item, other values pass through the loop once.
    if (!FieldValue.empty() && IdValue == 0) {
      const std::string sep = f->Separator.empty() ? "," : f->Separator;
      const bool items = f->CommaSelection;
      for (int i = 1;; ++i) {
        const std::string item = items ? TGeneralFunctions::GetNthString(FieldValue, i, sep) : FieldValue;
        if (item.empty()) break;
        const int found = LocateText(q, 1, item);
        if (found == 0) return InvalidSelection(item, RowNo);
        if (found == 1) IdValue = q.Fields(0).AsFloat();
        if (!items) break;
      }
    } else if (FieldValue.empty() && IdValue != 0) {
      // Only the id is known, so the rows are walked to find its text: id 1043 gives "Beta
      // Traders". An id without a row is refused.
      bool found = false;
      for (q.first(); !q.eof(); q.next())
        if (q.FieldCount() && q.Fields(0).AsFloat() == IdValue) {
          found = true;
          break;
        }
      if (!found) return InvalidSelection(FieldValue, RowNo);
      FieldValue = ColumnText(q, 1);
    }
    return true;
  }
  if (FieldValue.empty()) return true;
  if (f->CommaSelection) return CheckItemsIn(q, search, FieldValue, RowNo);
  const int found = LocateText(q, search, FieldValue);
  if (found == 0) return InvalidSelection(FieldValue, RowNo);
  if (found == 1) FieldValue = ColumnText(q, search);
  return true;
}

bool TValidate::EnterFill(int RowNo, bool open, bool& computed, bool& done) {
  const pFld f = fld;
  // A web save keeps the value that came in for a suggestive field instead of filling it again.
  if (OnWebSave && f->Suggestive) {
    Trace("Skipping fill field in EnterField : " + f->FieldName + " - " + FieldValue);
    return true;
  }
  if (!((!Loading && (!f->Suggestive || open)) || (Loading && f->Tablename.empty()))) return true;
  if (Loading && f->Tablename.empty() && FillOnLoadFlds.IndexOf(f->FieldName) >= 0) {
    done = true;
    return true;
  }
  const pFld link = LinkFieldOf(f, RowNo, " in fieldenter function");
  if (!link) return false;
  const size_t search = static_cast<size_t>(std::max(0, link->searchcol));
  if (link->txtSelection) {
    const std::string linkValue = GetValue(link->FieldName, RowNo);
    // The pick list is searched again only if the link query's current row isn't already the one
    // for the link value.
    if (!Query || !Query->Active() || !SameText(ColumnText(*Query, search), linkValue)) {
      // The search works on the shared FieldValue and IdValue, so both are put back when it finds
      // nothing.
      const std::string kept = FieldValue;
      const double keptId = IdValue;
      if (ValidatePickList(link, linkValue, RowNo)) {
        FieldValue = link->QSelect->fieldbyname(f->SourceField).AsString();
        IdValue = 0;
      } else {
        FieldValue = kept;
        IdValue = keptId;
      }
      // A link value that isn't found leaves this field as it was and is no error of this field.
      ErrorStr.clear();
    } else {
      FieldValue = Query->fieldbyname(f->SourceField).AsString();
    }
    fld = f;
    computed = true;
    return true;
  }
  Trace("Query assigned in fieldenter function");
  if (!Query) return true;
  TXDS& q = OpenFieldQuery(link, RowNo, Parser->GetVarValue(link->FieldName));
  // Opening the link field's query may have moved the shared state, so fld and Query are set again
  // before they are used.
  fld = f;
  Query = &q;
  const std::string linkValue = GetValue(link->FieldName, RowNo);
  if (linkValue.empty()) return true;
  // The current row is compared first to save a search, and compared again afterwards because the
  // search may have found no matching row.
  if (!SameText(ColumnText(q, search), linkValue)) LocateText(q, search, linkValue);
  if (!SameText(ColumnText(q, search), linkValue)) {
    const std::string message =
        "Invalid Selection \"" + FieldValue + "\" in " + GetFieldCaption(link, RowNo);
    // A missing row refuses the entry, but while loading it is only traced, so that a stored
    // record whose link row is gone can still be opened.
    if (!Loading) {
      ErrorStr = message;
      return false;
    }
    Trace(message);
    return true;
  }
  FieldValue = q.fieldbyname(f->SourceField).AsString();
  computed = true;
  return true;
}

// ---- Exiting a field

bool TValidate::ExitField(const std::string& FName, int RowNo, const std::string& FValue, double Id) {
  // Passing false for entered makes sure that the value is stored, as nothing tells that an entry
  // has just done so.
  return ExitNamedField(sdef->GetField(FName), FName, RowNo, FValue, Id, false);
}

bool TValidate::ExitNamedField(pFld named, const std::string& FName, int RowNo, const std::string& FValue,
                               double Id, bool entered) {
  exitPublished_ = false;
  const pFld f = BeginField(named, RowNo);
  if (!f) return false;
  FieldValue = FValue;  // FValue may be FieldValue itself
  IdValue = Id;
  // The value as the expressions see it: numbers formatted, dates of 1900 and before empty.
  const std::string* published = &FieldValue;
  // It stays empty unless the field is numeric, so it also serves as the empty text published for
  // dates of 1900 and before.
  std::string formatted;
  if (f->DataType == "n") {
    formatted = FormatNumber(FieldValue);
    published = &formatted;
  } else if (f->DataType == "d") {
    const std::string_view trimmed = TrimView(FieldValue);
    // A blank date mask is published as it came. Any other text must be a real date: "31/02/2024"
    // raises before anything is registered or stored.
    if (!IsEmptyDateText(gf(), trimmed)) {
      TDateTime date = 0;
      if (!TryStrToDateTime(trimmed, gf().ShortDateFormat, &date))
        throw QvException("'" + FieldValue + "' is not a valid date");
      if (DecodeDateTime(date).Year <= 1900) published = &formatted;
    }
  }
  RegisterField(FName, f->DataType, *published);
  if (f->SourceKey) Parser->RegisterVar("id_" + FName, 'n', FloatToFixedText(IdValue));
  bool result = ValidateValue(RowNo);
  // The designer forms' SQL and expressions are checked the way they will run.
  const std::string_view prefix = std::string_view(FName).substr(0, 11);
  const bool sqlEditor = SameText(prefix, "sql_editor_");
  const bool expEditor = !sqlEditor && SameText(prefix, "exp_editor_");
  if (!FieldValue.empty() && sqlEditor)
    result = CheckEditorSQL(ForIviewDef ? std::string() : fStoreData->TransType(), FName, FieldValue);
  else if (!FieldValue.empty() && expEditor)
    result = CheckEditorExpression(fStoreData->TransType(), FName, FieldValue);
  // Where nothing that could write to the store ran, storing the value just
  // entered again would change nothing.
  const bool onlyRead = ExitEvaluatesNothing(*f) && !sqlEditor && !expEditor;
  if (!entered || !onlyRead) SubmitFieldValue(f, FName, RowNo);
  // True only if the parser holds exactly the stored text. "1,234.5" is published as "1234.50" but
  // stored as given, so it doesn't qualify.
  exitPublished_ = onlyRead && *published == FieldValue;
  // A failed check is reported only through the result and ErrorStr; the refused value has been
  // stored all the same.
  return result;
}

}  // namespace qv
