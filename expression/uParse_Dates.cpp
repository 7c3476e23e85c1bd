// TEVAL: date and time built-ins.
#include <cmath>
#include <cstdint>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "expression/uParse_Packs.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

const char kEncodeError[] = "Invalid argument to date encode";

// The month must be 1 to 12, since it indexes the table directly. February has 29 days in 2024 and
// 2000, but 28 in 1900, which is divisible by 100 and not by 400.
int DaysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

void BuiltinDTOC(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.DTOC(ev.TextToDateTimeValue(Arg(p, 1)));
}

void BuiltinCMonthYear(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.CMonthYear(ev.TextToDateTimeValue(Arg(p, 1)));
}

void BuiltinCTOD(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.DateText(ev.CTOD(Arg(p, 1))); }

// Arguments come as day, month, year, while the encoding calls take year, month, day. MakeDate(29,
// 2, 2023) is logged and gives empty text; it does not move to a nearby day as ValidEncodeDate
// does.
void BuiltinMakeDate(TEVAL& ev, TParamArray& p, std::string& r) {
  try {
    const int d = ev.TextToInteger(Arg(p, 1)), m = ev.TextToInteger(Arg(p, 2)),
              y = ev.TextToInteger(Arg(p, 3));
    if (!IsValidDateTime(y, m, d)) throw QvException(kEncodeError);
    r = ev.DateText(EncodeDateTime(y, m, d));
  } catch (const QvException& e) {
    ev.LogError("CallFunction", e.what());
    r.clear();
  }
}

void BuiltinAddToDate(TEVAL& ev, TParamArray& p, std::string& r) {
  try {
    r = ev.DateText(ev.AddToDate(ev.TextToDateValue(Arg(p, 1)), ev.TextToInteger(Arg(p, 2))));
  } catch (const QvException& e) {
    ev.LogError("CallFunction", e.what());
    // A failed call yields 1 January 1990 and not empty text, so a formula cannot tell it from a
    // real result; only the log shows it.
    r = ev.DateText(EncodeDateTime(1990, 1, 1));
  }
}

// The database server's date; none for an evaluator without a database.
void BuiltinDate(TEVAL& ev, TParamArray&, std::string& r) {
  // Without a database r is not cleared but keeps what the caller put there.
  if (ev.HasDatabase()) r = ev.DateText(ev.dbm().GetServerDateTime());
}

void BuiltinTime(TEVAL& ev, TParamArray&, std::string& r) {
  // Uses Now() and not the database server's clock that Date reads, so the two can disagree.
  r = TimeToText(Now(), ev.gf().ShortDateFormat);
}

void BuiltinDayOfDate(TEVAL& ev, TParamArray& p, std::string& r) {
  // Plain decimal text without a leading zero: the fifth gives "5". The month and year built-ins
  // work the same way.
  r = std::to_string(DecodeDateTime(ev.TextToDateTimeValue(Arg(p, 1))).Day);
}

void BuiltinMonthOfDate(TEVAL& ev, TParamArray& p, std::string& r) {
  r = std::to_string(DecodeDateTime(ev.TextToDateTimeValue(Arg(p, 1))).Month);
}

void BuiltinYearOfDate(TEVAL& ev, TParamArray& p, std::string& r) {
  r = std::to_string(DecodeDateTime(ev.TextToDateTimeValue(Arg(p, 1))).Year);
}

void BuiltinMandY(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.MandY(ev.TextToDateTimeValue(Arg(p, 1)));
}

void BuiltinDaysElapsed(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.NumToText(ev.DaysElapsed(Arg(p, 1), Arg(p, 2)));
}

void BuiltinTimeElapsed(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.NumToText(ev.TimeElapsed(Arg(p, 1), Arg(p, 2)));
}

void BuiltinAddToTime(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.AddToTime(Arg(p, 1), ev.TextToNumber(Arg(p, 2)));
}

void BuiltinFormatDateTime(TEVAL& ev, TParamArray& p, std::string& r) {
  // The format is the first argument and the date the second.
  r = FormatDateTime(Arg(p, 1), ev.TextToDateTimeValue(Arg(p, 2)), ev.gf().ShortDateFormat);
}

void BuiltinAddToMonth(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.DateTimeText(ev.AddToMonth(ev.TextToDateTimeValue(Arg(p, 1)), ev.TextToInteger(Arg(p, 2))));
}

void BuiltinLastDayOfMonth(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.DateTimeText(ev.LastDayOfMonth(ev.TextToDateTimeValue(Arg(p, 1))));
}

// A QvException from ValidEncodeDate is not caught here, so a month of 13 ends in an exception
// that passes out through CallFunction.
void BuiltinValidEncodeDate(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.DateTimeText(ev.ValidEncodeDate(ev.TextToInteger(Arg(p, 1)), ev.TextToInteger(Arg(p, 2)),
                                         ev.TextToInteger(Arg(p, 3))));
}

void BuiltinNowString(TEVAL& ev, TParamArray&, std::string& r) { r = ev.gf().NowString(); }

// CallFunction finds handlers by these keys, which are the registered names in lower case.
constexpr TEVAL::Builtin kPack[] = {
    {"dtoc", BuiltinDTOC},
    {"cmonthyear", BuiltinCMonthYear},
    {"ctod", BuiltinCTOD},
    {"makedate", BuiltinMakeDate},
    {"addtodate", BuiltinAddToDate},
    {"date", BuiltinDate},
    {"time", BuiltinTime},
    {"dayofdate", BuiltinDayOfDate},
    {"monthofdate", BuiltinMonthOfDate},
    {"yearofdate", BuiltinYearOfDate},
    {"mandy", BuiltinMandY},
    {"dayselapsed", BuiltinDaysElapsed},
    {"timeelapsed", BuiltinTimeElapsed},
    {"addtotime", BuiltinAddToTime},
    {"formatdatetime", BuiltinFormatDateTime},
    {"addtomonth", BuiltinAddToMonth},
    {"lastdayofmonth", BuiltinLastDayOfMonth},
    {"validencodedate", BuiltinValidEncodeDate},
    {"nowstring", BuiltinNowString},
};

}  // namespace

