// The string helpers on the hot paths: list walks, case-insensitive compares,
// number grouping, the fixed writing of a number, the UTF-8 check of a
// call log row's texts, the reading of a request's numbers and the join of
// a folder and a file name.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

#include "base/uCaseBlindHash.h"
#include "base/uStrUtils.h"
#include "base/uUtf8.h"
#include "foundation/uNumberTextTestSupport.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace {

std::string ThousandItems() {
  std::string list;
  for (int i = 0; i < 1000; ++i) list += (i ? "," : "") + std::string("field") + std::to_string(i);
  return list;
}

// A caller's walk: item 1, 2, ... until the first empty item.
void BM_GetNthStringWalk(benchmark::State& state) {
  const std::string list = ThousandItems();
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 1;; ++i) {
      std::string item = qv::TGeneralFunctions::GetNthString(list, i);
      if (item.empty()) break;
      total += item.size();
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_GetNthStringWalk);

void BM_GetNthStringTextSeparator(benchmark::State& state) {
  std::string list;
  for (int i = 0; i < 1000; ++i) list += (i ? "~$~" : "") + std::to_string(i);
  for (auto _ : state) benchmark::DoNotOptimize(qv::TGeneralFunctions::GetNthString(list, 500, "~$~"));
}
BENCHMARK(BM_GetNthStringTextSeparator);

void BM_SameText(benchmark::State& state) {
  const std::string a = "CustomerAccountNumber", b = "customeraccountnumber";
  for (auto _ : state) benchmark::DoNotOptimize(qv::SameText(a, b));
}
BENCHMARK(BM_SameText);

// Names as a save compares them: a field with its record's name, a column
// asked for among a row's, a table with the primary one; alike, unlike, of one
// length and of two. The anchor is the byte-at-a-time compare it replaced.
constexpr std::pair<std::string_view, std::string_view> kNamePairs[] = {
    {"customer", "CUSTOMER"}, {"custcity", "customer"}, {"fdhdrid", "FDHDRID"},  {"createdon", "modifiedon"},
    {"fditems", "fdhdr"},     {"qty", "QTY"},           {"remarks", "Remarks"}, {"docdate", "docno"},
    {"qvp_requesttimeout", "QVP_REQUESTTIMEOUT"},       {"amount", "status"},    {"item", "Item"}};

void BM_SameTextNames(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& [a, b] : kNamePairs) benchmark::DoNotOptimize(qv::SameText(a, b));
}
BENCHMARK(BM_SameTextNames);

// Out of line, as the compare it stands for was.
__attribute__((noinline)) bool SameTextByteAtATime(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

void BM_SameTextNames_ByteAtATimeAnchor(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& [a, b] : kNamePairs) benchmark::DoNotOptimize(SameTextByteAtATime(a, b));
}
BENCHMARK(BM_SameTextNames_ByteAtATimeAnchor);

// The same names hashed for a case-blind map; the anchor is the byte-at-a-time
// FNV-1a over lowered bytes the maps used before.
void BM_CaseBlindHashNames(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& [a, b] : kNamePairs) {
      benchmark::DoNotOptimize(qv::CaseBlindHash(a));
      benchmark::DoNotOptimize(qv::CaseBlindHash(b));
    }
}
BENCHMARK(BM_CaseBlindHashNames);

__attribute__((noinline)) size_t HashByteAtATime(std::string_view s) {
  size_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

void BM_CaseBlindHashNames_ByteAtATimeAnchor(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& [a, b] : kNamePairs) {
      benchmark::DoNotOptimize(HashByteAtATime(a));
      benchmark::DoNotOptimize(HashByteAtATime(b));
    }
}
BENCHMARK(BM_CaseBlindHashNames_ByteAtATimeAnchor);

// A load query's text searched for a row column it does not hold, as the
// record's load asks each call; the anchor is the search the helper made
// before, one case-folding compare at every position.
const std::string kLoadSelect =
    "Select a.fdhdrid, a.SourceId , a.cancel, a.cancelremarks , a.CreatedOn, a.CreatedBy , "
    "a.ModifiedOn , a.UserName , a.docno, a.customer, a.custcity, a.amount, a.docdate, a.status, a.remarks";

void BM_ContainsText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::ContainsText(kLoadSelect, "fdhdrrow"));
}
BENCHMARK(BM_ContainsText);

void BM_ContainsText_SearchEachPositionAnchor(benchmark::State& state) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
  const std::string_view part = "fdhdrrow";
  for (auto _ : state)
    benchmark::DoNotOptimize(std::search(kLoadSelect.begin(), kLoadSelect.end(), part.begin(), part.end(),
                                         [&](char x, char y) { return lower(x) == lower(y); }) != kLoadSelect.end());
}
BENCHMARK(BM_ContainsText_SearchEachPositionAnchor);

void BM_InsertCommas(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  gf.Millions = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(gf.InsertCommas("-123456789012.345"));
}
BENCHMARK(BM_InsertCommas)->Arg(0)->Arg(1);

void BM_RealRound(benchmark::State& state) {
  qv::TGeneralFunctions gf;
  for (auto _ : state) benchmark::DoNotOptimize(gf.RealRound(1234567.125, 2));
}
BENCHMARK(BM_RealRound);

// Amounts as a save's width check writes them, whole ones aside.
constexpr double kAmounts[] = {12.5, 1234.75, 0.35, 99999.99, 7.125, 250.4};

