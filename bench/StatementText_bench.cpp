// The statement texts of the definition reads, made once per engine spelling
// and kept on the thread. Beside each, the anchor builds the text on every
// read, as the reads did before.
#include <benchmark/benchmark.h>

#include <string>

#include "base/uStrUtils.h"
#include "database/uDbDialect.h"
#include "database/uSchemaFacts.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"
#include "metadata/uStatementTextMemo.h"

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

}  // namespace
