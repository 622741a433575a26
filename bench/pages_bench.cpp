// Page figures on synthetic books: the real server on the books, timed over loopback HTTP.

#include <benchmark/benchmark.h>

#include "books.hpp"

namespace quorva::bench {
namespace {

void BM_TransactionsFirstPage(benchmark::State& state) { time_page(state, shared_server().port(), "/transactions"); }
BENCHMARK(BM_TransactionsFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_TransactionsFilteredByType(benchmark::State& state) {
  time_page(state, shared_server().port(), "/transactions?kind=REVERSAL");
}
BENCHMARK(BM_TransactionsFilteredByType)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_ChartOfAccountsWithBalances(benchmark::State& state) { time_page(state, shared_server().port(), "/accounts"); }
BENCHMARK(BM_ChartOfAccountsWithBalances)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace quorva::bench
