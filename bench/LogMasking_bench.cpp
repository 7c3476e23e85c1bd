// What the API log's masking costs a report call: the request's masked
// text written from its document (anchor: a masked copy of the document,
// dumped, as it was done before; and every text value masked into a copy,
// as it was done after that) and the answer's text masked by the scan
// (anchors: the scan that read every word, and the scan that walked back
// over the word before each mark, as it was done before), and the members'
// names read as secrets' or not (anchor: compared with every name of their
// length's secrets and others, as it was done before); and the answer the
// logger kept masked handed over (anchor: masked from a view into a copy).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/uByteScan.h"
#include "base/uJson.h"
#include "base/uStrUtils.h"
#include "base/uUtf8.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uSecrets.h"

namespace {

const char* const kRequest =
    R"({"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","sqlpagination":"true","pageno":"1",)"
    R"("pagesize":"10","password":"pw","params":{"reg":"%","from":"01/01/2024","to":"31/12/2024"}}})";

// A report page's answer of `rows` rows, shaped as the report service writes it.
std::string Answer(int rows) {
  std::string text = R"({"headrow":{"rowno":{"hide":"false"},"qvrowtype":{"hide":"true","width":"80","dec":"0","type":"c"},)"
                     R"("id":{"id":"Id","width":"20","dec":"0","ordno":"1","runningtotal":"False","type":"n","hide":"false"},)"
                     R"("region":{"region":"Region","width":"80","dec":"0","ordno":"2","type":"c","hide":"false"}},"row":[)";
  for (int i = 0; i < rows; ++i)
    text += (i ? "," : "") + std::string(R"({"rowno":")") + std::to_string(i + 1) + R"(","qvrowtype":"d","id":")" +
            std::to_string(i + 1) + R"(","region":"North region","amount":"12.50","status":"Open","remarks":"delivered to the warehouse"})";
  return text + R"(],"pages":{"totalrows":"50","pageno":"1","pagesize":"10"}})";
}

// The scan as it was: every word of the text read, each that starts a secret
// name compared with the names.
namespace word_scan {
constexpr std::array<std::string_view, 10> kNames = {"password", "pwd",   "dbpwd",       "redispwd",
                                                     "seed",     "token", "userauthkey", "appsessionkey",
                                                     "authorization", "wfmaillink"};
// Per byte, as the scan looked them up: a name character (1), one that starts a name (2).
const std::array<unsigned char, 256> kKinds = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    const bool starts = std::string_view("adprstuw").find(static_cast<char>(c | 0x20)) != std::string_view::npos;
    kinds[static_cast<size_t>(c)] = static_cast<unsigned char>((name ? 1 : 0) | (starts ? 2 : 0));
  }
  return kinds;
}();
bool NameChar(char c) { return kKinds[static_cast<unsigned char>(c)] & 1; }
bool StartsName(char c) { return kKinds[static_cast<unsigned char>(c)] & 2; }
size_t ValueEnd(std::string_view text, size_t i, bool element) {
  if (element) {
    size_t end = text.find('<', i);
    return end == std::string_view::npos ? text.size() : end;
  }
  if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
    const char quote = text[i];
    size_t j = i + 1;
    while (j < text.size() && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
    return std::min(j + 1, text.size());
  }
  size_t j = i;
  while (j < text.size() && std::string_view(",&;}]\r\n<\"").find(text[j]) == std::string_view::npos)
    j += text[j] == '\\' ? 2 : 1;
  return std::min(j, text.size());
}
// The text from `copied` to the value at text[j] and the value's mask
// appended; the value's end.
size_t AppendMasked(std::string& out, std::string_view text, size_t copied, size_t j, bool element) {
  const size_t end = ValueEnd(text, j, element);
  const bool quoted = !element && j < text.size() && (text[j] == '"' || text[j] == '\'');
  out.append(text.substr(copied, j - copied));
  if (quoted) out += text[j];
  out.append("***");
  if (quoted && end > j + 1 && text[end - 1] == text[j]) out += text[j];
  return end;
}
std::string Mask(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!NameChar(text[i])) continue;
    size_t wordEnd = i + 1;
    while (wordEnd < text.size() && NameChar(text[wordEnd])) ++wordEnd;
    const size_t length = wordEnd - i;
    bool masked = false;
    if (StartsName(text[i]) && (i == 0 || !NameChar(text[i - 1]))) {
      const char first = static_cast<char>(text[i] | 0x20);
      for (std::string_view name : kNames) {
        if (name.size() != length || name[0] != first || !qv::SameText(text.substr(i, length), name)) continue;
        size_t j = wordEnd;
        const bool element = i > 0 && text[i - 1] == '<' && j < text.size() && text[j] == '>';
        if (element) {
          ++j;
        } else {
          if (j < text.size() && (text[j] == '"' || text[j] == '\'')) ++j;
          while (j < text.size() && text[j] == ' ') ++j;
          if (j >= text.size() || (text[j] != ':' && text[j] != '=')) break;
          ++j;
          while (j < text.size() && text[j] == ' ') ++j;
        }
        const size_t end = AppendMasked(out, text, copied, j, element);
        copied = end;
        i = end - 1;
        masked = true;
        break;
      }
    }
    if (!masked) i = wordEnd - 1;
  }
  out.append(text.substr(copied));
  return out;
}
}  // namespace word_scan

