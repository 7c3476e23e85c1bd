// The session checks' own work at each call, each beside its anchor doing
// what the code did before: the presented key read and its marker named in
// two looks at the shared keys read, beside one look at the thread's last
// key; the session's folder joined at each call, beside kept
// with the thread's last; the report session's time text formatted at each
// call, beside kept for the second.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "session/uKeyIdentity.h"
#include "session/uSessionHelpers.h"
#include "session/uSessionKey.h"

namespace qv {
namespace {

const std::string kSecret(64, 's');
const std::string kSessionId = "20240503101112345678", kServices = "/srv/quvex/services";

const std::string& PresentedKey() {
  static const std::string key = MakeKey(TKeyKind::Session, kSecret,
                                         SessionKeyIdentity(kSessionId, "admin", "xK3v9QpL2mN8rT5wY1zA7b"),
                                         "20240503101112");
  return key;
}

void BM_SessionKeyReadAndNamedApart(benchmark::State& state) {
  const std::string& key = PresentedKey();
  for (auto _ : state) {
    const std::optional<TKeyContents> read = ReadKey(TKeyKind::Session, kSecret, key);
    const std::string name = KeyFileName(kSecret, key);
    benchmark::DoNotOptimize(read->text.data());
    benchmark::DoNotOptimize(name.data());
  }
}
BENCHMARK(BM_SessionKeyReadAndNamedApart);

void BM_SessionKeyReadOnce(benchmark::State& state) {
  const std::string& key = PresentedKey();
  for (auto _ : state) {
    const std::shared_ptr<const TSessionKeyRead> read = ReadSessionKey(kSecret, key);
    benchmark::DoNotOptimize(read->contents.text.data());
    benchmark::DoNotOptimize(read->fileName.data());
  }
}
BENCHMARK(BM_SessionKeyReadOnce);

// The session's folder at a call's first ask.
void BM_SessionFolderJoinedEachCall(benchmark::State& state) {
  for (auto _ : state) {
    const std::string folder = JoinPath(JoinPath(kServices, "Quvex"), kSessionId);
    benchmark::DoNotOptimize(folder.data());
  }
}
BENCHMARK(BM_SessionFolderJoinedEachCall);

void BM_SessionFolderKept(benchmark::State& state) {
  for (auto _ : state) {
    const std::shared_ptr<const TSessionPath> folder = SessionPath(kServices, "Quvex", kSessionId);
    benchmark::DoNotOptimize(folder->path.data());
  }
}
BENCHMARK(BM_SessionFolderKept);

void BM_CallTimeTextFormatted(benchmark::State& state) {
  const TFormatSettings fs;
  for (auto _ : state) benchmark::DoNotOptimize(DateTimeToText(Now(), fs).data());
}
BENCHMARK(BM_CallTimeTextFormatted);

void BM_CallTimeText(benchmark::State& state) {
  const TFormatSettings fs;
  for (auto _ : state) benchmark::DoNotOptimize(CallTimeText(Now(), fs).data());
}
BENCHMARK(BM_CallTimeText);

}  // namespace
}  // namespace qv
