#include "services/books/health/health.hpp"

#include <algorithm>
#include <ctime>
#include <exception>
#include <future>

#include "db/settings_store.hpp"
#include "models/books/health_queries.hpp"
#include "models/books/journal.hpp"
#include "models/books/journal_chain.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/wording/wording.hpp"

namespace quorva::health {

namespace {

using wording::agreeing;
using wording::count_of;

constexpr const char* bank_account_code = "1-1000";

// From this many entries the chain is checked in slices and the checks after it run beside it
// (below, the threads cost more than they save); the chain check's own threshold is the same.
constexpr long long beside_chain_from_entries = 20000;

Check action(std::string title, std::string detail, std::string href) {
  return {"action", std::move(title), std::move(detail), std::move(href)};
}
Check warning(std::string title, std::string detail, std::string href) {
  return {"warning", std::move(title), std::move(detail), std::move(href)};
}
Check pass(std::string title, std::string detail, std::string href = "") {
  return {"ok", std::move(title), std::move(detail), std::move(href)};
}

struct EntrySides {
  Decimal debits;
  Decimal credits;
};

EntrySides sides_of(const models::JournalEntry& entry) {
  std::vector<double> debits, credits;
  for (const models::JournalLine& line : entry.lines) {
    debits.push_back(line.debit);
    credits.push_back(line.credit);
  }
  return {money::total(debits), money::total(credits)};
}

Check balance_check(db::UnitOfWork& unit, const std::vector<long long>& unbalanced) {
  if (unbalanced.empty()) return pass("Every transaction balances", "Money in equals money out in every entry.");
  const long long n = static_cast<long long>(unbalanced.size());
  const long long first = unbalanced.front();
  EntrySides sides{money::ZERO, money::ZERO};
  if (auto entry = models::load_entry(unit, first)) sides = sides_of(*entry);
  return action(count_of(n, "transaction") + " " + agreeing(n, "does", "do") + " not balance",
                "Entry #" + std::to_string(first) + " has " + money::format_money(sides.debits) + " in and " +
                    money::format_money(sides.credits) + " out.",
                "/transactions/" + std::to_string(first));
}

// The candidates the chain pass named whose exact sums, rounded to the cent, differ.
std::vector<long long> confirmed_unbalanced(db::UnitOfWork& unit, const std::vector<long long>& candidates) {
  std::vector<long long> unbalanced;
  for (long long id : candidates) {
    std::optional<models::JournalEntry> entry = models::load_entry(unit, id);
    if (!entry || entry->status != models::EntryStatus::POSTED) continue;
    const EntrySides sides = sides_of(*entry);
    if (sides.debits != sides.credits) unbalanced.push_back(id);
  }
  return unbalanced;
}

Check chain_check(const ledger::ChainReport& chain) {
  if (chain.integrity_ok) {
    return pass("The audit trail is intact", std::to_string(chain.total_entries) + " entries verified with SHA-256.",
                "/audit");
  }
  return action("The audit trail has been changed outside Quorva",
                std::to_string(chain.broken_links) + " entries no longer match their stored fingerprint.", "/audit");
}

Check uncoded_bank_check(db::UnitOfWork& unit) {
  const long long n = models::count_uncoded_bank_lines(unit);
  if (n == 0) return pass("No uncoded bank lines", "Everything imported from the bank has been dealt with.");
  return action(count_of(n, "bank transaction") + " still " + agreeing(n, "needs", "need") + " coding",
                "Until they are coded they do not appear in any report.", "/bank");
}

// The local time now, in the form the backup writes its stamp.
std::time_t local_seconds_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return timegm(&local);  // local wall-clock time read as if it were UTC, like the stamp below
}

// Whole days since the stamp (a local date-time), or nothing when it cannot be read.
std::optional<long long> whole_days_since(const std::string& stamp) {
  std::optional<clock::DateTime> when = clock::parse_date_time(stamp);
  if (!when) return std::nullopt;
  const long long stamp_seconds =
      clock::days_since_epoch(when->date) * 86400LL + when->hour * 3600LL + when->minute * 60LL + when->second;
  const long long elapsed = static_cast<long long>(local_seconds_now()) - stamp_seconds;
  return elapsed / 86400;
}

void add_warnings(db::UnitOfWork& unit, clock::Date today, std::vector<Check>& checks) {
  if (const long long n = models::count_unposted_documents(unit); n > 0) {
    checks.push_back(warning(count_of(n, "invoice or bill") + " not in the ledger yet",
                             "Posting them records the sale or cost; nothing changes until you do.", "/invoices"));
  }
  if (const models::OverdueInvoices overdue = models::overdue_invoices(unit, today); overdue.count > 0) {
    const long long n = overdue.count;
    std::string oldest;
    for (const std::string& number : overdue.first_numbers) oldest += (oldest.empty() ? "" : ", ") + number;
    checks.push_back(warning(count_of(n, "unpaid invoice") + " " + agreeing(n, "is", "are") + " past " +
                                 agreeing(n, "its", "their") + " due date",
                             "Oldest: " + oldest + ".", "/invoices?filter=overdue"));
  }
  // Tomorrow is allowed (a time zone away); from the day after it is in the future.
  if (const long long n = models::count_posted_entries_from(unit, clock::add_days(today, 2)); n > 0) {
    checks.push_back(warning(count_of(n, "transaction") + " dated in the future",
                             "Check the date if these should already be in a report.", "/transactions"));
  }
  if (settings::is_gst_registered(unit) && models::has_large_document_without_gst_number(unit)) {
    checks.push_back(warning("Some documents are over $50 with no GST number recorded",
                             "An invoice over $50 must show the supplier's GST number. Add it to the contact.",
                             "/contacts"));
  }
  if (models::account_exists(unit, bank_account_code)) {
    const auto balances = ledger::account_balance_map(unit, {}, {}, /*active_only=*/false);
    auto found = balances.find(bank_account_code);
    const Decimal movement = found == balances.end() ? money::ZERO : money::money(found->second.balance);
    if (movement == money::ZERO) {
      checks.push_back(warning("The business bank account has no movement yet",
                               "Import a bank statement or record a transaction to get started.", "/bank"));
    }
  }
  if (auto days = whole_days_since(settings::get(unit, settings::SettingKey::last_backup_at)); days && *days > 14) {
    checks.push_back(warning("No backup in the last two weeks",
                             "Quorva keeps automatic daily backups - check the backups folder is writable.",
                             "/settings?tab=data"));
  }
}

}  // namespace

