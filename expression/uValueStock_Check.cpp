// TValueStock: the negative-stock check of a changed stock row.
#include <cmath>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uValueStock.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

// Opens each refusal, and a date follows it. The checked day itself is written by DateTimeText, a
// later ledger row's day as the field's own text, so the two can look different.
constexpr const char* kNotEnough = "Not enough stock on ";

TDateTime ReadDate(const std::string& text, const TFormatSettings& fs) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, fs, &value))
    throw QvException("'" + text + "' is not a valid date and time");
  return value;
}

}  // namespace

// Rows dated :d itself are counted. BalanceOn binds :i, :d and :l by position, so their order here
// must stay as it is. cancelStr is appended as ready SQL and has to bring its own " and".
std::string TValueStock::BalanceSql(const std::string& dbType, bool withLocation,
                                    const std::string& cancelStr) {
  // decode is Oracle's alone; Access has iif; the rest share the standard CASE.
  std::string signedQty;
  if (dbType == "oracle") signedQty = "decode(plusorminus,'p',qty,-qty)";
  else if (dbType == "access") signedQty = "iif(plusorminus='p',qty,-qty)";
  else signedQty = "case when plusorminus='p' then qty else -qty end";
  std::string sql = "Select sum(" + signedQty + ") from stockvalue where itemid=:i and docdate <= :d";
  if (withLocation) sql += " and locid=:l";
  return sql + cancelStr;
}

double TValueStock::Round(double x) const { return TGeneralFunctions::PRound(x, csdec); }

std::string TValueStock::DateTimeText(TDateTime t) const {
  return qv::DateTimeToText(t, dbm->gf.ShortDateFormat);
}

// Uses the shared query object work and closes it, so a caller must not be walking rows of work at
// that moment. A loc of 0 drops both the location condition and the third parameter.
double TValueStock::BalanceOn(double item, double loc, TDateTime date) {
  work->close();
  work->SetSqlText(BalanceSql(dbm->gf.dbase, loc != 0, CancelStr));
  work->AssignParam(0, FloatToText(item), "n");
  work->AssignParam(1, DateTimeText(date), "d");
  if (loc != 0) work->AssignParam(2, FloatToText(loc), "n");
  work->open();
  const double balance = work->isempty() ? 0 : work->Fields(0).AsFloat();
  work->close();
  return balance;
}

// Leaves work open on the first later row for the caller to walk. The strict > complements the <=
// of BalanceSql, so no row is counted twice or missed, and the order matters because the balance
// is tested row by row.
void TValueStock::OpenLaterRows(double item, double loc, TDateTime date) {
  std::string sql = loc != 0
                        ? "select * from stockvalue where itemid = :i and docdate > :d and locid=:l "
                        : "select * from stockvalue where itemid = :i and docdate > :d ";
  work->close();
  work->SetSqlText(sql + CancelStr + " order by  DOCDATE, DOCTIME");
  work->AssignParam(0, FloatToText(item), "n");
  work->AssignParam(1, DateTimeText(date), "d");
  if (loc != 0) work->AssignParam(2, FloatToText(loc), "n");
  work->open();
  work->first();
}

// Puts the change on top of the balance of its day, then replays the later rows. With 5 in stock
// and an issue of 1 on the 3rd, issuing 5 on the 2nd leaves 0 and passes, but the 3rd gives -1 and
// is refused. q may be negative.
std::string TValueStock::ChangeCheck(double item, double loc, TDateTime date,
                                     const std::string& porm, double q) {
  const double balance = BalanceOn(item, loc, date);
  // Rounding to csdec places at every step keeps a tiny floating-point remainder below zero from
  // counting as missing stock.
  double bal = Round(porm == "p" ? balance + q : balance - q);
  if (bal < 0) return kNotEnough + DateTimeText(date);
  OpenLaterRows(item, loc, date);
  for (; !work->eof(); work->next()) {
    const double qty = work->fieldbyname("qty").AsFloat();
    bal = Round(work->fieldbyname("plusorminus").AsString() != "p" ? bal - qty : bal + qty);
    if (bal < 0) return kNotEnough + work->fieldbyname("docdate").AsString();
  }
  return "T";
}

