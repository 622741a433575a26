#include "models/audit/integrity_checkpoint.hpp"

#include <SQLiteCpp/Statement.h>

#include <cstdio>

namespace quorva::models {

namespace {

constexpr const char* select_columns =
    "SELECT id, checked_at, entries, posted, head_hash, merkle_root, ledger_digest, packs, last_pack_hash, ok, "
    "broken_links, found_by, note, previous_checkpoint_hash, checkpoint_hash FROM integrity_checkpoints";

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

IntegrityCheckpoint read_checkpoint(SQLite::Statement& row) {
  IntegrityCheckpoint checkpoint;
  checkpoint.id = row.getColumn(0).getInt64();
  checkpoint.checked_at = clock::parse_date_time(text_of(row.getColumn(1)));
  checkpoint.entries = row.getColumn(2).getInt64();
  checkpoint.posted = row.getColumn(3).getInt64();
  checkpoint.head_hash = text_of(row.getColumn(4));
  checkpoint.merkle_root = text_of(row.getColumn(5));
  checkpoint.ledger_digest = text_of(row.getColumn(6));
  checkpoint.packs = row.getColumn(7).getInt64();
  checkpoint.last_pack_hash = text_of(row.getColumn(8));
  checkpoint.ok = row.getColumn(9).isNull() ? true : row.getColumn(9).getInt64() != 0;
  checkpoint.broken_links = row.getColumn(10).getInt64();
  checkpoint.found_by = text_of(row.getColumn(11));
  checkpoint.note = text_of(row.getColumn(12));
  checkpoint.previous_checkpoint_hash = text_of(row.getColumn(13));
  checkpoint.checkpoint_hash = text_of(row.getColumn(14));
  return checkpoint;
}

std::string stored_time(const clock::DateTime& value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(value.date.year()),
                static_cast<unsigned>(value.date.month()), static_cast<unsigned>(value.date.day()), value.hour,
                value.minute, value.second);
  return buffer;
}

}  // namespace

db::TableDefinition integrity_checkpoints_table() {
  return {"integrity_checkpoints",
          "CREATE TABLE IF NOT EXISTS integrity_checkpoints ("
          "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
          "checked_at DATETIME, "
          "entries INTEGER DEFAULT 0, "
          "posted INTEGER DEFAULT 0, "
          "head_hash VARCHAR(64) DEFAULT '', "
          "merkle_root VARCHAR(64) DEFAULT '', "
          "ledger_digest VARCHAR(64) DEFAULT '', "
          "packs INTEGER DEFAULT 0, "
          "last_pack_hash VARCHAR(64) DEFAULT '', "
          "ok BOOLEAN DEFAULT 1, "
          "broken_links INTEGER DEFAULT 0, "
          "found_by VARCHAR(100) DEFAULT 'system', "
          "note VARCHAR(300) DEFAULT '', "
          "previous_checkpoint_hash VARCHAR(64) DEFAULT '', "
          "checkpoint_hash VARCHAR(64) DEFAULT '')",
          {}};
}

std::vector<IntegrityCheckpoint> load_checkpoints(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " ORDER BY id");
  std::vector<IntegrityCheckpoint> checkpoints;
  while (query.executeStep()) checkpoints.push_back(read_checkpoint(query));
  return checkpoints;
}

std::optional<IntegrityCheckpoint> load_checkpoint(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " WHERE id = ?");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  return read_checkpoint(query);
}

std::optional<IntegrityCheckpoint> load_latest_checkpoint(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " ORDER BY id DESC LIMIT 1");
  if (!query.executeStep()) return std::nullopt;
  return read_checkpoint(query);
}

long long insert_checkpoint(db::UnitOfWork& unit, const IntegrityCheckpoint& checkpoint) {
  SQLite::Statement insert(
      unit.connection(),
      "INSERT INTO integrity_checkpoints (checked_at, entries, posted, head_hash, merkle_root, "
      "ledger_digest, packs, last_pack_hash, ok, broken_links, found_by, note, "
      "previous_checkpoint_hash, checkpoint_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (checkpoint.checked_at) {
    insert.bind(1, stored_time(*checkpoint.checked_at));
  } else {
    insert.bind(1);
  }
  insert.bind(2, static_cast<int64_t>(checkpoint.entries));
  insert.bind(3, static_cast<int64_t>(checkpoint.posted));
  insert.bind(4, checkpoint.head_hash);
  insert.bind(5, checkpoint.merkle_root);
  insert.bind(6, checkpoint.ledger_digest);
  insert.bind(7, static_cast<int64_t>(checkpoint.packs));
  insert.bind(8, checkpoint.last_pack_hash);
  insert.bind(9, checkpoint.ok ? 1 : 0);
  insert.bind(10, static_cast<int64_t>(checkpoint.broken_links));
  insert.bind(11, checkpoint.found_by);
  insert.bind(12, checkpoint.note);
  insert.bind(13, checkpoint.previous_checkpoint_hash);
  insert.bind(14, checkpoint.checkpoint_hash);
  insert.exec();
  return unit.connection().getLastInsertRowid();
}

std::vector<std::string> checkpoint_times(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(), "SELECT checked_at FROM integrity_checkpoints ORDER BY id");
  std::vector<std::string> times;
  while (query.executeStep()) times.push_back(text_of(query.getColumn(0)));
  return times;
}

PackSummary sealed_pack_summary(db::UnitOfWork& unit) {
  PackSummary summary;
  if (!db::table_exists(unit, "audit_packs")) return summary;
  SQLite::Statement count(unit.connection(), "SELECT COUNT(*) FROM audit_packs");
  count.executeStep();
  summary.packs = count.getColumn(0).getInt64();
  SQLite::Statement newest(unit.connection(), "SELECT pack_hash FROM audit_packs ORDER BY id DESC LIMIT 1");
  if (newest.executeStep()) summary.last_pack_hash = text_of(newest.getColumn(0));
  return summary;
}

std::optional<RecordPosition> nth_record_entry(db::UnitOfWork& unit, long long n) {
  if (n < 1) return std::nullopt;
  SQLite::Statement query(unit.connection(),
                          "SELECT id, current_hash FROM journal_entries WHERE status IS NOT 'DRAFT' ORDER BY id "
                          "LIMIT 1 OFFSET ?");
  query.bind(1, static_cast<int64_t>(n - 1));
  if (!query.executeStep()) return std::nullopt;
  return RecordPosition{query.getColumn(0).getInt64(), text_of(query.getColumn(1))};
}

}  // namespace quorva::models
