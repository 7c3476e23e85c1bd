// The form data layer against the PostgreSQL test server, on the large
// fixture form (70 header fields, three grids of 10 fields with 100 rows
// each): submitting the client's values of a request document into the store
// and the expression engine, loading a saved record and answering its form
// data JSON, and a query fill of its first grid (all ten fields mapped, a
// header field depending on the grid) answered through GridToJSON at 250,
// 500 and 1,000 rows. Each beside the database time the manager counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "bench/LargeFormRequest.h"
#include "bench/PgBench.h"
#include "actions/uDoCoreAction.h"
#include "database/uDBTestProject.h"
#include "formdata/uNexoDataObj.h"
#include "formdata/uNexoDataObj_Text.h"
#include "foundation/uNumberText.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "testsupport/TestData.h"
#include "testsupport/TestEnv.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"

namespace {

using namespace qv;

constexpr int kGridRows = 100;

struct Bench {
  Bench() {
    project = std::make_unique<qv::testing::ScratchProject>("postgre");
    project->Load("../posting/posting");
    project->Load("../formdata/formdata");
    project->Load("../transaction/large");
    dbm = project->Manager(true, false);
    dbm->gf.IsService = true;
    dbm->gf.DoDebug.isservice = true;
    dbm->gf.username = "admin";
    dbm->gf.SessionId = "s1";
    dbm->gf.userroles = "default";
    provider = std::make_unique<TQvProvider>(dbm.get());
    pugi::xml_document form;
    form.load_string(qv::testing::TestDataText("/transaction/large.xml").c_str());
    provider->SetStructure("tstructs", "large", "large", form, false);
    pugi::xml_document fill;
    fill.load_string(FillFormText().c_str());
    provider->SetStructure("tstructs", "largefill", "largefill", fill, false);
    request.load_string(RequestText().c_str());
    savedId = SaveOnce();
  }

  // The client's values of a new record: every header field and 100 rows of
  // each grid, with their record-id markers.
  std::string RequestText() {
    TDbCall e;
    e.Dbm = dbm.get();
    e.qvprovider = provider.get();
    e.SetTransid("large");
    return qv::bench::LargeFormRequest(*e.Struct, kGridRows);
  }

  // The large form with fill grids of its first grid (every field mapped
  // from a generated row) and a header field computed from the grid.
  static std::string FillFormText() {
    std::string text = qv::testing::TestDataText("/transaction/large.xml");
    auto replaceIn = [&](const std::string& field, const std::string& what, const std::string& with) {
      const size_t at = text.find("<" + field + " cat=\"field\">");
      text.replace(text.find(what, at), what.size(), with);
    };
    replaceIn("h01", "<a6>accept</a6>", "<a6>calculate</a6><a13>g1f01 * 2</a13>");
    replaceIn("g1f01", "<a7/>", "<a7/><a58>eh01</a58>");
    std::string columns, map;
    for (int c = 1; c <= 10; ++c) {
      const std::string n = (c < 10 ? "0" : "") + std::to_string(c);
      const std::string value = c % 4 == 2 ? "'05/03/2024'" : c % 4 == 0 ? "'text ' || g" : "g";
      columns += (c > 1 ? ", " : "") + value + " as c" + n;
      map += "<g1f" + n + ">c" + n + "</g1f" + n + ">";
    }
    std::string fills;
    for (int rows : {250, 500, 1000})
      fills += "<fg" + std::to_string(rows) + " cat=\"fillgrid\"><a4>Rows " + std::to_string(rows) +
               "</a4><a5>select " + columns + " from generate_series(1, " + std::to_string(rows) +
               ") g</a5><a6>dc2</a6><a7>" + map + "</a7></fg" + std::to_string(rows) + ">";
    text.insert(text.rfind("</root>"), fills);
    return text;
  }

  std::unique_ptr<TNexoDataObj> DataObj(const std::string& form = "large") {
    auto d = std::make_unique<TNexoDataObj>();
    d->dbm = dbm.get();
    d->QvProvider = provider.get();
    d->XMLDoc = &request;
    d->CreateAndSetDbCall(form, "", nullptr);
    return d;
  }

  double SaveOnce() {
    auto d = DataObj();
    d->SubmitClientValuesToSD();
    TDbCall& e = *d->DbCall;
    const std::string invalid = e.ValidateData();
    if (!invalid.empty()) throw std::runtime_error(invalid);
    dbm->StartTransaction("proj");
    e.SaveData();
    dbm->Commit("proj");
    return e.LastSavedId;
  }