// The scan as it was before the names were read from their last two
// letters: the word before a mark that ends in a name's last letter walked
// back to its start, then compared with the names of its length.
namespace mark_scan {
constexpr unsigned char kName = 1, kStarts = 2, kEnds = 4;
const std::array<unsigned char, 256> kKinds = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    if (!word_scan::NameChar(static_cast<char>(c))) continue;
    const bool ends = std::string_view("dnyk").find(static_cast<char>(c | 0x20)) != std::string_view::npos;
    kinds[static_cast<size_t>(c)] =
        static_cast<unsigned char>(kName | (word_scan::StartsName(static_cast<char>(c)) ? kStarts : 0) | (ends ? kEnds : 0));
  }
  return kinds;
}();
unsigned char KindOf(char c) { return kKinds[static_cast<unsigned char>(c)]; }
bool IsQuote(char c) { return c == '"' || c == '\''; }
bool IsSecretWord(std::string_view word) {
  if (word.size() > 13 || !(KindOf(word[0]) & kStarts)) return false;
  for (std::string_view name : word_scan::kNames)
    if (name.size() == word.size() && qv::SameText(word, name)) return true;
  return false;
}
std::string Mask(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t p = qv::FirstOfThree(text, 0, ':', '=', '>'); p < text.size();
       p = qv::FirstOfThree(text, p + 1, ':', '=', '>')) {
    const bool element = text[p] == '>';
    size_t wordEnd = p;
    if (!element) {
      while (wordEnd > copied && text[wordEnd - 1] == ' ') --wordEnd;
      if (wordEnd > copied && IsQuote(text[wordEnd - 1])) --wordEnd;
    }
    if (wordEnd == copied || !(KindOf(text[wordEnd - 1]) & kEnds)) continue;
    size_t wordStart = wordEnd;
    while (wordStart > copied && wordEnd - wordStart <= 13 && (KindOf(text[wordStart - 1]) & kName)) --wordStart;
    if (wordEnd - wordStart > 13) continue;
    if (element && (wordStart == 0 || text[wordStart - 1] != '<')) continue;
    if (!IsSecretWord(text.substr(wordStart, wordEnd - wordStart))) continue;
    size_t j = p + 1;
    if (!element)
      while (j < text.size() && text[j] == ' ') ++j;
    const size_t end = word_scan::AppendMasked(out, text, copied, j, element);
    copied = end;
    p = end - 1;
  }
  out.append(text.substr(copied));
  return out;
}
}  // namespace mark_scan

