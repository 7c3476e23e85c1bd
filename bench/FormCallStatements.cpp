// The anchor of the form calls over HTTP (bench/formsvc_load.sh anchor): the
// statements one DoFormLoad, SaveData or RemoteDoAction of the load's demo
// sent before the form calls were trimmed, copied from PostgreSQL's statement
// log, in the same order on one kept connection, values drawn as the calls
// drew them. The lists are fixed: the anchor is the least those statements
// need, so that the project's figure beside it shows what the call adds.
//
//   form_call_statements DoFormLoad|SaveData|RemoteDoAction N [SCHEMA=demo]
//
// Connects with QV_PG_HOST, QV_PG_PORT, QV_PG_USER, QV_PG_PASSWORD and
// QV_PG_DB; prints "<calls> <ms per call> <own CPU ms per call> <its server
// process's CPU ms per call>" (the server on this machine).
#include <libpq-fe.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The one connection that Run and ServerCpuMs share. main opens it before the first call and
// closes it after the figures are printed, so session settings and an open transaction carry over
// from one statement to the next.
PGconn* conn = nullptr;

// Runs one statement, as the call sent it: with its values bound when it had
// any. A failure is the statement's answer when `mayFail`, else ends the run.
std::string Run(const std::string& sql, const std::vector<std::string>& values = {}, bool mayFail = false,
                long* affected = nullptr) {
  std::vector<const char*> bound;
  // The two characters \N stand for SQL NULL, which libpq takes as a null pointer. The other
  // pointers refer into `values`, which must therefore outlive the execution below.
  for (const std::string& v : values) bound.push_back(v == "\\N" ? nullptr : v.c_str());
  // Without values the text goes through the simple query protocol. With them it goes through the
  // extended one, where the server infers the parameter types and returns text.
  PGresult* r = values.empty() ? PQexec(conn, sql.c_str())
                               : PQexecParams(conn, sql.c_str(), static_cast<int>(bound.size()), nullptr,
                                              bound.data(), nullptr, nullptr, 0);
  const ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !mayFail) {
    std::fprintf(stderr, "%s: %s", sql.c_str(), PQresultErrorMessage(r));
    std::exit(1);
  }
  // The first column of the first row, or an empty text when there is no row or the value is NULL.
  // It is copied here because PQclear frees the result's memory.
  std::string first = status == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  if (affected) *affected = std::atol(PQcmdTuples(r));
  PQclear(r);
  return first;
}

const char* kProps = "select props from qvprops where name = $1 order by blobno";
const char* kSession =
    "select username, usergroup, groupno, userroles, pageaccess from qvmconnections where sessionid = $1";
const char* kDefinition = "select props from tstructs where lower(name)= $1  order by blobno";
const char* kCustomers = "select fdcustid, custname, city from fdcust order by custname\n\t";
// RETURNING makes the update answer with a row, so Run hands back the number already raised.
const char* kCounter = "UPDATE CONNECTINFO SET LASTNUMBER = LASTNUMBER + 1 WHERE CONNECTNO = $1 RETURNING LASTNUMBER";
const char* kRules =
    "select 'p' as qvrule from QvAutoPrints where stransid = $1 union all select 'q' as qvrule from qvoutqueues "
    "where stransid = $2 union all select 'n' as qvrule from QvFormNotify where stransid = $3";
const char* kHeader =
    "insert into FDHDR (fdhdrid, customer, amount, siteno, sourceid, mapname, cancel, createdby, createdon, "
    "username, modifiedon, docno, custcity, docdate, status, remarks) values ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
    "$10, $11, $12, $13, $14, $15, $16)";

// Writes the log row that ends each call. The form name follows from the arguments: a load gives
// fsord, another service with record "0" gives fdord, and one with a real id gives fsord.
void CallLog(const std::string& service, const std::string& record) {
  char now[32];
  const std::time_t t = std::time(nullptr);
  std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
  Run("insert into quvexlog (sessionid, username, calledon, callfinished, structname, recordid, servicename, "
      "serviceresult, timetaken, dbtimetaken, db_conntime) values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
      {"fs1", "admin", now, now, service == "Form Load" ? "fsord" : record == "0" ? "fdord" : "fsord", record,
       service, "success", "4", "3", "0"});
  // PostgreSQL refuses this inside a transaction block, so callers must have committed before they
  // log. It resets settings to their values at connection start, which keeps the search_path given
  // in main's options.
  Run("discard all");
}

