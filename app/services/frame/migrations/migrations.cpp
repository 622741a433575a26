#include "services/frame/migrations/migrations.hpp"

#include <algorithm>

#include "db/schema.hpp"
#include "db/settings_store.hpp"
#include "models/books/journal.hpp"
#include "models/derived/account_totals.hpp"
#include "models/derived/gst_document_totals.hpp"
#include "models/derived/gst_totals.hpp"
#include "models/tax/gst_period.hpp"
#include "services/books/accounts/accounts.hpp"

namespace quorva::migrations {

void run_migrations(db::ConnectionPool& pool) {
  db::UnitOfWork unit(pool);
  std::vector<std::string> before = db::existing_tables(unit);
  std::erase(before, std::string("alembic_version"));
  const bool fresh = before.empty();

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
  models::create_journal_guard_indexes(unit);   // an index older rows already break is skipped
  models::create_gst_period_guard_index(unit);  // likewise for two snapshots of one GST range
  unit.commit();

  accounts::seed_tax_codes(unit);
  settings::seed_defaults(unit);
  long long version = settings::get_int(unit, settings::SettingKey::schema_version, 0);
  (void)fresh;  // the data upgrades of older books arrive with the tables they repair
  if (!fresh && version < current_schema_version) accounts::rename_older_standard_accounts(unit);
  if (!fresh && version < current_schema_version) accounts::correct_settlement_gst_codes(unit);
  accounts::seed_chart(unit);

  if (version < current_schema_version) {
    settings::set(unit, settings::SettingKey::schema_version, std::to_string(current_schema_version));
  }
}

}  // namespace quorva::migrations
