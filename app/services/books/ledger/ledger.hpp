#pragma once
// The double-entry journal: the only way money enters the books. Every posting is checked
// (at least two lines, one side per line, debits equal credits), nothing is edited or deleted
// (a mistake is voided and cancelled by a reversing entry), and every entry joins a SHA-256
// hash chain so that a later change to an old entry shows.
//
// Every operation takes the caller's open unit of work. Routes that post or void hold the
// write lock (services/write_lock) from before their first read until after their commit;
// post_entry and void_entry also take it themselves, which is harmless because it re-enters.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"
#include "models/books/journal.hpp"
#include "models/books/journal_chain.hpp"

namespace quorva::ledger {

using models::EntryStatus;
using models::EntryType;
using models::JournalEntry;
using models::JournalLine;

// Something the books must not accept. The message is a whole sentence for the user; nothing
// has been written when it is thrown.
struct LedgerError : UserError {
  using UserError::UserError;
};

// One line as a caller gives it to post_entry. Amounts are exact decimals (read a form value or
// a stored double with money::to_decimal); a missing amount is zero, an empty tax code is "GST".
// Every member has a default, so designated initializers may name only what they need.
struct LineInput {
  std::string account_code{};
  Decimal debit{};
  Decimal credit{};
  std::string description{};
  std::optional<long long> contact_id{};
  std::string tax_code{};
  Decimal tax_amount{};
};

// ---- Checks ------------------------------------------------------------------------

// Throws LedgerError, at the first failure, unless there are at least two lines, each line has
// a non-negative amount on exactly one side, and the debits and credits, each summed exactly
// and rounded to the cent, are equal ("Money in ($1,200.00) must equal money out ($1,100.00).").
void validate_lines(const std::vector<LineInput>& lines);

// Throws LedgerError naming every code (trimmed, sorted, the empty code as "(none)") that no
// account has, archived accounts included. With blank_allowed, empty codes are not checked.
void validate_accounts(db::UnitOfWork& unit, const std::vector<LineInput>& lines, bool blank_allowed = false);
void validate_account_codes(db::UnitOfWork& unit, const std::vector<std::string>& codes, bool blank_allowed = false);

// ---- Posting and voiding --------------------------------------------------------------

// Checks the lines and their accounts, then writes a POSTED entry (description and reference
// trimmed, created_by the user name or "system") with its lines in the order given (codes and
// descriptions trimmed, amounts rounded to the cent, tax code "GST" when empty), links it into
// the chain and commits unless `commit` is false (callers that change other rows in the same
// unit of work commit themselves). Returns the entry with its id, lines and fingerprint.
// Throws LedgerError before writing anything when the checks fail.
JournalEntry post_entry(db::UnitOfWork& unit, clock::Date date, std::string_view description,
                        std::string_view reference, EntryType entry_type, const std::vector<LineInput>& lines,
                        std::string_view user_name = "system", bool commit = true,
                        std::optional<long long> invoice_id = std::nullopt,
                        std::optional<long long> reversal_of = std::nullopt);

// Voids a POSTED entry: posts its REVERSAL (same date and reference, "Reversal of #<id> <description>",
// mirrored lines with debit and credit swapped), then marks the entry VOID with the reason
// (trimmed, at most 300 characters). The voided entry keeps its place and fingerprint in the chain.
// Commits unless `commit` is false. Returns the reversal.
// Refuses (LedgerError) an entry that is already VOID, a DRAFT (it was never in the books, so
// there is nothing to cancel) and a number with no entry.
JournalEntry void_entry(db::UnitOfWork& unit, long long entry_id, std::string_view reason = "",
                        std::string_view user_name = "system", std::optional<long long> invoice_id = std::nullopt,
                        bool commit = true);

// ---- The chain ------------------------------------------------------------------------

// The text an entry's fingerprint is computed from: id|date|reference|description|type|previous_hash|lines,
// each line "code:debit:credit" (amounts as hashing::fingerprint_amount), lines joined by "|".
// The entry's lines must be loaded in ascending id.
std::string fingerprint_text(const JournalEntry& entry);

// SHA-256 of fingerprint_text, in lower-case hex.
std::string entry_fingerprint(const JournalEntry& entry);

// The same text for an entry as the chain check reads it (its date the stored ISO date, its
// type the stored name, its first `line_count` lines in ascending id): lets a pass over the
// whole journal fingerprint entries without building them.
std::string fingerprint_text(const models::ChainLink& entry);

// Links the entry (with its lines loaded) to the fingerprint of the newest entry in the record
// below its id (the genesis value when there is none), sets its fingerprint, and writes both
// without committing.
void chain_hash(db::UnitOfWork& unit, JournalEntry& entry);

// One problem found in the chain. `expected` and `stored` hold their first 16 characters.
struct ChainIssue {
  long long id = 0;
  std::string date;  // 2026-04-02
  std::string description;
  // "link": previous_hash is not the fingerprint before it; "content": the fingerprint is not the entry's own.
  std::string issue;
  std::string expected;
  std::string stored;
};

struct ChainReport {
  long long total_entries = 0;
  long long broken_links = 0;  // issues of both kinds
  bool integrity_ok = true;
  std::vector<ChainIssue> details;
  std::string latest_hash;  // the last entry's stored fingerprint, or the genesis value
  // POSTED entries whose lines, summed as stored, may not balance to the cent (ascending id).
  // The pass reads every line anyway, so it names them for the balance check to judge exactly.
  std::vector<long long> balance_candidates;
};

// Recomputes the chain over every entry in the record, in ascending id. Never throws for a
// broken chain: it reports. An entry edited in place gives one "content" issue; an entry edited
// and re-fingerprinted gives one "link" issue on the entry after it.
// Large journals are checked in slices side by side on their own connections (only when the
// unit has no uncommitted changes of its own); the report is the same as one pass would give.
ChainReport verify_hash_chain(db::UnitOfWork& unit);

// The same, checking in slices from `parallel_from_entries` entries on (the plain call uses
// 20,000): lets tests drive the sliced check on small books.
ChainReport verify_hash_chain(db::UnitOfWork& unit, long long parallel_from_entries);

// The report with the keys total_entries, broken_links, integrity_ok, details (id, date,
// description, issue, expected, stored) and latest_hash.
nlohmann::json chain_report_record(const ChainReport& report);

// SHA-256 (lower-case hex) of the fingerprints of every POSTED entry in ascending id joined by
// "|"; the digest of empty text when nothing is posted.
std::string ledger_merkle_root(db::UnitOfWork& unit);

// ---- Balances -------------------------------------------------------------------------

struct AccountBalance {
  std::string code;
  std::string name;
  std::string type;  // the account type's stored name: ASSET ...
  std::string gst_code;
  Decimal debits;  // rounded to the cent
  Decimal credits;
  Decimal balance;  // debits - credits: debit-positive (a $500 liability is -500.00)
};

// Every account (only active ones when active_only), plus any archived account with lines in
// the period, in code order, with the sums of the lines of entries in the books (VOID entries
// and their reversals included, drafts never) dated within [start, end] when those are given.
std::vector<AccountBalance> account_balances(db::UnitOfWork& unit, std::optional<clock::Date> start = {},
                                             std::optional<clock::Date> end = {}, bool active_only = true);

// account_balances keyed by account code.
std::map<std::string, AccountBalance> account_balance_map(db::UnitOfWork& unit, std::optional<clock::Date> start = {},
                                                          std::optional<clock::Date> end = {}, bool active_only = true);

// ---- Derived values of an entry ---------------------------------------------------------

// The sum of the entry's debits, rounded to the cent.
Decimal entry_total(const JournalEntry& entry);

// Whether the entry's debits and credits, each summed and rounded to the cent, differ by less than 0.005.
bool is_balanced(const JournalEntry& entry);

// A line's debit minus its credit, rounded to the cent.
Decimal line_amount(const JournalLine& line);

// Whether the screens present the entry as affecting the ledger (POSTED; a VOID entry is kept
// for the chain only, cancelled in the balances by its reversal).
bool affects_ledger(const JournalEntry& entry);

}  // namespace quorva::ledger
