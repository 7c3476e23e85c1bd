// The heading of a report page's answer: the "headrow" object of N columns
// (eight members a column), built member by member as the engine builds it,
// the page's counters appended to it after, and the whole written into the
// answer's buffer. Beside it the anchor: the same members on the ordered
// type qv::Json replaced, whose objects copy every member's value when they
// grow, each value dumped into a string of its own and then appended, as
// the answer was written before.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "reports/uReportJson.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class JsonType>
void AddMember(JsonType& obj, const std::string& name, JsonType value) {
  obj.template get_ref<typename JsonType::object_t&>().emplace_back(name, std::move(value));
}

template <class JsonType>
JsonType Heading(int columns) {
  JsonType answer = JsonType::object();
  AddMember(answer, "headrow", JsonType::object());
  JsonType& head = answer.template get_ref<typename JsonType::object_t&>().back().second;
  AddMember(head, "rowno", JsonType::object({{"hide", "false"}}));
  for (int i = 0; i < columns; ++i) {
    const std::string name = "column" + std::to_string(i);
    JsonType column = JsonType::object();
    AddMember(column, name, JsonType("Caption of " + name));
    for (const char* member : {"width", "dec", "ordno", "runningtotal", "type", "hide", "align"})
      AddMember(column, member, JsonType(std::string(member) + " value"));
    AddMember(head, name, std::move(column));
  }
  for (const char* counter : {"reccount", "pagesize", "totalrows", "datarows"}) AddMember(head, counter, JsonType("10"));
  AddMember(answer, "row", JsonType::array());
  return answer;
}

void BM_AnswerHead(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  double ours = 0, anchor = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    {
      const qv::Json answer = Heading<qv::Json>(columns);
      std::string text = "{";
      for (const auto& [name, value] : answer.items()) {
        qv::AppendReportJsonText(text, qv::Json(name));
        text += ':';
        qv::AppendReportJsonText(text, value);
      }
      bytes = text.size();
      benchmark::DoNotOptimize(text);
    }
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    {
      const nlohmann::ordered_json answer = Heading<nlohmann::ordered_json>(columns);
      std::string text = "{";
      for (const auto& [name, value] : answer.items()) {
        text += nlohmann::ordered_json(name).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        text += ':';
        text += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      }
      benchmark::DoNotOptimize(text);
    }
    anchor += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ours / n * 1e6;
  state.counters["anchor_us"] = anchor / n * 1e6;
  state.counters["anchor/ours"] = anchor / ours;
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AnswerHead)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
