#pragma once
// SQL pieces shared by the derived tables that triggers keep (GST totals, document totals).
// Only the program's own column names and fixed codes go in: never outside input.

#include <string>
#include <string_view>

#include "db/unit_of_work.hpp"

namespace quorva::models::trigger_sql {

// Stored amounts are dollars already rounded to the cent, so ROUND(amount * 100) is exactly the cents.
inline std::string cents(const std::string& column) {
  return "CAST(ROUND(COALESCE(" + column + ", 0) * 100) AS INTEGER)";
}

// A fixed account code as an SQL string literal.
inline std::string quoted(std::string_view code) { return "'" + std::string(code) + "'"; }

// Creates the trigger unless one of that name exists.
inline void create_trigger(db::UnitOfWork& unit, const std::string& name, const std::string& event,
                           const std::string& body) {
  unit.connection().exec("CREATE TRIGGER IF NOT EXISTS " + name + " " + event + " BEGIN " + body + " END");
}

}  // namespace quorva::models::trigger_sql
