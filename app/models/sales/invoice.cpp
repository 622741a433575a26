#include "models/sales/invoice.hpp"

#include <SQLiteCpp/Statement.h>

#include <array>
#include <stdexcept>

#include "core/text.hpp"

namespace quorva::models {

namespace {

struct StatusRow {
  InvoiceStatus status;
  std::string_view name;
  std::string_view label;
};

constexpr std::array<StatusRow, 5> status_rows = {{
    {InvoiceStatus::DRAFT, "DRAFT", "Draft"},
    {InvoiceStatus::SENT, "SENT", "Awaiting payment"},
    {InvoiceStatus::PAID, "PAID", "Paid"},
    {InvoiceStatus::OVERDUE, "OVERDUE", "Overdue"},
    {InvoiceStatus::VOID, "VOID", "Void"},
}};

const StatusRow& row_of(InvoiceStatus status) {
  for (const StatusRow& row : status_rows) {
    if (row.status == status) return row;
  }
  throw std::logic_error("invoice status without a row");
}

constexpr const char* invoice_columns =
    "i.id, i.invoice_number, i.contact_id, i.kind, i.date, i.due_date, i.status, i.subtotal, i.tax_amount, "
    "i.total, i.amount_paid, i.gst_inclusive, i.gst_rate, i.notes, i.reference, i.paid_date, i.journal_entry_id, "
    "i.payment_entry_id, i.created_at, i.updated_at";
constexpr int invoice_column_count = 20;

// Documents that count as owed and still have something owing. A document paid in full adds
// exactly nothing to a balance, so leaving it out changes no sum; the same terms define the
// partial index ix_invoices_owing, which SQLite uses only when a query repeats them.
constexpr const char* owing_condition =
    "status IN ('SENT', 'OVERDUE', 'PAID') AND journal_entry_id IS NOT NULL AND total <> amount_paid";

constexpr const char* line_columns =
    "SELECT id, invoice_id, description, quantity, unit_price, amount, account_code, tax_code FROM invoice_lines";

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

std::optional<long long> number_of(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getInt64();
}

std::optional<clock::Date> date_of(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  const std::string text = column.getString();
  return clock::parse_iso_date(std::string_view(text).substr(0, 10));
}

// Unreadable dates, kinds or statuses are damage worth a loud failure, not a guess.
[[noreturn]] void damaged(long long id, const std::string& what) {
  throw std::runtime_error("document " + std::to_string(id) + " has " + what);
}

Invoice read_invoice(SQLite::Statement& row) {
  Invoice invoice;
  invoice.id = row.getColumn(0).getInt64();
  invoice.invoice_number = text_of(row.getColumn(1));
  invoice.contact_id = row.getColumn(2).getInt64();
  const std::string kind = row.getColumn(3).isNull() ? "INVOICE" : row.getColumn(3).getString();
  auto parsed_kind = document_kind_named(kind);
  if (!parsed_kind) damaged(invoice.id, "the kind '" + kind + "'");
  invoice.kind = *parsed_kind;
  auto date = date_of(row.getColumn(4));
  auto due_date = date_of(row.getColumn(5));
  if (!date || !due_date) damaged(invoice.id, "an unreadable date");
  invoice.date = *date;
  invoice.due_date = *due_date;
  const std::string status = row.getColumn(6).isNull() ? "DRAFT" : row.getColumn(6).getString();
  auto parsed_status = invoice_status_named(status);
  if (!parsed_status) damaged(invoice.id, "the status '" + status + "'");
  invoice.status = *parsed_status;
  invoice.subtotal = row.getColumn(7).getDouble();
  invoice.tax_amount = row.getColumn(8).getDouble();
  invoice.total = row.getColumn(9).getDouble();
  invoice.amount_paid = row.getColumn(10).getDouble();
  invoice.gst_inclusive = !row.getColumn(11).isNull() && row.getColumn(11).getInt() != 0;
  invoice.gst_rate = row.getColumn(12).isNull() ? 0.15 : row.getColumn(12).getDouble();
  invoice.notes = text_of(row.getColumn(13));
  invoice.reference = text_of(row.getColumn(14));
  invoice.paid_date = date_of(row.getColumn(15));
  invoice.journal_entry_id = number_of(row.getColumn(16));
  invoice.payment_entry_id = number_of(row.getColumn(17));
  invoice.created_at = text_of(row.getColumn(18));
  invoice.updated_at = text_of(row.getColumn(19));
  return invoice;
}

InvoiceLine read_line(SQLite::Statement& row) {
  InvoiceLine line;
  line.id = row.getColumn(0).getInt64();
  line.invoice_id = row.getColumn(1).getInt64();
  line.description = text_of(row.getColumn(2));
  line.quantity = row.getColumn(3).isNull() ? 1.0 : row.getColumn(3).getDouble();
  line.unit_price = row.getColumn(4).getDouble();
  line.amount = row.getColumn(5).getDouble();
  line.account_code = text_of(row.getColumn(6));
  line.tax_code = row.getColumn(7).isNull() ? "GST" : row.getColumn(7).getString();
  return line;
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<long long>& value) {
  if (value) {
    statement.bind(index, static_cast<int64_t>(*value));
  } else {
    statement.bind(index);
  }
}

void bind_optional_date(SQLite::Statement& statement, int index, const std::optional<clock::Date>& value) {
  if (value) {
    statement.bind(index, clock::format_iso(*value));
  } else {
    statement.bind(index);
  }
}

// Binds every column but id and the time stamps, from index 1, in column order.
void bind_columns(SQLite::Statement& statement, const Invoice& invoice) {
  statement.bind(1, invoice.invoice_number);
  statement.bind(2, static_cast<int64_t>(invoice.contact_id));
  statement.bind(3, std::string(document_kind_name(invoice.kind)));
  statement.bind(4, clock::format_iso(invoice.date));
  statement.bind(5, clock::format_iso(invoice.due_date));
  statement.bind(6, std::string(invoice_status_name(invoice.status)));
  statement.bind(7, invoice.subtotal);
  statement.bind(8, invoice.tax_amount);
  statement.bind(9, invoice.total);
  statement.bind(10, invoice.amount_paid);
  statement.bind(11, invoice.gst_inclusive ? 1 : 0);
  statement.bind(12, invoice.gst_rate);
  statement.bind(13, invoice.notes);
  statement.bind(14, invoice.reference);
  bind_optional_date(statement, 15, invoice.paid_date);
  bind_optional(statement, 16, invoice.journal_entry_id);
  bind_optional(statement, 17, invoice.payment_entry_id);
}

std::vector<DocumentRow> read_rows(SQLite::Statement& query) {
  std::vector<DocumentRow> rows;
  while (query.executeStep()) {
    DocumentRow row;
    row.invoice = read_invoice(query);
    row.contact_name = text_of(query.getColumn(invoice_column_count));
    row.contact_company = text_of(query.getColumn(invoice_column_count + 1));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string row_select() {
  return std::string("SELECT ") + invoice_columns +
         ", c.name, c.company_name FROM invoices i LEFT JOIN contacts c ON c.id = i.contact_id";
}

}  // namespace

std::string_view document_kind_name(DocumentKind kind) { return kind == DocumentKind::BILL ? "BILL" : "INVOICE"; }

std::optional<DocumentKind> document_kind_named(std::string_view name) {
  if (name == "INVOICE") return DocumentKind::INVOICE;
  if (name == "BILL") return DocumentKind::BILL;
  return std::nullopt;
}

std::string_view invoice_status_name(InvoiceStatus status) { return row_of(status).name; }
std::string_view invoice_status_label(InvoiceStatus status) { return row_of(status).label; }

std::optional<InvoiceStatus> invoice_status_named(std::string_view name) {
  for (const StatusRow& row : status_rows) {
    if (row.name == name) return row.status;
  }
  return std::nullopt;
}

const std::vector<InvoiceStatus>& invoice_statuses() {
  static const std::vector<InvoiceStatus> statuses = {InvoiceStatus::DRAFT, InvoiceStatus::SENT, InvoiceStatus::PAID,
                                                      InvoiceStatus::OVERDUE, InvoiceStatus::VOID};
  return statuses;
}

db::TableDefinition invoices_table() {
  return {
      "invoices",
      "CREATE TABLE IF NOT EXISTS invoices ("
      "id INTEGER NOT NULL PRIMARY KEY, "
      "invoice_number VARCHAR(40) NOT NULL UNIQUE, "
      "contact_id INTEGER NOT NULL REFERENCES contacts (id), "
      "kind VARCHAR(10) DEFAULT 'INVOICE', "
      "date DATE NOT NULL, "
      "due_date DATE NOT NULL, "
      "status VARCHAR(7) DEFAULT 'DRAFT', "
      "subtotal FLOAT DEFAULT 0, "
      "tax_amount FLOAT DEFAULT 0, "
      "total FLOAT DEFAULT 0, "
      "amount_paid FLOAT DEFAULT 0, "
      "gst_inclusive BOOLEAN DEFAULT 0, "
      "gst_rate FLOAT DEFAULT 0.15, "
      "notes VARCHAR(1000) DEFAULT '', "
      "reference VARCHAR(100) DEFAULT '', "
      "paid_date DATE, "
      "journal_entry_id INTEGER REFERENCES journal_entries (id), "
      "payment_entry_id INTEGER REFERENCES journal_entries (id), "
      "created_at DATETIME, "
      "updated_at DATETIME)",
      // The lists page in SQL by kind (and status) in date order; numbering looks up one stem;
      // contact balances read only the posted documents with something still owing.
      {"CREATE INDEX IF NOT EXISTS ix_invoices_kind_date ON invoices (kind, date, id)",
       "CREATE INDEX IF NOT EXISTS ix_invoices_kind_status_date ON invoices (kind, status, date, id)",
       "CREATE INDEX IF NOT EXISTS ix_invoices_contact ON invoices (contact_id, kind)",
       "CREATE INDEX IF NOT EXISTS ix_invoices_number_nocase ON invoices (invoice_number COLLATE NOCASE)",
       std::string("CREATE INDEX IF NOT EXISTS ix_invoices_owing ON invoices (kind, contact_id, total, amount_paid) "
                   "WHERE ") +
           owing_condition,
       // Aged documents read those not settled from this index alone (contacts aside), in due-date order.
       "CREATE INDEX IF NOT EXISTS ix_invoices_unsettled ON invoices "
       "(kind, due_date, id, date, total, contact_id, invoice_number) "
       "WHERE status NOT IN ('DRAFT', 'VOID', 'PAID')",
       // The bank screen counts, lists and searches the documents a line can be matched to
       // (posted, SENT or OVERDUE) in due-date order from this index alone (contacts aside).
       "CREATE INDEX IF NOT EXISTS ix_invoices_open ON invoices "
       "(kind, due_date, id, invoice_number, total, amount_paid, contact_id) "
       "WHERE status IN ('SENT', 'OVERDUE') AND journal_entry_id IS NOT NULL",
       // The GST payments basis looks up the documents of the payments reversed in a period:
       // this keeps those lookups off the wide rows.
       "CREATE INDEX IF NOT EXISTS ix_invoices_gst_document ON invoices (id, kind, date, total, tax_amount)"}};
}

db::TableDefinition invoice_lines_table() {
  return {"invoice_lines",
          "CREATE TABLE IF NOT EXISTS invoice_lines ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "invoice_id INTEGER NOT NULL REFERENCES invoices (id) ON DELETE CASCADE, "
          "description VARCHAR(500) NOT NULL, "
          "quantity FLOAT DEFAULT 1.0, "
          "unit_price FLOAT DEFAULT 0.0, "
          "amount FLOAT DEFAULT 0.0, "
          "account_code VARCHAR(10) REFERENCES accounts (code), "
          "tax_code VARCHAR(8) DEFAULT 'GST')",
          {"CREATE INDEX IF NOT EXISTS ix_invoice_lines_invoice ON invoice_lines (invoice_id)"}};
}

std::optional<Invoice> load_invoice(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(),
                          std::string("SELECT ") + invoice_columns + " FROM invoices i WHERE i.id = ?");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  Invoice invoice = read_invoice(query);
  invoice.lines = load_invoice_lines(unit, id);
  return invoice;
}

std::vector<InvoiceLine> load_invoice_lines(db::UnitOfWork& unit, long long invoice_id) {
  SQLite::Statement query(unit.connection(), std::string(line_columns) + " WHERE invoice_id = ? ORDER BY id");
  query.bind(1, static_cast<int64_t>(invoice_id));
  std::vector<InvoiceLine> lines;
  while (query.executeStep()) lines.push_back(read_line(query));
  return lines;
}

long long insert_invoice(db::UnitOfWork& unit, const Invoice& invoice) {
  SQLite::Statement insert(unit.connection(),
                           "INSERT INTO invoices (invoice_number, contact_id, kind, date, due_date, status, subtotal, "
                           "tax_amount, total, amount_paid, gst_inclusive, gst_rate, notes, reference, paid_date, "
                           "journal_entry_id, payment_entry_id, created_at, updated_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  bind_columns(insert, invoice);
  const std::string now = clock::utc_now_text();
  insert.bind(18, now);
  insert.bind(19, now);
  insert.exec();
  return unit.last_insert_id();
}

long long insert_invoice_line(db::UnitOfWork& unit, const InvoiceLine& line) {
  SQLite::Statement insert(unit.connection(),
                           "INSERT INTO invoice_lines (invoice_id, description, quantity, unit_price, amount, "
                           "account_code, tax_code) VALUES (?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, static_cast<int64_t>(line.invoice_id));
  insert.bind(2, line.description);
  insert.bind(3, line.quantity);
  insert.bind(4, line.unit_price);
  insert.bind(5, line.amount);
  if (line.account_code.empty()) {
    insert.bind(6);
  } else {
    insert.bind(6, line.account_code);
  }
  insert.bind(7, line.tax_code);
  insert.exec();
  return unit.last_insert_id();
}

void save_invoice(db::UnitOfWork& unit, const Invoice& invoice) {
  SQLite::Statement update(unit.connection(),
                           "UPDATE invoices SET invoice_number = ?, contact_id = ?, kind = ?, date = ?, due_date = ?, "
                           "status = ?, subtotal = ?, tax_amount = ?, total = ?, amount_paid = ?, gst_inclusive = ?, "
                           "gst_rate = ?, notes = ?, reference = ?, paid_date = ?, journal_entry_id = ?, "
                           "payment_entry_id = ?, updated_at = ? WHERE id = ?");
  bind_columns(update, invoice);
  update.bind(18, clock::utc_now_text());
  update.bind(19, static_cast<int64_t>(invoice.id));
  update.exec();
}

void save_invoice_status(db::UnitOfWork& unit, long long id, InvoiceStatus status) {
  unit.execute("UPDATE invoices SET status = ?, updated_at = ? WHERE id = ?", std::string(invoice_status_name(status)),
               clock::utc_now_text(), static_cast<int64_t>(id));
}

void delete_invoice_lines(db::UnitOfWork& unit, long long invoice_id) {
  unit.execute("DELETE FROM invoice_lines WHERE invoice_id = ?", static_cast<int64_t>(invoice_id));
}

std::vector<std::string> invoice_numbers_with_stem(db::UnitOfWork& unit, std::string_view stem) {
  // The range (letter case folded, like LIKE) lets the number index find the stem; LIKE decides.
  SQLite::Statement query(unit.connection(),
                          "SELECT invoice_number FROM invoices WHERE invoice_number COLLATE NOCASE >= ?1 "
                          "AND invoice_number COLLATE NOCASE < ?2 AND invoice_number LIKE ?3 ESCAPE '\\'");
  query.bind(1, std::string(stem));
  query.bind(2, std::string(stem) + "\xFF");  // above every UTF-8 text that begins with the stem
  query.bind(3, text::like_literal(stem) + "%");
  std::vector<std::string> numbers;
  while (query.executeStep()) numbers.push_back(text_of(query.getColumn(0)));
  return numbers;
}

std::vector<DocumentRow> load_document_rows(db::UnitOfWork& unit, DocumentKind kind, DocumentFilter filter,
                                            clock::Date today, int limit) {
  std::string sql = row_select() + " WHERE i.kind = ?";
  switch (filter) {
    case DocumentFilter::open: sql += " AND i.status IN ('DRAFT', 'SENT', 'OVERDUE')"; break;
    case DocumentFilter::draft: sql += " AND i.status = 'DRAFT'"; break;
    case DocumentFilter::paid: sql += " AND i.status = 'PAID'"; break;
    case DocumentFilter::overdue:
      sql += " AND i.status IN ('SENT', 'OVERDUE') AND i.due_date < ? AND i.journal_entry_id IS NOT NULL";
      break;
    case DocumentFilter::all: break;
  }
  sql += " ORDER BY i.date DESC, i.id DESC LIMIT ?";
  SQLite::Statement query(unit.connection(), sql);
  int index = 1;
  query.bind(index++, std::string(document_kind_name(kind)));
  if (filter == DocumentFilter::overdue) query.bind(index++, clock::format_iso(today));
  query.bind(index, limit);
  return read_rows(query);
}

std::vector<DocumentRow> load_contact_documents(db::UnitOfWork& unit, long long contact_id, int limit) {
  SQLite::Statement query(unit.connection(),
                          row_select() + " WHERE i.contact_id = ? ORDER BY i.date DESC, i.id DESC LIMIT ?");
  query.bind(1, static_cast<int64_t>(contact_id));
  query.bind(2, limit);
  return read_rows(query);
}

std::vector<OwedAmountGroup> owed_amount_groups(db::UnitOfWork& unit, DocumentKind kind,
                                                std::optional<long long> contact_id) {
  std::string sql = std::string("SELECT contact_id, total, amount_paid, COUNT(*) FROM invoices WHERE kind = ? AND ") +
                    owing_condition;
  if (contact_id) sql += " AND contact_id = ?";
  sql += " GROUP BY 1, 2, 3";
  SQLite::Statement query(unit.connection(), sql);
  query.bind(1, std::string(document_kind_name(kind)));
  if (contact_id) query.bind(2, static_cast<int64_t>(*contact_id));
  std::vector<OwedAmountGroup> groups;
  while (query.executeStep()) {
    groups.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getDouble(), query.getColumn(2).getDouble(),
                      query.getColumn(3).getInt64()});
  }
  return groups;
}

std::vector<long long> live_payment_entry_ids(db::UnitOfWork& unit, long long invoice_id) {
  SQLite::Statement query(unit.connection(),
                          "SELECT id FROM journal_entries WHERE entry_type = 'PAYMENT' AND source_invoice_id = ? "
                          "AND status = 'POSTED' ORDER BY date, id");
  query.bind(1, static_cast<int64_t>(invoice_id));
  std::vector<long long> ids;
  while (query.executeStep()) ids.push_back(query.getColumn(0).getInt64());
  return ids;
}

void release_bank_matches(db::UnitOfWork& unit, long long invoice_id) {
  SQLite::Statement exists(unit.connection(),
                           "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'bank_transactions'");
  if (!exists.executeStep()) return;
  unit.execute(
      "UPDATE bank_transactions SET matched_invoice_id = NULL, is_reconciled = 0 "
      "WHERE matched_invoice_id = ? AND journal_entry_id IS NULL",
      static_cast<int64_t>(invoice_id));
}

}  // namespace quorva::models
