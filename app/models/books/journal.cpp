#include "models/books/journal.hpp"

#include <SQLiteCpp/Statement.h>

#include <array>
#include <stdexcept>

#include "db/prepared.hpp"

namespace quorva::models {

namespace {

struct TypeRow {
  EntryType type;
  std::string_view name;
  std::string_view label;
};

constexpr std::array<TypeRow, 9> type_rows = {{
    {EntryType::MANUAL, "MANUAL", "Journal"},
    {EntryType::INVOICE, "INVOICE", "Invoice"},
    {EntryType::BILL, "BILL", "Bill"},
    {EntryType::PAYMENT, "PAYMENT", "Payment"},
    {EntryType::BANK, "BANK", "Bank"},
    {EntryType::RECURRING, "RECURRING", "Recurring"},
    {EntryType::GST_ADJUST, "GST_ADJUST", "GST adjustment"},
    {EntryType::REVERSAL, "REVERSAL", "Reversal"},
    {EntryType::OPENING, "OPENING", "Opening balance"},
}};

struct StatusRow {
  EntryStatus status;
  std::string_view name;
};

constexpr std::array<StatusRow, 3> status_rows = {{
    {EntryStatus::DRAFT, "DRAFT"},
    {EntryStatus::POSTED, "POSTED"},
    {EntryStatus::VOID, "VOID"},
}};

constexpr const char* entry_columns =
    "SELECT id, date, reference, description, entry_type, status, created_by, source_invoice_id, reversal_of_id, "
    "void_reason, previous_hash, current_hash, created_at, updated_at FROM journal_entries";

constexpr const char* line_columns =
    "SELECT l.id, l.journal_entry_id, l.account_code, l.description, l.debit, l.credit, l.contact_id, l.tax_code, "
    "l.tax_amount, l.gst_period_id FROM journal_lines l";

// Entries in the record: anything but a draft (a NULL status is the column default, POSTED).
constexpr const char* in_record = "status IS NOT 'DRAFT'";

// A column that older books may hold as NULL reads as empty text or nothing.
std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

std::optional<long long> number_of(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getInt64();
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<long long>& value) {
  if (value) {
    statement.bind(index, static_cast<int64_t>(*value));
  } else {
    statement.bind(index);
  }
}

JournalEntry read_entry(SQLite::Statement& row) {
  JournalEntry entry;
  entry.id = row.getColumn(0).getInt64();
  const std::string date = text_of(row.getColumn(1));
  auto parsed_date = clock::parse_iso_date(std::string_view(date).substr(0, 10));
  // Unreadable dates, types or statuses are damage worth a loud failure, not a guess.
  if (!parsed_date) {
    throw std::runtime_error("journal entry " + std::to_string(entry.id) + " has the date '" + date + "'");
  }
  entry.date = *parsed_date;
  entry.reference = text_of(row.getColumn(2));
  entry.description = text_of(row.getColumn(3));
  const std::string type = text_of(row.getColumn(4));
  auto parsed_type = entry_type_named(type);
  if (!parsed_type) {
    throw std::runtime_error("journal entry " + std::to_string(entry.id) + " has the type '" + type + "'");
  }
  entry.entry_type = *parsed_type;
  if (!row.getColumn(5).isNull()) {
    const std::string status = row.getColumn(5).getString();
    auto parsed_status = entry_status_named(status);
    if (!parsed_status) {
      throw std::runtime_error("journal entry " + std::to_string(entry.id) + " has the status '" + status + "'");
    }
    entry.status = *parsed_status;
  }
  entry.created_by = text_of(row.getColumn(6));
  entry.source_invoice_id = number_of(row.getColumn(7));
  entry.reversal_of_id = number_of(row.getColumn(8));
  entry.void_reason = text_of(row.getColumn(9));
  entry.previous_hash = text_of(row.getColumn(10));
  entry.current_hash = text_of(row.getColumn(11));
  entry.created_at = text_of(row.getColumn(12));
  entry.updated_at = text_of(row.getColumn(13));
  return entry;
}

JournalLine read_line(SQLite::Statement& row) {
  JournalLine line;
  line.id = row.getColumn(0).getInt64();
  line.journal_entry_id = row.getColumn(1).getInt64();
  line.account_code = text_of(row.getColumn(2));
  line.description = text_of(row.getColumn(3));
  line.debit = row.getColumn(4).getDouble();  // NULL reads as 0
  line.credit = row.getColumn(5).getDouble();
  line.contact_id = number_of(row.getColumn(6));
  line.tax_code = text_of(row.getColumn(7));
  line.tax_amount = row.getColumn(8).getDouble();
  line.gst_period_id = number_of(row.getColumn(9));
  return line;
}

}  // namespace

std::string_view entry_type_name(EntryType type) {
  for (const TypeRow& row : type_rows) {
    if (row.type == type) return row.name;
  }
  throw std::logic_error("entry type without a row");
}

std::string_view entry_type_label(EntryType type) {
  for (const TypeRow& row : type_rows) {
    if (row.type == type) return row.label;
  }
  throw std::logic_error("entry type without a row");
}

std::optional<EntryType> entry_type_named(std::string_view name) {
  for (const TypeRow& row : type_rows) {
    if (row.name == name) return row.type;
  }
  return std::nullopt;
}

std::string_view entry_status_name(EntryStatus status) {
  for (const StatusRow& row : status_rows) {
    if (row.status == status) return row.name;
  }
  throw std::logic_error("entry status without a row");
}

std::optional<EntryStatus> entry_status_named(std::string_view name) {
  for (const StatusRow& row : status_rows) {
    if (row.name == name) return row.status;
  }
  return std::nullopt;
}

db::TableDefinition journal_entries_table() {
  return {"journal_entries",
          "CREATE TABLE IF NOT EXISTS journal_entries ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "date DATE NOT NULL, "
          "reference VARCHAR(100) DEFAULT '', "
          "description VARCHAR(500) DEFAULT '', "
          "entry_type VARCHAR(10) NOT NULL CHECK (entry_type IN ('MANUAL', 'INVOICE', 'BILL', 'PAYMENT', 'BANK', "
          "'RECURRING', 'GST_ADJUST', 'REVERSAL', 'OPENING')), "
          "status VARCHAR(6) DEFAULT 'POSTED' CHECK (status IN ('DRAFT', 'POSTED', 'VOID')), "
          "created_by VARCHAR(100) DEFAULT 'system', "
          "source_invoice_id INTEGER, "
          "reversal_of_id INTEGER REFERENCES journal_entries (id), "
          "void_reason VARCHAR(300) DEFAULT '', "
          "previous_hash VARCHAR(64) DEFAULT '', "
          "current_hash VARCHAR(64) DEFAULT '', "
          "created_at DATETIME, "
          "updated_at DATETIME)",
          {"CREATE INDEX IF NOT EXISTS ix_journal_entries_date ON journal_entries (date)",
           "CREATE INDEX IF NOT EXISTS ix_journal_entries_type_date ON journal_entries (entry_type, date)",
           // Covers what a period's reports read of each entry, so a year of entries is read
           // from the index alone rather than from the wide rows.
           "CREATE INDEX IF NOT EXISTS ix_journal_entries_period ON journal_entries "
           "(date, status, entry_type, source_invoice_id, reversal_of_id)",
           // The reversals of a period, which the GST payments basis judges by what they cancel.
           "CREATE INDEX IF NOT EXISTS ix_journal_entries_reversals ON journal_entries "
           "(date, status, reversal_of_id) WHERE entry_type = 'REVERSAL'",
           // The payments of documents and their reversals by document, with what the aged
           // documents filter on: a document with none costs one probe of a small index.
           "CREATE INDEX IF NOT EXISTS ix_journal_entries_document_payments ON journal_entries "
           "(source_invoice_id, status, date) "
           "WHERE entry_type IN ('PAYMENT', 'REVERSAL') AND source_invoice_id IS NOT NULL"}};
}

db::TableDefinition journal_lines_table() {
  return {"journal_lines",
          "CREATE TABLE IF NOT EXISTS journal_lines ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "journal_entry_id INTEGER NOT NULL REFERENCES journal_entries (id), "
          "account_code VARCHAR(10) NOT NULL REFERENCES accounts (code), "
          "description VARCHAR(300) DEFAULT '', "
          "debit FLOAT DEFAULT 0, "
          "credit FLOAT DEFAULT 0, "
          "contact_id INTEGER REFERENCES contacts (id), "
          "tax_code VARCHAR(8) DEFAULT 'GST' REFERENCES tax_codes (code), "
          "tax_amount FLOAT DEFAULT 0, "
          "gst_period_id INTEGER)",
          {"CREATE INDEX IF NOT EXISTS ix_journal_lines_entry ON journal_lines (journal_entry_id)",
           "CREATE INDEX IF NOT EXISTS ix_journal_lines_account ON journal_lines (account_code)"}};
}

void create_journal_guard_indexes(db::UnitOfWork& unit) {
  static constexpr const char* guard_indexes[] = {
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_journal_invoice_document ON journal_entries (source_invoice_id) "
      "WHERE source_invoice_id IS NOT NULL AND entry_type IN ('INVOICE', 'BILL')",
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_journal_reversal ON journal_entries (reversal_of_id) "
      "WHERE reversal_of_id IS NOT NULL",
  };
  SQLite::Database& connection = unit.connection();
  for (const char* sql : guard_indexes) {
    connection.exec("SAVEPOINT guard_index");
    try {
      connection.exec(sql);
    } catch (const SQLite::Exception&) {
      connection.exec("ROLLBACK TO guard_index");  // duplicates already in the books: skip this one
    }
    connection.exec("RELEASE guard_index");
  }
}

std::optional<JournalEntry> load_entry(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(), std::string(entry_columns) + " WHERE id = ?");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  JournalEntry entry = read_entry(query);
  entry.lines = load_lines(unit, id);
  return entry;
}

