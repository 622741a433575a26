// Posting on the shared books against the disk's own pace: the same file, the same connection
// settings, one durable commit per entry either way.

#include <benchmark/benchmark.h>

#include "books.hpp"
#include "db/unit_of_work.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/frame/write_lock/write_lock.hpp"

namespace quorva::bench {
namespace {

// One three-line entry per transaction, committed as a screen commits it.
void BM_PostingOnSharedBooks(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  const clock::Date date = *clock::parse_iso_date("2026-04-01");
  long long posted = 0;
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    write_lock::Guard guard(unit);
    ledger::post_entry(unit, date, "Coffee beans", "BENCH", ledger::EntryType::MANUAL,
                       {{.account_code = "6-9000", .debit = Decimal::scaled(10000, -2)},
                        {.account_code = "2-2100", .debit = Decimal::scaled(1500, -2)},
                        {.account_code = "1-1000", .credit = Decimal::scaled(11500, -2)}});
    ++posted;
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(posted), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostingOnSharedBooks)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// The floor: one row into a table of its own per transaction, on the same file.
void BM_DurableCommitFloor(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  {
    db::UnitOfWork unit(*books.pool);
    unit.execute("CREATE TABLE IF NOT EXISTS bench_commit_floor (n INTEGER)");
    unit.commit();
  }
  long long commits = 0;
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    write_lock::Guard guard(unit);
    unit.execute("INSERT INTO bench_commit_floor (n) VALUES (?)", static_cast<int64_t>(commits));
    unit.commit();
    ++commits;
  }
  state.counters["commits/s"] = benchmark::Counter(static_cast<double>(commits), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DurableCommitFloor)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

}  // namespace
}  // namespace quorva::bench
