// The expression engine: a 200-line script loaded and run end to end beside
// the same script loaded and run by Lua 5.4, and a prepared 10-operand
// expression evaluated 10,000 times beside the same expression in Lua 5.4
// with globals (the lua5.4 program, run once per anchor; its own clock times
// its loop alone). And the building of a form evaluator, as every form call
// builds one: with the form functions' shared registry, beside the same
// building plus the 98 registrations of its own that each form evaluator
// made before the registry was shared. And a save's registrations of its
// form's values (each field's value again as the save walks it), beside the
// same registrations done as they were before: the setting check on a
// lower-cased copy of the trimmed name, and a lower-cased copy for the
// outside names. And a report's first fill of its column variables on a new
// form evaluator, beside the same names registered as the fill did before.
// And a save's walk of its rows registering the active row and frame, by
// their spots, beside the same registrations by name with the numbers as
// text, as the walk did before. And a save's steps over its fields, each
// field registered from outside by three steps in a row, beside the same
// steps each looking the name up as they did before. And a call's engine
// made, its form's fields registered from outside once and freed, the
// outside marks kept by place, beside the same also keeping the names in a
// set, as before. And a call's engine made, a load action's lines
// evaluated and freed, after an engine of its thread left its token state,
// beside the same growing its state anew, as before the thread kept states.
// And a built-in run by its lower-case name without copies of it, fields
// registered again with the values they hold left standing, and a form
// engine's date mode read without a copy, each beside the same with the
// work the code did before. And a form engine built and freed where its
// thread's room kept the form's own names, beside the same with those names,
// their values and index copied in and erased again, as the build did
// before. And script
// lines whose calls' arguments and results are lone operands, beside the
// same lines with each lone operand bracketed, which takes the postfix pass
// each lone operand took before. And a form built-in dispatched once, beside
// the same with the second look-up and the repeated preparation of the
// arguments the inherited dispatch made before. And names looked up in the
// function registries, beside the same looked up in case maps as before.
// And a form's script assigning variables where forty fields hold outside
// values, beside the same lines each followed by the check the run made
// before: the marked names copied into a list and the line's names looked up
// in it. And a form engine built, its session switches read by their spots,
// beside the same build followed by the three look-ups by name it made before.
// And a report page's registrations by name into a form engine's table,
// each name hashed a word at a time, beside the same names hashed a letter
// at a time, as the table's index hashed them before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "expression/uParse.h"
#include "expression/uProjectSettings.h"
#include "expression/uServerNames.h"
#include "expression/uVarSlots.h"
#include "foundation/uCaseMap.h"
#include "foundation/uGeneralFunctions.h"

