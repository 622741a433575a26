#pragma once
// Plain-language transactions: the kinds a user picks from ("Money paid out of the business"),
// turning a kind, an amount and two accounts into balanced ledger lines with GST split out
// where it applies, and recording, correcting and voiding them through the ledger. Entries that
// belong to an invoice, a bill or a payment are refused here, so that a document and its ledger
// entries cannot drift apart. Also the list of entries with its search, type filter and pages.
//
// No HTTP here: the routes read the form (amounts with web::form_number) and hold the write lock.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"
#include "services/books/ledger/ledger.hpp"

namespace quorva::transactions {

using models::JournalEntry;

// A form the books must not accept. The message is a whole sentence for the user; nothing has
// been written when it is thrown.
struct TransactionError : UserError {
  using UserError::UserError;
};

// An entry that is no longer POSTED (voided, or a draft of older books) cannot be corrected.
struct NotEditable : TransactionError {
  NotEditable() : TransactionError("That transaction can no longer be edited.") {}
};

// Where an entry that belongs to an invoice or a bill is looked after.
struct DocumentLink {
  long long entry_id = 0;
  std::optional<long long> document_id;  // nothing when the entry names no document
  std::string document_number;           // the invoice number, or a description of the document

  // "Entry #{id} belongs to {document number}. Reverse the payment or void the document from the
  // invoice page so the document and the ledger stay in step."
  std::string message() const;
  // "/invoices/{document id}", or "/invoices" when the document is not known.
  std::string location() const;
};

// The entry belongs to a document and may only be changed from the invoice screens.
struct DocumentLinked : TransactionError {
  explicit DocumentLinked(DocumentLink link) : TransactionError(link.message()), link(std::move(link)) {}
  std::string location() const override { return link.location(); }
  DocumentLink link;
};

// ---- The kinds of transaction --------------------------------------------------------------

// One choice of the form. `income`: the business account is the credit side; `may_carry_gst`:
// GST may be split out. The accounts are defaults that the form may replace.
struct TransactionKind {
  std::string_view key;
  std::string_view label;
  std::string_view help;
  std::string_view debit_account;
  std::string_view credit_account;
  bool income = false;
  bool may_carry_gst = false;
};

// The eight kinds in the order the form offers them (sale, expense, bill, invoice_awaiting,
// gst_free, drawings, capital, other).
const std::vector<TransactionKind>& transaction_kinds();

// The kind with that key; "expense" for any other key.
const TransactionKind& kind_for(std::string_view key);

// A kind as a template sees it: key, label, help, debit, credit, income, gst.
nlohmann::json kind_record(const TransactionKind& kind);
// Every kind's record, in order.
nlohmann::json kind_records();

// ---- Turning a form into lines ---------------------------------------------------------------

// The largest amount one transaction may carry ($1,000,000,000 itself is accepted).
inline const Decimal largest_amount{1'000'000'000};

// What the transaction form sends. Text fields are raw; `amount` is the number the form held
// (zero when it could not be read).
struct TransactionForm {
  std::string type = "expense";
  Decimal amount{};
  std::string description;
  std::string reference;
  std::string contact_id;
  std::string debit_account;                // empty: the kind's default
  std::string credit_account;               // empty: the kind's default
  std::string gst_treatment = "inclusive";  // anything else means GST is added on top
  std::string tax_code = "GST";
};

// The balanced lines for the form, in the order they are posted. GST is split out with
// money::split_gst when the business is registered, the kind may carry GST, the form asks for
// GST, and the business account (the credit side of income kinds, else the debit side) is coded
// GST and is not the bank, debtors, creditors or a loan. Otherwise the lines carry the GST code
// the user chose when it is ZERO, EXEMPT or OUTSIDE, else the business account's code when it is
// one of those, else EXEMPT. Income kinds: debit total, credit net, then 2-2000 GST; other
// kinds: debit net, 2-2100 GST, then credit total. A contact is kept only when the field is a
// number naming a contact.
// Throws TransactionError for an amount of zero or less ("Enter an amount greater than zero.")
// or above $1,000,000,000 ("Enter an amount below $1,000,000,000."). Accounts are checked when
// the lines are posted.
std::vector<ledger::LineInput> build_lines(db::UnitOfWork& unit, const TransactionForm& form, bool gst_registered);

// The form that would post the entry again as it stands: its kind worked out from its lines (so
// that an expense keeps claiming its GST), total, accounts, description, reference, tax code
// and contact. Entries of more than one account a side are approximated by their first lines.
TransactionForm form_for_entry(db::UnitOfWork& unit, const JournalEntry& entry);

// Whether posting the form would give the entry's lines again (same accounts and amounts in the
// same order), so the correction form can say when an entry holds more than the form can show.
bool form_reproduces_entry(db::UnitOfWork& unit, const JournalEntry& entry, const TransactionForm& form,
                           bool gst_registered);

// ---- Recording, correcting, voiding ----------------------------------------------------------

// Posts the form as a MANUAL entry dated `date` by `user_name` and commits. Returns the entry.
// Throws TransactionError (the form) or ledger::LedgerError (an account that does not exist ...)
// before anything is written.
JournalEntry record_transaction(db::UnitOfWork& unit, clock::Date date, const TransactionForm& form,
                                std::string_view user_name);

struct Correction {
  JournalEntry reversal;     // cancels the corrected entry
  JournalEntry replacement;  // the entry as it should have been
};

// Replaces a POSTED entry: voids it with the reason "Corrected by the owner" (posting its
// reversal) and posts the form as a new MANUAL entry, both committed together. Throws, with
// nothing written: NotEditable for an entry that is not POSTED, DocumentLinked for an entry of a
// document, TransactionError for the form, ledger::LedgerError from the ledger (also for an id
// with no entry). On a failure after the void the caller must roll the unit back.
Correction correct_transaction(db::UnitOfWork& unit, long long entry_id, clock::Date date, const TransactionForm& form,
                               std::string_view user_name);

struct VoidOutcome {
  JournalEntry reversal;
  int bank_lines_returned = 0;  // bank statement lines coded to the entry, back on the list to code
};

// Voids the entry with the reason (posting its reversal), returns every bank statement line coded
// to it to the list of lines to code, and commits. Throws DocumentLinked for an entry of a
// document and ledger::LedgerError for an entry already void (or no entry), with nothing written.
VoidOutcome void_transaction(db::UnitOfWork& unit, long long entry_id, std::string_view reason,
                             std::string_view user_name);

// Where the entry belongs when it belongs to an invoice or a bill: it names a document
// (`source_invoice_id`), is of type INVOICE, BILL or PAYMENT, or reverses such an entry (at any
// depth). Nothing for an entry the transaction screens may change.
std::optional<DocumentLink> document_link(db::UnitOfWork& unit, const JournalEntry& entry);

// The id of the entry that reverses this one, or nothing.
std::optional<long long> reversed_by(db::UnitOfWork& unit, long long entry_id);

// ---- The list -----------------------------------------------------------------------------------

// One page of the list. Entries run newest date first, then highest id first. Pages are found
// from an entry on the page before (keyset), so every page costs the same however deep it is.
struct EntryQuery {
  std::string search;                   // trimmed; matches description or reference, ignoring the case of A to Z
  std::string kind;                     // an entry type name ("MANUAL"); anything else shows every type
  std::optional<long long> older_than;  // the entries listed after this one
  std::optional<long long> newer_than;  // the entries listed before this one
  int page_size = 200;
  long long count_limit = 10'000;  // counting stops here, so large books are counted in no time
};

// How many entries match: exact up to the count limit, else "more than" the limit.
struct EntryCount {
  long long value = 0;
  bool more_than = false;
};

struct EntryPage {
  std::vector<JournalEntry> entries;  // with their lines
  bool has_newer = false;
  bool has_older = false;
  std::optional<EntryCount> matching;  // not counted for a text search, which would read every entry
};

// The page the query asks for. A cursor naming no entry is ignored; a newer page that would be
// short is the first page instead.
EntryPage list_entries(db::UnitOfWork& unit, const EntryQuery& query);

// ---- Records for templates ------------------------------------------------------------------

// Account code to account name, archived accounts included.
std::map<std::string, std::string> account_names(db::UnitOfWork& unit);

// An entry as a template sees it: every column, type_label, total (its debits), credit_total,
// is_balanced, affects_ledger and its lines (with account_name and amount).
nlohmann::json entry_record(const JournalEntry& entry, const std::map<std::string, std::string>& names);

// The form as a template sees it (type, amount, description, reference, contact_id,
// debit_account, credit_account, gst_treatment, tax_code).
nlohmann::json form_record(const TransactionForm& form);

// Active contacts in name order as {id, name} (the name as lists show it, with the company).
nlohmann::json contact_choices(db::UnitOfWork& unit);

}  // namespace quorva::transactions
