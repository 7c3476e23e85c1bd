// Runs the fuzz entry points without libFuzzer, as CI does:
//   qv_fuzz TARGET FILE...      each file once
//   qv_fuzz TARGET|all --runs N N mutations of the target's seed (a fixed
//                               random sequence, so a failure repeats)
//   qv_fuzz TARGET --seed       writes the target's seed (a first corpus)
//   "all" names the targets that need no test server, "services" those
//   that call the services on one.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"

namespace {

// One random change: a byte replaced, inserted, removed, a run repeated or
// a piece of JSON or XML punctuation put in.
void Mutate(std::string& text, std::mt19937& random) {
  static const char* const kPieces[] = {"{", "}", "[", "]", "\"", ":", ",", "<", ">", "</", "&", "\\u0000",
                                        "\\u00", "\\", "<!--", "]]>", "&#x0;", "\xff", "\xc3"};
  auto at = [&](size_t n) { return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  switch (random() % 5) {
    case 0:
      if (!text.empty()) text[at(text.size())] = static_cast<char>(random());
      break;
    case 1:
      text.insert(at(text.size() + 1), 1, static_cast<char>(random()));
      break;
    case 2:
      if (!text.empty()) text.erase(at(text.size()), 1 + at(8));
      break;
    case 3: {
      const size_t from = at(text.size() + 1), length = std::min(text.size() - from, at(64) + 1);
      const std::string run = text.substr(from, length);
      for (size_t times = at(50) + 1; times > 0; --times) text.insert(from, run);
      break;
    }
    default:
      text.insert(at(text.size() + 1), kPieces[at(sizeof kPieces / sizeof kPieces[0])]);
  }
  if (text.size() > (1u << 20)) text.resize(1u << 20);
}

int Run(const qv::fuzz::NamedTarget& target, const std::string& input) {
  return target.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 0;
  const qv::fuzz::NamedTarget* targets = qv::fuzz::Targets(count);
  if (argc < 3) {
    std::fprintf(stderr, "usage: qv_fuzz TARGET FILE... | qv_fuzz TARGET|all|services --runs N | qv_fuzz TARGET --seed\ntargets:");
    for (size_t i = 0; i < count; ++i) std::fprintf(stderr, " %s", std::string(targets[i].name).c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::string name = argv[1];
  std::vector<const qv::fuzz::NamedTarget*> chosen;
  for (size_t i = 0; i < count; ++i)
    if ((name == "all" && !targets[i].servers) || (name == "services" && targets[i].servers) ||
        name == targets[i].name)
      chosen.push_back(&targets[i]);
  if (chosen.empty()) {
    std::fprintf(stderr, "qv_fuzz: no target %s\n", name.c_str());
    return 2;
  }
  if (std::strcmp(argv[2], "--seed") == 0) {
    for (const auto* target : chosen) std::fwrite(target->seed.data(), 1, target->seed.size(), stdout);
    return 0;
  }
  if (std::strcmp(argv[2], "--runs") == 0 && argc == 4) {
    const long runs = std::atol(argv[3]);
    for (const auto* target : chosen) {
      std::mt19937 random(20240617);
      std::string input(target->seed);
      for (long i = 0; i < runs; ++i) {
        if (i % 64 == 0) input = std::string(target->seed);  // a fresh walk now and then
        Mutate(input, random);
        Run(*target, input);
      }
      std::printf("%s: %ld inputs\n", std::string(target->name).c_str(), runs);
    }
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto* target : chosen) Run(*target, input);
  }
  return 0;
}