namespace {

qv::TStringList MakeScript() {
  qv::TStringList lines;
  lines.Add("total := 0");
  lines.Add("i := 0");
  for (int n = 0; lines.Count() < 200; ++n) {
    const std::string k = std::to_string(n);
    lines.Add("// line group " + k);
    lines.Add("a" + k + " := " + k + " * 3 + 1");
    lines.Add("if a" + k + " > 50");
    lines.Add("  s" + k + " := Upper({item}) + Str(a" + k + ")");
    lines.Add("else");
    lines.Add("  s" + k + " := SubStr({abcdef}, 2, 3)");
    lines.Add("end");
    lines.Add("total := total + Round(a" + k + " / 7, 2)");
  }
  return lines;
}

// The script of MakeScript in Lua: each variable a global of the chunk's
// environment, Round(x, 2) as Lua rounds halves up, SubStr by its end.
std::string MakeLuaScript() {
  std::string lines = "total = 0\ni = 0\n";
  int count = 2;
  for (int n = 0; count < 200; ++n, count += 8) {
    const std::string k = std::to_string(n), a = "a" + k, s = "s" + k;
    lines += "-- line group " + k + "\n";
    lines += a + " = " + k + " * 3 + 1\n";
    lines += "if " + a + " > 50 then\n";
    lines += "  " + s + " = string.upper(\"item\") .. tostring(" + a + ")\n";
    lines += "else\n";
    lines += "  " + s + " = string.sub(\"abcdef\", 2, 4)\n";
    lines += "end\n";
    lines += "total = total + math.floor(" + a + " / 7 * 100 + 0.5) / 100\n";
  }
  return lines;
}

// The median of three runs of a Lua program that prints one number (its own
// clock's nanoseconds per repetition); 0 when lua5.4 cannot be run.
double LuaNanos(const std::string& program) {
  std::vector<double> runs;
  for (int run = 0; run < 3; ++run) {
    std::unique_ptr<FILE, int (*)(FILE*)> lua(popen(("lua5.4 -e '" + program + "' 2>/dev/null").c_str(), "r"),
                                               pclose);
    char line[64] = {0};
    if (!lua || !std::fgets(line, sizeof line, lua.get())) return 0.0;
    runs.push_back(std::atof(line));
  }
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

// Our nanoseconds per `unit` beside Lua's (0: no anchor) and their ratio.
void CountBesideLua(benchmark::State& state, const std::string& unit, double ours, double lua) {
  state.counters["ns_per_" + unit] = ours;
  if (lua > 0) {
    state.counters["lua_ns_per_" + unit] = lua;
    state.counters["ratio_to_lua"] = ours / lua;
  } else {
    state.SetLabel("lua5.4 not found: no anchor");
  }
}

// Nanoseconds for Lua to load and run the script, each run in an
// environment of its own that reads the standard library through _G, as
// each run of ours starts from a new evaluator.
double LuaNanosPerScriptRun() {
  static const double nanos = LuaNanos(
      "local src = [[\n" + MakeLuaScript() +
      "]] local n = 2000 local t0 = os.clock() "
      "for run = 1, n do load(src, \"script\", \"t\", setmetatable({}, {__index = _G}))() end "
      "print((os.clock() - t0) / n * 1e9)");
  return nanos;
}

void BM_Script200Lines(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TStringList script = MakeScript();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    qv::TEVAL ev(nullptr, gf);
    ev.EvalExps(&script);
    benchmark::DoNotOptimize(ev.GetVarValue("total"));
  }
  const double ours = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() /
                      static_cast<double>(state.iterations());
  CountBesideLua(state, "run", ours, LuaNanosPerScriptRun());
}
BENCHMARK(BM_Script200Lines)->Unit(benchmark::kMicrosecond);

constexpr const char* kExpression = "a + b * c - d / e + f * g - h + i * j";

// Nanoseconds per evaluation of kExpression in Lua 5.4 with a alternating as
// below, the median of three runs; 0 when lua5.4 cannot be run.
double LuaNanosPerEvaluation() {
  static const double nanos = LuaNanos(
      "a,b,c,d,e,f,g,h,i,j = 1,2,3,4,5,6,7,8,9,10 "
      "local n = 2000000 local t0 = os.clock() "
      "for run = 0, n - 1 do if run % 2 == 1 then a = 1.5 else a = 2 end r = " +
      std::string(kExpression) + " end print((os.clock() - t0) / n * 1e9)");
  return nanos;
}

void BM_Prepared10Operands(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TEVAL ev(nullptr, gf);
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  int idx[10];
  for (int n = 0; n < 10; ++n) idx[n] = ev.RegisterVar(names[n], 'n', std::to_string(n + 1));
  const int handle = ev.Prepare(kExpression);
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int run = 0; run < 10000; ++run) {
      ev.SetVarValue(idx[0], 'n', run % 2 ? "1.5" : "2");
      ev.EvalPrepared(handle);
    }
    benchmark::DoNotOptimize(ev.Value);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  const double ours = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() /
                      (static_cast<double>(state.iterations()) * 10000);
  CountBesideLua(state, "eval", ours, LuaNanosPerEvaluation());
}
BENCHMARK(BM_Prepared10Operands)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_FormEvaluatorBuild(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  for (auto _ : state) {
    qv::TDunmereEVAL ev(nullptr, gf);
    benchmark::DoNotOptimize(ev.FunctionCount());
  }
}
BENCHMARK(BM_FormEvaluatorBuild)->Unit(benchmark::kMicrosecond);

void BM_FormEvaluatorBuildOwnRegistry(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  std::vector<std::pair<std::string, char>> functions;
  {
    qv::TDunmereEVAL form(nullptr, gf);
    qv::TEVAL plain(nullptr, gf);
    for (size_t i = plain.FunctionCount(); i < form.FunctionCount(); ++i)
      functions.emplace_back(form.FunctionAt(i).Fname, form.FunctionAt(i).FType);
  }
  for (auto _ : state) {
    qv::TDunmereEVAL ev(nullptr, gf);
    for (const auto& [name, type] : functions) ev.RegisterFnc(name, type);
    benchmark::DoNotOptimize(ev.FunctionCount());
  }
}
BENCHMARK(BM_FormEvaluatorBuildOwnRegistry)->Unit(benchmark::kMicrosecond);

// Forty field names as a form sends them, with the project settings' "qv"
// start on some, and a value each.
std::vector<std::pair<std::string, std::string>> FormValues() {
  std::vector<std::pair<std::string, std::string>> values;
  for (int i = 0; i < 40; ++i) {
    const std::string k = std::to_string(i);
    values.emplace_back((i % 4 == 0 ? "QvpField" : i % 4 == 1 ? "Amount" : i % 4 == 2 ? "custCity" : "remarks") + k,
                        i % 2 ? "12.5" : "Pune " + k);
  }
  return values;
}

