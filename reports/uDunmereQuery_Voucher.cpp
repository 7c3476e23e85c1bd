// Voucher detail lines: the reference, cheque, narration and contra-account
// lines that ledger reports show under a voucher (getledgerdetails).
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "reports/uDunmereQuery.h"

namespace qv {

namespace {
// Appends a voucher's detail lines to the caller's ResultStr, with "~" as the line break.
// GetLedgerDetails writes the reference and cheque lines from its arguments, wraps the narration
// to this width, then queries the voucher's entries for the other accounts. What ResultStr already
// holds is kept.
constexpr int kNarrationWidth = 65;

std::string PadRight(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Word wrap at maxCol columns with "~" as the line break: breaks after a
// blank, tab or hyphen, never inside quotes; an existing "~" or CR LF starts
// a new line; a longer word stays whole.
std::string WrapNarration(const std::string& text, int maxCol) {
  std::string out;
  size_t linePos = 0;
  size_t breakPos = std::string::npos;
  int col = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '~' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      i += c == '~' ? 1 : 2;
      col = 0;
      breakPos = std::string::npos;
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ' ' || c == '\t' || c == '-') {
      breakPos = i;
    }
    ++i;
    ++col;
    // With maxCol 10, "aaaa bbbb cccc" passes the limit at its eleventh character; the last blank
    // is at 9, so "aaaa bbbb ~" goes out and counting resumes at 1 for the "c" already read. A
    // break on the text's last character is not used, which avoids an empty last line.
    if (!quote && col > maxCol && breakPos != std::string::npos && breakPos >= linePos &&
        breakPos + 1 < text.size()) {
      out += text.substr(linePos, breakPos + 1 - linePos) + "~";
      linePos = breakPos + 1;
      col = static_cast<int>(i - linePos);
      breakPos = std::string::npos;
    }
  }
  return out + text.substr(linePos);
}
}  // namespace

void TDunmereQuery::GetLedgerDetails(const std::string& Refno, double RefDt,
                                     const std::string& ChequeNo, double ChqDt,
                                     const std::string& BnkName, const std::string& t1narr,
                                     double trans1id, const std::string& Mname,
                                     std::string& ResultStr) {
  TGeneralFunctions& g = gf();
  // The zero date (30/12/1899) means no date.
  auto dateText = [&](double d) { return d != 0 ? DateToText(d, g.ShortDateFormat) : std::string(); };
  const std::string refDate = dateText(RefDt);
  if (!Refno.empty() || !refDate.empty())
    ResultStr += "Ref. No: " + PadRight(Refno, 15) + " Ref Dt.:" + refDate + "~";
  // Any one of number, date or bank is enough for the line; the missing parts stay blank.
  const std::string chqDate = dateText(ChqDt);
  if (!ChequeNo.empty() || !chqDate.empty() || !BnkName.empty())
    ResultStr += "Chq. No: " + PadRight(ChequeNo, 15) + " Chq Dt.:" + chqDate + " Bank :" + BnkName + "~";
  const std::string narr = WrapNarration(t1narr, kNarrationWidth);

  TXDS q("aa", QvProvider->dbm->Connection, &g);
  q.SetBuffered(true);
  // Both names are lowered, so the account being reported is left out whatever its case, and only
  // the contra accounts remain.
  q.SetSqlText(
      "select m1.mname,t2.dbamount,t2.cramount,t2.dbcr from trans2 t2,trans1 t1 ,master m1 where "
      "t1.trans1id=" +
      FloatToText(trans1id) + " and lower(m1.mname) <> " + QuotedSqlText(DbType(), LowerCase(Mname)) +
      " and t1.trans1id=t2.trans1id and t2.mid=m1.masterid");
  q.open();
  // The narration depends on this query: without a contra account it is not written either.
  if (!q.isempty()) {
    if (!narr.empty()) ResultStr += Trim(narr) + "~";
    for (q.first(); !q.eof(); q.next()) {
      const std::string side = q.FieldByName("dbcr").AsString();
      const std::string amount =
          q.FieldByName(LowerCase(side) == "db" ? "dbamount" : "cramount").AsString();
      // Each entry starts with its own break, so the break that ends the narration leaves an empty
      // line before the first account.
      ResultStr += "~" + q.FieldByName("mname").AsString() + " " + amount + " " + side;
    }
  }
  q.close();
}

}  // namespace qv
