#pragma once
// The health checks: fixed rules, each passing or failing, that answer whether anything in the
// books is wrong. They only read; they run on every dashboard view and every GET /health, and
// the chain is verified afresh each time.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::health {

// One finding. level is "action", "warning" or "ok"; href is a page to go to, or empty.
struct Check {
  std::string level;
  std::string title;
  std::string detail;
  std::string href;
};

struct HealthReport {
  std::vector<Check> checks;  // actions first, then warnings, then passes, each in check order
  long long actions = 0;
  long long warnings = 0;
};

// Runs the nine checks for `today` (balance, chain, uncoded bank lines, unposted documents,
// overdue invoices, future dates, GST numbers, bank movement, backups). Never fails on empty
// books; an unreadable last backup time is ignored.
HealthReport run_checks(db::UnitOfWork& unit, clock::Date today);
HealthReport run_checks(db::UnitOfWork& unit);

// The same, with the chain checked in slices and the other checks run beside it from
// `parallel_from_entries` entries on (the plain calls use 20,000): lets tests drive that path
// on small books.
HealthReport run_checks(db::UnitOfWork& unit, clock::Date today, long long parallel_from_entries);

// {checks: [{level, title, detail, href}], actions, warnings}.
nlohmann::json health_record(const HealthReport& report);

// The POSTED entries whose debits and credits, each summed exactly and rounded to the cent,
// differ; ascending id. The chain pass names the candidates (see ledger::ChainReport).
std::vector<long long> unbalanced_entry_ids(db::UnitOfWork& unit);

// The same, with the chain checked in slices from `parallel_from_entries` entries on (the plain
// call uses 20,000): lets tests drive the sliced reading on small books.
std::vector<long long> unbalanced_entry_ids(db::UnitOfWork& unit, long long parallel_from_entries);

}  // namespace quorva::health
