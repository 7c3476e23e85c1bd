// The anchor of a service call measured from outside (bench/formsvc_load.sh
// anchor): the statements the call sends, as PostgreSQL's statement log
// shows them, sent again through libpq alone on one kept connection. It
// replays whatever a captured call sent: statements the log shows run by
// name are prepared once before the run and run by name, as the host's pool
// keeps them; unnamed ones go with their values bound (the server infers
// their types); plain texts go as written. A call's last statement, when it
// is a plain text (the pool's reset), is sent without waiting, and its
// answer is read before the next call's first statement, as the pool does.
// A kept statement's rows are asked for in the form the host's driver asks
// for them.
// The call and API log rows that the host's log writer sends after the
// answer, on a connection the pool has handed it, are no statements of the
// call: they are left out of the replay (the host's CPU still counts them).
//
//   call_statement_replay [--app NAME] [--schema SCHEMA] N EXCERPT...
//
// Each EXCERPT is the statement log of one call of the same kind, in the
// order they were made (log_line_prefix '%m [%p] %a: ', the lines of the
// application NAME, default "qvhost"; other lines are passed over). Values
// that the calls drew afresh (a whole number that grows by the same step
// from one captured call to the next, such as a record id) go on by that
// step in every replayed call, so that the replay stores new rows as the
// calls did; other values are the last call's. Connects with QV_PG_HOST,
// QV_PG_PORT, QV_PG_USER, QV_PG_PASSWORD and QV_PG_DB as application
// "qvanchor", search path SCHEMA (default "demo") and public; prints
// "<calls> <ms per call> <own CPU ms per call> <its server process's CPU ms
// per call> <statements per call> <own ms per call waiting for a CPU>", CPU
// and waiting times read from /proc as for any process.
#include <dirent.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

struct Statement {
  enum class Kind { Text, Unnamed, Named } kind = Kind::Text;
  std::string name;  // Named: the kept statement's name
  std::string sql;
  std::vector<std::optional<std::string>> values;  // nullopt: NULL
  bool failed = false;                             // the call's statement failed too
  // Named: its rows asked for in the server's own form, as the host's driver
  // asks for a kept statement's once its first rows by name were all byte
  // strings with a bytea among them (-1 until then).
  mutable signed char raw = -1;
};
using Call = std::vector<Statement>;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "call_statement_replay: %s\n", message.c_str());
  std::exit(1);
}

// One message of the log and the server process that logged it.
struct Entry {
  std::string process, text;
};

// The log's entries of application `app` in `path`: one entry per message,
// its continuation lines (which the server starts with a tab) joined back.
std::vector<Entry> Entries(const std::string& path, const std::string& app) {
  std::ifstream in(path);
  if (!in) Fail("cannot read " + path);
  std::vector<Entry> entries;
  bool mine = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '\t') {
      if (mine) entries.back().text += "\n" + line.substr(1);
      continue;
    }
    // "<date> <time> <zone> [<pid>] <app>: <level>:  <message>"
    const size_t pid = line.find("] ");
    const size_t open = pid == std::string::npos ? pid : line.rfind('[', pid);
    mine = open != std::string::npos && line.compare(pid + 2, app.size() + 2, app + ": ") == 0;
    if (mine) entries.push_back({line.substr(open + 1, pid - open - 1), line.substr(pid + 2 + app.size() + 2)});
  }
  return entries;
}

// Whether `sql` writes a row of the call and API logs, which the host's log
// writer sends after the answer, on a connection of its own turn.
bool IsLogRowInsert(const std::string& sql) {
  static const char* const kTables[] = {"quvexlog", "qvmwslog", "qvsql_perf", "QvRequest", "QvResponse"};
  for (const char* table : kTables)
    if (sql.starts_with(std::string("insert into ") + table + " ")) return true;
  return false;
}

