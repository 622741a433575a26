/*
 * Names the settings keys as constants and describes each with the screen that owns it and its
 * default. Code refers to a key through SettingKey, so a misspelt name fails to compile instead of
 * silently missing its row. A new setting needs both a constant here and an entry in the list
 * behind setting_definitions, because find_setting searches that list and not the constants.
 */
#pragma once
// The settings table: one row per key, every value text.

#include <optional>
#include <string_view>
#include <vector>

#include "db/schema.hpp"

namespace quorva::models {

// Every settings key the program knows.
struct SettingKey {
  // The text, not the C++ name, is what the definitions are matched by. Changing the text of a key
  // leaves rows stored under the old text without a definition.
  static constexpr std::string_view setup_complete = "setup_complete";
  static constexpr std::string_view business_type = "business_type";
  static constexpr std::string_view company_name = "company_name";
  static constexpr std::string_view company_nzbn = "company_nzbn";
  static constexpr std::string_view company_address = "company_address";
  static constexpr std::string_view company_email = "company_email";
  static constexpr std::string_view company_phone = "company_phone";
  static constexpr std::string_view company_gst_number = "company_gst_number";
  static constexpr std::string_view company_logo = "company_logo";
  static constexpr std::string_view gst_registered = "gst_registered";
  static constexpr std::string_view gst_registered_from = "gst_registered_from";
  static constexpr std::string_view gst_filing_frequency = "gst_filing_frequency";
  static constexpr std::string_view gst_accounting_basis = "gst_accounting_basis";
  // Month and day are two separate settings, both text; their defaults "3" and "31" together give
  // 31 March.
  static constexpr std::string_view tax_year_end_month = "tax_year_end_month";
  static constexpr std::string_view tax_year_end_day = "tax_year_end_day";
  static constexpr std::string_view invoice_prefix = "invoice_prefix";
  static constexpr std::string_view invoice_due_days = "invoice_due_days";
  static constexpr std::string_view invoice_payment_terms = "invoice_payment_terms";
  static constexpr std::string_view invoice_footer = "invoice_footer";
  static constexpr std::string_view require_login = "require_login";
  static constexpr std::string_view owner_password_hash = "owner_password_hash";
  // The manager and auditor keys have no default, unlike the accountant keys, which default to
  // "false" and an empty hash.
  static constexpr std::string_view manager_access = "manager_access";
  static constexpr std::string_view manager_password_hash = "manager_password_hash";
  static constexpr std::string_view auditor_access = "auditor_access";
  static constexpr std::string_view auditor_password_hash = "auditor_password_hash";
  static constexpr std::string_view accountant_access = "accountant_access";
  static constexpr std::string_view accountant_password_hash = "accountant_password_hash";
  static constexpr std::string_view session_secret = "session_secret";
  static constexpr std::string_view revoked_sessions = "revoked_sessions";
  static constexpr std::string_view session_epoch = "session_epoch";
  static constexpr std::string_view ai_enabled = "ai_enabled";
  static constexpr std::string_view ai_provider = "ai_provider";
  static constexpr std::string_view ai_model = "ai_model";
  static constexpr std::string_view ai_base_url = "ai_base_url";
  static constexpr std::string_view ai_max_tokens = "ai_max_tokens";
  static constexpr std::string_view ai_show_badge = "ai_show_badge";
  // The four training keys also have no default.
  static constexpr std::string_view training_profile = "training_profile";
  static constexpr std::string_view training_title = "training_title";
  static constexpr std::string_view training_home = "training_home";
  static constexpr std::string_view training_kind = "training_kind";
  static constexpr std::string_view update_channel = "update_channel";
  static constexpr std::string_view update_check = "update_check";
  static constexpr std::string_view update_install_automatically = "update_install_automatically";
  static constexpr std::string_view update_checked_at = "update_checked_at";
  static constexpr std::string_view update_last_check_error = "update_last_check_error";
  static constexpr std::string_view update_known = "update_known";
  static constexpr std::string_view update_dismissed = "update_dismissed";
  static constexpr std::string_view bank_statement_balance = "bank_statement_balance";
  static constexpr std::string_view bank_statement_date = "bank_statement_date";
  // This key and schema_version belong to no screen, as does company_logo: their definitions hold
  // an empty screen.
  static constexpr std::string_view last_backup_at = "last_backup_at";
  static constexpr std::string_view schema_version = "schema_version";
};

// Pairs a key with its owner and default. The views do not own their text, so they must point at
// text that outlives the definition, such as the literals used in the list.
struct SettingDefinition {
  std::string_view key;
  std::string_view screen;                        // the screen that owns it; empty for none
  // An empty default and no default differ: company_name holds "", while manager_access holds
  // nothing, so test has_value() before reading it.
  std::optional<std::string_view> default_value;  // nothing: no row until first written
};

// The 51 keys in their documented order.
const std::vector<SettingDefinition>& setting_definitions();

// The definition of a key, or nullptr for a key the program does not know.
const SettingDefinition* find_setting(std::string_view key);

// Equals the VARCHAR(2000) of the value column. SQLite does not enforce that length itself, so the
// limit holds only where code checks it; change both together.
inline constexpr std::size_t setting_value_limit = 2000;

// The statement uses IF NOT EXISTS, so running it on existing books leaves their table and rows as
// they are.
db::TableDefinition app_settings_table();

}  // namespace quorva::models
