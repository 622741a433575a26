#pragma once
// The journal: the tables `journal_entries` and `journal_lines`, the entry types and statuses,
// and the SQL that reads and writes them. Rules about what may be posted live in services/ledger.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "db/schema.hpp"

namespace quorva::models {

// Stored by name ("MANUAL" ...).
enum class EntryType { MANUAL, INVOICE, BILL, PAYMENT, BANK, RECURRING, GST_ADJUST, REVERSAL, OPENING };

// Stored by name. DRAFT only exists in older books and is never part of the record.
enum class EntryStatus { DRAFT, POSTED, VOID };

// The stored name ("GST_ADJUST") and the label screens show ("GST adjustment").
std::string_view entry_type_name(EntryType type);
std::string_view entry_type_label(EntryType type);
// The type whose stored name is exactly `name`, or nothing.
std::optional<EntryType> entry_type_named(std::string_view name);

std::string_view entry_status_name(EntryStatus status);
std::optional<EntryStatus> entry_status_named(std::string_view name);

struct JournalLine {
  long long id = 0;  // ascending ids keep the order the lines were given in
  long long journal_entry_id = 0;
  std::string account_code;
  std::string description;
  double debit = 0;  // dollars already rounded to the cent; read with money::to_decimal
  double credit = 0;
  std::optional<long long> contact_id;
  std::string tax_code = "GST";
  double tax_amount = 0;
  std::optional<long long> gst_period_id;  // kept for the schema; nothing writes it
};

struct JournalEntry {
  long long id = 0;
  clock::Date date{};
  std::string reference;
  std::string description;
  EntryType entry_type = EntryType::MANUAL;
  EntryStatus status = EntryStatus::POSTED;
  std::string created_by = "system";
  std::optional<long long> source_invoice_id;  // the invoice or bill it belongs to (not a foreign key)
  std::optional<long long> reversal_of_id;     // on a reversal: the entry it reverses
  std::string void_reason;
  std::string previous_hash;       // the fingerprint this entry links to
  std::string current_hash;        // this entry's fingerprint
  std::string created_at;          // UTC
  std::string updated_at;          // UTC
  std::vector<JournalLine> lines;  // in ascending line id
};

db::TableDefinition journal_entries_table();
db::TableDefinition journal_lines_table();

// Creates the unique indexes that stop a double click from posting twice (one INVOICE or BILL
// entry per document, one reversal per entry) when they are missing. An index the database
// refuses, because older rows already break it, is skipped: history is never deleted to make room.
// Does not commit.
void create_journal_guard_indexes(db::UnitOfWork& unit);

// The entry with its lines, or nothing.
std::optional<JournalEntry> load_entry(db::UnitOfWork& unit, long long id);

// The entry's lines in ascending id.
std::vector<JournalLine> load_lines(db::UnitOfWork& unit, long long entry_id);

// Inserts the entry (without its lines) with created_at and updated_at set to now; returns its id.
long long insert_entry(db::UnitOfWork& unit, const JournalEntry& entry);

// Inserts one line; returns its id.
long long insert_line(db::UnitOfWork& unit, const JournalLine& line);

// Stores an entry's chain link and fingerprint and sets updated_at.
void save_entry_hashes(db::UnitOfWork& unit, long long id, std::string_view previous_hash,
                       std::string_view current_hash);

// Sets an entry's status to VOID with the reason, and updated_at.
void save_entry_void(db::UnitOfWork& unit, long long id, std::string_view void_reason);

// The stored fingerprint of the newest entry in the record (status not DRAFT) whose id is below
// `id`, or nothing when there is none. A NULL fingerprint reads as empty text.
std::optional<std::string> chain_predecessor_hash(db::UnitOfWork& unit, long long id);

// The stored fingerprints of the POSTED entries in ascending id (NULL as empty text).
std::vector<std::string> posted_entry_hashes(db::UnitOfWork& unit);

}  // namespace quorva::models