// A 10-row page's answer as the report service wrote it, one value beyond ASCII.
const char* const kPageAnswer =
    R"({"result":[{"headrow":{"rowno":{"hide":"false"},"qvrowtype":{"hide":"true","width":"80","dec":"0","type":"c"},)"
    R"("qvp__font":{"qvp__font":"qvp__fontdetails","hide":"true","width":"80","dec":"0","type":"c"},"id":{"id":"Id",)"
    R"("width":"20","dec":"0","ordno":"1","runningtotal":"False","type":"n","hide":"false"},"region":{"region":"Region",)"
    R"("width":"80","dec":"0","ordno":"2","runningtotal":"False","type":"c","hide":"false"},"amount":{"amount":"Amount",)"
    R"("width":"60","dec":"2","ordno":"3","runningtotal":"False","type":"n","hide":"false"},"reccount":"10",)"
    R"("totalrows":"30","datarows":"30","hideprojname":"@","hidereportdate":"@","header":{"h1":{"font":"@clBlack,12,)"
    R"(Verdana,T","header_aline":"@center","text":"  Sales report"}},"footer":{"f1":{"font":"@clBlack,8,Verdana,F",)"
    R"("footer_aline":"@left","text":"  End of report"}}},"row":[{"rowno":"1","id":"1","region":"North","amount":"5.00"},)"
    R"({"rowno":"2","id":"2","region":"North","amount":"10.00"},{"rowno":"3","id":"3","region":"North","amount":"7.00"},)"
    R"({"rowno":"4","id":"4","region":"South","amount":"1.00"},{"rowno":"5","id":"5","region":"SÃ¼d","amount":"3.00"},)"
    R"({"rowno":"6","id":"6","region":"North","amount":"6.00"},{"rowno":"7","id":"7","region":"North","amount":"7.00"},)"
    R"({"rowno":"8","id":"8","region":"North","amount":"8.00"},{"rowno":"9","id":"9","region":"North","amount":"9.00"},)"
    R"({"rowno":"10","id":"10","region":"North","amount":"10.00"}]}]})";

// Texts of a page's rows: the answer as written (0), the synthetic answer of `n` rows otherwise.
std::string AnswerOf(int64_t n) { return n == 0 ? std::string(kPageAnswer) : Answer(static_cast<int>(n)); }

void BM_MaskedRequestText_Anchor(benchmark::State& state) {
  const qv::Json request = qv::Json::parse(kRequest);
  for (auto _ : state) {
    qv::Json copy = request;
    qv::MaskJsonSecrets(copy);
    benchmark::DoNotOptimize(copy.dump(-1, ' ', false, qv::Json::error_handler_t::replace));
  }
}
BENCHMARK(BM_MaskedRequestText_Anchor);

// The request's masked text as it was written before the values that hold
// nothing to mask were told apart: every text value masked into a copy,
// the text grown from empty as it was written.
void MaskedByCopies(const qv::Json& value, std::string& out) {
  const auto literal = [&out](std::string_view text) {
    if (!qv::AppendJsonStringAsDumped(out, text)) out += qv::Json(std::string(text)).dump(-1, ' ', false, qv::Json::error_handler_t::replace);
  };
  if (value.is_object()) {
    out += '{';
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) out += ',';
      literal(it.key());
      out += ':';
      if (qv::IsSecretName(it.key())) literal(qv::kSecretMask);
      else MaskedByCopies(it.value(), out);
    }
    out += '}';
  } else if (value.is_string()) {
    literal(qv::MaskSecrets(value.get_ref<const std::string&>()));
  } else {
    out += value.dump(-1, ' ', false, qv::Json::error_handler_t::replace);  // none but texts and objects here
  }
}

