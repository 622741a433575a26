// Sealed packs on synthetic books: sealing the last month of the books (with its checkpoint,
// written but not committed, so the books stay as they were) and verifying one pack.

#include <benchmark/benchmark.h>

#include "books.hpp"
#include "services/audit/packs/packs.hpp"

namespace quorva::bench {
namespace {

// The last month that holds entries.
clock::Date last_month_start(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(), "SELECT MAX(date) FROM journal_entries");
  query.executeStep();
  const clock::Date last = clock::parse_iso_date(query.getColumn(0).getString().substr(0, 10)).value();
  return last.year() / last.month() / std::chrono::day{1};
}

void BM_PacksSealAMonth(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    const clock::Date start = last_month_start(unit);
    const clock::Date end = clock::Date(start.year() / start.month() / std::chrono::last);
    const packs::AuditPack pack = packs::create_pack(unit, start, end, "", "bench", "", /*commit=*/false);
    state.counters["sealed entries"] = static_cast<double>(pack.entry_count);
  }
}
BENCHMARK(BM_PacksSealAMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PacksVerifyAMonth(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    packs::AuditPack pack;
    const clock::Date start = last_month_start(unit);
    pack.period_start = clock::format_iso(start);
    pack.period_end = clock::format_iso(clock::Date(start.year() / start.month() / std::chrono::last));
    benchmark::DoNotOptimize(packs::verify_pack(unit, pack).recomputed);
  }
}
BENCHMARK(BM_PacksVerifyAMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorva::bench
