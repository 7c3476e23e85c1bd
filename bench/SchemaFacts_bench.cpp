// The schema facts' work in a call. A save's empty row of a table whose
// columns the facts hold: the store takes one for its primary table as it is
// made and one for each new row's first write; beside it, the anchors make
// the same result column by column, and with the columns copied whole after
// a second look-up, as the facts did before. And the tables a form's
// definition read sends (below).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uSchemaFacts.h"
#include "platform/sql/SqlResult.h"

namespace {

using namespace qv;

// A header table of the load's size: its own columns and the standard ones.
std::vector<qv::sql::Column> HeaderColumns(int own) {
  std::vector<qv::sql::Column> columns;
  for (const char* name : {"fdhdrid", "cancel", "sourceid", "mapname", "username", "modifiedon",
                           "createdby", "createdon", "wkid", "app_level", "app_desc", "app_slevel",
                           "cancelremarks", "wfroles", "siteno", "transid"})
    columns.push_back({name, qv::sql::FieldKind::Character, 1043, 50});
  for (int i = 0; i < own; ++i)
    columns.push_back({"field" + std::to_string(i), qv::sql::FieldKind::Character, 1043, 50});
  return columns;
}

constexpr TSchemaStamp kStamp{nullptr, 1};

void BM_EmptyRows(benchmark::State& state) {
  TSchemaFacts facts;
  facts.Note("demo.fdhdr", HeaderColumns(static_cast<int>(state.range(0))), kStamp);
  for (auto _ : state) benchmark::DoNotOptimize(facts.EmptyRows("demo.fdhdr", kStamp));
}
BENCHMARK(BM_EmptyRows)->Arg(8)->Arg(64);

void BM_EmptyRows_ColumnByColumnAnchor(benchmark::State& state) {
  TSchemaFacts facts;
  const std::vector<qv::sql::Column> columns = HeaderColumns(static_cast<int>(state.range(0)));
  facts.Note("demo.fdhdr", columns, kStamp);
  for (auto _ : state) {
    // The fact's look-up as before, then the copy one column at a time.
    benchmark::DoNotOptimize(facts.Fact("demo.fdhdr", kStamp));
    auto rows = std::make_unique<qv::sql::Result>();
    for (const qv::sql::Column& c : columns) rows->AddColumn(c);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_EmptyRows_ColumnByColumnAnchor)->Arg(8)->Arg(64);

void BM_EmptyRows_CopiedAnchor(benchmark::State& state) {
  TSchemaFacts facts;
  const std::vector<qv::sql::Column> columns = HeaderColumns(static_cast<int>(state.range(0)));
  facts.Note("demo.fdhdr", columns, kStamp);
  const std::map<std::string, const std::vector<qv::sql::Column>*> byName{{"demo.fdhdr", &columns}};
  for (auto _ : state) {
    // The fact's look-up, the name lowered again for the columns, and their copy.
    benchmark::DoNotOptimize(facts.Fact("demo.fdhdr", kStamp));
    auto rows = std::make_unique<qv::sql::Result>(*byName.at(LowerCase("demo.fdhdr")));
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_EmptyRows_CopiedAnchor)->Arg(8)->Arg(64);

// What a definition read takes of the tables its form noted: the list and
// the parameter that sends them. The anchor copies the list and makes the
// parameter from it, as each read did before.
std::vector<std::string> LoadFormTables() {
  return {"demo.fdhdr", "demo.fditems", "demo.fdordattach", "qvafterrules", "qvafterrulesdetail"};
}

void BM_FormTablesRead(benchmark::State& state) {
  TSchemaFacts::NoteFormTables("bench", "fdord", LoadFormTables());
  for (auto _ : state) {
    const auto noted = TSchemaFacts::FormTables("bench", "fdord");
    benchmark::DoNotOptimize(noted->parameter.data());
  }
}
BENCHMARK(BM_FormTablesRead);

void BM_FormTablesRead_ParameterEachReadAnchor(benchmark::State& state) {
  TSchemaFacts::NoteFormTables("bench", "fdord", LoadFormTables());
  for (auto _ : state) {
    const std::vector<std::string> tables = TSchemaFacts::FormTables("bench", "fdord")->tables;
    benchmark::DoNotOptimize(TSchemaFacts::TablesParameter(tables));
  }
}
BENCHMARK(BM_FormTablesRead_ParameterEachReadAnchor);

// The look-up of a kept parse of the catalogue's text (five tables of 20
// columns), as a definition read makes it on each call: by the text itself,
// beside the anchor's key made of the describing function's bytes and a copy
// of the text, as it was made before. Both maps hold the one text.
std::string CatalogText() {
  std::string text;
  for (int t = 0; t < 5; ++t) {
    text += (t ? "\x1e" : "") + std::string("demo.table") + std::to_string(t) + "\x1f+";
    for (int c = 0; c < 20; ++c) text += (c ? "\x1c" : "") + ("column" + std::to_string(c)) + "\x1d" + "1043\x1d" + "54";
  }
  return text;
}

using TDescribe = qv::sql::Column (*)(const std::string&, unsigned, int);
qv::sql::Column DescribeColumn(const std::string& name, unsigned, int) { return {name}; }

void BM_KeptTextLookUp(benchmark::State& state) {
  const std::string text = CatalogText();
  const TDescribe describe = &DescribeColumn;
  std::mutex mutex;
  std::unordered_map<std::string, TDescribe> byText{{text, describe}};
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = byText.find(text);
    benchmark::DoNotOptimize(it != byText.end() && it->second == describe);
  }
}
BENCHMARK(BM_KeptTextLookUp);

void BM_KeptTextLookUp_KeyCopiedAnchor(benchmark::State& state) {
  const std::string text = CatalogText();
  const TDescribe describe = &DescribeColumn;
  std::mutex mutex;
  std::unordered_map<std::string, int> byText{
      {std::string(reinterpret_cast<const char*>(&describe), sizeof describe) + text, 1}};
  for (auto _ : state) {
    std::string key(reinterpret_cast<const char*>(&describe), sizeof describe);
    key += text;
    std::lock_guard<std::mutex> lock(mutex);
    benchmark::DoNotOptimize(byText.find(key));
  }
}
BENCHMARK(BM_KeptTextLookUp_KeyCopiedAnchor);

}  // namespace
