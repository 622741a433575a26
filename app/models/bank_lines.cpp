/*
 * Lists, counts and changes bank lines by state, and lists the open documents of one kind.
 * view_condition turns a view into SQL text that the list, the sum of waiting lines and the attach
 * updates share, so they agree on what is still to code. No index is named, which leaves that
 * choice to SQLite. The updates test the line in their WHERE clause and return whether a row
 * changed.
 */
#include "models/bank_lines.hpp"

#include <SQLiteCpp/Statement.h>

namespace quorva::models {

namespace {

// Conditions on a row of bank_transactions. The flags are nullable in older books.
constexpr const char* is_free = "journal_entry_id IS NULL AND matched_invoice_id IS NULL";
// COALESCE lets a row with a NULL flag pass as not ignored, so each row meets exactly one of this
// condition and the next.
constexpr const char* not_ignored = "COALESCE(is_ignored, 0) = 0";
constexpr const char* ignored = "COALESCE(is_ignored, 0) <> 0";

std::string view_condition(BankLineView view) {
  switch (view) {
    case BankLineView::to_code: return std::string(is_free) + " AND " + not_ignored;
    case BankLineView::coded:
      // Without the brackets the OR would stand apart from the AND, and an ignored line with a
      // document would be listed as coded.
      return std::string(not_ignored) + " AND (journal_entry_id IS NOT NULL OR matched_invoice_id IS NOT NULL)";
    case BankLineView::not_business: return ignored;
    case BankLineView::all: return not_ignored;
  }
  return not_ignored;
}

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

}  // namespace

std::vector<BankTransaction> load_bank_lines(db::UnitOfWork& unit, BankLineView view, int limit) {
  SQLite::Statement query(unit.connection(), std::string("SELECT ") + bank_transaction_columns +
                                                 " FROM bank_transactions WHERE " + view_condition(view) +
                                                 " ORDER BY date DESC, id DESC LIMIT ?");
  query.bind(1, limit);
  std::vector<BankTransaction> lines;
  while (query.executeStep()) lines.push_back(read_bank_transaction(query));
  return lines;
}

// Makes one pass over the table, each SUM adding 1 for a row that fits its condition. On an empty
// table SUM gives NULL, which COALESCE turns into 0. The last two sums do not test the ignored
// flag, and a line with only a document counts as matched, not as coded.
BankLineCounts count_bank_lines(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(),
                          std::string("SELECT "
                                      "COALESCE(SUM(CASE WHEN ") +
                              is_free + " AND " + not_ignored +
                              " THEN 1 ELSE 0 END), 0), "
                              "COALESCE(SUM(CASE WHEN " +
                              ignored +
                              " THEN 1 ELSE 0 END), 0), "
                              "COALESCE(SUM(CASE WHEN journal_entry_id IS NOT NULL THEN 1 ELSE 0 END), 0), "
                              "COALESCE(SUM(CASE WHEN matched_invoice_id IS NOT NULL THEN 1 ELSE 0 END), 0) "
                              "FROM bank_transactions");
  BankLineCounts counts;
  if (query.executeStep()) {
    counts.to_code = query.getColumn(0).getInt64();
    counts.not_business = query.getColumn(1).getInt64();
    counts.coded = query.getColumn(2).getInt64();
    counts.matched = query.getColumn(3).getInt64();
  }
  return counts;
}

// Amounts are rounded to whole cents one by one before they are added, so 0.10 and 0.20 make
// exactly 30, with no floating-point error building up over many lines.
WaitingLines lines_waiting_to_be_coded(db::UnitOfWork& unit, std::optional<clock::Date> up_to) {
  std::string sql = std::string("SELECT COUNT(*), COALESCE(SUM(CAST(ROUND(amount * 100) AS INTEGER)), 0) "
                                "FROM bank_transactions WHERE ") +
                    view_condition(BankLineView::to_code);
  if (up_to) sql += " AND date <= ?";
  SQLite::Statement query(unit.connection(), sql);
  if (up_to) query.bind(1, clock::format_iso(*up_to));
  WaitingLines waiting;
  if (query.executeStep()) {
    waiting.count = query.getColumn(0).getInt64();
    waiting.total_cents = query.getColumn(1).getInt64();
  }
  return waiting;
}