void BM_FloatToFixedText(benchmark::State& state) {
  size_t total = 0;
  for (auto _ : state)
    for (double v : kAmounts) total += qv::FloatToFixedText(v).size();
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_FloatToFixedText);

// The anchor: the same text from the two printf passes it was written with.
void BM_FloatToFixedTextPrintfAnchor(benchmark::State& state) {
  size_t total = 0;
  for (auto _ : state)
    for (double v : kAmounts) total += qv::FormattedFixedText(v).size();
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_FloatToFixedTextPrintfAnchor);

// The texts of a report page's call log rows: ids, times, names, numbers,
// the masked request and the answer, one of them beyond ASCII.
std::vector<std::string> LogRowTexts() {
  std::vector<std::string> texts = {"5f0c9d3e-8a41-4b7e-9c2d-1e6f3a7b8c90", "2027-01-01 06:30:00.123", "GetIView",
                                    "POST", "application/json", "127.0.0.1", "sess1", "demo", "salesreport", "200",
                                    "1387", "/datasnap/rest/TNexoIViewREST/GetIView", "admin", "12", "", "python"};
  texts.push_back(R"({"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","sqlpagination":"true"}})");
  std::string answer = R"({"headrow":{"id":{"id":"Id","width":"20"}},"row":[)";
  for (int i = 0; i < 10; ++i) answer += R"({"rowno":"1","id":"1","region":")" + std::string(i == 4 ? "S\xC3\xBC" "d" : "North") + R"("},)";
  texts.push_back(answer + "]}");
  return texts;
}

// A page's log row texts checked by `valid`.
void CheckLogRowTexts(benchmark::State& state, bool (*valid)(std::string_view)) {
  const std::vector<std::string> texts = LogRowTexts();
  for (auto _ : state) {
    size_t count = 0;
    for (const std::string& text : texts) count += valid(text);
    benchmark::DoNotOptimize(count);
  }
}

void BM_LogRowTextsValid(benchmark::State& state) { CheckLogRowTexts(state, qv::IsValidUtf8); }
BENCHMARK(BM_LogRowTextsValid);

// The check as it was: ASCII eight bytes at a time, every other byte read
// by the code point reader.
bool ValidByWordsThenCodePoints(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    uint64_t word = 0;
    while (i + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += sizeof word;
    }
    if (i == text.size()) break;
    if (qv::NextCodePoint(text, i) == qv::kIllFormedUtf8) return false;
  }
  return true;
}

void BM_LogRowTextsValid_CodePointAfterEachWordAnchor(benchmark::State& state) {
  CheckLogRowTexts(state, ValidByWordsThenCodePoints);
}
BENCHMARK(BM_LogRowTextsValid_CodePointAfterEachWordAnchor);

// The check as it was before sixteen bytes went at a time: ASCII eight
// bytes at a time, the ASCII bytes of a word before its first other byte
// passed over at once.
bool ValidByWords(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      const uint64_t high = word & 0x8080808080808080ull;
      if (high == 0) {
        i += sizeof word;
        continue;
      }
      i += static_cast<size_t>(__builtin_ctzll(high)) / 8;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (qv::NextCodePoint(text, i) == qv::kIllFormedUtf8) return false;
  }
  return true;
}

void BM_LogRowTextsValid_EightBytesAnchor(benchmark::State& state) { CheckLogRowTexts(state, ValidByWords); }
BENCHMARK(BM_LogRowTextsValid_EightBytesAnchor);

// The record ids and numbers a save reads from its request and its store;
// the anchor reads each from copies trimmed, freed of the thousands
// separator and trimmed again, as every number was read before.
constexpr const char* kRequestNumbers[] = {"0", "12.5", "1", "2", "5", "1042"};

void BM_StrToFloatZ(benchmark::State& state) {
  const qv::TGeneralFunctions gf;
  for (auto _ : state)
    for (const char* text : kRequestNumbers) benchmark::DoNotOptimize(gf.strtofloatz(text));
}
BENCHMARK(BM_StrToFloatZ);

__attribute__((noinline)) double StrToFloatZCopiesAnchor(const qv::TGeneralFunctions& gf, std::string_view s) {
  const std::string t = qv::Trim(gf.RemoveCommas(qv::Trim(s)));
  if (t.empty()) return 0;
  double value = 0;
  std::from_chars(t.data(), t.data() + t.size(), value);
  return value;
}

void BM_StrToFloatZ_CopiesAnchor(benchmark::State& state) {
  const qv::TGeneralFunctions gf;
  for (auto _ : state)
    for (const char* text : kRequestNumbers) benchmark::DoNotOptimize(StrToFloatZCopiesAnchor(gf, text));
}
BENCHMARK(BM_StrToFloatZ_CopiesAnchor);

// A session folder's file joined, as each call joins several; the anchor
// turns backslashes one character at a time, as the join did before.
void BM_JoinPath(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(qv::JoinPath("/srv/quvex/services/Quvex/3f2a9c1e-77d4-4b1a-9e0f-5c2d8b6a1f3e", "qvsessionkey.txt"));
}
BENCHMARK(BM_JoinPath);

__attribute__((noinline)) std::string JoinPathEachCharAnchor(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  path += '/';
  path.append(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

void BM_JoinPath_EachCharAnchor(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        JoinPathEachCharAnchor("/srv/quvex/services/Quvex/3f2a9c1e-77d4-4b1a-9e0f-5c2d8b6a1f3e", "qvsessionkey.txt"));
}
BENCHMARK(BM_JoinPath_EachCharAnchor);

}  // namespace
