// TEVAL: the operators of the language by operation type, the operators'
// numeric reader and the conversions with the call's format settings.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

// Blanks around the word do not matter, so " null " counts as null too.
bool IsNull(std::string_view v) { return SameText(TrimView(v), "null"); }

// Truth values travel as these texts; the logical operators and the script runner's Holds compare
// with exactly "1".
const char* Bool(bool b) { return b ? "1" : "0"; }

}  // namespace

std::string TEVAL::NumToText(double value) const { return FloatToText(value, gf_.LocDecimalSeparator); }

double TEVAL::TextToNumber(std::string_view text) const {
  return TextToFloat(text, gf_.LocDecimalSeparator);
}

int TEVAL::TextToInteger(std::string_view text) const { return TextToInt(text); }

TDateTime TEVAL::TextToDateValue(std::string_view text) const {
  return TextToDate(text, gf_.ShortDateFormat);
}

TDateTime TEVAL::TextToDateTimeValue(std::string_view text) const {
  return TextToDateTime(text, gf_.ShortDateFormat);
}

std::string TEVAL::DateText(TDateTime value) const { return DateToText(value, gf_.ShortDateFormat); }

std::string TEVAL::DateTimeText(TDateTime value) const {
  return DateTimeToText(value, gf_.ShortDateFormat);
}

// The lenient reader for operands: it drops thousands separators and whatever follows the first
// blank, so "12 pcs" reads as 12. Empty text is 0 and logs nothing.
double TEVAL::Val(std::string_view StrNum) {
  std::string cleaned;
  std::string_view t = StrNum;
  if (!gf_.LocThousandSeparator.empty() && t.find(gf_.LocThousandSeparator) != std::string_view::npos) {
    // The cleaned copy lives outside the block because t becomes a view of it and is used to the
    // end of the method.
    cleaned = gf_.RemoveCommas(t);
    t = cleaned;
  }
  if (t.empty()) return 0;
  if (t[0] == '(') t = t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string_view();
  t = t.substr(0, t.find(' '));
  double value = 0;
  if (TryTextToFloat(t, value, gf_.LocDecimalSeparator)) return value;
  // Unreadable text is logged and counts as 0, so the calculation goes on.
  LogError("Val", "'" + std::string(TrimView(t)) + "' is not a valid floating point value");
  return 0;
}

// Divisors skip the cleaning that Val does: no thousands separators, brackets or trailing words
// are removed first.
double TEVAL::StrictDivisor(std::string_view right) const { return TextToNumber(right); }

// Accepts a dot or comma as decimal separator and a thousands separator that is empty or a
// different mark. A decimal "," with thousands "." passes; "," for both does not. SlotNumber looks
// only at the first character of the decimal separator, which fits the one-character separators
// accepted here.
bool TEVAL::CarriesNumbers() const {
  const std::string& decimal = gf_.LocDecimalSeparator;
  const std::string& thousands = gf_.LocThousandSeparator;
  if (decimal != "." && decimal != ",") return false;
  return thousands.empty() ||
         (thousands != decimal && (thousands == "," || thousands == "." || thousands == " " || thousands == "'"));
}

// Makes the text of a number only when somebody asks for it, then keeps it. The text member is a
// view of own, so own must not change while that view is in use.
std::string_view TEVAL::SlotText(Slot& slot) {
  if (!slot.hasText) {
    slot.own = slot.fixed ? FloatToFixedText(slot.raw, gf_.LocDecimalSeparator) : NumToText(slot.raw);
    slot.text = slot.own;
    slot.hasText = true;
  }
  return slot.text;
}

// Tries the cheapest source first: the carried number, then a plain decimal, then the full
// readers. Blank, null and the "~e~" mark for an empty value count as 0 before a reader could log
// them.
double TEVAL::SlotNumber(const Slot& slot, bool strict) {
  if (slot.isNumber) return slot.number;
  // A plain decimal reads alike strictly or not; Val would find no separator in it.
  double value = 0;
  if (ReadPlainDecimal(slot.text, gf_.LocDecimalSeparator[0], value)) return value;
  std::string_view text = slot.text == "~e~" ? std::string_view() : slot.text;
  const std::string_view trimmed = TrimView(text);
  if (trimmed.empty() || SameText(trimmed, "null")) return 0;
  return strict ? StrictDivisor(text) : Val(text);
}

