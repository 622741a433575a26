#include "models/books/health_queries.hpp"

#include <SQLiteCpp/Statement.h>

#include <cstdint>

namespace quorva::models {

namespace {

constexpr const char* posted = "COALESCE(status, 'POSTED') = 'POSTED'";

long long count_of(db::UnitOfWork& unit, const std::string& sql) {
  SQLite::Statement statement(unit.connection(), sql);
  return statement.executeStep() ? statement.getColumn(0).getInt64() : 0;
}

}  // namespace

long long last_entry_id(db::UnitOfWork& unit) {
  return count_of(unit, "SELECT COALESCE(MAX(id), 0) FROM journal_entries");
}

bool is_posted_entry(db::UnitOfWork& unit, long long entry_id) {
  SQLite::Statement statement(unit.connection(),
                              std::string("SELECT 1 FROM journal_entries WHERE id = ? AND ") + posted);
  statement.bind(1, static_cast<int64_t>(entry_id));
  return statement.executeStep();
}

long long count_uncoded_bank_lines(db::UnitOfWork& unit) {
  return count_of(unit,
                  "SELECT COUNT(*) FROM bank_transactions WHERE journal_entry_id IS NULL "
                  "AND matched_invoice_id IS NULL AND COALESCE(is_ignored, 0) = 0");
}

long long count_unposted_documents(db::UnitOfWork& unit) {
  return count_of(unit,
                  "SELECT COUNT(*) FROM invoices WHERE status IN ('DRAFT', 'SENT', 'OVERDUE') "
                  "AND journal_entry_id IS NULL");
}

OverdueInvoices overdue_invoices(db::UnitOfWork& unit, clock::Date today) {
  // Due dates are stored as ISO text, so comparing the text compares the dates.
  const std::string today_text = clock::format_iso(today);
  OverdueInvoices result;
  SQLite::Statement count(unit.connection(),
                          "SELECT COUNT(*) FROM invoices WHERE kind = 'INVOICE' AND status IN ('SENT', 'OVERDUE') "
                          "AND substr(due_date, 1, 10) < ?");
  count.bind(1, today_text);
  if (count.executeStep()) result.count = count.getColumn(0).getInt64();
  if (result.count == 0) return result;
  SQLite::Statement first(unit.connection(),
                          "SELECT invoice_number FROM invoices WHERE kind = 'INVOICE' "
                          "AND status IN ('SENT', 'OVERDUE') AND substr(due_date, 1, 10) < ? ORDER BY id LIMIT 3");
  first.bind(1, today_text);
  while (first.executeStep()) result.first_numbers.push_back(first.getColumn(0).getString());
  return result;
}

long long count_posted_entries_from(db::UnitOfWork& unit, clock::Date from) {
  // "date >= day" also catches a date stored with a time after it, and keeps to the date index.
  SQLite::Statement statement(unit.connection(),
                              std::string("SELECT COUNT(*) FROM journal_entries WHERE date >= ? AND ") + posted);
  statement.bind(1, clock::format_iso(from));
  return statement.executeStep() ? statement.getColumn(0).getInt64() : 0;
}

bool has_large_document_without_gst_number(db::UnitOfWork& unit) {
  return count_of(unit,
                  "SELECT EXISTS (SELECT 1 FROM invoices i JOIN contacts c ON c.id = i.contact_id "
                  "WHERE i.total >= 50 AND trim(COALESCE(c.gst_number, ''), ' ' || char(9, 10, 13)) = '')") != 0;
}

bool account_exists(db::UnitOfWork& unit, const std::string& code) {
  SQLite::Statement statement(unit.connection(), "SELECT 1 FROM accounts WHERE code = ?");
  statement.bind(1, code);
  return statement.executeStep();
}

}  // namespace quorva::models