// The fields registered from outside again with the values they hold; with
// kWrittenOver each value is also written over itself, as the engine wrote
// it before it left an equal value standing.
template <bool kWrittenOver>
void OutsideValuesAgain(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TEVAL ev(nullptr, gf);
  const auto values = FormValues();
  for (const auto& [name, value] : values) ev.RegisterOutsideVar(name, 'c', value);
  for (auto _ : state)
    for (const auto& [name, value] : values) {
      const int at = ev.RegisterOutsideVar(name, 'c', value);
      if (kWrittenOver && at >= 0) ev.ValueList[static_cast<size_t>(at)].assign(value);
      benchmark::DoNotOptimize(at);
    }
}
void BM_OutsideValuesAgain(benchmark::State& state) { OutsideValuesAgain<false>(state); }
BENCHMARK(BM_OutsideValuesAgain)->Unit(benchmark::kMicrosecond);
void BM_OutsideValuesAgain_WrittenOverAnchor(benchmark::State& state) { OutsideValuesAgain<true>(state); }
BENCHMARK(BM_OutsideValuesAgain_WrittenOverAnchor)->Unit(benchmark::kMicrosecond);

// The registration as it was: a copy for the setting check, a copy for the
// outside names, then the registration itself.
bool ProjectSettingAsBefore(std::string_view name) {
  static constexpr std::string_view kSettings[] = {
      "qvrmqapiurl",     "qvscriptsapiurl",   "qvrapidsaveurl",    "qvfcmsendmsgurl", "qvfcmlegacysendurl",
      "qvfcmserverkey",  "qvpimageserver",    "qvpimagepath",      "qvpattachmentpath",
      "qvp_printfilepath", "qvp_emailfiles",  "qvp_requesttimeout"};
  const std::string lower = qv::LowerCase(qv::Trim(name));
  return std::find(std::begin(kSettings), std::end(kSettings), lower) != std::end(kSettings);
}

void BM_OutsideValuesAgainAnchor(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TEVAL ev(nullptr, gf);
  std::unordered_set<std::string> outsideNames;
  const auto values = FormValues();
  const auto registerAsBefore = [&](const std::string& name, const std::string& value) {
    if (ProjectSettingAsBefore(name)) return ev.VarIndex(name);
    outsideNames.insert(qv::LowerCase(name));
    return ev.RegisterVar(name, 'c', value);
  };
  for (const auto& [name, value] : values) registerAsBefore(name, value);
  for (auto _ : state)
    for (const auto& [name, value] : values) benchmark::DoNotOptimize(registerAsBefore(name, value));
}
BENCHMARK(BM_OutsideValuesAgainAnchor)->Unit(benchmark::kMicrosecond);

// A name registered from outside again as the engine did before it kept the
// marks: one look-up, the setting check, the outside names' insert, the value.
void BM_OutsideValuesAgain_CheckedEachTimeAnchor(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TEVAL ev(nullptr, gf);
  std::unordered_set<std::string> outsideNames;
  const auto values = FormValues();
  const auto registerAsBefore = [&](const std::string& name, const std::string& value) {
    const int idx = ev.VarIndex(name);
    if (qv::IsProjectSetting(name)) return idx;
    outsideNames.insert(ev.Varlist[static_cast<size_t>(idx)]);
    ev.SetVarValue(idx, 'c', value);
    return idx;
  };
  for (const auto& [name, value] : values) ev.RegisterOutsideVar(name, 'c', value);
  for (auto _ : state)
    for (const auto& [name, value] : values) benchmark::DoNotOptimize(registerAsBefore(name, value));
}
BENCHMARK(BM_OutsideValuesAgain_CheckedEachTimeAnchor)->Unit(benchmark::kMicrosecond);

// A call's engine made, the form's fields registered from outside once,
// and freed: the marks by place alone, beside the same with each new name's
// lower-cased copy also kept in a set of outside names, as before.
void BM_OutsideValuesFirst(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  const auto values = FormValues();
  for (auto _ : state) {
    qv::TEVAL ev(nullptr, gf);
    for (const auto& [name, value] : values) benchmark::DoNotOptimize(ev.RegisterOutsideVar(name, 'c', value));
  }
}
BENCHMARK(BM_OutsideValuesFirst)->Unit(benchmark::kMicrosecond);

void BM_OutsideValuesFirst_NamesSetAnchor(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  const auto values = FormValues();
  for (auto _ : state) {
    qv::TEVAL ev(nullptr, gf);
    std::unordered_set<std::string> outsideNames;
    for (const auto& [name, value] : values) {
      const int at = ev.RegisterOutsideVar(name, 'c', value);
      if (at >= 0) outsideNames.insert(ev.Varlist[static_cast<size_t>(at)]);
      benchmark::DoNotOptimize(at);
    }
  }
}
BENCHMARK(BM_OutsideValuesFirst_NamesSetAnchor)->Unit(benchmark::kMicrosecond);