// Keeps two values: raw, from which the text is made, and number, the value that text would read
// back as. Later steps calculate with number, so a chain of operators gives the same digits as one
// that writes and reads text at every step.
void TEVAL::SetSlotNumber(Slot& slot, double raw, bool fixed) {
  slot.raw = raw;
  slot.fixed = fixed;
  if (TextRoundTripValue(raw, fixed, slot.number)) {
    slot.isNumber = true;
    // Without this reset SlotText would return the text of the operand that the result has just
    // replaced.
    slot.hasText = false;
    return;
  }
  // Infinite or not a number: kept as its text, which later readers log.
  slot.isNumber = false;
  slot.hasText = false;
  // The text must be made now: SlotNumber takes a const slot and reads the text directly when
  // there is no number.
  SlotText(slot);
}

// Leaves the result in left. A null right operand counts as 0 on the number path and as empty text
// on the other. The operators "&", "|" and "$" take the text path even for numbers, since their
// rules compare texts.
void TEVAL::ApplyToSlots(Slot& left, Slot* right, char op, char opType, bool numbers,
                         std::string& scratch) {
  const bool numeric = opType == 'n' || opType == 'N';
  if (numbers && numeric &&
      (op == '+' || op == '-' || op == '*' || op == '/' || op == '>' || op == '<' || op == '=' || op == '#')) {
    // As ApplyOperator's number rules, without the texts in between.
    ExpressionType = opType;
    const bool mobile = gf_.MobileWSFlag;
    if (op == '/') {
      const double divisor = right ? SlotNumber(*right, true) : 0;
      // Division by zero gives 0, not an error. It returns before left is read, so unreadable text
      // there is not logged, just as in ApplyOperator.
      if (divisor == 0) return SetSlotNumber(left, 0, false);
      return SetSlotNumber(left, SlotNumber(left, false) / divisor, mobile);
    }
    const double a = SlotNumber(left, false);
    const double b = right ? SlotNumber(*right, false) : 0;
    switch (op) {
      case '+': return SetSlotNumber(left, a + b, false);
      case '-': return SetSlotNumber(left, a - b, false);
      case '*': return SetSlotNumber(left, a * b, mobile);
      case '>': return SetSlotNumber(left, a > b, false);
      case '<': return SetSlotNumber(left, a < b, false);
      case '=': return SetSlotNumber(left, a == b, false);
      default: return SetSlotNumber(left, a != b, false);
    }
  }
  const std::string_view leftText = SlotText(left);
  const std::string_view rightText = right ? SlotText(*right) : std::string_view();
  // The result goes to scratch, not to left.own, because leftText may be a view of left.own and
  // ApplyOperator clears its output before it reads the operands.
  ApplyOperator(leftText, rightText, op, opType, scratch);
  left.own.swap(scratch);
  // The swap exchanged the storage, so the view has to be set anew.
  left.text = left.own;
  left.isNumber = false;
  left.hasText = true;
}

