// Execute of a 500-step action against the PostgreSQL test server: 100
// blocks of an expression condition, a "refresh" task, a text comparison, a
// "field access" task over a grid field of a 100-row grid and an end step,
// with one block's refresh replaced by a script task; the reply buffers are
// closed in every run. Beside it, the same evaluations made directly on the
// core parser: the parser's share of the run. Both report their time per
// step and the database time the manager counted. Last, a form call's engine
// made, lent the form's parser and freed, beside its anchor.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "bench/PgBench.h"
#include "actions/uDoCoreAction.h"
#include "base/uXmlEscape.h"
#include "database/uDBTestProject.h"
#include "expression/uDunmereEval.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;

constexpr int kBlocks = 100;
constexpr int kSteps = kBlocks * 5;
constexpr int kGridRows = 100;
const char* const kScript[] = {"t := qty * 2", "if t > 10", "u := {big}", "else", "u := {small}", "end"};

std::string ActionText() {
  std::string text = "<act1 localnum=\"1\">";
  for (int b = 0; b < kBlocks; ++b) {
    text += "<c op=\"0\" exprset=\"qty - qty &gt; 5\"/>";
    if (b == kBlocks / 2) {
      text += "<s op=\"5\" task=\"user defined task\"><p op=\"7\"><script>";
      int i = 0;
      for (const char* line : kScript) {
        const std::string tag = "l" + std::to_string(i++);
        text += "<" + tag + ">" + XmlEscaped(line) + "</" + tag + ">";
      }
      text += "</script></p></s>";
    } else {
      text += "<s op=\"5\" task=\"refresh\"><p op=\"7\"><v>dc2</v></p></s>";
    }
    text += "<c op=\"3\">status = Open</c>";
    text += "<s op=\"5\" task=\"field access\"><p op=\"7\"><dcvalues><i n=\"dc2\" v=\"show\"/></dcvalues>"
            "<fieldvalues><i n=\"item\" v=\"disable\"/><i n=\"customer\" v=\"readonly\"/></fieldvalues>"
            "</p></s>";
    text += "<e op=\"8\"/>";
  }
  return text + "</act1>";
}

struct ActionFixture {
  ActionFixture() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../metadata/provider");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    dbm->gf.userroles = "default";
    provider = std::make_unique<TQvProvider>(dbm.get());
    std::ifstream in(qv::testing::TestDataDir() + "/transaction/sorder.xml");
    std::stringstream xmlText;
    xmlText << in.rdbuf();
    auto doc = std::make_shared<pugi::xml_document>();
    doc->load_string(xmlText.str().c_str());
    sdef = std::make_unique<TStructDef>(provider.get(), "", "", "", doc);
    store = std::make_unique<TStoreData>(sdef.get(), sdef->Transid);
    for (int row = 1; row <= kGridRows; ++row) store->SubmitValue("item", row, "i" + std::to_string(row), "", 0, 0, 0);
    store->SubmitValue("customer", 1, "c1", "", 0, 0, 0);
    engine = std::make_unique<TDoCoreAction>(provider.get());
    engine->StoreData = store.get();
    engine->SDef = sdef.get();
    engine->stype = "tstructs";
    SetVariables(*engine->CoreParser);
    action.load_string(ActionText().c_str());
    engine->root = action.document_element();
  }
  static void SetVariables(TEVAL& parser) {
    parser.RegisterVar("qty", 'n', "12");
    parser.RegisterVar("status", 'c', "Open");
  }
  // One run with fresh buffers, closed into one answer.
  size_t Run() {
    engine->cmdnode = TDoCoreAction::kCommandOpening;
    engine->msgnode = TDoCoreAction::kMessageOpening;
    engine->formControlNode = TDoCoreAction::kFormControlOpening;
    engine->VisibleDCs.clear();
    engine->checkFillGrid.clear();
    engine->Execute();
    std::string answer, kept;
    engine->CloseFormControlNode(answer, false);
    engine->CloseCommandNode(answer, {}, kept);
    engine->CloseMessageNode(answer);
    return answer.size();
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TDoCoreAction> engine;
  pugi::xml_document action;
};

ActionFixture* Fixture(benchmark::State& state) { return qv::bench::PgFixture<ActionFixture>(state); }

void Report(benchmark::State& state, const ActionFixture& f, int dbBefore) {
  state.counters["per_step"] = benchmark::Counter(kSteps, benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
  state.counters["db_ms"] = benchmark::Counter(f.dbm->gf.dbtimetaken - dbBefore, benchmark::Counter::kAvgIterations);
}

void BM_Execute500Steps(benchmark::State& state) {
  ActionFixture* f = Fixture(state);
  if (!f) return;
  const int before = f->dbm->gf.dbtimetaken;
  size_t bytes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bytes = f->Run());
  Report(state, *f, before);
  state.counters["answer_kb"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_Execute500Steps)->Unit(benchmark::kMicrosecond);

// What the core parser does for that action: the 100 expression
// conditions, the 100 variable reads of the comparisons and the script.
void BM_ParserShareOf500Steps(benchmark::State& state) {
  ActionFixture* f = Fixture(state);
  if (!f) return;
  TDunmereEVAL parser(f->provider.get());
  ActionFixture::SetVariables(parser);
  TStringList script;
  for (const char* line : kScript) script.Add(line);
  const int before = f->dbm->gf.dbtimetaken;
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b) {
      parser.GetVarValue("qty");
      parser.Evaluate(" qty > 5");
      benchmark::DoNotOptimize(parser.GetVarValue("status"));
    }
    parser.ExprSet = &script;
    parser.EvalExprSet(0);
    parser.ExprSet = nullptr;
  }
  Report(state, *f, before);
}
BENCHMARK(BM_ParserShareOf500Steps)->Unit(benchmark::kMicrosecond);

// A form call's engine: made, lent the form's parser for the call's actions,
// given it back and freed. The engine builds its own parser only when it is
// read; the anchor reads it at once, as the engine did when it built one in
// its constructor.
void FormCallEngine(benchmark::State& state, bool ownAtOnce) {
  ActionFixture* f = Fixture(state);
  if (!f) return;
  TDunmereEVAL form(f->provider.get());
  for (auto _ : state) {
    TDoCoreAction engine(f->provider.get());
    if (ownAtOnce) benchmark::DoNotOptimize(engine.CoreParser.Get());
    engine.SetParser(&form);
    engine.ReSetParser();
    benchmark::DoNotOptimize(engine.CoreParser.Peek());
  }
}
void BM_FormCallEngine(benchmark::State& state) { FormCallEngine(state, false); }
void BM_FormCallEngineOwnParserAtOnce_Anchor(benchmark::State& state) { FormCallEngine(state, true); }
BENCHMARK(BM_FormCallEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormCallEngineOwnParserAtOnce_Anchor)->Unit(benchmark::kMicrosecond);

}  // namespace
