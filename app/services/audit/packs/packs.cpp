#include "services/audit/packs/packs.hpp"

#include <utility>

#include "core/text.hpp"
#include "services/audit/canonical/canonical.hpp"
#include "services/audit/checkpoints/checkpoints.hpp"
#include "services/audit/ledger_tree/ledger_tree.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/reports.hpp"
#include "services/frame/write_lock/write_lock.hpp"

namespace quorva::packs {

using nlohmann::json;

namespace {

constexpr const char* BANK_ACCOUNT = "1-1000";

std::string cents_text(long long cents) { return figure_text(Decimal::scaled(cents, -2)); }

std::string default_label(clock::Date end) { return "Period to " + clock::format_iso(end); }

}  // namespace

std::string figure_text(const Decimal& amount) {
  const Decimal cents = money::money(amount);
  // A zero keeps no sign: a figure sealed as "-0.00" and recomputed as "0.00" would fail the pack.
  if (cents.sign() == 0) return "0.00";
  return cents.to_string();
}

json pack_figures(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  const reports::ProfitAndLoss profit = reports::profit_and_loss(unit, start, end);
  const reports::TrialBalance trial = reports::trial_balance(unit, end);
  const reports::BalanceSheet sheet = reports::balance_sheet(unit, end);
  const auto balances = ledger::account_balance_map(unit, std::nullopt, end, false);
  const auto bank = balances.find(BANK_ACCOUNT);
  const long long entries = static_cast<long long>(models::period_entries(unit, start, end).size());
  return {{"period", {{"start", clock::format_iso(start)}, {"end", clock::format_iso(end)}}},
          {"entries_in_period", entries},
          {"income", figure_text(profit.income)},
          {"expenses", figure_text(profit.expenses)},
          {"net_profit", figure_text(profit.net_profit)},
          {"total_debits", figure_text(trial.total_debit)},
          {"total_credits", figure_text(trial.total_credit)},
          {"assets", figure_text(sheet.assets)},
          {"liabilities", figure_text(sheet.liabilities)},
          {"equity", figure_text(sheet.total_equity)},
          {"bank", figure_text(bank == balances.end() ? money::ZERO : bank->second.balance)},
          {"receivable", cents_text(models::outstanding_cents(unit, models::DocumentKind::INVOICE, end))},
          {"payable", cents_text(models::outstanding_cents(unit, models::DocumentKind::BILL, end))}};
}

json pack_entries(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  json entries = json::array();
  for (const models::PeriodEntry& entry : models::period_entries(unit, start, end)) {
    entries.push_back({{"id", entry.id}, {"date", entry.date}, {"hash", entry.current_hash}});
  }
  return entries;
}

std::string pack_fingerprint(std::string_view label, const json& figures, const json& entries, std::string_view merkle,
                             std::string_view previous) {
  return canonical::sha256({{"label", std::string(label)},
                            {"figures", figures},
                            {"entries", entries},
                            {"merkle", std::string(merkle)},
                            {"previous", std::string(previous)}});
}

AuditPack create_pack(db::UnitOfWork& unit, clock::Date start, clock::Date end, std::string_view label,
                      std::string_view username, std::string_view note, bool commit) {
  write_lock::Guard guard(unit);  // two sealings must not link to the same predecessor
  if (end < start) std::swap(start, end);
  const json figures = pack_figures(unit, start, end);
  const json entries = pack_entries(unit, start, end);
  const std::optional<AuditPack> newest = models::load_latest_pack(unit);

  AuditPack pack;
  pack.label = text::cut_utf8(text::trim(label), 200);
  if (pack.label.empty()) pack.label = default_label(end);
  pack.period_start = clock::format_iso(start);
  pack.period_end = clock::format_iso(end);
  pack.entry_count = static_cast<long long>(entries.size());
  if (!entries.empty()) {
    pack.first_entry_id = entries.front()["id"].get<long long>();
    pack.last_entry_id = entries.back()["id"].get<long long>();
    pack.ledger_head_hash = entries.back()["hash"].get<std::string>();
  }
  pack.previous_pack_hash = newest ? newest->pack_hash : "";
  pack.figures_hash = canonical::sha256(figures);
  pack.merkle_root = ledger::ledger_merkle_root(unit);
  pack.pack_hash = pack_fingerprint(pack.label, figures, entries, pack.merkle_root, pack.previous_pack_hash);
  const json snapshot = {{"entries", entries},
                         {"figures", figures},
                         {"merkle", pack.merkle_root},
                         {"previous", pack.previous_pack_hash},
                         {"tree", ledger_tree::ledger_root(unit)}};
  pack.sealed = snapshot.dump();  // sorted keys, no white space, UTF-8 as itself
  pack.note = text::trim(note);
  pack.created_by = text::cut_utf8(text::trim(username), 100);
  if (pack.created_by.empty()) pack.created_by = "system";

  const long long id = models::insert_pack(unit, pack);
  if (commit) unit.commit();
  // The checkpoint is recorded once the pack row exists, so it counts the new pack and links to it.
  checkpoints::record_checkpoint(unit, pack.created_by, "Sealed pack #" + std::to_string(id) + " " + pack.label,
                                 commit);
  return models::load_pack(unit, id).value();
}

PackVerdict verify_pack(db::UnitOfWork& unit, const AuditPack& pack) {
  PackVerdict verdict;
  const auto start = clock::parse_iso_date(pack.period_start);
  const auto end = clock::parse_iso_date(pack.period_end);
  if (!start || !end) {
    verdict.ok = false;
    verdict.reason = "the sealed information does not reproduce";
    return verdict;
  }
  const json figures = pack_figures(unit, *start, *end);
  const json entries = pack_entries(unit, *start, *end);
  verdict.recomputed = pack_fingerprint(pack.label, figures, entries, pack.merkle_root, pack.previous_pack_hash);
  if (verdict.recomputed == pack.pack_hash) return verdict;

  verdict.ok = false;
  std::vector<std::string> reasons;
  if (canonical::sha256(figures) != pack.figures_hash) reasons.emplace_back("a figure in this period has changed");
  const long long count = static_cast<long long>(entries.size());
  if (count != pack.entry_count) {
    reasons.push_back("the period held " + std::to_string(pack.entry_count) + " entries when it was sealed and holds " +
                      std::to_string(count) + " now");
  } else if (count > 0 && entries.back()["hash"].get<std::string>() != pack.ledger_head_hash) {
    reasons.emplace_back("the last entry in the period is not the one that was sealed");
  }
  if (reasons.empty()) {
    verdict.reason = "the sealed information does not reproduce";
  } else {
    for (std::size_t i = 0; i < reasons.size(); ++i) verdict.reason += (i ? "; " : "") + reasons[i];
  }
  return verdict;
}

std::vector<AuditPack> all_packs(db::UnitOfWork& unit) { return models::load_packs(unit); }

std::string snapshot_tree_root(const AuditPack& pack) {
  if (pack.sealed.empty()) return "";
  const json snapshot = json::parse(pack.sealed, nullptr, false);
  if (!snapshot.is_object()) return "";
  const auto tree = snapshot.find("tree");
  return tree != snapshot.end() && tree->is_string() ? tree->get<std::string>() : "";
}

}  // namespace quorva::packs
