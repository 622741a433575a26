#include "services/frame/setup_wizard/setup_wizard.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "core/text.hpp"
#include "db/settings_store.hpp"

namespace quorva::setup_wizard {

using settings::SettingKey;

const std::vector<BusinessType>& business_types() {
  static const std::vector<BusinessType> types = {
      {"services", "I sell services or my time", "Consulting, contracting, trades, professional services"},
      {"goods", "I sell goods", "Retail, online shop, manufacturing, wholesale"},
      {"rental", "I own rental property", "Residential or commercial rentals"},
      {"mixed", "A mix of these", "More than one of the above"},
  };
  return types;
}

int clamp_step(std::string_view value) {
  std::optional<long long> number = settings::truncated_number(value);
  if (!number) return first_step;
  if (*number < first_step) return first_step;
  if (*number > last_step) return last_step;
  return static_cast<int>(*number);
}

void save_business(db::UnitOfWork& unit, const BusinessAnswers& answers) {
  settings::set_many(unit, {
                               {std::string(SettingKey::company_name), text::trim(answers.company_name)},
                               {std::string(SettingKey::business_type), answers.business_type},
                               {std::string(SettingKey::company_nzbn), text::trim(answers.company_nzbn)},
                               {std::string(SettingKey::company_address), text::trim(answers.company_address)},
                               {std::string(SettingKey::company_email), text::trim(answers.company_email)},
                               {std::string(SettingKey::company_phone), text::trim(answers.company_phone)},
                           });
}

void save_tax(db::UnitOfWork& unit, const TaxAnswers& answers) {
  const std::string& registered = answers.gst_registered;
  const bool is_registered = registered == "true" || registered == "on" || registered == "yes";
  settings::set_many(unit, {
                               {std::string(SettingKey::gst_registered), is_registered ? "true" : "false"},
                               {std::string(SettingKey::gst_filing_frequency), answers.gst_filing_frequency},
                               {std::string(SettingKey::gst_accounting_basis), answers.gst_accounting_basis},
                               {std::string(SettingKey::tax_year_end_month), answers.balance_month},
                               {std::string(SettingKey::tax_year_end_day), answers.balance_day},
                           });
}

std::string normalised_prefix(std::string_view prefix) {
  std::string trimmed = text::trim(prefix);
  return trimmed.empty() ? std::string("INV") : text::to_upper(trimmed);
}

void save_invoicing(db::UnitOfWork& unit, std::string_view prefix, double due_days) {
  // A number too large for a whole number would overflow the conversion; hold it at the edge.
  constexpr double limit = 9.0e15;
  double whole = std::trunc(due_days);
  if (!std::isfinite(whole)) whole = 14;
  whole = std::clamp(whole, -limit, limit);
  settings::set_many(unit,
                     {
                         {std::string(SettingKey::invoice_prefix), normalised_prefix(prefix)},
                         {std::string(SettingKey::invoice_due_days), std::to_string(static_cast<long long>(whole))},
                     });
}

void finish(db::UnitOfWork& unit) { settings::set(unit, SettingKey::setup_complete, "true"); }

}  // namespace quorva::setup_wizard
