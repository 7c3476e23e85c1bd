// The log writer's work to build a batch's inserts: a report page's three
// rows (a request row of 19 columns, a response row of 13, a call-log row
// of 12), two pages to a batch, each table's rows one statement:
// - BM_BatchInsertsMovingShapes (the anchor): what the writer did before:
//   the kept texts found by column names read whole and moved to keep their
//   order of use at each lookup, the parameters built aside and moved in,
//   the rows' column lists compared by reading the names;
// - BM_BatchInserts: LogInsertStatement and SameLogColumns, as the writer
//   does now: the texts found in place, a name seen at its own place taken
//   as it is, the parameters made in place in a list a statement that ran
//   gave back, their names kept.
// A report page's response row made into its log values on the call's thread:
// - BM_ResponseValuesCopiedAnchor (the anchor): each text copied from the
//   row, which the call then drops, as it was done before;
// - BM_ResponseValuesMoved: the row's texts moved into the values, as
//   APIResponseValues does now.
// A page's request row made into its log values:
// - BM_RequestValuesCopiedAnchor (the anchor): each text copied from the
//   row, which the logger kept, as it was done before;
// - BM_RequestValuesHandedOver: the row handed over, its texts moved into
//   the values, as the logger and APIRequestValues do now.
// And the queue the calls hand those rows to, the writer taking a batch:
// - BM_QueueTakenRowByRowAnchor (the anchor): a deque, the batch moved out
//   of it row by row into a list of its own, as the writer did;
// - BM_QueueTakenWhole: a list taken whole, the writer handing back the
//   emptied list of the batch before, as it does now.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/uAPILogStore.h"
#include "database/uDateText.h"
#include "database/uLogInsert.h"

namespace qv {
namespace {

using Kind = qv::sql::ParamType;

std::vector<TLogValue> Row(const std::vector<const char*>& columns, int call) {
  std::vector<TLogValue> row;
  for (const char* column : columns)
    row.push_back({column, Kind::Text, std::string(column) + "." + std::to_string(call)});
  return row;
}

const std::vector<const char*> kRequest = {"RequestID", "SourceFrom", "SourceMachineIP", "RequestString", "Headers",
                                           "Params", "Authz", "Host", "URL", "RequestMethod", "AdditionalDetails",
                                           "ContentType", "ContentLength", "requestReceivedTime", "Endpoint",
                                           "APIName", "ResponseHeader", "UserName", "ServerTime"};
const std::vector<const char*> kResponse = {"ResponseID", "RequestID", "StatusCode", "ResponseString", "ContentType",
                                            "ContentLength", "Headers", "ExecutionTime", "ErrorDetails", "Endpoint",
                                            "RequestMethod", "UserName", "ServerTime"};
const std::vector<const char*> kCallLog = {"sessionid", "username", "calledon", "callfinished", "structname",
                                           "recordid", "servicename", "serviceresult", "timetaken", "dbtimetaken",
                                           "db_conntime", "reponcestring"};
constexpr int kPagesPerBatch = 2;

struct TTable {
  const char* name;
  const std::vector<const char*>* columns;
};
const TTable kTables[] = {{"QvRequest", &kRequest}, {"QvResponse", &kResponse}, {"qvmwslog", &kCallLog}};

// What the writer kept before, and how it found and used it.
struct TOldShape {
  std::string table;
  std::vector<std::string> columns;
  std::string numbered;
  std::vector<size_t> endOfNumberedRow;
  std::vector<std::string> names;
};

TOldShape OldShape(const char* table, const std::vector<TLogValue>& values) {
  TOldShape shape;
  shape.table = table;
  for (const TLogValue& v : values) shape.columns.emplace_back(v.column);
  shape.numbered = std::string("insert into ") + table + " (";
  for (size_t c = 0; c < values.size(); ++c) shape.numbered += std::string(c ? ", " : "") + values[c].column;
  shape.numbered += ") values ";
  for (size_t r = 0; r < kLogRowsPerStatement; ++r) {
    shape.numbered += r > 0 ? ", (" : "(";
    for (size_t c = 0; c < values.size(); ++c) {
      shape.names.push_back("p" + std::to_string(shape.names.size()));
      shape.numbered += (c > 0 ? ", $" : "$") + std::to_string(shape.names.size());
    }
    shape.numbered += ")";
    shape.endOfNumberedRow.push_back(shape.numbered.size());
  }
  return shape;
}

const TOldShape& OldShapeOf(const char* table, const std::vector<TLogValue>& values) {
  static std::vector<TOldShape> kept;
  auto found = std::find_if(kept.begin(), kept.end(), [&](const TOldShape& shape) {
    return shape.table == table &&
           std::equal(shape.columns.begin(), shape.columns.end(), values.begin(), values.end(),
                      [](const std::string& column, const TLogValue& v) { return column == v.column; });
  });
  if (found == kept.end()) {
    kept.push_back(OldShape(table, values));
  } else if (found + 1 != kept.end()) {
    std::rotate(found, found + 1, kept.end());
  }
  return kept.back();
}

bool OldSameColumns(const std::vector<TLogValue>& a, const std::vector<TLogValue>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TLogValue& x, const TLogValue& y) {
    return std::string_view(x.column) == y.column && x.type == y.type;
  });
}