// The values of "$1 = 'a', $2 = NULL" (quotes doubled inside a value).
std::vector<std::optional<std::string>> Parameters(const std::string& text) {
  std::vector<std::optional<std::string>> values;
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find(" = ", at);
    if (text[at] != '$' || equals == std::string::npos) Fail("unreadable parameters: " + text);
    at = equals + 3;
    if (text.compare(at, 4, "NULL") == 0) {
      values.emplace_back();
      at += 4;
    } else if (text[at] == '\'') {
      std::string value;
      for (++at;; ++at) {
        if (at >= text.size()) Fail("unterminated parameter: " + text);
        if (text[at] == '\'') {
          if (at + 1 < text.size() && text[at + 1] == '\'') {
            value += '\'';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        value += text[at];
      }
      values.emplace_back(std::move(value));
    } else {
      Fail("unreadable parameter value: " + text);
    }
    if (text.compare(at, 2, ", ") == 0) at += 2;
  }
  return values;
}

// The statements one call's excerpt shows, in order.
Call ReadCall(const std::string& path, const std::string& app) {
  static const std::string kText = "LOG:  statement: ", kExecute = "LOG:  execute ",
                           kParameters = "DETAIL:  parameters: ", kError = "ERROR:  ";
  Call call;
  // The log writer's statements are off the call's path: a log row's insert
  // on a connection the pool has just reset (or not used before in the
  // excerpt), with its values and the reset that follows it there. A log
  // row the call sends itself, before its connection's reset, is the call's.
  std::set<std::string> writerResetDue, writerValuesDue, inUse;
  for (const Entry& logged : Entries(path, app)) {
    const std::string& entry = logged.text;
    const size_t colon = entry.starts_with(kExecute) ? entry.find(": ", kExecute.size()) : std::string::npos;
    const std::string sql = entry.starts_with(kText)   ? entry.substr(kText.size())
                            : colon != std::string::npos ? entry.substr(colon + 2)
                                                         : std::string();
    if (!sql.empty() && IsLogRowInsert(sql) && !inUse.count(logged.process)) {
      writerResetDue.insert(logged.process);
      writerValuesDue.insert(logged.process);
      continue;
    }
    if (entry.starts_with(kParameters) && writerValuesDue.erase(logged.process)) continue;
    writerValuesDue.erase(logged.process);
    // The pool's reset, sent as a connection goes back to it.
    const bool reset = entry.starts_with(kText) && sql.starts_with("CLOSE ALL;");
    if (reset && writerResetDue.erase(logged.process)) continue;
    if (reset) {
      inUse.erase(logged.process);
    } else if (!sql.empty()) {
      inUse.insert(logged.process);
    }
    if (entry.starts_with(kText)) {
      call.push_back({Statement::Kind::Text, "", entry.substr(kText.size()), {}});
    } else if (entry.starts_with(kExecute)) {
      const size_t colon = entry.find(": ", kExecute.size());
      if (colon == std::string::npos) Fail("unreadable entry: " + entry);
      const std::string name = entry.substr(kExecute.size(), colon - kExecute.size());
      Statement s;
      s.kind = name == "<unnamed>" ? Statement::Kind::Unnamed : Statement::Kind::Named;
      if (s.kind == Statement::Kind::Named) s.name = name;
      s.sql = entry.substr(colon + 2);
      call.push_back(std::move(s));
    } else if (entry.starts_with(kParameters) && !call.empty()) {
      call.back().values = Parameters(entry.substr(kParameters.size()));
    } else if (entry.starts_with(kError) && !call.empty()) {
      call.back().failed = true;
    }
  }
  return call;
}

bool IsWholeNumber(const std::optional<std::string>& v) {
  if (!v || v->empty() || v->size() > 18) return false;
  const size_t from = (*v)[0] == '-' ? 1 : 0;
  return from < v->size() && v->find_first_not_of("0123456789", from) == std::string::npos;
}

// A value that grows by `step` from call to call, at `statement` and `value`.
struct Drawn {
  size_t statement, value;
  long long last, step;
};

// The calls must have sent the same statements; the values that grew alike
// in each of them are drawn afresh in the replay.
std::vector<Drawn> DrawnValues(const std::vector<Call>& calls) {
  const Call& last = calls.back();
  for (const Call& c : calls) {
    size_t i = 0;
    while (i < c.size() && i < last.size() && c[i].kind == last[i].kind && c[i].sql == last[i].sql &&
           c[i].values.size() == last[i].values.size())
      ++i;
    if (i == c.size() && i == last.size()) continue;
    const auto shown = [&](const Call& call) {
      return i < call.size() ? call[i].sql.substr(0, 200) : std::string("(no statement)");
    };
    Fail("the captured calls did not send the same statements: statement " + std::to_string(i + 1) + " is " +
         shown(c) + " in one call and " + shown(last) + " in the last");
  }
  std::vector<Drawn> drawn;
  if (calls.size() < 2) return drawn;
  for (size_t i = 0; i < last.size(); ++i) {
    for (size_t k = 0; k < last[i].values.size(); ++k) {
      bool numbers = true;
      for (const Call& c : calls) numbers = numbers && IsWholeNumber(c[i].values[k]);
      if (!numbers) continue;
      const auto at = [&](size_t call) { return std::atoll(calls[call][i].values[k]->c_str()); };
      const long long step = at(1) - at(0);
      bool even = step != 0;
      for (size_t c = 2; even && c < calls.size(); ++c) even = at(c) - at(c - 1) == step;
      if (even) drawn.push_back({i, k, at(calls.size() - 1), step});
    }
  }
  return drawn;
}

PGconn* conn = nullptr;

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) Fail(std::string(name) + " is not set (source the file of scripts/test-servers start)");
  return v;
}

// A field of /proc's schedstat summed over the threads of process `pid`, in
// milliseconds: 0 the time it ran so far, 1 the time it waited runnable for a
// CPU.
double SchedMs(const std::string& pid, int field) {
  double ns = 0;
  const std::string tasks = "/proc/" + pid + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
    double v[2] = {0, 0};
    if (in >> v[0] >> v[1]) ns += v[field];
  }
  closedir(dir);
  return ns / 1e6;
}
double CpuMs(const std::string& pid) { return SchedMs(pid, 0); }
double WaitMs(const std::string& pid) { return SchedMs(pid, 1); }

