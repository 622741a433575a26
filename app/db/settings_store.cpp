#include "db/settings_store.hpp"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/text.hpp"

namespace quorva::settings {

namespace {

std::optional<std::string> stored_value(db::UnitOfWork& unit, std::string_view key) {
  SQLite::Statement query(unit.connection(), "SELECT value FROM app_settings WHERE key = ?");
  query.bind(1, std::string(key));
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getString();
}

}  // namespace

std::optional<long long> truncated_number(std::string_view raw) {
  std::string text = text::trim(raw);
  if (!text::has_number_shape(text)) return std::nullopt;
  double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  double truncated = std::trunc(value);
  if (truncated >= 9.2e18 || truncated <= -9.2e18) return std::nullopt;
  return static_cast<long long>(truncated);
}

std::string get(db::UnitOfWork& unit, std::string_view key, std::optional<std::string_view> fallback) {
  if (auto value = stored_value(unit, key)) return *value;
  if (fallback) return std::string(*fallback);
  if (const auto* definition = models::find_setting(key); definition && definition->default_value) {
    return std::string(*definition->default_value);
  }
  return {};
}

bool get_bool(db::UnitOfWork& unit, std::string_view key) {
  std::string value = text::to_lower(text::trim(get(unit, key)));
  return value == "true" || value == "1" || value == "yes" || value == "on";
}

long long get_int(db::UnitOfWork& unit, std::string_view key, long long fallback) {
  return truncated_number(get(unit, key)).value_or(fallback);
}

std::map<std::string, std::string> get_all(db::UnitOfWork& unit) {
  std::map<std::string, std::string> values;
  for (const auto& definition : models::setting_definitions()) {
    values[std::string(definition.key)] = std::string(definition.default_value.value_or(""));
  }
  SQLite::Statement query(unit.connection(), "SELECT key, value FROM app_settings");
  while (query.executeStep()) {
    std::string key = query.getColumn(0).getString();
    if (models::find_setting(key)) values[key] = query.getColumn(1).getString();
  }
  return values;
}

void set(db::UnitOfWork& unit, std::string_view key, std::string_view value, bool commit) {
  if (!models::find_setting(key)) throw std::invalid_argument("unknown setting " + std::string(key));
  unit.execute(
      "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, ?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at "
      "WHERE app_settings.value IS NOT excluded.value",
      std::string(key), text::cut_utf8(value, models::setting_value_limit), clock::utc_now_text());
  if (commit) unit.commit();
}

void set_many(db::UnitOfWork& unit, const std::map<std::string, std::string>& values, bool commit) {
  for (const auto& [key, value] : values) set(unit, key, value, false);
  if (commit) unit.commit();
}

void seed_defaults(db::UnitOfWork& unit) {
  const std::string now = clock::utc_now_text();
  for (const auto& definition : models::setting_definitions()) {
    if (!definition.default_value) continue;
    unit.execute("INSERT OR IGNORE INTO app_settings (key, value, updated_at) VALUES (?, ?, ?)",
                 std::string(definition.key), std::string(*definition.default_value), now);
  }
  unit.commit();
}

std::string company_name(db::UnitOfWork& unit) {
  std::string name = get(unit, SettingKey::company_name);
  return name.empty() ? "Your business" : name;
}

bool is_gst_registered(db::UnitOfWork& unit) { return get_bool(unit, SettingKey::gst_registered); }

bool is_setup_complete(db::UnitOfWork& unit) { return get_bool(unit, SettingKey::setup_complete); }

long long invoice_due_days(db::UnitOfWork& unit) {
  long long days = get_int(unit, SettingKey::invoice_due_days, 14);
  return days < 0 ? 0 : days;
}

std::string invoice_prefix(db::UnitOfWork& unit) {
  std::string prefix = text::trim(get(unit, SettingKey::invoice_prefix));
  return prefix.empty() ? "INV" : prefix;
}

}  // namespace quorva::settings