qv::sql::Statement OldInsert(const char* table, std::vector<std::vector<TLogValue>>& rows) {
  const TOldShape& shape = OldShapeOf(table, rows[0]);
  qv::sql::Statement insert;
  insert.sql.assign(shape.numbered, 0, shape.endOfNumberedRow[rows.size() - 1]);
  insert.positional = true;
  insert.params.reserve(rows.size() * shape.columns.size());
  for (std::vector<TLogValue>& row : rows)
    for (TLogValue& value : row)
      insert.params.push_back({shape.names[insert.params.size()], value.type, std::move(value.value)});
  return insert;
}

// The batch's rows, made outside the timing: the writer is handed them.
std::vector<std::vector<std::vector<TLogValue>>> Batch(int call) {
  std::vector<std::vector<std::vector<TLogValue>>> batch;
  for (const TTable& table : kTables) {
    batch.emplace_back();
    for (int page = 0; page < kPagesPerBatch; ++page) batch.back().push_back(Row(*table.columns, call + page));
  }
  return batch;
}

template <class Build>
void Run(benchmark::State& state, Build build) {
  int call = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto batch = Batch(call += kPagesPerBatch);
    state.ResumeTiming();
    for (size_t t = 0; t < batch.size(); ++t) benchmark::DoNotOptimize(build(kTables[t].name, batch[t]));
  }
}

void BM_BatchInsertsMovingShapes(benchmark::State& state) {
  Run(state, [](const char* table, std::vector<std::vector<TLogValue>>& rows) {
    size_t same = 0;
    for (size_t r = 1; r < rows.size(); ++r) same += OldSameColumns(rows[r], rows[0]);
    benchmark::DoNotOptimize(same);
    return OldInsert(table, rows);
  });
}
BENCHMARK(BM_BatchInsertsMovingShapes);

void BM_BatchInserts(benchmark::State& state) {
  Run(state, [](const char* table, std::vector<std::vector<TLogValue>>& rows) {
    size_t same = 0;
    for (size_t r = 1; r < rows.size(); ++r) same += SameLogColumns(rows[r], rows[0]);
    benchmark::DoNotOptimize(same);
    qv::sql::Statement insert = LogInsertStatement(
        table, rows.size(), [&](size_t r) -> std::vector<TLogValue>& { return rows[r]; }, true);
    benchmark::DoNotOptimize(insert);
    GiveBackLogParams(std::move(insert.params));
    return insert;
  });
}
BENCHMARK(BM_BatchInserts);

// A queued row as the writer's queue holds one.
struct TQueued {
  const void* scope = nullptr;
  std::shared_ptr<const std::string> on;
  const char* table = "";
  std::vector<TLogValue> values;
  std::string mend;
  std::function<void(std::vector<TLogValue>&)> finish;
  size_t bytes = 0;
};

// The calls of a batch handing their rows over, one at a time, and the
// writer taking them: `queue` holds them, `take` moves them into the batch.
template <class Queue, class Take>
void HandAndTake(benchmark::State& state, Queue& queue, Take take) {
  const auto on = std::make_shared<const std::string>("pool key");
  std::vector<std::vector<TLogValue>> rows;
  for (int page = 0; page < kPagesPerBatch; ++page)
    for (const TTable& table : kTables) rows.push_back(Row(*table.columns, page));
  std::vector<TQueued> batch;
  for (auto _ : state) {
    for (size_t r = 0; r < rows.size(); ++r) {
      TQueued row;
      row.on = on;
      row.table = kTables[r % 3].name;
      row.values = std::move(rows[r]);
      queue.push_back(std::move(row));
    }
    take(queue, batch);
    // The rows' values back for the next iteration, as the writer's inserts take them.
    for (size_t r = 0; r < batch.size(); ++r) rows[r] = std::move(batch[r].values);
    batch.clear();
  }
}

