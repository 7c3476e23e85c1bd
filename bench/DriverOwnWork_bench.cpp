// The host's own work around a statement, without a server: a date-time
// parameter's check, the pool's record of the connections it handed out
// and a batch's values bound by name, each beside an anchor doing what the
// code did before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/uStrUtils.h"
#include "platform/sql/SqlDates.h"
#include "platform/sql/SqlParams.h"

namespace qv {
namespace {

// The date-time check as it read each field before: a loop per number
// with the character class looked up.
namespace anchor {

bool ReadNumber(std::string_view text, size_t* pos, size_t width, int* value) {
  if (*pos + width > text.size()) return false;
  int v = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = text[*pos + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  *pos += width;
  *value = v;
  return true;
}

bool ReadTime(std::string_view text, size_t* pos, qv::sql::DateTimeParts* parts) {
  if (!ReadNumber(text, pos, 2, &parts->hour) || *pos >= text.size() || text[*pos] != ':') return false;
  ++*pos;
  if (!ReadNumber(text, pos, 2, &parts->minute)) return false;
  parts->second = 0;
  parts->microsecond = 0;
  if (*pos == text.size()) return true;
  if (text[*pos] != ':') return false;
  ++*pos;
  if (!ReadNumber(text, pos, 2, &parts->second)) return false;
  if (*pos < text.size() && text[*pos] == '.') {
    ++*pos;
    uint32_t scale = 100000;
    size_t digits = 0;
    while (*pos < text.size() && std::isdigit(static_cast<unsigned char>(text[*pos]))) {
      parts->microsecond += static_cast<uint32_t>(text[*pos] - '0') * scale;
      scale /= 10;
      ++*pos;
      ++digits;
    }
    if (digits == 0) return false;
  }
  return *pos == text.size() && parts->hour < 24 && parts->minute < 60 && parts->second < 62;
}

bool ParseDateTime(std::string_view text, qv::sql::DateTimeParts* parts) {
  *parts = qv::sql::DateTimeParts{};
  size_t pos = 0;
  if (text.size() >= 5 && text[2] == ':') {
    parts->hasDate = false;
    return ReadTime(text, &pos, parts);
  }
  if (!ReadNumber(text, &pos, 4, &parts->year) || pos >= text.size() || text[pos++] != '-' ||
      !ReadNumber(text, &pos, 2, &parts->month) || pos >= text.size() || text[pos++] != '-' ||
      !ReadNumber(text, &pos, 2, &parts->day)) {
    return false;
  }
  if (parts->month < 1 || parts->month > 12 || parts->day < 1 || parts->day > 31) return false;
  if (pos == text.size()) {
    parts->hasTime = false;
    return true;
  }
  if (text[pos] != ' ' && text[pos] != 'T') return false;
  ++pos;
  return ReadTime(text, &pos, parts);
}

}  // namespace anchor

// The texts of a log row's stamps and of a report's date parameters.
constexpr const char* kDateTexts[] = {"2024-05-03 10:30:05.250", "2024-05-03", "10:30:05"};

template <bool (*Parse)(std::string_view, qv::sql::DateTimeParts*)>
void DateTimeChecked(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* text : kDateTexts) {
      qv::sql::DateTimeParts parts;
      benchmark::DoNotOptimize(Parse(text, &parts));
      benchmark::DoNotOptimize(parts);
    }
  }
}

void BM_DateTimeCheckedAnchor(benchmark::State& state) { DateTimeChecked<anchor::ParseDateTime>(state); }
BENCHMARK(BM_DateTimeCheckedAnchor);

void BM_DateTimeChecked(benchmark::State& state) { DateTimeChecked<qv::sql::ParseDateTime>(state); }
BENCHMARK(BM_DateTimeChecked);

// A connection handed out and taken back while three others are out, as
// the pool records it: in a map by the connection (the anchor) and in a
// short list looked through.
struct TLease {
  const void* connection;
  void* entry;
  std::thread::id holder;
};

void BM_LeaseInMapAnchor(benchmark::State& state) {
  std::unordered_map<const void*, TLease> leases;
  int others[3], mine = 0;
  for (int& o : others) leases[&o] = {&o, nullptr, std::this_thread::get_id()};
  for (auto _ : state) {
    leases[&mine] = {&mine, nullptr, std::this_thread::get_id()};
    auto it = leases.find(&mine);
    benchmark::DoNotOptimize(it->second.entry);
    leases.erase(it);
  }
}
BENCHMARK(BM_LeaseInMapAnchor);

void BM_LeaseInList(benchmark::State& state) {
  std::vector<TLease> leases;
  int others[3], mine = 0;
  for (int& o : others) leases.push_back({&o, nullptr, std::this_thread::get_id()});
  for (auto _ : state) {
    leases.push_back({&mine, nullptr, std::this_thread::get_id()});
    auto it = std::find_if(leases.begin(), leases.end(), [&](const TLease& l) { return l.connection == &mine; });
    benchmark::DoNotOptimize(it->entry);
    *it = leases.back();
    leases.pop_back();
  }
}
BENCHMARK(BM_LeaseInList);

// A saved row's batch of two rows of ten columns, its values given one per
// marker in their order, as a post gives them.
struct TBatchNames {
  std::vector<std::string> order;
  qv::sql::Params params;
  TBatchNames() {
    for (int row = 1; row <= 2; ++row) {
      for (int column = 1; column <= 10; ++column) {
        std::string name = "qv_submit_" + std::to_string(column) + (row > 1 ? "_" + std::to_string(row) : "");
        order.push_back(name);
        params.push_back({name, qv::sql::ParamType::Text, "v"});
      }
    }
  }
};

// The values in order as binding found them before: each name compared
// with its letters' case ignored.
void BindInOrderAnchor(const std::vector<std::string>& order, const qv::sql::Params& params,
                       const qv::sql::Param** out) {
  size_t i = 0;
  while (i < order.size() && qv::SameText(params[i].name, order[i])) ++i;
  if (i != order.size()) return;
  for (size_t j = 0; j < params.size(); ++j) out[j] = &params[j];
}

void BM_BatchBoundByNameAnchor(benchmark::State& state) {
  const TBatchNames batch;
  std::vector<const qv::sql::Param*> out(batch.order.size());
  for (auto _ : state) {
    BindInOrderAnchor(batch.order, batch.params, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BatchBoundByNameAnchor);

void BM_BatchBoundByName(benchmark::State& state) {
  const TBatchNames batch;
  std::vector<const qv::sql::Param*> out(batch.order.size());
  for (auto _ : state) {
    qv::sql::BindValuesByName(batch.order, batch.params, true, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BatchBoundByName);

}  // namespace
}  // namespace qv
