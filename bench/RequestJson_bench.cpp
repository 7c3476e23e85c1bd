// Reading a request body: the system's reader (qv::Json within its limits)
// beside the ordered type it replaced and Boost.JSON as the outside anchor.
// Each pass parses an object of N members and then looks every member up
// by name once, as the operations and the request conversion do. The load's
// request is read beside the reader's common form as it was before, which
// put each member into its container as it read it (the container grown
// member by member).
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <chrono>
#include <string>

#include "base/uJson.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Body(int members) {
  std::string text = "{\"getiview\":{\"params\":{";
  for (int i = 0; i < members; ++i) text += (i ? ",\"p" : "\"p") + std::to_string(i) + "\":\"v" + std::to_string(i) + "\"";
  return text + "}}}";
}

template <class F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ReadRequest(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  const std::string body = Body(members);
  const qv::JsonLimits limits{.maxBytes = 64u << 20, .maxDepth = 64, .maxMembers = 1u << 20};
  // The replaced type's quadratic reading takes minutes beyond this size.
  const bool withBefore = members <= 10000;
  double ours = 0, before = 0, anchor = 0;
  for (auto _ : state) {
    const double t = Seconds([&] {
      qv::Json value;
      std::string error;
      qv::ParseJsonWithin(body, limits, value, error);
      const qv::Json& params = value["getiview"]["params"];
      for (int i = 0; i < members; ++i) benchmark::DoNotOptimize(params.find("p" + std::to_string(i)));
    });
    state.SetIterationTime(t);
    ours += t;
    if (withBefore) {
      before += Seconds([&] {
        const auto value = nlohmann::ordered_json::parse(body);
        const auto& params = value["getiview"]["params"];
        for (int i = 0; i < members; ++i) benchmark::DoNotOptimize(params.find("p" + std::to_string(i)));
      });
    }
    anchor += Seconds([&] {
      boost::json::parse_options options;
      options.max_depth = 64;
      const boost::json::value value = boost::json::parse(body, {}, options);
      const boost::json::object& params = value.at("getiview").at("params").as_object();
      for (int i = 0; i < members; ++i) benchmark::DoNotOptimize(params.find("p" + std::to_string(i)));
    });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["before_ms"] = withBefore ? before / n * 1e3 : -1;
  state.counters["boost_ms"] = anchor / n * 1e3;
  state.counters["ours/boost"] = ours / anchor;
  state.counters["before/ours"] = withBefore ? before / ours : -1;
}
BENCHMARK(BM_ReadRequest)->Arg(30)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The report load's request (bench/reportsvc_load.sh), read by the system's
// reader; with range(0) 1 its last text holds an escape, which the common
// form leaves to the full reader after reading up to it.
std::string LoadBody(bool escaped) {
  return std::string(R"({"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","sqlpagination":"true","pageno":"1","pagesize":"10","params":{"reg":")") +
         (escaped ? "\\u0025" : "%") + "\"}}}";
}

void BM_ReadLoadRequest(benchmark::State& state) {
  const std::string body = LoadBody(state.range(0) == 1);
  const qv::JsonLimits limits;
  for (auto _ : state) {
    qv::Json value;
    std::string error;
    if (qv::ParseJsonWithin(body, limits, value, error) != qv::JsonRead::kRead) state.SkipWithError("not read");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadLoadRequest)->Arg(0)->Arg(1);

// The anchor of the common form's containers: the reader as it was before,
// each member put into its container as it was read, the container grown
// (and its names copied) as it filled; cut down to what the load's request
// holds, objects of plain texts.
bool ReadMemberByMember(std::string_view text, qv::Json& value) {
  const char *p = text.data(), *const end = p + text.size();
  qv::Json* open[32];
  size_t depth = 0;
  auto quoted = [&](std::string_view& out) {
    if (p == end || *p++ != '"') return false;
    const char* from = p;
    while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    if (p == end || *p != '"') return false;
    out = std::string_view(from, static_cast<size_t>(p++ - from));
    return true;
  };
  // The next member's name, and its place in the innermost open object.
  auto member = [&](qv::Json*& target) {
    std::string_view name;
    if (!quoted(name) || p == end || *p++ != ':') return false;
    target = &(*open[depth - 1])[qv::Json::string_t(name)];
    return true;
  };
  qv::Json* target = &value;
  for (;;) {
    std::string_view word;
    if (p != end && *p == '{') {
      *target = qv::Json::object();
      open[depth++] = target;
      if (++p != end && *p != '}') {
        if (!member(target)) return false;
        continue;
      }
    } else if (quoted(word)) {
      *target = qv::Json::string_t(word);
    } else {
      return false;
    }
    // What follows a value: the ends of the objects it closes, then the next member.
    while (depth > 0 && p != end && *p == '}') {
      ++p;
      --depth;
    }
    if (depth == 0) return p == end;
    if (p == end || *p++ != ',' || !member(target)) return false;
  }
}

void BM_ReadLoadRequest_MemberByMemberAnchor(benchmark::State& state) {
  const std::string body = LoadBody(false);
  qv::Json ours;
  std::string error;
  qv::ParseJsonWithin(body, qv::JsonLimits{}, ours, error);
  qv::Json anchor;
  if (!ReadMemberByMember(body, anchor) || anchor != ours) {
    state.SkipWithError("the anchor reads otherwise");
    return;
  }
  for (auto _ : state) {
    qv::Json value;
    if (!ReadMemberByMember(body, value)) state.SkipWithError("not read");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadLoadRequest_MemberByMemberAnchor);

// A value freed: the load's request (range(0) 0) or a report page's heading
// of ten columns (1), released from the innermost containers out, against
// the value's own teardown (the anchor), which moves every member through
// a stack it makes. Each pass copies the value, untimed, and frees the copy.
qv::Json FreedValue(int64_t which) {
  if (which == 0) return qv::Json::parse(LoadBody(false));
  qv::Json head = qv::Json::object();
  for (int c = 0; c < 10; ++c) {
    qv::Json& column = head["column" + std::to_string(c)];
    for (const char* member : {"caption", "hide", "width", "dec", "ordno", "runningtotal", "type", "align"})
      column[member] = std::string(member) + std::to_string(c);
  }
  return qv::Json{{"headrow", head}, {"pages", {{"totalrows", "30"}, {"pageno", "1"}, {"pagesize", "10"}}}};
}

template <bool released>
void FreeValue(benchmark::State& state) {
  const qv::Json value = FreedValue(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    qv::Json copy = value;
    state.ResumeTiming();
    if constexpr (released) {
      qv::ReleaseJson(copy);
    } else {
      copy = nullptr;
    }
    benchmark::DoNotOptimize(copy);
  }
}
void BM_FreeValue(benchmark::State& state) { FreeValue<true>(state); }
void BM_FreeValue_TeardownAnchor(benchmark::State& state) { FreeValue<false>(state); }
BENCHMARK(BM_FreeValue)->Arg(0)->Arg(1);
BENCHMARK(BM_FreeValue_TeardownAnchor)->Arg(0)->Arg(1);

// The anchor: what the reader did before for every text, nlohmann's own
// lexer and DOM builder (there also counting the limits, left out here).
void BM_ReadLoadRequest_FullReaderAnchor(benchmark::State& state) {
  const std::string body = LoadBody(state.range(0) == 1);
  for (auto _ : state) {
    qv::Json value = qv::Json::parse(body);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadLoadRequest_FullReaderAnchor)->Arg(0)->Arg(1);

}  // namespace