// Applies one operator to two texts. The type picks the rules, and a pair of type and operator
// without a rule leaves out empty. The storage behind left and right must not be out itself.
void TEVAL::ApplyOperator(std::string_view left, std::string_view right, char op, char opType,
                          std::string& out) {
  ExpressionType = opType;
  // Upper-case types share the rules of the lower-case ones, and 's' those of 'c'. ExpressionType
  // above keeps the letter as it was passed.
  char type = opType >= 'A' && opType <= 'Z' ? static_cast<char>(opType + 32) : opType;
  if (type == 's') type = 'c';
  if (left == "~e~") left = {};
  if (right == "~e~") right = {};
  out.clear();
  switch (type) {
    case 'n': {
      auto zeroIfBlank = [](std::string_view v) {
        std::string_view t = TrimView(v);
        return t.empty() || SameText(t, "null") ? std::string_view("0") : v;
      };
      left = zeroIfBlank(left);
      right = zeroIfBlank(right);
      switch (op) {
        // Only the exact text "1" is true here, so a number such as "5" counts as false.
        case '&': out = Bool(left == "1" && right == "1"); return;
        case '|': out = Bool(left == "1" || right == "1"); return;
        case '$': return;
        case '/': {
          // The divisor is read first, so a zero ends the division before Val can log anything
          // about left.
          const double divisor = StrictDivisor(right);
          if (divisor == 0) {
            out = "0";
            return;
          }
          const double q = Val(left) / divisor;
          out = gf_.MobileWSFlag ? FloatToFixedText(q, gf_.LocDecimalSeparator) : NumToText(q);
          return;
        }
        default: break;
      }
      const double a = Val(left), b = Val(right);
      switch (op) {
        case '+': out = NumToText(a + b); break;
        case '-': out = NumToText(a - b); break;
        case '*': out = gf_.MobileWSFlag ? FloatToFixedText(a * b, gf_.LocDecimalSeparator) : NumToText(a * b); break;
        case '>': out = Bool(a > b); break;
        case '<': out = Bool(a < b); break;
        case '=': out = Bool(a == b); break;
        case '#': out = Bool(a != b); break;
      }
      return;
    }
    case 'c':
    case 't': {
      // Null and empty text are one value to these rules: comparing "NULL" with "" by "=" gives
      // "1".
      if (IsNull(left)) left = {};
      if (IsNull(right)) right = {};
      switch (op) {
        case '+': out.append(left).append(right); return;
        case '=': out = Bool(left == right); return;
        case '#': out = Bool(left != right); return;
        // Asks whether left occurs within right. The test for empty is needed because find reports
        // an empty text as found at position 0.
        case '$': out = Bool(!left.empty() && right.find(left) != std::string_view::npos); return;
        case '|': out = Bool(left == "1" || right == "1"); return;
        default: break;
      }
      if (type == 't') return;  // long texts neither order nor "&"
      switch (op) {
        // Texts are ordered byte by byte, not by value: "10" > "9" gives "0", because "1" sorts
        // before "9".
        case '>': out = Bool(left > right); break;
        case '<': out = Bool(left < right); break;
        case '&': out = Bool(left == "1" && right == "1"); break;
      }
      return;
    }
    case 'd': {
      // The look of a date field left unfilled: with "/" as separator this is "/  /".
      const std::string mask = std::string(1, gf_.ShortDateFormat.DateSeparator) + "  " +
                               gf_.ShortDateFormat.DateSeparator;
      // Blank, null and unfilled dates all become the same dummy date, so two missing dates
      // compare as equal and the date reader below gets no empty text.
      auto placeholderIfEmpty = [&](std::string_view v) {
        std::string_view t = TrimView(v);
        return t.empty() || SameText(t, "null") || v == mask ? std::string_view(gf_.DummyDate) : v;
      };
      left = placeholderIfEmpty(left);
      right = placeholderIfEmpty(right);
      switch (op) {
        // Equality compares the texts as they stand; only the four operators further down turn
        // them into dates.
        case '=': out = Bool(left == right); return;
        case '#': out = Bool(left != right); return;
        case '&': out = Bool(left == "1" && right == "1"); return;
        case '|': out = Bool(left == "1" || right == "1"); return;
        case '+': case '-': case '>': case '<': break;
        default: return;
      }
      const TDateTime a = TextToDateValue(left), b = TextToDateValue(right);
      switch (op) {
        // Sums and differences of dates come out as plain numbers, not as date texts.
        case '+': out = NumToText(a + b); break;
        case '-': out = NumToText(a - b); break;
        case '>': out = Bool(a > b); break;
        case '<': out = Bool(a < b); break;
      }
      return;
    }
    default:
      return;  // no operator has a rule for other types
  }
}

}  // namespace qv
