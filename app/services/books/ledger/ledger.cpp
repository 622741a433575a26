#include "services/books/ledger/ledger.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <set>
#include <thread>

#include "core/text.hpp"
#include "models/books/account.hpp"
#include "models/books/journal_chain.hpp"
#include "models/derived/account_totals.hpp"
#include "services/books/hashing/hashing.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/write_lock/write_lock.hpp"

namespace quorva::ledger {

namespace {

std::string line_number_message(std::size_t number, std::string_view problem) {
  return "Line " + std::to_string(number) + ": " + std::string(problem);
}

// The first 16 characters of a fingerprint, as the chain report shows them.
std::string shortened(const std::string& hash) { return hash.substr(0, 16); }

}  // namespace

// ---- Checks ------------------------------------------------------------------------

void validate_lines(const std::vector<LineInput>& lines) {
  if (lines.size() < 2) {
    throw LedgerError("A transaction needs at least two lines - money must come from somewhere and go somewhere.");
  }
  std::vector<Decimal> debits;
  std::vector<Decimal> credits;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Decimal& debit = lines[i].debit;
    const Decimal& credit = lines[i].credit;
    if (debit.sign() > 0 && credit.sign() > 0) {
      throw LedgerError(
          line_number_message(i + 1, "enter the amount in either the money in or the money out column, not both."));
    }
    if (debit.sign() < 0 || credit.sign() < 0) {
      throw LedgerError(line_number_message(i + 1, "amounts cannot be negative - swap the accounts instead."));
    }
    if (debit.is_zero() && credit.is_zero()) throw LedgerError(line_number_message(i + 1, "enter an amount."));
    debits.push_back(debit);
    credits.push_back(credit);
  }
  const Decimal debit_total = money::total(debits);
  const Decimal credit_total = money::total(credits);
  if (debit_total != credit_total) {
    throw LedgerError("Money in (" + money::format_money(debit_total) + ") must equal money out (" +
                      money::format_money(credit_total) + ").");
  }
}

void validate_account_codes(db::UnitOfWork& unit, const std::vector<std::string>& codes, bool blank_allowed) {
  std::set<std::string> wanted;  // sorted by code point, so the message lists them in order
  for (const std::string& code : codes) {
    std::string trimmed = text::trim(code);
    if (blank_allowed && trimmed.empty()) continue;
    wanted.insert(std::move(trimmed));
  }
  if (wanted.empty()) return;

  const std::vector<std::string> existing_codes = models::load_account_codes(unit);
  const std::set<std::string> existing(existing_codes.begin(), existing_codes.end());
  std::string missing;
  for (const std::string& code : wanted) {
    if (existing.contains(code)) continue;
    if (!missing.empty()) missing += ", ";
    missing += code.empty() ? "(none)" : code;
  }
  if (!missing.empty()) {
    throw LedgerError("There is no account called " + missing +
                      ". Choose an account from the list - it may have been archived since this page was opened.");
  }
}

void validate_accounts(db::UnitOfWork& unit, const std::vector<LineInput>& lines, bool blank_allowed) {
  std::vector<std::string> codes;
  codes.reserve(lines.size());
  for (const LineInput& line : lines) codes.push_back(line.account_code);
  validate_account_codes(unit, codes, blank_allowed);
}

// ---- Posting and voiding --------------------------------------------------------------

JournalEntry post_entry(db::UnitOfWork& unit, clock::Date date, std::string_view description,
                        std::string_view reference, EntryType entry_type, const std::vector<LineInput>& lines,
                        std::string_view user_name, bool commit, std::optional<long long> invoice_id,
                        std::optional<long long> reversal_of) {
  // Re-enters the caller's hold: reading the chain's end and linking to it must not interleave.
  write_lock::Guard guard(unit);
  validate_lines(lines);
  validate_accounts(unit, lines);

  JournalEntry entry;
  entry.date = date;
  entry.description = text::trim(description);
  entry.reference = text::trim(reference);
  entry.entry_type = entry_type;
  entry.status = EntryStatus::POSTED;
  entry.created_by = user_name.empty() ? "system" : std::string(user_name);
  entry.source_invoice_id = invoice_id;
  entry.reversal_of_id = reversal_of;
  entry.id = models::insert_entry(unit, entry);

  for (const LineInput& input : lines) {
    JournalLine line;
    line.journal_entry_id = entry.id;
    line.account_code = text::trim(input.account_code);
    line.description = text::trim(input.description);
    line.debit = money::amount(input.debit);
    line.credit = money::amount(input.credit);
    line.contact_id = input.contact_id;
    line.tax_code = input.tax_code.empty() ? "GST" : input.tax_code;
    line.tax_amount = money::amount(input.tax_amount);
    line.id = models::insert_line(unit, line);
    entry.lines.push_back(std::move(line));
  }

  chain_hash(unit, entry);
  if (commit) unit.commit();
  return entry;
}

