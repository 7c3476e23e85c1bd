// Reading a date-time text as a save reads each date field's value: the
// process format and the language's reading, a date alone and with a time;
// and writing the save's stamp. The anchors classify each character through
// the C library and write each part through a string of its own, as the
// reader and the writer did before.
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <string_view>

#include "foundation/uDateTime.h"

namespace {

constexpr const char* kTexts[] = {"05/03/2024", "29/02/2024 13:45:07", "15/08/2024 10:30:05.250"};

void BM_TryStrToDateTime(benchmark::State& state) {
  const qv::TFormatSettings dmy;
  const char* text = kTexts[state.range(0)];
  for (auto _ : state) {
    qv::TDateTime value = 0;
    benchmark::DoNotOptimize(qv::TryStrToDateTime(text, dmy, &value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_TryStrToDateTime)->Arg(0)->Arg(1);

// The process reading as it was: the C library's classes over the scan of
// the numbers (each with the separator before it), the format's letters
// lowered by tolower, the parts checked again by the encoding.
struct TScanAnchor {
  struct Number {
    int value = 0;
    size_t digits = 0;
    std::string_view before;
  };
  Number items[7];
  size_t count = 0;
  bool trailingSeparator = false;
};

__attribute__((noinline)) bool ScanClassifiedAnchor(std::string_view text, TScanAnchor& scan) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  size_t i = 0;
  std::string_view before;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    TScanAnchor::Number n;
    n.before = before;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++n.digits) {
      if (n.digits == 4) return false;
      n.value = n.value * 10 + (text[i] - '0');
    }
    if (scan.count == 7) return false;
    scan.items[scan.count++] = n;
    const size_t from = i;
    while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) {
      if (std::isalpha(static_cast<unsigned char>(text[i]))) return false;
      ++i;
    }
    before = text.substr(from, i - from);
    if (i == text.size() && from != i) scan.trailingSeparator = true;
  }
  return true;
}

__attribute__((noinline)) void DateOrderAnchor(const std::string& format, int& di, int& mi, int& yi) {
  di = mi = yi = -1;
  int next = 0;
  for (char c : format) {
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (letter == 'd' && di < 0) di = next++;
    else if (letter == 'm' && mi < 0) mi = next++;
    else if (letter == 'y' && yi < 0) yi = next++;
  }
  if (di < 0 || mi < 0 || yi < 0) di = 0, mi = 1, yi = 2;
}

bool TryStrToDateTimeClassifiedAnchor(std::string_view text, const qv::TFormatSettings& fs, qv::TDateTime* value) {
  TScanAnchor scan;
  if (!ScanClassifiedAnchor(text, scan) || scan.trailingSeparator) return false;
  const size_t count = scan.count;
  if (count < 3 || count == 4 || count > 6) return false;
  int di, mi, yi;
  DateOrderAnchor(fs.ShortDateFormat, di, mi, yi);
  const int day = scan.items[di].value, month = scan.items[mi].value;
  int year = scan.items[yi].value;
  if (year < 100) year += 2000;
  const int hour = count > 3 ? scan.items[3].value : 0, minute = count > 4 ? scan.items[4].value : 0,
            second = count > 5 ? scan.items[5].value : 0;
  if (!qv::IsValidDateTime(year, month, day, hour, minute, second)) return false;
  *value = qv::EncodeDateTime(year, month, day, hour, minute, second);
  return true;
}

void BM_TryStrToDateTime_ClassifiedAnchor(benchmark::State& state) {
  const qv::TFormatSettings dmy;
  const char* text = kTexts[state.range(0)];
  for (auto _ : state) {
    qv::TDateTime value = 0;
    benchmark::DoNotOptimize(TryStrToDateTimeClassifiedAnchor(text, dmy, &value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_TryStrToDateTime_ClassifiedAnchor)->Arg(0)->Arg(1);

// The save's stamp, as the store writes it.
const qv::TDateTime kStamp = qv::EncodeDateTime(2024, 3, 5, 9, 7, 3);

void BM_FormatStamp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::FormatDateTime("dd/mm/yyyy hh:nn:ss", kStamp));
}
BENCHMARK(BM_FormatStamp);

std::string NumAnchor(int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// The stamp's pattern written as before: the pattern lowered into a copy for
// the 12-hour marks, and each part a string of its own.
__attribute__((noinline)) std::string FormatStampAnchor(std::string_view pattern, qv::TDateTime value) {
  const qv::TDateTimeParts p = qv::DecodeDateTime(value);
  std::string lower(pattern);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool twelveHour = lower.find("am/pm") != std::string::npos || lower.find("a/p") != std::string::npos ||
                          lower.find("ampm") != std::string::npos;
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    const char c = static_cast<char>(pattern[i] | 0x20);
    size_t n = 0;
    while (i + n < pattern.size() && (pattern[i + n] | 0x20) == c) ++n;
    switch (c) {
      case 'd': out += NumAnchor(p.Day, static_cast<int>(n)); break;
      case 'm': out += NumAnchor(p.Month, static_cast<int>(n)); break;
      case 'y': out += NumAnchor(p.Year, 4); break;
      case 'h': out += NumAnchor(twelveHour ? p.Hour % 12 : p.Hour, 2); break;
      case 'n': out += NumAnchor(p.Minute, 2); break;
      case 's': out += NumAnchor(p.Second, 2); break;
      default: out.append(pattern.substr(i, n)); break;
    }
    i += n;
  }
  return out;
}

void BM_FormatStamp_PartStringsAnchor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FormatStampAnchor("dd/mm/yyyy hh:nn:ss", kStamp));
}
BENCHMARK(BM_FormatStamp_PartStringsAnchor);

void BM_TryTextToDateTime(benchmark::State& state) {
  const qv::TFormatSettings dmy;
  const char* text = kTexts[state.range(0)];
  for (auto _ : state) {
    qv::TDateTime value = 0;
    benchmark::DoNotOptimize(qv::TryTextToDateTime(text, dmy, value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_TryTextToDateTime)->Arg(0)->Arg(2);

}  // namespace