TEvalPack DateBuiltins() { return kPack; }

std::string TEVAL::DTOC(TDateTime PDate) const { return DateText(PDate); }

std::string TEVAL::CMonthYear(TDateTime Dt) {
  try {
    return FormatDateTime("mmmm yyyy", Dt, gf_.ShortDateFormat);
  } catch (const std::exception& e) {
    LogError("CMonthYear", e.what());
    return "Invalid Date";
  }
}

// Text that is no date is logged and replaced by today, so the caller always gets a usable value.
TDateTime TEVAL::CTOD(std::string_view PDate) {
  TDateTime value = 0;
  if (TryTextToDate(TrimView(PDate), gf_.ShortDateFormat, value)) return value;
  LogError("CTOD", "'" + Trim(PDate) + "' is not a valid date");
  // The fraction of a TDateTime is the time of day; floor removes it and leaves midnight.
  return std::floor(Now());
}

// One unit is one day, so the time of day is kept and a negative count goes back: 45000.25 plus 3
// is 45003.25.
TDateTime TEVAL::AddToDate(TDateTime Dt, int count) const { return Dt + count; }

std::string TEVAL::MandY(TDateTime PDateTime) const {
  return FormatDateTime("mmm yyyy", PDateTime, gf_.ShortDateFormat);
}

// The result is signed and cut toward zero: 2.75 days give 2 and -1.5 give -1. Unreadable text
// also gives 0, the same as two equal dates, and only the log tells them apart.
double TEVAL::DaysElapsed(std::string_view D1, std::string_view D2) {
  TDateTime from = 0, to = 0;
  if (!TryTextToDateTime(D1, gf_.ShortDateFormat, from) || !TryTextToDateTime(D2, gf_.ShortDateFormat, to)) {
    LogError("DaysElapsed", "'" + std::string(D1) + "' or '" + std::string(D2) + "' is not a valid date");
    return 0;
  }
  return std::trunc(to - from);
}

// The result is hours with the minutes written as hundredths, not decimal hours: 90 minutes give
// 1.30. Such values cannot simply be added, since 1.30 plus 1.30 is 2.60 and not 3.00.
double TEVAL::TimeElapsed(std::string_view T1, std::string_view T2) {
  TDateTime from = 0, to = 0;
  if (!TryTextToDateTime(T1, gf_.ShortDateFormat, from) || !TryTextToDateTime(T2, gf_.ShortDateFormat, to)) {
    LogError("TimeElapsed", "'" + std::string(T1) + "' or '" + std::string(T2) + "' is not a valid date");
    return 0;
  }
  // A "to" before "from" gives the same span with a minus sign.
  const double span = std::fabs(to - from);
  // Rounding to whole milliseconds comes before the integer divisions. A difference of one hour
  // can come out slightly under 1/24, and without rounding it would be cut to 0 hours 59 minutes.
  const int64_t ms = std::llround(span * 86400000.0);
  const int64_t hours = ms / 3600000;
  // For a span of 0.0625 days, 5400000 ms give 1 hour, and the remaining 1800000 ms give 30
  // minutes. Left-over seconds are dropped.
  const int64_t minutes = (ms % 3600000) / 60000;
  const double elapsed = static_cast<double>(hours) + static_cast<double>(minutes) / 100;
  return to < from ? -elapsed : elapsed;
}

std::string TEVAL::AddToTime(std::string_view, double) const { return {}; }

// A day the target month lacks is pulled back by ValidEncodeDate, so 31 January 2023 plus 1 gives
// 28 February. Only the date parts are passed on, so the time of day is lost.
TDateTime TEVAL::AddToMonth(TDateTime Dt, int N) {
  const TDateTimeParts p = DecodeDateTime(Dt);
  // Month by month, the year following: the same as counting months at once.
  const int64_t months = static_cast<int64_t>(p.Year) * 12 + (p.Month - 1) + N;
  // Rounds the year down for negative totals too, which keeps the month within 1 to 12: a total of
  // -1 gives year -1 and month 12. November 2023 plus 3 totals 24289, which gives 2024 and a
  // remainder of 1, February.
  const int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
  return ValidEncodeDate(static_cast<int>(year), static_cast<int>(months - year * 12) + 1, p.Day);
}

TDateTime TEVAL::LastDayOfMonth(TDateTime Dt) const {
  const TDateTimeParts p = DecodeDateTime(Dt);
  return EncodeDateTime(p.Year, p.Month, DaysIn(p.Year, p.Month));
}

// Tries day d and then up to three days earlier, enough to get from 31 to 28. For 31 February 2023
// the first three tries fail, each adding a log entry, and the fourth gives the 28th.
TDateTime TEVAL::ValidEncodeDate(int y, int m, int d) {
  for (int back = 0; back < 3; ++back) {
    if (IsValidDateTime(y, m, d - back)) return EncodeDateTime(y, m, d - back);
    LogError("ValidEncodeDate", kEncodeError);
  }
  // The last try throws instead of logging. A wrong month ends here, because changing the day
  // cannot make it valid.
  if (!IsValidDateTime(y, m, d - 3)) throw QvException(kEncodeError);
  return EncodeDateTime(y, m, d - 3);
}

}  // namespace qv