void BM_MaskedRequestText_CopiesAnchor(benchmark::State& state) {
  const qv::Json request = qv::Json::parse(kRequest);
  std::string check;
  MaskedByCopies(request, check);
  if (check != qv::MaskedJsonText(request)) {
    state.SkipWithError("the anchor masks otherwise");
    return;
  }
  for (auto _ : state) {
    std::string out;
    MaskedByCopies(request, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MaskedRequestText_CopiesAnchor);

void BM_MaskedRequestText(benchmark::State& state) {
  const qv::Json request = qv::Json::parse(kRequest);
  for (auto _ : state) benchmark::DoNotOptimize(qv::MaskedJsonText(request));
}
BENCHMARK(BM_MaskedRequestText);

void BM_MaskedAnswerText(benchmark::State& state) {
  const std::string answer = AnswerOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(qv::MaskSecrets(answer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_MaskedAnswerText)->Arg(0)->Arg(10)->Arg(200);

void BM_MaskedAnswerText_WalkBackAnchor(benchmark::State& state) {
  const std::string answer = AnswerOf(state.range(0));
  if (mark_scan::Mask(answer) != qv::MaskSecrets(answer)) {
    state.SkipWithError("the anchor masks otherwise");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(mark_scan::Mask(answer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_MaskedAnswerText_WalkBackAnchor)->Arg(0)->Arg(10)->Arg(200);

void BM_MaskedAnswerText_Anchor(benchmark::State& state) {
  const std::string answer = Answer(static_cast<int>(state.range(0)));
  if (word_scan::Mask(answer) != qv::MaskSecrets(answer)) {
    state.SkipWithError("the anchor masks otherwise");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(word_scan::Mask(answer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_MaskedAnswerText_Anchor)->Arg(10)->Arg(200);

}  // namespace

// The answer as the log writer keeps it: masked and made valid UTF-8 in
// one reading; the anchor masks it, then reads the masked text again for
// the UTF-8 check, as the writer did before.
void BM_MaskedValidAnswer(benchmark::State& state) {
  const std::string answer = AnswerOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(qv::MaskSecretsAsValidUtf8(answer));
}
BENCHMARK(BM_MaskedValidAnswer)->Arg(0)->Arg(10)->Arg(200);

void BM_MaskedValidAnswer_TwoReadsAnchor(benchmark::State& state) {
  const std::string answer = AnswerOf(state.range(0));
  for (auto _ : state) {
    std::string masked = qv::MaskSecrets(answer);
    if (!qv::IsValidUtf8(masked)) masked = qv::ValidUtf8(masked);
    benchmark::DoNotOptimize(masked);
  }
}
BENCHMARK(BM_MaskedValidAnswer_TwoReadsAnchor)->Arg(0)->Arg(10)->Arg(200);

// The answer the logger keeps for the writer (a string of its own, made each
// time here as each call makes it) masked there: handed over, an answer with
// nothing to mask is the logged text itself; the anchor masks it from a view
// into a new text, as the writer did before.
void BM_MaskedKeptAnswerHandedOver(benchmark::State& state) {
  const std::string answer = AnswerOf(state.range(0));
  for (auto _ : state) {
    std::string kept = answer;
    benchmark::DoNotOptimize(qv::MaskSecretsAsValidUtf8(std::move(kept)));
  }
}
BENCHMARK(BM_MaskedKeptAnswerHandedOver)->Arg(0)->Arg(10)->Arg(200);

void BM_MaskedKeptAnswerViewedAnchor(benchmark::State& state) {
  const std::string answer = AnswerOf(state.range(0));
  for (auto _ : state) {
    const std::string kept = answer;
    benchmark::DoNotOptimize(qv::MaskSecretsAsValidUtf8(std::string_view(kept)));
  }
}
BENCHMARK(BM_MaskedKeptAnswerViewedAnchor)->Arg(0)->Arg(10)->Arg(200);

// The member names of a report call's request and answer, each read as a
// secret's name or not.
constexpr std::array<std::string_view, 27> kMemberNames = {
    "getiview", "s",       "qvpapp", "name",    "sqlpagination", "pageno", "pagesize",     "password", "params",
    "reg",      "from",    "to",     "headrow", "rowno",         "hide",   "qvrowtype",    "width",    "dec",
    "type",     "id",      "ordno",  "region",  "runningtotal",  "amount", "status",       "remarks",  "totalrows"};

void BM_SecretNames(benchmark::State& state) {
  for (auto _ : state)
    for (std::string_view name : kMemberNames) benchmark::DoNotOptimize(qv::IsSecretName(name));
}
BENCHMARK(BM_SecretNames);

// Anchor: a name of a secret's length compared with every secret name, as it was done before.
namespace all_names {
constexpr std::array<std::string_view, 10> kNames = {"password", "pwd",   "dbpwd",       "redispwd",
                                                     "seed",     "token", "userauthkey", "appsessionkey",
                                                     "authorization", "wfmaillink"};
constexpr uint32_t kLengths = [] {
  uint32_t bits = 0;
  for (std::string_view name : kNames) bits |= 1u << name.size();
  return bits;
}();
bool IsSecretName(std::string_view name) {
  if (name.size() > 13 || !(kLengths >> name.size() & 1)) return false;
  for (std::string_view secret : kNames)
    if (qv::SameText(name, secret)) return true;
  return false;
}
}  // namespace all_names

void BM_SecretNames_AllNamesAnchor(benchmark::State& state) {
  for (auto _ : state)
    for (std::string_view name : kMemberNames) benchmark::DoNotOptimize(all_names::IsSecretName(name));
}
BENCHMARK(BM_SecretNames_AllNamesAnchor);

BENCHMARK_MAIN();
