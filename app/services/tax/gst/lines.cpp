/*
 * Turns stored journal lines into classified entries and adds them up for the return in whole
 * cents. ChartFacts is built first from the accounts; streamed lines then pass through
 * EntryAssembler, which looks up their facts and hands each finished entry to a visitor. Visitors
 * can test the entry with is_gst_settlement, add it to a LineSums or collect its recorded GST.
 * Entry lines point into the chart they were read with, so that chart must outlive them. Decimals
 * appear only when sums are added to the tallies and, briefly, when recorded GST is shared out.
 */
#include "services/tax/gst/lines.hpp"

#include <algorithm>
#include <thread>

#include "core/text.hpp"
#include "models/tax/gst_lines.hpp"

namespace quorva::gst {

namespace {

using models::FixedAccount;

CodeRole role_of(std::string_view code) {
  if (code == FixedAccount::bank) return CodeRole::bank;
  if (code == FixedAccount::receivables) return CodeRole::receivables;
  if (code == FixedAccount::payables) return CodeRole::payables;
  if (code == FixedAccount::gst_collected) return CodeRole::output_gst;
  if (code == FixedAccount::gst_paid) return CodeRole::input_gst;
  return CodeRole::other;
}

bool is_gst_account(const AccountFacts& account) {
  return account.role == CodeRole::output_gst || account.role == CodeRole::input_gst;
}

Decimal from_cents(long long cents) { return Decimal::scaled(cents, -2); }

}  // namespace

// Codes match exactly, letter case included. An empty or unknown code gives `other`, which still
// lets a revenue line count as income but keeps expense and asset lines out of purchases and asset
// sales.
TaxClass tax_class_of(std::string_view tax_code) {
  if (tax_code == "GST") return TaxClass::standard;
  if (tax_code == "ZERO") return TaxClass::zero_rated;
  if (tax_code == "EXEMPT" || tax_code == "OUTSIDE") return TaxClass::exempt;
  return TaxClass::other;
}

// Archived accounts are loaded too: without them, period lines posted to an account before it was
// archived would be treated as lines on an account that does not exist.
ChartFacts::ChartFacts(db::UnitOfWork& unit) {
  for (const models::Account& account : models::load_accounts(unit, /*include_archived=*/true)) {
    AccountFacts facts;
    facts.role = role_of(account.code);
    facts.exists = true;
    facts.type = account.type;
    facts.is_settlement_account = models::is_settlement_account(account.code);
    facts.has_gst_in_name = text::to_lower(account.name).find("gst") != std::string::npos;
    facts_.emplace(account.code, facts);
  }
}

// A code not in the chart is stored on first lookup, so this call can change the map. Its role
// still comes from the code, which lets GST on a missing account count, while its default type
// means nothing because `exists` stays false. Growing the map leaves earlier references valid,
// since unordered_map never moves its elements.
const AccountFacts& ChartFacts::facts(std::string_view code) {
  auto found = facts_.find(code);
  if (found != facts_.end()) return found->second;
  AccountFacts missing;
  missing.role = role_of(code);
  missing.is_settlement_account = models::is_settlement_account(code);
  return facts_.emplace(std::string(code), missing).first->second;
}

std::vector<std::string> ChartFacts::gst_named_codes() const {
  std::vector<std::string> codes;
  for (const auto& [code, facts] : facts_) {
    // The `exists` test matters because facts() also stores codes that have no account.
    if (facts.exists && facts.has_gst_in_name && facts.role != CodeRole::bank && !is_gst_account(facts)) {
      codes.push_back(code);
    }
  }
  return codes;
}

namespace {

// Gathers streamed lines into whole entries for one reader.
class EntryAssembler {
 public:
  EntryAssembler(ChartFacts& chart, const std::function<void(const PeriodEntry&)>& visit)
      : chart_(chart), visit_(visit) {}

  // A change of entry id is the only sign that an entry is complete, so the lines of one entry
  // must arrive together; split up, they would be visited as separate entries. The same
  // PeriodEntry is refilled each time, so a visitor must copy whatever it wants to keep.
  void add(const models::GstLine& line) {
    if (!open_ || line.entry_id != entry_.id) {
      finish();
      open_ = true;
      entry_.id = line.entry_id;
      entry_.type = line.entry_type;
      entry_.source_invoice_id = line.source_invoice_id;
      entry_.reversal_of_id = line.reversal_of_id;
      entry_.lines.clear();
    }
    entry_.lines.push_back(
        {&chart_.facts(line.account_code), tax_class_of(line.tax_code), line.debit_cents, line.credit_cents});
  }

  // Passes on the entry being gathered, if any.
  void finish() {
    if (open_) visit_(entry_);
    open_ = false;
  }