// A form call's engine made, a load action's lines evaluated, and freed,
// timed on a thread of its own after an engine of the thread evaluated the
// same: the timed engine takes the state that one left, beside the same
// while another engine holds that state, so that the timed engine grows its
// state anew, as every engine did before the thread kept states (its state
// is then kept, not freed: the anchor leaves out those frees).
template <bool kStateLeft>
void EngineLinesOnAThread(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  const std::string lines[] = {"showmessage({Data loaded})", "iif(amount > 5, Upper({big}), {small}) + Str(amount)"};
  const auto evaluate = [&](qv::TDunmereEVAL& ev) {
    ev.RegisterVar("amount", 'n', "12.5");
    for (const std::string& line : lines) benchmark::DoNotOptimize(ev.Evaluate(line));
  };
  for (auto _ : state) {
    double seconds = 0;
    std::thread([&] {
      {
        qv::TDunmereEVAL before(nullptr, gf);
        evaluate(before);
      }
      qv::TDunmereEVAL holder(nullptr, gf);
      if (!kStateLeft) evaluate(holder);
      const auto start = std::chrono::steady_clock::now();
      {
        qv::TDunmereEVAL ev(nullptr, gf);
        evaluate(ev);
      }
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }).join();
    state.SetIterationTime(seconds);
  }
}
void BM_EngineLinesStateKept(benchmark::State& state) { EngineLinesOnAThread<true>(state); }
BENCHMARK(BM_EngineLinesStateKept)->UseManualTime()->Unit(benchmark::kMicrosecond);
void BM_EngineLinesStateNewAnchor(benchmark::State& state) { EngineLinesOnAThread<false>(state); }
BENCHMARK(BM_EngineLinesStateNewAnchor)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A built-in run by the name the tokeniser passes, as the form engine runs
// it: the name taken as it is, beside the same with the lower-cased copies
// of the name both engines' dispatch made before.
template <bool kCopies>
void BuiltinByName(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ev(nullptr, gf);
  const std::string name = "showmessage";
  qv::TParamArray params;
  for (auto _ : state) {
    params[0] = "Data loaded";
    std::string result;
    if (kCopies) {
      std::string first = qv::LowerCase(name), second = qv::LowerCase(first);
      benchmark::DoNotOptimize(second);
    }
    ev.CallFunction(name, params, 1, result);
    benchmark::DoNotOptimize(result);
  }
}
void BM_BuiltinByName(benchmark::State& state) { BuiltinByName<false>(state); }
BENCHMARK(BM_BuiltinByName)->Unit(benchmark::kNanosecond);
void BM_BuiltinByName_LoweredCopiesAnchor(benchmark::State& state) { BuiltinByName<true>(state); }
BENCHMARK(BM_BuiltinByName_LoweredCopiesAnchor)->Unit(benchmark::kNanosecond);

// A form engine built as every form call builds two: the date mode's value
// read where it stands and the session's mode left as it is when it is the
// same, beside the same build followed by the copy of the value and the
// mode written again, as the build did before.
template <bool kCopied>
void FormBuildSwitches(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  for (auto _ : state) {
    qv::TDunmereEVAL ev(nullptr, gf);
    if (kCopied) gf.datemode = ev.GetVarValue("qvp_datemode") == "1" ? "8907mode" : "8909mode";
    benchmark::DoNotOptimize(ev.VarCount());
  }
}
void BM_FormBuildSwitches(benchmark::State& state) { FormBuildSwitches<false>(state); }
BENCHMARK(BM_FormBuildSwitches)->Unit(benchmark::kMicrosecond);
void BM_FormBuildSwitches_CopiedAnchor(benchmark::State& state) { FormBuildSwitches<true>(state); }
BENCHMARK(BM_FormBuildSwitches_CopiedAnchor)->Unit(benchmark::kMicrosecond);

// A form engine built and freed, and a copy of it, as a report page does:
// each table takes the room a freed one of the thread left. Beside it, the
// same with the three lists' room of each table made and freed anew, as
// every build did before.
template <bool kNewRoom>
void FormBuildAndCopy(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  for (auto _ : state) {
    qv::TDunmereEVAL ev(nullptr, gf);
    qv::TEVAL copy(nullptr, gf, ev);
    if (kNewRoom)
      for (int table = 0; table < 2; ++table) {
        std::vector<std::string> names, values;
        std::string types;
        names.reserve(500);
        values.reserve(500);
        types.reserve(500);
        benchmark::DoNotOptimize(names.data());
        benchmark::DoNotOptimize(values.data());
        benchmark::DoNotOptimize(types.data());
      }
    benchmark::DoNotOptimize(copy.VarCount());
  }
}
void BM_FormBuildAndCopy(benchmark::State& state) { FormBuildAndCopy<false>(state); }
BENCHMARK(BM_FormBuildAndCopy)->Unit(benchmark::kMicrosecond);
void BM_FormBuildAndCopy_NewRoomAnchor(benchmark::State& state) { FormBuildAndCopy<true>(state); }
BENCHMARK(BM_FormBuildAndCopy_NewRoomAnchor)->Unit(benchmark::kMicrosecond);

// Columns as a report names them, some in mixed case.
std::vector<std::string> ColumnNames(int64_t count) {
  std::vector<std::string> names;
  for (int64_t i = 0; i < count; ++i) names.push_back((i % 2 ? "NetAmount" : "custname") + std::to_string(i));
  return names;
}

