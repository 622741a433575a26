#include "synthetic_ledger.hpp"

#include <iostream>
#include <random>

#include "core/decimal.hpp"
#include "core/paths.hpp"
#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"
#include "services/ledger.hpp"
#include "services/migrations.hpp"
#include "services/money.hpp"

namespace quorva::bench {
namespace fs = std::filesystem;

namespace {

std::vector<ledger::LineInput> random_lines(std::mt19937_64& random, int kind) {
  // Whole cents between $1.00 and $5,000.00.
  const Decimal gross = Decimal::scaled(static_cast<int64_t>(100 + random() % 500000), -2);
  const auto split = money::split_gst(gross, true);
  switch (kind) {
    case 0:  // a sale with GST
      return {{.account_code = "1-1000", .debit = split.total},
              {.account_code = "4-1000", .credit = split.net},
              {.account_code = "2-2000", .credit = split.gst}};
    case 1:  // an expense with GST
      return {{.account_code = "6-9000", .debit = split.net},
              {.account_code = "2-2100", .debit = split.gst},
              {.account_code = "1-1000", .credit = split.total}};
    case 2:  // a split expense across two accounts
      return {{.account_code = "6-2000", .debit = split.net},
              {.account_code = "6-7000", .debit = split.gst},
              {.account_code = "2-2100", .debit = split.gst},
              {.account_code = "1-1000", .credit = money::money(split.net + split.gst + split.gst)}};
    default:  // drawings
      return {{.account_code = "3-3000", .debit = gross}, {.account_code = "1-1000", .credit = gross}};
  }
}

}  // namespace

void write_synthetic_ledger(const fs::path& folder, const SyntheticLedgerOptions& options) {
  fs::remove_all(folder);
  fs::create_directories(folder / "backups");
  const std::string location = "sqlite:///" + (folder / "quorva.db").string();
  db::ConnectionPool pool(location);
  migrations::run_migrations(pool);

  std::mt19937_64 random(options.seed);
  const clock::Date first = *clock::parse_iso_date("2024-04-01");
  db::UnitOfWork unit(pool);
  for (long long i = 0; i < options.entries; ++i) {
    const clock::Date date = clock::add_days(first, static_cast<long>(i * 730 / options.entries));
    const int kind = static_cast<int>(random() % 4);
    auto entry = ledger::post_entry(unit, date, "Synthetic entry " + std::to_string(i), "", ledger::EntryType::MANUAL,
                                    random_lines(random, kind), "bench", /*commit=*/false);
    if (i % 50 == 49) ledger::void_entry(unit, entry.id, "synthetic correction", "bench", std::nullopt, false);
    if (i % 5000 == 4999) {
      unit.commit();
      if (i % 100000 == 99999) std::cerr << "  " << (i + 1) << " entries" << std::endl;
    }
  }
  unit.commit();
}

}  // namespace quorva::bench
