// Importing a long bank statement (aim: 100,000 lines in under 2 s, reading and storing), the part
// of it that holds the write lock, and the coding suggestions the bank screen asks for on every
// visit (300 lines). bench/run times 20 MB statements through the server, with their peak memory.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/bank/suggestions/suggestions.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"

namespace quorva::bench {
namespace {
namespace fs = std::filesystem;

const char* const payees[] = {"BP CONNECT AUCKLAND", "COUNTDOWN PONSONBY", "SPARK NZ",   "ACME HOLDINGS LTD",
                              "Z ENERGY KINGSLAND",  "ADOBE SYSTEMS",      "KAURI CAFE", "INLAND REVENUE"};

// A statement as a bank exports it: account details, a header row, CRLF line ends, quoted text.
std::string statement(std::size_t lines) {
  std::mt19937_64 random(11);
  std::string text =
      "Created date / time : 01 August 2026 / 10:11:12\r\nBank 12; Branch 3456; Account 0123456-50\r\n\r\n"
      "Date,Unique Id,Tran Type,Cheque Number,Payee,Memo,Amount\r\n";
  const clock::Date first = *clock::parse_iso_date("2020-01-01");
  for (std::size_t i = 0; i < lines; ++i) {
    const clock::Date date = clock::add_days(first, static_cast<long>(i / 40));
    const long long cents = static_cast<long long>(random() % 500000) - 250000;
    const std::string iso = clock::format_iso(date);
    text += iso.substr(0, 4) + "/" + iso.substr(5, 2) + "/" + iso.substr(8, 2) + "," + std::to_string(i) +
            ",DEBIT,,\"" + payees[random() % std::size(payees)] + "\",\"4835-****-****-" +
            std::to_string(1000 + i % 9000) + " Df\"," + money::format_money(Decimal::scaled(cents, -2), "") + "\r\n";
  }
  return text;
}

constexpr std::size_t statement_lines = 100000;

void BM_ReadStatement(benchmark::State& state) {
  const std::string bytes = statement(statement_lines);
  for (auto _ : state) {
    bank::statements::ParseResult parsed = bank::statements::parse_csv(bank::statements::decode(bytes));
    if (parsed.transactions.size() != statement_lines) state.SkipWithError("not every line was read");
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ReadStatement)->Unit(benchmark::kMillisecond);

// Reading and storing into fresh books, as the import route does.
void BM_ImportStatement(benchmark::State& state) {
  const std::string bytes = statement(statement_lines);
  const fs::path folder = fs::temp_directory_path() / "quorva-bench-bank-import";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder / "quorva.db").string());
    migrations::run_migrations(*pool);
    state.ResumeTiming();

    bank::statements::ParseResult parsed = bank::statements::parse_csv(bank::statements::decode(bytes));
    db::UnitOfWork unit(*pool);
    const bank::statements::ImportCounts counts = bank::statements::import_transactions(unit, parsed.transactions);
    if (counts.imported != static_cast<int>(statement_lines)) state.SkipWithError("not every line was stored");
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_ImportStatement)->Unit(benchmark::kMillisecond)->Iterations(3);

// Only what the import route does under the write lock: reading the stored fingerprints and
// storing the lines (reading the file and finding its repeats come before the lock).
void BM_StoreStatementUnderTheLock(benchmark::State& state) {
  const bank::statements::ParseResult parsed =
      bank::statements::parse_csv(bank::statements::decode(statement(statement_lines)));
  const std::vector<bank::statements::RepeatedRow> repeats = bank::statements::repeated_rows(parsed.transactions);
  const fs::path folder = fs::temp_directory_path() / "quorva-bench-bank-store";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder / "quorva.db").string());
    migrations::run_migrations(*pool);
    state.ResumeTiming();

    db::UnitOfWork unit(*pool);
    const bank::statements::ImportCounts counts = bank::statements::store_lines(unit, parsed.transactions, repeats);
    if (counts.imported != static_cast<int>(statement_lines)) state.SkipWithError("not every line was stored");
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_StoreStatementUnderTheLock)->Unit(benchmark::kMillisecond)->Iterations(3);

// The bank screen's 300 suggestions over books with 5,000 coded lines of history.
void BM_SuggestionsForTheBankScreen(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / "quorva-bench-suggestions";
  fs::remove_all(folder);
  fs::create_directories(folder);
  db::ConnectionPool pool("sqlite:///" + (folder / "quorva.db").string());
  migrations::run_migrations(pool);
  {
    db::UnitOfWork unit(pool);
    const char* const accounts[] = {"6-6000", "6-9000", "6-7000", "6-3100", "6-4100"};
    for (int i = 0; i < 5000; ++i) {
      const std::string description = std::string(payees[i % std::size(payees)]) + " " + std::to_string(i);
      const Decimal amount = Decimal::scaled(1000 + i, -2);
      ledger::post_entry(unit, clock::today(), description, "", models::EntryType::BANK,
                         {{.account_code = accounts[i % std::size(accounts)], .debit = amount},
                          {.account_code = "1-1000", .credit = amount}},
                         "system", false);
    }
    unit.commit();
  }
  db::UnitOfWork unit(pool);
  for (auto _ : state) {
    for (int i = 0; i < 300; ++i) {
      benchmark::DoNotOptimize(bank::suggestions::suggest_account(unit, payees[i % std::size(payees)], i % 3 == 0));
    }
  }
  unit.close();
  fs::remove_all(folder);
}
BENCHMARK(BM_SuggestionsForTheBankScreen)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
