// The money helpers at volume: every total and GST split in the program goes through them.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "services/books/money/money.hpp"

namespace quorva::bench {
namespace {

std::vector<double> stored_amounts(std::size_t count) {
  std::mt19937_64 random(42);
  std::vector<double> amounts;
  amounts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) amounts.push_back(static_cast<double>(random() % 1000000) / 100.0);
  return amounts;
}

void BM_SplitGst(benchmark::State& state) {
  const std::vector<double> amounts = stored_amounts(1000000);
  std::size_t i = 0;
  for (auto _ : state) {
    const bool inclusive = (i & 1) != 0;
    auto split = money::split_gst(amounts[i % amounts.size()], inclusive);
    ++i;
    benchmark::DoNotOptimize(split);
  }
}
BENCHMARK(BM_SplitGst);

void BM_TotalOfAMillion(benchmark::State& state) {
  const std::vector<double> amounts = stored_amounts(1000000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(money::total(amounts));
  }
  state.counters["ns per value"] = benchmark::Counter(
      static_cast<double>(amounts.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TotalOfAMillion)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
