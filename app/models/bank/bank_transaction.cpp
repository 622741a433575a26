/*
 * Defines the table of bank lines with its indexes, turns its rows into BankTransaction values and
 * inserts new ones. The column list and read_bank_transaction form a pair, and a reader has to
 * select with the one to use the other. Both insert functions share one statement and one binding
 * helper, so a line stored alone or in bulk starts in the same state.
 */
#include "models/bank/bank_transaction.hpp"

#include <SQLiteCpp/Statement.h>

#include "core/clock.hpp"

namespace quorva::models {

namespace {

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

// Keeps a missing link apart from a real id, which is what is_coded relies on.
std::optional<long long> id_of(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getInt64();
}

}  // namespace

// These are read by position, so a column added or moved here must change in read_bank_transaction
// as well.
const char* const bank_transaction_columns =
    "id, date, amount, description, reference, bank_account, is_reconciled, is_ignored, journal_entry_id, "
    "matched_invoice_id, suggested_account_code, fingerprint, import_batch_id, created_at";

// Reads the row the statement stands on without stepping it, so the caller must first have had
// true from executeStep.
BankTransaction read_bank_transaction(SQLite::Statement& row) {
  BankTransaction line;
  line.id = row.getColumn(0).getInt64();
  line.date = text_of(row.getColumn(1));
  line.amount = row.getColumn(2).getDouble();
  line.description = text_of(row.getColumn(3));
  line.reference = text_of(row.getColumn(4));
  line.bank_account = text_of(row.getColumn(5));
  // A NULL flag reads as false, just as COALESCE(is_ignored, 0) does in the SQL, so is_to_code
  // agrees with the conditions of the lists.
  line.is_reconciled = !row.getColumn(6).isNull() && row.getColumn(6).getInt() != 0;
  line.is_ignored = !row.getColumn(7).isNull() && row.getColumn(7).getInt() != 0;
  line.journal_entry_id = id_of(row.getColumn(8));
  line.matched_invoice_id = id_of(row.getColumn(9));
  line.suggested_account_code = text_of(row.getColumn(10));
  line.fingerprint = text_of(row.getColumn(11));
  line.import_batch_id = id_of(row.getColumn(12));
  line.created_at = text_of(row.getColumn(13));
  return line;
}

// Everything is created only if absent, so a changed column or index condition under the same name
// has no effect on books that already have it. Statements that name a partial index cannot be
// prepared if it is missing or its condition no longer fits theirs.
db::TableDefinition bank_transactions_table() {
  return {"bank_transactions",
          "CREATE TABLE IF NOT EXISTS bank_transactions ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "date DATE NOT NULL, "
          "amount FLOAT NOT NULL, "
          "description VARCHAR(500) DEFAULT '', "
          "reference VARCHAR(100) DEFAULT '', "
          "bank_account VARCHAR(50) DEFAULT '', "
          "is_reconciled BOOLEAN DEFAULT 0, "
          "is_ignored BOOLEAN DEFAULT 0, "
          "journal_entry_id INTEGER REFERENCES journal_entries (id), "
          "matched_invoice_id INTEGER REFERENCES invoices (id), "
          "suggested_account_code VARCHAR(10) DEFAULT '', "
          "fingerprint VARCHAR(64) DEFAULT '', "
          "import_batch_id INTEGER, "
          "created_at DATETIME)",
          {"CREATE INDEX IF NOT EXISTS ix_bank_transactions_fingerprint ON bank_transactions (fingerprint)",
           "CREATE INDEX IF NOT EXISTS ix_bank_transactions_date ON bank_transactions (date, id)",
           "CREATE INDEX IF NOT EXISTS ix_bank_transactions_entry ON bank_transactions (journal_entry_id)",
           "CREATE INDEX IF NOT EXISTS ix_bank_transactions_invoice ON bank_transactions (matched_invoice_id)",
           // The few lines still to code, and those marked not business, without walking every
           // line the books hold (the bank screen, its counts and the reconciliation read them).
           // The conditions are those of models/bank_lines.cpp word for word, so SQLite uses them.
           "CREATE INDEX IF NOT EXISTS ix_bank_transactions_to_code ON bank_transactions (date, id) "
           "WHERE journal_entry_id IS NULL AND matched_invoice_id IS NULL AND COALESCE(is_ignored, 0) = 0",
           "CREATE INDEX IF NOT EXISTS ix_bank_transactions_ignored ON bank_transactions (date, id) "
           "WHERE COALESCE(is_ignored, 0) <> 0"}};
}

std::optional<BankTransaction> load_bank_transaction(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(),
                          std::string("SELECT ") + bank_transaction_columns + " FROM bank_transactions WHERE id = ?");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  return read_bank_transaction(query);
}