// Takes a new number from the sequence and makes sure CONNECTINFO holds an active row for it. The
// update's row count decides: zero rows means the number is new, and the insert starts its counter
// at 0.
std::string ConnectNo() {
  const std::string cno = Run("select nextval('connectno')");
  long rows = 0;
  Run("UPDATE CONNECTINFO SET LASTUPDATED = localtimestamp(0), ACTIVE = 'T' WHERE CONNECTNO = $1", {cno}, false,
      &rows);
  if (rows == 0)
    Run("INSERT INTO CONNECTINFO (CONNECTNO, LASTUPDATED, LASTNUMBER, ACTIVE) VALUES ($1, localtimestamp(0), 0, "
        "'T')",
        {cno});
  return cno;
}

// Joins the connection number and its raised counter into one id: with cno 12 and a counter going
// from 0 to 1, the id is 12000000001, and the next is 12000000002. ConnectNo must have run first,
// since without its row the update returns nothing and the counter part would be 0 every time.
std::string RecordId(const std::string& cno) {
  const std::string last = Run(kCounter, {cno});
  return std::to_string(std::atoll(cno.c_str()) * 1000000000LL + std::atoll(last.c_str()));
}

void DoFormLoad() {
  Run(kProps, {"app"});
  Run(kSession, {"fs1"});
  Run(kDefinition, {"fsord"});
  Run("select * from FDHDR where fdhdrid=0");
  // The demo data must hold the document A-1. Without it the id is empty, the next statement ends
  // after "=", and its syntax error ends the run.
  const std::string id = Run("select fdhdrid from fdhdr where docno = $1", {"A-1"});
  Run("Select a.fdhdrid, a.SourceId , a.mapname , a.cancel, a.cancelremarks , a.CreatedOn, a.CreatedBy , "
      "a.ModifiedOn , a.UserName , a.SiteNo , a.docno, a.customer, a.custcity, a.amount, a.docdate, a.status, "
      "a.remarks from FDHDR a where a.fdhdrid = " + id);
  Run("Select CUSTNAME from FDCUST Where FDCUSTid = $1", {"1"});
  Run(kCustomers);
  // No transaction is open here, so a failure of this statement leaves nothing to roll back.
  Run("select distinct filename as fn from fsordattach where recordid = $1", {id}, true);
  CallLog("Form Load", "0");
}

void SaveData() {
  // Runs before "begin", so the CONNECTINFO row is committed on its own.
  const std::string cno = ConnectNo();
  Run(kProps, {"app"});
  Run(kSession, {"fs1"});
  Run(kDefinition, {"fdord"});
  Run("select * from FDHDR where fdhdrid=0");
  Run(kCustomers);
  Run("begin");
  Run("select * from FDHDR where FDHDRid=0");
  const std::string id = RecordId(cno);
  const std::string now = Run("select localtimestamp(0)");
  // The values stand in the order of kHeader's sixteen columns. Every call commits another order,
  // so the tables grow with N.
  Run(kHeader, {id, "1", "12.50", "0", "0", "\\N", "F", "admin", now, "admin", now, "L-1", "Pune",
                "2024-03-05 00:00:00", "Open", "anchor"});
  Run("select * from FDITEMS where FDITEMSid=0");
  const char* item = "insert into FDITEMS (fditemsid, fdhdrid, fditemsrow, qty, item) values ($1, $2, $3, $4, $5)";
  // Each grid row draws its own id from the same counter and points to the header through `id`: a
  // header ending in 1 gets rows ending in 2 and 3.
  Run(item, {RecordId(cno), id, "1", "2", "bolt"});
  Run(item, {RecordId(cno), id, "2", "5", "nut"});
  Run("SAVEPOINT qv_sp_1");
  Run(kRules, {"fdord", "fdord", "fdord"});
  Run("RELEASE SAVEPOINT qv_sp_1");
  Run("commit");
  Run("select distinct filename as fn from fdordattach where recordid = $1", {id});
  CallLog("Saving data", "0");
}

