// The statement texts of the definition reads, made once per engine spelling
// and kept on the thread. Beside each, the anchor builds the text on every
// read, as the reads did before. And the kept names of a dataset's text,
// looked up as each dataset's text is set (below).
#include <benchmark/benchmark.h>

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "database/uSchemaFacts.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uStatementTextMemo.h"
#include "platform/sql/SqlParams.h"

namespace {

using namespace qv;

void BM_ReportWithFontRead(benchmark::State& state) {
  const std::string lower = "lower", name = "salesreport", language = "english";
  for (auto _ : state) benchmark::DoNotOptimize(TQvProvider::ReportWithFontRead(lower, name, language));
}
BENCHMARK(BM_ReportWithFontRead);

void BM_ReportWithFontRead_TextEachReadAnchor(benchmark::State& state) {
  const std::string lower = "lower", name = "salesreport", language = "english";
  for (auto _ : state) {
    qv::sql::Statement read{
        "select 0 as qvpart, fontcharset, fontname, fontsize, null as props, 0 as qvflag, 0 as blobno "
        "from qvlangsource where " + lower + "(langname) = :langname union all "
        "select 1, null, null, null, props, case when name = :exactname then 1 else 0 end, blobno "
        "from iviews where " + lower + "(name) = :name order by qvpart, blobno",
        {TextParam("langname", LowerCase(language)), TextParam("exactname", name),
         TextParam("name", LowerCase(name))}};
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReportWithFontRead_TextEachReadAnchor);

// A form's definition read with its tables' facts and its parts' digests.
std::string FormReadText(const std::string& dbType, const std::string& condition) {
  return "select props, " + TSchemaFacts::CatalogExpression() + " as qvfacts, " + PartDigestSql(dbType, "props") +
         " as qvdigest from tstructs where " + condition + " order by blobno";
}

void BM_FormReadText(benchmark::State& state) {
  const std::string table = "tstructs", dbType = "postgre", condition = "lower(name)= :name ";
  TStatementTextMemo memo;
  for (auto _ : state)
    benchmark::DoNotOptimize(memo.Of({table, dbType, condition}, [&] { return FormReadText(dbType, condition); }));
}
BENCHMARK(BM_FormReadText);

void BM_FormReadText_EachReadAnchor(benchmark::State& state) {
  const std::string dbType = "postgre", condition = "lower(name)= :name ";
  for (auto _ : state) benchmark::DoNotOptimize(FormReadText(dbType, condition));
}
BENCHMARK(BM_FormReadText_EachReadAnchor);

// The properties' read with the session row, as a call sets it on its
// dataset: its kept names found by the text itself in its engine's map,
// beside the anchor's key of the engine's letter and a copy of the text,
// made for each look-up as it was before. Both maps hold the one text.
const std::string& PropertiesText() {
  static const std::string text =
      "select 'p' as k, props, blobno, null as username, null as usergroup, null as groupno, null as userroles, "
      "null as pageaccess, null as project, null as appvars, now() as qvnow from qvprops where name = :name "
      "union all select 's', null, 0, username, usergroup, groupno, userroles, pageaccess, project, appvars, "
      "now() from qvmconnections where sessionid = :sesid union all select 'a', null, 0, username, null, null, "
      "null, null, null, null, now() from qvmaudit where sessionid = :audsid order by 1, 3";
  return text;
}

void BM_NamedParameterOrder(benchmark::State& state) {
  const std::string& text = PropertiesText();
  for (auto _ : state) benchmark::DoNotOptimize(qv::sql::NamedParameterOrder(text, qv::sql::Engine::Postgres));
}
BENCHMARK(BM_NamedParameterOrder);

void BM_NamedParameterOrder_KeyCopiedAnchor(benchmark::State& state) {
  const std::string& text = PropertiesText();
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const qv::sql::RewrittenText>> byText{
      {"0" + text, qv::sql::KeptRewriting(text, qv::sql::Engine::Postgres)}};
  for (auto _ : state) {
    std::string key;
    key.reserve(text.size() + 1);
    key += '0';
    key += text;
    std::shared_ptr<const qv::sql::RewrittenText> found;
    {
      const std::shared_lock<std::shared_mutex> lock(mutex);
      found = byText.find(key)->second;
    }
    benchmark::DoNotOptimize(std::shared_ptr<const std::vector<std::string>>(found, &found->names));
  }
}
BENCHMARK(BM_NamedParameterOrder_KeyCopiedAnchor);

}  // namespace