JournalEntry void_entry(db::UnitOfWork& unit, long long entry_id, std::string_view reason, std::string_view user_name,
                        std::optional<long long> invoice_id, bool commit) {
  write_lock::Guard guard(unit);
  std::optional<JournalEntry> original = models::load_entry(unit, entry_id);
  if (!original) throw LedgerError("That entry does not exist.");
  if (original->status == EntryStatus::VOID) throw LedgerError("That entry is already void.");
  // A draft was never in the books: marking it VOID without a reversal would bring its lines
  // into every balance and into the chain.
  if (original->status == EntryStatus::DRAFT) {
    throw LedgerError("This entry is a draft and was never posted, so there is nothing to void.");
  }

  std::vector<LineInput> mirrored;
  for (const JournalLine& line : original->lines) {
    LineInput input;
    input.account_code = line.account_code;
    input.debit = money::to_decimal(line.credit);
    input.credit = money::to_decimal(line.debit);
    input.description = "Reversal: " + (line.description.empty() ? original->description : line.description);
    input.contact_id = line.contact_id;
    input.tax_code = line.tax_code;
    input.tax_amount = money::to_decimal(line.tax_amount);
    mirrored.push_back(std::move(input));
  }
  JournalEntry reversal = post_entry(
      unit, original->date, "Reversal of #" + std::to_string(original->id) + " " + original->description,
      original->reference, EntryType::REVERSAL, mirrored, user_name, /*commit=*/false, invoice_id, original->id);

  // Status and reason are not part of the fingerprint text, so the stored fingerprint stays as
  // it is (it is deliberately not recomputed: that would re-seal an entry changed behind our back).
  models::save_entry_void(unit, original->id, text::cut_utf8(text::trim(reason), 300));
  if (commit) unit.commit();
  return reversal;
}

// ---- The chain ------------------------------------------------------------------------

namespace {

// The fields before the lines: id|date|reference|description|type|previous|
void append_fingerprint_head(std::string& text, long long id, std::string_view date, std::string_view reference,
                             std::string_view description, std::string_view type, std::string_view previous_hash) {
  char number[24];
  text.append(number, std::to_chars(number, number + sizeof number, id).ptr);
  for (std::string_view field : {date, reference, description, type, previous_hash}) {
    text += '|';
    text += field;
  }
  text += '|';
}

// One line: account:debit:credit, with a "|" before every line but the first.
void append_fingerprint_line(std::string& text, bool first, std::string_view account, double debit, double credit) {
  if (!first) text += '|';
  text += account;
  text += ':';
  hashing::append_fingerprint_amount(text, debit);
  text += ':';
  hashing::append_fingerprint_amount(text, credit);
}

}  // namespace

std::string fingerprint_text(const JournalEntry& entry) {
  std::string text;
  append_fingerprint_head(text, entry.id, clock::format_iso(entry.date), entry.reference, entry.description,
                          models::entry_type_name(entry.entry_type), entry.previous_hash);
  for (std::size_t i = 0; i < entry.lines.size(); ++i) {
    const JournalLine& line = entry.lines[i];
    append_fingerprint_line(text, i == 0, line.account_code, line.debit, line.credit);
  }
  return text;
}

std::string entry_fingerprint(const JournalEntry& entry) { return hashing::sha256_hex(fingerprint_text(entry)); }

std::string fingerprint_text(const models::ChainLink& entry) {
  std::string text;
  append_fingerprint_head(text, entry.id, entry.date, entry.reference, entry.description, entry.entry_type,
                          entry.previous_hash);
  for (std::size_t i = 0; i < entry.line_count; ++i) {
    const models::ChainLine& line = entry.lines[i];
    append_fingerprint_line(text, i == 0, line.account_code, line.debit, line.credit);
  }
  return text;
}

void chain_hash(db::UnitOfWork& unit, JournalEntry& entry) {
  entry.previous_hash = models::chain_predecessor_hash(unit, entry.id).value_or(std::string(hashing::genesis_hash));
  entry.current_hash = entry_fingerprint(entry);
  models::save_entry_hashes(unit, entry.id, entry.previous_hash, entry.current_hash);
}

namespace {

// Checks entries in id order from a known running fingerprint; one per slice of the journal.
class ChainCheck {
 public:
  explicit ChainCheck(std::string running) : running_(std::move(running)) {}

