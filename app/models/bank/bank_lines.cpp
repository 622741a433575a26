/*
 * Builds and runs the SQL that lists, pages, counts and changes bank lines, and reads the open
 * documents a line can be matched to. Text fragments for conditions and table sources are joined
 * into each statement, so the lists and the attach updates share one definition of a line to code.
 * Document queries share a condition whose kind is bound first. The updates carry the state they
 * expect in their WHERE clause, report whether a row changed, and leave the commit to the caller.
 */
#include "models/bank/bank_lines.hpp"

#include <SQLiteCpp/Statement.h>

#include <initializer_list>
#include <string_view>

#include "core/text.hpp"

namespace quorva::models {

namespace {

// The pieces of a statement, joined. (GCC 12 warns falsely on long chains of string `+`.)
std::string sql_of(std::initializer_list<std::string_view> pieces) {
  std::string sql;
  for (std::string_view piece : pieces) sql += piece;
  return sql;
}

// Conditions on a row of bank_transactions. The flags are nullable in older books.
constexpr const char* is_free = "journal_entry_id IS NULL AND matched_invoice_id IS NULL";
// A NULL flag counts as not ignored. With a bare is_ignored = 0 the test would give NULL for such
// a row, and neither this condition nor its opposite would select it.
constexpr const char* not_ignored = "COALESCE(is_ignored, 0) = 0";
constexpr const char* ignored = "COALESCE(is_ignored, 0) <> 0";

std::string view_condition(BankLineView view) {
  switch (view) {
    case BankLineView::to_code: return sql_of({is_free, " AND ", not_ignored});
    case BankLineView::coded:
      // The brackets hold the OR together, because callers may put further AND terms behind this
      // text.
      return sql_of({not_ignored, " AND (journal_entry_id IS NOT NULL OR matched_invoice_id IS NOT NULL)"});
    case BankLineView::not_business: return ignored;
    case BankLineView::all: return not_ignored;
  }
  return not_ignored;
}

// The table to read a view's lines from. Lines to code and ignored lines are few among many, and
// each has a partial index (models/bank_transaction.cpp); without statistics SQLite would rather
// search the wide "IS NULL" side of another index, so the partial index is named.
std::string lines_of(BankLineView view) {
  // SQLite refuses to prepare a statement whose INDEXED BY index cannot be used, so the text
  // view_condition gives for these two views must go on implying the WHERE clause of the index
  // named here.
  switch (view) {
    case BankLineView::to_code: return "bank_transactions INDEXED BY ix_bank_transactions_to_code";
    case BankLineView::not_business: return "bank_transactions INDEXED BY ix_bank_transactions_ignored";
    default: return "bank_transactions";
  }
}

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

// Open documents of the kind bound as ?1, through the partial index that holds only them (the
// condition repeats the terms that define it).
constexpr const char* open_documents = "invoices i INDEXED BY ix_invoices_open";
// The kind takes ?1 here, so text added behind this condition numbers its own values from ?2.
constexpr const char* is_open_of_kind =
    "i.kind = ?1 AND i.status IN ('SENT', 'OVERDUE') AND i.journal_entry_id IS NOT NULL";
constexpr const char* open_document_columns =
    "SELECT i.id, i.invoice_number, c.name, c.company_name, i.due_date, i.total, i.amount_paid";

// Open documents with their contacts, the rest of the statement to follow.
std::string open_document_select(std::string_view rest) {
  // The LEFT JOIN keeps a document whose contact is missing; its names come back NULL and are read
  // as empty text. The rest follows the condition directly, so it has to begin with a space.
  return sql_of({open_document_columns, " FROM ", open_documents, " LEFT JOIN contacts c ON c.id = i.contact_id WHERE ",
                 is_open_of_kind, rest});
}

// Ids travel as one JSON array bound as a single value, read back with json_each.
std::string json_id_list(const std::vector<long long>& ids) {
  std::string list = "[";
  // From the second id on the list is longer than its opening bracket, so 3 and 7 give [3,7], and
  // no ids give [].
  for (long long id : ids) list += (list.size() > 1 ? "," : "") + std::to_string(id);
  return list + "]";
}

// Expects the values to be bound already and the columns in the order of open_document_columns, as
// they are read by position.
std::vector<OpenDocument> read_open_documents(SQLite::Statement& query) {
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

}  // namespace

// The id settles the order of lines that share a date, so each line has one fixed place from which
// load_bank_lines_beside can carry on. SQLite takes a negative limit as no limit.
std::vector<BankTransaction> load_bank_lines(db::UnitOfWork& unit, BankLineView view, int limit) {
  SQLite::Statement query(unit.connection(), std::string("SELECT ") + bank_transaction_columns + " FROM " +
                                                 lines_of(view) + " WHERE " + view_condition(view) +
                                                 " ORDER BY date DESC, id DESC LIMIT ?");
  query.bind(1, limit);
  std::vector<BankTransaction> lines;
  while (query.executeStep()) lines.push_back(read_bank_transaction(query));
  return lines;
}

// The line's state is not tested, so a line that has just left a list, by being coded for
// instance, can still serve as the place to page from.
std::optional<BankLinePlace> place_of_bank_line(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(), "SELECT date, id FROM bank_transactions WHERE id = ?");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  return BankLinePlace{text_of(query.getColumn(0)), query.getColumn(1).getInt64()};
}

// Both comparisons are strict, which leaves out the line at the place itself. From id 17, id 16 of
// the same date comes before older dates, and id 18 of that date comes first on the newer side.
// That side sorts upwards so that LIMIT cuts off the furthest lines, not the nearest.
std::vector<BankTransaction> load_bank_lines_beside(db::UnitOfWork& unit, BankLineView view, const BankLinePlace& place,
                                                    bool newer, int limit) {
  // The pair compared as one value walks the (date, id) index from the place outwards.
  SQLite::Statement query(
      unit.connection(),
      sql_of({"SELECT ", bank_transaction_columns, " FROM ", lines_of(view), " WHERE ", view_condition(view),
              newer ? " AND (date, id) > (?1, ?2) ORDER BY date ASC, id ASC LIMIT ?3"
                    : " AND (date, id) < (?1, ?2) ORDER BY date DESC, id DESC LIMIT ?3"}));
  query.bind(1, place.date);
  query.bind(2, static_cast<int64_t>(place.id));
  query.bind(3, limit);
  std::vector<BankTransaction> lines;
  while (query.executeStep()) lines.push_back(read_bank_transaction(query));
  return lines;
}

BankLineCounts count_bank_lines(db::UnitOfWork& unit) {
  // One count per state, each over its own index (the partial ones hold only the few lines to
  // code or ignored), instead of one pass over every line of the books.
  auto count = [&unit](const std::string& table, const std::string& condition) {
    SQLite::Statement query(unit.connection(), "SELECT COUNT(*) FROM " + table + " WHERE " + condition);
    return query.executeStep() ? query.getColumn(0).getInt64() : 0LL;
  };
  BankLineCounts counts;
  counts.to_code = count(lines_of(BankLineView::to_code), view_condition(BankLineView::to_code));
  counts.not_business = count(lines_of(BankLineView::not_business), view_condition(BankLineView::not_business));
  // These two counts test one column each and not the ignored flag. The coded view is wider than
  // this count, as it also lists lines that have only a document.
  counts.coded = count("bank_transactions", "journal_entry_id IS NOT NULL");
  counts.matched = count("bank_transactions", "matched_invoice_id IS NOT NULL");
  return counts;
}

// Each amount becomes whole cents before the sum: 19.99 * 100 comes out just under 1999 in
// floating point, which ROUND brings to 1999 where the cast alone would cut it to 1998. SUM over
// no rows is NULL, hence the COALESCE to 0.
WaitingLines lines_waiting_to_be_coded(db::UnitOfWork& unit, std::optional<clock::Date> up_to) {
  std::string sql = std::string(
                        "SELECT COUNT(*), COALESCE(SUM(CAST(ROUND(amount * 100) AS INTEGER)), 0) "
                        "FROM ") +
                    lines_of(BankLineView::to_code) + " WHERE " + view_condition(BankLineView::to_code);
  // ISO dates sort as text in date order, so a plain comparison works, and the day itself is
  // included. The value is bound under the same test, as the placeholder exists only then.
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

std::vector<OpenDocument> load_soonest_open_documents(db::UnitOfWork& unit, DocumentKind kind, int limit) {
  SQLite::Statement query(unit.connection(), open_document_select(" ORDER BY i.due_date, i.id LIMIT ?2"));
  query.bind(1, std::string(document_kind_name(kind)));
  query.bind(2, limit);
  return read_open_documents(query);
}

// The ids only filter: the result follows due order, may be shorter than the list, and holds a
// repeated id once. As they travel in one value, their number never changes the statement.
std::vector<OpenDocument> load_open_documents_with_ids(db::UnitOfWork& unit, DocumentKind kind,
                                                       const std::vector<long long>& ids) {
  if (ids.empty()) return {};
  SQLite::Statement query(unit.connection(), open_document_select(" AND i.id IN (SELECT value FROM json_each(?2)) "
                                                                  "ORDER BY i.due_date, i.id"));
  query.bind(1, std::string(document_kind_name(kind)));
  query.bind(2, json_id_list(ids));
  return read_open_documents(query);
}

long long count_open_documents(db::UnitOfWork& unit, DocumentKind kind) {
  SQLite::Statement query(unit.connection(),
                          sql_of({"SELECT COUNT(*) FROM ", open_documents, " WHERE ", is_open_of_kind}));
  query.bind(1, std::string(document_kind_name(kind)));
  return query.executeStep() ? query.getColumn(0).getInt64() : 0LL;
}

// A contact with name A and company B is searched as "A (B)", one with the same text in both as
// "A", and one with no name as "B". The pattern ?2 appears twice but is bound once.
std::vector<OpenDocument> search_open_documents(db::UnitOfWork& unit, DocumentKind kind, const std::string& text,
                                                int limit) {
  // LIKE folds the case of A-Z only, as the screen's own lower-casing does. The contact is
  // labelled as services/bank_matching labels the choices, so what the picker shows is found.
  SQLite::Statement query(unit.connection(),
                          open_document_select(" AND (i.invoice_number LIKE ?2 ESCAPE '\\' OR "
                                               "CASE WHEN COALESCE(c.name, '') = '' THEN COALESCE(c.company_name, '') "
                                               "WHEN COALESCE(c.company_name, '') IN ('', c.name) THEN c.name "
                                               "ELSE c.name || ' (' || c.company_name || ')' END LIKE ?2 ESCAPE '\\') "
                                               "ORDER BY i.due_date, i.id LIMIT ?3"));
  query.bind(1, std::string(document_kind_name(kind)));
  // The outer % signs are added after like_literal so that they stay wildcards. That function has
  // to escape with the backslash, the character the statement names.
  query.bind(2, sql_of({"%", text::like_literal(text), "%"}));
  query.bind(3, limit);
  return read_open_documents(query);
}

// The balance is worked out in SQL from two whole-cent values: a total of 100.10 with 40.05 paid
// gives 10010 - 4005 = 6005. A NULL amount counts as 0.
std::vector<OpenDocumentKey> load_open_document_keys(db::UnitOfWork& unit, DocumentKind kind) {
  // Stored amounts are already rounded to the cent, so whole cents are exact.
  SQLite::Statement query(unit.connection(),
                          sql_of({"SELECT i.id, i.invoice_number, "
                                  "CAST(ROUND(COALESCE(i.total, 0) * 100) AS INTEGER) - "
                                  "CAST(ROUND(COALESCE(i.amount_paid, 0) * 100) AS INTEGER), i.contact_id FROM ",
                                  open_documents, " WHERE ", is_open_of_kind, " ORDER BY i.due_date, i.id"}));
  query.bind(1, std::string(document_kind_name(kind)));
  std::vector<OpenDocumentKey> keys;
  while (query.executeStep()) {
    keys.push_back({query.getColumn(0).getInt64(), text_of(query.getColumn(1)), query.getColumn(2).getInt64(),
                    query.getColumn(3).isNull() ? std::nullopt : std::optional(query.getColumn(3).getInt64())});
  }
  return keys;
}

// An id with no contact gets no entry in the map, so a caller must allow for a lookup that finds
// nothing.
std::unordered_map<long long, ContactNames> load_contact_names(db::UnitOfWork& unit,
                                                               const std::vector<long long>& ids) {
  std::unordered_map<long long, ContactNames> names;
  if (ids.empty()) return names;
  SQLite::Statement query(unit.connection(),
                          "SELECT id, name, company_name FROM contacts WHERE id IN (SELECT value FROM json_each(?))");
  query.bind(1, json_id_list(ids));
  while (query.executeStep()) {
    names.emplace(query.getColumn(0).getInt64(),
                  ContactNames{text_of(query.getColumn(1)), text_of(query.getColumn(2))});
  }
  return names;
}

// The state is tested by the UPDATE itself, so nothing can change between a check and the write,
// and a repeated call returns false. The entry id is passed first because SET stands before WHERE;
// both ids have the same type, so the compiler would not notice a swap.
bool attach_entry_to_bank_line(db::UnitOfWork& unit, long long line_id, long long entry_id) {
  return unit.execute(std::string("UPDATE bank_transactions SET journal_entry_id = ?, is_reconciled = 1 "
                                  "WHERE id = ? AND ") +
                          view_condition(BankLineView::to_code),
                      static_cast<int64_t>(entry_id), static_cast<int64_t>(line_id)) > 0;
}

// Requires the same state as attach_entry_to_bank_line, so whichever of the two succeeds first
// shuts out the other.
bool attach_document_to_bank_line(db::UnitOfWork& unit, long long line_id, long long invoice_id) {
  return unit.execute(std::string("UPDATE bank_transactions SET matched_invoice_id = ?, is_reconciled = 1 "
                                  "WHERE id = ? AND ") +
                          view_condition(BankLineView::to_code),
                      static_cast<int64_t>(invoice_id), static_cast<int64_t>(line_id)) > 0;
}

// Tests the links but not the ignored flag. Once marked, the line no longer meets the to_code
// condition, so neither attach function changes it until restore_bank_line clears the flag.
bool mark_bank_line_ignored(db::UnitOfWork& unit, long long line_id) {
  return unit.execute(
             sql_of({"UPDATE bank_transactions SET is_ignored = 1, is_reconciled = 1 WHERE id = ? AND ", is_free}),
             static_cast<int64_t>(line_id)) > 0;
}

// The id alone selects the line, so true does not mean that it had been ignored. A free line ends
// with both flags at 0, which puts it back among the lines to code.
bool restore_bank_line(db::UnitOfWork& unit, long long line_id) {
  return unit.execute(sql_of({"UPDATE bank_transactions SET is_ignored = 0, is_reconciled = CASE WHEN ", is_free,
                              " THEN 0 ELSE is_reconciled END WHERE id = ?"}),
                      static_cast<int64_t>(line_id)) > 0;
}

// An ignored line can be deleted as well, since being free concerns only the two links.
bool delete_free_bank_line(db::UnitOfWork& unit, long long line_id) {
  return unit.execute(sql_of({"DELETE FROM bank_transactions WHERE id = ? AND ", is_free}),
                      static_cast<int64_t>(line_id)) > 0;
}

}  // namespace quorva::models