 private:
  ChartFacts& chart_;
  const std::function<void(const PeriodEntry&)>& visit_;
  PeriodEntry entry_;
  bool open_ = false;
};

}  // namespace

void for_each_entry_with_id(db::UnitOfWork& unit, const std::vector<long long>& ids, ChartFacts& chart,
                            const std::function<void(const PeriodEntry&)>& visit) {
  EntryAssembler assembler(chart, visit);
  models::for_each_gst_line_of_entries(unit, ids, [&](const models::GstLine& line) { assembler.add(line); });
  // No further id follows the last entry to push it out, so without this call it would be lost.
  assembler.finish();
}

// hardware_concurrency may return 0 when the number of cores is unknown; the lower bound turns
// that into one part.
unsigned period_parts() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

bool is_gst_settlement(const PeriodEntry& entry) {
  bool touches_gst = false;
  bool only_bank_and_gst_accounts = true;
  bool only_gst_named_accounts = true;  // besides the bank
  for (const EntryLine& line : entry.lines) {
    const AccountFacts& account = *line.account;
    if (is_gst_account(account)) touches_gst = true;
    if (account.role != CodeRole::bank && !is_gst_account(account)) only_bank_and_gst_accounts = false;
    if (account.role != CodeRole::bank && !(account.exists && account.has_gst_in_name)) {
      only_gst_named_accounts = false;
    }
  }
  // Two separate tests, because the GST accounts themselves may be named without "gst". A sale
  // banked with its GST fails both through its revenue line, and an entry that touches neither GST
  // account, or has no lines, is never a settlement.
  return touches_gst && (only_bank_and_gst_accounts || only_gst_named_accounts);
}

void LineSums::add_lines(const PeriodEntry& entry) {
  for (const EntryLine& line : entry.lines) add_line(*line.account, line.tax, line.debit_cents, line.credit_cents);
}

void LineSums::add_line(const AccountFacts& account, TaxClass tax, long long debit_cents, long long credit_cents) {
  const long long credit_less_debit = credit_cents - debit_cents;
  if (account.role == CodeRole::output_gst) {
    output_gst += credit_less_debit;
    return;
  }
  if (account.role == CodeRole::input_gst) {
    input_gst -= credit_less_debit;
    return;
  }
  // Checked after the two GST roles, so that GST posted to a removed account is still counted.
  if (!account.exists) return;
  switch (account.type) {
    case models::AccountType::REVENUE:
      income += credit_less_debit;
      if (tax == TaxClass::zero_rated) zero_rated += credit_less_debit;
      if (tax == TaxClass::exempt) exempt += credit_less_debit;
      break;
    case models::AccountType::EXPENSE:
      if (tax == TaxClass::standard) standard_purchases -= credit_less_debit;
      break;
    case models::AccountType::ASSET:
      // Equipment bought or sold with GST; settlement accounts only move money.
      if (tax != TaxClass::standard || account.is_settlement_account) break;
      // The side decides, not the sign of the net: a debit of 50000 cents gives credit_less_debit
      // -50000 and raises purchases by 50000, while a credit of 20000 goes to asset_sales and
      // leaves purchases alone.
      if (debit_cents > 0) {
        standard_purchases -= credit_less_debit;
      } else if (credit_cents > 0) {
        asset_sales += credit_less_debit;
      }
      break;
    default: break;
  }
}

void LineSums::add(const LineSums& other) {
  income += other.income;
  zero_rated += other.zero_rated;
  exempt += other.exempt;
  asset_sales += other.asset_sales;
  standard_purchases += other.standard_purchases;
  output_gst += other.output_gst;
  input_gst += other.input_gst;
}

void LineSums::subtract(const LineSums& other) {
  income -= other.income;
  zero_rated -= other.zero_rated;
  exempt -= other.exempt;
  asset_sales -= other.asset_sales;
  standard_purchases -= other.standard_purchases;
  output_gst -= other.output_gst;
  input_gst -= other.input_gst;
}

void LineSums::add_to(GstTallies& tallies) const {
  tallies.income += from_cents(income);
  tallies.zero_rated += from_cents(zero_rated);
  tallies.exempt += from_cents(exempt);
  tallies.asset_sales += from_cents(asset_sales);
  tallies.standard_purchases += from_cents(standard_purchases);
  tallies.output_gst += from_cents(output_gst);
  tallies.input_gst += from_cents(input_gst);
}

std::map<long long, RecordedGst> recorded_gst_of_entries(db::UnitOfWork& unit, const std::vector<long long>& ids) {
  std::map<long long, RecordedGst> recorded;
  ChartFacts chart(unit);
  for_each_entry_with_id(unit, ids, chart, [&](const PeriodEntry& entry) {
    // Creates the record even when no line matches, so an entry without GST is present with zeros
    // rather than absent.
    RecordedGst& sums = recorded[entry.id];
    for (const EntryLine& line : entry.lines) {
      const AccountFacts& account = *line.account;
      const long long credit_less_debit = line.credit_cents - line.debit_cents;
      if (account.role == CodeRole::output_gst) {
        sums.output_gst += credit_less_debit;
        continue;
      }
      if (account.role == CodeRole::input_gst) {
        sums.input_gst -= credit_less_debit;
        continue;
      }
      // The lines the return counts as standard-rated supplies, as LineSums::add_line does.
      if (!account.exists || line.tax != TaxClass::standard) continue;
      if (account.type == models::AccountType::REVENUE) sums.sales_net += credit_less_debit;
      if (account.type == models::AccountType::EXPENSE) sums.purchases_net -= credit_less_debit;
      if (account.type == models::AccountType::ASSET && !account.is_settlement_account) {
        if (line.debit_cents > 0) {
          sums.purchases_net -= credit_less_debit;
        } else if (line.credit_cents > 0) {
          sums.sales_net += credit_less_debit;
        }
      }
    }
  });
  return recorded;
}

long long share_of_recorded(long long recorded, long long before, long long net, long long whole) {
  // Avoids dividing by zero when the nets cancel out: with nets of 100 and -100, the first line
  // starts at 0 and takes everything, the second starts at 100 and gets nothing.
  if (whole == 0) return before == 0 ? recorded : 0;
  // In dollars, so that the rounding lands on whole cents that exact_cents can read.
  auto part_up_to = [&](long long point) {
    const Decimal exact = Decimal::scaled(recorded, -2) * Decimal(point) / Decimal(whole);
    return exact.round_to(2, Rounding::half_up).exact_cents().value_or(0);
  };
  // Rounding the running totals instead of each share keeps the sum exact. With 100 cents recorded
  // over three nets of 100, the points round to 33, 67 and 100, so the shares are 33, 34 and 33;
  // rounded one by one they would total 99.
  return part_up_to(before + net) - part_up_to(before);
}

}  // namespace quorva::gst
