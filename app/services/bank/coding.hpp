#pragma once
// Dealing with imported bank lines one at a time: the lines the bank screen lists with their
// coding suggestions, coding a line to an account (a BANK entry through the ledger), marking it
// not business, restoring it and deleting it. Matching a line to a document lives in
// matching.hpp, the statement balance in reconciliation.hpp.
//
// A line is in exactly one state: to code, coded (its own entry), matched (a document's payment)
// or not business (ignored). A line in the ledger is never ignored or deleted: re-importing the
// statement would then bring it back to be counted twice.
//
// No HTTP here. Coding runs under the write lock, taken by the route before its first read.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"
#include "models/bank/bank_lines.hpp"
#include "models/bank/bank_transaction.hpp"
#include "models/books/account.hpp"
#include "models/books/journal.hpp"
#include "services/bank/suggestions/suggestions.hpp"

namespace quorva::bank {

using models::BankLineView;
using models::BankTransaction;

// A bank line the books must not change that way. The message is a whole sentence for the user;
// the caller rolls its unit of work back.
struct BankError : UserError {
  using UserError::UserError;
};

// ---- The screen's lines -------------------------------------------------------------------------

// The view the `show` query names: "uncoded", "ignored", "coded"; anything else is every line
// that is not ignored.
BankLineView view_named(std::string_view show);

// The most lines one page of the screen lists; the rest are on the pages before and after.
inline constexpr int listed_lines_limit = 50;

// A listed line and what the screen offers for it.
struct ListedLine {
  BankTransaction line;
  // For a line still to code: the suggestion for its description in its own direction. For any
  // other line: no account, "GST", and empty source and confidence.
  bank::suggestions::CodingSuggestion suggestion;
};

// The first page of the view: newest date first then highest id, at most `listed_lines_limit`.
// Lines with the same description and direction share one suggestion.
std::vector<ListedLine> list_bank_lines(db::UnitOfWork& unit, BankLineView view);

// Which page of a view: the first, or the lines listed after (older than) or before (newer than)
// the line with the id. A cursor naming no line is passed over.
struct LinePageQuery {
  BankLineView view = BankLineView::to_code;
  std::optional<long long> older_than;
  std::optional<long long> newer_than;
};

// A page of lines in the screen's order, and whether the view has lines before and after it.
struct LinePage {
  std::vector<ListedLine> lines;
  bool has_newer = false;
  bool has_older = false;
};

// The page the query asks for, at most `listed_lines_limit` lines with their suggestions. A newer
// page that would be short is the first page instead.
LinePage list_bank_line_page(db::UnitOfWork& unit, const LinePageQuery& query);

// How many lines are in each state (coded counts lines with an entry of their own).
models::BankLineCounts count_lines(db::UnitOfWork& unit);

// A listed line as the template sees it: `transaction` (every column plus state, money_in and
// the amount's size) and `suggestion` (account_code, tax_code, source, confidence).
nlohmann::json listed_line_record(const ListedLine& listed);

// The suggestion as JSON: account_code (empty when none), tax_code, source, confidence, and
// reason "" and ai false (the assistant adds to these when it is on).
nlohmann::json suggestion_record(const bank::suggestions::CodingSuggestion& suggestion);

// ---- Coding -------------------------------------------------------------------------------------

// What the code form sends, as text.
struct CodingForm {
  std::string account_code;
  std::string tax_code = "GST";  // GST, ZERO, EXEMPT or OUTSIDE; blank reads as GST
  std::string contact_id;        // blank: none
  std::string description;       // blank: the bank line's own description
};

// Posts the line as a BANK entry dated with the line and attaches it, then commits.
// The amount always includes any GST. GST is split out when the business is registered, the form
// and the account both say GST, and the account is neither a settlement account nor equity.
// Otherwise the lines carry "ZERO" when the form or the account says ZERO (registered books
// only), else "EXEMPT".
//   money out: debit the account (net), debit 2-2100 (GST), credit 1-1000 (gross);
//   money in:  debit 1-1000 (gross), credit the account (net), credit 2-2000 (GST).
// Refuses, in this order, with BankError: a line marked not business, a line already coded or
// matched, an account that does not exist, a line of no amount, a contact that does not exist;
// a line another click attached first (the entry is left for the caller to roll back). The
// ledger's own refusals come as ledger::LedgerError. Returns the entry.
models::JournalEntry code_bank_line(db::UnitOfWork& unit, const BankTransaction& line, const CodingForm& form,
                                    std::string_view username);

// Why a line coded to `account` with the GST code "GST" gets no GST split out, as the rest of a
// sentence that starts with the account ("is exempt from GST"); empty when GST is split out.
// For GST-registered books: in others no line carries GST.
std::string why_no_gst(const models::Account& account);

// The sentence that follows "Coded and added to your books." when the form asked for GST and the
// account's own GST code kept it from being split out ("No GST was split out: 6-2000 Rent is
// exempt from GST."); empty when GST was split out, the form chose another GST code, the account
// does not exist, is a settlement account or equity (which never carry GST), or the books are not
// GST registered.
std::string gst_not_split_out(db::UnitOfWork& unit, const CodingForm& form);

// ---- Not business, restore, delete ---------------------------------------------------------------

// Marks the line not business and commits. Refuses (BankError) a line that is coded or matched.
void ignore_bank_line(db::UnitOfWork& unit, const BankTransaction& line);

// Puts the line back on the list to code (whatever its state, it is no longer ignored) and commits.
void restore_bank_line(db::UnitOfWork& unit, const BankTransaction& line);

// Deletes the line and commits. Refuses (BankError) a line that is coded or matched.
void delete_bank_line(db::UnitOfWork& unit, const BankTransaction& line);

}  // namespace quorva::bank
