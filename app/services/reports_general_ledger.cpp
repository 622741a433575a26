// General ledger: each account's lines within a range, with opening and running balances.

#include <map>

#include "services/ledger.hpp"
#include "services/money.hpp"
#include "services/reports.hpp"
#include "services/reports_queries.hpp"

namespace quorva::reports {

std::vector<LedgerSection> general_ledger(db::UnitOfWork& unit, Date start, Date end,
                                          std::optional<std::string> account_code) {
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

  const std::vector<queries::LineRow> lines = queries::lines_in_range(unit, start, end, account_code);
  std::vector<LedgerSection> sections;
  if (lines.empty()) {
    for (const auto& [code, balance] : opening) {
      sections.push_back({code, name_of(code), {}, balance, balance});
    }
    return sections;
  }

  std::map<std::string, LedgerSection> by_code;
  for (const queries::LineRow& line : lines) {
    auto [found, added] = by_code.try_emplace(line.account_code);
    LedgerSection& section = found->second;
    if (added) {
      section.code = line.account_code;
      section.name = name_of(line.account_code);
      auto opened = opening.find(line.account_code);
      section.opening = opened == opening.end() ? money::ZERO : opened->second;
      section.closing = section.opening;
    }
    const Decimal debit = Decimal::scaled(line.debit_cents, -2);
    const Decimal credit = Decimal::scaled(line.credit_cents, -2);
    section.closing = section.closing + debit - credit;
    section.rows.push_back({line.entry_id, clock::parse_iso_date(line.date).value_or(start),
                            line.line_description.empty() ? line.entry_description : line.line_description,
                            line.reference, debit, credit, section.closing});
  }
  sections.reserve(by_code.size());
  for (auto& [code, section] : by_code) sections.push_back(std::move(section));
  return sections;
}

}  // namespace quorva::reports