std::vector<long long> unbalanced_entry_ids(db::UnitOfWork& unit) {
  return confirmed_unbalanced(unit, ledger::verify_hash_chain(unit).balance_candidates);
}

std::vector<long long> unbalanced_entry_ids(db::UnitOfWork& unit, long long parallel_from) {
  return confirmed_unbalanced(unit, ledger::verify_hash_chain(unit, parallel_from).balance_candidates);
}

HealthReport run_checks(db::UnitOfWork& unit, clock::Date today) {
  return run_checks(unit, today, beside_chain_from_entries);
}

HealthReport run_checks(db::UnitOfWork& unit, clock::Date today, long long parallel_from_entries) {
  std::vector<Check> found;
  // The checks after the chain, in their order. On large books they run on a connection of
  // their own beside the chain pass; a unit holding writes of its own runs them itself, since
  // another connection would not see those writes.
  std::vector<Check> others;
  auto run_others = [&](db::UnitOfWork& reader) {
    others.push_back(uncoded_bank_check(reader));
    add_warnings(reader, today, others);
  };
  std::future<void> beside;
  if (!unit.has_pending_writes() && models::last_chained_entry_id(unit) >= parallel_from_entries) {
    beside = std::async(std::launch::async, [&] {
      db::UnitOfWork reader(unit.pool());
      run_others(reader);
    });
  }
  // One pass over every line verifies the chain and names the entries that may not balance.
  ledger::ChainReport chain;
  try {
    chain = ledger::verify_hash_chain(unit, parallel_from_entries);
  } catch (...) {
    if (beside.valid()) beside.wait();  // the checks beside it use `today` and `others`
    throw;
  }
  found.push_back(balance_check(unit, confirmed_unbalanced(unit, chain.balance_candidates)));
  found.push_back(chain_check(chain));
  if (beside.valid()) {
    beside.get();
  } else {
    run_others(unit);
  }
  found.insert(found.end(), others.begin(), others.end());

  HealthReport report;
  for (const char* level : {"action", "warning", "ok"}) {
    for (const Check& check : found) {
      if (check.level == level) report.checks.push_back(check);
    }
  }
  for (const Check& check : report.checks) {
    if (check.level == "action") ++report.actions;
    if (check.level == "warning") ++report.warnings;
  }
  return report;
}

HealthReport run_checks(db::UnitOfWork& unit) { return run_checks(unit, clock::today()); }

nlohmann::json health_record(const HealthReport& report) {
  nlohmann::json checks = nlohmann::json::array();
  for (const Check& check : report.checks) {
    checks.push_back({{"level", check.level}, {"title", check.title}, {"detail", check.detail}, {"href", check.href}});
  }
  return {{"checks", checks}, {"actions", report.actions}, {"warnings", report.warnings}};
}

}  // namespace quorva::health
