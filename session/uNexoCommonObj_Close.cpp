// TNexoCommonObj: the call-log row and the SQL performance row (handed to
// the log writer, off the call's path), the error traces and closing the
// project.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uLogQueue.h"
#include "database/uDBManager.h"
#include "database/uDateText.h"
#include "database/uDbDialect.h"
#include "database/uStatementTime.h"
#include "foundation/uClientText.h"
#include "foundation/uAPILogger.h"
#include "foundation/uCompress.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uSecrets.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSchemaSql.h"
#include "session/uKeyIdentity.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

using qv::sql::ParamType;

std::string Millis(TDateTime from, TDateTime to) {
  return std::to_string(static_cast<int64_t>((to - from) * 86400000.0 + 0.5));
}

// The record id as the numeric column takes it: a request's id that is no
// whole number of at most 15 digits would cost the call its log row, so it
// is logged as 0 (the refusal stays in the row's result).
std::string LoggedRecordId(const std::string& text) {
  const std::string id = Trim(text);
  const size_t digits = id.size() - (id.starts_with('-') ? 1 : 0);
  if (digits == 0 || digits > 15 || id.find_first_not_of("0123456789", id.size() - digits) != std::string::npos)
    return "0";
  return id;
}

// The statement that adds db_conntime to a report-service log made before
// it: the same text for each call of one engine, so a thread works it out
// again only when the engine or the national-types setting differs.
std::string ConnTimeMend(const std::string& type, const std::string& msSqlUnicode) {
  thread_local std::string madeType, madeUnicode, made;
  if (made.empty() || madeType != type || madeUnicode != msSqlUnicode) {
    made = AddColumnSql(type, IsMySqlFamily(type) ? "qvmwslog" : "QVMWSLOG",
                        ColumnDefinition(type, msSqlUnicode, "db_conntime", "N", 10, 0, false));
    madeType = type;
    madeUnicode = msSqlUnicode;
  }
  return made;
}

}  // namespace

void TNexoCommonObj::InsertLogRow(const char* table, bool perfRow, TDateTime calledOn) {
  TGeneralFunctions& g = gf();
  const TDateTime now = Now();
  // Bound as the dataset layer binds its inserts: an empty text as null,
  // date-times at whole seconds.
  std::vector<TLogValue> row;
  row.reserve(13);
  auto text = [&](const char* column, std::string value) {
    row.push_back({column, ParamType::Text, value.empty() ? std::nullopt : std::optional(std::move(value))});
  };
  auto number = [&](const char* column, std::string value) {
    row.push_back({column, ParamType::Number, std::move(value)});
  };
  // Values are cut to their columns: a long name must not cost the row.
  text("sessionid", Utf8Prefix(g.SessionId, 30));
  text("username", Utf8Prefix(g.username, 50));
  row.push_back({"calledon", ParamType::DateTime, DriverDateTimeText(calledOn)});
  row.push_back({"callfinished", ParamType::DateTime, DriverDateTimeText(now)});
  text("structname", Utf8Prefix(structname, 16));
  number("recordid", LoggedRecordId(structrecord));
  text("servicename", Utf8Prefix(servicename, 50));
  text("serviceresult", Utf8Prefix(WithoutSecrets(serviceresult), 199));
  // The call's row counts as its timing fragment does: the same clock and
  // rounding from the call's start, and its statements' time.
  const std::string taken =
      perfRow ? Millis(calledOn, now)
              : std::to_string(RoundedMs(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now() - CallStarted)
                                             .count()));
  number("timetaken", taken);
  number("dbtimetaken", std::to_string(perfRow ? g.dbtimetaken : RoundedMs(g.dbMicros)));
  std::string mend;
  if (perfRow) {
    text("query_details", WithoutSecrets(g.sql_query));
    number("querytimetaken", std::to_string(g.sqltimetaken));
  } else {
    number("db_conntime", std::to_string(g.dbconnectiontime));
    if (g.MobileWSFlag && saverequest == "true")
      text("requeststring", WithoutSecrets(MaskSecrets(requeststring)));
    if (g.MobileWSFlag && savereponce == "true")
      text("reponcestring", WithoutSecrets(MaskSecrets(reponcestring)));
    // Report-service logs made before db_conntime lack it; once it is added
    // the next call's row fits.
    if (g.MobileWSFlag && dbm->Connection) mend = ConnTimeMend(dbm->Connection->DbType, g.MsSql_Unicode_Char);
  }
  QueueLogRow(*dbm, table, std::move(row), std::move(mend));
}

void TNexoCommonObj::WriteCallLog() {
  TGeneralFunctions& g = gf();
  Trace("# 1#Saving to log");
  try {
    InsertLogRow(g.MobileWSFlag ? "qvmwslog" : "quvexlog", false, ServiceStartTtime);
    if (!g.sql_query.empty() && g.trace_servicesql) InsertLogRow("qvsql_perf", true, ServiceStartTtime);
    if (serviceresult != "success" && !g.DoDebug.Active() && !g.DoDebug.debugcomp.empty()) {
      serviceresult = LowerCase(serviceresult);
      if (serviceresult.find("access violation") != std::string::npos ||
          serviceresult.find("cds_") != std::string::npos)
        SaveErrorTrace();
    }
  } catch (const std::exception& e) {
    Trace("Quvex Log Error msg : " + WithoutSecrets(e.what()));
  }
}

