/*
 * Holds the list of known settings with their defaults, the lookup by key over that list, and the
 * SQL that creates the table of stored values. The list is plain program data: nothing here reads
 * or writes a row, so a default becomes a stored value only when other code writes it. A key
 * missing from the list is unknown to find_setting, even if its constant exists.
 */
#include "models/frame/settings.hpp"

namespace quorva::models {

const std::vector<SettingDefinition>& setting_definitions() {
  // Built on the first call and kept until the program ends, so references and pointers into it
  // stay valid. Defaults are text even for numbers and switches: "3" and "31" for the end of the
  // tax year, "false" for a switch. The 14 days stand both in invoice_due_days and inside the
  // sentence of invoice_payment_terms, so a change to one default needs the other changed too.
  static const std::vector<SettingDefinition> definitions = {
      {SettingKey::setup_complete, "setup", "false"},
      {SettingKey::business_type, "setup", "services"},
      {SettingKey::company_name, "company", ""},
      {SettingKey::company_nzbn, "company", ""},
      {SettingKey::company_address, "company", ""},
      {SettingKey::company_email, "company", ""},
      {SettingKey::company_phone, "company", ""},
      {SettingKey::company_gst_number, "company", ""},
      {SettingKey::company_logo, "", ""},
      {SettingKey::gst_registered, "gst", "false"},
      {SettingKey::gst_registered_from, "gst", ""},
      {SettingKey::gst_filing_frequency, "gst", "2-monthly"},
      {SettingKey::gst_accounting_basis, "gst", "invoice"},
      {SettingKey::tax_year_end_month, "gst", "3"},
      {SettingKey::tax_year_end_day, "gst", "31"},
      {SettingKey::invoice_prefix, "invoicing", "INV"},
      {SettingKey::invoice_due_days, "invoicing", "14"},
      {SettingKey::invoice_payment_terms, "invoicing", "Payment due within 14 days."},
      {SettingKey::invoice_footer, "invoicing", "Thank you for your business."},
      {SettingKey::require_login, "security", "false"},
      {SettingKey::owner_password_hash, "security", ""},
      {SettingKey::manager_access, "security", std::nullopt},
      {SettingKey::manager_password_hash, "security", std::nullopt},
      {SettingKey::auditor_access, "security", std::nullopt},
      {SettingKey::auditor_password_hash, "security", std::nullopt},
      {SettingKey::accountant_access, "security", "false"},
      {SettingKey::accountant_password_hash, "security", ""},
      {SettingKey::session_secret, "security", ""},
      {SettingKey::revoked_sessions, "security", ""},
      {SettingKey::session_epoch, "security", "0"},
      {SettingKey::ai_enabled, "ai", "false"},
      {SettingKey::ai_provider, "ai", "DeepSeek"},
      {SettingKey::ai_model, "ai", ""},
      {SettingKey::ai_base_url, "ai", ""},
      {SettingKey::ai_max_tokens, "ai", "8000"},
      {SettingKey::ai_show_badge, "ai", "true"},
      {SettingKey::training_profile, "training", std::nullopt},
      {SettingKey::training_title, "training", std::nullopt},
      {SettingKey::training_home, "training", std::nullopt},
      {SettingKey::training_kind, "training", std::nullopt},
      {SettingKey::update_channel, "updates", "official"},
      {SettingKey::update_check, "updates", "true"},
      {SettingKey::update_install_automatically, "updates", "false"},
      {SettingKey::update_checked_at, "updates", ""},
      {SettingKey::update_last_check_error, "updates", ""},
      {SettingKey::update_known, "updates", ""},
      {SettingKey::update_dismissed, "updates", ""},
      {SettingKey::bank_statement_balance, "banking", ""},
      {SettingKey::bank_statement_date, "banking", ""},
      {SettingKey::last_backup_at, "", ""},
      {SettingKey::schema_version, "", "0"},
  };
  return definitions;
}

// Walks the list and compares the whole text, case included. The result points into the static
// list, so callers must not free it and may keep it.
const SettingDefinition* find_setting(std::string_view key) {
  for (const SettingDefinition& definition : setting_definitions()) {
    if (definition.key == key) return &definition;
  }
  return nullptr;
}

// The primary key on key allows one row per setting. Value refuses NULL, so a cleared setting is
// stored as empty text, and updated_at has no default, so an insert has to supply it.
db::TableDefinition app_settings_table() {
  return {"app_settings",
          "CREATE TABLE IF NOT EXISTS app_settings ("
          "key VARCHAR(50) NOT NULL PRIMARY KEY, "
          "value VARCHAR(2000) NOT NULL DEFAULT '', "
          "updated_at DATETIME NOT NULL)",
          {}};
}

}  // namespace quorva::models
