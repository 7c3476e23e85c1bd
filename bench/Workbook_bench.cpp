// Writing a CSV file of 10,000 rows as a workbook: the open XML writer, the
// project's own Excel 97-2003 writer, and for comparison an outside converter
// (Gnumeric's ssconvert, run without a shell, when it is installed).
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "expression/uXlsWorkbook.h"
#include "platform/print/LpRunner.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("qvworkbookbench." + std::to_string(::getpid()));
    fs::create_directories(f);
    std::ofstream csv(f / "rows.csv", std::ios::binary);
    csv << "code,name,qty,price,date,note,city,total\r\n";
    for (int r = 0; r < 10000; ++r)
      csv << "C" << r << ",Item number " << r << "," << r % 97 << "," << r * 0.25 << ",2026-12-" << 10 + r % 18
          << ",\"note, " << r % 13 << "\",City " << r % 50 << "," << r * 1.5 << "\r\n";
    return f;
  }();
  return folder;
}

void Write(benchmark::State& state, const char* target) {
  const std::string csv = (Folder() / "rows.csv").string(), out = (Folder() / target).string();
  for (auto _ : state) qv::CsvFileToWorkbook(csv, out);
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
}

void BM_OpenXmlWorkbook(benchmark::State& state) { Write(state, "rows.xlsx"); }
void BM_OwnXlsWriter(benchmark::State& state) { Write(state, "rows.xls"); }

void BM_ConverterXls(benchmark::State& state) {
  const std::string csv = (Folder() / "rows.csv").string(), out = (Folder() / "conv.xls").string();
  for (auto _ : state) {
    try {
      const auto r = qv::print::RunProgram({"ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", csv, out});
      if (r.exitCode != 0) return state.SkipWithError(r.output.c_str());
    } catch (const std::exception& e) {
      return state.SkipWithError(e.what());  // not installed
    }
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
}

BENCHMARK(BM_OpenXmlWorkbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnXlsWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterXls)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Folder());
  return 0;
}
