// A saved row's columns submitted to a dataset, as a form's save submits
// them: each numeric column first as "0", then every column with its value;
// and the markers of a batch's two rows listed, as a post lists them.
#include <benchmark/benchmark.h>

#include <charconv>

#include <string>
#include <string_view>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "database/uXDS_Marker.h"
#include "foundation/uGeneralFunctions.h"

namespace {

using namespace qv;

struct TSubmitted {
  std::string name, value, type;
};

// Twelve columns of a form's table, half of them numbers.
const std::vector<TSubmitted>& RowColumns() {
  static const std::vector<TSubmitted> columns = {
      {"docno", "L-1", "c"},       {"customer", "Alpha Stores", "c"}, {"custcity", "Pune", "c"},
      {"amount", "12.5", "n"},     {"docdate", "05/03/2024", "d"},    {"status", "Open", "c"},
      {"remarks", "load", "c"},    {"qty", "2", "n"},                 {"rate", "4.25", "n"},
      {"fdhdrid", "1001", "n"},    {"approval", "0", "n"},            {"sourceid", "0", "n"}};
  return columns;
}

template <class Submit>
void RowSubmitted(Submit&& submit) {
  for (const TSubmitted& c : RowColumns())
    if (c.type == "n") submit(c.name, "0", "n");
  for (const TSubmitted& c : RowColumns()) submit(c.name, c.value, c.type);
}

// The pending columns as Submit kept them before: the type's text lowered
// into a new string on every call.
class TTypeLoweredAnchor {
 public:
  __attribute__((noinline)) void Submit(std::string_view FieldName, std::string_view FieldValue,
                                        std::string_view DataType) {
    const std::string_view name = TrimView(FieldName);
    std::string type = LowerCase(TrimView(DataType));
    for (TSubmitted& column : pending_) {
      if (column.name.size() == name.size() && SameText(column.name, name)) {
        column.value.assign(FieldValue);
        column.type = std::move(type);
        return;
      }
    }
    if (pending_.empty()) pending_.reserve(16);
    pending_.push_back({LowerCase(name), std::string(FieldValue), std::move(type)});
  }
  void Clear() { pending_.clear(); }

 private:
  std::vector<TSubmitted> pending_;
};

void BM_RowSubmittedTypeLoweredAnchor(benchmark::State& state) {
  TTypeLoweredAnchor ds;
  for (auto _ : state) {
    RowSubmitted([&](std::string_view n, std::string_view v, std::string_view t) { ds.Submit(n, v, t); });
    ds.Clear();
  }
}
BENCHMARK(BM_RowSubmittedTypeLoweredAnchor);

void BM_RowSubmitted(benchmark::State& state) {
  TConnection connection;
  TGeneralFunctions gf;
  TXDS ds("xds1", &connection, &gf, TXDS::TCheckedBefore{});
  for (auto _ : state) {
    RowSubmitted([&](std::string_view n, std::string_view v, std::string_view t) { ds.Submit(n, v, t); });
    ds.ClearEdit();
  }
}
BENCHMARK(BM_RowSubmitted);

// The markers of a batch's two rows of the twelve columns, each made a
// name and listed after the one before.
template <class Mark>
void BatchMarked(benchmark::State& state, Mark&& mark) {
  std::string list, name;
  for (auto _ : state) {
    list.clear();
    for (size_t row = 1; row <= 2; ++row) {
      list += row > 1 ? ", (" : "(";
      for (size_t i = 0; i < RowColumns().size(); ++i) mark(list, name, i, row);
      list += ')';
    }
    benchmark::DoNotOptimize(list.data());
    benchmark::DoNotOptimize(name.data());
  }
}

// A marker as a post made it before: its name made a string, then listed
// in three pieces.
std::string SubmitMarkerAnchor(size_t n, std::string_view suffix) {
  constexpr std::string_view kHead = "qv_submit_";
  char text[64];
  kHead.copy(text, kHead.size());
  char* end = std::to_chars(text + kHead.size(), text + 32, n).ptr;
  end += suffix.copy(end, suffix.size());
  return std::string(text, end);
}

void BM_BatchMarkersListedInPiecesAnchor(benchmark::State& state) {
  BatchMarked(state, [](std::string& list, std::string& name, size_t i, size_t row) {
    const std::string suffix = row > 1 ? "_" + std::to_string(row) : "";
    name = SubmitMarkerAnchor(i + 1, suffix);
    if (i > 0) list += ", ";
    list += ':';
    list += name;
  });
}
BENCHMARK(BM_BatchMarkersListedInPiecesAnchor);

void BM_BatchMarkersListed(benchmark::State& state) {
  BatchMarked(state, [](std::string& list, std::string& name, size_t i, size_t row) {
    const TSubmitMarker marker(i + 1, row > 1 ? row : 0);
    name.assign(marker.Name());
    list.append(marker.Listed(i == 0));
  });
}
BENCHMARK(BM_BatchMarkersListed);

}  // namespace

BENCHMARK_MAIN();
