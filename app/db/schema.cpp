#include "db/schema.hpp"

#include "models/audit/audit_pack.hpp"
#include "models/audit/integrity_checkpoint.hpp"
#include "models/bank/bank_transaction.hpp"
#include "models/books/account.hpp"
#include "models/books/journal.hpp"
#include "models/books/tax.hpp"
#include "models/books/transaction_template.hpp"
#include "models/derived/account_totals.hpp"
#include "models/derived/gst_document_totals.hpp"
#include "models/derived/gst_totals.hpp"
#include "models/frame/settings.hpp"
#include "models/sales/contact.hpp"
#include "models/sales/form_tokens.hpp"
#include "models/sales/invoice.hpp"
#include "models/sales/timesheet.hpp"
#include "models/tax/fbt.hpp"
#include "models/tax/gst_period.hpp"

namespace quorva::db {

const std::vector<TableDefinition>& all_tables() {
  static const std::vector<TableDefinition> tables = [] {
    std::vector<TableDefinition> list = {
        models::app_settings_table(),
        models::tax_codes_table(),
        models::accounts_table(),
        models::contacts_table(),
        models::journal_entries_table(),
        models::journal_lines_table(),
        models::account_daily_totals_table(),
        models::invoices_table(),
        models::invoice_lines_table(),
        models::document_form_tokens_table(),
        models::bank_transactions_table(),
        models::gst_periods_table(),
        models::transaction_templates_table(),
        models::timesheets_table(),
        models::time_entries_table(),
        models::fbt_benefits_table(),
        models::fbt_filings_table(),
        models::integrity_checkpoints_table(),
        models::audit_packs_table(),
    };
    for (TableDefinition& table : models::gst_totals_tables()) list.push_back(std::move(table));
    for (TableDefinition& table : models::gst_document_totals_tables()) list.push_back(std::move(table));
    return list;
  }();
  return tables;
}

std::vector<std::string> existing_tables(UnitOfWork& unit) {
  std::vector<std::string> names;
  SQLite::Statement query(unit.connection(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (query.executeStep()) names.push_back(query.getColumn(0).getString());
  return names;
}

bool table_exists(UnitOfWork& unit, const char* name) {
  SQLite::Statement query(unit.connection(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  query.bind(1, name);
  return query.executeStep();
}

void create_missing_tables(UnitOfWork& unit) {
  for (const TableDefinition& table : all_tables()) {
    unit.connection().exec(table.create_sql);
    for (const std::string& index : table.index_sql) unit.connection().exec(index);
  }
}

}  // namespace quorva::db
