#pragma once
// The bank screen's SQL over `bank_transactions`: the lists by state, the counts, the sum of the
// lines still to code, the open documents a line can be matched to, and the conditional updates
// that change a line's state. Every update only touches a line in the state it expects, so a
// second click that gets past the checks changes nothing (the caller sees 0 rows changed).
//
// A line is in exactly one state: to code (no entry, no document, not ignored), coded (an entry),
// matched (a document) or not business (ignored). Nullable flags read as false.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"
#include "models/bank/bank_transaction.hpp"
#include "models/sales/invoice.hpp"

namespace quorva::models {

// Which lines the bank screen lists.
enum class BankLineView {
  to_code,       // no entry, no document, not ignored
  coded,         // not ignored, with an entry or a document
  not_business,  // ignored
  all,           // every line that is not ignored
};

// Lines in the view, newest date first then highest id first, at most `limit`.
std::vector<BankTransaction> load_bank_lines(db::UnitOfWork& unit, BankLineView view, int limit);

// A place in that order: the date and id of a line.
struct BankLinePlace {
  std::string date;
  long long id = 0;
};

// Where the line with this id stands in the order, or nothing when there is no such line.
std::optional<BankLinePlace> place_of_bank_line(db::UnitOfWork& unit, long long id);

// Lines in the view next to `place`, at most `limit`: those listed after it (older) in the
// screen's order, or with `newer` those listed before it, nearest first (so the caller reverses
// them to show them in the screen's order).
std::vector<BankTransaction> load_bank_lines_beside(db::UnitOfWork& unit, BankLineView view, const BankLinePlace& place,
                                                    bool newer, int limit);

// How many lines are in each state, read in one pass. `coded` counts lines with an entry of their
// own (matched lines are not counted there); `matched` counts lines matched to a document.
struct BankLineCounts {
  long long to_code = 0;
  long long not_business = 0;
  long long coded = 0;
  long long matched = 0;
};
BankLineCounts count_bank_lines(db::UnitOfWork& unit);

// The lines still to code dated on or before `up_to` (every one when nothing is given): how many,
// and their amounts summed in whole cents (stored amounts are already rounded to the cent, so the
// sum is exact).
struct WaitingLines {
  long long count = 0;
  long long total_cents = 0;
};
WaitingLines lines_waiting_to_be_coded(db::UnitOfWork& unit, std::optional<clock::Date> up_to);

// Open documents are the posted documents a bank line can be matched to: status SENT or OVERDUE.
// Due order is the earliest due date first, then id. The reads below take what they need from
// the partial index of open documents (`ix_invoices_open`), never the documents' wide rows.

// An open document as a matching choice offers it.
struct OpenDocument {
  long long id = 0;
  std::string invoice_number;
  std::string contact_name;  // empty when the contact is missing
  std::string contact_company;
  std::string due_date;  // ISO
  double total = 0;      // dollars already rounded to the cent
  double amount_paid = 0;
};

// The first `limit` open documents of the kind in due order.
std::vector<OpenDocument> load_soonest_open_documents(db::UnitOfWork& unit, DocumentKind kind, int limit);

// The open documents of the kind among `ids`, in due order; other ids are passed over.
std::vector<OpenDocument> load_open_documents_with_ids(db::UnitOfWork& unit, DocumentKind kind,
                                                       const std::vector<long long>& ids);

// How many open documents of the kind there are.
long long count_open_documents(db::UnitOfWork& unit, DocumentKind kind);

// The open documents of the kind whose number, or contact as the matching choices label it
// ("name", "company" or "name (company)"), contains `text`, letters A-Z in any case; in due
// order, at most `limit`. `%`, `_` and `\` in `text` stand for themselves.
std::vector<OpenDocument> search_open_documents(db::UnitOfWork& unit, DocumentKind kind, const std::string& text,
                                                int limit);

// What finding the document a bank line pays needs of an open document.
struct OpenDocumentKey {
  long long id = 0;
  std::string invoice_number;
  long long balance_cents = 0;  // total less amount paid, each taken in whole cents
  std::optional<long long> contact_id;
};

// Every open document of the kind, in due order, as keys.
std::vector<OpenDocumentKey> load_open_document_keys(db::UnitOfWork& unit, DocumentKind kind);

// The name and company of each contact among `ids` (ids of no contact are passed over).
struct ContactNames {
  std::string name;
  std::string company;
};
std::unordered_map<long long, ContactNames> load_contact_names(db::UnitOfWork& unit, const std::vector<long long>& ids);

// Attaches the entry to the line and marks it reconciled, only while the line is still to code.
// Returns whether the line changed. Does not commit.
bool attach_entry_to_bank_line(db::UnitOfWork& unit, long long line_id, long long entry_id);

// Attaches the document to the line and marks it reconciled, only while the line is still to
// code. Returns whether the line changed. Does not commit.
bool attach_document_to_bank_line(db::UnitOfWork& unit, long long line_id, long long invoice_id);

// Marks the line not business (ignored and reconciled) unless it has an entry or a document.
// Returns whether the line changed (an ignored line is marked again). Does not commit.
bool mark_bank_line_ignored(db::UnitOfWork& unit, long long line_id);

// Clears the not-business mark. A line with no entry and no document also loses its reconciled
// mark; a coded or matched line stays reconciled, because it is in the ledger. Returns whether a
// line has that id. Does not commit.
bool restore_bank_line(db::UnitOfWork& unit, long long line_id);

// Deletes the line unless it has an entry or a document. Returns whether it was deleted.
// Does not commit.
bool delete_free_bank_line(db::UnitOfWork& unit, long long line_id);

}  // namespace quorva::models