// An evaluator whose registering of a lower-case name a benchmark may call.
struct TOpenEVAL : qv::TDunmereEVAL {
  using qv::TDunmereEVAL::TDunmereEVAL;
  using qv::TEVAL::RegisterEmptyLowerVar;
};

template <class Fill>
void FillColumnsOnNewEvaluators(benchmark::State& state, Fill fill) {
  qv::TGeneralFunctions gf;
  const auto names = ColumnNames(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto ev = std::make_unique<TOpenEVAL>(nullptr, gf);
    state.ResumeTiming();
    for (size_t i = 0; i < names.size(); ++i) fill(*ev, names[i], i % 2 ? 'n' : 'c');
    benchmark::DoNotOptimize(ev->VarCount());
    state.PauseTiming();
    ev.reset();
    state.ResumeTiming();
  }
}

void BM_ColumnVarsFirstFill(benchmark::State& state) {
  FillColumnsOnNewEvaluators(state, [](qv::TDunmereEVAL& ev, const std::string& name, char type) {
    ev.RegisterColumnVars(name, type);
  });
}
BENCHMARK(BM_ColumnVarsFirstFill)->Arg(6)->Arg(30)->Unit(benchmark::kMicrosecond);

// The fill as it was, near enough: the column's own variable registered by
// name and its name lowered again for the totals; each total registered by
// name (a look-up and a lower-cased copy, where the fill looked it up and
// hashed it again to place it).
void BM_ColumnVarsFirstFillAnchor(benchmark::State& state) {
  static constexpr std::string_view kPrefixes[] = {"group", "tot",  "tot1", "tot2", "tot3", "tot4",
                                                   "tot5",  "tot6", "tot7", "tot8", "tot9", "tot10"};
  FillColumnsOnNewEvaluators(state, [](qv::TDunmereEVAL& ev, const std::string& name, char type) {
    ev.RegisterVar(name, type, "");
    const std::string lower = qv::LowerCase(name);
    std::string total;
    for (const std::string_view prefix : kPrefixes) {
      total.assign(prefix);
      total += lower;
      ev.RegisterVar(total, type, "");
    }
  });
}
BENCHMARK(BM_ColumnVarsFirstFillAnchor)->Arg(6)->Arg(30)->Unit(benchmark::kMicrosecond);

// The fill before the totals' names shared the column's end: the column's
// name lowered once, each total's name assigned and appended in one buffer
// and hashed whole.
void BM_ColumnVarsFirstFill_NamesBuiltEachAnchor(benchmark::State& state) {
  static constexpr std::string_view kPrefixes[] = {"group", "tot",  "tot1", "tot2", "tot3", "tot4",
                                                   "tot5",  "tot6", "tot7", "tot8", "tot9", "tot10"};
  FillColumnsOnNewEvaluators(state, [](TOpenEVAL& ev, const std::string& name, char type) {
    const std::string lower = qv::LowerCase(name);
    ev.RegisterEmptyLowerVar(lower, type);
    std::string total;
    for (const std::string_view prefix : kPrefixes) {
      total.assign(prefix);
      total += lower;
      ev.RegisterEmptyLowerVar(total, type);
    }
  });
}
BENCHMARK(BM_ColumnVarsFirstFill_NamesBuiltEachAnchor)->Arg(6)->Arg(30)->Unit(benchmark::kMicrosecond);

// Twenty rows of two frames: the frame, the parent row and the row of each.
template <class Register>
void WalkRows(benchmark::State& state, Register registerRow) {
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ev(nullptr, gf);
  for (auto _ : state)
    for (int frame = 1; frame <= 2; ++frame)
      for (int row = 1; row <= 10; ++row) registerRow(ev, frame, row);
  benchmark::DoNotOptimize(ev.VarCount());
}

void BM_RowVarsBySpot(benchmark::State& state) {
  WalkRows(state, [](qv::TDunmereEVAL& ev, int frame, int row) {
    ev.RegisterVar(qv::ActiveFrameVar(), frame);
    ev.RegisterVar(qv::ActivePRowVar(), 1);
    ev.RegisterVar(qv::ActiveRowVar(), row);
  });
}
BENCHMARK(BM_RowVarsBySpot)->Unit(benchmark::kMicrosecond);

void BM_RowVarsByNameAnchor(benchmark::State& state) {
  WalkRows(state, [](qv::TDunmereEVAL& ev, int frame, int row) {
    ev.RegisterVar("ActiveFrame", 'n', std::to_string(frame));
    ev.RegisterVar("ActivePRow", 'n', std::to_string(1));
    ev.RegisterVar("ActiveRow", 'n', std::to_string(row));
  });
}
BENCHMARK(BM_RowVarsByNameAnchor)->Unit(benchmark::kMicrosecond);

// Each of the forty fields of FormValues entered, validated and left: three
// registrations from outside in a row.
template <class Register>
void FieldSteps(benchmark::State& state, Register registerStep) {
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ev(nullptr, gf);
  const auto values = FormValues();
  for (const auto& [name, value] : values) ev.RegisterOutsideVar(name, 'c', value);
  for (auto _ : state)
    for (const auto& [name, value] : values)
      for (int step = 0; step < 3; ++step) benchmark::DoNotOptimize(registerStep(ev, name, value));
}

