// The host's access log under concurrent requests: a line per request,
// written in batches of whole lines. The anchor writes each line with one
// fwrite into stdio's buffer, which goes out at the buffer's edge, as the log
// did before its lines went out whole.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "apps/qvhost/AccessLog.h"

namespace {

qv::host::AccessEntry Entry() {
  return {"127.0.0.1", "POST", "/NexoTStruct/soap/NexoTStruct", "HTTP/1.1", 200, 4096, std::chrono::microseconds(3400)};
}

// A file of its own in the temporary folder, which no name keeps: it goes
// with the program, however it ends.
std::FILE* LogFile(const char* name) {
  const std::string path = std::string(P_tmpdir) + "/" + name;
  std::remove(path.c_str());
  std::FILE* file = std::fopen(path.c_str(), "a");
  std::remove(path.c_str());
  return file;
}

// Each run starts on an empty file: the runs' lines never pile up on the disk.
void Empty(benchmark::State& state, std::FILE* file) {
  if (state.thread_index() != 0 || !file) return;
  std::fflush(file);
  if (ftruncate(fileno(file), 0) != 0) state.SkipWithError("the log file cannot be emptied");
}

void BM_AccessLogWrite(benchmark::State& state) {
  static std::FILE* file = LogFile("qv_accesslog_bench.log");
  static qv::host::AccessLog log(file);
  Empty(state, file);
  const qv::host::AccessEntry entry = Entry();
  for (auto _ : state) log.Write(entry);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AccessLogWrite)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_AccessLogStdioAnchor(benchmark::State& state) {
  static std::FILE* file = LogFile("qv_accesslog_anchor.log");
  Empty(state, file);
  const qv::host::AccessEntry entry = Entry();
  for (auto _ : state) {
    const std::string line = qv::host::FormatAccessLine(entry, std::chrono::system_clock::now());
    std::fwrite(line.data(), 1, line.size(), file);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AccessLogStdioAnchor)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// One line formatted, as every request's is. The anchor formats it as the
// host did before: the time converted and printed for every line, each byte
// appended on its own, the numbers through strings of their own.
void BM_AccessLineFormatted(benchmark::State& state) {
  const qv::host::AccessEntry entry = Entry();
  for (auto _ : state) benchmark::DoNotOptimize(qv::host::FormatAccessLine(entry, std::chrono::system_clock::now()));
}
BENCHMARK(BM_AccessLineFormatted);

void AppendEachByte(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string EachLineTimedAnchor(const qv::host::AccessEntry& entry, std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "[%d/%b/%Y:%H:%M:%S +0000]", &utc);
  std::string line;
  line.reserve(96 + entry.target.size());
  AppendEachByte(line, entry.remote);
  line += " - - ";
  line += stamp;
  line += " \"";
  AppendEachByte(line, entry.method);
  line += ' ';
  AppendEachByte(line, entry.target);
  line += ' ';
  AppendEachByte(line, entry.version);
  line += "\" " + std::to_string(entry.status) + " " + std::to_string(entry.bytes) + " " +
          std::to_string(entry.elapsed.count() / 1000) + "ms\n";
  return line;
}

void BM_AccessLineFormatted_EachLineTimedAnchor(benchmark::State& state) {
  const qv::host::AccessEntry entry = Entry();
  if (EachLineTimedAnchor(entry, std::chrono::system_clock::from_time_t(0)) !=
      qv::host::FormatAccessLine(entry, std::chrono::system_clock::from_time_t(0)))
    state.SkipWithError("the anchor's line differs");
  for (auto _ : state) benchmark::DoNotOptimize(EachLineTimedAnchor(entry, std::chrono::system_clock::now()));
}
BENCHMARK(BM_AccessLineFormatted_EachLineTimedAnchor);

}  // namespace
