#include "services/frame/migrations/migrations.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/raw_statement.hpp"
#include "db/schema.hpp"
#include "db/settings_store.hpp"
#include "models/books/journal.hpp"
#include "models/books/journal_chain.hpp"
#include "models/derived/account_totals.hpp"
#include "models/derived/gst_document_totals.hpp"
#include "models/derived/gst_totals.hpp"
#include "models/tax/gst_period.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/hashing/hashing.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/logs/logs.hpp"

namespace quorva::migrations {

const std::vector<AddedColumn>& added_columns() {
  static const std::vector<AddedColumn> columns = {
      {"accounts", "is_protected", "BOOLEAN DEFAULT 0"},
      {"accounts", "sort_order", "INTEGER DEFAULT 0"},
      {"journal_entries", "source_invoice_id", "INTEGER"},
      {"journal_entries", "reversal_of_id", "INTEGER"},
      {"journal_entries", "void_reason", "VARCHAR(300) DEFAULT ''"},
      {"invoices", "kind", "VARCHAR(10) DEFAULT 'INVOICE'"},
      {"invoices", "amount_paid", "FLOAT DEFAULT 0"},
      {"invoices", "gst_rate", "FLOAT DEFAULT 0.15"},
      {"invoices", "reference", "VARCHAR(100) DEFAULT ''"},
      {"invoices", "paid_date", "DATE"},
      {"invoices", "payment_entry_id", "INTEGER"},
      {"bank_transactions", "matched_invoice_id", "INTEGER"},
      {"bank_transactions", "is_ignored", "BOOLEAN DEFAULT 0"},
      {"bank_transactions", "suggested_account_code", "VARCHAR(10) DEFAULT ''"},
      {"bank_transactions", "fingerprint", "VARCHAR(64) DEFAULT ''"},
      {"contacts", "payment_terms_days", "INTEGER DEFAULT 14"},
      {"contacts", "default_account_code", "VARCHAR(10) DEFAULT ''"},
      {"contacts", "country", "VARCHAR(60) DEFAULT 'New Zealand'"},
      {"transaction_templates", "last_generated_date", "DATE"},
      {"audit_packs", "sealed", "TEXT DEFAULT ''"},
  };
  return columns;
}

namespace {

bool has_column(db::UnitOfWork& unit, const std::string& table, const std::string& column) {
  // The table name comes from the fixed list above, never from outside.
  SQLite::Statement query(unit.connection(), "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  query.bind(1, table);
  query.bind(2, column);
  return query.executeStep();
}

// Step 2: every missing column of the table above, in one transaction. Returns how many were added.
int add_missing_columns(db::UnitOfWork& unit, const std::vector<std::string>& tables_before) {
  int added = 0;
  for (const AddedColumn& column : added_columns()) {
    if (!std::binary_search(tables_before.begin(), tables_before.end(), column.table)) continue;
    if (has_column(unit, column.table, column.column)) continue;
    try {
      unit.connection().exec("ALTER TABLE " + column.table + " ADD COLUMN " + column.column + " " + column.definition);
      ++added;
    } catch (const SQLite::Exception& error) {
      if (std::string(error.what()).find("duplicate column name") == std::string::npos) throw;
    }
  }
  unit.commit();
  return added;
}

// Older books kept no kind on a document, so every bill read as an invoice. A document of a
// supplier (or of a contact who is both) becomes a bill, but the document's own posting entry
// decides where there is one: a sale to a contact who also supplies stays a sale. A document of
// a contact who is both and was never posted says nothing about itself, so it is left alone.
int mark_supplier_documents_as_bills(db::UnitOfWork& unit) {
  const int marked = unit.execute(
      "WITH candidates AS ("
      "  SELECT i.id, c.type AS contact_type, "
      "    COALESCE((SELECT e.entry_type FROM journal_entries e WHERE e.id = i.journal_entry_id "
      "              AND e.entry_type IN ('INVOICE', 'BILL')), "
      "             (SELECT e.entry_type FROM journal_entries e WHERE e.source_invoice_id = i.id "
      "              AND e.entry_type IN ('INVOICE', 'BILL') ORDER BY e.id LIMIT 1)) AS posted_as "
      "  FROM invoices i JOIN contacts c ON c.id = i.contact_id "
      "  WHERE c.type IN ('SUPPLIER', 'BOTH') AND COALESCE(i.kind, '') <> 'BILL') "
      "UPDATE invoices SET kind = 'BILL' WHERE id IN ("
      "  SELECT id FROM candidates WHERE posted_as = 'BILL' OR (posted_as IS NULL AND contact_type = 'SUPPLIER'))");
  if (marked > 0) unit.commit();
  return marked;
}

// Lines stored before fingerprints existed get theirs, so a later import of an overlapping
// statement recognises them.
int fingerprint_bank_lines(db::UnitOfWork& unit) {
  struct Line {
    long long id;
    std::string fingerprint;
  };
  std::vector<Line> lines;
  {
    db::RawStatement query(unit,
                           "SELECT id, date, amount, description, reference FROM bank_transactions "
                           "WHERE fingerprint IS NULL OR fingerprint = '' ORDER BY id");
    while (query.step()) {
      std::optional<clock::Date> date = clock::parse_iso_date(query.text_view(1).substr(0, 10));
      if (!date) continue;  // a date no reader understands: the line is left as it is
      lines.push_back({query.integer(0), bank::statements::fingerprint(*date, money::to_decimal(query.real(2)),
                                                                       query.text_view(3), query.text_view(4))});
    }
  }
  if (lines.empty()) return 0;
  db::RawStatement update(unit, "UPDATE bank_transactions SET fingerprint = ? WHERE id = ?");
  for (const Line& line : lines) {
    update.bind(1, line.fingerprint);
    update.bind(2, line.id);
    update.step();
    update.reset();
  }
  unit.commit();
  return static_cast<int>(lines.size());
}

// Re-seals the chain over every entry in the record in ascending id: each entry is linked to
// the fingerprint before it (the genesis value first) and given its fingerprint of today's
// text. Reads and writes the journal in slices of ids, so memory stays small on large books.
// Commits once at the end; returns the number of entries re-sealed.
long long reseal_chain(db::UnitOfWork& unit) {
  constexpr long long slice = 20000;
  const long long last_id = models::last_chained_entry_id(unit);
  std::string running(hashing::genesis_hash);
  hashing::Sha256 sha256;
  long long resealed = 0;
  struct Sealed {
    long long id;
    std::string previous, current;
  };
  std::vector<Sealed> sealed;
  models::ChainLink link;
  db::RawStatement read(unit,
                        "SELECT e.id, substr(e.date, 1, 10), COALESCE(e.reference, ''), COALESCE(e.description, ''), "
                        "e.entry_type, l.account_code, COALESCE(l.debit, 0), COALESCE(l.credit, 0), l.id IS NULL "
                        "FROM journal_entries e LEFT JOIN journal_lines l ON l.journal_entry_id = e.id "
                        "WHERE e.status <> 'DRAFT' AND e.id > ? AND e.id <= ? ORDER BY e.id, l.id");
  db::RawStatement write(unit, "UPDATE journal_entries SET previous_hash = ?, current_hash = ? WHERE id = ?");
  auto seal = [&] {
    link.previous_hash = running;
    char digest[64];
    sha256.hex_into(ledger::fingerprint_text(link), digest);
    running.assign(digest, sizeof digest);
    sealed.push_back({link.id, link.previous_hash, running});
  };
  for (long long after = 0; after < last_id; after += slice) {
    read.bind(1, after);
    read.bind(2, after + slice);
    link.id = 0;
    while (read.step()) {
      const long long id = read.integer(0);
      if (id != link.id) {
        if (link.id != 0) seal();
        link.id = id;
        link.date.assign(read.text_view(1));
        link.reference.assign(read.text_view(2));
        link.description.assign(read.text_view(3));
        link.entry_type.assign(read.text_view(4));
        link.line_count = 0;
      }
      if (read.integer(8) != 0) continue;  // an entry without lines
      if (link.lines.size() <= link.line_count) link.lines.emplace_back();
      models::ChainLine& line = link.lines[link.line_count++];
      line.account_code.assign(read.text_view(5));
      line.debit = read.real(6);
      line.credit = read.real(7);
    }
    if (link.id != 0) seal();
    read.reset();
    for (const Sealed& entry : sealed) {
      write.bind(1, entry.previous);
      write.bind(2, entry.current);
      write.bind(3, entry.id);
      write.step();
      write.reset();
    }
    resealed += static_cast<long long>(sealed.size());
    sealed.clear();
  }
  unit.commit();
  return resealed;
}

// Books opened from a file (a practice business, books received from somebody) say so in
// their marker; an older marker has only the business's slug.
bool opened_from_a_file(db::UnitOfWork& unit) {
  return !settings::get(unit, settings::SettingKey::training_kind).empty() ||
         !settings::get(unit, settings::SettingKey::training_profile).empty();
}

// The one-time re-sealing of books written with the first fingerprint text. The stored version
// alone decides nothing: anyone editing or sending a database can lower it, and re-sealing
// tampered books would make them verify. So only books whose structure really is the older
// one (this start had to add columns) and whose chain does not verify as it stands are
// re-sealed, and never books opened from a file.
void reseal_if_older(db::UnitOfWork& unit, long long version, bool structure_was_older) {
  if (!structure_was_older) {
    logs::warning("quorva", "These books say schema version " + std::to_string(version) +
                                " but already have today's structure, so their chain was left as it is.");
    return;
  }
  if (opened_from_a_file(unit)) {
    logs::warning("quorva", "These books were opened from a file, so their chain was left as it is.");
    return;
  }
  if (ledger::verify_hash_chain(unit).integrity_ok) return;
  const long long resealed = reseal_chain(unit);
  logs::warning("quorva", "Re-sealed the chain of " + std::to_string(resealed) +
                              " entries written with the older fingerprint text.");
}

}  // namespace

void run_migrations(db::ConnectionPool& pool) {
  db::UnitOfWork unit(pool);
  // Step 1: the tables as they were before this start (sorted by name).
  std::vector<std::string> before = db::existing_tables(unit);
  std::erase(before, std::string("alembic_version"));
  const bool fresh = before.empty();

  // Step 2: columns first, so the indexes and triggers below find every column they name.
  const bool structure_was_older = add_missing_columns(unit, before) > 0;

  // Step 3: tables and indexes, and the derived tables' triggers.
  const bool had_daily_totals = db::table_exists(unit, "account_daily_totals");
  const bool had_gst_totals = db::table_exists(unit, "gst_entry_mix");
  models::drop_superseded_gst_payment_rows(unit);
  const bool had_gst_document_totals = db::table_exists(unit, "gst_document_payments");
  db::create_missing_tables(unit);
  // A derived table is rebuilt when it is new to older books, or when its triggers were missing or
  // not this version's text (so a changed trigger body reaches existing books). On a restart with
  // nothing changed nothing is rebuilt: the check reads only the stored trigger texts.
  const bool account_triggers_created = models::create_account_total_triggers(unit);
  const bool gst_triggers_created = models::create_gst_total_triggers(unit);
  const bool document_triggers_created = models::create_gst_document_total_triggers(unit);
  if (!fresh && (!had_daily_totals || account_triggers_created)) models::rebuild_account_daily_totals(unit);
  if (!fresh && (!had_gst_totals || gst_triggers_created)) models::rebuild_gst_totals(unit);
  if (!fresh && (!had_gst_document_totals || document_triggers_created)) models::rebuild_gst_document_totals(unit);
  // Replaced by ix_journal_entries_document_payments.
  unit.execute("DROP INDEX IF EXISTS ix_journal_entries_source");
  unit.commit();

  // Step 4: the guard indexes; one that the rows already break is skipped, never an error.
  models::create_journal_guard_indexes(unit);
  models::create_gst_period_guard_index(unit);
  unit.commit();

  // Step 5.
  accounts::seed_tax_codes(unit);
  settings::seed_defaults(unit);
  const long long version = settings::get_int(unit, settings::SettingKey::schema_version, 0);

  // Step 7: the data of older books, each step committing what it changed.
  if (!fresh && version < current_schema_version) {
    accounts::rename_older_standard_accounts(unit);
    mark_supplier_documents_as_bills(unit);
    fingerprint_bank_lines(unit);
    if (version < 2) reseal_if_older(unit, version, structure_was_older);
    accounts::correct_settlement_gst_codes(unit);
  }
  // Step 8.
  accounts::seed_chart(unit);

  // Step 9.
  if (version < current_schema_version) {
    settings::set(unit, settings::SettingKey::schema_version, std::to_string(current_schema_version));
  }
}

}  // namespace quorva::migrations