void BM_FieldStepsOutside(benchmark::State& state) {
  FieldSteps(state, [](qv::TEVAL& ev, const std::string& name, const std::string& value) {
    return ev.RegisterOutsideVar(name, 'c', value);
  });
}
BENCHMARK(BM_FieldStepsOutside)->Unit(benchmark::kMicrosecond);

// A marked name's registration as it was: a look-up, then the value.
void BM_FieldStepsOutsideAnchor(benchmark::State& state) {
  FieldSteps(state, [](qv::TEVAL& ev, const std::string& name, const std::string& value) {
    const int idx = ev.VarIndex(name);
    ev.SetVarValue(idx, 'c', value);
    return idx;
  });
}
BENCHMARK(BM_FieldStepsOutsideAnchor)->Unit(benchmark::kMicrosecond);

// The form engine's own names as a build copied them in after the
// session's, and the positions the build indexed them at.
struct TFormOwnNames {
  std::vector<std::string> names;
  std::string types;
  TFormOwnNames() {
    qv::TGeneralFunctions gf;
    qv::TEVAL plain(nullptr, gf);
    qv::TDunmereEVAL form(nullptr, gf);
    names.assign(form.Varlist.begin() + static_cast<std::ptrdiff_t>(plain.VarCount()), form.Varlist.end());
    types = form.VarTypeStr.substr(plain.VarCount());
  }
};

template <bool kCopied>
void FormBuildKept(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  static const TFormOwnNames own;
  std::mutex kinds;
  // Tables with the room a build takes, the index as long as a table's.
  std::vector<std::string> names(48), values(48);
  names.reserve(500);
  values.reserve(500);
  std::vector<int32_t> built(512, 0), index(512, 0);
  for (auto _ : state) {
    qv::TDunmereEVAL ev(nullptr, gf);
    if (kCopied) {
      // The names and values copied in after the session's under the kinds'
      // lock and the index copied over, as the build did; the names erased
      // and the session's index copied back, as the engine went.
      {
        std::lock_guard<std::mutex> lock(kinds);
        names.insert(names.end(), own.names.begin(), own.names.end());
      }
      for (const char type : own.types) values.push_back(type == 'n' ? "0" : "");
      index = built;
      benchmark::DoNotOptimize(index.data());
      names.erase(names.end() - static_cast<std::ptrdiff_t>(own.names.size()), names.end());
      values.erase(values.end() - static_cast<std::ptrdiff_t>(own.names.size()), values.end());
      index = built;
      benchmark::DoNotOptimize(names.data());
      benchmark::DoNotOptimize(values.data());
    }
    benchmark::DoNotOptimize(ev.VarCount());
  }
}
void BM_FormBuildKeptNames(benchmark::State& state) { FormBuildKept<false>(state); }
BENCHMARK(BM_FormBuildKeptNames)->Unit(benchmark::kMicrosecond);
void BM_FormBuildKeptNames_CopiedInAnchor(benchmark::State& state) { FormBuildKept<true>(state); }
BENCHMARK(BM_FormBuildKeptNames_CopiedInAnchor)->Unit(benchmark::kMicrosecond);

// A load action's script lines on a form engine: calls whose arguments and
// results stand alone, and lines copying one variable into another.
template <bool kBracketed>
void LoneOperandLines(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ev(nullptr, gf);
  ev.RegisterVar("qty", 'n', "12");
  qv::TStringList lines;
  // The same lines with each lone operand bracketed: the calls' arguments and
  // each line's value.
  const char* const plain[] = {"a := Upper({form opened})", "b := a", "c := Trim(b)", "d := qty",
                               "e := SubStr(c, 1, 4)", "showmessage(e)"};
  const char* const bracketed[] = {"a := (Upper(({form opened})))", "b := (a)", "c := (Trim((b)))", "d := (qty)",
                                   "e := (SubStr((c), (1), (4)))", "(showmessage((e)))"};
  for (const char* line : kBracketed ? bracketed : plain) lines.Add(line);
  for (auto _ : state) {
    ev.EvalExps(&lines);
    benchmark::DoNotOptimize(ev.Value);
  }
  if (ev.GetVarValue("e") != "FORM") state.SkipWithError("the lines answered otherwise");
}
void BM_LoneOperandLines(benchmark::State& state) { LoneOperandLines<false>(state); }
BENCHMARK(BM_LoneOperandLines)->Unit(benchmark::kMicrosecond);
void BM_LoneOperandLines_BracketedAnchor(benchmark::State& state) { LoneOperandLines<true>(state); }
BENCHMARK(BM_LoneOperandLines_BracketedAnchor)->Unit(benchmark::kMicrosecond);