// The anchor: a deque the writer's batch was moved out of, row by row.
void BM_QueueTakenRowByRowAnchor(benchmark::State& state) {
  std::deque<TQueued> waiting;
  HandAndTake(state, waiting, [](std::deque<TQueued>& queue, std::vector<TQueued>& batch) {
    batch = std::vector<TQueued>(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
    queue.clear();
  });
}
BENCHMARK(BM_QueueTakenRowByRowAnchor);

// A list the writer takes whole, handing back the one of the batch before.
void BM_QueueTakenWhole(benchmark::State& state) {
  std::vector<TQueued> waiting;
  HandAndTake(state, waiting, [](std::vector<TQueued>& queue, std::vector<TQueued>& batch) { batch.swap(queue); });
}
BENCHMARK(BM_QueueTakenWhole);

// A page's response row as the logger makes it, its answer's text left to the writer.
TAPIResponseRow ResponseRow(int call) {
  TAPIResponseRow row;
  row.ResponseID = "{6F1C2A7B-0D4E-4C11-9A52-" + std::to_string(100000000000 + call) + "}";
  row.RequestID = "{0B9E3D21-7C6A-4F08-8E13-" + std::to_string(200000000000 + call) + "}";
  row.StatusCode = 200;
  row.ResponseText = [] { return std::string(); };
  row.ContentType = "application/json";
  row.ContentLength = 1387;
  row.Headers = "Pragma: dssession={5A0F7C3E-91B2-4D6A-8C47-2E3F0A9B1D65},dssessionexpires=1200000\r\n"
                "Server: host/1.0\r\nX-Powered-By: Debian GNU/Linux 12\r\nDate: Fri, 01 Jan 2027 22:00:00 GMT\r\n";
  row.ExecutionTimeMs = 3;
  row.Endpoint = "/datasnap/rest/TNexoIViewREST/GetIView";
  row.RequestMethod = "POST";
  row.UserName = "admin";
  return row;
}

const std::string kNow = "2027-01-01 22:00:00";

// The values as they were made before: every text copied from the row.
std::vector<TLogValue> CopiedResponseValues(const TAPIResponseRow& row, const std::string& now) {
  std::vector<TLogValue> values;
  values.reserve(13);
  const auto add = [&](const char* column, Kind type, std::string value) { values.push_back({column, type, std::move(value)}); };
  add("ResponseID", Kind::Text, row.ResponseID);
  add("RequestID", Kind::Text, row.RequestID);
  add("StatusCode", Kind::Number, std::to_string(row.StatusCode));
  add("ResponseString", Kind::Text, row.ResponseText ? std::string() : row.ResponseString);
  add("ContentType", Kind::Text, row.ContentType);
  add("ContentLength", Kind::Number, std::to_string(row.ContentLength));
  add("Headers", Kind::Text, row.Headers);
  add("ExecutionTime", Kind::Number, std::to_string(row.ExecutionTimeMs));
  add("ErrorDetails", Kind::Text, row.ErrorDetails);
  add("Endpoint", Kind::Text, row.Endpoint);
  add("RequestMethod", Kind::Text, row.RequestMethod);
  add("UserName", Kind::Text, row.UserName);
  add("ServerTime", Kind::DateTime, now);
  return values;
}

// Each iteration: the row made, its values made, the row dropped (as the
// call drops it once it is handed over) and the values (as the writer does).
template <class Values>
void ResponseValues(benchmark::State& state, Values values) {
  if (CopiedResponseValues(ResponseRow(1), kNow).size() != [&] {
        TAPIResponseRow row = ResponseRow(1);
        return APIResponseValues(row, kNow, true).size();
      }()) {
    state.SkipWithError("the anchor makes other values");
    return;
  }
  int call = 0;
  for (auto _ : state) {
    TAPIResponseRow row = ResponseRow(++call);
    benchmark::DoNotOptimize(values(row));
  }
}

void BM_ResponseValuesCopiedAnchor(benchmark::State& state) {
  ResponseValues(state, [](TAPIResponseRow& row) { return CopiedResponseValues(row, kNow); });
}
BENCHMARK(BM_ResponseValuesCopiedAnchor);

void BM_ResponseValuesMoved(benchmark::State& state) {
  ResponseValues(state, [](TAPIResponseRow& row) { return APIResponseValues(row, kNow, true); });
}
BENCHMARK(BM_ResponseValuesMoved);

// A page's request row as the logger records it.
TAPIRequestRow RequestRow(int call) {
  TAPIRequestRow row;
  row.RequestID = "{0B9E3D21-7C6A-4F08-8E13-" + std::to_string(200000000000 + call) + "}";
  row.SourceFrom = "curl/8.5.0";
  row.SourceMachineIP = "127.0.0.1";
  row.RequestString = R"({"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","sqlpagination":"true",)"
                      R"("pageno":"1","pagesize":"10","params":{"reg":"%"}}})";
  row.Headers = "Host: 127.0.0.1:8080\r\nUser-Agent: curl/8.5.0\r\nAccept: */*\r\nContent-Type: application/json\r\n"
                "Content-Length: 133\r\n";
  row.Host = "127.0.0.1:8080";
  row.URL = "/NexoIViewRest/datasnap/rest/TNexoIViewREST/GetIView";
  row.RequestMethod = "POST";
  row.ContentType = "application/json";
  row.ContentLength = 133;
  row.requestReceivedTime = 46389.9;
  row.Endpoint = row.URL;
  row.APIName = "GetIView";
  row.ResponseHeader = "Pragma: dssession={5A0F7C3E-91B2-4D6A-8C47-2E3F0A9B1D65},dssessionexpires=1200000\r\n"
                       "Server: host/1.0\r\nX-Powered-By: Debian GNU/Linux 12\r\nDate: Fri, 01 Jan 2027 22:00:00 GMT\r\n";
  row.UserName = "admin";
  return row;
}

// The values as they were made before: every text copied from the row.
std::vector<TLogValue> CopiedRequestValues(const TAPIRequestRow& row, const std::string& now) {
  std::vector<TLogValue> values;
  values.reserve(19);
  const auto add = [&](const char* column, Kind type, std::string value) { values.push_back({column, type, std::move(value)}); };
  add("RequestID", Kind::Text, row.RequestID);
  add("SourceFrom", Kind::Text, row.SourceFrom);
  add("SourceMachineIP", Kind::Text, row.SourceMachineIP);
  add("RequestString", Kind::Text, row.RequestString);
  add("Headers", Kind::Text, row.Headers);
  add("Params", Kind::Text, row.Params);
  add("Authz", Kind::Text, row.Authz);
  add("Host", Kind::Text, row.Host);
  add("URL", Kind::Text, row.URL);
  add("RequestMethod", Kind::Text, row.RequestMethod);
  add("AdditionalDetails", Kind::Text, row.AdditionalDetails);
  add("ContentType", Kind::Text, row.ContentType);
  add("ContentLength", Kind::Number, std::to_string(row.ContentLength));
  add("requestReceivedTime", Kind::DateTime, row.requestReceivedTime != 0 ? DriverDateTimeText(row.requestReceivedTime) : now);
  add("Endpoint", Kind::Text, row.Endpoint);
  add("APIName", Kind::Text, row.APIName);
  add("ResponseHeader", Kind::Text, row.ResponseHeader);
  add("UserName", Kind::Text, row.UserName);
  add("ServerTime", Kind::DateTime, now);
  return values;
}

// Each iteration: the row recorded, its values made, the row dropped (as the
// next call's record replaces it) and the values (as the writer does).
template <class Values>
void RequestValues(benchmark::State& state, Values values) {
  {
    TAPIRequestRow row = RequestRow(1);
    const std::vector<TLogValue> copied = CopiedRequestValues(row, kNow), made = values(row);
    if (copied.size() != made.size() || !std::equal(copied.begin(), copied.end(), made.begin(), [](const TLogValue& a, const TLogValue& b) {
          return std::string_view(a.column) == b.column && a.value == b.value;
        })) {
      state.SkipWithError("the anchor makes other values");
      return;
    }
  }
  int call = 0;
  for (auto _ : state) {
    TAPIRequestRow row = RequestRow(++call);
    benchmark::DoNotOptimize(values(row));
  }
}

void BM_RequestValuesCopiedAnchor(benchmark::State& state) {
  RequestValues(state, [](const TAPIRequestRow& row) { return CopiedRequestValues(row, kNow); });
}
BENCHMARK(BM_RequestValuesCopiedAnchor);

void BM_RequestValuesHandedOver(benchmark::State& state) {
  RequestValues(state, [](TAPIRequestRow& row) { return APIRequestValues(std::move(row), kNow); });
}
BENCHMARK(BM_RequestValuesHandedOver);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