// A document needs a journal entry of its own to be listed. One whose contact is missing is kept
// by the LEFT JOIN, with empty names, and a NULL amount reads as 0.
std::vector<OpenDocument> load_open_documents(db::UnitOfWork& unit, DocumentKind kind) {
  SQLite::Statement query(unit.connection(),
                          "SELECT i.id, i.invoice_number, c.name, c.company_name, i.due_date, i.total, i.amount_paid "
                          "FROM invoices i LEFT JOIN contacts c ON c.id = i.contact_id "
                          "WHERE i.kind = ? AND i.journal_entry_id IS NOT NULL AND i.status IN ('SENT', 'OVERDUE') "
                          "ORDER BY i.due_date, i.id");
  query.bind(1, std::string(document_kind_name(kind)));
  std::vector<OpenDocument> documents;
  while (query.executeStep()) {
    OpenDocument document;
    document.id = query.getColumn(0).getInt64();
    document.invoice_number = text_of(query.getColumn(1));
    document.contact_name = text_of(query.getColumn(2));
    document.contact_company = text_of(query.getColumn(3));
    document.due_date = text_of(query.getColumn(4));
    document.total = query.getColumn(5).isNull() ? 0 : query.getColumn(5).getDouble();
    document.amount_paid = query.getColumn(6).isNull() ? 0 : query.getColumn(6).getDouble();
    documents.push_back(std::move(document));
  }
  return documents;
}

// The line must still be to code at the moment of writing, so a second call changes no row and
// returns false. The arguments follow the placeholders, entry id first.
bool attach_entry_to_bank_line(db::UnitOfWork& unit, long long line_id, long long entry_id) {
  return unit.execute(std::string("UPDATE bank_transactions SET journal_entry_id = ?, is_reconciled = 1 "
                                  "WHERE id = ? AND ") +
                          view_condition(BankLineView::to_code),
                      static_cast<int64_t>(entry_id), static_cast<int64_t>(line_id)) > 0;
}

// An entry already attached blocks this update, and a document attached here blocks
// attach_entry_to_bank_line.
bool attach_document_to_bank_line(db::UnitOfWork& unit, long long line_id, long long invoice_id) {
  return unit.execute(std::string("UPDATE bank_transactions SET matched_invoice_id = ?, is_reconciled = 1 "
                                  "WHERE id = ? AND ") +
                          view_condition(BankLineView::to_code),
                      static_cast<int64_t>(invoice_id), static_cast<int64_t>(line_id)) > 0;
}

// Only the links are tested, so a line already ignored matches again and the call still returns
// true.
bool mark_bank_line_ignored(db::UnitOfWork& unit, long long line_id) {
  return unit.execute(std::string("UPDATE bank_transactions SET is_ignored = 1, is_reconciled = 1 WHERE id = ? AND ") +
                          is_free,
                      static_cast<int64_t>(line_id)) > 0;
}

// A free line goes back to not reconciled, while one with a link keeps the value it had. No state
// is required, so true means only that the id exists.
bool restore_bank_line(db::UnitOfWork& unit, long long line_id) {
  return unit.execute(std::string("UPDATE bank_transactions SET is_ignored = 0, "
                                   "is_reconciled = CASE WHEN ") +
                          is_free + " THEN 0 ELSE is_reconciled END WHERE id = ?",
                      static_cast<int64_t>(line_id)) > 0;
}

// An ignored line without links counts as free and can be deleted too.
bool delete_free_bank_line(db::UnitOfWork& unit, long long line_id) {
  return unit.execute(std::string("DELETE FROM bank_transactions WHERE id = ? AND ") + is_free,
                      static_cast<int64_t>(line_id)) > 0;
}

}  // namespace quorva::models