  void visit(const models::ChainLink& entry) {
    ++report_.total_entries;
    auto record = [&](std::string issue, const std::string& expected, const std::string& stored) {
      report_.details.push_back(
          {entry.id, entry.date, entry.description, std::move(issue), shortened(expected), shortened(stored)});
    };
    if (entry.previous_hash != running_) record("link", running_, entry.previous_hash);
    text_.clear();
    append_fingerprint_head(text_, entry.id, entry.date, entry.reference, entry.description, entry.entry_type,
                            entry.previous_hash);
    for (std::size_t i = 0; i < entry.line_count; ++i) {
      const models::ChainLine& line = entry.lines[i];
      append_fingerprint_line(text_, i == 0, line.account_code, line.debit, line.credit);
    }
    char recomputed[64];
    sha256_.hex_into(text_, recomputed);
    if (entry.current_hash != std::string_view(recomputed, sizeof recomputed)) {
      record("content", std::string(recomputed, sizeof recomputed), entry.current_hash);
    }
    // The running value follows what is stored, so one damaged entry is reported once.
    if (!entry.current_hash.empty()) running_ = entry.current_hash;
    if (entry.status == "POSTED" && may_not_balance(entry)) report_.balance_candidates.push_back(entry.id);
  }

  // Stored amounts are whole cents, so double sums that agree to far below a cent balance
  // exactly; a difference, or a fraction of a cent, is left to the exact check.
  static bool may_not_balance(const models::ChainLink& entry) {
    double debits = 0, credits = 0;
    for (std::size_t i = 0; i < entry.line_count; ++i) {
      const models::ChainLine& line = entry.lines[i];
      debits += line.debit;
      credits += line.credit;
      if (std::abs(line.debit * 100 - std::round(line.debit * 100)) > 1e-6 ||
          std::abs(line.credit * 100 - std::round(line.credit * 100)) > 1e-6) {
        return true;
      }
    }
    return std::abs(debits - credits) > 1e-7;
  }

  // The report of this slice, with the running fingerprint at its end as latest_hash.
  ChainReport finish() {
    report_.latest_hash = running_;
    return std::move(report_);
  }