void RemoteDoAction() {
  const std::string cno = ConnectNo();
  Run(kProps, {"app"});
  Run(kSession, {"fs1"});
  Run(kDefinition, {"fsord"});
  // The second read belongs to the recorded list; dropping it would lower the anchor's figure.
  Run(kDefinition, {"fsord"});
  Run("select * from FDHDR where fdhdrid=0");
  Run(kCustomers);
  Run("delete from Qvp_TransCheck where sessionid = $1", {"fs1"});
  Run("begin");
  Run("select * from FDHDR where FDHDRid=0");
  const std::string id = RecordId(cno);
  const std::string now = Run("select localtimestamp(0)");
  Run("insert into FDHDR (fdhdrid, customer, amount, siteno, sourceid, mapname, cancel, createdby, createdon, "
      "username, modifiedon, docno, remarks, custcity, docdate, status) values ($1, $2, $3, $4, $5, $6, $7, $8, "
      "$9, $10, $11, $12, $13, $14, $15, $16)",
      {id, "1", "7.00", "0", "0", "\\N", "F", "admin", now, "admin", now, "R-1", "anchor", "Pune", "\\N", "\\N"});
  Run("SAVEPOINT qv_sp_1");
  Run(kRules, {"fsord", "fsord", "fsord"});
  Run("RELEASE SAVEPOINT qv_sp_1");
  // The select below may fail, and an error inside a transaction blocks every later statement.
  // Rolling back to this savepoint clears that state and keeps the header row, so the commit still
  // stores it.
  Run("SAVEPOINT qv_sp_1");
  Run("select distinct filename as fn from fsordattach where recordid = $1", {id}, true);
  Run("ROLLBACK TO SAVEPOINT qv_sp_1");
  Run("commit");
  CallLog("Executing Action", id);
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The CPU time of the connection's server process so far, from /proc.
double ServerCpuMs() {
  const std::string path = "/proc/" + std::to_string(PQbackendPID(conn)) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  char text[1024] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[got] = 0;
  // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
  const char* at = std::strrchr(text, ')');
  if (!at) return 0;
  unsigned long utime = 0, stime = 0;
  // at + 2 steps over the parenthesis and the blank. Eleven fields are then skipped, so the two
  // numbers read are the 12th and 13th.
  std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  // Clock ticks become milliseconds: at 100 ticks per second, 37 ticks are 370 ms. One tick is
  // then 10 ms, so a small N gives a coarse figure.
  return (utime + stime) * 1000.0 / sysconf(_SC_CLK_TCK);
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) {
    std::fprintf(stderr, "%s is not set (source the file of scripts/test-servers start)\n", name);
    std::exit(2);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DoFormLoad|SaveData|RemoteDoAction N [SCHEMA]\n", argv[0]);
    return 2;
  }
  const std::string op = argv[1];
  void (*call)() = op == "DoFormLoad" ? DoFormLoad : op == "SaveData" ? SaveData : op == "RemoteDoAction"
                                                                                    ? RemoteDoAction
                                                                                    : nullptr;
  if (!call) return 2;
  const int n = std::atoi(argv[2]);
  // Passed as a start option, so the schema is the session's default and outlasts the "discard
  // all" of each call.
  const std::string options = std::string("-c search_path=") + (argc > 3 ? argv[3] : "demo") + ",public";
  const char* keys[] = {"host", "port", "user", "password", "dbname", "options", nullptr};
  const char* values[] = {Env("QV_PG_HOST"), Env("QV_PG_PORT"), Env("QV_PG_USER"), Env("QV_PG_PASSWORD"),
                          Env("QV_PG_DB"), options.c_str(), nullptr};
  conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "%s", PQerrorMessage(conn));
    return 1;
  }
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  // The baselines are read after connecting, so the cost of opening the connection stays out of
  // the averages.
  const double cpu = CpuMs();
  const double serverCpu = ServerCpuMs();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) call();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d %.3f %.3f %.3f\n", n, ms / n, (CpuMs() - cpu) / n, (ServerCpuMs() - serverCpu) / n);
  PQfinish(conn);
  return 0;
}