// Reads what is left of an answer sent without waiting.
void Drain() {
  while (PGresult* r = PQgetResult(conn)) PQclear(r);
}

void Run(const Statement& s, const std::vector<const char*>& values) {
  PGresult* r = nullptr;
  const int n = static_cast<int>(values.size());
  switch (s.kind) {
    case Statement::Kind::Text: r = PQexec(conn, s.sql.c_str()); break;
    case Statement::Kind::Unnamed:
      r = PQexecParams(conn, s.sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0);
      break;
    case Statement::Kind::Named:
      r = PQexecPrepared(conn, s.name.c_str(), n, values.data(), nullptr, nullptr, s.raw == 1 ? 1 : 0);
      break;
  }
  const ExecStatusType status = PQresultStatus(r);
  if (s.kind == Statement::Kind::Named && s.raw < 0 && status == PGRES_TUPLES_OK) {
    bool bytes = false, strings = true;
    for (int c = 0; c < PQnfields(r); ++c) {
      const Oid t = PQftype(r, c);  // bytea, name, text, char(n), varchar
      bytes = bytes || t == 17;
      strings = strings && (t == 17 || t == 19 || t == 25 || t == 1042 || t == 1043);
    }
    s.raw = bytes && strings ? 1 : 0;
  }
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    // A statement that failed in the call fails here too; any other failure
    // means the replay is not the call's.
    if (!s.failed) Fail(s.sql.substr(0, 200) + ": " + PQresultErrorMessage(r));
  }
  PQclear(r);
}

}  // namespace

int main(int argc, char** argv) {
  std::string app = "qvhost", schema = "demo";
  int arg = 1;
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    if (std::strcmp(argv[arg], "--app") == 0) app = argv[arg + 1];
    else if (std::strcmp(argv[arg], "--schema") == 0) schema = argv[arg + 1];
    else Fail(std::string("unknown option ") + argv[arg]);
  }
  if (argc - arg < 2) {
    std::fprintf(stderr, "usage: %s [--app NAME] [--schema SCHEMA] N EXCERPT...\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[arg]);
  std::vector<Call> calls;
  for (int i = arg + 1; i < argc; ++i) calls.push_back(ReadCall(argv[i], app));
  const std::vector<Drawn> drawn = DrawnValues(calls);
  const Call& call = calls.back();
  if (call.empty()) Fail("the excerpt shows no statement of " + app);
  const bool lastSentAhead = call.back().kind == Statement::Kind::Text && call.back().values.empty();

  const std::string options = "-c search_path=" + schema + ",public";
  const char* keys[] = {"host", "port", "user", "password", "dbname", "options", "application_name", nullptr};
  const char* values[] = {Env("QV_PG_HOST"), Env("QV_PG_PORT"), Env("QV_PG_USER"), Env("QV_PG_PASSWORD"),
                          Env("QV_PG_DB"), options.c_str(), "qvanchor", nullptr};
  conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) Fail(PQerrorMessage(conn));
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  // The kept statements, prepared as the pool had them before the call.
  std::set<std::string> prepared;
  for (const Statement& s : call) {
    if (s.kind != Statement::Kind::Named || !prepared.insert(s.name).second) continue;
    PGresult* r = PQprepare(conn, s.name.c_str(), s.sql.c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) Fail("prepare " + s.name + ": " + PQresultErrorMessage(r));
    PQclear(r);
  }

  // The values of every statement, as pointers into texts that the drawn
  // values rewrite in place each call.
  std::vector<std::vector<std::optional<std::string>>> texts;
  for (const Statement& s : call) texts.push_back(s.values);
  const std::string self = std::to_string(getpid()), server = std::to_string(PQbackendPID(conn));
  const double cpu = CpuMs(self), serverCpu = CpuMs(server), wait = WaitMs(self);
  bool pending = false;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    for (const Drawn& d : drawn) texts[d.statement][d.value] = std::to_string(d.last + (i + 1) * d.step);
    for (size_t k = 0; k < call.size(); ++k) {
      if (pending) {
        Drain();
        pending = false;
      }
      if (k + 1 == call.size() && lastSentAhead) {
        if (PQsendQuery(conn, call[k].sql.c_str()) != 1) Fail(PQerrorMessage(conn));
        pending = true;
        continue;
      }
      std::vector<const char*> bound;
      for (const std::optional<std::string>& v : texts[k]) bound.push_back(v ? v->c_str() : nullptr);
      Run(call[k], bound);
    }
  }
  if (pending) Drain();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d %.3f %.3f %.3f %zu %.3f\n", n, ms / n, (CpuMs(self) - cpu) / n, (CpuMs(server) - serverCpu) / n,
              call.size(), (WaitMs(self) - wait) / n);
  PQfinish(conn);
  return 0;
}
