// Building each practice business from its data files, as the build does before every test run:
// the whole build must stay a matter of seconds.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "services/practice/practice_books/practice_books.hpp"

namespace quorva::bench {
namespace {

namespace fs = std::filesystem;

void build_business(benchmark::State& state, const char* slug) {
  const fs::path data = fs::path(QUORVA_SOURCE_ROOT) / "app" / "profiles" / (std::string(slug) + ".books.json");
  const fs::path folder =
      fs::temp_directory_path() / ("quorva-bench-practice-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  practice_books::BuiltCounts counts;
  int round = 0;
  for (auto _ : state) {
    counts = practice_books::build(data, folder / (std::to_string(++round) + ".db"));
  }
  fs::remove_all(folder);
  state.counters["entries"] = static_cast<double>(counts.entries);
  state.counters["bank lines"] = static_cast<double>(counts.bank_lines);
}

void BM_BuildPracticeSoleTrader(benchmark::State& state) { build_business(state, "kowhai-gardens"); }
BENCHMARK(BM_BuildPracticeSoleTrader)->Unit(benchmark::kMillisecond);

void BM_BuildPracticeCompany(benchmark::State& state) { build_business(state, "harbour-print"); }
BENCHMARK(BM_BuildPracticeCompany)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