// Treats a moved document as two changes: a at the earlier date d1 and b at the later date d2. A
// receipt of 5 moved from the 1st to the 4th gives a = -5 and b = +5, so an issue on the 3rd is
// tested without it.
std::string TValueStock::DateChangeCheck(double item, double loc, TDateTime newDate,
                                         TDateTime oldDate, const std::string& porm, double q,
                                         double oldq) {
  const auto s = [&](double x) { return porm == "p" ? x : -x; };
  TDateTime d1, d2;
  double a, b;
  if (newDate < oldDate) {
    d1 = newDate, d2 = oldDate, a = s(q), b = -s(oldq);
  } else {
    d1 = oldDate, d2 = newDate, a = -s(oldq), b = s(q);
  }
  double bal = Round(a + BalanceOn(item, loc, d1));
  if (bal < 0) return kNotEnough + DateTimeText(d1);
  OpenLaterRows(item, loc, d1);
  bool applied = false;
  for (; !work->eof(); work->next()) {
    const TDateTime rowDate = work->fieldbyname("docdate").AsDateTime();
    const bool issueRow = work->fieldbyname("plusorminus").AsString() != "p";
    if (!applied) {
      // A receipt's second part takes effect before the first row of d2. An issue's waits for the
      // first issue row of that day, so receipts listed ahead of it count first.
      const bool due = porm == "p" ? rowDate >= d2 : (issueRow && rowDate == d2) || rowDate > d2;
      if (due) {
        bal = Round(bal + b);
        applied = true;
      }
    }
    const double qty = work->fieldbyname("qty").AsFloat();
    bal = Round(issueRow ? bal - qty : bal + qty);
    if (bal < 0) return kNotEnough + work->fieldbyname("docdate").AsString();
  }
  // No later row made the second part due, as when a document moves past the end of the ledger, so
  // it is tested against the final balance.
  if (!applied && Round(bal + b) < 0) return kNotEnough + DateTimeText(d2);
  return "T";
}

std::string TValueStock::CheckStock(const std::string& pitemid, const std::string& poldid,
                                    const std::string& docdate, const std::string& olddate,
                                    const std::string& porm, const std::string& pqty,
                                    const std::string& poldqty, const std::string& dec,
                                    const std::string& plocid, const std::string& poldlocid) {
  double unused = 0;
  Prepare(true, plocid, unused);
  const TGeneralFunctions& gf = dbm->gf;
  const double item = TextToFloat(pitemid), oldItem = TextToFloat(poldid);
  const double qty = TextToFloat(pqty), oldQty = TextToFloat(poldqty);
  const double loc = gf.strtofloatz(plocid), oldLoc = gf.strtofloatz(poldlocid);
  // Must be set before any of the checks below, which all round by it.
  csdec = Trim(dec).empty() ? 2 : TextToInt(Trim(dec));
  const TDateTime newDate = ReadDate(docdate, gf.ShortDateFormat);
  const bool hasOldDate = !Trim(olddate).empty();
  const TDateTime oldDate = hasOldDate ? ReadDate(olddate, gf.ShortDateFormat) : newDate;

  // An old item of 0 means there is no earlier one to compare, and a location of 0 on either side
  // matches any location.
  const bool samePlace =
      (oldItem == 0 || oldItem == item) && (oldLoc == 0 || loc == 0 || oldLoc == loc);
  if (samePlace) {
    if (hasOldDate && olddate != docdate)
      return DateChangeCheck(item, loc, newDate, oldDate, porm, qty, oldQty);
    // Only the difference counts: a receipt raised from 5 to 8 is checked as a receipt of 3.
    return ChangeCheck(item, loc, newDate, porm, qty - oldQty);
  }
  // Undoing the old row keeps its direction and negates its quantity: an issue of 3 becomes an
  // issue of -3, which adds 3. The old place must stand this before the new one is checked.
  const std::string back = ChangeCheck(oldItem, oldLoc, oldDate, porm, 0 - oldQty);
  if (back != "T") return back;
  return ChangeCheck(item, loc, newDate, porm, qty);
}

}  // namespace qv