void TNexoCommonObj::SaveKeptLines(const std::string& file) {
  // Bounded as the trace files are, since any accepted caller can have his
  // failed calls traced: a full folder takes no more files, a file stops at
  // its size.
  if (TDoDebug::FolderFull(FolderOfPath(file))) return;
  TDoDebug& debug = gf().DoDebug;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  size_t written = 0;
  for (const std::string& line : debug.tracefile.Items()) {
    const std::string text = WithoutSecrets(line) + "\r\n";
    if (written + text.size() > TDoDebug::kMaxFileBytes) {
      out << TDoDebug::CutLine() << "\r\n";
      break;
    }
    out << text;
    written += text.size();
  }
}

void TNexoCommonObj::SaveErrorTrace() {
  TGeneralFunctions& g = gf();
  const std::string folder = JoinPath(g.exepath, g.MobileWSFlag ? "QvmWSLog" : "Quvex");
  const std::string name = servicename + "-" + g.username + "_" + g.SessionId + "_" +
                           FormatDateTime("ddmmyyyyhhnnzzz", Now());
  // The name carries request texts: it must stay one file inside the folder.
  if (!IsPlainName(name)) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string file = JoinPath(folder, name);
  SaveKeptLines(file);
  TCompress::CompressFile(file, file + ".err", g.DoDebug.Msg);
  if (fs::exists(file, ec) && fs::exists(file + ".err", ec)) fs::remove(file, ec);
}

bool TNexoCommonObj::PopulateSqlPerfLog() {
  TGeneralFunctions& g = gf();
  try {
    if (!g.sql_query.empty() && g.trace_servicesql) InsertLogRow("qvsql_perf", true, QryStartTime);
    return true;
  } catch (const std::exception& e) {
    Trace("Quvex Log Error msg : " + WithoutSecrets(e.what()));
    return false;
  }
}

void TNexoCommonObj::CloseProject() {
  try {
    if (dbm) {
      TGeneralFunctions& g = gf();
      // A caller the session step did not accept leaves no row and no file:
      // he chooses how often and how much he sends.
      if (enableAPILogging && callerChecked_) {
        TQueuedAPILogStore store(*dbm);
        // The row takes the text: nothing reads it after the call's close.
        GetWebAPILogHandler().SaveResponseToDatabase(store, std::move(restApiResponse), restApiError,
                                                     restApiResponseLength, restApiStatus);
      }
      if (QvProvider && g.GenMapTrans) QvProvider->DeleteFromTransCheck();
      if (g.MobileWSFlag) {
        if (!TrimView(g.connectionname).empty() && connection && callerChecked_) WriteCallLog();
      } else {
        if (GenerateSessionAppKey && connection && !keyProject_.empty()) {
          // The same identity the check forms from the connection entry.
          appsessionkey = Get_AppSessionKey(SessionKeyIdentity(g.SessionId, g.username, keyProject_));
        } else if (servicename != "Login" && servicename != "OpenSessionForFlutter") {
          appsessionkey.clear();
        }
        if (!TrimView(g.connectionname).empty() && connection && ValidateSessionAppKey && callerChecked_)
          WriteCallLog();
      }
      if (direct) Trace("Closing connection - direct call");
      Trace("Closing connection");
      if (g.AppVars) {
        g.AppVars->Clear();
        g.AppVars.reset();
      }
    }
    Trace("Freeing QvProvider Resources");
    QvProvider.reset();
    Trace("Freeing DbManager Resources");
    if (dbm) dbMicros = dbm->gf.dbMicros;
    if (dbm && dbm->gf.DoDebug.writelog && dbm->gf.Db_Conn_Lost && callerChecked_) {
      TGeneralFunctions& g = gf();
      std::string folder = JoinPath(g.exepath, "Errorslog/QuvexWeb");
      if (IsPlainName(g.SessionId)) {
        folder = JoinPath(folder, g.SessionId);
      } else if (IsPlainName(g.username)) {
        folder = JoinPath(folder, g.username);
      }
      std::error_code ec;
      fs::create_directories(folder, ec);
      const std::string name = g.username + "_" + g.SessionId + "_" + g.NowString() + ".log";
      if (IsPlainName(name)) SaveKeptLines(JoinPath(folder, name));
      g.DoDebug.tracefile.Clear();
      connection = nullptr;
      dbm.reset();
    }
  } catch (const std::exception&) {
    close_err = WithoutSecrets(CurrentFailureClientText(servicename));
  }
  try {
    connection = nullptr;
    QvProvider.reset();
    dbm.reset();
  } catch (const std::exception&) {
    close_err += " " + WithoutSecrets(CurrentFailureClientText(servicename));
  }
}

void TNexoCommonObj::CloseProjectAfterSessionVerify() {
  try {
    Trace("Freeing QvProvider Resources");
    QvProvider.reset();
    Trace("Freeing DbManager Resources");
    connection = nullptr;
    dbm.reset();
  } catch (const std::exception&) {
    close_err = WithoutSecrets(CurrentFailureClientText(servicename));
  }
}

}  // namespace qv