// An inherited built-in run through the form engine: dispatched once, beside
// the same followed by the form table's miss and the inherited dispatch's
// own preparation of the arguments, as the two dispatches did before.
template <bool kTwice>
void FormDispatch(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ev(nullptr, gf);
  // A table as large as the two dispatch tables were.
  std::unordered_set<std::string> formNames;
  for (size_t i = 0; i < ev.FunctionCount(); ++i) formNames.insert(ev.FunctionAt(i).Fname);
  const std::string name = "upper";
  qv::TParamArray params;
  for (auto _ : state) {
    params[0] = "data loaded";
    params[1] = "~e~";
    std::string result;
    ev.CallFunction(name, params, 1, result);
    if (kTwice) {
      benchmark::DoNotOptimize(formNames.find("upperx"));
      for (std::string& p : params)
        if (p == "~e~") p.clear();
      benchmark::DoNotOptimize(ev.WithheldInDesignMode(name, params));
      benchmark::DoNotOptimize(formNames.find(name));
    }
    benchmark::DoNotOptimize(result);
  }
}
void BM_FormDispatchOnce(benchmark::State& state) { FormDispatch<false>(state); }
BENCHMARK(BM_FormDispatchOnce)->Unit(benchmark::kNanosecond);
void BM_FormDispatchOnce_TwiceAnchor(benchmark::State& state) { FormDispatch<true>(state); }
BENCHMARK(BM_FormDispatchOnce_TwiceAnchor)->Unit(benchmark::kNanosecond);

// The names a script's tokens bring to the function registries: calls of
// the built-ins and of the form's functions, and words that are none.
const std::vector<std::string>& TokenNames() {
  static const std::vector<std::string> names = {"showmessage", "Form", "opened", "upper",   "getvalue",
                                                 "'text",       "iif",  "total",  "qty",     "SetValue"};
  return names;
}

void BM_FunctionRegistryLookup(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ev(nullptr, gf);
  for (auto _ : state)
    for (const std::string& n : TokenNames()) benchmark::DoNotOptimize(ev.FindFunction(n));
}
BENCHMARK(BM_FunctionRegistryLookup)->Unit(benchmark::kNanosecond);

