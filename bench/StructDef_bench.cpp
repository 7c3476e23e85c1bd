// Building a form definition: the whole build of a large form (100 fields,
// 3 grids), its parse alone, the copy a later call makes of the kept build
// instead, the reset and reuse of a build an earlier call gave back (after
// a load changed it, beside an anchor copying it all back, as before), the
// on-demand build a quick form load makes, the comparison of a field's
// values a reset makes (beside an anchor comparing member by member, as
// before, and one comparing the texts by their own ==, as after that), the
// comparison of the definition's own values (beside an anchor by their own
// ==, as before), and name lookups (the index over the fields' own names
// beside an anchor keeping a map of copied names, as before).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "metadata/uQvProvider.h"
#include "structure/uNameIndex.h"
#include "structure/uStructDef.h"
#include "structure/uStructTestBackend.h"
#include "testsupport/TestData.h"

namespace {

std::string LargeFormText() {
  std::string text;
  qv::ReadFileText(qv::JoinPath(qv::testing::TestDataDir(), "structures/large_form.xml"), text);
  return text;
}

qv::TXmlDocPtr Parse(const std::string& text) {
  auto doc = std::make_shared<pugi::xml_document>();
  doc->load_string(text.c_str());
  return doc;
}

// A service call's provider, so that fields carry their dcno; its connection
// is a driver double, so no server is needed.
qv::TQvProvider* ServiceState() {
  static qv::TDBManager dbm;
  static std::unique_ptr<qv::TQvProvider> provider;
  if (!provider) {
    qv::testing::AttachListBackend(dbm);
    dbm.gf.IsService = true;
    provider = std::make_unique<qv::TQvProvider>(&dbm);
  }
  return provider.get();
}

void BM_FullBuild(benchmark::State& state) {
  qv::TQvProvider* provider = ServiceState();
  const std::string text = LargeFormText();
  for (auto _ : state) {
    qv::TStructDef sd(provider, "bigform", "", "", Parse(text));
    benchmark::DoNotOptimize(sd.flds.size());
  }
}
BENCHMARK(BM_FullBuild);

void BM_Parse(benchmark::State& state) {
  const std::string text = LargeFormText();
  for (auto _ : state) benchmark::DoNotOptimize(Parse(text));
}
BENCHMARK(BM_Parse);

// What a warm call does in place of BM_FullBuild: copies the kept build.
void BM_CopyOfKeptBuild(benchmark::State& state) {
  qv::TQvProvider* provider = ServiceState();
  const qv::TStructDef kept(provider, "bigform", "", "", Parse(LargeFormText()));
  for (auto _ : state) {
    std::unique_ptr<qv::TStructDef> copy = kept.Clone(provider);
    benchmark::DoNotOptimize(copy->flds.size());
  }
}
BENCHMARK(BM_CopyOfKeptBuild);

// What a warm call does now in place of BM_CopyOfKeptBuild: the build an
// earlier call gave back, reset to the kept one, bound to the next call.
void BM_ReuseOfGivenBackBuild(benchmark::State& state) {
  qv::TQvProvider* provider = ServiceState();
  const qv::TStructDef kept(provider, "bigform", "", "", Parse(LargeFormText()));
  std::unique_ptr<qv::TStructDef> build = kept.Clone(provider);
  for (auto _ : state) {
    build->ResetTo(kept);
    build->BindToCall(provider);
    benchmark::DoNotOptimize(build->flds.size());
  }
}
BENCHMARK(BM_ReuseOfGivenBackBuild);

// What a load changes in its build: each field's value index, the grids'
// rows and answer, one field's caption.
void LikeALoad(qv::TStructDef& build) {
  for (const auto& f : build.flds) f->DataRows.Add("0");
  for (const auto& f : build.frames) {
    f->HasDataRows = f->AsGrid;
    f->jsonstr = "{\"n\":\"x\"}";
  }
  build.flds[0]->Caption += " changed";
}

// A load's build given back: reset to the kept one and bound to the next call.
void BM_ReuseAfterALoad(benchmark::State& state) {
  qv::TQvProvider* provider = ServiceState();
  const qv::TStructDef kept(provider, "bigform", "", "", Parse(LargeFormText()));
  std::unique_ptr<qv::TStructDef> build = kept.Clone(provider);
  for (auto _ : state) {
    LikeALoad(*build);
    build->ResetTo(kept);
    build->BindToCall(provider);
    benchmark::DoNotOptimize(build->flds.size());
  }
}
BENCHMARK(BM_ReuseAfterALoad);

// The anchor of BM_ReuseAfterALoad: every value and record copied back, as
// the reset did before (less its copy of the name indexes, which the bench
// cannot reach; the build before measured it at about 45 k instructions of
// this form's 181 k).
void BM_ReuseAfterALoad_CopyEverythingAnchor(benchmark::State& state) {
  qv::TQvProvider* provider = ServiceState();
  const qv::TStructDef kept(provider, "bigform", "", "", Parse(LargeFormText()));
  std::unique_ptr<qv::TStructDef> build = kept.Clone(provider);
  for (auto _ : state) {
    LikeALoad(*build);
    static_cast<qv::TStructDefValues&>(*build) = kept;
    for (size_t i = 0; i < kept.flds.size(); ++i) {
      static_cast<qv::TFldDef&>(*build->flds[i]) = *kept.flds[i];
      build->flds[i]->QSelect.reset();
    }
    for (size_t i = 0; i < kept.frames.size(); ++i) *build->frames[i] = *kept.frames[i];
    for (size_t i = 0; i < kept.fgs.size(); ++i) {
      static_cast<qv::TFgDef&>(*build->fgs[i]) = *kept.fgs[i];
      build->fgs[i]->q.reset();
    }
    for (size_t i = 0; i < kept.popgrids.size(); ++i) *build->popgrids[i] = *kept.popgrids[i];
    build->BindToCall(provider);
    benchmark::DoNotOptimize(build->flds.size());
  }
}
BENCHMARK(BM_ReuseAfterALoad_CopyEverythingAnchor);

// What a reset asks of each field of a build a call left unchanged: whether
// it holds the kept values, its numbers and flags compared as one block.
void BM_SameFieldValues(benchmark::State& state) {
  const qv::TStructDef kept(ServiceState(), "bigform", "", "", Parse(LargeFormText()));
  std::unique_ptr<qv::TStructDef> build = kept.Clone(nullptr);
  for (auto _ : state)
    for (size_t i = 0; i < kept.flds.size(); ++i)
      benchmark::DoNotOptimize(qv::SameValues(*build->flds[i], *kept.flds[i]));
}
BENCHMARK(BM_SameFieldValues);

// The anchor of BM_SameFieldValues: member by member, as the reset compared before.
void BM_SameFieldValues_MemberwiseAnchor(benchmark::State& state) {
  const qv::TStructDef kept(ServiceState(), "bigform", "", "", Parse(LargeFormText()));
  std::unique_ptr<qv::TStructDef> build = kept.Clone(nullptr);
  for (auto _ : state)
    for (size_t i = 0; i < kept.flds.size(); ++i)
      benchmark::DoNotOptimize(static_cast<const qv::TFldDef&>(*build->flds[i]) == *kept.flds[i]);
}
BENCHMARK(BM_SameFieldValues_MemberwiseAnchor);

// The anchor of BM_SameFieldValues as the reset compared before its texts
// were compared member by member from one list: the numbers and flags as
// one block, the texts, lists and links by their own ==.
void BM_SameFieldValues_TextsByTheirOwnEqualAnchor(benchmark::State& state) {
  const qv::TStructDef kept(ServiceState(), "bigform", "", "", Parse(LargeFormText()));
  std::unique_ptr<qv::TStructDef> build = kept.Clone(nullptr);
  for (auto _ : state)
    for (size_t i = 0; i < kept.flds.size(); ++i) {
      const qv::TFld& a = *build->flds[i];
      const qv::TFld& b = *kept.flds[i];
      benchmark::DoNotOptimize(
          std::memcmp(static_cast<const qv::TFldScalars*>(&a), static_cast<const qv::TFldScalars*>(&b),
                      sizeof(qv::TFldScalars)) == 0 &&
          static_cast<const qv::TFldTexts&>(a) == static_cast<const qv::TFldTexts&>(b));
    }
}
BENCHMARK(BM_SameFieldValues_TextsByTheirOwnEqualAnchor);

// What a reset asks of the definition's own values in a build a call left
// unchanged: its numbers and flags compared as one block, its texts and
// lists member by member.
void BM_SameDefinitionValues(benchmark::State& state) {
  const qv::TStructDef kept(ServiceState(), "bigform", "", "", Parse(LargeFormText()));
  std::unique_ptr<qv::TStructDef> build = kept.Clone(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(qv::SameValues(*build, kept));
}
BENCHMARK(BM_SameDefinitionValues);

// The anchor of BM_SameDefinitionValues: by the values' own ==, as before.
void BM_SameDefinitionValues_OwnEqualAnchor(benchmark::State& state) {
  const qv::TStructDef kept(ServiceState(), "bigform", "", "", Parse(LargeFormText()));
  std::unique_ptr<qv::TStructDef> build = kept.Clone(nullptr);
  for (auto _ : state)
    benchmark::DoNotOptimize(static_cast<const qv::TStructDefValues&>(*build) ==
                             static_cast<const qv::TStructDefValues&>(kept));
}
BENCHMARK(BM_SameDefinitionValues_OwnEqualAnchor);

// A quick form load naming three fields, then every field looked up once.
void BM_OnDemandBuild(benchmark::State& state) {
  qv::TQvProvider* provider = ServiceState();
  const std::string text = LargeFormText();
  auto served = Parse(text);
  { qv::TStructDef full(provider, "bigform", "", "", served); }
  std::string xml;
  {
    struct Sink : pugi::xml_writer {
      std::string* out;
      void write(const void* data, size_t size) override {
        out->append(static_cast<const char*>(data), size);
      }
    } sink;
    sink.out = &xml;
    served->save(sink);
  }
  const bool lookUpAll = state.range(0) != 0;
  for (auto _ : state) {
    qv::TStructDef sd(provider, "bigform", Parse(xml));
    sd.CreateSelectedFlds("fload", "bigform", "f005,f050,f090", "", "", "");
    if (lookUpAll)
      for (int i = 1; i <= 100; ++i)
        benchmark::DoNotOptimize(sd.GetField("F" + std::to_string(1000 + i).substr(1)));
    benchmark::DoNotOptimize(sd.flds.size());
  }
}
BENCHMARK(BM_OnDemandBuild)->Arg(0)->Arg(1);

void BM_GetField(benchmark::State& state) {
  qv::TQvProvider* provider = ServiceState();
  qv::TStructDef sd(provider, "bigform", "", "", Parse(LargeFormText()));
  int i = 0;
  const std::string names[] = {"f001", "F050", "f100", "missing"};
  for (auto _ : state) benchmark::DoNotOptimize(sd.GetField(names[i++ & 3]));
}
BENCHMARK(BM_GetField);

// The field index as it was: a case-blind map of copied names, each hit
// checked against the list's own name.
struct NamesOf {
  static size_t Size(const std::vector<std::string>& l) { return l.size(); }
  static std::string_view Key(const std::vector<std::string>& l, size_t i) { return l[i]; }
};

class MapFirstIndexAnchor {
 public:
  int Find(const std::vector<std::string>& list, std::string_view name) {
    if (covered_ != list.size()) {
      map_.clear();
      covered_ = list.size();
      for (size_t i = 0; i < covered_; ++i) map_.try_emplace(list[i], static_cast<int>(i));
    }
    auto it = map_.find(name);
    const int at = it == map_.end() ? -1 : it->second;
    return at >= 0 && !qv::SameText(list[static_cast<size_t>(at)], name) ? -2 : at;
  }

 private:
  std::unordered_map<std::string, int, qv::CaseInsensitiveHash, qv::CaseInsensitiveEqual> map_;
  size_t covered_ = 0;
};

// A save's field look-ups: 100 fields, names asked in another case, one in
// five missing.
std::vector<std::string> LookupFields() {
  std::vector<std::string> names;
  for (int i = 1; i <= 100; ++i) names.push_back("orderfield" + std::to_string(i));
  return names;
}

std::vector<std::string> LookupAsked() {
  std::vector<std::string> asked;
  for (int i = 1; i <= 100; i += 5) {
    asked.push_back("OrderField" + std::to_string(i));
    asked.push_back("ORDERFIELD" + std::to_string(i + 1));
    asked.push_back("orderField" + std::to_string(i + 2));
    asked.push_back("orderfield" + std::to_string(i + 3));
    asked.push_back("nofield" + std::to_string(i));
  }
  return asked;
}

template <class Index>
void FieldLookups(benchmark::State& state) {
  const std::vector<std::string> names = LookupFields(), asked = LookupAsked();
  Index index;
  for (auto _ : state)
    for (const std::string& name : asked) benchmark::DoNotOptimize(index.Find(names, name));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(asked.size()));
}

void BM_FieldIndexLookups(benchmark::State& state) {
  FieldLookups<qv::TFirstIndex<std::vector<std::string>, NamesOf>>(state);
}
BENCHMARK(BM_FieldIndexLookups);

void BM_FieldIndexLookups_MapAnchor(benchmark::State& state) { FieldLookups<MapFirstIndexAnchor>(state); }
BENCHMARK(BM_FieldIndexLookups_MapAnchor);

}  // namespace