 private:
  ChainReport report_;
  std::string running_;
  std::string text_;  // one buffer for every entry's fingerprint text
  hashing::Sha256 sha256_;
};

// Below this many entries one pass is quicker than starting threads.
constexpr long long default_parallel_from_entries = 20000;

// The journal cut into slices of ids checked side by side, each on its own connection; the
// first entry of each slice is linked to the stored fingerprint before it, so the issues are
// exactly those of one pass. Throws models::LinesOutOfEntryOrder when the lines are not stored
// in entry order, and the caller checks in one pass instead.
ChainReport verify_in_slices(db::UnitOfWork& unit, long long last_id, unsigned slice_count) {
  std::vector<models::ChainSlice> slices(slice_count);
  std::vector<std::string> starting(slice_count);
  long long previous_boundary = 0;
  for (unsigned k = 0; k < slice_count; ++k) {
    models::ChainSlice& slice = slices[k];
    slice.after_id = last_id * k / slice_count;
    slice.up_to_id = last_id * (k + 1) / slice_count;
    slice.last = k + 1 == slice_count;
    slice.first_line_id = previous_boundary;
    slice.end_line_id =
        slice.last ? std::numeric_limits<long long>::max()
                   : models::first_line_after(unit, slice.up_to_id).value_or(std::numeric_limits<long long>::max());
    if (slice.end_line_id < slice.first_line_id) throw models::LinesOutOfEntryOrder();
    previous_boundary = slice.end_line_id;
    starting[k] = models::last_fingerprint_up_to(unit, slice.after_id).value_or(std::string(hashing::genesis_hash));
  }

  std::vector<ChainReport> parts(slice_count);
  std::vector<std::exception_ptr> failures(slice_count);
  std::vector<std::thread> workers;
  for (unsigned k = 0; k < slice_count; ++k) {
    workers.emplace_back([&, k] {
      try {
        db::UnitOfWork reader(unit.pool());
        ChainCheck check(starting[k]);
        models::for_each_chain_link_in_slice(reader, slices[k],
                                             [&](const models::ChainLink& entry) { check.visit(entry); });
        parts[k] = check.finish();
      } catch (...) {
        failures[k] = std::current_exception();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }

  ChainReport report;
  for (ChainReport& part : parts) {
    report.total_entries += part.total_entries;
    std::move(part.details.begin(), part.details.end(), std::back_inserter(report.details));
    report.balance_candidates.insert(report.balance_candidates.end(), part.balance_candidates.begin(),
                                     part.balance_candidates.end());
  }
  report.latest_hash = parts.back().latest_hash;
  return report;
}

}  // namespace

ChainReport verify_hash_chain(db::UnitOfWork& unit) { return verify_hash_chain(unit, default_parallel_from_entries); }

ChainReport verify_hash_chain(db::UnitOfWork& unit, long long parallel_from_entries) {
  ChainReport report;
  bool checked = false;
  const long long last_id = models::last_chained_entry_id(unit);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (last_id >= parallel_from_entries && cores > 1 && !unit.has_pending_writes()) {
    try {
      // One slice per core: the slices read and hash side by side, each on its own connection.
      report = verify_in_slices(unit, last_id, cores);
      checked = true;
    } catch (const models::LinesOutOfEntryOrder&) {
      // Hand-edited books: the ordered single pass below reads them correctly.
    }
  }
  if (!checked) {
    ChainCheck check{std::string(hashing::genesis_hash)};
    models::for_each_chain_link(unit, [&](const models::ChainLink& entry) { check.visit(entry); });
    report = check.finish();
  }
  report.broken_links = static_cast<long long>(report.details.size());
  report.integrity_ok = report.details.empty();
  return report;
}

nlohmann::json chain_report_record(const ChainReport& report) {
  nlohmann::json details = nlohmann::json::array();
  for (const ChainIssue& issue : report.details) {
    details.push_back({{"id", issue.id},
                       {"date", issue.date},
                       {"description", issue.description},
                       {"issue", issue.issue},
                       {"expected", issue.expected},
                       {"stored", issue.stored}});
  }
  return {{"total_entries", report.total_entries},
          {"broken_links", report.broken_links},
          {"integrity_ok", report.integrity_ok},
          {"details", details},
          {"latest_hash", report.latest_hash}};
}

std::string ledger_merkle_root(db::UnitOfWork& unit) {
  std::string joined;
  const std::vector<std::string> hashes = models::posted_entry_hashes(unit);
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    if (i > 0) joined += '|';
    joined += hashes[i];
  }
  return hashing::sha256_hex(joined);
}

// ---- Balances -------------------------------------------------------------------------

std::vector<AccountBalance> account_balances(db::UnitOfWork& unit, std::optional<clock::Date> start,
                                             std::optional<clock::Date> end, bool active_only) {
  struct Sums {
    Decimal debits;
    Decimal credits;
  };
  std::map<std::string, Sums> sums;
  for (const models::AccountCentSums& group : models::account_cent_sums(unit, start, end)) {
    sums[group.account_code] = {Decimal::scaled(group.debit_cents, -2), Decimal::scaled(group.credit_cents, -2)};
  }

  std::vector<AccountBalance> balances;
  for (const models::Account& account : models::load_accounts(unit, /*include_archived=*/true)) {
    auto found = sums.find(account.code);
    // An archived account still shows when it carries lines in the period.
    if (active_only && !account.is_active && found == sums.end()) continue;
    AccountBalance balance;
    balance.code = account.code;
    balance.name = account.name;
    balance.type = std::string(models::account_type_name(account.type));
    balance.gst_code = account.gst_code;
    balance.debits = money::money(found == sums.end() ? money::ZERO : found->second.debits);
    balance.credits = money::money(found == sums.end() ? money::ZERO : found->second.credits);
    balance.balance = money::money(balance.debits - balance.credits);
    balances.push_back(std::move(balance));
  }
  return balances;
}

std::map<std::string, AccountBalance> account_balance_map(db::UnitOfWork& unit, std::optional<clock::Date> start,
                                                          std::optional<clock::Date> end, bool active_only) {
  std::map<std::string, AccountBalance> by_code;
  for (AccountBalance& balance : account_balances(unit, start, end, active_only)) {
    std::string code = balance.code;
    by_code.emplace(std::move(code), std::move(balance));
  }
  return by_code;
}

// ---- Derived values of an entry ---------------------------------------------------------

Decimal entry_total(const JournalEntry& entry) {
  std::vector<double> debits;
  for (const JournalLine& line : entry.lines) debits.push_back(line.debit);
  return money::total(debits);
}

bool is_balanced(const JournalEntry& entry) {
  std::vector<double> debits;
  std::vector<double> credits;
  for (const JournalLine& line : entry.lines) {
    debits.push_back(line.debit);
    credits.push_back(line.credit);
  }
  return (money::total(debits) - money::total(credits)).abs() < Decimal::scaled(5, -3);
}

Decimal line_amount(const JournalLine& line) {
  return money::money(money::to_decimal(line.debit) - money::to_decimal(line.credit));
}

bool affects_ledger(const JournalEntry& entry) { return entry.status == EntryStatus::POSTED; }

}  // namespace quorva::ledger
