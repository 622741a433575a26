// Each report over a year of synthetic books (two years from 1 April 2024; the first tax year is
// half of them). Balances come from the per-account daily totals, so the balance reports cost
// about the same at any size; the general ledger reads every line of its range.

#include <benchmark/benchmark.h>

#include "books.hpp"
#include "services/books/charts/charts.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::bench {
namespace {

const clock::Date year_start = *clock::parse_iso_date("2024-04-01");
const clock::Date year_end = *clock::parse_iso_date("2025-03-31");

template <typename Work>
void run_report(benchmark::State& state, Work work) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    work(unit);
  }
  state.counters["entries"] = static_cast<double>(books.entries);
}

void BM_ProfitAndLossYear(benchmark::State& state) {
  run_report(state, [](db::UnitOfWork& unit) {
    const auto report = reports::profit_and_loss(unit, year_start, year_end);
    benchmark::DoNotOptimize(reports::profit_loss_body(report));
  });
}
BENCHMARK(BM_ProfitAndLossYear)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BalanceSheetYearEnd(benchmark::State& state) {
  run_report(state, [](db::UnitOfWork& unit) {
    const auto report = reports::balance_sheet(unit, year_end);
    benchmark::DoNotOptimize(reports::balance_sheet_body(report));
  });
}
BENCHMARK(BM_BalanceSheetYearEnd)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TrialBalanceYearEnd(benchmark::State& state) {
  run_report(state, [](db::UnitOfWork& unit) {
    benchmark::DoNotOptimize(reports::trial_balance_body(reports::trial_balance(unit, year_end)));
  });
}
BENCHMARK(BM_TrialBalanceYearEnd)->Unit(benchmark::kMillisecond)->Iterations(10);

// Every line of the books: what `ledger balance` and `hledger balance` compute from the export.
void BM_TrialBalanceAll(benchmark::State& state) {
  run_report(state, [](db::UnitOfWork& unit) {
    benchmark::DoNotOptimize(reports::trial_balance_body(reports::trial_balance(unit)));
  });
}
BENCHMARK(BM_TrialBalanceAll)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CashMovementYear(benchmark::State& state) {
  run_report(state, [](db::UnitOfWork& unit) {
    const auto movement = reports::cash_movement(unit, year_start, year_end);
    std::vector<std::string> labels;
    charts::Series in{"Money in", {}, "income"}, out{"Money out", {}, "expense"};
    for (const auto& month : movement.months) {
      labels.push_back(month.label);
      in.values.push_back(month.in);
      out.values.push_back(month.out);
    }
    benchmark::DoNotOptimize(charts::column_chart(labels, {in, out}, "Cash"));
  });
}
BENCHMARK(BM_CashMovementYear)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_AgedInvoicesAtYearEnd(benchmark::State& state) {
  run_report(state, [](db::UnitOfWork& unit) {
    benchmark::DoNotOptimize(reports::aged_documents(unit, models::DocumentKind::INVOICE, year_end).total);
  });
}
BENCHMARK(BM_AgedInvoicesAtYearEnd)->Unit(benchmark::kMillisecond)->Iterations(10);

// The general ledger of one account (the bank, the busiest) over the year, and of every account
// over one month: a year of every line is a data export, not a screen.
void BM_GeneralLedgerBankYear(benchmark::State& state) {
  std::size_t rows = 0;
  run_report(state, [&](db::UnitOfWork& unit) {
    const auto sections = reports::general_ledger(unit, year_start, year_end, std::string("1-1000"));
    rows = sections.empty() ? 0 : sections.front().rows.size();
  });
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GeneralLedgerBankYear)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GeneralLedgerAllAccountsMonth(benchmark::State& state) {
  std::size_t rows = 0;
  run_report(state, [&](db::UnitOfWork& unit) {
    rows = 0;
    for (const auto& section : reports::general_ledger(unit, year_start, *clock::parse_iso_date("2024-04-30"))) {
      rows += section.rows.size();
    }
  });
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GeneralLedgerAllAccountsMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GeneralLedgerAllAccountsYear(benchmark::State& state) {
  std::size_t rows = 0;
  run_report(state, [&](db::UnitOfWork& unit) {
    rows = 0;
    for (const auto& section : reports::general_ledger(unit, year_start, year_end)) rows += section.rows.size();
  });
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GeneralLedgerAllAccountsYear)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quorva::bench
