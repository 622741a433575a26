#pragma once
// Invoices and bills: numbering, line and total arithmetic, posting into the ledger, payments,
// reversing payments, voiding, and what a contact still owes.
//
// Every stored price and amount is GST-exclusive; a document's GST is held apart in tax_amount
// and total is what changes hands. GST-inclusive entry only changes how typed prices are
// converted on the way in. Documents reach the ledger only through ledger::post_entry.
//
// The operations take the caller's open unit of work and do not lock: every route that calls
// create_invoice, post_invoice, record_payment, reverse_payments or void_invoice holds the
// write lock (services/write_lock) for its whole run, because each is a read-check-write.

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
#include "models/sales/contact.hpp"
#include "models/sales/invoice.hpp"
#include "services/books/money/money.hpp"

namespace quorva::invoices {

using models::DocumentKind;
using models::Invoice;
using models::InvoiceLine;
using models::InvoiceStatus;

// A refusal about a document. The message is a whole sentence shown to the user unchanged;
// nothing has been written when it is thrown (the caller rolls back its unit of work).
struct InvoiceError : UserError {
  using UserError::UserError;
};

// ---- Lines and totals (pure arithmetic) ---------------------------------------------------------

// One line as a form sends it: text, not yet read.
struct RawLine {
  std::string description;
  std::string quantity;    // empty means 1
  std::string unit_price;  // empty means 0
  std::string account_code;
  std::string tax_code;
};

// A cleaned line. compute_totals rewrites quantity (rounded), unit_price (stored, GST-exclusive),
// amount (GST-exclusive) and tax_amount (this line's GST, never stored on its own).
struct DocumentLine {
  std::string description;
  Decimal quantity = Decimal(1);
  Decimal unit_price = money::ZERO;
  Decimal amount = money::ZERO;
  Decimal tax_amount = money::ZERO;
  std::string account_code;  // empty: none
  std::string tax_code = "GST";
};

struct Totals {
  Decimal subtotal = money::ZERO;
  Decimal tax_amount = money::ZERO;
  Decimal total = money::ZERO;
  Decimal rate = money::ZERO;  // the rate used; 0 when not registered
};

// Line by line: quantity and typed price rounded to the cent, tax code upper-cased ("GST" when
// blank), value = quantity × price. A registered business's GST line is split with
// money::split_gst (GST rounded per line); typed GST-inclusive, the stored unit price becomes
// net / quantity. Other lines carry no GST. Totals are the sums of the lines.
// 3 × 10.00 typed inclusive: net 26.09, GST 3.91, unit price 8.70.
Totals compute_totals(std::vector<DocumentLine>& lines, bool gst_registered = true, bool gst_inclusive = false,
                      const Decimal& rate = money::GST_RATE);

// Cleans form lines in order: blank descriptions are dropped (line numbers in messages count
// kept lines from 1), descriptions cut to 500 characters, quantities and prices read and
// checked. The quantity is checked after rounding to two decimals, so 0.004 is refused as not
// above zero. Each line keeps its own account, else `default_account`; its own tax code, else "GST".
// Throws InvoiceError ("Line 2: the price cannot be negative. ...").
std::vector<DocumentLine> build_lines(const std::vector<RawLine>& raw_lines, std::string_view default_account = "");

// A GST-inclusive document's lines as they were typed: the GST-inclusive unit price that gives
// back every stored amount and the document's GST exactly when the lines are entered again with
// the inclusive flag set. Nothing when no such prices exist (books changed by other means).
struct TypedLine {
  std::string description;
  Decimal quantity;
  Decimal unit_price;
  std::string account_code;
};
std::optional<std::vector<TypedLine>> inclusive_prices_as_typed(const Invoice& invoice);

// A line as a document shows it, so that quantity × unit price gives the amount shown (to the
// cent) and the amounts add up to what the document says they do.
struct ShownLine {
  std::string unit_price;  // text with thousands separators: two decimals, more only when needed
  Decimal amount;
};
struct ShownLines {
  // On a GST-inclusive document whose typed prices can be recovered: the prices as typed, GST
  // included, each line's value at them, adding up to the total. Otherwise the stored
  // GST-exclusive prices and amounts, adding up to the subtotal.
  bool include_gst = false;
  std::vector<ShownLine> lines;  // one per invoice line, in order
};
ShownLines lines_as_shown(const Invoice& invoice);

// ---- Numbering ------------------------------------------------------------------------------

// The number after the highest of `numbers` that begins with `stem` and ends, after its last
// "-", in digits only; 1 when there is none. At least three digits: INV-2026-001, INV-2026-1000.
std::string next_number_in_sequence(const std::vector<std::string>& numbers, std::string_view stem);

// The next free number "{prefix}-{year}-{nnn}": prefix as given, else the invoice_prefix
// setting ("INV" when blank); year as given, else today's. Invoices and bills share it.
std::string next_invoice_number(db::UnitOfWork& unit, std::optional<std::string> prefix = std::nullopt,
                                std::optional<int> year = std::nullopt);

// ---- Documents --------------------------------------------------------------------------------

struct NewDocument {
  long long contact_id = 0;
  clock::Date date{};
  std::vector<RawLine> lines;
  DocumentKind kind = DocumentKind::INVOICE;
  bool gst_inclusive = false;
  std::string notes;
  std::string reference;
  std::optional<clock::Date> due_date;  // else the date plus the invoice_due_days setting
  InvoiceStatus status = InvoiceStatus::DRAFT;
  bool post_now = false;
  std::string username = "system";
  bool commit = true;      // false: written, left for the caller to commit with its own changes
  std::string form_token;  // the one-time token of the form that asked for it; empty: none
};

// Creates a document numbered in its own date's year, with its lines, tax codes taken from the
// accounts where a line says GST, and its totals. Posts it when asked and it totals above zero
// (otherwise it stays a draft without an error). Refuses a contact that does not exist, no
// lines, and accounts that do not exist (LedgerError). A form token is recorded as used by the
// new document in the same transaction. Returns the document with its lines.
Invoice create_invoice(db::UnitOfWork& unit, const NewDocument& document);

// What replaces a draft's contents on the edit form.
struct DraftContents {
  long long contact_id = 0;
  clock::Date date{};
  std::optional<clock::Date> due_date;
  std::vector<RawLine> lines;
  bool gst_inclusive = false;
  std::string notes;
  std::string reference;
};

// Replaces an unposted document's contact, dates, lines, totals, notes and reference, exactly as
// create_invoice would have made them; the number, kind and status stay. Refuses a posted or
// void document, a contact that does not exist and no lines. Commits.
void replace_draft(db::UnitOfWork& unit, Invoice& invoice, const DraftContents& contents);

// A fresh one-time token for a document form: 32 random hexadecimal digits.
std::string new_form_token();

// Whether `text` has the shape of a form token; anything else is treated as no token.
bool is_form_token(std::string_view text);

// The document that a form with this token has already made, or nothing.
std::optional<Invoice> document_made_by_form(db::UnitOfWork& unit, std::string_view token);

// " It is a draft: it adds up to nothing, so there is no entry to make in the ledger." when
// posting was asked for and the document stayed an unposted draft totalling zero or less; else "".
std::string invoice_posting_note(const Invoice& invoice, bool posting_asked);

// Posts the document to the ledger (INVOICE or BILL entry dated with the document, linked to it),
// stores the entry and makes a DRAFT or OVERDUE document SENT. Refuses a posted, void, empty or
// zero document and one whose lines no longer balance. Commits when asked.
models::JournalEntry post_invoice(db::UnitOfWork& unit, Invoice& invoice, std::string_view username = "system",
                                  bool commit = true);

// Records a payment (the whole balance when `amount` is absent or blank) into `bank_account`:
// a PAYMENT entry linked to the document, the paid amount grown, PAID with the date once nothing
// is owing. Refuses void and unposted documents, amounts that are not numbers, zero or less, and
// more than is owing. Commits when asked.
Invoice& record_payment(db::UnitOfWork& unit, Invoice& invoice, clock::Date payment_date,
                        std::optional<std::string> amount = std::nullopt, std::string_view bank_account = "1-1000",
                        std::string_view username = "system", bool commit = true);

// Voids every payment entry of the document still posted (their reversals linked to it),
// clears what was paid, makes a PAID document SENT and returns bank lines matched to it to the
// list to code. Returns the number reversed; with none, changes nothing and returns 0. Commits.
int reverse_payments(db::UnitOfWork& unit, Invoice& invoice, std::string_view reason = "",
                     std::string_view username = "system");

// Voids the document: its posting is reversed when still posted, the status becomes VOID and
// the number stays used. Refuses a void document and one with any payment recorded. Commits.
void void_invoice(db::UnitOfWork& unit, Invoice& invoice, std::string_view reason = "",
                  std::string_view username = "system");

// ---- What is owed ------------------------------------------------------------------------------

// A contact's documents of one kind that count as owed (posted, neither DRAFT nor VOID):
// the sum of total less amount paid, rounded to the cent; 0.00 with none.
Decimal contact_balance(db::UnitOfWork& unit, long long contact_id, DocumentKind kind);

// contact_balance for every contact with such documents, in one read.
std::map<long long, Decimal> contact_balances(db::UnitOfWork& unit, DocumentKind kind);

// ---- Derived values and the status refresh -----------------------------------------------------

// total - amount_paid, rounded to the cent.
Decimal balance_due(const Invoice& invoice);
// Has a journal entry: whether it is in the ledger is never judged by the status.
bool is_posted(const Invoice& invoice);
// Posted, SENT or OVERDUE, due before `today` and something still owing. An unposted draft is
// never overdue: nothing of it is in the ledger to be owed.
bool is_overdue(const Invoice& invoice, clock::Date today);
// Days past the due date when overdue, else 0.
long days_overdue(const Invoice& invoice, clock::Date today);
// "Overdue" for an overdue SENT document, otherwise the label of its status.
std::string status_label(const Invoice& invoice, clock::Date today);
// "No GST", "GST inclusive" or "GST added (15%)".
std::string gst_label(const Invoice& invoice);

// Brings the stored status in line with the calendar: an overdue SENT document becomes OVERDUE;
// an OVERDUE one that no longer is becomes SENT (DRAFT when it was never posted). Writes the
// change without committing; returns whether anything changed.
bool refresh_status(db::UnitOfWork& unit, Invoice& invoice, clock::Date today);
// Whether `refresh_status` would change the stored status today; reads and writes nothing, so a
// page can take the write lock only when there is something to write.
bool status_is_stale(const Invoice& invoice, clock::Date today);

// ---- Reading and records for templates ---------------------------------------------------------

// The document with its lines, or nothing.
std::optional<Invoice> find_invoice(db::UnitOfWork& unit, long long id);

// Every column plus the derived values (balance_due, is_posted, is_overdue, days_overdue,
// status_label, gst_label, is_bill, kind_label), `lines` and `contact` (the contact's record, or
// null when the contact is missing). Amounts are numbers, dates ISO text. Each line also carries
// `shown_unit_price` (text) and `shown_amount` from lines_as_shown, and the document
// `prices_include_gst`, saying which of the two those are.
nlohmann::json invoice_record(const Invoice& invoice, const std::optional<models::Contact>& contact, clock::Date today);

// The documents a list shows and the sums over them.
struct DocumentList {
  std::vector<models::DocumentRow> rows;
  Decimal amount = money::ZERO;       // sum of the totals
  Decimal outstanding = money::ZERO;  // balances due of the SENT and OVERDUE ones
  Decimal overdue = money::ZERO;      // balances due of the overdue ones
};

// Documents of one kind under the filter "open", "draft", "paid", "overdue" (anything else: all,
// void ones included), newest date first then highest id, at most `limit`; paged in SQL.
DocumentList list_documents(db::UnitOfWork& unit, DocumentKind kind, std::string_view filter, clock::Date today,
                            int limit = 300);

// A list row as a template sees it: invoice_record without lines, with `contact` holding only
// id, name, company_name and display_name.
nlohmann::json document_row_record(const models::DocumentRow& row, clock::Date today);

// The template global: status name to label.
nlohmann::json invoice_status_labels();

}  // namespace quorva::invoices