std::vector<JournalLine> load_lines(db::UnitOfWork& unit, long long entry_id) {
  SQLite::Statement query(unit.connection(), std::string(line_columns) + " WHERE l.journal_entry_id = ? ORDER BY l.id");
  query.bind(1, static_cast<int64_t>(entry_id));
  std::vector<JournalLine> lines;
  while (query.executeStep()) lines.push_back(read_line(query));
  return lines;
}

long long insert_entry(db::UnitOfWork& unit, const JournalEntry& entry) {
  // Kept prepared: the triggers on the journal make preparing it dearer than running it.
  db::Prepared kept(unit,
                    "INSERT INTO journal_entries (date, reference, description, entry_type, status, created_by, "
                    "source_invoice_id, reversal_of_id, void_reason, previous_hash, current_hash, created_at, "
                    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  SQLite::Statement& insert = *kept;
  const std::string now = clock::utc_now_text();
  insert.bind(1, clock::format_iso(entry.date));
  insert.bind(2, entry.reference);
  insert.bind(3, entry.description);
  insert.bind(4, std::string(entry_type_name(entry.entry_type)));
  insert.bind(5, std::string(entry_status_name(entry.status)));
  insert.bind(6, entry.created_by);
  bind_optional(insert, 7, entry.source_invoice_id);
  bind_optional(insert, 8, entry.reversal_of_id);
  insert.bind(9, entry.void_reason);
  insert.bind(10, entry.previous_hash);
  insert.bind(11, entry.current_hash);
  insert.bind(12, now);
  insert.bind(13, now);
  insert.exec();
  return unit.last_insert_id();
}

long long insert_line(db::UnitOfWork& unit, const JournalLine& line) {
  db::Prepared kept(unit,
                    "INSERT INTO journal_lines (journal_entry_id, account_code, description, debit, credit, "
                    "contact_id, tax_code, tax_amount, gst_period_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  SQLite::Statement& insert = *kept;
  insert.bind(1, static_cast<int64_t>(line.journal_entry_id));
  insert.bind(2, line.account_code);
  insert.bind(3, line.description);
  insert.bind(4, line.debit);
  insert.bind(5, line.credit);
  bind_optional(insert, 6, line.contact_id);
  insert.bind(7, line.tax_code);
  insert.bind(8, line.tax_amount);
  bind_optional(insert, 9, line.gst_period_id);
  insert.exec();
  return unit.last_insert_id();
}

void save_entry_hashes(db::UnitOfWork& unit, long long id, std::string_view previous_hash,
                       std::string_view current_hash) {
  db::Prepared update(unit,
                      "UPDATE journal_entries SET previous_hash = ?, current_hash = ?, updated_at = ? WHERE id = ?");
  db::UnitOfWork::bind_all(*update, 1, std::string(previous_hash), std::string(current_hash), clock::utc_now_text(),
                           static_cast<int64_t>(id));
  update->exec();
}

void save_entry_void(db::UnitOfWork& unit, long long id, std::string_view void_reason) {
  unit.execute("UPDATE journal_entries SET status = 'VOID', void_reason = ?, updated_at = ? WHERE id = ?",
               std::string(void_reason), clock::utc_now_text(), static_cast<int64_t>(id));
}

std::optional<std::string> chain_predecessor_hash(db::UnitOfWork& unit, long long id) {
  db::Prepared query(unit, std::string("SELECT current_hash FROM journal_entries WHERE id < ? AND ") + in_record +
                               " ORDER BY id DESC LIMIT 1");
  query->bind(1, static_cast<int64_t>(id));
  if (!query->executeStep()) return std::nullopt;
  return text_of(query->getColumn(0));
}

std::vector<std::string> posted_entry_hashes(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(),
                          "SELECT current_hash FROM journal_entries WHERE status = 'POSTED' ORDER BY id");
  std::vector<std::string> hashes;
  while (query.executeStep()) hashes.push_back(text_of(query.getColumn(0)));
  return hashes;
}

}  // namespace quorva::models
