#include "services/tax/gst/settings.hpp"

#include <algorithm>
#include <map>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "services/tax/gst/gst.hpp"

namespace quorva::gst {

namespace {

bool offered(const std::vector<Choice>& choices, const std::string& value) {
  return std::any_of(choices.begin(), choices.end(), [&](const Choice& choice) { return choice.value == value; });
}

}  // namespace

void save_gst_settings(db::UnitOfWork& unit, const GstSettingsForm& form) {
  if (!offered(frequencies(), form.frequency)) {
    throw GstSettingsError("That filing frequency is not one Quorva offers.");
  }
  if (!offered(bases(), form.basis)) throw GstSettingsError("That GST accounting basis is not one Quorva offers.");
  const std::string registered_from = text::trim(form.registered_from);
  if (!registered_from.empty() && !clock::parse_iso_date(registered_from)) {
    throw GstSettingsError("The GST registration date must be a real date.");
  }

  const bool registered = form.registered == "true" || form.registered == "on" || form.registered == "yes";
  std::map<std::string, std::string> values = {
      {std::string(settings::SettingKey::gst_registered), registered ? "true" : "false"},
      {std::string(settings::SettingKey::gst_filing_frequency), form.frequency},
      {std::string(settings::SettingKey::gst_accounting_basis), form.basis},
  };
  if (form.update_registered_from == "1") {
    values[std::string(settings::SettingKey::gst_registered_from)] = registered_from;
  }
  settings::set_many(unit, values);
}

}  // namespace quorva::gst
