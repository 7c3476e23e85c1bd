// The files a form call looks at each time (the connections file, the
// server's properties, the presented key's marker and the marker of the key
// it hands back), as a call now looks at them: one round answered from the
// change notices, beside the anchor doing what the calls did before, a stat
// of each path. The folder is as deep as a server's. And a remote form
// action's report template folder, before made on each call.
#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/uWatchedStat.h"

namespace {

namespace fs = std::filesystem;

struct Files {
  Files() {
    root = fs::canonical(fs::temp_directory_path()) / ("watched_bench_" + std::to_string(::getpid()));
    const fs::path services = root / "srv" / "quvex" / "services";
    fs::create_directories(services / "Quvex" / "fs1");
    for (const char* name : {"qvapps.xml", "qvprops.xml"}) std::ofstream(services / name) << "<root/>";
    std::ofstream(services / "Quvex" / "fs1" / "3f9c2a7d0b1e4c5a8f6d2e1b0a9c8d7e.txt") << "k";
    paths = {(services / "qvapps.xml").string(), (services / "qvprops.xml").string(),
             (services / "Quvex" / "fs1" / "3f9c2a7d0b1e4c5a8f6d2e1b0a9c8d7e.txt").string(),
             (services / "Quvex" / "fs1" / "0a1b2c3d4e5f60718293a4b5c6d7e8f9.txt").string()};
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::vector<std::string> paths;
};

Files& TheFiles() {
  static Files files;
  return files;
}

// Before: a stat of each path.
void BM_CallFilesStat(benchmark::State& state) {
  Files& f = TheFiles();
  struct stat st {};
  for (auto _ : state)
    for (const std::string& path : f.paths) benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}
BENCHMARK(BM_CallFilesStat);

// Each stat answered from the notices, each taking them on its own.
void BM_CallFilesWatchedEach(benchmark::State& state) {
  Files& f = TheFiles();
  struct stat st {};
  for (auto _ : state)
    for (const std::string& path : f.paths) benchmark::DoNotOptimize(qv::WatchedStat(path, st));
}
BENCHMARK(BM_CallFilesWatchedEach);

// Now: the call's round for the first three, the close's own look at the last.
void BM_CallFilesWatched(benchmark::State& state) {
  Files& f = TheFiles();
  struct stat st {};
  for (auto _ : state) {
    qv::TStatRound call;
    for (size_t i = 0; i + 1 < f.paths.size(); ++i) benchmark::DoNotOptimize(qv::WatchedStat(f.paths[i], st, &call));
    benchmark::DoNotOptimize(qv::WatchedStat(f.paths.back(), st));
  }
}
BENCHMARK(BM_CallFilesWatched);

// A remote form action's report template folder, there already. Before:
// made (looked at by a stat) on each call.
void BM_TemplateFolderMadeEachCall(benchmark::State& state) {
  Files& f = TheFiles();
  const fs::path folder = fs::path(f.paths.front()).parent_path() / "FastPrintFiles";
  for (auto _ : state) {
    std::error_code ec;
    benchmark::DoNotOptimize(fs::create_directories(folder, ec));
  }
}
BENCHMARK(BM_TemplateFolderMadeEachCall);

// Now: looked at within the call's round, made only when it is not there.
void BM_TemplateFolderWatched(benchmark::State& state) {
  Files& f = TheFiles();
  const std::string folder = (fs::path(f.paths.front()).parent_path() / "FastPrintFiles").string();
  for (auto _ : state) {
    qv::TStatRound call;
    struct stat st {};
    benchmark::DoNotOptimize(qv::WatchedStat(f.paths.front(), st, &call));
    benchmark::DoNotOptimize(qv::FolderMade(folder, &call));
  }
}
BENCHMARK(BM_TemplateFolderWatched);

// The call's round alone, as the call takes it anyway (the difference is
// the folder's own look).
void BM_TemplateFolderRoundAlone(benchmark::State& state) {
  Files& f = TheFiles();
  for (auto _ : state) {
    qv::TStatRound call;
    struct stat st {};
    benchmark::DoNotOptimize(qv::WatchedStat(f.paths.front(), st, &call));
  }
}
BENCHMARK(BM_TemplateFolderRoundAlone);

// N entries of another program made and removed in the folder above the
// services folder.
void PassEntries(const Files& f, int entries) {
  for (int i = 0; i < entries; ++i) {
    const fs::path passing = f.root / ("passing_entry_of_another_program_" + std::to_string(i));
    std::ofstream(passing).put('x');
    ::unlink(passing.c_str());
  }
}

// A call's round after N entries came and went in a folder above the
// services folder (as in a shared /tmp): each notice is taken and dropped.
// Timed with the making and removing of the entries left out.
void BM_CallFilesAfterNoticesAbove(benchmark::State& state) {
  Files& f = TheFiles();
  const int entries = static_cast<int>(state.range(0));
  struct stat st {};
  for (auto _ : state) {
    state.PauseTiming();
    PassEntries(f, entries);
    state.ResumeTiming();
    qv::TStatRound call;
    for (size_t i = 0; i + 1 < f.paths.size(); ++i) benchmark::DoNotOptimize(qv::WatchedStat(f.paths[i], st, &call));
  }
}
BENCHMARK(BM_CallFilesAfterNoticesAbove)->Arg(0)->Arg(100);

// The floor of the round above: the same notices read and nothing done with
// them, by a watch of that folder's own. What the round costs beyond this is
// the watcher's.
void BM_NoticesAboveReadAlone(benchmark::State& state) {
  Files& f = TheFiles();
  const int entries = static_cast<int>(state.range(0));
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(fd, f.root.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR);
  alignas(inotify_event) char buffer[16 * 1024];
  for (auto _ : state) {
    state.PauseTiming();
    PassEntries(f, entries);
    state.ResumeTiming();
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  }
  ::close(fd);
}
BENCHMARK(BM_NoticesAboveReadAlone)->Arg(0)->Arg(100);

}  // namespace
