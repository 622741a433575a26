#include "models/audit/audit_pack.hpp"

#include <SQLiteCpp/Statement.h>

namespace quorva::models {

namespace {

constexpr const char* select_columns =
    "SELECT id, label, period_start, period_end, entry_count, first_entry_id, last_entry_id, ledger_head_hash, "
    "merkle_root, figures_hash, previous_pack_hash, pack_hash, sealed, note, created_by, created_at "
    "FROM audit_packs";

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

std::optional<long long> number_of(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getInt64();
}

AuditPack read_pack(SQLite::Statement& row) {
  AuditPack pack;
  pack.id = row.getColumn(0).getInt64();
  pack.label = text_of(row.getColumn(1));
  pack.period_start = text_of(row.getColumn(2)).substr(0, 10);
  pack.period_end = text_of(row.getColumn(3)).substr(0, 10);
  pack.entry_count = row.getColumn(4).isNull() ? 0 : row.getColumn(4).getInt64();
  pack.first_entry_id = number_of(row.getColumn(5));
  pack.last_entry_id = number_of(row.getColumn(6));
  pack.ledger_head_hash = text_of(row.getColumn(7));
  pack.merkle_root = text_of(row.getColumn(8));
  pack.figures_hash = text_of(row.getColumn(9));
  pack.previous_pack_hash = text_of(row.getColumn(10));
  pack.pack_hash = text_of(row.getColumn(11));
  pack.sealed = text_of(row.getColumn(12));
  pack.note = text_of(row.getColumn(13));
  pack.created_by = text_of(row.getColumn(14));
  pack.created_at = text_of(row.getColumn(15));
  return pack;
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<long long>& value) {
  if (value) {
    statement.bind(index, static_cast<int64_t>(*value));
  } else {
    statement.bind(index);
  }
}

}  // namespace

db::TableDefinition audit_packs_table() {
  return {"audit_packs",
          "CREATE TABLE IF NOT EXISTS audit_packs ("
          "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
          "label VARCHAR(200) DEFAULT '', "
          "period_start DATE NOT NULL, "
          "period_end DATE NOT NULL, "
          "entry_count INTEGER DEFAULT 0, "
          "first_entry_id INTEGER, "
          "last_entry_id INTEGER, "
          "ledger_head_hash VARCHAR(64) DEFAULT '', "
          "merkle_root VARCHAR(64) DEFAULT '', "
          "figures_hash VARCHAR(64) DEFAULT '', "
          "previous_pack_hash VARCHAR(64) DEFAULT '', "
          "pack_hash VARCHAR(64) DEFAULT '', "
          "sealed TEXT DEFAULT '', "
          "note TEXT DEFAULT '', "
          "created_by VARCHAR(100) DEFAULT 'system', "
          "created_at DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')))",
          {}};
}

std::vector<AuditPack> load_packs(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " ORDER BY id");
  std::vector<AuditPack> packs;
  while (query.executeStep()) packs.push_back(read_pack(query));
  return packs;
}

std::optional<AuditPack> load_pack(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " WHERE id = ?");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  return read_pack(query);
}

std::optional<AuditPack> load_latest_pack(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " ORDER BY id DESC LIMIT 1");
  if (!query.executeStep()) return std::nullopt;
  return read_pack(query);
}

long long insert_pack(db::UnitOfWork& unit, const AuditPack& pack) {
  SQLite::Statement statement(unit.connection(),
                              "INSERT INTO audit_packs (label, period_start, period_end, entry_count, first_entry_id, "
                              "last_entry_id, ledger_head_hash, merkle_root, figures_hash, previous_pack_hash, "
                              "pack_hash, sealed, note, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  statement.bind(1, pack.label);
  statement.bind(2, pack.period_start);
  statement.bind(3, pack.period_end);
  statement.bind(4, static_cast<int64_t>(pack.entry_count));
  bind_optional(statement, 5, pack.first_entry_id);
  bind_optional(statement, 6, pack.last_entry_id);
  statement.bind(7, pack.ledger_head_hash);
  statement.bind(8, pack.merkle_root);
  statement.bind(9, pack.figures_hash);
  statement.bind(10, pack.previous_pack_hash);
  statement.bind(11, pack.pack_hash);
  statement.bind(12, pack.sealed);
  statement.bind(13, pack.note);
  statement.bind(14, pack.created_by);
  statement.exec();
  return unit.connection().getLastInsertRowid();
}

std::vector<PeriodEntry> period_entries(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  SQLite::Statement query(unit.connection(),
                          "SELECT id, date, current_hash FROM journal_entries WHERE status IS NOT 'DRAFT' "
                          "AND date >= ? AND date <= ? ORDER BY id");
  query.bind(1, clock::format_iso(start));
  query.bind(2, clock::format_iso(end));
  std::vector<PeriodEntry> entries;
  while (query.executeStep()) {
    entries.push_back(
        {query.getColumn(0).getInt64(), text_of(query.getColumn(1)).substr(0, 10), text_of(query.getColumn(2))});
  }
  return entries;
}

long long outstanding_cents(db::UnitOfWork& unit, DocumentKind kind, clock::Date as_at) {
  const bool bill = kind == DocumentKind::BILL;
  // Candidates as the aged report finds them quickly (a document marked PAID counts only when a
  // payment after the date leaves something owed at it); whether one is in the ledger is then
  // judged by its posting entry alone, so an unposted draft whose status was refreshed adds nothing.
  SQLite::Statement query(
      unit.connection(),
      std::string("SELECT CAST(ROUND(d.total * 100) AS INTEGER) - COALESCE((SELECT SUM(") +
          (bill ? "c.payables_debit_cents" : "c.receivables_credit_cents") +
          ") FROM journal_entries p INDEXED BY ix_journal_entries_document_payments "
          "JOIN control_account_cash c ON c.entry_id = p.id WHERE p.source_invoice_id = d.id "
          "AND p.entry_type IN ('PAYMENT', 'REVERSAL') AND p.source_invoice_id IS NOT NULL "
          "AND p.status IS NOT 'DRAFT' AND p.date <= ?2), 0) "
          "FROM (SELECT i.id, i.total, i.journal_entry_id FROM invoices i "
          "WHERE i.kind = ?1 AND i.status NOT IN ('DRAFT', 'VOID', 'PAID') AND i.date <= ?2 UNION ALL "
          "SELECT i.id, i.total, i.journal_entry_id FROM invoices i WHERE i.id IN (SELECT source_invoice_id "
          "FROM journal_entries WHERE entry_type IN ('PAYMENT', 'REVERSAL') AND date > ?2 "
          "AND source_invoice_id IS NOT NULL) AND +i.kind = ?1 AND +i.status = 'PAID' AND +i.date <= ?2) d "
          "JOIN journal_entries e ON e.id = d.journal_entry_id WHERE e.status = 'POSTED' AND e.date <= ?2");
  query.bind(1, std::string(document_kind_name(kind)));
  query.bind(2, clock::format_iso(as_at));
  long long total = 0;
  while (query.executeStep()) {
    const long long balance = query.getColumn(0).getInt64();
    if (balance > 0) total += balance;
  }
  return total;
}

}  // namespace quorva::models