// Lines without a fingerprint are left out; an empty one in the set would make every other line
// without one look already stored.
std::unordered_set<std::string> stored_bank_fingerprints(db::UnitOfWork& unit) {
  SQLite::Statement query(
      unit.connection(),
      "SELECT fingerprint FROM bank_transactions WHERE fingerprint IS NOT NULL AND fingerprint <> ''");
  std::unordered_set<std::string> fingerprints;
  while (query.executeStep()) fingerprints.insert(query.getColumn(0).getString());
  return fingerprints;
}

namespace {

// The two link columns are not listed and so stay NULL. With both flags at 0 this makes each new
// line one to code, whatever the struct passed in says.
constexpr const char* insert_line_sql =
    "INSERT INTO bank_transactions (date, amount, description, reference, bank_account, "
    "is_reconciled, is_ignored, suggested_account_code, fingerprint, import_batch_id, created_at) "
    "VALUES (?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?)";

void bind_new_line(SQLite::Statement& insert, const BankTransaction& line, const std::string& created_at) {
  insert.bind(1, line.date);
  insert.bind(2, line.amount);
  insert.bind(3, line.description);
  insert.bind(4, line.reference);
  insert.bind(5, line.bank_account);
  insert.bind(6, line.suggested_account_code);
  insert.bind(7, line.fingerprint);
  if (line.import_batch_id) {
    insert.bind(8, static_cast<int64_t>(*line.import_batch_id));
  } else {
    // Binds NULL. This cannot be skipped, because a reset keeps earlier bindings and the batch id
    // of the line before would be stored again.
    insert.bind(8);
  }
  insert.bind(9, created_at);
}

}  // namespace

long long insert_bank_transaction(db::UnitOfWork& unit, const BankTransaction& line) {
  SQLite::Statement insert(unit.connection(), insert_line_sql);
  bind_new_line(insert, line, clock::utc_now_text());
  insert.exec();
  return unit.last_insert_id();
}

void insert_bank_transactions(db::UnitOfWork& unit, const std::vector<BankTransaction>& lines) {
  SQLite::Database& connection = unit.connection();
  // A long statement touches more pages (the fingerprint index above all) than the default page
  // cache holds; without a larger one SQLite spills them to the log and reads them back again.
  const long long usual_cache = connection.execAndGet("PRAGMA cache_size").getInt64();
  const bool long_statement = lines.size() > 2000;
  // SQLite reads a negative cache size as KiB and a positive one as pages, so this is 64 MiB. The
  // size found before is put back as it was read, in either form. With 2000 lines the cache is
  // left alone; 2001 raise it.
  if (long_statement) connection.exec("PRAGMA cache_size = -65536");
  try {
    SQLite::Statement insert(connection, insert_line_sql);
    const std::string created_at = clock::utc_now_text();
    for (const BankTransaction& line : lines) {
      bind_new_line(insert, line, created_at);
      insert.exec();
      // A statement that has run must be reset before new values can be bound to it.
      insert.reset();
    }
  } catch (...) {
    // The cache size belongs to the connection and would outlast this call, so it is put back on
    // failure too. Lines inserted before the failure are not undone here; that is left to the
    // caller.
    if (long_statement) connection.exec("PRAGMA cache_size = " + std::to_string(usual_cache));
    throw;
  }
  if (long_statement) connection.exec("PRAGMA cache_size = " + std::to_string(usual_cache));
}

}  // namespace quorva::models
