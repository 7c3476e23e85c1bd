// Writing a CSV file of 10,000 rows as a workbook: the open XML writer, the
// project's own Excel 97-2003 writer, and for comparison an outside converter
// (Gnumeric's ssconvert, run without a shell, when it is installed). Reading
// a sheet as an import does: one of the format's 1,048,576 rows of a
// number each, and a small one of 2,000 rows each with a cell in the last column,
// with the host's peak memory it took.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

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

// Reads `file` as an import reads a workbook, with the rows it gave and the
// process's peak memory so far.
void Read(benchmark::State& state, const std::string& file) {
  size_t rows = 0;
  for (auto _ : state) rows = qv::ReadWorkbookFirstSheet(file).rows.size();
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peak_MB"] = static_cast<double>(use.ru_maxrss) / 1024;
}

void BM_ReadFullSheet(benchmark::State& state) {
  static const std::string file = [] {
    // One number a row keeps the sheet's part within the 64 MB a part may inflate to.
    const std::string f = (Folder() / "full.xlsx").string();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(f.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (lxw_row_t r = 0; r < 1048576; ++r) worksheet_write_number(sheet, r, 0, r % 100000, nullptr);
    workbook_close(book);
    return f;
  }();
  Read(state, file);
}

void BM_ReadFarCellSheet(benchmark::State& state) {
  static const std::string file = [] {
    const std::string f = (Folder() / "far.xlsx").string();
    lxw_workbook* book = workbook_new(f.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (lxw_row_t r = 0; r < 2000; ++r) worksheet_write_string(sheet, r, 16383, "x", nullptr);
    workbook_close(book);
    return f;
  }();
  Read(state, file);
}

BENCHMARK(BM_OpenXmlWorkbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnXlsWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterXls)->Unit(benchmark::kMillisecond)->Iterations(3);
// The far sheet first: the peak then is its own.
BENCHMARK(BM_ReadFarCellSheet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadFullSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Folder());
  return 0;
}
