// Ledger figures on synthetic books: posting, verifying the chain, balances, backups.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "books.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/backup/backup.hpp"
#include "services/frame/migrations/migrations.hpp"

namespace quorva::bench {
namespace {

void BM_PostEntry(benchmark::State& state) {
  // Posting into its own small books, committing each entry as a screen does.
  auto folder = std::filesystem::temp_directory_path() / "quorva-bench-posting";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  {
    db::ConnectionPool pool("sqlite:///" + (folder / "quorva.db").string());
    migrations::run_migrations(pool);
    const clock::Date date = *clock::parse_iso_date("2026-04-01");
    long long posted = 0;
    for (auto _ : state) {
      db::UnitOfWork unit(pool);
      ledger::post_entry(unit, date, "Coffee beans", "", ledger::EntryType::MANUAL,
                         {{.account_code = "6-9000", .debit = Decimal::scaled(10000, -2)},
                          {.account_code = "2-2100", .debit = Decimal::scaled(1500, -2)},
                          {.account_code = "1-1000", .credit = Decimal::scaled(11500, -2)}});
      ++posted;
    }
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(posted), benchmark::Counter::kIsRate);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PostEntry)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_VerifyHashChain(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    auto report = ledger::verify_hash_chain(unit);
    if (!report.integrity_ok) state.SkipWithError("the synthetic chain does not verify");
    benchmark::DoNotOptimize(report.total_entries);
    state.counters["entries"] = static_cast<double>(report.total_entries);
  }
}
BENCHMARK(BM_VerifyHashChain)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AccountBalances(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    auto balances = ledger::account_balances(unit);
    benchmark::DoNotOptimize(balances.size());
  }
}
BENCHMARK(BM_AccountBalances)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Backup(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    auto path = backup::create_backup(*books.pool, books.locations, "bench");
    if (!path) {
      state.SkipWithError("no backup was made");
      break;
    }
    state.counters["backup MiB"] = static_cast<double>(std::filesystem::file_size(*path)) / (1024.0 * 1024.0);
  }
}
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorva::bench
