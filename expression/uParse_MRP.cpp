// TEVAL: the built-in domrp, which runs the planning run over a date range.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uMRPRun.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"

namespace qv {

namespace {

TDateTime ReadDate(const std::string& text, const TFormatSettings& fs) {
  TDateTime value = 0;
  if (!TryStrToDateTime(Trim(text), fs, &value))
    throw QvException("'" + text + "' is not a valid date and time");
  return value;
}

}  // namespace

void TEVAL::DoMRP(const std::string& startdate, const std::string& enddate) {
  const TFormatSettings& fs = gf().ShortDateFormat;
  std::string fdate, tdate;
  // The demand's bounds stand in only for a date not given, so a call with
  // both dates does not depend on the demand table having rows.
  if (Trim(startdate).empty() || Trim(enddate).empty()) {
    auto q = dbm().GetXDS();
    q->SetSqlText("select min(demanddate) fdate,max(demanddate) tdate from demand");
    q->open();
    if (!q->isempty()) {
      fdate = DateTimeToText(q->fieldbyname("fdate").AsDateTime(), fs);
      tdate = DateTimeToText(q->fieldbyname("tdate").AsDateTime(), fs);
      if (q->fieldbyname("fdate").IsNull()) fdate.clear(), tdate.clear();
    }
  }
  TMRPRun run;
  run.dbm = &dbm();
  run.qvp = qvp;
  run.StartDate = ReadDate(Trim(startdate).empty() ? fdate : startdate, fs);
  run.EndDate = ReadDate(Trim(enddate).empty() ? tdate : enddate, fs);
  run.SetProgress = SetProgress;
  try {
    run.RunMRP();
  } catch (const std::exception& e) {
    LogError("DoMRP", e.what());
  }
}

}  // namespace qv
