// General ledger: each account's lines within a range, with opening and running balances.

#include <algorithm>
#include <map>

#include "models/derived/account_totals.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/queries.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::reports {

namespace {

// Adds one line to its section's rows and running balance.
void add_row(LedgerSection& section, const queries::LineRow& line, Date fallback_date) {
  const Decimal debit = Decimal::scaled(line.debit_cents, -2);
  const Decimal credit = Decimal::scaled(line.credit_cents, -2);
  section.closing = section.closing + debit - credit;
  section.rows.push_back({line.entry_id, clock::parse_iso_date(line.date).value_or(fallback_date),
                          line.line_description.empty() ? line.entry_description : line.line_description,
                          line.reference, debit, credit, section.closing});
}

}  // namespace

std::vector<LedgerSection> general_ledger(db::UnitOfWork& unit, Date start, Date end,
                                          std::optional<std::string> account_code,
                                          std::optional<long long> rows_per_section) {
  if (account_code && account_code->empty()) account_code.reset();

  // Opening balances: every line before the start, from the daily totals.
  std::map<std::string, Decimal> opening;
  std::map<std::string, std::string> names;
  for (const ledger::AccountBalance& account :
       ledger::account_balances(unit, std::nullopt, clock::add_days(start, -1), false)) {
    names[account.code] = account.name;
    if (account_code && account.code != *account_code) continue;
    if (!account.balance.is_zero()) opening[account.code] = account.balance;
  }
  auto name_of = [&](const std::string& code) {
    auto found = names.find(code);
    return found == names.end() ? code : found->second;
  };

  auto opening_of = [&](const std::string& code) {
    auto found = opening.find(code);
    return found == opening.end() ? money::ZERO : found->second;
  };
  auto opening_sections = [&] {
    std::vector<LedgerSection> sections;
    for (const auto& [code, balance] : opening) sections.push_back({code, name_of(code), {}, balance, balance, 0});
    return sections;
  };

  if (rows_per_section) {
    // Which accounts have lines, how many and their totals come from the daily totals; only the
    // rows shown are read.
    std::vector<models::AccountCentSums> in_range = models::account_cent_sums(unit, start, end);
    if (in_range.empty()) return opening_sections();
    std::map<std::string, long long> ever;
    for (const models::AccountCentSums& sums : models::account_cent_sums(unit, std::nullopt, std::nullopt)) {
      ever[sums.account_code] = sums.line_count;
    }
    const long long entries = queries::entries_in_range(unit, start, end);
    const long long limit = std::max(0LL, *rows_per_section);
    std::vector<LedgerSection> sections;
    for (const models::AccountCentSums& sums : in_range) {
      if (account_code && sums.account_code != *account_code) continue;
      LedgerSection section{sums.account_code,
                            name_of(sums.account_code),
                            {},
                            opening_of(sums.account_code),
                            opening_of(sums.account_code),
                            sums.line_count};
      // Walking the range in date order meets this account's lines at its share of the entries;
      // its own index reads every line it ever had. Read whichever is fewer.
      const long long walked = std::min(entries, limit * entries / std::max(1LL, sums.line_count));
      const bool from_dates = walked < ever[sums.account_code];
      for (const queries::LineRow& line :
           queries::account_lines_in_range(unit, start, end, sums.account_code, limit, from_dates)) {
        add_row(section, line, start);
      }
      section.closing = section.opening + Decimal::scaled(sums.debit_cents - sums.credit_cents, -2);
      sections.push_back(std::move(section));
    }
    return sections.empty() ? opening_sections() : sections;
  }

  const std::vector<queries::LineRow> lines = queries::lines_in_range(unit, start, end, account_code);
  if (lines.empty()) return opening_sections();

  std::map<std::string, LedgerSection> by_code;
  for (const queries::LineRow& line : lines) {
    auto [found, added] = by_code.try_emplace(line.account_code);
    LedgerSection& section = found->second;
    if (added) {
      section.code = line.account_code;
      section.name = name_of(line.account_code);
      section.opening = opening_of(line.account_code);
      section.closing = section.opening;
    }
    ++section.line_count;
    add_row(section, line, start);
  }
  std::vector<LedgerSection> sections;
  sections.reserve(by_code.size());
  for (auto& [code, section] : by_code) sections.push_back(std::move(section));
  return sections;
}

}  // namespace quorva::reports