  std::unique_ptr<qv::testing::ScratchProject> project;
  std::unique_ptr<TDBManager> dbm;
  std::unique_ptr<TQvProvider> provider;
  pugi::xml_document request;
  double savedId = 0;
};

Bench* Fixture(benchmark::State& state) { return qv::bench::PgFixture<Bench>(state); }

using qv::bench::Ms;

// The wall time and the statements' time the manager counted over the timed
// parts; db_ms and own_ms per iteration.
struct Timing {
  explicit Timing(TDBManager& m) : dbm(m) {}
  void Start() {
    db = dbm.gf.dbtimetaken;
    start = std::chrono::steady_clock::now();
  }
  void Stop() {
    totalMs += Ms(std::chrono::steady_clock::now() - start);
    dbMs += dbm.gf.dbtimetaken - db;
  }
  void Report(benchmark::State& state) const {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["db_ms"] = dbMs / iterations;
    state.counters["own_ms"] = (totalMs - dbMs) / iterations;
  }
  TDBManager& dbm;
  std::chrono::steady_clock::time_point start;
  int db = 0;
  double totalMs = 0, dbMs = 0;
};

void BM_SubmitLargeFormValues(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  Timing timing(*bench->dbm);
  for (auto _ : state) {
    state.PauseTiming();
    auto d = bench->DataObj();
    state.ResumeTiming();
    timing.Start();
    d->SubmitClientValuesToSD();
    timing.Stop();
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
  timing.Report(state);
}
BENCHMARK(BM_SubmitLargeFormValues)->Unit(benchmark::kMillisecond);

// Per iteration a fresh data object of `form` with its action engine; timed:
// `work` (the engine's part), then `write` (the answer's writers), then the
// answer joined. Reports the answer's size and, of own_ms, the writers' time.
void RunAndAnswer(benchmark::State& state, const std::string& form,
                  const std::function<void(TNexoDataObj&)>& work,
                  const std::function<void(TNexoDataObj&)>& write) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  Timing timing(*bench->dbm);
  size_t answerSize = 0;
  double answerMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto d = bench->DataObj(form);
    d->CreateActionObj(form, "tstructs");
    state.ResumeTiming();
    timing.Start();
    work(*d);
    const auto worked = std::chrono::steady_clock::now();
    write(*d);
    d->EndDataJSON();
    answerSize = d->GetJSON().size();
    answerMs += Ms(std::chrono::steady_clock::now() - worked);
    timing.Stop();
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
  timing.Report(state);
  state.counters["answer_kb"] = static_cast<double>(answerSize) / 1024;
  state.counters["answer_ms"] = answerMs / static_cast<double>(state.iterations());
}

// The load of the saved record, then every value written.
void BM_LoadLargeRecordAndAnswer(benchmark::State& state) {
  Bench* bench = Fixture(state);
  if (!bench) return;
  RunAndAnswer(
      state, "large", [&](TNexoDataObj& d) { d.DbCall->LoadDataForWeb(bench->savedId); },
      [](TNexoDataObj& d) {
        for (const auto& rec : d.DbCall->StoreData->FieldList)
          if (rec->fld && rec->RowNo > 0) d.FieldToJSON(rec->fld, rec.get(), -1);
      });
}
BENCHMARK(BM_LoadLargeRecordAndAnswer)->Unit(benchmark::kMillisecond);

// A query fill of range(0) rows into the first grid with the refresh of the
// header field that depends on it, then the grid's answer through GridToJSON.
void BM_QueryFillAndGridToJSON(benchmark::State& state) {
  const std::string fill = "fg" + std::to_string(state.range(0));
  const size_t rows = static_cast<size_t>(state.range(0));
  RunAndAnswer(
      state, "largefill", [&](TNexoDataObj& d) { d.DbCall->DoFillgrid(fill); },
      [&](TNexoDataObj& d) {
        if (static_cast<size_t>(d.DbCall->StoreData->RowCount(2)) != rows)
          state.SkipWithError("the fill wrote another row count");
        d.GridToJSON(2, true, false, -1);
      });
}
BENCHMARK(BM_QueryFillAndGridToJSON)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// The field nodes of a small saved order as its load answers them (a header
// of seven fields, one a drop-down with its ids, one a remark with a quote
// and a line break; two grid rows of three fields), written into a frame's
// text that keeps its room from call to call. The anchor does what the
// writer did before: the value copied and marked into a text of its own, and
// the row and ids made texts for every field.
struct TNodeValue {
  std::string name, value;
  int row;  // 0 for a header field
  bool ids;
  double id, oldid;
};

const std::vector<TNodeValue>& OrderNodes() {
  static const std::vector<TNodeValue> nodes{
      {"docno", "A-1", 0, false, 0, 0},           {"customer", "Alpha Stores", 0, true, 1, 1},
      {"custcity", "Pune", 0, false, 0, 0},       {"amount", "12.50", 0, false, 0, 0},
      {"docdate", "05/03/2024", 0, false, 0, 0},  {"status", "Open", 0, false, 0, 0},
      {"remarks", "say \"hi\"\r\nthen go", 0, false, 0, 0},
      {"item", "bolt", 1, false, 0, 0},          {"qty", "2", 1, false, 0, 0},
      {"rate", "1.25", 1, false, 0, 0},          {"item", "nut", 2, false, 0, 0},
      {"qty", "5", 2, false, 0, 0},              {"rate", "0.75", 2, false, 0, 0}};
  return nodes;
}

void BM_FieldNodeTexts(benchmark::State& state) {
  using namespace formjson;
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const TNodeValue& n : OrderNodes()) {
      char row[16];
      const std::string_view rowText = n.row ? IntText(row, n.row) : std::string_view("0");
      out += '{';
      Member(out, "n", n.name, true);
      MarkedMember(out, "v", n.value, true);
      Member(out, "r", rowText);
      if (n.ids) {
        Member(out, "idcol", "yes");
        Member(out, "id", FloatToText(n.id));
        Member(out, "oldid", FloatToText(n.oldid));
      }
      Member(out, "t", n.ids ? "c" : "s");
      out += "},";
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FieldNodeTexts);

void BM_FieldNodeTexts_CopiedTextsAnchor(benchmark::State& state) {
  struct Texts {
    std::string value, row, id, oldid;
  };
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const TNodeValue& n : OrderNodes()) {
      Texts t;
      t.value = n.value;
      t.row = n.row ? std::to_string(n.row) : "0";
      t.id = FloatToText(n.id);
      t.oldid = FloatToText(n.oldid);
      const std::string value = formjson::FieldValueText(t.value);
      const std::string type = n.ids ? "c" : "s";
      out += '{';
      formjson::Member(out, "n", n.name, true);
      formjson::Member(out, "v", value);
      formjson::Member(out, "r", t.row);
      if (n.ids) {
        formjson::Member(out, "idcol", "yes");
        formjson::Member(out, "id", t.id);
        formjson::Member(out, "oldid", t.oldid);
      }
      formjson::Member(out, "t", type);
      out += "},";
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FieldNodeTexts_CopiedTextsAnchor);

// A select field's node and its drop-down value nodes (id~name, the city a
// dependent takes) as the frame's text gets them: written straight behind
// the field's node, against the anchor's text of their own copied after it.
struct TChoice {
  std::string id, name, city;
};

const std::vector<TChoice>& Choices() {
  static const std::vector<TChoice> choices{{"1", "Alpha Stores", "Pune"},
                                            {"2", "Beta \"Traders\"", "Delhi"},
                                            {"3", "Gamma Mart", "Chennai"},
                                            {"4", "Delta Supplies", "Mumbai"}};
  return choices;
}

void AppendChoices(std::string& nodes) {
  for (const TChoice& c : Choices()) {
    nodes += "{\"v\":\"";
    nodes += c.id;
    nodes += '~';
    formjson::AppendMarked(nodes, c.name, false);
    nodes += '"';
    formjson::Member(nodes, "t", "dv");
    nodes += ",\"dp\":\"";
    formjson::AppendMarked(nodes, c.city, false);
    nodes += "\"},";
  }
}

void SelectFieldNode(std::string& out) {
  out += '{';
  formjson::Member(out, "n", "customer", true);
  formjson::Member(out, "v", "Alpha Stores");
  formjson::Member(out, "r", "0");
  formjson::Member(out, "dpm", "custcity");
  formjson::Member(out, "t", "c");
  out += "},";
}

void BM_DropDownNodesInPlace(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    SelectFieldNode(out);
    AppendChoices(out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DropDownNodesInPlace);

void BM_DropDownNodes_OwnTextAnchor(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    std::string nodes;
    AppendChoices(nodes);
    SelectFieldNode(out);
    out += nodes;
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DropDownNodes_OwnTextAnchor);

}  // namespace
