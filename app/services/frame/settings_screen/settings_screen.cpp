#include "services/frame/settings_screen/settings_screen.hpp"

#include <cmath>
#include <map>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "services/access/auth/auth.hpp"
#include "services/access/roles/roles.hpp"
#include "services/frame/backup/backup.hpp"
#include "services/frame/logs/logs.hpp"
#include "services/frame/write_lock/write_lock.hpp"

namespace quorva::settings_screen {

using settings::SettingKey;

const std::vector<Tab>& tabs() {
  // The assistant's tab ("assistant", "Assistant") takes its place after invoicing when the
  // assistant arrives.
  static const std::vector<Tab> table = {
      {"business", "Your business"},  {"tax", "Tax"},           {"invoicing", "Invoices"}, {"data", "Backups & data"},
      {"logs", "Logs & diagnostics"}, {"security", "Security"}, {"about", "About"},
  };
  return table;
}

std::string chosen_tab(std::string_view requested) {
  for (const Tab& tab : tabs()) {
    if (tab.key == requested) return std::string(tab.key);
  }
  return "business";
}

bool switched_on(std::string_view value) { return value == "true" || value == "on" || value == "yes"; }

void save_business(db::UnitOfWork& unit, const BusinessDetails& details) {
  settings::set_many(unit, {
                               {std::string(SettingKey::company_name), text::trim(details.company_name)},
                               {std::string(SettingKey::company_nzbn), text::trim(details.company_nzbn)},
                               {std::string(SettingKey::company_address), text::trim(details.company_address)},
                               {std::string(SettingKey::company_email), text::trim(details.company_email)},
                               {std::string(SettingKey::company_phone), text::trim(details.company_phone)},
                               {std::string(SettingKey::company_gst_number), text::trim(details.company_gst_number)},
                               {std::string(SettingKey::business_type), details.business_type},
                           });
}

namespace {

// The whole part of a form's number as text, held within what a whole number can store.
long long whole_part(double value) {
  constexpr double limit = 9.0e15;
  double whole = std::trunc(value);
  if (!std::isfinite(whole)) return 0;
  return static_cast<long long>(std::clamp(whole, -limit, limit));
}

// Days of each month in a leap year, so that 29 February is a balance date.
constexpr int leap_year_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

void save_tax(db::UnitOfWork& unit, const TaxDetails& details) {
  const long long month = whole_part(details.balance_month);
  const long long day = whole_part(details.balance_day);
  if (month < 1 || month > 12) throw SettingsRefused("tax", "The balance date month must be between 1 and 12.");
  if (day < 1 || day > leap_year_days[month - 1]) {
    throw SettingsRefused("tax", "Day " + std::to_string(day) + " does not exist in month " + std::to_string(month) +
                                     ". Choose a real balance date.");
  }
  // Dates are stored as year-month-day whichever ISO form was typed.
  std::string registered_from = text::trim(details.gst_registered_from);
  if (!registered_from.empty()) {
    std::optional<clock::Date> date = clock::parse_iso_date(registered_from);
    if (!date) throw SettingsRefused("tax", "The GST registration date must be a real date.");
    registered_from = clock::format_iso(*date);
  }
  settings::set_many(
      unit, {
                {std::string(SettingKey::gst_registered), switched_on(details.gst_registered) ? "true" : "false"},
                {std::string(SettingKey::gst_registered_from), registered_from},
                {std::string(SettingKey::gst_filing_frequency), details.gst_filing_frequency},
                {std::string(SettingKey::gst_accounting_basis), details.gst_accounting_basis},
                {std::string(SettingKey::tax_year_end_month), std::to_string(month)},
                {std::string(SettingKey::tax_year_end_day), std::to_string(day)},
            });
}

void save_invoicing(db::UnitOfWork& unit, const InvoicingDetails& details) {
  const long long due_days = whole_part(details.invoice_due_days);
  if (due_days < 0 || due_days > 365) throw SettingsRefused("invoicing", "Invoice due days must be between 0 and 365.");
  std::string prefix = text::trim(details.invoice_prefix);
  if (prefix.empty()) prefix = "INV";
  settings::set_many(
      unit, {
                {std::string(SettingKey::invoice_prefix), text::cut_utf8(text::to_upper(prefix), 10)},
                {std::string(SettingKey::invoice_due_days), std::to_string(due_days)},
                {std::string(SettingKey::invoice_payment_terms),
                 text::cut_utf8(text::trim(details.invoice_payment_terms), 300)},
                {std::string(SettingKey::invoice_footer), text::cut_utf8(text::trim(details.invoice_footer), 300)},
            });
}

void set_owner_password(db::UnitOfWork& unit, const std::string& current, const std::string& new_password,
                        const std::string& confirm) {
  if (new_password != confirm) throw SettingsRefused("security", "The two new passwords do not match.");
  if (auto problem = auth::password_problem(new_password)) throw SettingsRefused("security", *problem);
  if (auth::login_required(unit) && !auth::check_credentials(unit, "owner", current)) {
    throw SettingsRefused("security", "Your current password is not right.");
  }
  auth::set_password(unit, "owner", new_password);
  settings::set(unit, SettingKey::require_login, "true");
}

void remove_owner_password(db::UnitOfWork& unit, const std::string& current) {
  if (!auth::check_credentials(unit, "owner", current)) {
    throw SettingsRefused("security", "That password is not right.");
  }
  auth::clear_password(unit, "owner");
}

namespace {

std::string password_hash_key(const std::string& role) { return role + "_password_hash"; }

std::string first_letter_lower(std::string_view sentence) {
  std::string result(sentence);
  if (!result.empty()) result[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(result[0])));
  return result;
}

}  // namespace

std::string save_role(db::UnitOfWork& unit, const RoleChange& change) {
  const roles::Role* role = roles::find_role(change.role);
  if (!role || change.role == "owner") throw SettingsRefused("security", "That is not a role Quorva knows.");
  const std::string label(role->label);
  const std::string lower_label = text::to_lower(label);

  if (change.remove) {
    auth::clear_password(unit, change.role);
    return "The " + lower_label + " sign-in has been removed.";
  }
  if (!text::trim(change.password).empty()) {
    if (auto problem = auth::password_problem(change.password)) throw SettingsRefused("security", *problem);
    auth::set_password(unit, change.role, change.password);  // commits: kept even when the switch is refused
  }
  if (change.access) {
    if (settings::get(unit, password_hash_key(change.role)).empty()) {
      throw SettingsRefused("security", "Set a password for the " + lower_label + " before switching that sign-in on.");
    }
    if (settings::get(unit, SettingKey::owner_password_hash).empty()) {
      throw SettingsRefused("security",
                            "Set your own password first: once someone else can sign in, Quorva asks everyone.");
    }
    settings::set(unit, SettingKey::require_login, "true", false);
  }
  auth::set_role_access(unit, change.role, change.access);
  if (change.access) return label + " access is on — " + first_letter_lower(role->summary);
  return label + " access turned off.";
}

BackupOutcome take_backup(db::ConnectionPool& pool, db::UnitOfWork& unit, const Locations& locations) {
  std::optional<std::filesystem::path> copy;
  try {
    copy = backup::create_backup(pool, locations, "manual");
  } catch (const std::exception& failure) {
    logs::capture(failure, nullptr, "server", "The backup asked for on the settings screen failed.");
    return {
        "Another program is writing to the books, so the backup could not be taken cleanly. Close any other "
        "copy of Quorva and try again.",
        "error"};
  }
  if (!copy) return {"There was no database to back up yet.", "error"};
  // The write lock only now: a writer held across the copy would keep its checkpoint waiting.
  write_lock::Guard guard(unit);
  backup::record_backup(unit);
  return {"Backup saved to " + copy->filename().string() + ".", "success"};
}

}  // namespace quorva::settings_screen
