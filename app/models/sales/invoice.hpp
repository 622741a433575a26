#pragma once
// Invoices and bills: the tables `invoices` and `invoice_lines`, the document kinds and
// statuses, and the SQL that reads and writes them. An invoice is money owed to the business,
// a bill money it owes; both are one record told apart by `kind`. The arithmetic and the rules
// live in services/invoices.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "db/schema.hpp"

namespace quorva::models {

// Stored by name.
enum class DocumentKind { INVOICE, BILL };

// Stored by name. OVERDUE is a cache of the calendar rule, refreshed when a document is shown.
enum class InvoiceStatus { DRAFT, SENT, PAID, OVERDUE, VOID };

std::string_view document_kind_name(DocumentKind kind);
std::optional<DocumentKind> document_kind_named(std::string_view name);

std::string_view invoice_status_name(InvoiceStatus status);
std::optional<InvoiceStatus> invoice_status_named(std::string_view name);
// "Draft", "Awaiting payment", "Paid", "Overdue", "Void".
std::string_view invoice_status_label(InvoiceStatus status);
// The five statuses in lifecycle order.
const std::vector<InvoiceStatus>& invoice_statuses();

struct InvoiceLine {
  long long id = 0;
  long long invoice_id = 0;
  std::string description;
  double quantity = 1;       // rounded to two decimals
  double unit_price = 0;     // GST-exclusive price of one unit
  double amount = 0;         // GST-exclusive line total
  std::string account_code;  // empty is stored as NULL (the column is a foreign key)
  std::string tax_code = "GST";
};

struct Invoice {
  long long id = 0;
  std::string invoice_number;
  long long contact_id = 0;
  DocumentKind kind = DocumentKind::INVOICE;
  clock::Date date{};
  clock::Date due_date{};
  InvoiceStatus status = InvoiceStatus::DRAFT;
  // Dollars already rounded to the cent; read them with money::to_decimal.
  double subtotal = 0;
  double tax_amount = 0;
  double total = 0;
  double amount_paid = 0;
  bool gst_inclusive = false;  // the prices were typed including GST
  double gst_rate = 0.15;      // 0 when made while not GST registered
  std::string notes;
  std::string reference;
  std::optional<clock::Date> paid_date;
  std::optional<long long> journal_entry_id;  // the entry that posted it
  std::optional<long long> payment_entry_id;  // the most recent payment entry
  std::string created_at;                     // UTC
  std::string updated_at;                     // UTC
  std::vector<InvoiceLine> lines;             // in ascending id
};

db::TableDefinition invoices_table();
db::TableDefinition invoice_lines_table();

// The document with its lines, or nothing.
std::optional<Invoice> load_invoice(db::UnitOfWork& unit, long long id);

// The document's lines in ascending id.
std::vector<InvoiceLine> load_invoice_lines(db::UnitOfWork& unit, long long invoice_id);

// Inserts the document (without its lines) with both time stamps set to now; returns its id.
// The database refuses a number already in use. Does not commit.
long long insert_invoice(db::UnitOfWork& unit, const Invoice& invoice);

// Inserts one line for `line.invoice_id`; returns its id. Does not commit.
long long insert_invoice_line(db::UnitOfWork& unit, const InvoiceLine& line);

// Writes every column but id and created_at, and sets updated_at. Does not commit.
void save_invoice(db::UnitOfWork& unit, const Invoice& invoice);

// Sets only the status (and updated_at). Does not commit.
void save_invoice_status(db::UnitOfWork& unit, long long id, InvoiceStatus status);

// Deletes the document's lines. Does not commit.
void delete_invoice_lines(db::UnitOfWork& unit, long long invoice_id);

// Every stored number that begins with `stem`, letter case ignored for A to Z. The stem is
// bound as a value with its LIKE wildcards escaped, so a prefix holding % or _ matches itself.
std::vector<std::string> invoice_numbers_with_stem(db::UnitOfWork& unit, std::string_view stem);

// The list filters of the document screens.
enum class DocumentFilter { open, draft, paid, overdue, all };

// A document as a list shows it, with its contact's name (empty when the contact is missing).
struct DocumentRow {
  Invoice invoice;  // without lines
  std::string contact_name;
  std::string contact_company;
};

// Documents of one kind under a filter, newest date first then highest id, at most `limit`.
// `overdue` keeps posted SENT or OVERDUE documents due before `today`.
std::vector<DocumentRow> load_document_rows(db::UnitOfWork& unit, DocumentKind kind, DocumentFilter filter,
                                            clock::Date today, int limit);

// A contact's invoices and bills together, newest date first, at most `limit`.
std::vector<DocumentRow> load_contact_documents(db::UnitOfWork& unit, long long contact_id, int limit);

// What posted documents still carry, grouped by contact and by the exact stored amounts:
// `count` documents of `contact_id` hold exactly `total` and `amount_paid`. Only documents that
// count as owed (posted, and neither DRAFT nor VOID) and are not paid in full. With
// `contact_id`, that contact only. Summing is left to the money helpers.
struct OwedAmountGroup {
  long long contact_id = 0;
  double total = 0;
  double amount_paid = 0;
  long long count = 0;
};
std::vector<OwedAmountGroup> owed_amount_groups(db::UnitOfWork& unit, DocumentKind kind,
                                                std::optional<long long> contact_id = std::nullopt);

// Ids of the document's PAYMENT entries still POSTED, oldest date first (then id).
std::vector<long long> live_payment_entry_ids(db::UnitOfWork& unit, long long invoice_id);

// Bank statement lines matched to the document without an entry of their own lose their match
// and their reconciled mark. Nothing happens in books without bank lines. Does not commit.
void release_bank_matches(db::UnitOfWork& unit, long long invoice_id);

}  // namespace quorva::models
