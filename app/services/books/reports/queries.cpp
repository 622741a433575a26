#include "services/books/reports/queries.hpp"

#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>

#include "db/raw_statement.hpp"

namespace quorva::reports::queries {

namespace {

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

constexpr const char* line_columns =
    "SELECT e.id, e.date, e.description, e.reference, l.account_code, l.description, "
    "CAST(ROUND(COALESCE(l.debit, 0) * 100) AS INTEGER), CAST(ROUND(COALESCE(l.credit, 0) * 100) AS INTEGER) ";

std::vector<LineRow> read_line_rows(SQLite::Statement& query) {
  std::vector<LineRow> rows;
  while (query.executeStep()) {
    rows.push_back({query.getColumn(0).getInt64(), text_of(query.getColumn(1)), text_of(query.getColumn(2)),
                    text_of(query.getColumn(3)), text_of(query.getColumn(4)), text_of(query.getColumn(5)),
                    query.getColumn(6).getInt64(), query.getColumn(7).getInt64()});
  }
  return rows;
}

}  // namespace

std::vector<LineRow> lines_in_range(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                    const std::optional<std::string>& account_code) {
  std::string sql = std::string(line_columns) +
                    "FROM journal_entries e JOIN journal_lines l ON l.journal_entry_id = e.id "
                    "WHERE e.status IS NOT 'DRAFT' AND e.date >= ? AND e.date <= ?";
  if (account_code) sql += " AND l.account_code = ?";
  sql += " ORDER BY e.date, e.id, l.id";
  SQLite::Statement query(unit.connection(), sql);
  query.bind(1, clock::format_iso(start));
  query.bind(2, clock::format_iso(end));
  if (account_code) query.bind(3, *account_code);
  return read_line_rows(query);
}

std::vector<LineRow> account_lines_in_range(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                            const std::string& account_code, long long limit, bool from_dates) {
  // Both forms name their index: the choice rests on counts the planner does not have.
  const std::string from =
      from_dates ? "FROM journal_entries e INDEXED BY ix_journal_entries_date "
                   "CROSS JOIN journal_lines l INDEXED BY ix_journal_lines_entry ON l.journal_entry_id = e.id "
                 : "FROM journal_lines l INDEXED BY ix_journal_lines_account "
                   "JOIN journal_entries e ON e.id = l.journal_entry_id ";
  SQLite::Statement query(unit.connection(), std::string(line_columns) + from +
                                                 "WHERE l.account_code = ? AND e.status IS NOT 'DRAFT' "
                                                 "AND e.date >= ? AND e.date <= ? ORDER BY e.date, e.id, l.id LIMIT ?");
  query.bind(1, account_code);
  query.bind(2, clock::format_iso(start));
  query.bind(3, clock::format_iso(end));
  query.bind(4, static_cast<int64_t>(limit));
  return read_line_rows(query);
}

long long entries_in_range(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  SQLite::Statement query(
      unit.connection(),
      "SELECT COUNT(*) FROM journal_entries WHERE status IS NOT 'DRAFT' AND date >= ? AND date <= ?");
  query.bind(1, clock::format_iso(start));
  query.bind(2, clock::format_iso(end));
  query.executeStep();
  return query.getColumn(0).getInt64();
}

std::vector<MonthTotals> monthly_totals(db::UnitOfWork& unit, const std::string& account_code, clock::Date start,
                                        clock::Date end) {
  SQLite::Statement query(unit.connection(),
                          "SELECT substr(date, 1, 7), SUM(debit_cents), SUM(credit_cents) FROM account_daily_totals "
                          "WHERE account_code = ? AND date >= ? AND date <= ? GROUP BY 1 "
                          "HAVING SUM(line_count) > 0 ORDER BY 1");
  query.bind(1, account_code);
  query.bind(2, clock::format_iso(start));
  query.bind(3, clock::format_iso(end));
  std::vector<MonthTotals> months;
  while (query.executeStep()) {
    months.push_back({query.getColumn(0).getString(), query.getColumn(1).getInt64(), query.getColumn(2).getInt64()});
  }
  return months;
}

namespace {

// How many payments and reversals are dated after `as_at`, counted from an index alone.
long long payments_after(db::UnitOfWork& unit, const std::string& as_at) {
  SQLite::Statement query(
      unit.connection(),
      "SELECT COUNT(*) FROM journal_entries WHERE entry_type IN ('PAYMENT', 'REVERSAL') AND date > ?");
  query.bind(1, as_at);
  query.executeStep();
  return query.getColumn(0).getInt64();
}

// Whether at least `wanted` documents of the kind up to `as_at` are marked PAID. Counting stops
// at `wanted`: busy books hold hundreds of thousands of settled documents, and the recent dates
// most screens ask about have no later payment at all.
bool settled_at_least(db::UnitOfWork& unit, const std::string& kind, const std::string& as_at, long long wanted) {
  if (wanted <= 0) return true;
  SQLite::Statement query(unit.connection(),
                          "SELECT COUNT(*) FROM (SELECT 1 FROM invoices WHERE kind = ? AND status = 'PAID' "
                          "AND date <= ? LIMIT ?)");
  query.bind(1, kind);
  query.bind(2, as_at);
  query.bind(3, static_cast<int64_t>(wanted));
  query.executeStep();
  return query.getColumn(0).getInt64() >= wanted;
}

// The settled documents (marked PAID) with a payment or reversal dated after `as_at`, found from
// whichever side is smaller: the payments after the date (few when it is recent), or the settled
// documents up to it, each probed for a later payment (fewer when the date is long past).
constexpr const char* settled_from_later_payments =
    "SELECT i.id, i.date, i.due_date, i.total, i.invoice_number, i.contact_id FROM invoices i "
    "WHERE i.id IN (SELECT source_invoice_id FROM journal_entries "
    "WHERE entry_type IN ('PAYMENT', 'REVERSAL') AND date > ?2 AND source_invoice_id IS NOT NULL) "
    // The unary + keeps the planner from scanning every settled document instead.
    "AND +i.kind = ?1 AND +i.status = 'PAID' AND +i.date <= ?2";
constexpr const char* settled_probed_for_later_payments =
    "SELECT i.id, i.date, i.due_date, i.total, i.invoice_number, i.contact_id FROM invoices i "
    "INDEXED BY ix_invoices_kind_status_date "
    "WHERE i.kind = ?1 AND i.status = 'PAID' AND i.date <= ?2 AND EXISTS (SELECT 1 FROM journal_entries e "
    "INDEXED BY ix_journal_entries_document_payments WHERE e.source_invoice_id = i.id "
    "AND e.entry_type IN ('PAYMENT', 'REVERSAL') AND e.source_invoice_id IS NOT NULL AND e.date > ?2)";

}  // namespace

void for_each_document_up_to(db::UnitOfWork& unit, models::DocumentKind kind, clock::Date as_at,
                             const std::function<void(const DocumentRow&)>& visit,
                             std::optional<bool> from_later_payments) {
  const std::string kind_name(models::document_kind_name(kind));
  const std::string date = clock::format_iso(as_at);
  const bool from_payments = from_later_payments.has_value()
                                 ? *from_later_payments
                                 : settled_at_least(unit, kind_name, date, payments_after(unit, date));
  // The documents not settled come from a partial index that holds all their fields. Each one's
  // payments come through the partial index of document payments (the subquery repeats the terms
  // that define it), what each moved on the control account from the derived per-entry figures:
  // a document never paid costs one probe of a small index.
  const bool bill = kind == models::DocumentKind::BILL;
  db::RawStatement query(
      unit, std::string("SELECT d.id, d.date, d.due_date, d.total, d.invoice_number, d.contact_id, (SELECT SUM(") +
                (bill ? "c.payables_debit_cents" : "c.receivables_credit_cents") +
                ") FROM journal_entries e INDEXED BY ix_journal_entries_document_payments "
                "JOIN control_account_cash c ON c.entry_id = e.id WHERE e.source_invoice_id = d.id "
                "AND e.entry_type IN ('PAYMENT', 'REVERSAL') AND e.source_invoice_id IS NOT NULL "
                "AND e.status IS NOT 'DRAFT' AND e.date <= ?2) "
                "FROM (SELECT i.id, i.date, i.due_date, i.total, i.invoice_number, i.contact_id "
                "FROM invoices i INDEXED BY ix_invoices_unsettled "
                "WHERE i.kind = ?1 AND i.status NOT IN ('DRAFT', 'VOID', 'PAID') AND i.date <= ?2 UNION ALL " +
                (from_payments ? settled_from_later_payments : settled_probed_for_later_payments) +
                ") d ORDER BY 3, 1");
  query.bind(1, kind_name);
  query.bind(2, date);
  DocumentRow row;
  while (query.step()) {
    row.id = query.integer(0);
    query.text(1, row.date);
    query.text(2, row.due_date);
    row.total = query.real(3);
    query.text(4, row.number);
    row.contact_id = query.integer(5);
    row.paid_cents = query.integer(6);
    visit(row);
  }
}

std::vector<DocumentRow> documents_up_to(db::UnitOfWork& unit, models::DocumentKind kind, clock::Date as_at,
                                         std::optional<bool> from_later_payments) {
  std::vector<DocumentRow> rows;
  for_each_document_up_to(
      unit, kind, as_at, [&](const DocumentRow& row) { rows.push_back(row); }, from_later_payments);
  return rows;
}

std::unordered_map<long long, std::string> contact_names(db::UnitOfWork& unit, const std::vector<long long>& ids) {
  std::unordered_map<long long, std::string> names;
  if (ids.empty()) return names;
  SQLite::Statement query(unit.connection(),
                          "SELECT id, name FROM contacts WHERE id IN (SELECT value FROM json_each(?))");
  query.bind(1, nlohmann::json(ids).dump());
  while (query.executeStep()) names[query.getColumn(0).getInt64()] = text_of(query.getColumn(1));
  return names;
}

}  // namespace quorva::reports::queries