// The same names looked up as before: in case maps of the two registries'
// names, each behind the set of their first letters.
void BM_FunctionRegistryLookup_CaseMapAnchor(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ev(nullptr, gf);
  qv::TEVAL plain(nullptr, gf);
  qv::TCaseMap<size_t> maps[2];
  qv::TCaseStarts starts[2];
  for (size_t i = 0; i < ev.FunctionCount(); ++i) {
    const size_t r = i < plain.FunctionCount() ? 0 : 1;
    maps[r].try_emplace(ev.FunctionAt(i).Fname, i);
    starts[r].Add(ev.FunctionAt(i).Fname);
  }
  for (auto _ : state)
    for (const std::string& n : TokenNames()) {
      const std::string_view name = qv::TrimView(n);
      const size_t* found = nullptr;
      for (int r = 0; r < 2 && !found; ++r)
        if (starts[r].MayHold(name))
          if (auto it = maps[r].find(name); it != maps[r].end()) found = &it->second;
      benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FunctionRegistryLookup_CaseMapAnchor)->Unit(benchmark::kNanosecond);

// Assignments on a form engine whose forty fields came from outside: run as
// a script, beside the same lines evaluated one by one, each assignment's
// outside check done as the run did before (the marked names copied into a
// list, the line's names looked up in it) and its value registered.
const std::vector<std::string>& AssignmentLines() {
  static const std::vector<std::string> lines = {"total := amount1 + amount5", "city := Upper(custcity2)",
                                                 "note := {fixed text}", "label := Trim(note) + city",
                                                 "count := 3 * 4"};
  return lines;
}

template <bool kCopiedNames>
void OutsideAssignments(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ev(nullptr, gf);
  for (const auto& [name, value] : FormValues()) ev.RegisterOutsideVar(name, 'c', value);
  qv::TStringList script;
  for (const std::string& line : AssignmentLines()) script.Add(line);
  // After one run the marks stand still: the positions the run walked.
  ev.EvalExps(&script);
  std::vector<size_t> markedAt;
  for (size_t i = 0; i < ev.VarCount(); ++i)
    if (ev.IsOutsideValue(ev.Varlist[i])) markedAt.push_back(i);
  for (auto _ : state) {
    if (!kCopiedNames) {
      ev.EvalExps(&script);
      continue;
    }
    for (const std::string& line : AssignmentLines()) {
      const size_t assign = line.find(":=");
      const std::string name(qv::TrimView(std::string_view(line).substr(0, assign)));
      const std::string expr = line.substr(assign + 2);
      ev.Evaluate(expr);
      qv::TStringList marked;
      for (const size_t i : markedAt) marked.Add(ev.Varlist[i]);
      benchmark::DoNotOptimize(ev.VarsUsedInExpr(expr, marked).empty());
      ev.RegisterVar(name, ev.ExpressionType, ev.Value);
    }
  }
  if (ev.GetVarValue("label") != "fixed textPUNE 2") state.SkipWithError("the lines answered otherwise");
}
void BM_OutsideAssignments(benchmark::State& state) { OutsideAssignments<false>(state); }
BENCHMARK(BM_OutsideAssignments)->Unit(benchmark::kMicrosecond);
void BM_OutsideAssignments_CopiedNamesAnchor(benchmark::State& state) { OutsideAssignments<true>(state); }
BENCHMARK(BM_OutsideAssignments_CopiedNamesAnchor)->Unit(benchmark::kMicrosecond);

// A form engine built, as every form call builds one, its session switches
// read by their spots; beside the same build followed by the three names
// looked up by name, as the build looked them up before.
template <bool kByName>
void FormBuildSwitchNames(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  for (auto _ : state) {
    qv::TDunmereEVAL ev(nullptr, gf);
    if (kByName)
      for (const char* name : {"qvp_dataexchange", "qvp_multilanguage", "qvp_datemode"})
        benchmark::DoNotOptimize(ev.VarIndex(name));
    benchmark::DoNotOptimize(ev.VarCount());
  }
}
void BM_FormBuildSwitchSpots(benchmark::State& state) { FormBuildSwitchNames<false>(state); }
BENCHMARK(BM_FormBuildSwitchSpots)->Unit(benchmark::kMicrosecond);
void BM_FormBuildSwitchSpots_ByNameAnchor(benchmark::State& state) { FormBuildSwitchNames<true>(state); }
BENCHMARK(BM_FormBuildSwitchSpots_ByNameAnchor)->Unit(benchmark::kMicrosecond);

// The settings and statuses a form call reads by fixed names, ten of them
// as a save reads them: by their spots, as views; beside the same read by
// name into copies, as the calls read them before.
template <bool kByName>
void FixedNamesRead(benchmark::State& state) {
  static const char* const kNames[] = {"qvp_web_sqlexp_val_def_restrad", "onsave", "qvpimagepath",
                                       "qvpattachmentpath", "showsubform", "displayfieldname",
                                       "aftersavestatus", "qvp_timezone", "activeprow", "username"};
  static const std::vector<qv::TVarSpot> spots(std::begin(kNames), std::end(kNames));
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ev(nullptr, gf);
  ev.RegisterVar("onsave", 'c', "s");
  ev.RegisterVar("qvpimagepath", 'c', "/srv/quvex/images/of/the/project/");
  for (auto _ : state)
    for (size_t i = 0; i < spots.size(); ++i) {
      if (kByName) {
        const std::string value = ev.GetVarValue(kNames[i]);
        benchmark::DoNotOptimize(value.data());
      } else {
        const std::string_view value = ev.SpotValue(spots[i]);
        benchmark::DoNotOptimize(value.data());
      }
    }
}
void BM_FixedNamesBySpot(benchmark::State& state) { FixedNamesRead<false>(state); }
BENCHMARK(BM_FixedNamesBySpot)->Unit(benchmark::kNanosecond);
void BM_FixedNamesBySpot_CopiedByNameAnchor(benchmark::State& state) { FixedNamesRead<true>(state); }
BENCHMARK(BM_FixedNamesBySpot_CopiedByNameAnchor)->Unit(benchmark::kNanosecond);

// The names a report page registers by name, as its totals, rows and
// settings have them.
const std::vector<std::string>& PageNames() {
  static const std::vector<std::string> names = {
      "username",    "factor",        "DBRow",         "ActiveCol",        "LastTotal",   "Op_StockQty",
      "Op_StockValue", "Totamount",   "Groupamount",   "Tot1amount",       "Totquantity", "Groupquantity",
      "viewfilter",  "customername",  "pagerow",       "Tot1customername", "fromdate",    "todate"};
  return names;
}

// The names hashed and found in a table holding them after a form's fields
// (fewer names than make its index grow, which places them by Hash again).
template <bool kByteWise>
void PageNamesHashed(benchmark::State& state) {
  const auto hashOf = [](std::string_view name) {
    return kByteWise ? qv::TCaseHash{}(name) : qv::TVarSlots::Hash(name);
  };
  const std::vector<std::string>& names = PageNames();
  std::vector<std::string> list;
  for (int i = 0; i < 120; ++i) list.push_back("field" + std::to_string(i));
  for (const std::string& name : names) list.push_back(qv::LowerCase(name));
  qv::TVarSlots slots;
  for (size_t at = 0; at < list.size(); ++at) slots.Add(list, at, hashOf(list[at]));
  for (auto _ : state)
    for (const std::string& name : names) benchmark::DoNotOptimize(slots.Find(name, list, hashOf(name)));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
void BM_PageNamesHashedAndFound(benchmark::State& state) { PageNamesHashed<false>(state); }
BENCHMARK(BM_PageNamesHashedAndFound)->Unit(benchmark::kNanosecond);
void BM_PageNamesHashedAndFound_ByteWiseAnchor(benchmark::State& state) { PageNamesHashed<true>(state); }
BENCHMARK(BM_PageNamesHashedAndFound_ByteWiseAnchor)->Unit(benchmark::kNanosecond);

}  // namespace
