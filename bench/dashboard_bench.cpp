// The overview on synthetic books: its figures in-process, the health checks with and without
// the chain, and the two pages through a real server.

#include <benchmark/benchmark.h>

#include <string>

#include "books.hpp"
#include "services/books/dashboard/dashboard.hpp"
#include "services/books/health/health.hpp"
#include "services/books/ledger/ledger.hpp"

namespace quorva::bench {
namespace {

// Everything the overview reads except the health checks.
void BM_DashboardFigures(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  const clock::Date today = clock::today();
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    benchmark::DoNotOptimize(dashboard::summary_numbers(unit, today));
    benchmark::DoNotOptimize(dashboard::setup_checklist(unit));
    benchmark::DoNotOptimize(dashboard::income_expense_chart(unit, today));
    benchmark::DoNotOptimize(dashboard::recent_documents(unit, today));
  }
  state.counters["entries"] = static_cast<double>(books.entries);
}
BENCHMARK(BM_DashboardFigures)->Unit(benchmark::kMillisecond)->Iterations(10);

// The balance check alone: every posted entry's lines summed.
void BM_UnbalancedEntries(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    if (!health::unbalanced_entry_ids(unit).empty()) state.SkipWithError("synthetic books should balance");
  }
}
BENCHMARK(BM_UnbalancedEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

// The chain check alone, for comparison with the whole set of checks.
void BM_ChainCheck(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    benchmark::DoNotOptimize(ledger::verify_hash_chain(unit).total_entries);
  }
}
BENCHMARK(BM_ChainCheck)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HealthChecks(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  long long actions = 0;
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    actions = health::run_checks(unit).actions;
  }
  state.counters["actions"] = static_cast<double>(actions);
}
BENCHMARK(BM_HealthChecks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DashboardPage(benchmark::State& state) { time_page(state, shared_server().port(), "/"); }
BENCHMARK(BM_DashboardPage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_HealthPage(benchmark::State& state) { time_page(state, shared_server().port(), "/health"); }
BENCHMARK(BM_HealthPage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SummaryApi(benchmark::State& state) { time_page(state, shared_server().port(), "/api/summary"); }
BENCHMARK(BM_SummaryApi)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
}  // namespace quorva::bench
