#pragma once
// Reading and writing the settings table. Every operation takes an open unit of work.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/unit_of_work.hpp"
#include "models/frame/settings.hpp"

namespace quorva::settings {

using models::SettingKey;

// A stored row's value (even empty text); else `fallback` when given; else the key's default; else "".
std::string get(db::UnitOfWork& unit, std::string_view key, std::optional<std::string_view> fallback = std::nullopt);

// True when the value, trimmed and lower-cased, is "true", "1", "yes" or "on".
bool get_bool(db::UnitOfWork& unit, std::string_view key);

// The value read as a decimal number truncated toward zero; `fallback` when empty, not a number or not finite.
long long get_int(db::UnitOfWork& unit, std::string_view key, long long fallback = 0);

// Every key mapped to its stored value, or to its default ("" without one).
std::map<std::string, std::string> get_all(db::UnitOfWork& unit);

// Stores the value (cut to 2,000 characters) in the key's row, inserting it when missing.
// Throws std::invalid_argument for a key the program does not know.
void set(db::UnitOfWork& unit, std::string_view key, std::string_view value, bool commit = true);

// `set` for every pair, then one commit.
void set_many(db::UnitOfWork& unit, const std::map<std::string, std::string>& values, bool commit = true);

// Inserts the default of every key that has one and no row yet; never changes a row; commits.
void seed_defaults(db::UnitOfWork& unit);

// The business name, or "Your business" when it is empty.
std::string company_name(db::UnitOfWork& unit);
bool is_gst_registered(db::UnitOfWork& unit);
bool is_setup_complete(db::UnitOfWork& unit);
// Days until an invoice is due (fallback 14), never below 0.
long long invoice_due_days(db::UnitOfWork& unit);
// The invoice prefix trimmed, or "INV" when that leaves nothing.
std::string invoice_prefix(db::UnitOfWork& unit);

// Reading a number the way get_int does, for values that are not settings.
std::optional<long long> truncated_number(std::string_view text);

}  // namespace quorva::settings
